#!/usr/bin/env bash
# Runs the layer check on broken_tree/, a small tree that breaks each rule in its own way, and
# expects it to fail and to name exactly the breaches listed in broken_tree/expected.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$here/broken_tree

status=0
output=$(bash "$here/check_layers.sh" "$tree" "$tree/suite_links.txt" \
  "$tree/console_sources.txt" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
  echo "the check exited $status on a broken tree, not 1:"
  echo "$output"
  exit 1
fi
diff -u "$tree/expected.txt" <(echo "$output")

#!/usr/bin/env bash
# Builds the Targa fuzz target with clang (libFuzzer + AddressSanitizer) and runs it for
# FUZZ_SECONDS seconds (default 60), seeded with small files of every kind the loaders tell apart
# (fuzz/make_seeds.py) and the test corpus. Findings are written to build-fuzz/findings/; copy
# each into tests/data/fuzz-findings/ so the ordinary tests replay it. With FUZZ_COVERAGE=1 the
# run ends with the list of functions it reached (COVERED_FUNC lines).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
out="${FUZZ_BUILD:-build-fuzz}"  # the build folder, build-fuzz unless given
mkdir -p "$out/corpus" "$out/findings"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. fuzz/targa_fuzz.cpp engine/targa/targa_check.cpp engine/targa/grey_alpha_targa.cpp \
  engine/targa/targa_reader.cpp -lfreeimage -o "$out/targa_fuzz"

python3 fuzz/make_seeds.py "$out/corpus"
while IFS= read -r -d '' seed; do
  cp "$seed" "$out/corpus/seed-$(sha1sum <"$seed" | cut -c1-16).tga"
done < <(find tests/data -type f \( -name '*.tga' -o -path '*/fuzz-findings/*' \) -print0)

coverage=()
if [[ "${FUZZ_COVERAGE:-0}" == 1 ]]; then coverage=(-print_coverage=1); fi
"$out/targa_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 "${coverage[@]}" "$out/corpus"

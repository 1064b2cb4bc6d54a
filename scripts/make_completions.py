#!/usr/bin/python3
"""Writes the bash and zsh completions of rasterkit from the program's option and format tables.

Both offer every option name, the words of each option that takes a word (after
--png-compression= the words of the option table), the output formats after -c, files and
folders after -i and folders after -o (see command_line_reference.py for where these come from).

Usage: /usr/bin/python3 scripts/make_completions.py BASH_OUTPUT ZSH_OUTPUT
"""
import sys

import command_line_reference as ref


def value_kind(option):
    """What to complete after an advanced option: "files", a list of words, or None."""
    if option["kind"] == "Profile" or (option["kind"] == "Text" and
                                       "file" in ref.plain_text(option["value"])):
        return "files"
    if option["kind"] == "Word":
        return option["words"]
    return None


BASH_HEAD = r"""# bash completion for rasterkit; made from its option table, do not edit.

# The words offered after "OPTION=" (OPTION in lower case); nothing for options without words.
_rasterkit_values() {
  case "$1" in
"""

BASH_BODY = r"""  esac
}

_rasterkit() {
  local line=${COMP_LINE:0:COMP_POINT}
  # The word being completed, "=" and all, and the word before it.
  local cur=${line##*[[:space:]]}
  local rest=${line%"$cur"}
  rest=${rest%"${rest##*[![:space:]]}"}
  local prev=${rest##*[[:space:]]}
  local name value kind
  COMPREPLY=()
  if [[ $cur == --*=* ]]; then
    name=${cur%%=*}
    value=${cur#*=}
    kind=$(_rasterkit_values "${name,,}")
  else
    name=""
    value=$cur
    case "$prev" in
@SHORT_CASES@
      *) kind="" ;;
    esac
    if [[ -z $kind && $cur == -* ]]; then
      COMPREPLY=($(compgen -W "@OPTION_NAMES@" -- "$cur"))
      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
      fi
      return 0
    fi
    [[ -z $kind ]] && return 0
  fi
  case "$kind" in
    # One name a line, so that names with blanks stay whole.
    @files) mapfile -t COMPREPLY < <(compgen -f -- "$value"); compopt -o filenames 2>/dev/null ;;
    @folders) mapfile -t COMPREPLY < <(compgen -d -- "$value"); compopt -o filenames 2>/dev/null ;;
    *) mapfile -t COMPREPLY < <(compgen -W "$kind" -- "$value") ;;
  esac
  # Where "=" does not split words, the reply replaces the whole "OPTION=value".
  if [[ -n $name && $COMP_WORDBREAKS != *=* ]]; then
    COMPREPLY=("${COMPREPLY[@]/#/$name=}")
  fi
  return 0
}
complete -F _rasterkit rasterkit
"""


def shell_words(words):
    return " ".join(words)


def bash_script(front, advanced, formats):
    cases = []
    short_cases = []
    kinds = {"path": "@files", "file": "@files", "folder": "@folders",
             "format": shell_words(formats)}
    for o in front:
        # A value with nothing to offer (a number) completes nothing.
        if not o["value"] or not o["complete"]:
            continue
        kind = kinds[o["complete"]]
        for name in o["long"]:
            cases.append('    %s) echo "%s" ;;' % (name, kind))
        if o["short"]:
            short_cases.append('      %s) kind="%s" ;;' % ("|".join(o["short"]), kind))
    for o in advanced:
        kind = value_kind(o)
        if kind == "files":
            cases.append('    %s) echo "@files" ;;' % o["name"])
        elif kind:
            cases.append('    %s) echo "%s" ;;' % (o["name"], shell_words(kind)))
    names = []
    for o in front:
        names += o["short"]
        names += [n + "=" if o["value"] else n for n in o["long"]]
    names += [o["name"] if o["kind"] == "Flag" else o["name"] + "=" for o in advanced]
    return (BASH_HEAD + "\n".join(cases) + "\n" +
            BASH_BODY.replace("@SHORT_CASES@", "\n".join(short_cases))
            .replace("@OPTION_NAMES@", " ".join(n.replace("?", "\\?") for n in names)))


def zsh_text(text):
    """A description inside '...[text]' of _arguments."""
    text = ref.first_sentence(text)
    for c in "\\[]:":
        text = text.replace(c, "\\" + c)
    return text.replace("'", "'\\''")


def zsh_script(front, advanced, formats):
    actions = {"path": "_files", "file": "_files", "folder": "_files -/",
               "format": "(%s)" % " ".join(formats)}
    specs = []
    for o in front:
        text = zsh_text(o["text"])
        names = o["short"] + o["long"]
        exclusive = "(%s)" % " ".join(names) if len(names) > 1 else ""
        for name in names:
            shown = name.replace("?", "\\?")
            if o["value"]:
                action = actions.get(o["complete"], " ")
                colon = "::" if o["optional"] else ":"
                joined = "=" if name.startswith("--") else ""
                specs.append("'%s%s%s[%s]%s%s:%s'" % (exclusive, shown, joined, text, colon,
                                                      o["value"].lower(), action))
            else:
                specs.append("'%s%s[%s]'" % (exclusive, shown, text))
    for o in advanced:
        text = zsh_text(o["description"])
        if o["kind"] == "Flag":
            specs.append("'%s[%s]'" % (o["name"], text))
            continue
        kind = value_kind(o)
        if kind == "files":
            action = "_files"
        elif kind:
            action = "(%s)" % " ".join(kind)
        else:
            action = " "
        specs.append("'%s=[%s]:%s:%s'" % (o["name"], text, o["kind"].lower(), action))
    return ("#compdef rasterkit\n"
            "# zsh completion for rasterkit; made from its option table, do not edit.\n\n"
            "_arguments \\\n  " + " \\\n  ".join(specs) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    front = ref.front_end_options(strict=False)
    advanced = ref.advanced_options()
    formats = [f[0] for f in ref.output_formats()]
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write(bash_script(front, advanced, formats))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(zsh_script(front, advanced, formats))
    return 0


if __name__ == "__main__":
    sys.exit(main())

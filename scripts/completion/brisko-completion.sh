#!/usr/bin/env bash
# Prints a bash completion function for a tool built on brisko, made from
# the tool's -helpxml listing.
#
#   brisko-completion.sh TOOL [NAME]
#
# TOOL is the tool's path; NAME, the command name to complete (the last
# part of TOOL by default). Load the output into a shell, or keep it:
#
#   source <(scripts/completion/brisko-completion.sh build/tools/basic_tool/basic_tool)
#   brisko-completion.sh ~/bin/hello > ~/.local/share/bash-completion/completions/hello
#
# The function completes flag names: a word that begins with "-" or "--"
# becomes every flag whose name continues it, in the same form ("-na" gives
# "-name", "--na" gives "--name"). Besides the listed flags it offers the
# built-in ones (-help, -helpfull, -helpshort, -helpxml, -only_check_args).
# A word that holds "=" (a value) and any other word are left to bash's
# default completion (file names). Running TOOL -helpxml starts no
# background work: a help flag ends the tool before its start-up functions.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 TOOL [NAME]" >&2
  exit 2
fi
tool=$1
name=${2:-${tool##*/}}
if [ ! -x "$tool" ]; then
  echo "$0: $tool is not an executable" >&2
  exit 1
fi

# The listing ends the tool with status 2, as every help flag does.
status=0
listing=$("$tool" -helpxml 2>/dev/null) || status=$?
if [ "$status" -ne 2 ] || [[ $listing != "<AllFlags>"* ]]; then
  echo "$0: $tool -helpxml gave no flag listing (status $status)" >&2
  exit 1
fi

# unescape TEXT: the XML text with its character references resolved.
unescape() {
  local text=$1
  text=${text//&lt;/<}
  text=${text//&gt;/>}
  text=${text//&quot;/\"}
  text=${text//&apos;/\'}
  text=${text//&#39;/\'}
  text=${text//&#34;/\"}
  text=${text//&amp;/&}
  printf '%s' "$text"
}

flags=()
rest=$listing
while [[ $rest == *"<name>"* ]]; do
  rest=${rest#*<name>}
  flags+=("-$(unescape "${rest%%</name>*}")")
  rest=${rest#*</name>}
done
for builtin in -help -helpfull -helpshort -helpxml -only_check_args; do
  found=0
  for f in "${flags[@]}"; do [ "$f" = "$builtin" ] && found=1; done
  [ "$found" = 1 ] || flags+=("$builtin")
done
mapfile -t flags < <(printf '%s\n' "${flags[@]}" | LC_ALL=C sort -u)

# A bash identifier for the function, from the command name.
function_name=_brisko_complete_$(printf '%s' "$name" | tr -c 'A-Za-z0-9_' '_')

printf '# bash completion for %s, made by brisko-completion.sh from its -helpxml listing\n' "$name"
printf '%s() {\n' "$function_name"
printf '  local cur=${COMP_WORDS[COMP_CWORD]} flag\n'
printf '  local -a flags=('
printf ' %q' "${flags[@]}"
printf ' )\n'
cat <<'BODY'
  COMPREPLY=()
  case $cur in
    *=*) return 0 ;;
    --*)
      for flag in "${flags[@]}"; do
        [[ -$flag == "$cur"* ]] && COMPREPLY+=("-$flag")
      done ;;
    -*)
      for flag in "${flags[@]}"; do
        [[ $flag == "$cur"* ]] && COMPREPLY+=("$flag")
      done ;;
  esac
  return 0
}
BODY
printf 'complete -o default -F %s %q\n' "$function_name" "$name"

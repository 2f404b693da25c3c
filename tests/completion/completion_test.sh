#!/usr/bin/env bash
# Completes flag names in a real interactive bash with the functions that
# brisko-completion.sh makes.
#
#   completion_test.sh GENERATOR BASIC_TOOL IMPORT_PROBE
#
# Each case loads the generated script into `bash -i`, finds the function
# that `complete -p` registered for the command, calls it the way bash's
# programmable completion does (COMP_WORDS, COMP_CWORD, COMP_LINE,
# COMP_POINT; arguments command, word, previous word) and compares COMPREPLY.
set -uo pipefail
generator=$1 basic_tool=$2 import_probe=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0 passes=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$generator" "$basic_tool" > "$scratch/basic_tool.bash" || fail "generator on basic_tool"
"$generator" "$import_probe" probe > "$scratch/probe.bash" || fail "generator on import_probe"

# complete_words SCRIPT COMMAND CWORD WORD...: COMPREPLY, one blank between
# entries, as the registered function leaves it.
complete_words() {
  local script=$1 command=$2 cword=$3
  shift 3
  bash --norc --noprofile -i -c '
    source "$1" || exit 3
    command=$2 cword=$3
    shift 3
    registered=$(complete -p "$command") || exit 4
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$cword
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$command" "${COMP_WORDS[cword]}" "${COMP_WORDS[cword-1]}"
    echo "${COMPREPLY[*]}"
  ' bash "$script" "$command" "$cword" "$@" 2>/dev/null
}

# check SCRIPT COMMAND "WORDS" CWORD "EXPECTED"
check() {
  local script=$1 command=$2 words=$3 cword=$4 want=$5 got
  # shellcheck disable=SC2086  # the words are split on purpose
  got=$(complete_words "$scratch/$script" "$command" "$cword" $words)
  if [ "$got" = "$want" ]; then
    passes=$((passes + 1))
  else
    fail "$command: completing word $cword of \"$words\": got \"$got\", want \"$want\""
  fi
}

all_basic="-a -b -help -helpfull -helpshort -helpxml -only_check_args -undefok"
#     script            command     words                         cword expected
check basic_tool.bash   basic_tool  "basic_tool -"                1 "$all_basic"
check basic_tool.bash   basic_tool  "basic_tool -hel"             1 "-help -helpfull -helpshort -helpxml"
check basic_tool.bash   basic_tool  "basic_tool -helpx"           1 "-helpxml"
check basic_tool.bash   basic_tool  "basic_tool --und"            1 "--undefok"
check basic_tool.bash   basic_tool  "basic_tool -a x -"           3 "$all_basic"
check basic_tool.bash   basic_tool  "basic_tool -a x -b"          3 "-b"
check basic_tool.bash   basic_tool  "basic_tool -a x -b y"        4 ""
check basic_tool.bash   basic_tool  "basic_tool -zz"              1 ""
check basic_tool.bash   basic_tool  "basic_tool -a=x"             1 ""
check basic_tool.bash   basic_tool  "basic_tool file"             1 ""
# Imported platform flags are listed like the tool's own; the name given to
# the generator is the command that is completed.
check probe.bash        probe       "probe -v"                    1 "-verbose"
check probe.bash        probe       "probe --"                    1 "--a --help --helpfull --helpshort --helpxml --only_check_args --undefok --verbose --x --y --z"
if bash --norc --noprofile -c 'source "$1"; complete -p probe && ! complete -p import_probe' \
    bash "$scratch/probe.bash" > /dev/null 2>&1; then
  passes=$((passes + 1))
else
  fail "the completion of import_probe is not registered as probe alone"
fi

# What the generator refuses.
if "$generator" "$scratch/basic_tool.bash" > /dev/null 2>&1; then
  fail "generator accepted a file that is not executable"
else
  passes=$((passes + 1))
fi
if "$generator" /bin/true > /dev/null 2>&1; then
  fail "generator accepted a program without a -helpxml listing"
else
  passes=$((passes + 1))
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]

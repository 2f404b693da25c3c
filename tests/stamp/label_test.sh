#!/usr/bin/env bash
# Checks whether an executable carries its build label.
#
#   tests/stamp/label_test.sh EXECUTABLE LABEL present|absent
#
# An empty EXECUTABLE (the target does not exist in this tree) skips the
# check with status 77.
set -euo pipefail
executable=$1 label=$2 want=$3
if [ -z "$executable" ]; then
  echo "skipped: no such executable in this build" >&2
  exit 77
fi
if [ ! -f "$executable" ]; then
  echo "FAIL: $executable has not been built" >&2
  exit 1
fi
if strings -a "$executable" | grep -cxF "$label" >/dev/null; then got=present; else got=absent; fi
if [ "$got" != "$want" ]; then
  echo "FAIL: $label is $got in $executable, want $want" >&2
  exit 1
fi
echo "$label is $got in $executable"

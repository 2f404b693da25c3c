#!/usr/bin/env bash
# Build stamping in fresh build trees.
#
#   tests/stamp/stamp_test.sh SOURCE_ROOT WORK_DIR [CXX_COMPILER]
#
# 1. Two trees with -DBRISKO_STAMP=OFF: build_stamp_probe (and basic_tool,
#    when the project has that target) come out byte-identical, carry no
#    build label, and the probe reports every build variable at its default.
# 2. One tree with stamping on, built with SOURCE_DATE_EPOCH set: the probe
#    reports that time and its label, and strings finds the label in it.
#
# WORK_DIR is emptied first. Exits 0 when every check passes.
set -euo pipefail

source_root=$(cd "$1" && pwd)
work=$2
cxx=${3:-c++}
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

configure() {  # configure DIR STAMP
  cmake -S "$source_root" -B "$1" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKO_STAMP="$2" >"$1.configure.log" 2>&1 ||
    { cat "$1.configure.log" >&2; exit 1; }
}

build() {  # build DIR TARGET...
  local dir=$1
  shift
  ninja -C "$dir" -j2 "$@" >"$dir.build.log" 2>&1 || { cat "$dir.build.log" >&2; exit 1; }
}

carries() {  # carries FILE TEXT: some string in FILE is exactly TEXT
  strings -a "$1" | grep -cxF "$2" >/dev/null
}

has_target() {  # has_target DIR TARGET
  ninja -C "$1" -t query "$2" >/dev/null 2>&1
}

probe=base/build/build_stamp_probe
probe_label=//base/build:build_stamp_probe
tool=tools/basic_tool/basic_tool
tool_label=//tools/basic_tool:basic_tool

# --- Stamping off: defaults, no label, identical executables. ---
configure "$work/off1" OFF
configure "$work/off2" OFF
targets=(build_stamp_probe)
if has_target "$work/off1" basic_tool; then
  targets+=(basic_tool)
else
  echo "note: no basic_tool target yet; checking the probe only" >&2
fi
build "$work/off1" "${targets[@]}"
build "$work/off2" "${targets[@]}"

expected_defaults='_BUILD_INFO=redacted@redacted:.
_BUILD_TOOL=unknown
_BUILD_DIRECTORY=.
_BUILD_HOSTNAME=redacted
_BUILD_CLIENT=redacted
_BUILD_TIMESTAMP=0
_BUILD_CLIENT_MINT_STATUS=unknown
_BUILD_DEPOT_PATH=redacted
_BUILD_TARGET=unknown
_BUILD_COMPILER=unknown
_MORV_SNAPSHOT=unknown
_MORV_USER=unknown
_MORV_WORKSPACE_ID=unknown
_MORV_WORKSPACE_NAME=unknown
_VERIFIABLE=0
_BUILD_CHANGELIST=
Time=0
CL=0'
got=$("$work/off1/$probe")
[ "$got" = "$expected_defaults" ] || fail "unstamped probe output:
$got"

cmp "$work/off1/$probe" "$work/off2/$probe" || fail "unstamped probes differ"
carries "$work/off1/$probe" "$probe_label" &&
  fail "unstamped probe carries $probe_label"
if [[ " ${targets[*]} " == *" basic_tool "* ]]; then
  cmp "$work/off1/$tool" "$work/off2/$tool" || fail "unstamped basic_tool builds differ"
  carries "$work/off1/$tool" "$tool_label" &&
    fail "unstamped basic_tool carries $tool_label"
fi

# --- Stamping on: the label, and the time from SOURCE_DATE_EPOCH. ---
configure "$work/on" ON
SOURCE_DATE_EPOCH=1234567890 build "$work/on" build_stamp_probe
got=$("$work/on/$probe")
grep -qxF "_BUILD_TARGET=$probe_label" <<<"$got" || fail "stamped label missing:
$got"
grep -qxF "_BUILD_TIMESTAMP=1234567890" <<<"$got" || fail "SOURCE_DATE_EPOCH not stamped:
$got"
grep -qxF "Time=1234567890" <<<"$got" || fail "Time() does not follow the stamp"
grep -qxF "_BUILD_INFO=redacted@redacted:." <<<"$got" && fail "_BUILD_INFO not stamped"
carries "$work/on/$probe" "$probe_label" ||
  fail "strings does not find $probe_label in the stamped probe"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$work"
echo "stamp checks passed (${targets[*]})"

#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is
# missing, then configures and builds a tree.
#
#   scripts/setup.sh [BUILD_DIR] [TARGET...] [-- CMAKE_OPTION...]
#
# BUILD_DIR defaults to build/. Without targets, everything is built.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}
shift || true
targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
cmake_options=("$@")

packages=(
  cmake ninja-build g++ clang pkg-config git
  libgtest-dev libgmock-dev libre2-dev libutf8proc-dev libbenchmark-dev
  libabsl-dev
  rsyslog libxml2-utils python3 binutils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi

if [ ! -f "$build_dir/build.ninja" ] || [ ${#cmake_options[@]} -gt 0 ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja "${cmake_options[@]}" >&2
fi
ninja -C "$build_dir" "${targets[@]}" >&2

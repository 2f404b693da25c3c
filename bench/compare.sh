#!/usr/bin/env bash
# Whole-process start-up cost of brisko next to two other C++ flag libraries.
#
#   bench/compare.sh [--quick] [--build-dir DIR] [--out DIR]
#
# For each library (brisko, Abseil flags, CLI11) it generates a tool that
# declares N text flags and parses a command line setting every one of them
# ("--f00000=x ..."), then checks that all were set and exits. It also builds
# a minimal C++ program (the floor: the cost of starting any process built
# with the same compiler and link options) and the project's own basic_tool.
# One hyperfine run times all of them, plus `basic_tool -a x`, and the
# medians are printed on standard output as CSV:
#
#   library,n,median_ms
#   brisko,10,1.848
#   ...
#   floor,0,0.738
#   basic_tool,0,1.826
#
# The build directory defaults to build-compare/. The CSV, hyperfine's JSON
# export and a gnuplot PNG of the CSV are also written to the output
# directory (default: <build-dir>/compare).
#
# N is 10 and 1,000 with --quick (a few minutes), and in a full run also the
# largest counts each library builds and runs in reasonable time (see
# LARGE_COUNTS below). Progress goes to standard error.
#
# Generated sources live under <build-dir>/compare-src, never in the
# repository; the tools are built by the project's own CMake (Release), so
# every program has the same compiler, flags and link options.
#
# Isolation: every brisko tool hands a usage record to a background task,
# which may create a marker directory under /tmp and write to the syslog
# sockets once a day. The timings therefore run inside a private mount
# namespace with an empty tmpfs on /tmp and /dev/null over /dev/log and
# /var/run/syslog (as the test runner does), so that no run touches the real
# syslog or the user's markers. Runs after the first find the day's marker
# and skip syslog, which is the steady state of a tool run many times a day.
# Without the rights to make the namespace the runs are made directly, with
# a warning.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$root/build-compare
out_dir=
quick=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --build-dir) build_dir=$2; shift ;;
    --out) out_dir=$2; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
build_dir=$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)
out_dir=${out_dir:-$build_dir/compare}
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)

log() { echo "compare: $*" >&2; }

# Flag counts. Every library runs at 10 and 1,000. A full run adds each
# library's largest count; brisko also runs at every peer's largest count, so
# each peer's figure has a brisko figure beside it. Abseil stops at 16,384
# because each ABSL_FLAG costs about 14 ms of g++ -O3 time (65,536 flags take
# half an hour on two cores); CLI11 stops there because it searches all
# options one by one when it adds an option and when it parses an argument,
# so its whole run grows as N squared (about 10 s at 16,384).
SMALL_COUNTS=(10 1000)
declare -A LARGE_COUNTS=(
  [brisko]="65536"
  [absl]="16384"
  [cli11]="16384"
)
LIBRARIES=(brisko absl cli11)
# Flags per generated source file: large tools are split as real ones are,
# and the files compile in parallel. (g++ -O3 takes more than linear time in
# the number of declarations per file above a few hundred.)
declare -A PART_SIZE=([brisko]=512 [absl]=512 [cli11]=4096)
# Above this many flags the command line is too long for one argument of
# hyperfine (Linux limits one argument to 128 KiB), so a small launcher
# builds the argument vector and execs the tool (see launch.cc).
LAUNCH_ABOVE=4096

counts_for() {
  local lib=$1
  local -a counts=("${SMALL_COUNTS[@]}")
  if [ "$quick" -eq 0 ]; then
    if [ "$lib" = brisko ]; then
      for l in "${LIBRARIES[@]}"; do counts+=(${LARGE_COUNTS[$l]}); done
    else
      counts+=(${LARGE_COUNTS[$lib]})
    fi
  fi
  printf '%s\n' "${counts[@]}" | sort -n -u
}

# --- Packages --------------------------------------------------------------
# The project's own dependencies (the list in scripts/setup.sh, which then
# finds nothing missing), the two peers, hyperfine, gnuplot and python3; one
# apt-get update, then one apt-get install of whatever is missing.
ensure_packages() {
  local -a wanted
  read -r -a wanted <<< "$(sed -n '/^packages=(/,/)/p' "$root/scripts/setup.sh" |
    sed 's/packages=(//; s/)//' | tr '\n' ' ')"
  wanted+=(python3 libabsl-dev libcli11-dev hyperfine)
  local -a missing=()
  local p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    local -a sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      "${missing[@]}" >&2
  fi
}

# --- Generated sources -----------------------------------------------------
src_dir=$build_dir/compare-src

# gen_parts LIB N DIR: the part files of one tool. Flag i is named f%05d,
# has the empty default and the usage text "flag number i of the generated
# tool"; the command line sets it to "x". Each part declares its flags in the
# library's documented way and has a function that counts the flags of the
# part whose value is not "x".
gen_parts() {
  local lib=$1 n=$2 dir=$3 size=${PART_SIZE[$1]}
  awk -v lib="$lib" -v n="$n" -v size="$size" -v dir="$dir" '
    function usage(i) { return "\"flag number " i " of the generated tool\"" }
    BEGIN {
      parts = int((n + size - 1) / size)
      for (p = 0; p < parts; p++) {
        file = sprintf("%s/part_%d.cc", dir, p)
        first = p * size; last = first + size; if (last > n) last = n
        if (lib == "brisko") {
          print "#include <string>\n#include \"base/flag/flag.h\"\nnamespace {" > file
          print "std::string* const flags[] = {" > file
          for (i = first; i < last; i++)
            printf "    brisko::flag::String(\"f%05d\", \"\", %s),\n", i, usage(i) > file
          print "};\n}  // namespace" > file
          printf "int CountUnset_%d() {\n  int n = 0;\n", p > file
          print "  for (const std::string* f : flags) n += *f != \"x\";\n  return n;\n}" > file
        } else if (lib == "absl") {
          print "#include <string>\n#include \"absl/flags/flag.h\"" > file
          for (i = first; i < last; i++)
            printf "ABSL_FLAG(std::string, f%05d, \"\", %s);\n", i, usage(i) > file
          printf "int CountUnset_%d() {\n  int n = 0;\n", p > file
          for (i = first; i < last; i++)
            printf "  n += absl::GetFlag(FLAGS_f%05d) != \"x\";\n", i > file
          print "  return n;\n}" > file
        } else {
          # Options are added at run time: a table of names and usage texts
          # and a loop, which compiles much faster than a call per option.
          print "#include <iterator>\n#include <string>\n#include <CLI/CLI.hpp>\nnamespace {" > file
          print "struct Option { const char* name; const char* usage; };" > file
          print "constexpr Option kOptions[] = {" > file
          for (i = first; i < last; i++)
            printf "    {\"--f%05d\", %s},\n", i, usage(i) > file
          print "};" > file
          printf "std::string values[%d];\n}  // namespace\n", last - first > file
          printf "void Declare_%d(CLI::App& app) {\n", p > file
          print "  for (size_t i = 0; i < std::size(kOptions); ++i) {" > file
          print "    app.add_option(kOptions[i].name, values[i], kOptions[i].usage);\n  }\n}" > file
          printf "int CountUnset_%d() {\n  int n = 0;\n", p > file
          print "  for (const std::string& v : values) n += v != \"x\";\n  return n;\n}" > file
        }
        close(file)
      }
      print parts
    }'
}

# gen_main LIB PARTS FILE: the tool's entry point. Exit status 0 when every
# flag was set, 1 otherwise (checked once before timing).
gen_main() {
  local lib=$1 parts=$2 file=$3 p
  {
    case "$lib" in
      brisko) printf '#include "base/startup/startup.h"\n' ;;
      absl) printf '#include "absl/flags/parse.h"\n' ;;
      cli11) printf '#include <CLI/CLI.hpp>\n'
             for ((p = 0; p < parts; p++)); do printf 'void Declare_%d(CLI::App&);\n' $p; done ;;
    esac
    for ((p = 0; p < parts; p++)); do printf 'int CountUnset_%d();\n' $p; done
    case "$lib" in
      brisko) printf 'int main() {\n  brisko::Init();\n' ;;
      absl) printf 'int main(int argc, char** argv) {\n  absl::ParseCommandLine(argc, argv);\n' ;;
      cli11) printf 'int main(int argc, char** argv) {\n  CLI::App app{"generated tool"};\n'
             for ((p = 0; p < parts; p++)); do printf '  Declare_%d(app);\n' $p; done
             printf '  CLI11_PARSE(app, argc, argv);\n' ;;
    esac
    printf '  int unset = 0;\n'
    for ((p = 0; p < parts; p++)); do printf '  unset += CountUnset_%d();\n' $p; done
    printf '  return unset == 0 ? 0 : 1;\n}\n'
  } > "$file"
}

# write_if_changed SRC DST: keeps DST (and so the build) when nothing changed.
write_if_changed() {
  if ! cmp -s "$1" "$2"; then mv "$1" "$2"; else rm -f "$1"; fi
}

generate() {
  mkdir -p "$src_dir"
  local cmake=$src_dir/CMakeLists.txt.new
  {
    echo "# Generated by bench/compare.sh. Do not edit."
    echo "find_package(absl CONFIG REQUIRED)"
    echo "find_package(CLI11 CONFIG REQUIRED)"
    echo "add_executable(compare_floor \${PROJECT_SOURCE_DIR}/bench/floor.cc)"
    echo "add_executable(compare_launch \${PROJECT_SOURCE_DIR}/bench/launch.cc)"
  } > "$cmake"
  targets=(basic_tool compare_floor compare_launch)
  local lib n dir parts p
  for lib in "${LIBRARIES[@]}"; do
    for n in $(counts_for "$lib"); do
      dir=$src_dir/${lib}_$n
      mkdir -p "$dir.new"
      parts=$(gen_parts "$lib" "$n" "$dir.new")
      gen_main "$lib" "$parts" "$dir.new/main.cc"
      mkdir -p "$dir"
      for f in "$dir"/*.cc; do  # parts of an earlier split
        [ -e "$f" ] && [ ! -e "$dir.new/$(basename "$f")" ] && rm -f "$f"
      done
      for f in "$dir.new"/*.cc; do write_if_changed "$f" "$dir/$(basename "$f")"; done
      rmdir "$dir.new"
      local target=compare_${lib}_$n
      local sources="${lib}_$n/main.cc"
      for ((p = 0; p < parts; p++)); do sources+=" ${lib}_$n/part_$p.cc"; done
      case "$lib" in
        brisko) echo "brisko_add_tool($target SOURCES $sources)" ;;
        absl) echo "add_executable($target $sources)"
              echo "target_link_libraries($target PRIVATE absl::flags absl::flags_parse)" ;;
        cli11) echo "add_executable($target $sources)"
               echo "target_link_libraries($target PRIVATE CLI11::CLI11)" ;;
      esac >> "$cmake"
      targets+=("$target")
    done
  done
  write_if_changed "$cmake" "$src_dir/CMakeLists.txt"
}

# --- Build -----------------------------------------------------------------
# The project's own set-up script configures the tree (Release, with the
# generated tools) and builds the programs.
build() {
  log "configuring $build_dir (Release) and building ${#targets[@]} programs"
  local started=$SECONDS
  "$root/scripts/setup.sh" "$build_dir" "${targets[@]}" -- \
    -DCMAKE_BUILD_TYPE=Release -DBRISKO_COMPARE_DIR="$src_dir"
  log "built in $((SECONDS - started)) s"
}

# --- Timing ----------------------------------------------------------------
bin=$build_dir/bench/compare

# command_for LIB N: the command hyperfine runs for one tool.
command_for() {
  local lib=$1 n=$2 tool=$bin/compare_$1_$2
  if [ "$n" -gt "$LAUNCH_ABOVE" ]; then
    echo "$bin/compare_launch $tool $n"
  else
    local args="" i
    for ((i = 0; i < n; i++)); do args+=$(printf ' --f%05d=x' $i); done
    echo "$tool$args"
  fi
}

# Runs "$@" with /tmp and the syslog sockets private to it (see top).
isolated() {
  local script='
    set -e
    mount --make-rprivate / 2>/dev/null || true
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    for s in /dev/log /var/run/syslog; do
      [ -e "$s" ] && mount --bind /dev/null "$s"
    done
    exec "$@"'
  if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    unshare --mount sh -c "$script" isolated "$@"
  elif unshare --mount --map-root-user true 2>/dev/null; then
    unshare --mount --map-root-user sh -c "$script" isolated "$@"
  else
    log "warning: no mount namespace; runs are not isolated from /tmp and syslog"
    "$@"
  fi
}

# The commands of one run. Programs that take a few milliseconds are timed
# in ROUNDS interleaved rounds of at most MAX_RUNS runs each, and their runs
# are pooled: a burst of load from other work on the machine then falls on
# every program alike instead of on whichever one hyperfine is timing at
# that moment. The slow ones (large N) run once each, at least 10 times.
ROUNDS=6
MAX_RUNS=300

run_timings() {
  local -a args=(-N --warmup 3 --min-runs 10 --max-runs "$MAX_RUNS"
    --style none --export-json "$out_dir/hyperfine.json")
  local -a fast=() slow=()  # "name<TAB>command" entries
  local lib n cmd
  # Check each program once: status 0 means every flag was set.
  for lib in "${LIBRARIES[@]}"; do
    for n in $(counts_for "$lib"); do
      cmd=$(command_for "$lib" "$n")
      # shellcheck disable=SC2086
      if ! isolated $cmd >/dev/null 2>"$out_dir/check.err"; then
        log "compare_${lib}_$n did not set all its flags:"
        cat "$out_dir/check.err" >&2
        exit 1
      fi
      if [ "$n" -gt "$LAUNCH_ABOVE" ]; then
        slow+=("$lib,$n"$'\t'"$cmd")
      else
        fast+=("$lib,$n"$'\t'"$cmd")
      fi
    done
  done
  fast+=("floor,0"$'\t'"$bin/compare_floor")
  fast+=("basic_tool,0"$'\t'"$build_dir/tools/basic_tool/basic_tool -a x")
  # The launcher alone, starting the floor with the largest command line:
  # the part of each figure above LAUNCH_ABOVE flags that is not the tool's.
  local largest
  largest=$(for lib in "${LIBRARIES[@]}"; do counts_for "$lib"; done | sort -n | tail -1)
  if [ "$largest" -gt "$LAUNCH_ABOVE" ]; then
    slow+=("launcher,$largest"$'\t'"$bin/compare_launch $bin/compare_floor $largest")
  fi
  local round entry
  for ((round = 0; round < ROUNDS; round++)); do
    for entry in "${fast[@]}"; do args+=(-n "${entry%%$'\t'*}" "${entry#*$'\t'}"); done
  done
  for entry in "${slow[@]}"; do args+=(-n "${entry%%$'\t'*}" "${entry#*$'\t'}"); done
  log "load before timing: $(cut -d' ' -f1-3 /proc/loadavg)"
  log "timing ${#fast[@]} programs in $ROUNDS rounds and ${#slow[@]} once, with hyperfine"
  isolated hyperfine "${args[@]}" >&2
  log "load after timing: $(cut -d' ' -f1-3 /proc/loadavg)"
}

report() {
  python3 - "$out_dir/hyperfine.json" > "$out_dir/compare.csv" <<'EOF'
import json, statistics, sys
# The runs of every round of a program, pooled, in the order first timed.
pooled = {}
for r in json.load(open(sys.argv[1]))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
order = ["brisko", "absl", "cli11", "floor", "basic_tool", "launcher"]
def key(name):
    library, n = name.split(",")
    return (order.index(library), int(n))
print("library,n,median_ms")
for name in sorted(pooled, key=key):
    times = pooled[name]
    library, n = name.split(",")
    median = f"{statistics.median(times) * 1000:.3f}"
    if library == "launcher":
        print(f"compare: the launcher alone with {n} arguments: {median} ms "
              "(part of every figure at that N)", file=sys.stderr)
    else:
        print(f"{library},{n},{median}")
EOF
  cat "$out_dir/compare.csv"
  plot
}

plot() {
  local csv=$out_dir/compare.csv
  local floor basic
  floor=$(awk -F, '$1 == "floor" { print $3 }' "$csv")
  basic=$(awk -F, '$1 == "basic_tool" { print $3 }' "$csv")
  local -a series=()
  local lib
  for lib in "${LIBRARIES[@]}"; do
    awk -F, -v lib="$lib" '$1 == lib { print $2, $3 }' "$csv" > "$out_dir/$lib.dat"
    series+=("'$out_dir/$lib.dat' using 1:2 with linespoints lw 2 pt 7 title '$lib'")
  done
  local joined
  joined=$(IFS=,; echo "${series[*]}")
  gnuplot <<EOF
set terminal pngcairo size 900,560 font ",11" noenhanced
set output '$out_dir/compare.png'
set title "Whole run: declare N text flags, parse a command line setting all of them (median)"
set xlabel "flags declared and set (N)"
set ylabel "milliseconds per run"
set logscale xy
set grid
set key top left box opaque
set xrange [5:*]
plot $joined, \
  $floor with lines dt 2 lw 2 lc rgb "gray40" title sprintf("floor (empty C++ program) %.2f ms", $floor), \
  $basic with lines dt 3 lw 2 lc rgb "black" title sprintf("basic_tool -a x %.2f ms", $basic)
EOF
  rm -f "$out_dir"/*.dat
  log "wrote $out_dir/compare.csv and $out_dir/compare.png"
}

ensure_packages
generate
build
run_timings
report

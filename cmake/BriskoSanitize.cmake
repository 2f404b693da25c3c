# Sanitizer and fuzzing builds.
#
#   cmake -DBRISKO_SANITIZE=address,undefined ...   AddressSanitizer + UBSan
#   cmake -DBRISKO_SANITIZE=thread ...              ThreadSanitizer
#   cmake -DCMAKE_CXX_COMPILER=clang++ -DBRISKO_FUZZ=ON ...
#                                                   libFuzzer targets (fuzz/)
#
# The sanitizers apply to every target of the tree, the tools that the
# black-box tests start included, since the flags are added to the whole
# directory tree before any module folder is added. Every sanitizer report
# is fatal (-fno-sanitize-recover=all), so an undefined-behaviour finding
# fails its test instead of printing a line and carrying on. Frame pointers
# stay in for readable stacks.
#
# BRISKO_FUZZ=ON (clang only) instruments every target for coverage
# (-fsanitize=fuzzer-no-link) and adds address,undefined when no sanitizer
# was chosen; the targets in fuzz/ then link the libFuzzer driver. Such a
# tree is for the fuzzers: scripts/fuzz.sh configures it with the tests off.
#
# Run-time settings that the scripts use (scripts/ci_sanitizers.sh):
#   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
#     Leak checking stays on. The library's process state is made with `new`
#     and never deleted, but it stays reachable from globals (and a detached
#     task's record from that task's stack), so LeakSanitizer does not
#     report it; anything it does report is a real leak.
#   UBSAN_OPTIONS=print_stacktrace=1
#   TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

set(BRISKO_SANITIZE "" CACHE STRING
  "Sanitizers for every target: address,undefined or thread (empty: none)")
option(BRISKO_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)

set(_brisko_sanitizers "${BRISKO_SANITIZE}")
if(BRISKO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang$")
    message(FATAL_ERROR
      "BRISKO_FUZZ needs clang (libFuzzer): configure with "
      "-DCMAKE_CXX_COMPILER=clang++, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  if(_brisko_sanitizers STREQUAL "")
    set(_brisko_sanitizers "address,undefined")
  endif()
endif()

if(NOT _brisko_sanitizers STREQUAL "")
  string(REPLACE "," ";" _brisko_sanitizer_list "${_brisko_sanitizers}")
  foreach(s IN LISTS _brisko_sanitizer_list)
    if(NOT s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR
        "BRISKO_SANITIZE: unknown sanitizer \"${s}\" in \"${_brisko_sanitizers}\" "
        "(use address,undefined or thread)")
    endif()
  endforeach()
  if("thread" IN_LIST _brisko_sanitizer_list AND
     ("address" IN_LIST _brisko_sanitizer_list OR "leak" IN_LIST _brisko_sanitizer_list))
    message(FATAL_ERROR
      "BRISKO_SANITIZE: thread cannot be combined with address or leak")
  endif()
  message(STATUS "Sanitizers on every target: ${_brisko_sanitizers}")
  add_compile_options(
    "-fsanitize=${_brisko_sanitizers}"
    -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  add_link_options("-fsanitize=${_brisko_sanitizers}")
  # Lets code and tests know which sanitizer watches them (for example to
  # scale a load test down under the slower thread sanitizer).
  if("thread" IN_LIST _brisko_sanitizer_list)
    add_compile_definitions(BRISKO_SANITIZE_THREAD=1)
  endif()
  if("address" IN_LIST _brisko_sanitizer_list)
    add_compile_definitions(BRISKO_SANITIZE_ADDRESS=1)
  endif()
endif()

if(BRISKO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

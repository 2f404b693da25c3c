# The fuzz targets, shared by fuzz/CMakeLists.txt (libFuzzer builds) and
# tests/hardening/CMakeLists.txt (the replay of the saved inputs in the
# normal suite). Each target <name> has its source fuzz/<name>_fuzzer.cc,
# a seed corpus fuzz/corpus/<name>/ and a folder fuzz/regressions/<name>/
# for inputs that once failed.
set(BRISKO_FUZZERS parser quote xml_escape demangle importpath decimal)

set(BRISKO_FUZZER_DEPS_parser brisko::flag brisko::format brisko::writer)
set(BRISKO_FUZZER_DEPS_quote brisko::format brisko::unicode)
set(BRISKO_FUZZER_DEPS_xml_escape brisko::xml)
set(BRISKO_FUZZER_DEPS_demangle brisko::mangledpath brisko::unicode)
set(BRISKO_FUZZER_DEPS_importpath brisko::importpath brisko::mangledpath
    brisko::callstack brisko::unicode)
set(BRISKO_FUZZER_DEPS_decimal brisko::build)

set(BRISKO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# brisko_fuzz_executable(<target> <name> [SOURCES...]): an executable built
# from the fuzz target <name> and the extra sources, linked with its modules.
function(brisko_fuzz_executable target name)
  add_executable(${target} ${BRISKO_FUZZ_DIR}/${name}_fuzzer.cc ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${BRISKO_FUZZER_DEPS_${name}})
  target_compile_options(${target} PRIVATE ${BRISKO_WARNINGS})
endfunction()

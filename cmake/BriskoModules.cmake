# Helpers that give every module and tool of this project the same shape.
#
#   brisko_add_module(<name> [HEADER_ONLY] SOURCES ... DEPS ... [PRIVATE_DEPS ...])
#     One module, one folder, one library target: brisko_<name>, with the
#     alias brisko::<name>. Headers are included by their path from the
#     project root ("base/flag/flag.h").
#
#   brisko_add_test(<name> SOURCES ... DEPS ...)
#     A GoogleTest executable beside the code it tests, registered with CTest.
#
#   brisko_test_uses(<test> <program>...)
#     A test that runs built programs depends on them.
#
#   brisko_add_tool(<target> SOURCES ...)
#     An executable built on the base library. Its own source folder is the
#     module "main", which is the module path its flags record.

set(BRISKO_WARNINGS -Wall -Wextra)

# The declaring module of a flag is the folder of the source file that
# declared it, read from __builtin_FILE() at the call site. Mapping the
# source root away makes that folder relative ("base/flag") and keeps
# absolute build paths out of the binaries.
function(_brisko_module_path_option target prefix replacement)
  target_compile_options(${target} PRIVATE
    "-fmacro-prefix-map=${prefix}=${replacement}")
endfunction()

function(brisko_add_module name)
  cmake_parse_arguments(ARG "HEADER_ONLY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target brisko_${name})
  if(ARG_HEADER_ONLY)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  else()
    add_library(${target} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${target} PRIVATE ${BRISKO_WARNINGS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    _brisko_module_path_option(${target} "${PROJECT_SOURCE_DIR}/" "")
  endif()
  add_library(brisko::${name} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY BRISKO_MODULE_TARGETS ${target})
endfunction()

function(brisko_add_test name)
  if(NOT BRISKO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${BRISKO_WARNINGS})
  _brisko_module_path_option(${name} "${PROJECT_SOURCE_DIR}/" "")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "BRISKO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# brisko_test_uses(<test> <target>...): the test runs the given programs, so
# building the test builds them. Nothing when tests are not built.
function(brisko_test_uses test)
  if(TARGET ${test})
    add_dependencies(${test} ${ARGN})
  endif()
endfunction()

function(brisko_add_tool target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE brisko::startup ${ARG_DEPS})
  target_compile_options(${target} PRIVATE ${BRISKO_WARNINGS})
  _brisko_module_path_option(${target} "${CMAKE_CURRENT_SOURCE_DIR}/" "main/")
  if(COMMAND brisko_stamp_target)
    brisko_stamp_target(${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRISKO_TOOL_TARGETS ${target})
endfunction()

# Build stamping: writing build information into a tool when it is linked.
#
#   brisko_stamp_target(<target> [VALUES <NAME>=<text> ...])
#
# gives the executable <target> a stamp object: a tiny generated source that
# defines the texts that base/build reads at start-up (see base/build/build.h).
# brisko_add_tool calls it for every tool. The stamp holds
#
#   _BUILD_TARGET      "//" + the target's folder below the source root + ":"
#                      + the target name, e.g. //tools/basic_tool:basic_tool
#   _BUILD_TIMESTAMP   $SOURCE_DATE_EPOCH when set, else the time of the link
#   _BUILD_CHANGELIST  the commit count of HEAD when the source tree is a git
#                      work tree (empty otherwise)
#   _BUILD_INFO        user@host:<source root>
#   _BUILD_HOSTNAME    the fully qualified host name
#   _BUILD_DIRECTORY   the source root
#   _BUILD_TOOL        e.g. "CMake 3.25.1 Ninja"
#   _BUILD_COMPILER    "gcc", "clang", or the lower-case compiler id
#
# and any fixed texts given with VALUES (which win over the ones above; a
# text must not contain a semicolon). The other variables stay unstamped and
# take their defaults.
#
# The stamp is made by a PRE_LINK step of the target: it runs only when the
# executable is linked anyway, rewrites the generated source only when its
# text changed, and compiles that one file. Nothing else is rebuilt, and a
# build with nothing to do stays a build with nothing to do (so the stamped
# time is that of the last link).
#
# -DBRISKO_STAMP=OFF turns stamping off: no stamp object is linked, every
# build variable is empty at start-up and takes its default, and two builds
# of the same tree give byte-identical executables.
#
# When run as a script (cmake -DBRISKO_STAMP_CONFIG=<file> -P <this file>)
# this file is the PRE_LINK step itself.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- The PRE_LINK step: write and compile the stamp object. ----
  cmake_policy(VERSION 3.25)
  if(NOT BRISKO_STAMP_CONFIG)
    message(FATAL_ERROR "BriskoStamp: run with -DBRISKO_STAMP_CONFIG=<file>")
  endif()
  # Sets BRISKO_STAMP_LABEL, _SOURCE_ROOT, _TOOL, _COMPILER_NAME, _COMPILER,
  # _GIT, _SOURCE, _OBJECT and _VALUES.
  include("${BRISKO_STAMP_CONFIG}")

  # Escapes a text for a C++ string literal.
  function(_brisko_stamp_literal out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
  endfunction()

  set(user "$ENV{USER}")
  if(user STREQUAL "")
    set(user "$ENV{LOGNAME}")
  endif()
  if(user STREQUAL "")
    execute_process(COMMAND id -un OUTPUT_VARIABLE user
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  cmake_host_system_information(RESULT host QUERY HOSTNAME)
  cmake_host_system_information(RESULT fqdn QUERY FQDN)

  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(timestamp "$ENV{SOURCE_DATE_EPOCH}")
  else()
    string(TIMESTAMP timestamp "%s" UTC)
  endif()

  set(changelist "")
  if(BRISKO_STAMP_GIT)
    execute_process(
      COMMAND "${BRISKO_STAMP_GIT}" -C "${BRISKO_STAMP_SOURCE_ROOT}"
              rev-list --count HEAD
      OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_status ERROR_QUIET)
    if(git_status EQUAL 0 AND count MATCHES "^[0-9]+$")
      set(changelist "${count}")
    endif()
  endif()

  set(names _BUILD_TARGET _BUILD_TIMESTAMP _BUILD_CHANGELIST _BUILD_INFO
      _BUILD_HOSTNAME _BUILD_DIRECTORY _BUILD_TOOL _BUILD_COMPILER)
  set(text__BUILD_TARGET "${BRISKO_STAMP_LABEL}")
  set(text__BUILD_TIMESTAMP "${timestamp}")
  set(text__BUILD_CHANGELIST "${changelist}")
  set(text__BUILD_INFO "${user}@${host}:${BRISKO_STAMP_SOURCE_ROOT}")
  set(text__BUILD_HOSTNAME "${fqdn}")
  set(text__BUILD_DIRECTORY "${BRISKO_STAMP_SOURCE_ROOT}")
  set(text__BUILD_TOOL "${BRISKO_STAMP_TOOL}")
  set(text__BUILD_COMPILER "${BRISKO_STAMP_COMPILER_NAME}")
  foreach(pair IN LISTS BRISKO_STAMP_VALUES)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 text)
    if(NOT name IN_LIST names)
      list(APPEND names "${name}")
    endif()
    set(text_${name} "${text}")
  endforeach()

  set(entries "")
  foreach(name IN LISTS names)
    _brisko_stamp_literal(literal "${text_${name}}")
    string(APPEND entries "    \"${name}\", ${literal},\n")
  endforeach()
  _brisko_stamp_literal(label_literal "${BRISKO_STAMP_LABEL}")
  string(CONCAT content
    "// Build stamp of ${label_literal}, written by cmake/BriskoStamp.cmake\n"
    "// when the executable was linked. Do not edit.\n"
    "// Compiled with ${BRISKO_STAMP_COMPILER}.\n"
    "extern \"C\" __attribute__((used, visibility(\"default\")))\n"
    "const char* const brisko_build_stamp[] = {\n"
    "${entries}"
    "    nullptr, nullptr};\n")

  set(old "")
  if(EXISTS "${BRISKO_STAMP_SOURCE}")
    file(READ "${BRISKO_STAMP_SOURCE}" old)
  endif()
  if(NOT old STREQUAL content OR NOT EXISTS "${BRISKO_STAMP_OBJECT}")
    file(WRITE "${BRISKO_STAMP_SOURCE}" "${content}")
    get_filename_component(dir "${BRISKO_STAMP_SOURCE}" DIRECTORY)
    get_filename_component(source_name "${BRISKO_STAMP_SOURCE}" NAME)
    get_filename_component(object_name "${BRISKO_STAMP_OBJECT}" NAME)
    # A relative source name keeps the build tree's path out of the object.
    execute_process(
      COMMAND "${BRISKO_STAMP_COMPILER}" -fPIC -c "${source_name}"
              -o "${object_name}"
      WORKING_DIRECTORY "${dir}"
      RESULT_VARIABLE compile_status)
    if(NOT compile_status EQUAL 0)
      file(REMOVE "${BRISKO_STAMP_OBJECT}")
      message(FATAL_ERROR "BriskoStamp: cannot compile ${BRISKO_STAMP_SOURCE}")
    endif()
  endif()

else()
  # ---- Configure time: the option and brisko_stamp_target(). ----
  option(BRISKO_STAMP "Write build information into tools when they are linked" ON)

  # The build tree's path reaches debug information through the compile
  # directory; mapping it away lets two build trees of one source tree give
  # identical executables.
  add_compile_options("-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.")

  if(BRISKO_STAMP)
    find_package(Git QUIET)
  endif()

  function(brisko_stamp_target target)
    cmake_parse_arguments(ARG "" "" "VALUES" ${ARGN})
    if(NOT BRISKO_STAMP)
      return()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      message(FATAL_ERROR "brisko_stamp_target: ${target} is not an executable")
    endif()
    foreach(pair IN LISTS ARG_VALUES)
      if(NOT pair MATCHES "^[A-Z_]+=")
        message(FATAL_ERROR
          "brisko_stamp_target: ${target}: VALUES entry \"${pair}\" is not NAME=text")
      endif()
    endforeach()

    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH package "${CMAKE_SOURCE_DIR}" "${source_dir}")
    set(label "//${package}:${target}")

    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set(compiler_name gcc)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang$")
      set(compiler_name clang)
    else()
      string(TOLOWER "${CMAKE_CXX_COMPILER_ID}" compiler_name)
    endif()

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.stamp")
    set(config "${dir}/stamp_config.cmake")
    set(source "${dir}/${target}_stamp.cc")
    set(object "${dir}/${target}_stamp.o")
    # Bracket arguments carry every text unchanged into the script.
    set(q "[==[")
    set(p "]==]")
    set(content "set(BRISKO_STAMP_LABEL ${q}${label}${p})
set(BRISKO_STAMP_SOURCE_ROOT ${q}${CMAKE_SOURCE_DIR}${p})
set(BRISKO_STAMP_TOOL ${q}CMake ${CMAKE_VERSION} ${CMAKE_GENERATOR}${p})
set(BRISKO_STAMP_COMPILER_NAME ${q}${compiler_name}${p})
set(BRISKO_STAMP_COMPILER ${q}${CMAKE_CXX_COMPILER}${p})
set(BRISKO_STAMP_GIT ${q}${GIT_EXECUTABLE}${p})
set(BRISKO_STAMP_SOURCE ${q}${source}${p})
set(BRISKO_STAMP_OBJECT ${q}${object}${p})
set(BRISKO_STAMP_VALUES ${q}${ARG_VALUES}${p})
")
    set(old "")
    if(EXISTS "${config}")
      file(READ "${config}" old)
    endif()
    if(NOT old STREQUAL content)
      file(WRITE "${config}" "${content}")
    endif()

    add_custom_command(TARGET ${target} PRE_LINK
      COMMAND "${CMAKE_COMMAND}" "-DBRISKO_STAMP_CONFIG=${config}"
              -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      VERBATIM)
    # The object is a plain link input. The library looks the stamp up
    # through a weak reference, so the executable also exports it: with
    # shared libraries the build library finds it in the dynamic table.
    target_link_options(${target} PRIVATE
      "${object}" "LINKER:--export-dynamic-symbol=brisko_build_stamp")
    # A changed configuration (other VALUES, another compiler) relinks, and
    # so restamps, the executable.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${config}")
    set_property(TARGET ${target} APPEND PROPERTY
      ADDITIONAL_CLEAN_FILES "${source}" "${object}")
  endfunction()
endif()

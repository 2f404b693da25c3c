# The installable package.
#
#   cmake --install <build dir> --prefix <prefix>
#
# puts into <prefix>:
#   include/base/..., include/platform/...  every module's headers, by the
#                                           paths that code includes them with
#   lib/libbrisko_<module>.a                the module libraries
#   lib/cmake/brisko/                       the CMake package: briskoConfig.cmake
#                                           (targets brisko::<module> and the
#                                           umbrella brisko::base, the function
#                                           brisko_add_tool), its version file,
#                                           and BriskoStamp.cmake
#   lib/pkgconfig/brisko.pc                 compile and link flags of brisko::base
#   bin/basic_tool, bin/usage_daemon        the reference tool and the usage daemon
#   bin/brisko-completion                   bash completion from a tool's -helpxml
#
# A project then builds its tools with
#
#   find_package(brisko CONFIG REQUIRED)
#   brisko_add_tool(hello SOURCES hello.cc)
#
# (configured with -DCMAKE_PREFIX_PATH=<prefix>), or links brisko::base, or
# any single module such as brisko::flag, itself. The target
# brisko_package builds everything that is installed.
#
# Every module registers itself in the global property BRISKO_MODULE_TARGETS
# (cmake/BriskoModules.cmake); this file runs after all of them, at the end
# of the top-level CMakeLists.txt. The package is relocatable: it can be
# installed into any prefix.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(_brisko_modules GLOBAL PROPERTY BRISKO_MODULE_TARGETS)

# brisko_abslflag needs Abseil, which a project without it must not need:
# it goes into an export set of its own that the package config loads only
# where Abseil is found.
set(_brisko_core_modules ${_brisko_modules})
list(REMOVE_ITEM _brisko_core_modules brisko_abslflag)
set(_brisko_optional_modules ${_brisko_modules})
list(REMOVE_ITEM _brisko_optional_modules ${_brisko_core_modules})

# The umbrella target: every module but the optional ones, and C++20 for
# whoever links it. brisko_add_tool of an installed package links it.
add_library(brisko_base INTERFACE)
target_link_libraries(brisko_base INTERFACE ${_brisko_core_modules})
target_compile_features(brisko_base INTERFACE cxx_std_20)
add_library(brisko::base ALIAS brisko_base)
set_target_properties(brisko_base PROPERTIES EXPORT_NAME base)

foreach(_brisko_target IN LISTS _brisko_modules)
  string(REGEX REPLACE "^brisko_" "" _brisko_name "${_brisko_target}")
  # Exported as brisko::<module>, the name the tree uses for its alias.
  set_target_properties(${_brisko_target} PROPERTIES EXPORT_NAME ${_brisko_name})
  # The headers need C++20, so every module asks for it.
  set_property(TARGET ${_brisko_target} APPEND PROPERTY
    INTERFACE_COMPILE_FEATURES cxx_std_20)
  # A sanitized library needs its sanitizer's run time wherever it is linked.
  if(NOT "${_brisko_sanitizers}" STREQUAL "")
    set_property(TARGET ${_brisko_target} APPEND PROPERTY
      INTERFACE_LINK_OPTIONS "-fsanitize=${_brisko_sanitizers}")
  endif()

  # Headers: those of the module's folder, at the same path below include/.
  # Test helpers stay behind.
  get_target_property(_brisko_dir ${_brisko_target} SOURCE_DIR)
  file(RELATIVE_PATH _brisko_rel "${PROJECT_SOURCE_DIR}" "${_brisko_dir}")
  file(GLOB _brisko_headers CONFIGURE_DEPENDS "${_brisko_dir}/*.h")
  list(FILTER _brisko_headers EXCLUDE REGEX "/(test_[^/]*|[^/]*_test(ing)?)\\.h$")
  install(FILES ${_brisko_headers}
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${_brisko_rel}"
    COMPONENT development)
endforeach()

install(TARGETS ${_brisko_core_modules} brisko_base
  EXPORT briskoTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
set(_brisko_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/brisko")
install(EXPORT briskoTargets
  NAMESPACE brisko::
  DESTINATION "${_brisko_cmake_dir}"
  COMPONENT development)
if(_brisko_optional_modules)
  install(TARGETS ${_brisko_optional_modules}
    EXPORT briskoAbslflagTargets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  install(EXPORT briskoAbslflagTargets
    NAMESPACE brisko::
    DESTINATION "${_brisko_cmake_dir}"
    COMPONENT development)
endif()

# The package config, with brisko_add_tool for installed users, and the
# stamp script that it runs when a tool is linked.
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/briskoConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/briskoConfig.cmake"
  INSTALL_DESTINATION "${_brisko_cmake_dir}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/package/briskoConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/package/briskoConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/briskoConfigVersion.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/BriskoStamp.cmake"
  DESTINATION "${_brisko_cmake_dir}"
  COMPONENT development)

# pkg-config: the core modules in link order, each before the modules it
# uses, since they are static archives. The order comes from the modules'
# own link lists (depth first, dependencies first, then reversed).
function(_brisko_visit target)
  get_property(done GLOBAL PROPERTY _BRISKO_VISITED_${target})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY _BRISKO_VISITED_${target} TRUE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(deps ${target} LINK_LIBRARIES)
  endif()
  foreach(dep IN LISTS deps)
    if(NOT TARGET "${dep}")
      continue()
    endif()
    get_target_property(real "${dep}" ALIASED_TARGET)
    if(NOT real)
      set(real "${dep}")
    endif()
    if(real IN_LIST _brisko_core_modules)
      _brisko_visit(${real})
    endif()
  endforeach()
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_property(order GLOBAL PROPERTY _BRISKO_LINK_ORDER)
    list(PREPEND order "-l${target}")
    set_property(GLOBAL PROPERTY _BRISKO_LINK_ORDER "${order}")
  endif()
endfunction()
set_property(GLOBAL PROPERTY _BRISKO_LINK_ORDER "")
foreach(_brisko_target IN LISTS _brisko_core_modules)
  _brisko_visit(${_brisko_target})
endforeach()
get_property(_brisko_link_order GLOBAL PROPERTY _BRISKO_LINK_ORDER)
list(JOIN _brisko_link_order " " BRISKO_PC_LIBS)
if(NOT "${_brisko_sanitizers}" STREQUAL "")
  string(APPEND BRISKO_PC_LIBS " -fsanitize=${_brisko_sanitizers}")
endif()
# ${pcfiledir} is <prefix>/<libdir>/pkgconfig: the prefix is that many
# folders up, which keeps the file relocatable.
file(RELATIVE_PATH BRISKO_PC_PREFIX
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" BRISKO_PC_PREFIX "${BRISKO_PC_PREFIX}")
set(BRISKO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(BRISKO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/brisko.pc.in"
  "${PROJECT_BINARY_DIR}/package/brisko.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/brisko.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  COMPONENT development)

# The programs.
set(_brisko_programs "")
foreach(_brisko_tool basic_tool usage_daemon)
  if(TARGET ${_brisko_tool})
    list(APPEND _brisko_programs ${_brisko_tool})
  endif()
endforeach()
if(_brisko_programs)
  install(TARGETS ${_brisko_programs}
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
endif()
if(EXISTS "${PROJECT_SOURCE_DIR}/scripts/completion/brisko-completion.sh")
  install(PROGRAMS "${PROJECT_SOURCE_DIR}/scripts/completion/brisko-completion.sh"
    DESTINATION "${CMAKE_INSTALL_BINDIR}"
    RENAME brisko-completion
    COMPONENT programs)
endif()

# Everything that `cmake --install` copies, built by one target.
add_custom_target(brisko_package)
add_dependencies(brisko_package ${_brisko_modules} ${_brisko_programs})

# Helpers shared by the subsystem folders.

# Program code: no exceptions, and allocation may return null (the global
# operator new is plain malloc).
set(VELUNOR_PROGRAM_FLAGS -fno-exceptions -fcheck-new)

# Layers include only downward. Each library compiles against a folder of its
# own in the build tree that holds links to its own source folder and to the
# source folders of the layers it names, and to nothing else: an include of
# a layer above (or beside) it finds no file and fails the build.
#
# velunor_layer_includes(<target> <scope> <folder>...): the target's include
# folder, with links to src/<folder> for each folder named.
function(velunor_layer_includes target scope)
  set(_dir ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${_dir})
  file(MAKE_DIRECTORY ${_dir})
  foreach(_f ${ARGN})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${_f})
      message(FATAL_ERROR "${target}: no source folder src/${_f}")
    endif()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${_f} ${_dir}/${_f} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${_dir})
endfunction()

# The test build makes each layer and module a shared library: a static one
# copied into each of some two hundred test programs under the sanitizers
# took tens of gigabytes of disk and most of the link time.
if(VELUNOR_SHARED_LAYERS)
  set(VELUNOR_LIBRARY_KIND SHARED)
else()
  set(VELUNOR_LIBRARY_KIND STATIC)
endif()

# velunor_subsystem(<name> [USES <library>...]): one library for the
# current src/ folder, built from every .cpp in it. USES names the libraries
# of the layers below that it builds on (linked PUBLIC); their src/ folders,
# and only those, join its include folder.
function(velunor_subsystem name)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} ${VELUNOR_LIBRARY_KIND} ${_sources})
  get_filename_component(_own ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(_folders ${_own})
  foreach(_lib ${ARG_USES})
    string(REGEX REPLACE "^velunor_" "" _f ${_lib})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${_f})
      list(APPEND _folders ${_f})
    endif()
  endforeach()
  velunor_layer_includes(${name} PUBLIC ${_folders})
  if(ARG_USES)
    target_link_libraries(${name} PUBLIC ${ARG_USES})
  endif()
  target_compile_options(${name} PRIVATE ${VELUNOR_PROGRAM_FLAGS})
endfunction()

# velunor_tests(<subsystem library> [LIBS ...]): one test program per *Test.cpp
# in the current folder; each test case runs as its own CTest test.
# velunor_tests(<lib> [LIBS ...] [LONG <program name>...]): one test program per
# *Test.cpp; the LONG programs (whole conformance suites) get a 30-minute limit.
function(velunor_tests lib)
  cmake_parse_arguments(ARG "" "" "LIBS;LONG" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    set(_target ${_dir}_${_name})
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE ${lib} ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock pthread)
    target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
    if(TARGET velunor_test_runtime)
      add_dependencies(${_target} velunor_test_runtime)
    endif()
    # Tests run from the build root: with ccache's base folder, __FILE__ is
    # relative to it, and tests find their fixtures beside their source.
    set(_limit)
    if(_name IN_LIST ARG_LONG)
      set(_limit TIMEOUT 1800)
    endif()
    # Listing a program's tests starts it under the sanitizers: on a busy
    # machine that takes far longer than the default five seconds.
    gtest_discover_tests(${_target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      # One variable only: the discovered tests' properties are a flat list,
      # so a second one would be lost. The support headers choose the
      # platform and find the runtime folder themselves.
      PROPERTIES ${_limit} ENVIRONMENT "VELUNOR_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")
  endforeach()
endfunction()

# velunor_x11_test(<target> <source> LIBS ...): a test program labelled x11; its
# tests start their own virtual X server (Xvfb) and skip without one.
function(velunor_x11_test target source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(X11)
  if(NOT X11_FOUND)
    return()
  endif()
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} X11::X11 GTest::gtest GTest::gtest_main pthread)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  if(TARGET velunor_test_runtime)
    add_dependencies(${target} velunor_test_runtime)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS x11 ENVIRONMENT "VELUNOR_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp;VELUNOR_PLATFORM=headless;VELUNOR_TEST_RUNTIME=${CMAKE_BINARY_DIR}/tests/runtime")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)

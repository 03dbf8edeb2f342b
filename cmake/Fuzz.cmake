# Fuzz targets: libFuzzer programs that clang builds in a sub-build of their
# own (the main build may use another compiler), each run by a CTest test for
# a bounded time over its seed corpus. Without clang there are none.
#
# velunor_fuzz_target(NAME <test> ENTRY <file.cpp> CORPUS <seed folder>...
#     [SECONDS 20] [PROGRAM <program name>] [GROUP <sub-build>]
#     [CORE] [SOURCES <file or glob>...] [EXCLUDE <regex>...]
#     [INCLUDES <folder>...] [DEFINES <name=value>...]
#     [PACKAGES <ZLIB|PNG|JPEG|Freetype|OpenSSL>...] [LIBS <library>...]
#     [FLAGS <compile option>...] [PLAIN_SOURCES <file>...]
#     [INPUT_TIMEOUT 60] [MAX_LEN <bytes>] [TEST_TIMEOUT 180] [ASAN_OPTIONS <options>]
#     [RUNS 100000])
#
# ENTRY holds LLVMFuzzerTestOneInput; PROGRAM defaults to its name plus "er"
# (HtmlFuzz.cpp gives HtmlFuzzer). SOURCES is the code under test, instrumented
# with it (globs are taken again when the sub-build configures); CORE adds the
# core library. FLAGS are added to the instrumented build's options;
# PLAIN_SOURCES are built unoptimised with the address checks only (code that
# takes minutes to compile fully instrumented). src/ is always on the include path. Targets naming one GROUP
# share one sub-build, whose code the first of them gives. The test runs the
# program for SECONDS (-max_total_time); -timeout (INPUT_TIMEOUT) counts wall
# time, so it lies far above what the slowest input takes on a loaded machine.
# Each run reads the seeds afresh; the inputs it finds are dropped when it
# ends, a crash input is kept beside the test (<test>-crash-<hash>).
# The test mutates with a fixed seed for at most RUNS inputs, so every run of
# the same code meets the same inputs (a slow machine meets fewer of them);
# `make fuzz` runs the targets with random seeds for longer
# (VELUNOR_FUZZ_SEED=0, VELUNOR_FUZZ_RUNS=-1, VELUNOR_FUZZ_SECONDS).
find_program(VELUNOR_CLANGXX clang++)
include(ExternalProject)

function(velunor_fuzz_target)
  cmake_parse_arguments(F "CORE"
    "NAME;ENTRY;SECONDS;PROGRAM;GROUP;INPUT_TIMEOUT;MAX_LEN;TEST_TIMEOUT;ASAN_OPTIONS;RUNS"
    "CORPUS;SOURCES;EXCLUDE;INCLUDES;DEFINES;PACKAGES;LIBS;FLAGS;PLAIN_SOURCES" ${ARGN})
  if(NOT VELUNOR_CLANGXX OR NOT VELUNOR_TESTS)
    return()
  endif()
  foreach(_required NAME ENTRY CORPUS)
    if(NOT F_${_required})
      message(FATAL_ERROR "velunor_fuzz_target: ${_required} is missing")
    endif()
  endforeach()
  if(NOT F_PROGRAM)
    get_filename_component(F_PROGRAM ${F_ENTRY} NAME_WE)
    string(APPEND F_PROGRAM "er")
  endif()
  if(NOT F_GROUP)
    set(F_GROUP ${F_NAME})
  endif()
  foreach(_default "SECONDS 20" "INPUT_TIMEOUT 60" "TEST_TIMEOUT 180" "ASAN_OPTIONS allocator_may_return_null=1"
           "RUNS 100000")
    separate_arguments(_pair UNIX_COMMAND "${_default}")
    list(GET _pair 0 _key)
    list(GET _pair 1 _value)
    if(NOT F_${_key})
      set(F_${_key} ${_value})
    endif()
  endforeach()
  get_filename_component(_entry ${F_ENTRY} ABSOLUTE)
  set(_dir ${CMAKE_BINARY_DIR}/fuzz/${F_GROUP})
  get_property(_programs GLOBAL PROPERTY VELUNOR_FUZZ_${F_GROUP})
  if(NOT _programs)
    # The first target of a group writes the group's code; the sub-build is
    # added at the end of this folder, once every program of it is known.
    set(_text "set(FUZZ_CORE ${F_CORE})\n")
    foreach(_list SOURCES EXCLUDE INCLUDES DEFINES PACKAGES LIBS FLAGS PLAIN_SOURCES)
      string(REPLACE "\\" "\\\\" _value "${F_${_list}}")
      string(APPEND _text "set(FUZZ_${_list} \"${_value}\")\n")
    endforeach()
    file(WRITE ${_dir}/settings.cmake.new "${_text}")
    # A deferred call expands its arguments when it runs: the name goes in as it is now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _velunor_fuzz_build [[${F_GROUP}]])")
  endif()
  set_property(GLOBAL APPEND PROPERTY VELUNOR_FUZZ_${F_GROUP} "${F_PROGRAM}=${_entry}")

  # Each run starts from the seeds alone: the inputs it finds go to a fresh
  # folder, removed when the run ends (and at the next start, after a kill).
  # A crash input stays beside the test as <test>-crash-<hash>.
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-run)
  set(_artifacts ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-)
  # The folder where earlier runs kept their inputs, grown run after run.
  set(_grown ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  set(_options -max_total_time=\${VELUNOR_FUZZ_SECONDS:-${F_SECONDS}} -seed=\${VELUNOR_FUZZ_SEED:-1}
      -runs=\${VELUNOR_FUZZ_RUNS:-${F_RUNS}} -rss_limit_mb=2048 -timeout=${F_INPUT_TIMEOUT})
  if(F_MAX_LEN)
    list(APPEND _options -max_len=${F_MAX_LEN})
  endif()
  list(JOIN _options " " _options)
  # Every seed folder is read; the first takes none of the run's inputs.
  set(_seeds)
  foreach(_folder ${F_CORPUS})
    get_filename_component(_folder ${_folder} ABSOLUTE)
    string(APPEND _seeds " '${_folder}'")
  endforeach()
  add_test(NAME ${F_NAME}
    COMMAND sh -c "rm -rf '${_corpus}' '${_grown}' && mkdir -p '${_corpus}' || exit 1; '${_dir}/build/${F_PROGRAM}' ${_options} -artifact_prefix='${_artifacts}' -print_final_stats=1 '${_corpus}'${_seeds}; status=$?; rm -rf '${_corpus}'; exit $status")
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT ${F_TEST_TIMEOUT} LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=${F_ASAN_OPTIONS};TMPDIR=${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# The sub-build of one group: its settings, then the clang build of the
# generic fuzz project over them.
function(_velunor_fuzz_build group)
  set(_dir ${CMAKE_BINARY_DIR}/fuzz/${group})
  get_property(_programs GLOBAL PROPERTY VELUNOR_FUZZ_${group})
  file(READ ${_dir}/settings.cmake.new _text)
  string(APPEND _text "set(FUZZ_PROGRAMS \"${_programs}\")\n")
  file(WRITE ${_dir}/settings.cmake.new "${_text}")
  # Rewritten only when it changes, so that an unchanged group is not configured again.
  file(COPY_FILE ${_dir}/settings.cmake.new ${_dir}/settings.cmake ONLY_IF_DIFFERENT)
  set(_byproducts)
  foreach(_p ${_programs})
    string(REGEX REPLACE "=.*" "" _name ${_p})
    list(APPEND _byproducts ${_dir}/build/${_name})
  endforeach()
  ExternalProject_Add(fuzz_${group}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/fuzz
    BINARY_DIR ${_dir}/build
    PREFIX ${_dir}/step
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VELUNOR_CLANGXX} -DCMAKE_BUILD_TYPE=Debug
               -DVELUNOR_ROOT=${PROJECT_SOURCE_DIR} -DVELUNOR_FUZZ_SETTINGS=${_dir}/settings.cmake
               -DVELUNOR_WERROR=${VELUNOR_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build . -j 2
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_byproducts}
    INSTALL_COMMAND "")
endfunction()

# libFuzzer target: opens arbitrary bytes as a ".dat"/".idx" pair and walks it.
# Built by clang in its own sub-build, since the main build may use another compiler.
set(_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/RecordsFuzzer)
file(GLOB _fuzz_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(FILTER _fuzz_src EXCLUDE REGEX "Isam\\.cpp$")
add_custom_command(OUTPUT ${_fuzz_bin}
  COMMAND ${VELUNOR_CLANGXX} -std=c++20 -g -O1 -fno-exceptions -fcheck-new
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -DQX_WITHOUT_CORE
          -I${CMAKE_CURRENT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/src
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/RecordsFuzz.cpp ${_fuzz_src}
          -o ${_fuzz_bin} -lpthread
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/RecordsFuzz.cpp ${_fuzz_src} ${CMAKE_CURRENT_SOURCE_DIR}/qx.h
          ${CMAKE_CURRENT_SOURCE_DIR}/iscalls.h
  COMMENT "Building the record-file fuzzer"
  VERBATIM)
add_custom_target(records_fuzz ALL DEPENDS ${_fuzz_bin})
set(VELUNOR_RECORDS_FUZZER ${_fuzz_bin} CACHE INTERNAL "record-file fuzzer")

# libFuzzer target over number text, UTF-8 decoding and the compiler's readers, built by clang in
# its own step, since the main build may use another compiler.
set(_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/ScriptFuzzer)
file(GLOB _fuzz_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_custom_command(OUTPUT ${_fuzz_bin}
  COMMAND ${VELUNOR_CLANGXX} -std=c++20 -g -O1 -fno-exceptions -fcheck-new
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_CURRENT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ScriptFuzz.cpp ${_fuzz_src}
          -o ${_fuzz_bin}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ScriptFuzz.cpp ${_fuzz_src} ${CMAKE_CURRENT_SOURCE_DIR}/Script.h ${CMAKE_CURRENT_SOURCE_DIR}/Parser.h
          ${CMAKE_CURRENT_SOURCE_DIR}/SyntaxTree.h ${CMAKE_CURRENT_SOURCE_DIR}/JSON.h
  COMMENT "Building the script number-text fuzzer"
  VERBATIM)
add_custom_target(script_fuzz ALL DEPENDS ${_fuzz_bin})
set(VELUNOR_SCRIPT_FUZZER ${_fuzz_bin} CACHE INTERNAL "script number-text fuzzer")

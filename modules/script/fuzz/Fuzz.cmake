# libFuzzer target over number text and UTF-8 decoding, built by clang in
# its own step, since the main build may use another compiler.
set(_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/ScriptFuzzer)
file(GLOB _fuzz_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_custom_command(OUTPUT ${_fuzz_bin}
  COMMAND ${VELUNOR_CLANGXX} -std=c++20 -g -O1 -fno-exceptions -fcheck-new
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_CURRENT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ScriptFuzz.cpp ${_fuzz_src}
          -o ${_fuzz_bin}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ScriptFuzz.cpp ${_fuzz_src} ${CMAKE_CURRENT_SOURCE_DIR}/Script.h
  COMMENT "Building the script number-text fuzzer"
  VERBATIM)
add_custom_target(script_fuzz ALL DEPENDS ${_fuzz_bin})
set(VELUNOR_SCRIPT_FUZZER ${_fuzz_bin} CACHE INTERNAL "script number-text fuzzer")

# The compiler's readers, in a target of their own so that each keeps its
# share of the fuzzing time.
set(_compiler_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/CompilerFuzzer)
add_custom_command(OUTPUT ${_compiler_fuzz_bin}
  COMMAND ${VELUNOR_CLANGXX} -std=c++20 -g -O1 -fno-exceptions -fcheck-new
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_CURRENT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/CompilerFuzz.cpp ${_fuzz_src}
          -o ${_compiler_fuzz_bin}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/CompilerFuzz.cpp ${_fuzz_src} ${CMAKE_CURRENT_SOURCE_DIR}/Script.h
          ${CMAKE_CURRENT_SOURCE_DIR}/Parser.h ${CMAKE_CURRENT_SOURCE_DIR}/SyntaxTree.h ${CMAKE_CURRENT_SOURCE_DIR}/JSON.h
          ${CMAKE_CURRENT_SOURCE_DIR}/Scope.h ${CMAKE_CURRENT_SOURCE_DIR}/Coder.h ${CMAKE_CURRENT_SOURCE_DIR}/ByteCode.h
  COMMENT "Building the script compiler fuzzer"
  VERBATIM)
add_custom_target(script_compiler_fuzz ALL DEPENDS ${_compiler_fuzz_bin})
set(VELUNOR_SCRIPT_COMPILER_FUZZER ${_compiler_fuzz_bin} CACHE INTERNAL "script compiler fuzzer")

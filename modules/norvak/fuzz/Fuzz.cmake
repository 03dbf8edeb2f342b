# libFuzzer target over the parsers of outside input: addresses, escapes,
# dates, header tokens, the chunked decoder, the multipart stream, the header
# stream and whole answers (status line, headers, body) read by an HTTP
# transaction, each fed whole and cut at a chosen place. The first byte of an
# input picks the parser.
# Built by clang in its own sub-build, since the main build may use another compiler.
set(_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/NorvakFuzzer)
file(GLOB _fuzz_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
file(GLOB _fuzz_hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
add_custom_command(OUTPUT ${_fuzz_bin}
  COMMAND ${VELUNOR_CLANGXX} -std=c++20 -g -O1 -fno-exceptions -fcheck-new
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_CURRENT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/NorvakFuzz.cpp ${_fuzz_src}
          -o ${_fuzz_bin} -lz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/NorvakFuzz.cpp ${_fuzz_src} ${_fuzz_hdr}
  COMMENT "Building the protocol library fuzzer"
  VERBATIM)
add_custom_target(norvak_fuzz ALL DEPENDS ${_fuzz_bin})
set(VELUNOR_NORVAK_FUZZER ${_fuzz_bin} CACHE INTERNAL "protocol library fuzzer")

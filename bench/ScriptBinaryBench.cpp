// Binary data and Math against duk and jsc --useJIT=false on the same script
// (bench/scripts/binary.js): a matrix product over Float64Array, a sieve and
// prefix sums over Int32Array, a DataView written and read in both byte
// orders; checksums the three engines must agree on.
#include "ScriptPeers.h"

int main(int argc, char** argv) {
  std::vector<ScriptPeers::PROGRAM> programs = {
      {"binary", ScriptPeers::ReadSource("bench/scripts/binary.js"), "", true}};
  return ScriptPeers::Main(argc, argv, ScriptPeers::Register(programs));
}

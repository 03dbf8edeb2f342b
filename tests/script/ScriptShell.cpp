// The test shell as a program: runs each file named on the command line as a
// script on one machine (print writes to stdout); the first thrown error is
// written to stderr and ends the run with status 1.
#include <fstream>
#include <iostream>
#include <sstream>

#include "ShellKit.h"

int main(int argc, char** argv) {
  shell::SHELL sh(60);
  if (!sh.the) {
    std::cerr << "no machine\n";
    return 2;
  }
  for (int i = 1; i < argc; i++) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << argv[i] << ": cannot read\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    bool ok = sh.Run(text.str());
    std::cout << sh.output;
    sh.output.clear();
    if (!ok) {
      std::cerr << argv[i] << ": " << sh.error << "\n";
      return 1;
    }
  }
  return 0;
}

// Velunor: program start.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Velunor %s: core library ready; no window layer yet.\n", "0.1");
  return 0;
}

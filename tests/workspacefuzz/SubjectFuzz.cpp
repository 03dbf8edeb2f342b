// Feeds arbitrary bytes to the subject file reader as a file: a header-only
// read (the file previews' look), then a whole read. Neither may crash,
// hang or ask for memory the file does not hold; a whole read that succeeds
// leaves a subject whose chain and counters agree.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workspace/Subject.h"

namespace {

int Decline(const char16_t*, const char16_t*, VIEW*, unsigned) { return 0; }
void Ignore(const char16_t*, VIEW*, unsigned) {}
int NoForm(PRJC*, VIEW*, unsigned) { return 0; }
const SUBJECT_PROMPTS Quiet = {Decline, Ignore, NoForm};

std::string& Folder() {
  static std::string folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/subjectfuzzXXXXXX";
  if (!mkdtemp(pattern)) abort();
  Folder() = std::string(pattern) + "/";
  // The folder and the subject folders reading made in it go at the end.
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  });
  RegisterSubjectPrompts(&Quiet);
  RegisterWorkspaceServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Folder() + "input.prj";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  TEXT<char16_t> wide;
  wide.Decode(path.c_str());
  {
    PRJC look;
    if (look.Read(wide.data, SubjectHeaderOnly)) {
      if (look.panelCount != 0 || !look.readOnly) __builtin_trap();
      if (look.thumbnail.IsValid() && (look.thumbnail.width > 96 || look.thumbnail.height > 64)) __builtin_trap();
    }
  }
  PRJC whole;
  if (whole.Read(wide.data, SubjectReadOnly)) {
    int n = 0;
    for (XPNL* p = whole.firstPanel; p; p = p->nextPanel, ++n)
      if (p->number > whole.lastNumber) __builtin_trap();
    if (n != whole.panelCount || n > SubjectPanelLimit) __builtin_trap();
  }
  LayerReleases.Wait();
  return 0;
}

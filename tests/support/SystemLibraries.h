// Test kit: a system library linked into a program folder's "lib/", where
// the program loads it from.
#pragma once
#include <filesystem>
#include <string>

// A "lib/" folder in `folder` whose library `name` (.so) links to the
// system's first library matching the pattern; false when none is found.
inline bool LinkSystemLibrary(const std::string& folder, const std::string& name,
                              const std::string& prefix) {
  namespace fs = std::filesystem;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      std::string file = e.path().filename().string();
      if (file.rfind(prefix, 0) != 0) continue;
      fs::create_directories(folder + "/lib");
      fs::create_symlink(e.path(), folder + "/lib/" + name + ".so", ec);
      return !ec;
    }
  }
  return false;
}

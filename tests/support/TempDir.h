// A fresh folder per test, removed when the test ends.
#pragma once
#include <cstdlib>
#include <string>
#include <filesystem>

// Creates a uniquely named folder under VELUNOR_TEST_TMP, or else the system's temporary folder,
// builds paths inside it and deletes the whole tree on destruction.
class TempDir {
public:
  TempDir() {
    const char* base = std::getenv("VELUNOR_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "vlnXXXXXX").string();
    // mkdtemp rewrites the X's in place. On failure path_ stays empty, and the destructor then
    // removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() { std::error_code ec; if (!path_.empty()) std::filesystem::remove_all(path_, ec); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::u16string file16(const std::string& name) const {
    std::string p = file(name);
    return std::u16string(p.begin(), p.end());  // test paths are ASCII
  }
private:
  std::string path_;
};

// Sets an environment variable for a scope and puts the old value (or its
// absence) back at the end, so later tests in the same process see the
// environment they started with.
#pragma once
#include <cstdlib>
#include <string>
#include <unistd.h>

class ScopedEnv {
public:
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) { Set(value); }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
  void Unset() { unsetenv(name_.c_str()); }
private:
  std::string name_, old_;
  bool had_ = false;
};

// Changes the working folder for a scope and goes back at the end.
class ScopedWorkingFolder {
public:
  explicit ScopedWorkingFolder(const std::string& folder) {
    if (char* old = getcwd(nullptr, 0)) {
      old_ = old;
      free(old);
    }
    changed_ = chdir(folder.c_str()) == 0;
  }
  ~ScopedWorkingFolder() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) {}
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  bool changed() const { return changed_; }
private:
  std::string old_;
  bool changed_ = false;
};

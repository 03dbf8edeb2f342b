// A folder tree's regular files with their bytes, by their paths relative to
// the folder, for comparing a copy with its source; a folder's names; a
// file's bytes.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The whole file; empty when it cannot be read.
inline std::string FileContents(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  std::vector<char> buffer(1 << 16);
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0) out.append(buffer.data(), n);
  fclose(f);
  return out;
}

// The names in the folder, without "." and "..", sorted; empty when it
// cannot be read.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file and link below folder (links not followed, read as empty).
inline std::map<std::string, std::string> TreeFiles(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    DIR* dir = opendir((folder + "/" + rel).c_str());
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      if (lstat((folder + "/" + path).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) pending.push_back(path);
      else out[path] = S_ISREG(st.st_mode) ? FileContents(folder + "/" + path) : std::string();
    }
    closedir(dir);
  }
  return out;
}

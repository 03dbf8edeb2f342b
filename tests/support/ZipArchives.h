// Test kit: zip archives read back with libzip itself.
#pragma once
#include <zip.h>

#include <map>
#include <string>

// Entry name -> bytes ("/" for folders), read back with libzip.
inline std::map<std::string, std::string> ReadArchive(const std::string& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) return {{"<error>", std::to_string(error)}};
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    std::string n = zip_get_name(z, zip_uint64_t(i), 0);
    if (!n.empty() && n.back() == '/') {
      out[n] = "/";
      continue;
    }
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
    std::string data;
    char buffer[256];
    zip_int64_t r;
    while (f && (r = zip_fread(f, buffer, sizeof buffer)) > 0) data.append(buffer, size_t(r));
    if (f) zip_fclose(f);
    out[n] = data;
  }
  zip_discard(z);
  return out;
}

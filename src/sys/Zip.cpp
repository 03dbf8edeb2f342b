// Zip archives through libzip, bound at run time.
#include "sys/Zip.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/FileScan.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {
const unsigned NameIsUtf8 = 0x800;
const int CreateArchive = 1;
const int Deflate = 8;
// The level of Debian's zip and of zlib's own default: libzip would otherwise
// spend the time of its highest level on every entry.
const unsigned DeflateLevel = 6;
typedef int (*SET_COMPRESSION)(zip*, unsigned long, int, unsigned);
}  // namespace

AZIP::AZIP()
    : library(nullptr), zip_open(nullptr), zip_close(nullptr), zip_dir_add(nullptr),
      zip_file_add(nullptr), zip_source_file(nullptr), zip_source_free(nullptr), archive(nullptr) {}

AZIP::~AZIP() {
  if (library) dlclose(library);
}

int AZIP::AttachModule() {
  if (library) return 1;
  void* handle = SYST::OpenProgramLibrary("libzip");
  if (!handle) return 0;
  zip_open = reinterpret_cast<zip* (*)(const char*, int, int*)>(dlsym(handle, "zip_open"));
  zip_close = reinterpret_cast<int (*)(zip*)>(dlsym(handle, "zip_close"));
  zip_dir_add = reinterpret_cast<long (*)(zip*, const char*, unsigned)>(dlsym(handle, "zip_dir_add"));
  zip_file_add = reinterpret_cast<long (*)(zip*, const char*, zip_source*, unsigned)>(
      dlsym(handle, "zip_file_add"));
  zip_source_file = reinterpret_cast<zip_source* (*)(zip*, const char*, unsigned long, long)>(
      dlsym(handle, "zip_source_file"));
  // A source that was not added must be freed by its maker.
  zip_source_free = reinterpret_cast<void (*)(zip_source*)>(dlsym(handle, "zip_source_free"));
  if (!zip_open || !zip_close || !zip_dir_add || !zip_file_add || !zip_source_file) {
    dlclose(handle);
    return 0;
  }
  library = handle;
  return 1;
}

int AZIP::MakeArchive(TEXT<char16_t>& path, LIST<TEXT<char16_t> >& items) {
  if (!AttachModule()) return 0;
  TEXT<char> name;
  if (!EncodePath(path.data, name)) return 0;
  struct stat st;
  if (lstat(name.data, &st) == 0) unlink(name.data);
  int prefix = FindCommonPath(items);
  int error = 0;
  archive = zip_open(name.data, CreateArchive, &error);
  if (!archive) return 0;
  int added = 0, total = 0;
  for (auto it = items.Top(); it; ++it, ++total) added += AddItemToArchive(*it, prefix);
  int closed = zip_close(archive);
  archive = nullptr;
  return closed == 0 && added == total ? 1 : 0;
}

int AZIP::AddItemToArchive(TEXT<char16_t>& path, int prefix) {
  if (!archive || prefix < 0 || prefix > path.count) return 0;
  TEXT<char> full, entry;
  if (!EncodePath(path.data, full)) return 0;
  TEXT<char16_t> relative(path.data + prefix, path.count - prefix);
  while (relative.count && relative.data[relative.count - 1] == '/') relative.Cut(relative.count - 1);
  if (!EncodePath(relative.data, entry)) return 0;
  struct stat st;
  if (lstat(full.data, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (zip_dir_add(archive, entry.data, NameIsUtf8) < 0) return 0;
    FILE_SCAN scan;
    if (scan.Open(path.data, nullptr, 0)) {
      FILE_DSCR item;
      while (scan.FindNext(item)) AddItemToArchive(item.path, prefix);
    }
    return 1;
  }
  // libzip reads the file only when the archive is written: a file that cannot
  // be read now would fail the whole archive then.
  int probe = open(full.data, O_RDONLY | O_CLOEXEC);
  if (probe < 0) return 0;
  close(probe);
  if (stat(full.data, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  zip_source* source = zip_source_file(archive, full.data, 0, -1);
  if (!source) return 0;
  long index = zip_file_add(archive, entry.data, source, NameIsUtf8);
  if (index < 0) {
    if (zip_source_free) zip_source_free(source);
    return 0;
  }
  // Optional: a libzip without it keeps its own level.
  if (auto level = reinterpret_cast<SET_COMPRESSION>(dlsym(library, "zip_set_file_compression")))
    level(archive, (unsigned long)index, Deflate, DeflateLevel);
  return 1;
}

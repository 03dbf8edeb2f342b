// AZIP: makes a zip archive of files and folders with libzip, which the
// program loads at run time from its "lib/" folder.
#pragma once
#include "core/Nodes.h"
#include "core/Text.h"

struct zip;
struct zip_source;

class AZIP {
public:
  void* library;
  zip* (*zip_open)(const char*, int, int*);
  int (*zip_close)(zip*);
  long (*zip_dir_add)(zip*, const char*, unsigned);
  long (*zip_file_add)(zip*, const char*, zip_source*, unsigned);
  zip_source* (*zip_source_file)(zip*, const char*, unsigned long, long);
  void (*zip_source_free)(zip_source*);
  zip* archive;

  AZIP();
  ~AZIP();
  AZIP(const AZIP&) = delete;
  AZIP& operator=(const AZIP&) = delete;

  int AttachModule();
  int MakeArchive(TEXT<char16_t>& archive, LIST<TEXT<char16_t> >& items);
  int AddItemToArchive(TEXT<char16_t>& path, int prefix);
};

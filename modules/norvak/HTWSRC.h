// The WAIS source reader: parses the parenthesised description of a WAIS
// database and writes an HTML page about it, keeping the description in a
// file of the WAIS source cache.
#pragma once
#include "HTFormat.h"

enum {
  WSRC_VALUE_MAX = 10000,    // a longer value keeps its first characters
  WSRC_NAME_IN_FILE = 100,   // characters of the database name in a cache file name
};
inline constexpr const char* WSRC_DEFAULT_PORT = "210";
inline constexpr const char* WSRC_CACHE_FOLDER = "/usr/wsrc/";

// Converter for "text/x-wais-source".
HTStream* HTWSRCConvert(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
void HTWSRC_addConverters(HTList* conversions);

// The folder of the cache files (with its final "/"); the default unless set.
void HTWSRC_setCacheFolder(const char* folder);

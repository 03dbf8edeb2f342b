// DCMT_DSCR: the stored descriptor of a document, as a repository keeps it
// beside the document's bytes: signature, address, base, headers, times,
// format and charset.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Serial.h"
#include "core/Uri.h"

struct DCMT_DSCR {
  char signature[32];
  TEXT<char> address;
  TEXT<char> base;
  LIST<BTKV> headers;
  int64_t received;
  int64_t modified;
  uint32_t format;
  uint16_t charset;
  uint16_t flags;  // bit 0: outdated

  enum : uint16_t { Outdated = 1 };

  DCMT_DSCR() : signature{}, received(0), modified(0), format(0), charset(0), flags(0) {}
  // Writes or reads the record; 0 on a short or malformed one.
  int Serialize(SRLZ& stream);
};


// The layouts of the files the browsing store and the repository keep:
// "nvg.hst" (the "SURF" stamp, the archive descriptor, then the typed
// addresses, the history and the bookmarks as three LIST records) and a
// stored document's ".dsc" descriptor (the "FDSC" stamp, the archive
// descriptor, the record). Each transfer reads or writes in the stream's
// direction and fails on a short or malformed file.
#pragma once
#include <cstdint>
#include <memory>

#include "core/Nodes.h"
#include "core/Serial.h"
#include "core/Text.h"

class ICON;
struct DCMT_DSCR;

// A typed address.
struct DMND {
  TEXT<char16_t> address;
  TEXT<char16_t> iconPath;          // under "icn/", empty when none
  std::shared_ptr<ICON> icon;       // in memory only, shared by copies of the entry
  uint32_t flags = 0;               // DMND_HAS_ICON
  int Serialize(SRLZ& s);
};
enum : uint32_t { DMND_HAS_ICON = 0x1 };

// A history episode: one visit of one address on one day.
struct EPSD {
  TEXT<char16_t> label;
  TEXT<char16_t> address;
  TEXT<char16_t> iconPath;
  int64_t visited = 0;  // seconds since the epoch
  uint32_t value = 0;   // carried unchanged through the file
  int Serialize(SRLZ& s);
};

// A bookmark or a bookmark group.
struct ANCH {
  TEXT<char16_t> name;
  TEXT<char16_t> address;  // empty for a group
  TEXT<char16_t> comment;
  TEXT<char16_t> iconPath;
  uint32_t group = 0;      // node id of the holding group; 0 top level
  uint32_t flags = 0;      // ANCH_GROUP
  int Serialize(SRLZ& s);
};
enum : uint32_t { ANCH_GROUP = 0x1, ANCH_EXPANDED = 0x2 };

// LIST options of the three records of "nvg.hst".
enum : unsigned { SURF_LIST_PLAIN = 0, SURF_LIST_WITH_IDS = 1 };

int TransferBrowsingFile(SRLZ& s, LIST<DMND>& typed, LIST<EPSD>& visits, LIST<ANCH>& marks);
int TransferDescriptorFile(SRLZ& s, DCMT_DSCR& descriptor);

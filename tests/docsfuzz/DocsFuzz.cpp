// Feeds arbitrary bytes to the readers of outside data of the documents
// layer. The first byte picks the reader: a "plg.rgs" cache text (looked up
// for a library, its types parsed into a card, and a record appended that must
// then read back), or a stored document descriptor (read, written again, and
// read back to the same fields).
#include <cstdint>
#include <cstring>
#include <vector>

#include "docs/DocumentDescriptor.h"
#include "docs/PluginRegistry.h"

namespace {

void Cache(const uint8_t* data, size_t size) {
  TEXT<char16_t> cache;
  if (size >= 2) cache.Load(reinterpret_cast<const char16_t*>(data), long(size / 2));
  TEXT<char16_t> name(u"npfixture.so"), stamp;
  MakePluginStamp(0x65A1B2C3, 0x12345, stamp);
  PLGN_PROBE found;
  int result = FindCacheRecord(cache, name, stamp, found);
  PLGN_CARD card;
  if (result > 0) card.AddTypes(found.types);
  // A well-formed text keeps its form with a record appended.
  if (result >= 0) {
    PLGN_PROBE probe;
    probe.types.Load("a/b|");
    AppendCacheRecord(cache, name, stamp, probe);
    if (FindCacheRecord(cache, name, stamp, found) != 1) __builtin_trap();
  }
  TEXT<char> line;
  ParseMimeDescription(reinterpret_cast<const char*>(data), long(size), line);
  card.AddTypes(line);
}

void Descriptor(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  SRLZ in(copy.data(), copy.size(), SRLZ::Reading);
  DCMT_DSCR d;
  if (!d.Serialize(in)) return;
  std::vector<uint8_t> out(size + 64);
  SRLZ writer(out.data(), out.size(), SRLZ::Writing);
  if (!d.Serialize(writer)) __builtin_trap();
  SRLZ again(out.data(), size_t(writer.LayOffset()), SRLZ::Reading);
  DCMT_DSCR back;
  if (!back.Serialize(again) || !(back.address == d.address) || !(back.base == d.base) ||
      back.headers.count != d.headers.count || back.format != d.format || back.received != d.received)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  if (data[0] & 1)
    Descriptor(data + 1, size - 1);
  else
    Cache(data + 1, size - 1);
  return 0;
}

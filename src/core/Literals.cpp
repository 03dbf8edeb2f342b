/*
 * Keeps one interface language in memory as a block of zero-ended texts with an offset per literal
 * number. Choosing a language maps its index to a row, inflates that row's stock entry and scans
 * the block once for the offsets.
 */
#include "core/Literals.h"

#include <zlib.h>

#include "core/Stock.h"

const LANG_ROWS InterfaceLanguage[8] = {
    {u"Català", 19, stock_literals_ca},     {u"Deutsch", 28, stock_literals_de},
    {u"English", 31, stock_literals_en},    {u"Español", 33, stock_literals_es},
    {u"Français", 40, stock_literals_fr},   {u"Italiano", 61, stock_literals_it},
    {u"Nederlands", 98, stock_literals_nl}, {u"Português", 112, stock_literals_pt},
};

CNST_LTRL Literals;

CNST_LTRL::CNST_LTRL() : row(-1) {
  ZeroFill(start, sizeof(start));
}

int CNST_LTRL::Decompress(const unsigned char* data, long size, void* buffer, long bufferSize) {
  if (!data || size <= 0 || !buffer || bufferSize <= 0) return 0;
  z_stream zs;
  // Null allocator fields make zlib use its default allocator.
  ZeroFill(&zs, sizeof(zs));
  if (inflateInit(&zs) != Z_OK) return 0;
  zs.next_in = const_cast<unsigned char*>(data);
  zs.avail_in = uInt(size);
  zs.next_out = static_cast<Bytef*>(buffer);
  zs.avail_out = uInt(bufferSize);
  int rc = inflate(&zs, Z_SYNC_FLUSH);
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

int CNST_LTRL::Configure(int newRow) {
  // The cast turns negative rows into large numbers, so one test rejects both ends before the
  // loaded language is dropped.
  if (unsigned(newRow) > 7) return 0;
  if (row >= 0 || text.capacity) {
    ZeroFill(start, sizeof(start));
    row = -1;
    text.Free();
    text.Init();
  }
  const STCK_ENTR& entry = StockTable[InterfaceLanguage[newRow].stock];
  // The first two bytes hold the inflated size, high byte first: 1 and 44 give 300 bytes, or 150
  // units.
  long bytes = entry.data && entry.size >= 2 ? (long(entry.data[0]) << 8) | entry.data[1] : 0;
  if (bytes && !(bytes & 1) && text.Allocate(bytes / 2, 4)) {
    if (Decompress(entry.data + 2, entry.size - 2, text.data, bytes)) {
      const char16_t* units = text.data;
      long n = text.count;
      int next = 1;
      // Literal 0 keeps offset 0; the units A, 0, B, 0 put literal 1 at offset 2.
      for (long i = 0; i < n && next < Count; ++i)
        if (units[i] == 0) start[next++] = short(i + 1);
    }
  }
  row = newRow;
  return text.count > 0;
}

int CNST_LTRL::SetLanguage(int language) {
  switch (language) {
    case 112: return Configure(7);
    case 98: return Configure(6);
    case 61: return Configure(5);
    case 40: return Configure(4);
    case 33: return Configure(3);
    case 31: return Configure(2);
    case 28: return Configure(1);
    // Index 19 lands here too, its table being row 0.
    default: return Configure(0);
  }
}

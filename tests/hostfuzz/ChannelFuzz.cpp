// Reads arbitrary bytes as each script message of the channels; whatever
// reads is written again and must read back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/Channels.h"

namespace {

template<class MESSAGE> void Check(const uint8_t* data, size_t size) {
  MESSAGE message;
  if (!VozuReadMessage(data, long(size), message)) return;
  TEXT<unsigned char> bytes;
  if (!VozuWriteMessage(message, bytes)) abort();
  MESSAGE again;
  if (!VozuReadMessage(bytes.data, bytes.count, again)) abort();
  TEXT<unsigned char> second;
  if (!VozuWriteMessage(again, second) || second.count != bytes.count ||
      memcmp(second.data, bytes.data, size_t(bytes.count)) != 0)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check<SNPS_GSCR>(data, size);
  Check<SNPS_MSSG>(data, size);
  Check<SNPS_CNCL>(data, size);
  Check<SNPS_RLSE>(data, size);
  return 0;
}

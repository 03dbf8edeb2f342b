/*
 * Moves request bodies through a serializer, one Serialize for both writing and reading, so the
 * order of the transfers is the format; the first that fails ends it with 0.
 */
#include "docs/PortMessages.h"

int SNPS_FTCH::Serialize(SRLZ& s) {
  return SNPS_RQST::Serialize(s) && address.Serialize(s) && target.Serialize(s) && s.TransferValue(value) ? 1 : 0;
}

int SNPS_GNRT::Serialize(SRLZ& s) {
  return SNPS_RQST::Serialize(s) && data.Serialize(s) && mime.Serialize(s) && target.Serialize(s) ? 1 : 0;
}

long SNPS_PSCR::Planify() {
  // Header, object, identifier, "VCTR" and the count; then each value.
  long n = 26;
  for (auto it = values.Top(); it; ++it) n += it->Planify();
  return n;
}

int SNPS_PSCR::Serialize(SRLZ& s) {
  if (!SNPS_RQST::Serialize(s) || !s.TransferValue(object) || !s.TransferValue(identifier) ||
      !s.TransferStamp(Tag4("VCTR")))
    return 0;
  // Reading overwrites this copy, so the list's own count stays true to its nodes.
  int32_t n = values.count;
  if (!s.TransferValue(n)) return 0;
  if (s.IsWriting()) {
    for (auto it = values.Top(); it; ++it)
      if (!it->Serialize(s)) return 0;
    return 1;
  }
  values.Erase();
  for (int32_t i = 0; i < n; ++i) {
    SNPS_VRNT v;
    // A failure here leaves the values read so far in the list.
    if (!v.Serialize(s) || !values.AppendItem(&v)) return 0;
  }
  return 1;
}

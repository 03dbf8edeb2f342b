/*
 * Transfers a document's stored descriptor field by field, in one fixed order for writing and
 * reading, stopping at the first failure.
 */
#include "docs/DocumentDescriptor.h"

int DCMT_DSCR::Serialize(SRLZ& s) {
  return s.Transfer(signature, sizeof signature) && address.Serialize(s) && base.Serialize(s) &&
                 headers.Serialize(s, 0) && s.TransferValue(received) && s.TransferValue(modified) &&
                 s.TransferValue(format) && s.TransferValue(charset) && s.TransferValue(flags)
             ? 1
             : 0;
}

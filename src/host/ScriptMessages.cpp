// Reading and writing the script messages of the channels; every field of a
// received body is checked before it is used.
#include "host/Channels.h"

namespace {

bool Header(SRLZ& s, SNPS_RQST& r) {
  return s.TransferStamp(r.stamp) && s.TransferValue(r.code) && s.TransferValue(r.flags);
}

}  // namespace

SNPS_GSCR::SNPS_GSCR(unsigned short op) : SNPS_RQST(VOZU_STAMP_GSCR, op, WantsAnswer), object(0), function(0) {}

long SNPS_GSCR::Planify() {
  long size = 2 * name.count + 44;
  for (const SNPS_VRNT& argument : arguments) size += argument.Planify();
  return size;
}

int SNPS_GSCR::Serialize(SRLZ& s) {
  if (!Header(s, *this) || !s.TransferValue(object) || !name.Serialize(s) || !s.TransferValue(function) ||
      !s.TransferStamp(VOZU_STAMP_VCTR))
    return 0;
  int32_t count = int32_t(arguments.size());
  if (!s.TransferValue(count)) return 0;
  if (!s.IsWriting()) {
    // Every value takes at least its 4-byte kind: no count past the body.
    long room = s.LayRoom();
    if (count < 0 || (room >= 0 && long(count) > room / 4)) return 0;
    arguments.assign(size_t(count), SNPS_VRNT());
  }
  for (SNPS_VRNT& argument : arguments)
    if (!argument.Serialize(s) || argument.kind < SNPS_VRNT::Undefined || argument.kind > SNPS_VRNT::Handle) return 0;
  return 1;
}

SNPS_MSSG::SNPS_MSSG() : SNPS_RQST(VOZU_STAMP_MSSG, VOZU_CODE_MESSAGE, 0), reference(0), messageFlags(0) {}

int SNPS_MSSG::Serialize(SRLZ& s) {
  return Header(s, *this) && data.Serialize(s) && origin.Serialize(s) && s.TransferValue(reference) &&
                 s.TransferValue(messageFlags)
             ? 1
             : 0;
}

SNPS_RLSE::SNPS_RLSE(uint64_t handle_, uint32_t count_)
    : SNPS_RQST(VOZU_STAMP_RLSE, VOZU_CODE_RELEASE, 0), handle(handle_), count(count_) {}

int SNPS_RLSE::Serialize(SRLZ& s) {
  return Header(s, *this) && s.TransferValue(handle) && s.TransferValue(count) ? 1 : 0;
}

bool VozuReadMessage(const unsigned char* body, long length, SNPS_RQST& message) {
  if (!body || length < 8 || length > ChannelBodyLimit) return false;
  SRLZ s(const_cast<unsigned char*>(body), static_cast<unsigned long>(length), SRLZ::Reading);
  return message.Serialize(s) != 0;
}

bool VozuWriteMessage(SNPS_RQST& message, TEXT<unsigned char>& bytes) {
  long size = message.Planify();
  if (size <= 0 || size > ChannelBodyLimit || !bytes.Allocate(size, 0)) return false;
  // The plan bounds the body; values of fixed size may take less.
  SRLZ s(bytes.data, static_cast<unsigned long>(size), SRLZ::Writing);
  if (!message.Serialize(s)) return false;
  bytes.Cut(s.LayOffset());
  return true;
}

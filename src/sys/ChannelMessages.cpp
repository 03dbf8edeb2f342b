// Channel messages: records of the requests, responses and values.
#include "sys/ChannelMessages.h"

#include "core/Spawner.h"
#include "core/Tag.h"

namespace {

// Moves each message through SRLZ, with one Serialize for both writing and reading, so the order
// of the fields in it is the wire format and both ends must agree on it. Every request passes its
// stamp, code and flags through this function first, and a chain of && stops at the first field
// that fails. The Planify methods tell how many bytes to allow for a message. SNPS_HANDLES stands
// apart: it maps numbers to objects under its own lock.
bool Header(SRLZ& s, SNPS_RQST& r) {
  return s.TransferStamp(r.stamp) && s.TransferValue(r.code) && s.TransferValue(r.flags);
}

}  // namespace

// ---- SNPS_VRNT -------------------------------------------------------------------------

SNPS_VRNT& SNPS_VRNT::operator=(const SNPS_VRNT& o) {
  if (this == &o) return *this;
  kind = o.kind;
  value = o.value;
  // A source pool without data erases the target's, so no bytes of an earlier value remain.
  if (o.bytes.data) bytes = o.bytes;
  else bytes.Erase();
  if (o.units.data) units = o.units;
  else units.Erase();
  return *this;
}

// Counts the 4 bytes of the kind as well. A String of 5 bytes gives 4 + 12 + 5 = 21, Units of 5
// give 26, and the other kinds give 12.
long SNPS_VRNT::Planify() const {
  if (kind == String) return 4 + 12 + bytes.count;
  if (kind == Units) return 4 + 12 + 2 * units.count;
  return 4 + 8;
}

int SNPS_VRNT::Serialize(SRLZ& s) {
  // The kind goes first because on reading it selects which payload follows.
  if (!s.TransferValue(kind)) return 0;
  switch (kind) {
    case Undefined:
    case Null:
      return 1;
    case Boolean:
      return s.TransferValue(value.boolean);
    case Integer:
      return s.TransferValue(value.integer);
    case Number:
      return s.TransferValue(value.number);
    case String:
      return bytes.Serialize(s);
    case Units:
      return units.Serialize(s);
    case SenderObject:
    case ReceiverObject:
    case HostObject:
    case Handle:
      return s.TransferValue(value.handle);
    default:
      // An unknown kind is accepted as a value without payload, so nothing after the kind is
      // consumed.
      return 1;
  }
}

// ---- SNPS_FLOW ------------------------------------------------------------------------------

int SNPS_FLOW::Serialize(SRLZ& s) {
  if (s.IsWriting()) {
    if (length < 0 || (length && !data)) return 0;
    return s.TransferValue(length) && (length == 0 || s.Write(data, unsigned(length)));
  }
  int32_t n = 0;
  if (!s.TransferValue(n) || n < 0) return 0;
  long room = s.LayRoom();
  if (room < 0 || n > room) return 0;  // the block must lie inside the body
  // `data` now points into the body being read, so the block is usable only as long as that body
  // exists. A length of 100 with 40 bytes left has already been refused.
  data = s.cursor;
  length = n;
  return s.Skip(n) ? 1 : 0;
}

// ---- requests ---------------------------------------------------------------------------------

int SNPS_RQST::Serialize(SRLZ& s) { return Header(s, *this) ? 1 : 0; }

unsigned short SNPS_RQST::PeekCode(const unsigned char* body, long length) {
  if (!body || length < 8) return 0;
  unsigned short code;
  // The code follows the 4-byte stamp. Copying with memcpy avoids a misaligned read, as `body` may
  // start at any address.
  memcpy(&code, body + 4, 2);
  return code;
}

unsigned SNPS_RQST::PeekStamp(const unsigned char* body, long length) {
  if (!body || length < 8) return 0;
  unsigned stamp;
  memcpy(&stamp, body, 4);
  return stamp;
}

SNPS_ACTV::SNPS_ACTV() : SNPS_RQST(Tag4("ACTV"), 100, WantsAnswer), document(0), activation(0) {}

long SNPS_ACTV::Planify() {
  long n = 72 + address.count + mime.count + 2 * library.count;
  // Each parameter adds 24 bytes to its texts: a key of 3 and a value of 4 make 31.
  for (auto it = parameters.Top(); it; ++it) n += 24 + it->key.count + it->value.count;
  return n;
}

int SNPS_ACTV::Serialize(SRLZ& s) {
  return Header(s, *this) && s.TransferValue(document) && s.TransferValue(activation) &&
                 address.Serialize(s) && mime.Serialize(s) && library.Serialize(s) &&
                 parameters.Serialize(s, 0)
             ? 1 : 0;
}

SNPS_PLCM::SNPS_PLCM() : SNPS_RQST(Tag4("PLCM"), 102, 0), area(), window(0), visible(0) {}

int SNPS_PLCM::Serialize(SRLZ& s) {
  return Header(s, *this) && s.TransferValue(area.left) && s.TransferValue(area.top) &&
                 s.TransferValue(area.right) && s.TransferValue(area.bottom) &&
                 s.TransferValue(window) && s.TransferValue(visible)
             ? 1 : 0;
}

SNPS_STRM::SNPS_STRM() : SNPS_RQST(Tag4("STRM"), 105, 0), document(0), state(0) {}

// Includes the raw block, because writing copies it into the body.
long SNPS_STRM::Planify() { return 60 + address.count + mime.count + type.count + data.length; }

int SNPS_STRM::Serialize(SRLZ& s) {
  return Header(s, *this) && s.TransferValue(document) && s.TransferValue(state) &&
                 address.Serialize(s) && mime.Serialize(s) && data.Serialize(s) && type.Serialize(s)
             ? 1 : 0;
}

SNPS_RSPN::SNPS_RSPN() : SNPS_RQST(Tag4("RSPN"), 300, 0) {}

int SNPS_RSPN::Serialize(SRLZ& s) { return Header(s, *this) && value.Serialize(s) ? 1 : 0; }

SNPS_CNCL::SNPS_CNCL(int number_) : SNPS_RQST(Tag4("CNCL"), 2, 0), number(number_) {}

int SNPS_CNCL::Serialize(SRLZ& s) { return Header(s, *this) && s.TransferValue(number) ? 1 : 0; }

// ---- handles ----------------------------------------------------------------------------------

SNPS_HANDLES::SNPS_HANDLES() : next(0) {}

SNPS_HANDLES::~SNPS_HANDLES() {}

uint64_t SNPS_HANDLES::Grant(void* object) {
  if (!object) return 0;
  lock.On();
  uint64_t handle = 0;
  // The search and the append share one lock, so two threads granting the same object get one
  // handle.
  for (auto it = entries.Top(); it; ++it)
    if (it->object == object) handle = it->handle;
  if (!handle) {
    // Numbers start at 1, which keeps 0 free for failure, and a number is not given out again
    // after Revoke.
    ENTRY e = {++next, object};
    if (entries.AppendItem(&e)) handle = e.handle;
  }
  lock.Off();
  return handle;
}

// The lock covers the search only; the caller has to keep the object alive while using the
// pointer.
void* SNPS_HANDLES::Find(uint64_t handle) {
  if (!handle) return nullptr;
  lock.On();
  void* object = nullptr;
  for (auto it = entries.Top(); it; ++it)
    if (it->handle == handle) object = it->object;
  lock.Off();
  return object;
}

void SNPS_HANDLES::Revoke(uint64_t handle) {
  lock.On();
  for (auto it = entries.Top(); it; ++it)
    if (it->handle == handle) {
      entries.RemoveItem(it);
      // The loop must end here, since `it` points to the removed entry. An unknown handle changes
      // nothing.
      break;
    }
  lock.Off();
}

// The script messages that travel between the machines of different pages
// over the system layer's channels: a script operation on a peer's object
// (SNPS_GSCR) and a message between pages and workers (SNPS_MSSG). Both are
// read from bytes that another process wrote: every field is checked.
#pragma once
#include <memory>
#include <vector>

#include "sys/ChannelMessages.h"
#include "sys/Darevura.h"

// Request codes of script messages.
enum : unsigned short {
  VOZU_CODE_CLOSE = 2,
  VOZU_CODE_ROOT = 106,
  VOZU_OP_DEFINE = 107,
  VOZU_OP_DELETE = 108,
  VOZU_OP_GET = 109,
  VOZU_OP_SET = 110,
  VOZU_OP_ENUMERATE = 111,
  VOZU_OP_CONSTRUCT = 112,
  VOZU_OP_CALL = 113,
  VOZU_OP_INVOKE = 114,
  VOZU_CODE_MESSAGE = 115,
  VOZU_CODE_RELEASE = 116,
};

// Handles of this machine's objects one channel's peer may hold at once.
enum : long { VOZU_CHANNEL_HANDLE_LIMIT = 65536 };

// Flags of a message between pages.
enum : unsigned {
  VOZU_MESSAGE_JSON = 1,
  VOZU_MESSAGE_FROM_WORKER = 2,
  VOZU_MESSAGE_PORT = 4,
  // Kept within this process: an uncaught error of a worker's scripts, for
  // the creator's Worker object.
  VOZU_MESSAGE_ERROR = 8,
};

// Stamps, four letters read as one little-endian number.
enum : unsigned {
  VOZU_STAMP_GSCR = 0x47534352,
  VOZU_STAMP_MSSG = 0x4D535347,
  VOZU_STAMP_VCTR = 0x56435452,
  VOZU_STAMP_PSCR = 0x50534352,
  VOZU_STAMP_RLSE = 0x524C5345,
};

// Operations of a plug-in on this machine's objects, by name ID.
enum : unsigned {
  VOZU_PLUGIN_IDS = 205,
  VOZU_PLUGIN_NAME = 206,
  VOZU_PLUGIN_HAS_METHOD = 207,
  VOZU_PLUGIN_HAS_PROPERTY = 208,
  VOZU_PLUGIN_GET = 209,
  VOZU_PLUGIN_SET = 210,
  VOZU_PLUGIN_REMOVE = 211,
  VOZU_PLUGIN_ENUMERATE = 212,
  VOZU_PLUGIN_CONSTRUCT = 213,
  VOZU_PLUGIN_CALL = 214,
  VOZU_PLUGIN_INVOKE = 215,
  VOZU_PLUGIN_EVALUATE = 216,
};

// "GSCR" 107 to 114: a script operation on an object of the peer.
class SNPS_GSCR : public SNPS_RQST {
public:
  uint64_t object;
  TEXT<char16_t> name;
  uint64_t function;
  std::vector<SNPS_VRNT> arguments;

  explicit SNPS_GSCR(unsigned short op = VOZU_OP_GET);
  long Planify() override;
  int Serialize(SRLZ& s) override;
};

// "MSSG" 115: a message between pages and workers, sent without waiting.
class SNPS_MSSG : public SNPS_RQST {
public:
  TEXT<char16_t> data;
  TEXT<char16_t> origin;
  uint64_t reference;
  uint32_t messageFlags;

  SNPS_MSSG();
  long Planify() override { return 2 * (data.count + origin.count) + 44; }
  int Serialize(SRLZ& s) override;
};

// "RLSE" 116: the peer let go of its proxy of one of this machine's
// objects, which it was handed count times; sent without waiting. A reader
// that does not know the code ignores it.
class SNPS_RLSE : public SNPS_RQST {
public:
  uint64_t handle;
  uint32_t count;

  SNPS_RLSE(uint64_t handle = 0, uint32_t count = 0);
  long Planify() override { return 20; }
  int Serialize(SRLZ& s) override;
};

struct sxSlot;
struct sxMachine;

// The objects of this machine that a peer may name (values of kind 7): a
// handle is an index into this table with the entry's generation, so a peer
// never hands back an address, and a revoked or forged handle finds nothing.
// Granted objects are retained until revoked or cleared. Each grant of a
// handle is counted: a release names how many of them the peer had seen, so
// a handle granted again while its release travels stays. 0 when the table
// holds limit handles and the object has none yet.
class VOZU_HANDLES {
public:
  uint64_t Grant(sxMachine* the, sxSlot* object, long limit = 0xFFFFFFFE);
  sxSlot* Find(uint64_t handle) const;
  void Revoke(sxMachine* the, uint64_t handle);
  void Release(sxMachine* the, uint64_t handle, uint32_t count);
  void Clear(sxMachine* the);
  long LayCount() const { return long(entries.size() - free.size()); }

private:
  struct ENTRY {
    sxSlot* object;
    uint32_t generation;
    uint32_t grants;
  };
  std::vector<ENTRY> entries;
  std::vector<uint32_t> free;
};

// Reads a received body as the message; false when it does not read whole.
bool VozuReadMessage(const unsigned char* body, long length, SNPS_RQST& message);
// Writes the message into bytes of exactly its planned size.
bool VozuWriteMessage(SNPS_RQST& message, TEXT<unsigned char>& bytes);

class VOZU;
class VOZU_PAGE;

// The channel user of a script host: one per channel to another machine.
// The listener thread tells the host's page that data wait; the page's
// thread reads them (DarevuraReceiveRequest), which serves each request
// through the host. Deleting the client closes its channel.
class VOZU_CNCT : public SNPS_CLNT {
public:
  VOZU* host;
  VOZU_PAGE* peer;        // null when joined by number
  TEXT<char> peerOrigin;  // empty when not known: the peer is then of another origin
  int reading = 0;
  // This machine's objects handed to the peer; the host clears it, with
  // its machine, before the client goes.
  VOZU_HANDLES granted;

  VOZU_CNCT(VOZU* host, VOZU_PAGE* peer);
  ~VOZU_CNCT() override;
  void PayAttention(int socket) override;
  int OnStaticReading(int value) override;
  void HandleRequest(unsigned code, POOL<unsigned char>& message, SNPS_VRNT* answer) override;
};

// The channel layer's invitation of a page (ChannelInvitePage) when the
// pages are script hosts' pages: the page pointer names the VOZU_PAGE that
// VOZU::OpenChannel invited, which is told through OnChannelInvite.
void VozuInvitePage(PAGE* page, int number);

// A remote object of a channel's peer, known to this machine through its
// proxy (class 87): the peer's handle of the object. The record lives while
// its proxy does; the peer's window's is held until the channel closes.
struct VOZU_STRG {
  VOZU_CNCT* client;  // null once the channel closed
  sxSlot* proxy;
  uint64_t script;
  uint64_t plugin;
  // The name lists of enumerations of the proxy under way, each handed out
  // one name a step; freed at their end or with the record.
  std::vector<std::unique_ptr<std::vector<uint16_t>>> walks;
  uint32_t received = 0;  // times the peer handed the script handle over
  uint8_t held = 0;       // the proxy is retained
};

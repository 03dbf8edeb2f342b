// Channel messages: the requests and responses that travel over the
// inter-process channels, each a record written and read through SRLZ.
// Header of every body: stamp (4 bytes), code (u16), flags (u16; bit 0: the
// sender waits for a response).
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Serial.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "core/Uri.h"

// Largest body of a frame.
constexpr long ChannelBodyLimit = 0xFFFFFF;

// A value carried by requests and responses.
struct SNPS_VRNT {
  enum : int {
    Undefined = 0, Null = 1, Boolean = 2, Integer = 3, Number = 4, String = 5, Units = 6,
    SenderObject = 7, ReceiverObject = 8, HostObject = 9, Handle = 10,
  };
  int kind;
  union {
    uint64_t handle;
    int32_t integer;
    double number;
    unsigned char boolean;
  } value;
  POOL<char> bytes;             // kind 5, UTF-8
  POOL<unsigned short> units;   // kind 6

  SNPS_VRNT() : kind(0) { value.handle = 0; }
  SNPS_VRNT(const SNPS_VRNT& o) : kind(0) { *this = o; }
  SNPS_VRNT& operator=(const SNPS_VRNT& o);
  int Serialize(SRLZ& s);
  // Bytes the record needs beyond the kind (8 reserved for any fixed payload).
  long Planify() const;
};

// A raw block; reading points it into the received body (no copy).
struct SNPS_FLOW {
  const unsigned char* data;
  int32_t length;
  SNPS_FLOW() : data(nullptr), length(0) {}
  int Serialize(SRLZ& s);
};

class SNPS_RQST {
public:
  unsigned stamp;
  unsigned short code;
  unsigned short flags;

  enum : unsigned short { WantsAnswer = 1 };

  SNPS_RQST(unsigned stamp_ = 0x52515354 /* "RQST" */, unsigned short code_ = 0,
            unsigned short flags_ = 0)
      : stamp(stamp_), code(code_), flags(flags_) {}
  virtual ~SNPS_RQST() {}
  virtual long Planify() { return 8; }
  virtual int Serialize(SRLZ& s);

  // The code and stamp of a received body; 0 when it is shorter than a header.
  static unsigned short PeekCode(const unsigned char* body, long length);
  static unsigned PeekStamp(const unsigned char* body, long length);
};

// "ACTV" 100: activate a plug-in.
class SNPS_ACTV : public SNPS_RQST {
public:
  uint64_t document;
  uint32_t activation;
  TEXT<char> address;
  TEXT<char> mime;
  TEXT<char16_t> library;
  LIST<BTKV> parameters;

  SNPS_ACTV();
  long Planify() override;
  int Serialize(SRLZ& s) override;
};

// "PLCM" 102: placement of the plug-in's window.
class SNPS_PLCM : public SNPS_RQST {
public:
  AREA area;
  uint64_t window;
  unsigned char visible;

  SNPS_PLCM();
  long Planify() override { return 33; }
  int Serialize(SRLZ& s) override;
};

// "STRM" 105: data for the plug-in.
class SNPS_STRM : public SNPS_RQST {
public:
  uint64_t document;
  int32_t state;
  TEXT<char> address;
  TEXT<char> mime;
  SNPS_FLOW data;
  TEXT<char> type;

  SNPS_STRM();
  long Planify() override;
  int Serialize(SRLZ& s) override;
};

// "RSPN" 300: the response to a request that asked for one.
class SNPS_RSPN : public SNPS_RQST {
public:
  SNPS_VRNT value;

  SNPS_RSPN();
  long Planify() override { return 8 + value.Planify(); }
  int Serialize(SRLZ& s) override;
};

// "CNCL" 2: the channel was closed by the other side.
class SNPS_CNCL : public SNPS_RQST {
public:
  int32_t number;

  SNPS_CNCL(int number_ = 0);
  long Planify() override { return 12; }
  int Serialize(SRLZ& s) override;
};

// Handles this side gives out for its objects: a peer names an object only by
// a handle found here, never by an address.
class SNPS_HANDLES {
public:
  SNPS_HANDLES();
  ~SNPS_HANDLES();
  SNPS_HANDLES(const SNPS_HANDLES&) = delete;
  SNPS_HANDLES& operator=(const SNPS_HANDLES&) = delete;
  // The handle of an object (the same handle for the same object); 0 on failure.
  uint64_t Grant(void* object);
  // The object of a handle given out here; null for any other value.
  void* Find(uint64_t handle);
  void Revoke(uint64_t handle);

private:
  struct ENTRY {
    uint64_t handle;
    void* object;
    bool operator==(const ENTRY& o) const { return handle == o.handle; }
  };
  LIST<ENTRY> entries;
  uint64_t next;
  LOCK lock;
};

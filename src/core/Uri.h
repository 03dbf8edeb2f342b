// Addresses: the parsed address WURI, its counted handle ADDR into the
// process-wide address table, and the key/value pair BTKV of queries and headers.
#pragma once

#include "core/Signature.h"
#include "core/Text.h"

class SRLZ;
template<class T> class LIST;
template<class T> class HASH;

// A key/value pair of 8-bit texts (query pairs, request and response headers).
struct BTKV {
  TEXT<char> key;
  TEXT<char> value;

  bool operator==(const BTKV& other) const { return key == other.key && value == other.value; }
  // Key, then value, each as a text record.
  int Serialize(SRLZ& stream);
};

// Bits of an interned address's marks.
enum : unsigned char { AddressVisited = 0x1 };

// A counted handle to an interned full address. Two handles name the same
// address exactly when their entries are the same.
class ADDR {
public:
  ADDR(int = 0) : entry(nullptr) {}
  ADDR(const ADDR& other);
  ~ADDR();
  ADDR& operator=(const ADDR& other);
  ADDR(ADDR&& other) noexcept : entry(other.entry) { other.entry = nullptr; }
  ADDR& operator=(ADDR&& other) noexcept;

  bool operator==(const ADDR& other) const { return entry == other.entry; }
  bool operator!=(const ADDR& other) const { return entry != other.entry; }
  bool IsValid() const { return entry != nullptr; }

  // The full address; null for the null handle.
  const TEXT<char>* LayText() const;
  // The full address as a zero-terminated string; "" for the null handle.
  const char* LayData() const;
  // Number of holders of the entry; 0 for the null handle.
  int LayUseCount() const;
  // The visited mark of the interned address (the user has been there); it
  // lasts as long as the entry. The null handle is never visited.
  bool IsVisited() const;
  void MarkVisited() const;

  // Handle for an entry that already carries one use for it.
  static ADDR Adopt(void* entry);

private:
  void* entry;  // HASH<TEXT<char> >::NODE of Uriscape
};

// The process-wide address table: 64 buckets, purge limit 100,000.
extern HASH<TEXT<char> > Uriscape;

// Which 7-bit characters each escape mask keeps: bit 1 unreserved, 2 path, 4 query.
extern const unsigned char UriEncodeMap[128];

class WURI {
public:
  // Scheme bits (one per address) and state bits.
  enum : unsigned {
    Ftp = 0x1, Gopher = 0x2, Http = 0x4, Https = 0x8, Ws = 0x10, Wss = 0x20,
    Mailto = 0x40, News = 0x80,
    File = 0x100, Cache = 0x200, Stock = 0x400, Resource = 0x800, Related = 0x1000,
    Java = 0x10000, Javascript = 0x20000, Jar = 0x40000, Data = 0x80000,
    Clsid = 0x100000, Cid = 0x200000, Base64 = 0x400000, Fscommand = 0x800000,
    About = 0x1000000,
    NetworkMask = 0xFF, LocalMask = 0xFF00, OpaqueMask = 0xFFF0000, SchemeMask = 0xFFFFFFF,
    GivenNotStored = 0x10000000,  // member 11 was not stored
    RequestBody = 0x20000000,     // the query is a request body, left out of the fetch address
    Base64Data = 0x40000000,      // the data of a data/base64 address is Base64
    // Configure only: the parts alone, for an address looked at and dropped;
    // it is neither interned (entry stays null) nor signed.
    Transient = 0x80000000,
  };
  // Unescape flags.
  enum : unsigned { UnescapeAll = 0x10000, PlusIsSpace = 0x20000 };

  TEXT<char> scheme;      // lower case, without ":"
  TEXT<char> user;        // authority user; media type of a data address
  TEXT<char> password;    // authority password; scheme-specific part of opaque addresses
  TEXT<char> host;
  TEXT<char> port;        // decimal digits or empty
  TEXT<char> folder;      // path through its last "/"
  TEXT<char> name;        // last segment up to its last "."
  TEXT<char> extension;   // last segment after its last "."
  TEXT<char> parameters;  // after a ";" ending the path
  TEXT<char> query;       // after "?", or a request body
  TEXT<char> fragment;    // after "#"
  TEXT<char> given;       // the text passed to Configure
  ADDR entry;             // interned full address
  SGNT signature;         // hexadecimal signature of the full address
  unsigned flags;         // scheme and state bits

  WURI() : entry(0), flags(0) {}
  WURI(const WURI& other);
  WURI& operator=(const WURI& other);
  ~WURI() = default;

  int Configure(const char* text, const char* base, unsigned flags);
  // Configure against a base already split by Parse (null: no base), for
  // many texts resolved against one base.
  int ConfigureAgainst(const char* text, const WURI* parsedBase, unsigned flags);
  int Parse(const char* text, unsigned flags);
  void CheckScheme();
  void NormalizeFolder();

  // Whether the address is usable: a network scheme with a host, a local one
  // with a file name, an opaque one with its scheme-specific part.
  int IsValid() const;
  unsigned LaySchemeBits() const { return flags & SchemeMask; }
  bool IsNetwork() const { return flags & NetworkMask; }
  bool IsLocal() const { return flags & LocalMask; }
  bool IsOpaque() const { return flags & OpaqueMask; }
  // Whether the authority carries a password (kept out of every composed form).
  bool HasCredentials() const { return !IsOpaque() && password.count > 0; }

  TEXT<char>& LayFullAddress(TEXT<char>& out) const;
  // Units enough for the address composed of its parts (escapes aside).
  long PartsLength() const;
  TEXT<char>& LayFetchAddress(TEXT<char>& out) const;
  TEXT<char>& LayOrigin(TEXT<char>& out) const;
  TEXT<char>& LayEndPoint(TEXT<char>& out) const;
  TEXT<char>& LayDomain(TEXT<char>& out) const;
  TEXT<char>& LayFilePath(TEXT<char>& out) const;
  TEXT<char>& LayFileName(TEXT<char>& out) const;
  TEXT<char>& LayEntityName(TEXT<char>& out, unsigned flags) const;

  static TEXT<char>& Escape(TEXT<char>& text, unsigned char mask);
  static TEXT<char>& Unescape(TEXT<char>& text, unsigned flags);
  static void HostToDomain(TEXT<char>& text);
  static ADDR GrantAddress(TEXT<char>& text);

  int TokenizeQuery(LIST<BTKV>& list) const;
  int Serialize(SRLZ& stream);

  int IsSameDomainAs(const WURI& other) const;
  int Contains(const WURI& other) const;

private:
  int ParseParts(const char* text, unsigned flags);
  void DecodeParts(bool hasQuery);
  // ConfigureParts, or an empty address when an allocation failed on the way.
  int ConfigureWhole(const char* text, const char* base, const WURI* parsedBase, unsigned flags);
  int ConfigureParts(const char* text, const char* base, const WURI* parsedBase, unsigned flags);
  // Composes the full address, moves the entry to its interned one and,
  // with sign, rebuilds the signature.
  void Intern(bool sign);
};

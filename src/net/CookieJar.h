// The cookie jar of the browsing store: accepted cookies kept in the record
// file "cks" (one record per cookie under its domain key), session cookies
// in memory unless the user keeps them, and the "cookie" header of a request
// made of the cookies that belong to it.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Isam.h"
#include "core/Spawner.h"
#include "net/Cookie.h"

// How "cks" is opened: records of at least 64 bytes, no key area, no
// transaction slot; read, write, variable length, rebuilt when unreadable.
enum { CKS_MINIMUM = 64, CKS_OPEN_FLAGS = 0x53, CKS_RECORD_MAX = 32512 };
// The most cookies one domain (its last two labels) keeps, in the file and
// in memory alike, and the most session cookies kept in memory.
enum { COOK_DOMAIN_MAX = 180, COOK_SESSION_MAX = 3000 };
// The most domain keys whose records the jar keeps in memory at once, and
// the most bytes of their records (a file of many large cookies is read
// again rather than held whole).
enum { COOK_KEYS_KEPT = 1024, COOK_BYTES_KEPT = 8 << 20 };
inline constexpr const char* CKS_FILE = "cks";
// How often at most a lookup asks the file whether another writer changed
// it: a page's parts, fetched in a burst, share one look. Well under the
// time the file must have been still before its records are kept
// (COOK_STILL_NS), so a change made within the step of the file's times is
// still caught by the next look.
inline constexpr int64_t COOK_CHECK_NS = 10000000;
inline constexpr int64_t COOK_STILL_NS = 100000000;

// A cookie as "cks" stores it.
struct COOK_RECORD : COOK {
  bool Serialize(SRLZ& s);
  long IsamSize() const { return 72 + 4 * 8 + name.count + value.count + domain.count + path.count; }
};

class COOKIE_JAR {
public:
  COOKIE_JAR() = default;
  ~COOKIE_JAR() { Close(); }
  COOKIE_JAR(const COOKIE_JAR&) = delete;
  COOKIE_JAR& operator=(const COOKIE_JAR&) = delete;

  // Opens (or builds anew) "cks" at the path; false leaves the jar closed.
  bool Open(const char16_t* path);
  void Close();
  bool IsOpen() const { return open_; }

  // Reads, checks and keeps a "Set-Cookie" value of the site; 1 when a new
  // cookie was added. With a list the cookie is appended there instead,
  // whatever its status, and 1 is returned.
  int Register(const COOKIE_SITE& site, const char* header, int64_t now, const COOKIE_SETTINGS& settings,
               std::vector<COOK>* list = nullptr);
  // Stores or updates an accepted cookie; 1 only for a new one.
  int Insert(const COOKIE_SITE& site, const COOK& cookie, int64_t now, const COOKIE_SETTINGS& settings);
  // The "cookie" header value of a request of the site; the number of cookies in it.
  int Find(const COOKIE_SITE& site, unsigned flags, int64_t now, TEXT<char>& header);

  // The wall clock in nanoseconds that tells how long the file has been
  // still and when it was last looked at (null: the system's); tests set
  // their own.
  int64_t (*clock)() = nullptr;

private:
  // Room for one more session cookie of the domain: its oldest one goes
  // when it has its most, the oldest of all when memory has its most.
  void MakeRoomInMemory(uint32_t domainKey);

  // A stored cookie as read, with its record number.
  struct KEPT {
    COOK_RECORD cookie;
    int64_t row;
  };
  // What tells that another writer changed the file: both parts' identity,
  // size and times.
  struct STAMP {
    int64_t facts[2][5] = {};
    bool operator==(const STAMP& o) const;
  };
  // The file's records of the key, in file order: read once, then kept
  // until the jar writes them or the file changes under it.
  std::vector<KEPT>& RecordsOf(uint32_t key);
  // Forgets every kept record when the file is not as last seen; a lookup
  // looks once per COOK_CHECK_NS at most, a write always.
  void CheckStamp(bool always);
  int64_t Now() const;
  void ForgetRecords();
  void ForgetKey(uint32_t key);
  void TakeStamp();
  bool ReadStamp(STAMP& stamp) const;

  LOCK mutex_;
  ISAM<COOK_RECORD> file_;
  bool open_ = false;
  std::vector<COOK> session_;  // cookies that end with the session
  std::unordered_map<uint32_t, std::vector<KEPT>> kept_;
  long keptBytes_ = 0;         // record bytes in kept_
  TEXT<char> parts_[2];        // the file's data and index parts
  STAMP stamp_;
  int64_t checked_ = 0;        // when the stamp was last read; 0: never
};

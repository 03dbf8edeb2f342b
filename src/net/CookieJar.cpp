#include "net/CookieJar.h"

#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <string>

#include "IsamLock.h"
#include "core/Unicode.h"

namespace {
bool SameText(const TEXT<char>& a, const TEXT<char>& b) {
  return a.count == b.count && (!a.count || !memcmp(a.data, b.data, size_t(a.count)));
}

bool SameTextIgnoringCase(const TEXT<char>& a, const TEXT<char>& b) {
  if (a.count != b.count) return false;
  for (long i = 0; i < a.count; i++) {
    char x = a.data[i], y = b.data[i];
    if (x >= 'A' && x <= 'Z') x = char(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = char(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

// One cookie, as another stored under the same domain, path and name.
bool SameCookie(const COOK& a, const COOK& b) {
  return SameText(a.domain, b.domain) && SameText(a.path, b.path) && SameTextIgnoringCase(a.name, b.name);
}

bool Expired(const COOK& c, int64_t now) { return c.expires == COOK_DEAD || now >= c.expires; }
bool Purgeable(const COOK& c, int64_t now) { return c.expires == COOK_DEAD || now - c.expires > COOK_PURGE_AFTER; }

// What the stored cookie becomes when the same one comes again; false when
// nothing changes. A secure cookie is changed only from a secure page, an
// HttpOnly one never by a script; the same value keeps its expiry unless
// it comes to end the cookie.
bool Update(COOK& stored, const COOK& fresh, const COOKIE_SITE& site, int64_t now) {
  if (stored.secure && !site.secure) return false;
  if (stored.httponly && site.script) return false;
  if (SameText(stored.value, fresh.value) && !Expired(fresh, now)) return false;
  int64_t created = stored.created;
  stored = fresh;
  stored.created = created;
  return true;
}

}  // namespace

bool COOK_RECORD::Serialize(SRLZ& s) {
  return name.Serialize(s) && value.Serialize(s) && domain.Serialize(s) && path.Serialize(s) &&
         s.TransferValue(created) && s.TransferValue(expires) && s.TransferValue(domainKey) &&
         s.TransferValue(secure) && s.TransferValue(httponly) && s.TransferValue(reserved) && s.TransferValue(status);
}

bool COOKIE_JAR::Open(const char16_t* path) {
  mutex_.On();
  Close();
  TEXT<char16_t> file(path);
  open_ = file_.Open(file, CKS_MINIMUM, 0, -1, CKS_OPEN_FLAGS);
  if (!open_) {
    file_.Erase(file);
    open_ = file_.Open(file, CKS_MINIMUM, 0, -1, CKS_OPEN_FLAGS);
  }
  TEXT<char> base;
  if (open_ && file.count && UNCD::EncodeFileName(file.data, file.count, base)) {
    const char* suffix[] = {".dat", ".idx"};
    for (int i = 0; i < 2; i++) {
      parts_[i] = base;
      parts_[i].Append(suffix[i]);
    }
  }
  TakeStamp();
  mutex_.Off();
  return open_;
}

void COOKIE_JAR::Close() {
  mutex_.On();
  if (open_) file_.Close();
  open_ = false;
  session_.clear();
  ForgetRecords();
  for (TEXT<char>& part : parts_) part.Clear();
  mutex_.Off();
}

// ---- the file's records in memory ------------------------------------------------

namespace {
int64_t SystemNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

void COOKIE_JAR::ForgetRecords() {
  kept_.clear();
  keptBytes_ = 0;
}

void COOKIE_JAR::ForgetKey(uint32_t key) {
  auto found = kept_.find(key);
  if (found == kept_.end()) return;
  for (const KEPT& k : found->second) keptBytes_ -= k.cookie.IsamSize();
  kept_.erase(found);
}

bool COOKIE_JAR::STAMP::operator==(const STAMP& o) const { return !memcmp(facts, o.facts, sizeof facts); }

bool COOKIE_JAR::ReadStamp(STAMP& stamp) const {
  for (int i = 0; i < 2; i++) {
    struct stat facts;
    if (!parts_[i].count || stat(parts_[i].data, &facts) != 0) return false;
    int64_t* f = stamp.facts[i];
    f[0] = int64_t(facts.st_ino);
    f[1] = int64_t(facts.st_size);
    f[2] = int64_t(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
    f[3] = int64_t(facts.st_ctim.tv_sec) * 1000000000 + facts.st_ctim.tv_nsec;
    f[4] = int64_t(facts.st_dev);
  }
  return true;
}

void COOKIE_JAR::TakeStamp() {
  ForgetRecords();
  checked_ = 0;
  if (!ReadStamp(stamp_)) stamp_ = STAMP();
}

int64_t COOKIE_JAR::Now() const { return clock ? clock() : SystemNanoseconds(); }

void COOKIE_JAR::CheckStamp(bool always) {
  int64_t at = Now();
  if (!always && checked_ && at >= checked_ && at - checked_ < COOK_CHECK_NS) return;
  STAMP seen;
  // A file that cannot be told is read each time.
  if (!ReadStamp(seen)) {
    ForgetRecords();
    stamp_ = STAMP();
    checked_ = 0;
    return;
  }
  checked_ = at;
  if (!(seen == stamp_)) {
    ForgetRecords();
    stamp_ = seen;
  }
  // File times move in coarse steps: a change made within the step of the
  // last one may leave the stamp as it was, so a file changed lately is
  // read again until it has been still for a while.
  for (const auto& part : seen.facts)
    if (at - part[2] < COOK_STILL_NS || at - part[3] < COOK_STILL_NS) {
      ForgetRecords();
      break;
    }
}

std::vector<COOKIE_JAR::KEPT>& COOKIE_JAR::RecordsOf(uint32_t key) {
  auto found = kept_.find(key);
  if (found != kept_.end()) return found->second;
  if (kept_.size() >= size_t(COOK_KEYS_KEPT) || keptBytes_ >= COOK_BYTES_KEPT) ForgetRecords();
  std::vector<KEPT>& records = kept_[key];
  COOK_RECORD stored;
  IsamLock.On();  // the record number read belongs to this walk
  for (unsigned mode = ISEQUAL; file_.Read(key, nullptr, stored, mode); mode = ISNEXT) {
    if (stored.domainKey != key) break;  // records come in key order
    records.push_back({stored, isrecnum});
    keptBytes_ += stored.IsamSize();
  }
  IsamLock.Off();
  return records;
}

int COOKIE_JAR::Register(const COOKIE_SITE& site, const char* header, int64_t now, const COOKIE_SETTINGS& settings,
                         std::vector<COOK>* list) {
  if (!header) return 0;
  COOK cookie;
  ParseCookie(header, now, cookie, nullptr);
  int accepted = VerifyCookie(site, cookie, now, settings);
  if (list) {
    list->push_back(cookie);
    return 1;
  }
  return accepted ? Insert(site, cookie, now, settings) : 0;
}

int COOKIE_JAR::Insert(const COOKIE_SITE& site, const COOK& cookie, int64_t now, const COOKIE_SETTINGS& settings) {
  if (cookie.status & COOK_REFUSED) return 0;
  mutex_.On();
  int result = 0;
  bool found = false;
  // Session cookies live in memory unless the user keeps them.
  for (COOK& stored : session_)
    if (SameCookie(stored, cookie)) {
      Update(stored, cookie, site, now);
      found = true;
      break;
    }
  // The domain's records, counted while looking, and its oldest one.
  int kept = 0;
  int64_t oldestRow = -1, oldestCreated = 0;
  bool written = false;
  // Another writer's change is seen before this one is made.
  if (open_) CheckStamp(true);
  IsamLock.On();  // the record number read belongs to this walk
  if (!found && open_) {
    COOK_RECORD stored;
    for (unsigned mode = ISEQUAL; file_.Read(cookie.domainKey, nullptr, stored, mode); mode = ISNEXT) {
      if (stored.domainKey != cookie.domainKey) break;  // records come in key order
      if (oldestRow < 0 || stored.created < oldestCreated) {
        oldestRow = isrecnum;
        oldestCreated = stored.created;
      }
      kept++;
      if (!SameCookie(stored, cookie)) continue;
      found = true;
      if (Update(stored, cookie, site, now)) written = file_.Write(cookie.domainKey, nullptr, stored, 0) != 0;
      break;
    }
  }
  if (!found && !Expired(cookie, now)) {
    COOK_RECORD fresh;
    static_cast<COOK&>(fresh) = cookie;
    fresh.created = now;
    if (cookie.session && !settings.keepAfterSession) {
      MakeRoomInMemory(cookie.domainKey);
      session_.push_back(fresh);
      result = 1;
    } else if (open_ && fresh.IsamSize() <= CKS_RECORD_MAX) {
      // A full domain gives up its oldest cookie for the new one.
      if (kept >= COOK_DOMAIN_MAX && oldestRow >= 0) isdelrec(file_.handle, oldestRow);
      result = file_.Write(cookie.domainKey, nullptr, fresh, 1) ? 1 : 0;
      written = true;
    }
  }
  IsamLock.Off();
  // The key's records are read again at the next lookup.
  if (written) {
    ForgetKey(cookie.domainKey);
    STAMP seen;
    stamp_ = ReadStamp(seen) ? seen : STAMP();
  }
  mutex_.Off();
  return result;
}

void COOKIE_JAR::MakeRoomInMemory(uint32_t domainKey) {
  int kept = 0;
  for (const COOK& c : session_) kept += c.domainKey == domainKey;
  // Cookies come in order: the first of a kind is the oldest.
  if (kept >= COOK_DOMAIN_MAX)
    for (size_t i = 0; i < session_.size(); i++)
      if (session_[i].domainKey == domainKey) {
        session_.erase(session_.begin() + long(i));
        break;
      }
  if (session_.size() >= size_t(COOK_SESSION_MAX)) session_.erase(session_.begin());
}

int COOKIE_JAR::Find(const COOKIE_SITE& site, unsigned flags, int64_t now, TEXT<char>& header) {
  header = "";
  int count = 0;
  uint32_t key = CodifyDomain(site.host);
  mutex_.On();
  if (open_) {
    CheckStamp(false);
    std::vector<KEPT>& records = RecordsOf(key);
    std::vector<int64_t> dead;
    for (size_t i = 0; i < records.size();) {
      const COOK& c = records[i].cookie;
      if (CookieMatches(c, site, flags)) {
        if (!Expired(c, now)) {
          AppendCookie(header, c, flags);
          count++;
        } else if (Purgeable(c, now)) {
          dead.push_back(records[i].row);
          keptBytes_ -= records[i].cookie.IsamSize();
          records.erase(records.begin() + long(i));
          continue;
        }
      }
      i++;
    }
    // Dead cookies go once the walk is over, by their record numbers: only
    // while the file is as last seen, else they go at a later lookup (and
    // the stamp taken after the deletion hides no other writer's change).
    STAMP current;
    if (!dead.empty() && !(ReadStamp(current) && current == stamp_)) {
      dead.clear();
      ForgetRecords();
    }
    if (!dead.empty()) {
      IsamLock.On();
      for (int64_t row : dead) isdelrec(file_.handle, row);
      IsamLock.Off();
      STAMP seen;
      stamp_ = ReadStamp(seen) ? seen : STAMP();
    }
  }
  for (size_t i = 0; i < session_.size();) {
    COOK& c = session_[i];
    if (c.domainKey == key && CookieMatches(c, site, flags) && Expired(c, now)) {
      session_.erase(session_.begin() + long(i));
      continue;
    }
    if (c.domainKey == key && CookieMatches(c, site, flags)) {
      AppendCookie(header, c, flags);
      count++;
    }
    i++;
  }
  mutex_.Off();
  return count;
}

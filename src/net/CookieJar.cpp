#include "net/CookieJar.h"

#include <cstring>
#include <string>

#include "IsamLock.h"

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
  mutex_.Off();
  return open_;
}

void COOKIE_JAR::Close() {
  mutex_.On();
  if (open_) file_.Close();
  open_ = false;
  session_.clear();
  mutex_.Off();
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
  IsamLock.On();  // the record number read belongs to this walk
  if (!found && open_) {
    COOK_RECORD stored;
    for (unsigned mode = ISEQUAL; file_.Read(cookie.domainKey, nullptr, stored, mode); mode = ISNEXT) {
      if (stored.domainKey == cookie.domainKey && (oldestRow < 0 || stored.created < oldestCreated)) {
        oldestRow = isrecnum;
        oldestCreated = stored.created;
      }
      if (stored.domainKey == cookie.domainKey) kept++;
      if (!SameCookie(stored, cookie)) continue;
      found = true;
      if (Update(stored, cookie, site, now)) file_.Write(cookie.domainKey, nullptr, stored, 0);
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
    }
  }
  IsamLock.Off();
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
  std::vector<int64_t> dead;
  if (open_) {
    COOK_RECORD c;
    IsamLock.On();  // the record number read belongs to this walk
    for (unsigned mode = ISEQUAL; file_.Read(key, nullptr, c, mode); mode = ISNEXT) {
      if (c.domainKey != key || !CookieMatches(c, site, flags)) continue;
      if (!Expired(c, now)) {
        AppendCookie(header, c, flags);
        count++;
      } else if (Purgeable(c, now)) {
        dead.push_back(isrecnum);
      }
    }
    // Dead cookies go once the walk is over.
    for (int64_t row : dead) isdelrec(file_.handle, row);
    IsamLock.Off();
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

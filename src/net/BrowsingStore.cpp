/*
 * Keeps the user's browsing data: typed addresses, history, bookmarks and cookies, with the cookie
 * settings and a console that is told of cookie decisions. Configure sets the data folder on which
 * the file paths are built; reading merges the saved lists into those in memory, and Terminate
 * writes them back only after such a read. One mutex guards the lists, the cookie jar's lookups
 * and inserts, and the settings, while the console has a lock of its own. File work is mostly done
 * on local copies outside the mutex, so other threads wait only for the copying.
 */
#include "net/BrowsingStore.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "html/HtmlElement.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "net/Referrer.h"
#include "net/Repository.h"
#include "docs/Publication.h"
#include "sys/Gadgets.h"
#include "sys/System.h"

namespace {
int64_t SystemSeconds() { return int64_t(time(nullptr)); }

bool EncodePath(const TEXT<char16_t>& path, TEXT<char>& out) {
  // An empty path fails here, so rename and unlink are not called with an empty name.
  return path.count && UNCD::EncodeFileName(path.data, path.count, out);
}

bool RenamePath(const TEXT<char16_t>& from, const TEXT<char16_t>& to) {
  TEXT<char> a, b;
  return EncodePath(from, a) && EncodePath(to, b) && ::rename(a.data, b.data) == 0;
}

void RemovePath(const TEXT<char16_t>& path) {
  TEXT<char> a;
  if (EncodePath(path, a)) ::unlink(a.data);
}

// Writes the archive's buffered bytes through to the disk.
bool FlushArchive(ARCH& a) { return a.file && fflush(a.file) == 0 && fsync(fileno(a.file)) == 0; }

std::shared_ptr<ICON> LoadIcon(const TEXT<char16_t>& path) {
  if (path.IsEmpty()) return nullptr;
  auto icon = std::make_shared<ICON>();
  // A null icon stands both for no path and for a file that does not load.
  if (!icon->FromFile(path.data, 0)) return nullptr;
  return icon;
}

// Local midnight of today; the current time when it cannot be told.
int64_t TodayMidnight(int64_t now) {
  time_t t = time_t(now);
  struct tm local;
  if (!localtime_r(&t, &local)) return now;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out whether summer time held at midnight; on the day of a change it can
  // differ from the present hour.
  local.tm_isdst = -1;
  time_t midnight = mktime(&local);
  return midnight == time_t(-1) ? now : int64_t(midnight);
}

// The label of a page without a title: the address without "scheme://"
// and without its query.
TEXT<char16_t> LabelOf(const TEXT<char16_t>& address) {
  TEXT<char16_t> label = address;
  long scheme = label.Find(u"://");
  // "://" found at position 5 means that 8 characters go. A match at position 0 has no scheme
  // before it and is left alone.
  if (scheme >= 1) label.Discard(0, scheme + 3);
  long query = label.Find('?');
  if (query >= 1) label.Cut(query);
  return label;
}

// Appends copies of the bookmarks with fresh node ids; members point to the
// most recent group entry appended before them.
void AppendAnchors(LIST<ANCH>& to, const LIST<ANCH>& from) {
  // Copied groups get new ids, so the old group numbers of their members would point at the wrong
  // nodes. If group 5 is appended as node 12, the members that follow it get 12. A grouped
  // bookmark that comes before the first group entry gets 0, which means no group.
  unsigned lastGroup = 0;
  for (auto it = from.Top(); it; ++it) {
    ANCH copy = *it;
    if (!(copy.flags & ANCH_GROUP) && copy.group) copy.group = lastGroup;
    auto added = to.AppendItem(&copy);
    if (added && (copy.flags & ANCH_GROUP)) lastGroup = added.Uid();
  }
}

template<class T> void PrependList(LIST<T>& to, LIST<T>& from) {
  LIST<T> merged;
  merged.Replicate(from);
  merged.Append(to);
  // The larger counter is kept, so new node ids do not fall back into a range already used: with
  // 40 and 7 it stays 40.
  merged.counter = to.counter > from.counter ? to.counter : from.counter;
  to.Replicate(merged);
  to.counter = merged.counter;
}
}  // namespace

// ---- life -----------------------------------------------------------------------

SURF_MNGR::~SURF_MNGR() {
  // Destruction releases the store without writing the lists; saving is the work of Terminate.
  StopDownloads();
  jar.Close();
  FreeLists();
}

// History and cookie times are taken from here, so a clock set from outside governs both.
int64_t SURF_MNGR::Now() const { return clock ? clock() : SystemSeconds(); }

TEXT<char16_t> SURF_MNGR::PathOf(const char16_t* name) const {
  TEXT<char16_t> path = dataFolder;
  return path.Append(name);
}

int SURF_MNGR::Configure(const char16_t* folder) {
  mutex.On();
  dataFolder = folder ? folder : u"";
  // PathOf only joins folder and name, so the folder has to end in a slash. An empty folder stays
  // empty, which Serialize takes as having nowhere to read or write.
  if (dataFolder.count && dataFolder.data[dataFolder.count - 1] != u'/') dataFolder.Append(u'/');
  configured = true;
  mutex.Off();
  jar.Open(PathOf(u"cks").data);
  // Closed publications of the program's pages enter its history.
  if (this == &BrowsingStore()) {
    // Only the program's one shared store hooks itself in; other instances do not receive closed
    // publications.
    PublicationHistory = [](PBLC* p) { BrowsingStore().RegisterHistory(p); };
    PublicationVisited = [](const ADDR& a, PBLC_HOLDER* layer) { BrowsingStore().SetVisited(a, layer); };
  }
  return 1;
}

void SURF_MNGR::Terminate() {
  if (this == &BrowsingStore()) {
    // The hooks go first, so that a publication closing during the shutdown does not call back
    // into a store whose lists are being freed.
    PublicationHistory = nullptr;
    PublicationVisited = nullptr;
  }
  StopDownloads();
  jar.Close();
  // Without a finished read the lists hold only this run's entries, and writing them would replace
  // the saved ones. This must come before FreeLists, which empties what is to be written.
  if (read) Serialize(SURF_WRITE);
  configured = false;
  if (this == &BrowsingStore() && NetworkEngine().IsConfigured()) NetworkEngine().Terminate();
  FreeLists();
}

void SURF_MNGR::FreeLists() {
  mutex.On();
  demands.Erase();
  history.Erase();
  anchors.Erase();
  mutex.Off();
}

// ---- nvg.hst ------------------------------------------------------------------

// Entries read from the file are older than what this run added: typed
// addresses go after the present ones, episodes and bookmarks before them.
void SURF_MNGR::MergeRead(LIST<DMND>& typed, LIST<EPSD>& visits, LIST<ANCH>& marks) {
  for (auto it = typed.Top(); it; ++it) {
    it->flags = 0;
    // Icons are loaded from disk before the mutex is taken.
    it->icon = LoadIcon(it->iconPath);
  }
  mutex.On();
  // The cap then cuts from the end, so addresses from the file are dropped before those of this
  // run.
  demands.Append(typed);
  while (demands.count > SURF_TYPED_MAX) demands.RemoveNode(demands.GetLastNode());
  PrependList(history, visits);
  if (!anchors.count) {
    // Node ids as the file has them keep the group references valid.
    anchors.Replicate(marks);
    anchors.counter = marks.counter;
  } else {
    // The file's bookmarks take over the list with their own ids, then this run's are appended
    // under fresh ids. The counter is set from the file before that, as AppendItem has to number
    // past the ids just read.
    LIST<ANCH> present;
    present.Replicate(anchors);
    present.counter = anchors.counter;
    anchors.Erase();
    anchors.Replicate(marks);
    anchors.counter = marks.counter;
    AppendAnchors(anchors, present);
  }
  // Set even when the file was absent or damaged, so a first run can save its lists too.
  read = true;
  mutex.Off();
}

int SURF_MNGR::Serialize(int mode) {
  TEXT<char16_t> path = PathOf(SURF_FILE);
  if (mode == SURF_READ) {
    LIST<DMND> typed;
    LIST<EPSD> visits;
    LIST<ANCH> marks;
    ARCH a;
    bool exists = dataFolder.count && a.Open(path.data, SURF_READ);
    bool ok = exists && TransferBrowsingFile(a, typed, visits, marks);
    a.Erase();
    // A damaged file is kept for the user rather than replaced at the end.
    if (exists && !ok) RenamePath(path, PathOf(SURF_FILE_BAD));
    // Entries read before a failure are still merged, although the result is then 0.
    MergeRead(typed, visits, marks);
    return ok ? 1 : 0;
  }
  if (mode != SURF_WRITE || dataFolder.IsEmpty()) return 0;
  LIST<DMND> typed;
  LIST<EPSD> visits;
  LIST<ANCH> marks;
  // The lists are copied under the mutex and written from the copies, so a slow disk does not hold
  // up the other users of the store.
  mutex.On();
  while (history.count > SURF_HISTORY_WRITTEN) history.RemoveNode(history.first);
  typed.Replicate(demands);
  visits.Replicate(history);
  marks.Replicate(anchors);
  marks.counter = anchors.counter;
  mutex.Off();
  // The new state goes to a temporary file, is flushed to disk and only then renamed over the old
  // one. A failure on the way leaves the previous file as it was.
  TEXT<char16_t> temporary = PathOf(SURF_FILE_TEMP);
  ARCH a;
  if (!a.Open(temporary.data, SURF_WRITE, PrivateFileMode)) return 0;
  bool ok = TransferBrowsingFile(a, typed, visits, marks) && FlushArchive(a);
  a.Erase();
  if (!ok || !RenamePath(temporary, path)) {
    RemovePath(temporary);
    return 0;
  }
  return 1;
}

int SURF_MNGR::Import(const char16_t* path, int code) {
  ARCH a;
  if (!path || !a.Open(path, SURF_READ)) return 0;
  if (code == SURF_IMPORT_BOOKMARKS) {
    LIST<ANCH> marks;
    // Reading into a local list first means that a file which fails midway adds nothing to the
    // store.
    if (marks.Serialize(a, SURF_LIST_PLAIN)) {
      mutex.On();
      AppendAnchors(anchors, marks);
      mutex.Off();
    }
  } else if (code == SURF_IMPORT_HISTORY) {
    LIST<EPSD> visits;
    if (visits.Serialize(a, SURF_LIST_PLAIN)) {
      mutex.On();
      history.Append(visits);
      mutex.Off();
    }
  }
  return 1;
}

int SURF_MNGR::Export(const char16_t* path, int code) {
  ARCH a;
  if (!path || !a.Open(path, SURF_WRITE)) return 0;
  if (code == SURF_EXPORT_BOOKMARKS) {
    LIST<ANCH> marks;
    mutex.On();
    // Copied under the mutex and written after it is released, as in Serialize.
    marks.Replicate(anchors);
    mutex.Off();
    marks.Serialize(a, SURF_LIST_PLAIN);
  } else if (code == SURF_EXPORT_HISTORY) {
    LIST<EPSD> visits;
    mutex.On();
    visits.Replicate(history);
    mutex.Off();
    visits.Serialize(a, SURF_LIST_PLAIN);
  }
  return 1;
}

// ---- typed addresses, history, icons ------------------------------------------

DMND SURF_MNGR::GrantDemand(const char16_t* address) {
  TEXT<char16_t> text(address ? address : u"");
  mutex.On();
  for (auto it = demands.Top(); it; ++it)
    if (it->address == text) {
      // The caller gets a copy, taken before unlocking, since another thread may remove the node
      // afterwards.
      DMND found = *it;
      mutex.Off();
      return found;
    }
  DMND fresh;
  fresh.address = text;
  // New addresses enter at position 0 while the cap drops the last node, so the longest kept go
  // first. A known address keeps its place.
  demands.InsertItem(&fresh, 0);
  while (demands.count > SURF_TYPED_MAX) demands.RemoveNode(demands.GetLastNode());
  mutex.Off();
  return fresh;
}

void SURF_MNGR::RemoveDemand(const char16_t* address) {
  TEXT<char16_t> text(address ? address : u"");
  mutex.On();
  for (auto it = demands.Top(); it; ++it)
    if (it->address == text) {
      demands.RemoveItem(it);
      break;
    }
  mutex.Off();
}

int SURF_MNGR::RegisterIcon(DCMT* icon, const char* site, TEXT<char16_t>& iconPath) {
  if (!icon || icon->storagePath.IsEmpty()) return 0;
  iconPath = dataFolder;
  iconPath.Append(SURF_ICON_FOLDER);
  // The file is named by 32 characters of the signature, so icons with the same signature and
  // extension share one file.
  iconPath.Append(reinterpret_cast<const char*>(icon->address.signature.bytes), 32);
  iconPath.Append(u'.');
  iconPath.Append(icon->address.extension);
  SYST::CopyFile(icon->storagePath.data, iconPath.data);
  TEXT<char16_t> siteText;
  if (site) siteText.Decode(site);
  if (siteText.IsEmpty()) return 1;
  // Makes sure the site has an entry. It returns only a copy, so the entry is looked up again
  // below, under the mutex, to be changed.
  GrantDemand(siteText.data);
  auto loaded = LoadIcon(iconPath);
  mutex.On();
  for (auto it = demands.Top(); it; ++it)
    if (it->address == siteText) {
      it->iconPath = iconPath;
      it->icon = loaded;
      it->flags |= DMND_HAS_ICON;
      break;
    }
  mutex.Off();
  return 1;
}

void SURF_MNGR::SetVisited(const ADDR& address, PBLC_HOLDER* layer) {
  if (!address.IsValid()) return;
  mutex.On();
  address.MarkVisited();
  mutex.Off();
  // The pages are told outside the store mutex: the panel's lock is taken
  // for the walk, and pages reach the store under their own locks.
  if (layer) layer->TellVisited(address);
}

void SURF_MNGR::RegisterHistory(PBLC* publication) {
  if (!publication || !publication->document) return;
  TEXT<char> full;
  publication->document->address.LayFullAddress(full);
  RegisterHistory(full.data, publication->title.data, publication->icon.data);
}

void SURF_MNGR::RegisterHistory(const char* address, const char16_t* title, const char16_t* icon) {
  TEXT<char16_t> text;
  if (address) text.Decode(address);
  if (text.IsEmpty()) return;
  int64_t now = Now();
  int64_t midnight = TodayMidnight(now);
  mutex.On();
  // Walks back from the newest entry and stops at the first one from before midnight, so an
  // address has one entry a day. A page seen at 9 and again at 15 keeps one entry, with the time
  // 15; yesterday's entry is not touched.
  for (auto* node = history.GetLastNode(); node && node->item.visited >= midnight; node = node->previous)
    if (node->item.address == text) {
      // Seen again, or closed: its title may be known by now.
      if (title && *title) node->item.label = title;
      node->item.visited = now;
      history.Detach(node);
      history.LinkNode(node, -2);
      mutex.Off();
      return;
    }
  EPSD visit;
  visit.label = title ? title : u"";
  if (visit.label.IsEmpty()) visit.label = LabelOf(text);
  visit.address = text;
  visit.iconPath = icon ? icon : u"";
  visit.visited = now;
  history.AppendItem(&visit);
  mutex.Off();
}

// ---- console --------------------------------------------------------------------

void SURF_MNGR::AttachConsole(NET_CONSOLE* console) {
  consoleLock_.On();
  // SetNotice is called under this same lock, so once a null has been set here, no notice is still
  // running on the former console.
  console_ = console;
  consoleLock_.Off();
}

bool SURF_MNGR::IsConsoleOpen() {
  consoleLock_.On();
  // The answer may be outdated at once, so WriteConsole tests the pointer again under the lock.
  bool open = console_ != nullptr;
  consoleLock_.Off();
  return open;
}

void SURF_MNGR::WriteConsole(const DCMT* document, const char* text, long length, int accepted) {
  TEXT<char16_t> line(Literals[accepted > 0 ? LiteralAcceptedCookie : LiteralRejectedCookie]);
  if (document) {
    TEXT<char> full;
    document->address.LayFullAddress(full);
    TEXT<char16_t> wide;
    if (full.count) line.Append(wide.Decode(full.data, int(full.count)));
  }
  if (text) {
    line.Append(u" (");
    // The cast passes byte 0xE9 as 233; a signed char would give -23.
    for (long i = 0; i < length; i++) line.Append(int((unsigned char)text[i]));
    line.Append(u") ");
  }
  line.Append(u'\n');
  consoleLock_.On();
  if (console_) console_->SetNotice(line);
  consoleLock_.Off();
}

// ---- cookies and referrers -----------------------------------------------------

COOKIE_SITE CookieSiteOf(const DCMT& document) {
  COOKIE_SITE site;
  const WURI& a = document.address;
  site.host = a.host.count ? a.host.data : "";
  site.folder = a.folder.count ? a.folder.data : "/";
  site.secure = (a.flags & WURI::Https) != 0;
  site.embedded = document.element != nullptr;
  site.redirectConfirmed = (document.fetchFlags & FetchHostConfirmed) != 0;
  return site;
}

void SURF_MNGR::SetCookieSettings(const COOKIE_SETTINGS& settings) {
  mutex.On();
  cookieSettings = settings;
  mutex.Off();
}

COOKIE_SETTINGS SURF_MNGR::LayCookieSettings() {
  mutex.On();
  // A copy of the whole set, so a cookie is verified and inserted under the same settings even if
  // they change in between.
  COOKIE_SETTINGS taken = cookieSettings;
  mutex.Off();
  return taken;
}

int SURF_MNGR::RegisterCookie(DCMT* document, const char* header, std::vector<COOK>* list) {
  return document && header ? RegisterCookieOf(document, CookieSiteOf(*document), header, list) : 0;
}

int SURF_MNGR::RegisterScriptCookie(DCMT* document, const char* text) {
  if (!document || !text) return 0;
  COOKIE_SITE site = CookieSiteOf(*document);
  // Marks the cookie as set by a script before the rules in VerifyCookie and the jar see it.
  site.script = true;
  return RegisterCookieOf(document, site, text, nullptr);
}

int SURF_MNGR::FindScriptCookies(DCMT* document, TEXT<char>& text) {
  text = "";
  if (!document) return 0;
  return FindCookiesFor(document, text, 0);
}

int SURF_MNGR::RegisterCookieOf(DCMT* document, const COOKIE_SITE& site, const char* header,
                                std::vector<COOK>* list) {
  int64_t now = Now();
  COOK cookie;
  TEXT<char> squeezed;
  ParseCookie(header, now, cookie, &squeezed);
  const COOKIE_SETTINGS settings = LayCookieSettings();
  int accepted = VerifyCookie(site, cookie, now, settings);
  // With a list the caller collects the parsed cookies itself: whatever the verdict, the cookie is
  // handed over, and neither the jar nor the console is touched.
  if (list) {
    list->push_back(cookie);
    return 1;
  }
  int added = 0;
  if (accepted) {
    mutex.On();
    added = jar.Insert(site, cookie, now, settings);
    mutex.Off();
    // Other parts are told after the mutex is released, so they may call back into the store
    // without meeting its lock.
    if (added == 1) {
      TEXT<char> where = cookie.domain;
      where.Append(cookie.path);
      // The site's stored pages are fetched again.
      if (document->navigator && document->navigator->repository)
        document->navigator->repository->DeprecateStorage(where.data, now);
      if (cookieStored) cookieStored(document, where, now);
    }
  }
  // Refused cookies are reported as well. Asking first saves building the line when no console is
  // attached.
  if (IsConsoleOpen()) WriteConsole(document, squeezed.data, squeezed.count, accepted);
  return added;
}

int SURF_MNGR::FindCookiesFor(DCMT* document, TEXT<char>& header, unsigned flags) {
  header = "";
  if (!document) return 0;
  COOKIE_SITE site = CookieSiteOf(*document);
  int64_t now = Now();
  mutex.On();
  // With cookies off, none goes anywhere.
  int count = cookieSettings.enabled ? jar.Find(site, flags, now, header) : 0;
  mutex.Off();
  return count;
}

int SURF_MNGR::TakeCookiesFrom(DCMT* document, std::vector<COOK>& list) {
  if (!document) return 0;
  static const char setCookie[] = "set-cookie";
  int count = 0;
  for (auto it = document->headers.Top(); it; ++it) {
    const TEXT<char>& key = it->key;
    bool match = key.count >= 10;
    // Setting bit 0x20 turns capitals into small letters and leaves the hyphen as it is. Only the
    // first 10 characters are compared, so a longer name with this beginning matches too.
    for (long i = 0; match && i < 10; i++) match = (key.data[i] | 0x20) == setCookie[i];
    // With a list given, each call returns 1, so count is the number of matching headers, not of
    // accepted cookies.
    if (match) count += RegisterCookie(document, it->value.count ? it->value.data : "", &list);
  }
  return count;
}

int SURF_MNGR::EmitReferrerFor(const DCMT* document, TEXT<char>& out) {
  out = "";
  if (!document || !document->parent) return 0;
  int policy = document->parent->referrerPolicy;
  // A nonzero word on the element that asked for the document overrides the parent's policy. The
  // address that may be sent is the parent's, so a document without a parent has no referrer.
  if (document->element && document->element->word) policy = int(document->element->word);
  return ChooseReferrer(&document->parent->address, document->address, policy, out);
}

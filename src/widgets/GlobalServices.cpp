// Services of the global data, each under the global lock: the browser
// identification, openers and editors, printers, the temporary folder and the
// exchange list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cwctype>

#include "core/FormatCodes.h"
#include "sys/Paths.h"
#include "sys/Printer.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/Openers.h"

// Answers requests on the shared settings, openers, printers, temporary folder and exchange list,
// with each public service holding the global lock while it works. Opener searches go from an
// exact type to one that differs only in case, then to a general text editor. Texts pass between
// threads as exchange entries: putting one in yields a ticket, and taking it by that ticket
// removes it. The two functions on opener lists at the end take no lock themselves and work on the
// lists they are given.
const char16_t TraditionalUserAgent[] =
    u"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:137.0) Gecko/20100101 Firefox/137.0";

namespace {

// Unlocks at scope end, so the early returns need no unlock. Holds nest (FindEditor calls
// FindOpener), so the lock must let its own thread in again.
struct HOLD_LOCK {
  LOCK& lock;
  int held;
  explicit HOLD_LOCK(LOCK& l) : lock(l), held(l.On()) {}
  ~HOLD_LOCK() { lock.Off(); }
};

// Compares the lengths first, then folds one 16-bit unit at a time, so "JPG" equals "jpg".
bool SameFolded(const TEXT<char16_t>& a, const char16_t* b) {
  long n = wstrlen(b);
  if (a.count != n) return false;
  for (long i = 0; i < n; ++i)
    if (towlower(wint_t(a.data[i])) != towlower(wint_t(b[i]))) return false;
  return true;
}

}  // namespace

void GLBL_DATA::SetBrowserAspect(int aspect) {
  HOLD_LOCK hold(lock);
  // The change flag is raised only by a real change, but the text below is rebuilt on every call
  // and so picks up the present product and system names.
  if (settings.browserAspect != aspect) {
    settings.browserAspect = aspect;
    changeFlags[CredentialsChanged] = 1;
  }
  TEXT<char16_t>& agent = wideSettings[UserAgent];
  if (aspect == 1)
    agent = TraditionalUserAgent;
  else
    agent.Format(u"%ls/%d.%d.%d (%ls %ls %ls)", productName.data, 1, 0, 6, systemName.data, systemRelease.data,
                 machine.data);
}

void GLBL_DATA::LayTrustFolder(TEXT<char16_t>& out) {
  HOLD_LOCK hold(lock);
  out.Clear();
  if (dataFolder.count) out.Append(dataFolder).Append(u"net/certs/");
}

// The caller holds the lock, since the walk goes through the shared list. An exact type wins over
// a case-only match: with "TXT" listed before "txt", asking for "txt" takes the second. Entries
// without an application are passed over in both rounds.
int GLBL_DATA::FindOpenerOfType(const char16_t* type, TEXT<char16_t>& out) {
  for (OPNR* o = openers.FirstItem(); o; o = openers.NextItem())
    if (o->type == type && o->application.IsValid()) {
      out = o->application;
      return 1;
    }
  for (OPNR* o = openers.FirstItem(); o; o = openers.NextItem())
    if (SameFolded(o->type, type) && o->application.IsValid()) {
      out = o->application;
      return 1;
    }
  const TEXT<char16_t>& editor = folderSettings[SourceEditor];
  // The top four bits of a format code give its class, so a textual type without an opener of its
  // own still gets the source editor.
  if ((SuffixToFormat(type) & 0xF0000000) == FormatTextual && editor.IsValid()) {
    out = editor;
    return 1;
  }
  return 0;
}

int GLBL_DATA::FindOpener(const char16_t* path, const char16_t* type, TEXT<char16_t>& out) {
  HOLD_LOCK hold(lock);
  out.Clear();
  if (!hold.held) return 0;
  // The type decides first; the path is examined only when the type is missing or has no opener.
  if (type && *type && FindOpenerOfType(type, out)) return 1;
  if (path && *path && (GuessFileFormat(path, GuessPlainText) & 0xF0000000) == FormatTextual)
    return FindOpenerOfType(u"txt", out) || FindOpenerOfType(u"text", out);
  return 0;
}

int GLBL_DATA::FindEditor(const char16_t* path, TEXT<char16_t>& out) {
  HOLD_LOCK hold(lock);
  out.Clear();
  const TEXT<char16_t>& textEditor = folderSettings[TextEditor];
  TEXT<char> name;
  if (textEditor.IsValid() && path && EncodePath(path, name)) {
    int fd = open(name.data, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      unsigned char head[256];
      struct stat st;
      long want = fstat(fd, &st) == 0 ? (st.st_size < 256 ? long(st.st_size) : 256) : 0;
      long got = want > 0 ? long(read(fd, head, size_t(want))) : 0;
      close(fd);
      // UTF-16 text: a byte-order mark, or three ASCII little-endian words.
      auto word = [&](int i) { return unsigned(head[2 * i]) | unsigned(head[2 * i + 1]) << 8; };
      // Eight bytes are needed because words 1 to 3 fill bytes 2 to 7. Plain "abcdefgh" fails the
      // word test, as word 1 is 0x6463, while UTF-16 "abcd" passes with 0x62, 0x63 and 0x64.
      if (got == want && got >= 8 &&
          ((head[0] == 0xFF && head[1] == 0xFE) || (word(1) < 255 && word(2) < 255 && word(3) < 255))) {
        out = textEditor;
        return 1;
      }
    }
  }
  if (folderSettings[SourceEditor].IsValid())
    out = folderSettings[SourceEditor];
  else
    FindOpener(nullptr, u"txt", out);
  return out.IsValid();
}

// The icon still belongs to its opener: FreeOpeners deletes it, so the pointer must not be kept
// beyond that.
ICON* GLBL_DATA::FindIcon(const char16_t* type) {
  HOLD_LOCK hold(lock);
  if (!type) return nullptr;
  for (OPNR* o = openers.FirstItem(); o; o = openers.NextItem())
    if (SameFolded(o->type, type) && o->icon && o->icon->images[0]) return o->icon;
  return nullptr;
}

PRNT* GLBL_DATA::LayPrinter() {
  HOLD_LOCK hold(lock);
  for (LIST<PRNT*>::ITER it = printers.Top(); it; ++it)
    if (it.Remarks() & 4) return *it;
  return nullptr;
}

void GLBL_DATA::SetPrinter(PRNT* printer) {
  HOLD_LOCK hold(lock);
  // Every node's remarks are rewritten, so the former printer loses its mark. A null printer
  // clears the choice and leaves the print settings as they are.
  for (LIST<PRNT*>::ITER it = printers.Top(); it; ++it) it.SetRemarks(*it == printer ? 4 : 0);
  if (!printer) return;
  settings.printScaling = printer->scale;
  unsigned bits = 0;
  // Packs the options into bits by index: options 0 and 2 set give 1 + 4 = 5.
  for (int i = 0; i < 5; ++i)
    if (printer->options[i]) bits |= 1u << i;
  settings.printOptions = bits;
}

// Gives the printer of that name, made on first request, with the present print settings applied
// either way. It does not become the current one; SetPrinter does that.
PRNT* GLBL_DATA::GrantPrinter(const TEXT<char16_t>& name) {
  HOLD_LOCK hold(lock);
  for (PRNT** p = printers.FirstItem(); p; p = printers.NextItem())
    if ((*p)->name == name) {
      (*p)->Configure(name.data, settings.printScaling, settings.printOptions);
      return *p;
    }
  PRNT* printer = new (std::nothrow) PRNT;
  if (!printer) return nullptr;
  // Once appended, the printer belongs to the list and FreePrinters deletes it; until then it must
  // be deleted here.
  if (!printers.AppendItem(&printer)) {
    delete printer;
    return nullptr;
  }
  printer->Configure(name.data, settings.printScaling, settings.printOptions);
  return printer;
}

void GLBL_DATA::LayTemporaryFolder(TEXT<char16_t>& out) {
  HOLD_LOCK hold(lock);
  out.Load(dataFolder).Append(u"tmp/");
  // Only the first call in a run empties and remakes the folder; later calls just give the path,
  // so files put there since stay.
  if (temporaryReady) return;
  temporaryReady = 1;
  SYST::DeleteFolder(out.data);
  TEXT<char> name;
  if (EncodePath(out.data, name)) mkdir(name.data, 0700);  // private: downloads and sources opened
}

unsigned GLBL_DATA::PutExchange(const char16_t* text, long length, unsigned value, const void* owner) {
  HOLD_LOCK hold(lock);
  XCHG entry;
  entry.text.Load(text, length < 0 ? -1 : length);
  entry.value = value;
  entry.owner = owner;
  LIST<XCHG>::ITER it = exchange.AppendItem(&entry);
  return it.Uid();
}

unsigned GLBL_DATA::PopExchange(unsigned ticket, TEXT<char16_t>& out) {
  unsigned value = 0;
  TakeExchange(ticket, out, value);
  return value;
}

bool GLBL_DATA::TakeExchange(unsigned ticket, TEXT<char16_t>& out, unsigned& value) {
  HOLD_LOCK hold(lock);
  out.Clear();
  value = 0;
  LIST<XCHG>::NODE* node = ticket ? exchange.GetNodeBy(ticket) : nullptr;
  if (!node) return false;
  // The text and value are taken out before the node is removed, because the entry ends with it.
  out.Take(node->item.text);
  value = node->item.value;
  exchange.RemoveNode(node);
  return true;
}

long GLBL_DATA::DropExchanges(const void* owner) {
  // Entries put without an owner carry null, so a null argument would otherwise drop all of those.
  if (!owner) return 0;
  HOLD_LOCK hold(lock);
  long dropped = 0;
  for (LIST<XCHG>::NODE* node = exchange.first; node;) {
    if (node->item.owner != owner) {
      node = node->next;
      continue;
    }
    // RemoveNode gives the node to go on with; the removed node's own link can no longer be read.
    node = exchange.RemoveNode(node);
    ++dropped;
  }
  return dropped;
}

long GLBL_DATA::CountExchanges(const void* owner) {
  HOLD_LOCK hold(lock);
  long n = 0;
  for (LIST<XCHG>::NODE* node = exchange.first; node; node = node->next)
    if (node->item.owner == owner) ++n;
  return n;
}

// ---- the system's openers and the user's own --------------------------------------

int AddSystemOpeners(LIST<OPNR>& openers) {
  LIST<OPNR> system;
  SYST::LoadStandardOpeners(system);
  int added = 0;
  for (auto s = system.Top(); s; ++s) {
    if (s->type.IsEmpty()) continue;
    bool known = false;
    // The list searched includes the entries just added, so a type the system names twice goes in
    // once. A user's "TXT" also keeps out the system's "txt".
    for (auto o = openers.Top(); o && !known; ++o) known = SameFolded(o->type, s->type.data);
    if (known) continue;
    openers.AppendItem(&*s);
    ++added;
  }
  return added;
}

void KeepOwnOpeners(LIST<OPNR>& openers, LIST<OPNR>& own) {
  LIST<OPNR> system;
  SYST::LoadStandardOpeners(system);
  for (auto o = openers.Top(); o; ++o) {
    bool standard = false;
    // Whole entries are compared, not just types, so a system opener the user has altered counts
    // as the user's own.
    for (auto s = system.Top(); s && !standard; ++s) standard = *s == *o;
    if (!standard) own.AppendItem(&*o);
  }
}

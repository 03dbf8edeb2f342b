// The documents a page's elements link to: resolved against the page's base,
// fetched through the page document's navigator, counted while the load event
// waits for them, and applied when they arrive.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PictureHandler.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"
#include "composer/Composer.h"
#include "style/ElementLayer.h"
#include "sys/Paths.h"

namespace {

// Fetch flags of the page's document that its requests inherit.
constexpr unsigned InheritedFetchFlags = 0x61040000;

// Whether a sheet's text holds only rules that style elements (no at-rule
// but @media and @charset): one that defines faces, animations, counter
// styles or pages may change what no element's style shows.
bool StylesOnly(const TEXT<char16_t>& source) {
  for (long i = 0; i < source.count; ++i) {
    if (source.data[i] != u'@') continue;
    const char16_t* name = source.data + i + 1;
    const long left = source.count - i - 1;
    auto is = [&](const char* word, long n) { return left >= n && !RawCompare(name, word, n); };
    if (!is("media", 5) && !is("charset", 7)) return false;
  }
  return true;
}

// The pictures an element's box is grounded with.
const FRMT_POSTER& Backdrop(const HTML_ELMT* e) { return *static_cast<const ELMT_FRMT_BOX&>(e->format)->backdrop; }

}  // namespace

DCMT* PAGE::Fetch(ATOM* address, unsigned format, unsigned fetchFlags, DCMT* parent, HTML_ELMT* element,
                  unsigned size, unsigned marks, DCMT* current) {
  if (!address || address->item.IsEmpty()) return nullptr;
  const PAGE_NAVIGATION* nav = LayPageNavigation();
  if (!nav || !nav->fetch || !document->navigator) return nullptr;
  TEXT<char> utf8;
  UNCD::EncodeUtf8(address->item.data, int(address->item.count), utf8);
  WURI resolved;
  const char* base = document->base.IsValid() ? document->base.LayData()
                     : document->address.entry.IsValid() ? document->address.entry.LayData()
                                                         : nullptr;
  if (!utf8.IsValid() || !resolved.Configure(utf8.data, base, 0) || !resolved.IsValid()) return nullptr;
  // The element keeps the document it already shows for the same address.
  if (current && current->address.entry == resolved.entry) {
    current->presentation |= marks;
    return current;
  }
  // The caller may ask for the count itself (a picture a style sheet names).
  const bool counted = (element && !(element->state & PAGE_MARK_WRITTEN)) || (marks & ShowCounted);
  if (counted) marks |= ShowCounted;
  fetchFlags |= FetchEmbedded | (document->fetchFlags & InheritedFetchFlags);
  DCMT* fetched = nav->fetch(document->navigator, resolved, format, fetchFlags, parent ? parent : document, this,
                             element, size, marks);
  // A complete picture the navigator shares with another element is here
  // already: it is counted once, for the element that fetched it, as its one
  // reception lowers the count once.
  const bool shared = fetched && (fetched->stateFlags.load(std::memory_order_acquire) & StateShared) &&
                      fetched->state == DocumentComplete;
  if (fetched && counted && !shared) ++pending;
  return fetched;
}

DCMT* PAGE::OnLinkedImage(ATOM* address, DCMT* parent, HTML_ELMT* element, unsigned size, unsigned marks,
                          DCMT* current) {
  if (!ShowsImages()) return nullptr;
  unsigned fetchFlags = (flags & Parsed) ? 0u : unsigned(FetchDeferred);
  return Fetch(address, 0x10000, fetchFlags, parent, element, size, marks, current);
}

DCMT* PAGE::OnLinkedPage(ATOM* address, unsigned fetchFlags, HTML_ELMT* element, unsigned marks, DCMT* current,
                         TEXT<char16_t>& out) {
  if (!address || address->item.IsEmpty()) return nullptr;
  // A fragment of this page names an element, not a document.
  if (address->item.data[0] == u'#') {
    out.Load(address->item.data + 1, address->item.count - 1);
    return nullptr;
  }
  ADDR resolved = document->ResolveAddress(address->item, nullptr);
  if (resolved.IsValid()) {
    out.Load(resolved.LayData());
    WURI target;
    target.Configure(resolved.LayData(), nullptr, 0);
    // A frame showing its own page would nest without end.
    if (resolved == document->address.entry || document->address.Contains(target)) return nullptr;
  }
  if (!(flags & Parsed)) fetchFlags |= FetchDeferred;
  DCMT* parent = nullptr;
  if (current && (current->presentation & ShowAbout)) {
    parent = current;
    fetchFlags |= FetchToParent;
    marks |= ShowReplacesPage;
  }
  return Fetch(address, FormatPageBit, fetchFlags, parent, element, 0, marks, current);
}

DCMT* PAGE::OnLinkedScript(ATOM* address, unsigned format, DCMT* parent, HTML_ELMT* element, unsigned charsetId,
                           DCMT* current) {
  unsigned fetchFlags = 0, marks = 0;
  const unsigned kind = element ? element->extra : 0;
  if (kind == CNFG_SCRIPT_CLASSIC) fetchFlags |= FetchWait15s;
  if ((kind & CNFG_SCRIPT_ASYNC) && !(flags & Parsed)) fetchFlags |= FetchDeferred;
  if (kind == CNFG_SCRIPT_DEFERRED) marks |= ShowSequenced;
  if (charsetId) marks |= ShowSizeIsCharset;
  DCMT* fetched = Fetch(address, format, fetchFlags, parent, element, charsetId, marks, current);
  if (fetched && fetched != current && (marks & ShowSequenced)) {
    SQNC entry = {fetched};
    sequenced.AppendItem(&entry);
    SetFlags(SequencedPending);
  }
  return fetched;
}

DCMT* PAGE::OnLinkedStyle(ATOM* address, unsigned format, DCMT* parent, HTML_ELMT* element, unsigned charsetId,
                          DCMT* current) {
  unsigned marks = 0;
  if (!(flags & BodyOpened) || (parent && (parent->presentation & ShowRenderBlocking))) marks |= ShowRenderBlocking;
  if (charsetId) marks |= ShowSizeIsCharset;
  DCMT* fetched = Fetch(address, format, 0, parent, element, charsetId, marks, current);
  if (fetched && (marks & ShowRenderBlocking)) {
    SetFlags(SheetsPending);
    const bool ended = fetched->state < 0 || fetched->state == DocumentComplete;
    if (!ended && fetched != current &&
        std::find(heldSheets.begin(), heldSheets.end(), fetched) == heldSheets.end()) {
      if (heldSheets.empty()) heldSince = ClockMs();
      heldSheets.push_back(fetched);
    }
  }
  return fetched;
}

DCMT* PAGE::OnLinkedResource(ATOM* address, unsigned format, DCMT* parent, HTML_ELMT* element, unsigned marks,
                             DCMT* current) {
  unsigned fetchFlags = 0;
  if (!(flags & Parsed) && !(marks & CNFG_REQUEST_PRELOAD)) fetchFlags |= FetchDeferred;
  if (address && !address->item.IsEmpty() && document->ResolveAddress(address->item, nullptr) == document->address.entry)
    return nullptr;
  // The caller may ask for the count (a document a style value names).
  unsigned presentation = marks & ShowCounted;
  if ((marks & CNFG_REQUEST_PRELOAD) && (format & FormatSheetBit)) presentation |= ShowRenderBlocking;
  return Fetch(address, format, fetchFlags, parent, element, 0, presentation, current);
}

DCMT* PAGE::MakeInternalDocument(unsigned format, HTML_ELMT* element, const unsigned char* bytes, long length,
                                 unsigned) {
  const PAGE_NAVIGATION* nav = LayPageNavigation();
  if (!element || !nav || !nav->grant || !document->navigator) return nullptr;
  char name[32];
  std::snprintf(name, sizeof name, "DCM?h=%x", unsigned(reinterpret_cast<uintptr_t>(element)));
  WURI address;
  if (!address.Configure(name, nullptr, 0)) return nullptr;
  DCMT* made = nav->grant(document->navigator, address, format, FetchNotLaidOut | FetchReplaceStep | FetchNoStore,
                          nullptr, this, element, 0, unsigned(ShowInternal) | ShowFromElement);
  if (!made) return nullptr;
  FGRT* handler = made->Specialize(nullptr, 0);
  if (handler) handler->OnDataReady(made, bytes, length, 1);
  made->state = DocumentComplete;
  return made;
}

unsigned PAGE::GrantStyleDocument(const WURI& address, bool picture) {
  unsigned number = 0;
  for (DCMT** d = styleDocuments.FirstItem(); d; d = styleDocuments.NextItem()) {
    ++number;
    if (*d && (*d)->address.entry == address.entry) return number;
  }
  TEXT<char> full;
  address.LayFullAddress(full);
  TEXT<char16_t> text;
  if (!full.count || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), text))
    return 0;
  ATOM* atom = Atomize(text);
  // The load event waits for the documents the sheets name, as for an
  // img's: a page is not complete while its backgrounds, or the pictures its
  // generated content and markers show (asked for as any document: what
  // arrives says what it is), are still on their way.
  const unsigned counted = (flags & Complete) ? 0u : unsigned(ShowCounted);
  DCMT* made = !atom      ? nullptr
               : picture ? OnLinkedImage(atom, nullptr, nullptr, 0, counted, nullptr)
                         : OnLinkedResource(atom, 0, nullptr, nullptr, counted, nullptr);
  if (!made || !static_cast<DCMT**>(styleDocuments.AppendItem(&made))) return 0;
  return number + 1;
}

int PAGE::InspectPicture(const DCMT* document, int size[4]) {
  size[0] = size[1] = size[2] = size[3] = 0;
  if (!document || !document->IsPicture()) return 0;
  // Decoding for the size waits for the whole picture; once planned the
  // handler keeps the size.
  PCTR* picture = *document;
  AREA planned;
  // The planned record as it is: a size may be missing (0x80000000) or a
  // percentage (negative) while the other and the ratio are known.
  if (picture && (picture->isPlanned || document->state == DocumentComplete) && picture->Planify(planned)) {
    size[0] = planned.left, size[1] = planned.top;
    size[2] = planned.right, size[3] = planned.bottom;
  }
  return 1;
}

bool PAGE::IsStyleDocument(const DCMT* d) {
  for (DCMT** x = styleDocuments.FirstItem(); x; x = styleDocuments.NextItem())
    if (*x == d) return true;
  return false;
}

void PAGE::ShowStylePicture(HTML_CMPS* cmps, const DCMT* picture) {
  // Generated content keeps its items while its style stays the same: the
  // items naming pictures are taken again, now that one is known.
  bool injected = false;
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (e && (e->elementFlags & STYL_NODE_INJECTED) && e->style && !(e->elementFlags & HTML_ELMT_REPLACED)) {
      styles.PerformInjections(e, *e->style, tree);
      injected = true;
    }
  }
  // A picture only grounds boxes: those boxes are painted again, the rest
  // stays. Where it may size something (a marker, generated content) or
  // grounds a table's column, row or group, the page is styled and laid out
  // again, and painted whole.
  bool whole = injected || !picture;
  for (HTML_NODE* n = tree.root; n && !whole; n = n->LayNextNode()) {
    const HTML_ELMT* e = n->AsElement();
    if (!e) continue;
    const FRMT_POSTER& b = Backdrop(e);
    if (b.bullet == picture || e->document == picture)
      whole = true;
    else if ((b.poster == picture || b.sifter == picture) && (e->layoutWord & (ROLE_TABLE_PARTS & ~ROLE_CELL)))
      whole = true;
  }
  if (whole) {
    cmps->outdated |= OutdatedSheets;
    return;
  }
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e) continue;
    const FRMT_POSTER& b = Backdrop(e);
    if (b.poster != picture && b.sifter != picture) continue;
    // Placed again at its natural size when next painted.
    e->format->format_flags &= uint16_t(~unsigned(FRMT_POSTER_RESOLVED));
    cmps->MakeDrawable(e);
  }
}

DCMT* PAGE::FindStyleDocument(unsigned number) {
  unsigned n = 0;
  for (DCMT** d = styleDocuments.FirstItem(); d; d = styleDocuments.NextItem())
    if (++n == number) return *d;
  return nullptr;
}

void PAGE::ReceiveFont(DCMT* from) {
  STYL_FACE* face = nullptr;
  if (from->fontFace) face = styles.LayFace(from->fontFace);
  if (!face || face->document != from) {
    face = nullptr;
    for (unsigned n = 1; n <= styles.LayFaceCount() && !face; ++n)
      if (STYL_FACE* f = styles.LayFace(n); f && f->document == from) face = f;
  }
  if (!face || face->ready) return;
  PAGE_SCRIPTS* scripts = Scripts();
  if (from->state < 0) {
    if (scripts && face->object) {
      scripts->SettleFontFace(face->object, 0);
      CheckPendingScripts(12);
    }
    return;
  }
  // The font engine reads faces from files: the cached copy, or the bytes
  // written to a private temporary file (the program empties that folder).
  TEXT<char16_t> file;
  if (from->storagePath.IsValid()) {
    file = from->storagePath;
  } else {
    from->dataLock.On();
    bool written = from->bytes.count > 0 && MakeTemporaryPath(file) && from->bytes.ToFile(file.data);
    from->dataLock.Off();
    if (!written) {
      if (file.count) DeleteFileNode(file.data);
      if (scripts && face->object) {
        scripts->SettleFontFace(face->object, 0);
        CheckPendingScripts(12);
      }
      return;
    }
  }
  styles.MarkFontReady(face->number, file);
  // Elements showing the face's family, or naming it (a fallback stood in
  // while it was on its way), forget their fonts and are laid out again.
  auto names = [&](const HTML_ELMT* e) {
    if (!e->style) return false;
    for (unsigned family : e->style->font_family)
      if (family == face->family) return true;
    return false;
  };
  HTML_CMPS* cmps = Composer();
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e || (e->format->font.face != face->family && e->format->caps_font->face != face->family && !names(e)))
      continue;
    ELMT_LAYR(e).ClearFonts();
    e->redraw |= FRMT_REDRAW_FONTS;
    if (cmps) cmps->SetOutdated(e, CHANGE_REASONS);
  }
  SetFlags(LayoutChanged);
  if (scripts && face->object) {
    scripts->SettleFontFace(face->object, 1);
    CheckPendingScripts(12);
  }
}

void PAGE::AcknowledgeStuff(DCMT* from, HTML_ELMT* element, int success) {
  if (!element || element->document != from || (element->state & PAGE_MARK_ACKNOWLEDGED)) return;
  element->state |= PAGE_MARK_ACKNOWLEDGED;
  const unsigned hook = success ? PAGE_HOOK_LOAD : PAGE_HOOK_ERROR;
  if (element->hooked & (uint64_t(1) << hook)) ExecuteHook(hook, element, nullptr, PAGE_MODE_ELEMENT);
  if (element->hooked & (uint64_t(1) << PAGE_HOOK_READY_STATE))
    ExecuteHook(PAGE_HOOK_READY_STATE, element, nullptr, PAGE_MODE_ELEMENT);
}

void PAGE::TellDocumentData(DCMT* from) {
  if (PostMessage(MsgDocumentData, 0, long(reinterpret_cast<intptr_t>(from)), 0)) return;
  {
    std::lock_guard<std::mutex> hold(lateLock);
    if (std::find(lateDocuments.begin(), lateDocuments.end(), from) == lateDocuments.end())
      lateDocuments.push_back(from);
  }
  // A message without a document wakes the loop for the list; refused as
  // well, the full ring's records wake it, and it falls idle after them.
  PostMessage(MsgDocumentData, 0, 0, 0);
}

void PAGE::TakeLateDocuments() {
  std::vector<DCMT*> late;
  {
    std::lock_guard<std::mutex> hold(lateLock);
    late.swap(lateDocuments);
  }
  for (DCMT* from : late) OnStuffReception(from, nullptr);
}

void PAGE::RestyleForSheet(const TEXT<char16_t>* source) {
  HTML_CMPS* cmps = Composer();
  if (cmps && (!source || !StylesOnly(*source) || !cmps->RestyleChanged())) cmps->outdated |= OutdatedSheets;
}

void PAGE::ReleaseSheet(const DCMT* sheet) {
  auto at = std::find(heldSheets.begin(), heldSheets.end(), sheet);
  if (at != heldSheets.end()) heldSheets.erase(at);
}

bool PAGE::PaintHeld() const {
  return !heldSheets.empty() && ClockMs() - heldSince < SheetHoldMs;
}

void PAGE::OnStuffReception(DCMT* from, HTML_ELMT* element) {
  if (!from) return;
  if (from->state < 0 || from->state == DocumentComplete || from->IsInactive()) ReleaseSheet(from);
  if (document->IsInactive() || from->IsInactive()) return;
  if (!element) element = from->element;
  const bool inTree = element && !(element->flags & HTML_NODE_REMOVED);
  if (from->state < 0) {
    if (from->format & FormatFontBit) ReceiveFont(from);
    AcknowledgeStuff(from, element, 0);
  } else if (from->state == DocumentComplete) {
    TEXT<char16_t> source;
    if (from->format & FormatPageBit) {
      if (from->handler) {
        PAGE* guest = *from->handler;
        if (guest) InstallGuest(guest);
      }
      AcknowledgeStuff(from, element, 1);
    } else if (from->format & 0x10000) {
      if (inTree) element->state |= PAGE_MARK_SIZED;
      // Its natural size is known now: what it sizes is laid out again.
      if (HTML_CMPS* cmps = Composer()) {
        if (inTree && element->document == from && (element->elementFlags & HTML_ELMT_REPLACED))
          cmps->SetResized(element);
        else if (!element && IsStyleDocument(from))
          ShowStylePicture(cmps, from);
      }
      if (!(flags & Complete)) SetFlags(LayoutChanged);
      AcknowledgeStuff(from, element, 1);
    } else if (from->format & 0x4000) {
      if (from->presentation & ShowSequenced) {
        RunSequencedScripts(0);
      } else if ((from->presentation & ShowLargeForeign) && from->bytes.count > HugeScriptBytes) {
        DeferScript(from, element, nullptr, StuffLargeScript);
      } else if (inTree && element->tag == HTML_TAG_SCRIPT && element->extra &&
                 !(element->state & PAGE_MARK_APPLIED) && from->ReadSource(source) > 0) {
        ExecuteScript(source, from, element, 0);
      } else {
        AcknowledgeStuff(from, element, 1);
      }
    } else if (from->format & FormatFontBit) {
      ReceiveFont(from);
    } else if (from->format & FormatSheetBit) {
      if (inTree && (element->elementFlags & HTML_ELMT_SHEET) && !(element->state & PAGE_MARK_APPLIED) &&
          AppliesAuthorStyles() && from->ReadSource(source) > 0) {
        int success = styles.Analyze(source, from, element, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
        AcknowledgeStuff(from, element, success);
        element->state |= PAGE_MARK_APPLIED;
        // A sheet arriving after the page was laid out restyles it.
        if (success > 0) RestyleForSheet(&source);
      } else {
        AcknowledgeStuff(from, element, 1);
      }
    } else {
      AcknowledgeStuff(from, element, 1);
    }
  }
  // Load accounting: a counted document lowers the count once when it ends.
  if (!(flags & Complete) && (from->state < 0 || from->state == DocumentComplete) &&
      (from->presentation & ShowCounted)) {
    from->presentation &= ~unsigned(ShowCounted);
    if (--pending <= 0) CheckState();
  }
}

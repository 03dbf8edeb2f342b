// A page's session: configuring it for a document, opening and closing it,
// cancelling it, and the road of the source bytes from the network thread
// into the parser on the page's own thread.
#include <cstddef>
#include <cstring>

#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "composer/Composer.h"
#include "docs/Page.h"
#include "core/Unicode.h"
#include "widgets/Globals.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"
#include "style/StyleManager.h"
#include "sys/Darevura.h"
#include "sys/Events.h"

// Takes a page from an unconfigured object to a parsed document and runs its session on the way.
// OnDataReady copies arriving bytes into the chunks queue, or into traffic for a script's own
// requests, under document->dataLock and posts a message. OnMessage picks that message up and
// calls ParseSource, which decodes each chunk, feeds the parser and ends with EndParsing after the
// chunk marked last. Configure has to come before this, and OpenSession calls it when the
// Configured flag is missing. Parsing and Parsed steer the loop, and most message handling ends in
// CheckState, which follows up on what changed.
PAGE_SETTINGS PageSettings;

namespace {

// These three stay null until the navigation layer registers its tables, so the Lay functions can
// answer null. Only the address is kept: a registered table must outlive the pages that use it.
const PAGE_NAVIGATION* Navigation = nullptr;
const PAGE_COOKIES* Cookies = nullptr;
const PAGE_SCRIPT_TRAFFIC* ScriptTraffic = nullptr;

// Lets the tree code reach its page through plain functions. The middle one answers the element
// that holds this page's document, and null without a page; the two that forget an element or
// subtree need a real page.
const HTML_PAGE_HOOKS PageHooks = {
    [](PAGE* page, HTML_ELMT* element) { page->ForgetElement(element); },
    [](PAGE* page) -> HTML_ELMT* { return page ? page->document->element : nullptr; },
    [](PAGE* page, HTML_NODE* top) { page->ForgetSubtree(top); },
};

int ConfigureByTag(HTML_ELMT* element, PAGE* page, unsigned flags) {
  return page ? ConfigureElement(element, page, flags) : 0;
}

// An element of a page's tree is styled by that page's style manager.
int StylizeByPage(HTML_ELMT* element, unsigned medium, int width, int ratio, PAGE* page) {
  return page->styles.Stylize(element, medium, width, ratio, &page->tree);
}

// Whether value holds token as a whole space-separated word (ASCII letters
// without case; only U+0020 separates).
bool HasSandboxToken(const TEXT<char16_t>& value, const char* token) {
  // Tries each start that is the beginning of the value or follows a space, then asks for an end
  // or a space behind the match. In "allow-forms allow-scripts" the token "allow-scripts" (n = 13)
  // matches at i = 12, as 12 + 13 = 25 is the whole length. "allow-top-navigation-x" does not hold
  // "allow-top-navigation", because a hyphen follows.
  const long n = long(strlen(token));
  for (long i = 0; i + n <= value.count; ++i) {
    if (i > 0 && value.data[i - 1] != u' ') continue;
    long k = 0;
    for (; k < n; ++k) {
      char16_t c = value.data[i + k];
      if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
      // Only the value's letter was folded, so a token has to be passed in lowercase or it can't
      // match.
      if (c != char16_t(token[k])) break;
    }
    if (k == n && (i + n == value.count || value.data[i + n] == u' ')) return true;
  }
  return false;
}

// The sheet an @import of the sheet from holds names: a hidden LINK element
// inserted before from holds it, its fetch's parent the importing sheet's
// document; null when it cannot be had.
HTML_ELMT* ImportSheet(PAGE& page, const WURI& address, unsigned format, DCMT* sheet, HTML_ELMT* from) {
  // The holder goes in beside from, so from must hang in a tree; an inactive document or a page
  // without author styles imports nothing.
  if (!from || !from->stem || page.document->IsInactive() || !page.AppliesAuthorStyles()) return nullptr;
  TEXT<char> full;
  address.LayFullAddress(full);
  TEXT<char16_t> text;
  if (!full.count || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), text))
    return nullptr;
  // Not a sheet of the chain that leads here, the page's own sheet at its
  // start included.
  int guard = 0;
  // Climbs from a holder to its document, to that document's parent and to the element holding the
  // parent. If a.css imports b.css and b.css names a.css, the first step sees b.css, the second
  // a.css, and the import is refused, which stops endless nesting. The guard bounds the climb to
  // 64 steps should the links themselves form a ring.
  for (HTML_ELMT* e = from; e && e->document && guard < 64; ++guard) {
    if (e->document->address.entry == address.entry) return nullptr;
    e = e->document->parent ? e->document->parent->element : nullptr;
  }
  // The address becomes an atom before anything is inserted, so a failure here leaves the tree
  // untouched.
  ATOM* atom = page.Atomize(text);
  HTML_ELMT* holder = atom ? page.tree.InsertElement(from, HTML_ATTACH_BEFORE) : nullptr;
  if (!holder) return nullptr;
  holder->SetTag(HTML_TAG_LINK);
  holder->extra = 2;
  holder->elementFlags |= HTML_ELMT_SHEET | HTML_ELMT_NOT_RENDERED;
  static const char16_t HrefName[] = u"href";
  // The attribute goes straight into its slot. Key 0 counts as not found and a key past
  // HTML_KEY_SLOTS would write outside the array, so both are skipped; the fetch below uses the
  // atom itself.
  const unsigned key = HTML_RGST::FindKey(HTML_TAG_LINK, HrefName);
  if (key && key < HTML_KEY_SLOTS) holder->slots[key] = atom;
  // Its rules come after the sheets before the importing one, before the
  // importing sheet's own.
  holder->ordinal = holder->ComputeStyleRange();
  holder->document = page.OnLinkedStyle(atom, format, sheet, holder, 0, nullptr);
  return holder;
}

}  // namespace

void RegisterPageNavigation(const PAGE_NAVIGATION* navigation) { Navigation = navigation; }
const PAGE_NAVIGATION* LayPageNavigation() { return Navigation; }
void RegisterPageCookies(const PAGE_COOKIES* cookies) { Cookies = cookies; }
const PAGE_COOKIES* LayPageCookies() { return Cookies; }
void RegisterPageScriptTraffic(const PAGE_SCRIPT_TRAFFIC* traffic) { ScriptTraffic = traffic; }
const PAGE_SCRIPT_TRAFFIC* LayPageScriptTraffic() { return ScriptTraffic; }

namespace {

// A document in XML syntax: by its format, its content type or its file name.
bool IsXhtml(const DCMT& d) {
  // The cheap tests come first, and the file name is only looked at when format and type say
  // nothing. The name must be longer than the suffix: "a.xhtml" counts, a file called just
  // ".xhtml" does not.
  if (d.format == FormatXhtml || d.mime.RawMatches("application/xhtml+xml")) return true;
  TEXT<char> name;
  d.address.LayFileName(name);
  for (const char* suffix : {".xht", ".xhtml"}) {
    long n = long(strlen(suffix));
    if (name.count > n && RawMatch(name.data + name.count - n, suffix, n)) return true;
  }
  return false;
}

}  // namespace

// Prepares the page for its document, and for another one later: old state is dropped first, then
// tree, parser, decoder, scripts and styles are set up in that order. If the tree or the parser
// fails it returns 0 before Configured is set, so the next OpenSession tries again. The hooks are
// registered ahead of the tree, which makes the first elements.
int PAGE::Configure() {
  RegisterPageHooks(&PageHooks);
  RegisterConfigure(ConfigureByTag);
  RegisterStylize(StylizeByPage);
  atoms.Erase();
  // The page's names live as long as the page: kept together, they go back
  // at its end as a few blocks.
  atoms.Configure(5, 0, true);
  parser.Erase();
  // What points into the old tree goes with it.
  FreeMutations();
  transitions.Clear();
  linkElement = followedLink = frameBorder = nullptr;
  linkAddress = linkTarget = nullptr;
  pressed = nullptr;
  if (!tree.Configure(this)) return 0;
  if (!parser.Configure(this, &atoms)) return 0;
  // The same bit is read again below for styles.caseSensitiveTags, so parser and style manager
  // agree on how tag names compare.
  if (IsXhtml(*document)) parser.flags |= HTML_PARSE_XML;
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  // Network sources are read big-endian when they carry no byte-order mark.
  decoder.Configure((document->address.flags & WURI::NetworkMask) ? 2 : 0);
  // Without a charset from the document UTF-8 stands in and given stays 0, which marks it as an
  // assumption. BeginParsing may still replace it with a guess from the first bytes.
  decoder.charset = document->charset ? document->charset : UNCD::FindCharset("UTF-8");
  decoder.given = document->charset ? 1 : 0;
  // The global setting is asked here, not the page's permissions: OpenSession works those out only
  // after this method has run.
  if (PageSettings.RunScripts())
    if (PAGE_SCRIPTS* scripts = Scripts()) scripts->Configure();
  styles.Configure(&atoms);
  styles.caseSensitiveTags = (parser.flags & HTML_PARSE_XML) != 0;
  // url() values name documents the page fetches and numbers.
  styles.documentContext = this;
  // The lambdas capture nothing; the page comes back to them through the void pointer stored as
  // the context. A hook that casts it therefore needs its context set along with it.
  styles.documentHook = [](void* page, const WURI& address, bool picture) {
    return static_cast<PAGE*>(page)->GrantStyleDocument(address, picture);
  };
  styles.findDocumentHook = [](void* page, unsigned number) { return static_cast<PAGE*>(page)->FindStyleDocument(number); };
  // Pictures named by elements and by style values give their natural sizes.
  styles.pictureHook = [](void*, const DCMT* document, int size[4]) { return InspectPicture(document, size); };
  // Font files of @font-face rules and script font faces.
  styles.linkedFontContext = this;
  // An empty or undecodable address gives null and starts no fetch. FormatFontBit is added to the
  // caller's format, so the resource is requested as a font.
  styles.linkedFontHook = [](void* context, const TEXT<char>& address, unsigned format) -> DCMT* {
    PAGE* page = static_cast<PAGE*>(context);
    TEXT<char16_t> text;
    if (!address.count || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(address.data), int(address.count), text))
      return nullptr;
    ATOM* atom = page->Atomize(text);
    return atom ? page->OnLinkedResource(atom, format | FormatFontBit, nullptr, nullptr, 0, nullptr) : nullptr;
  };
  styles.importContext = this;
  styles.importHook = [](void* context, const WURI& address, unsigned format, DCMT* sheet, HTML_ELMT* from) {
    return ImportSheet(*static_cast<PAGE*>(context), address, format, sheet, from);
  };
  // Relative addresses in a sheet resolve against that sheet, and against the page's document when
  // no sheet is given. In either case a valid declared base wins over the document's own address.
  styles.baseHook = [](void* context, const DCMT* sheet, TEXT<char>& base) {
    const DCMT* d = sheet ? sheet : static_cast<PAGE*>(context)->document;
    base.Clear();
    if (d->base.IsValid()) base.Load(d->base.LayData(), -1);
    else d->address.LayFullAddress(base);
  };
  AttachComposer();
  // The fragment is kept as an atom for the time of the parse; EndParsing drops both it and the
  // copy in the document's address.
  if (!document->address.fragment.IsEmpty()) {
    TEXT<char16_t> name;
    UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(document->address.fragment.data),
                     int(document->address.fragment.count), name);
    fragment = Atomize(name);
  }
  SetFlags(Configured);
  return tree.root != nullptr;
}

// Runs after the settings have filled permissions and only clears bits, so a token cannot grant
// what a setting refused. With "allow-forms" alone the page keeps MayShowForms if it had it and
// loses scripts, popups and top navigation. A frame without the attribute keeps everything, while
// one whose attribute names none of the tokens loses all four.
void PAGE::ApplySandbox() {
  HTML_ELMT* frame = document->element;
  if (depth == 0 || !frame || frame->tag != HTML_TAG_IFRAME) return;
  ATOM* sandbox = frame->FindProperty(u"sandbox");
  if (!sandbox) return;
  static const struct {
    const char* token;
    uint16_t bit;
  } Tokens[] = {{"allow-scripts", MayRunScripts},
                {"allow-forms", MayShowForms},
                {"allow-popups", MayOpenPages},
                {"allow-top-navigation", MayNavigateTop}};
  for (const auto& t : Tokens)
    if (!HasSandboxToken(sandbox->item, t.token)) permissions &= uint16_t(~t.bit);
}

int PAGE::OpenSession() {
  if (!PBLC::OpenSession()) {
    // The session will not run, so completion is signalled here for whoever waits on this
    // document.
    if (document->fetchFlags & FetchWait10s) document->SignalCompletion();
    return 0;
  }
  if (!(flags & Configured)) Configure();
  const PAGE_SETTINGS& s = PageSettings;
  // Rebuilt from nothing at each opening, so a changed setting takes effect when a kept page is
  // opened again.
  permissions = 0;
  if (s.RunScripts()) permissions |= MayRunScripts;
  if (s.AuthorStyles()) permissions |= MayApplyAuthorStyles;
  if (s.DisplayForms()) permissions |= MayShowForms;
  // The fetch flag picks which of two settings counts. With the unbound defaults a page fetched
  // for display may not open pages, and one fetched in the background may.
  if ((document->fetchFlags & FetchForDisplay) ? s.OpenUnsolicited() : s.OpenInBackground()) permissions |= MayOpenPages;
  if (!(document->presentation & ShowWorkerPage)) permissions |= MayNavigateTop;
  ApplySandbox();
  SetFlags(PointerInside);
  // ParseSource measures its wait for a channel from this moment.
  startTime = ClockMs();
  interaction[0] = interaction[1] = 0;
  // A kept page goes on where it stopped: its scripts resume and its guests reopen. Otherwise
  // focus and widget pointers are cleared, as they belong to an earlier session.
  if (flags & KeptPublication) {
    if (PAGE_SCRIPTS* scripts = Scripts()) scripts->Resume();
    for (long i = 0; i < guests.count; ++i)
      if (PAGE* guest = guests.data[i]) guest->OpenSession();
    // The pointer already over the page hovers what lies under it.
    PAIR at;
    if (ContainsCursor(at)) {
      CRSR_EVNT move{};
      move.kind = EvntMove;
      move.x = at.x;
      move.y = at.y;
      Hover(move, true);
    }
  } else {
    focus = nullptr;
    pointerWidget = nullptr;
    activeWidget = nullptr;
    activeOwner = nullptr;
    target = nullptr;
  }
  return 1;
}

// The unload handler runs first, while focus still stands and the script host is not yet
// suspended. A kept page skips it because it may be reopened, and so does a page that never
// reached Loaded. Guests close before this page's own scripts are suspended.
void PAGE::CloseSession() {
  if ((flags & Loaded) && !(flags & KeptPublication)) {
    HTML_ELMT* body = tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
    if (body && body->HasHooking(PAGE_HOOK_UNLOAD, HTML_HOOK_OWN_DOCUMENT))
      ExecuteHook(PAGE_HOOK_UNLOAD, body, nullptr, PAGE_MODE_BODY);
  }
  focus = nullptr;
  // The window's status bar no longer tells of this page's link or form.
  if (statusElement) SendStatus(nullptr, TEXT<char16_t>(), 0);
  document->fetchFlags &= ~unsigned(FetchReplaceStep);
  for (long i = 0; i < guests.count; ++i)
    if (PAGE* guest = guests.data[i]) guest->CloseSession();
  if (PAGE_SCRIPTS* scripts = Scripts()) scripts->Suspend();
  PBLC::CloseSession();
}

void PAGE::Cancel() {
  // The running script is told to stop before guests and base class are cancelled, so it does not
  // go on working on a page being taken down.
  if (PAGE_SCRIPTS* scripts = Scripts()) scripts->Interrupt();
  for (long i = 0; i < guests.count; ++i)
    if (PAGE* guest = guests.data[i]) guest->Cancel();
  PBLC::Cancel();
}

// Sorts data into two queues: source bytes of this page, or of a document replacing it, go to
// chunks; the rest goes to traffic with its sender. The bytes are copied, so the caller's buffer
// isn't needed after the return.
void PAGE::OnDataReady(DCMT* from, const unsigned char* bytes, long length, int last) {
  if (!from) return;
  const bool own = from == document || (from->presentation & ShowReplacesPage);
  document->dataLock.On();
  if (own) {
    CHNK chunk;
    chunk.length = 0;
    // With no bytes, or when the allocation fails, an empty chunk is still queued: its last flag
    // is what lets the parser finish.
    if (bytes && length > 0 && chunk.bytes.Allocate(length, 0)) {
      memcpy(chunk.bytes.data, bytes, size_t(length));
      chunk.length = length;
    }
    chunk.flags = last ? uint32_t(ChunkLast) : 0u;
    chunks.AppendItem(&chunk);
    document->dataLock.Off();
    // A replacing document has arrived in full. Once its record is taken over, these flags must
    // fall before the message is posted, because ParseSource does nothing while Parsed is set.
    if (last && from != document && !from->handler && document->Replicate(from))
      ClearFlags(Parsed | Interactive | Loaded | Complete);
    // One message can serve several chunks, since ParseSource empties the queue.
    PostMessage(MsgSource, ToMessageRing | Superseded, 0, 0);
    return;
  }
  STFF stuff = {from, nullptr, nullptr, POOL<unsigned char>(), 0, StuffNetworkData, last};
  if (bytes && length > 0 && stuff.bytes.Allocate(length, 0)) {
    memcpy(stuff.bytes.data, bytes, size_t(length));
    stuff.length = length;
  }
  // Unlike source chunks, each piece of traffic is announced by its own id, which MsgTraffic hands
  // on to HandleTraffic.
  unsigned id = traffic.AppendItem(&stuff).Uid();
  PostMessage(MsgTraffic, ToMessageRing, long(id), 0);
  document->dataLock.Off();
}

// Settles the charset before the first byte is decoded. Only the first chunk is looked at, and
// only when the document names none; a guess of 0 leaves the UTF-8 chosen by Configure. A
// successful guess is stored in the document too, so a later Configure treats it as given.
unsigned PAGE::BeginParsing() {
  unsigned guessed = 0;
  if (!document->charset) {
    document->dataLock.On();
    CHNK* first = chunks.first ? &chunks.first->item : nullptr;
    if (first && first->length > 0) guessed = PredetectCharset(first->bytes.data, int(first->length));
    document->dataLock.Off();
    if (guessed) {
      document->charset = uint16_t(guessed);
      decoder.charset = uint16_t(guessed);
      decoder.given = 1;
    }
  }
  SetFlags(Parsing);
  return guessed;
}

int PAGE::ParseSource() {
  // Holds the source back until the channel is joined or ChannelWaitMs has passed. The chunks stay
  // queued, and MsgChannel calls here again after joining.
  if ((document->fetchFlags & FetchAwaitChannel) && !(flags & ChannelOpen) &&
      ClockMs() - startTime < ChannelWaitMs)
    return 0;
  while (!document->IsInactive() && !(flags & Parsed)) {
    // The lock covers only the look at the queue's head. Parsing runs without it, so the network
    // thread can go on appending meanwhile.
    document->dataLock.On();
    LIST<CHNK>::NODE* node = chunks.first;
    document->dataLock.Off();
    if (!node) break;
    if (!(flags & Parsing)) {
      BeginParsing();
      continue;
    }
    const bool last = (node->item.flags & ChunkLast) != 0;
    TEXT<char16_t> text;
    if (node->item.length > 0) decoder.Convert(node->item.bytes.data, int(node->item.length), text);
    // Called even with empty text, because an empty last chunk still has to tell the parser that
    // the source ends.
    parser.Analyze(text, last ? 1 : 0);
    // A script may have reset the page meanwhile.
    if (!(flags & Parsing)) continue;
    // The chunk leaves the queue only after it was parsed. If a script reset the page, the loop
    // has already gone round without touching node, which may no longer be in the queue.
    document->dataLock.On();
    chunks.RemoveNode(node);
    document->dataLock.Off();
    if (last) EndParsing();
  }
  if ((flags & Parsed) && !(document->presentation & ShowInternal)) CheckState();
  return int(flags & Parsed);
}

// Closes the parse once the last chunk is through. Chunks still queued are discarded, and Parsed
// is set before the steps below, which work on the finished tree.
void PAGE::EndParsing() {
  parser.Conclude();
  document->dataLock.On();
  chunks.Erase();
  document->dataLock.Off();
  elementText.Clear();
  openForm = nullptr;
  ClearFlags(Parsing);
  SetFlags(Parsed);
  document->SetStateFlags(StateBuilt);
  if (flags & OpenForWriting) {
    TEXT<char16_t> none;
    GenerateSource(none, 0, nullptr, WriteClose);
  }
  // Only a top-level page that is to be laid out, and whose source produced no element, gets a
  // generated page.
  if (!document->IsInactive() && !(document->fetchFlags & FetchNotLaidOut) && depth == 0 && !(flags & ElementSeen))
    BuildGeneratedPage();
  fragment = nullptr;
  document->address.fragment.Clear();
}

// The second data word of a message record.
static long SecondWord(const MSSG_EVNT& message) {
  // Copied bytewise because the value lies across smaller words. MsgRepaintArea takes two 32-bit
  // halves from it, so long has to be 64 bits wide.
  long v;
  memcpy(&v, message.words, sizeof v);
  return v;
}

// Runs on the page's thread and returns whether the message was dealt with: 1 by default,
// RunCommand's answer for a command, 0 for an unknown code. Cases that break go on to CheckState
// unless the message carries NoStateCheck; those that return skip it.
int PAGE::OnMessage(MSSG_EVNT& message) {
  int done = 1;
  switch (message.code) {
    case MsgSource:
      ParseSource();
      break;
    case MsgTraffic:
      HandleTraffic(unsigned(message.data1));
      break;
    case MsgPendingScripts:
      CheckPendingScripts(12);
      break;
    case MsgChannel:
      if (message.data1 == 1)
        if (PAGE_SCRIPTS* scripts = Scripts())
          if (scripts->JoinChannel(int(SecondWord(message)))) {
            // Setting ChannelOpen lifts the wait in ParseSource, so source held back until now is
            // parsed at once.
            SetFlags(ChannelOpen);
            if (!(flags & Parsed)) ParseSource();
          }
      break;
    case MsgChannelData:
      // The client in data2 still holding the socket: a socket number of a
      // channel closed meanwhile may name another channel now.
      if (message.data1 > 0 &&
          DarevuraFindSocket(reinterpret_cast<SNPS_CLNT*>(SecondWord(message))) == int(message.data1))
        DarevuraReceiveRequest(int(message.data1), nullptr, 0);
      CheckPendingScripts(12);
      break;
    case MsgLoseFocus:
    case MsgFrameEscape:
      // Only a real loss of focus closes popups; escaping a frame leaves them open. Guests get the
      // same message, so focus is dropped at each depth.
      if (message.code == MsgLoseFocus) ClosePopups();
      FocalizeElement(nullptr, 0x800);
      ReleaseActiveWidget();
      for (long i = 0; i < guests.count; ++i)
        if (PAGE* guest = guests.data[i]) guest->OnMessage(message);
      break;
    case MsgSatelliteRepaint:
      RepaintPopups();
      break;
    case MsgLayerOperation:
      pointerMode = 0;
      if (depth == 0 && SecondWord(message) == LayerResizing) pointerMode = PointerResizingLayer;
      break;
    case MsgLayerOperationEnd:
      // A resize that came up during the drag was left pending and is carried out once here, at
      // the end. The due time is zeroed first because the broadcast follows immediately.
      if (pointerMode == PointerResizingLayer && (flags & ResizePending)) {
        reubicationDue = 0;
        BroadcastReubication();
      }
      pointerMode = 0;
      pointer = PAIR(Unset, Unset);
      break;
    case MsgResetInteraction: {
      FocalizeElement(nullptr, 0);
      // Hovering an unset point lets the page leave what was under the pointer in the regular way,
      // before the pointers below are wiped.
      if (pointer.x != Unset) {
        CRSR_EVNT none{};
        none.x = none.y = Unset;
        Hover(none, true);
      }
      pointerMode = 0;
      linkElement = nullptr;
      linkAddress = linkTarget = nullptr;
      focus = target = frameBorder = nullptr;
      pressed = nullptr;
      ClearFlags(PointerInside);
      break;
    }
    case MsgPageArea:
      if (HTML_CMPS* cmps = Composer()) {
        AREA area;
        // The area is copied as raw bytes starting at data1 and running on into the words, so this
        // message depends on those fields lying next to each other.
        memcpy(&area, reinterpret_cast<const char*>(&message) + offsetof(MSSG_EVNT, data1), sizeof area);
        cmps->SetArea(area, AREA(), 0);
      }
      break;
    case MsgZoom:
      if (HTML_CMPS* cmps = Composer()) cmps->SetFactor(int(SecondWord(message)));
      for (long i = 0; i < guests.count; ++i)
        if (PAGE* guest = guests.data[i]) guest->OnMessage(message);
      break;
    case MsgPaint:
      if (flags & Interactive) Paint(unsigned(message.data1));
      // A layer waiting for the paint goes on with what it holds: a page
      // not yet interactive paints later and says so (message 279).
      if ((unsigned(message.data1) & PAINT_NESTED) && layer)
        if (HLYR* painted = layer->LayPainting()) painted->WakeWaiter();
      return 1;
    case MsgRepaintArea:
      if (HTML_CMPS* cmps = Composer())
        if (!(cmps->outdated & CMPS_OUT_WHOLE_PAGE)) {
          // data1: left and top, data2 (the first two words): right and bottom, each the high half first.
          const uint64_t first = uint64_t(message.data1), second = uint64_t(SecondWord(message));
          // A data1 of 0x0000000A00000014 gives left 10 and top 20. Going through int32_t keeps
          // negative coordinates: a half of 0xFFFFFFFB becomes -5.
          AREA area(int(int32_t(first >> 32)), int(int32_t(first)), int(int32_t(second >> 32)), int(int32_t(second)));
          cmps->dirtyArea.Include(area);
          cmps->outdated |= CMPS_OUT_DIRTY;
        }
      break;
    case MsgScrollTo:
    case MsgScrollToFlags:
      if (HTML_CMPS* cmps = Composer())
        cmps->SetViewport(int(message.data1), int(SecondWord(message)), message.code == MsgScrollToFlags ? 0x5000 : 0);
      break;
    case MsgCaretBlink:
      BlinkCaret();
      break;
    case MsgScrollBarStep:
      ScrollByBar(unsigned(message.data1), int(SecondWord(message)));
      break;
    case MsgInvalidate:
      if (HTML_CMPS* cmps = Composer()) cmps->outdated |= unsigned(message.data1);
      break;
    case MsgTabulate:
      Tabulate((keyModifiers & 2) ? -1 : 1);
      break;
    case MsgFollow: {
      // The address arrives through the global exchange under its ticket.
      TEXT<char16_t> wide;
      unsigned mode = 0;
      // Nothing is followed when the ticket yields no text, for instance because the exchange no
      // longer holds it.
      if (Global.TakeExchange(unsigned(message.data1), wide, mode) && wide.count) {
        TEXT<char> address;
        UNCD::EncodeUtf8(wide.data, int(wide.count), address);
        if (mode == FollowForPlugin)
          FollowAnchor(address.data, FollowAnyPage, FollowNewLayer, nullptr, 0, ShowInstallPlugins);
        else
          FollowAnchor(address.data, 0, FollowByUser, nullptr, 0, 0);
      }
      break;
    }
    case MsgVisited:
      TurnVisited(long(message.data1));
      for (long i = 0; i < guests.count; ++i)
        if (PAGE* guest = guests.data[i]) guest->OnMessage(message);
      break;
    case MsgCommand:
      done = RunCommand(unsigned(message.data1));
      break;
    case MsgSaveChosen:
      SaveChosen(unsigned(message.data1));
      break;
    case MsgShowStructure:
      ShowStructure(nullptr);
      break;
    case MsgMutations:
      ProcessMutations();
      break;
    case MsgReubication:
      BroadcastReubication();
      break;
    case MsgTransitions:
      BuildTransitions();
      break;
    case MsgOrder:
      ExecuteOrder(unsigned(message.data1));
      break;
    case MsgDocumentData: {
      DCMT* from = reinterpret_cast<DCMT*>(message.data1);
      if (from) OnStuffReception(from, nullptr);
      TakeLateDocuments();
      // Documents that arrived together are laid out and painted once,
      // after the last of them.
      if (MessageWaits(MsgDocumentData)) return done;
      break;
    }
    default:
      // Not the page's: no state check either.
      return 0;
  }
  if (!(message.aux & NoStateCheck)) CheckState();
  return done;
}

// Picks up what no message has brought in yet: late documents, then traffic still queued, passed
// as id 0 instead of a particular item. CheckState comes last so that it sees the results of the
// steps before it.
int PAGE::OnIdle(unsigned) {
  TakeLateDocuments();
  if (traffic.first) HandleTraffic(0);
  FreeReleasedScripts();
  CheckState();
  return 0;
}

// The configuration branches of the elements that load documents or change
// the page (link, meta, script, style, img, frames, objects) and of the
// form controls.
#include <cstdio>
#include <cstring>

#include "core/Uri.h"
#include "style/ConfigureSteps.h"
#include "style/FormControls.h"
#include "style/ResponsiveImages.h"
#include "sys/System.h"
#include "widgets/Widget.h"

namespace ConfigureSteps {

namespace {

// LANGUAGE_LAST is the highest index that FollowsLanguage will use into IsoLanguageCode. ICON_SIZE
// is a side in pixels, from which ConfigureLink builds the text "16x16".
enum : unsigned { LANGUAGE_LAST = 159, ICON_SIZE = 16 };

// Lowers ASCII letters by setting bit 0x20, so 'A' (0x41) becomes 'a' (0x61). The range test
// leaves digits, punctuation and wider characters as they are.
unsigned Fold(unsigned c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

// Decides whether an alternate link is worth following instead of the current page. The first two
// letters of hreflang must match the code of the page language, so "en-GB" matches "en". A missing
// hreflang rules the link out, while a missing type or media does not.
bool FollowsLanguage(HTML_ELMT* e, ELMT_HOST* host) {
  unsigned language = host->PageLanguage();
  // The index is checked against the table's range before it is used, and a gap in the table
  // counts as no match.
  if (language < 1 || language > LANGUAGE_LAST || !IsoLanguageCode[language]) return false;
  const char* code = IsoLanguageCode[language];
  ATOM* hreflang = Attr(e, u"hreflang");
  if (!hreflang || !hreflang->item.count || Fold(hreflang->item.data[0]) != Fold((unsigned char)code[0])) return false;
  // A one-letter hreflang can match only a one-letter code. In the other cases a second character
  // must exist before it is compared.
  bool ended = hreflang->item.count == 1 && !code[1];
  if (!ended && (hreflang->item.count < 2 || Fold(hreflang->item.data[1]) != Fold((unsigned char)code[1]))) return false;
  // A type that is present has to name HTML; one that is present but empty fails.
  if (ATOM* type = Attr(e, u"type"))
    if (!type->item.count || MimeFormat(type->item) != CNFG_FORMAT_HTML) return false;
  if (ATOM* media = Attr(e, u"media"))
    if (FindFolded(media->item, "screen") < 0 && FindFolded(media->item, "all") < 0) return false;
  return true;
}

// Picks the format for a preload request. The type attribute wins over "as"; with neither the
// result is 0, and an "as" word not in the table gives CNFG_PRELOAD_OTHER.
unsigned PreloadFormat(const HTML_ELMT* e) {
  if (ATOM* type = Attr(e, u"type")) return MimeFormat(type->item);
  ATOM* as = Attr(e, u"as");
  if (!as) return 0;
  static const struct {
    const char* name;
    unsigned format;
  } kinds[] = {{"script", CNFG_PRELOAD_SCRIPT}, {"style", CNFG_PRELOAD_STYLE}, {"font", CNFG_PRELOAD_FONT},
               {"audio", CNFG_PRELOAD_AUDIO},   {"video", CNFG_PRELOAD_VIDEO},  {"fetch", CNFG_FORMAT_OCTETS}};
  for (const auto& k : kinds)
    if (EqualsFolded(as->item, k.name)) return k.format;
  return CNFG_PRELOAD_OTHER;
}

}  // namespace

// Acts on a link according to its rel value, which is compared as a whole; that is why "icon" and
// "shortcut icon" are both tested. Without both href and rel nothing is requested and the element
// merely gets its flags. The old document is handed to the calls whose result goes into
// e->document.
void ConfigureLink(HTML_ELMT* e, ELMT_HOST* host, DCMT* old) {
  ATOM* href = Attr(e, u"href");
  ATOM* rel = Attr(e, u"rel");
  if (href && rel) {
    const TEXT<char16_t>& r = rel->item;
    if (EqualsFolded(r, "alternate")) {
      if (FollowsLanguage(e, host)) {
        TEXT<char> address;
        Utf8(href->item, address);
        // The new address inherits the current document's flags, less those in the
        // CNFG_FOLLOW_DROPPED_FLAGS mask.
        host->FollowAnchor(address, CNFG_FORMAT_HTML, host->DocumentFlags() & ~unsigned(CNFG_FOLLOW_DROPPED_FLAGS),
                           CharsetOf(e), CNFG_FOLLOW_LANGUAGE);
      }
    } else if (EqualsFolded(r, "stylesheet")) {
      ATOM* type = Attr(e, u"type");
      // A sheet without a type takes the page's default, which ConfigureMeta can set, so a meta
      // element has to be configured before the links that depend on it.
      unsigned format = type ? MimeFormat(type->item) : host->DefaultStyleType();
      if (format == CNFG_FORMAT_CSS) {
        e->extra = 2;
        // The range is computed only while ordinal is zero, so configuring the element again keeps
        // the number it already has.
        if (!e->ordinal) e->ordinal = e->ComputeStyleRange();
      }
      // This runs for formats other than CSS too; the format is passed along for the host to act
      // on.
      e->document = host->OnLinkedStyle(href, format, e, CharsetOf(e), old);
      e->elementFlags |= HTML_ELMT_SHEET;
    } else if (EqualsFolded(r, "icon") || EqualsFolded(r, "shortcut icon")) {
      char wanted[16];
      snprintf(wanted, sizeof wanted, "%dx%d", int(ICON_SIZE), int(ICON_SIZE));
      ATOM* sizes = Attr(e, u"sizes");
      // The wanted size may be named in the sizes attribute or in the address itself, as in
      // "icon-16x16.png". The request then carries 16 in both the low and the high half of the
      // word, 0x100010; otherwise it carries 0, with no size stated.
      unsigned size = (sizes && FindFolded(sizes->item, wanted) >= 0) || FindFolded(href->item, wanted) >= 0 ? unsigned(ICON_SIZE) : 0u;
      e->document = host->OnLinkedImage(href, nullptr, size | size << 16, CNFG_REQUEST_ICON, old);
    } else if (EqualsFolded(r, "preload")) {
      e->document = host->OnLinkedResource(href, PreloadFormat(e), e, CNFG_REQUEST_PRELOAD, old);
    }
  }
  // From here on the steps apply to a link of any kind, even one that requested nothing.
  e->attributeFlags |= HTML_ATTR_LOADS;
  ReferrerPolicy(e, host);
  e->elementFlags |= HTML_ELMT_NOT_RENDERED;
}

namespace {

// Splits a value such as "text/html; charset=utf-8". The part before the semicolon at index 9
// gives the format, and what follows the equal sign at index 18 gives the charset name. Either
// half is skipped when the document already has that setting, so an earlier source takes
// precedence.
void ContentType(const TEXT<char16_t>& content, ELMT_HOST* host) {
  long semicolon = content.Find(';');
  if (!host->DocumentFormat()) {
    TEXT<char16_t> type(content.data, semicolon < 0 ? content.count : semicolon);
    type.FullTrim();
    host->SetDocumentFormat(MimeFormat(type));
  }
  // A semicolon at the very end leaves nothing to search, so it is treated like a missing one.
  if (host->DocumentCharset() || semicolon < 0 || semicolon + 1 >= content.count) return;
  // The search starts after the semicolon, so "charset" inside the media type itself is not picked
  // up.
  long at = FindFolded(content, "charset", semicolon + 1);
  if (at < 0) return;
  long equal = content.Find('=', at);
  if (equal < 0) return;
  TEXT<char16_t> name(content.data + equal + 1, content.count - equal - 1);
  // An empty name may have no buffer, and the call is given a valid pointer in that case.
  host->OnNewCharset(name.data ? name.data : u"");
}

// Turns a refresh value into a pending redirect. The delay is never read: "5; URL = next.html" is
// compacted to "5;URL=next.html", "url=" is found at index 2, and the target starts four
// characters later.
void Refresh(const TEXT<char16_t>& content, ELMT_HOST* host) {
  TEXT<char16_t> compact;
  // Dropping blanks and control characters lets "url =" match, but it also removes them from
  // within the address.
  for (long i = 0; i < content.count; ++i)
    if (content.data[i] > ' ') compact.Append(int(content.data[i]));
  long at = FindFolded(compact, "url=");
  if (at < 0) return;  // a bare delay: the page stays
  TEXT<char16_t> target(compact.data + at + 4, compact.count - at - 4);
  ADDR to = host->ResolveAddress(target);
  // Without a navigator there is nothing to carry out the redirect, so the permission check below
  // is not reached.
  if (!to.IsValid() || !host->HasNavigator()) return;
  ADDR from = host->DocumentAddress();
  // The domain stays empty if the document's address has no text or does not parse. CanRedirect is
  // asked all the same and has the final say.
  TEXT<char> domain;
  if (const TEXT<char>* text = from.LayText()) {
    WURI uri;
    if (uri.Parse(text->data, 0)) uri.LayDomain(domain);
  }
  if (host->CanRedirect(from, to, domain)) host->SetPendingRedirect(to);
}

}  // namespace

// Handles http-equiv, name and charset independently, so one element can carry several of them.
// The first two need a content attribute as well; charset stands alone.
void ConfigureMeta(HTML_ELMT* e, ELMT_HOST* host) {
  ATOM* content = Attr(e, u"content");
  ATOM* equiv = Attr(e, u"http-equiv");
  if (equiv && content) {
    const TEXT<char16_t>& h = equiv->item;
    if (EqualsFolded(h, "content-type"))
      ContentType(content->item, host);
    else if (EqualsFolded(h, "content-script-type"))
      host->SetDefaultScriptType(MimeFormat(content->item));
    else if (EqualsFolded(h, "content-style-type"))
      host->SetDefaultStyleType(MimeFormat(content->item));
    else if (EqualsFolded(h, "refresh"))
      Refresh(content->item, host);
  }
  ATOM* name = Attr(e, u"name");
  if (name && content) {
    if (EqualsFolded(name->item, "author")) {
      host->SetAuthor(content);
    } else if (EqualsFolded(name->item, "description")) {
      host->SetDescription(content);
    } else if (EqualsFolded(name->item, "referrer")) {
      // The policy lookup takes byte text, so the attribute is converted before it is passed on.
      TEXT<char> t;
      Utf8(content->item, t);
      host->SetReferrerPolicy(host->GetReferrerPolicy(t));
    }
  }
  // Tested last and only while the document has no charset, so a charset already settled, for
  // instance by a content-type handled above, is kept.
  if (!host->DocumentCharset())
    if (ATOM* charset = Attr(e, u"charset")) host->OnNewCharset(charset->item.data ? charset->item.data : u"");
}

// Sorts a script into a mode (2 for a module, 1 for a plain script, 0 for the rest) and records in
// extra when it is to run. The source request that follows is the same for the three branches.
void ConfigureScript(HTML_ELMT* e, ELMT_HOST* host, DCMT* old) {
  ATOM* type = Attr(e, u"type");
  // For an element inserted by a script, the type, language, async, defer and nomodule attributes
  // are not consulted; both fields are reset to 0.
  if (e->state & HTML_STATE_SCRIPT_INSERTED) {
    e->mode = e->extra = 0;
  } else if (type && EqualsFolded(type->item, "module")) {
    e->mode = 2;
    e->extra = Has(e, u"async") ? CNFG_SCRIPT_ASYNC_MODULE : CNFG_SCRIPT_MODULE;
  } else {
    // The older language attribute counts only when type is absent. With neither, the document's
    // default script type decides, which ConfigureMeta may have changed.
    ATOM* kind = type ? type : Attr(e, u"language");
    // Words of nine letters or fewer never name a script language.
    bool script = kind ? kind->item.count > 9 && FindFolded(kind->item, "javascript") >= 0
                       : host->DefaultScriptType() == CNFG_FORMAT_SCRIPT;
    e->mode = script ? 1 : 0;
    // The order of the tests sets the priority: nomodule beats async, and async beats defer. A
    // nomodule script keeps mode 1 although it is marked never to run.
    e->extra = !script || Has(e, u"nomodule") ? CNFG_SCRIPT_NEVER
               : Has(e, u"async")             ? CNFG_SCRIPT_ASYNC
               : Has(e, u"defer")             ? CNFG_SCRIPT_DEFERRED
                                              : CNFG_SCRIPT_CLASSIC;
  }
  e->attributeFlags |= HTML_ATTR_LOADS;
  ReferrerPolicy(e, host);
  if (ATOM* src = Attr(e, u"src")) e->document = host->OnLinkedScript(src, CNFG_FORMAT_SCRIPT, e, CharsetOf(e), old);
  e->elementFlags |= HTML_ELMT_NOT_RENDERED;
}

// The counterpart of the stylesheet branch in ConfigureLink for an element that holds its rules
// itself. No request is made, and a format other than CSS leaves extra and ordinal alone.
void ConfigureStyle(HTML_ELMT* e, ELMT_HOST* host) {
  ATOM* type = Attr(e, u"type");
  unsigned format = type ? MimeFormat(type->item) : host->DefaultStyleType();
  if (format == CNFG_FORMAT_CSS) {
    // The value depends on whether the first child is already present as a record when the element
    // is configured.
    e->extra = e->branch && e->branch->IsRecord() ? 1 : 4;
    if (!e->ordinal) e->ordinal = e->ComputeStyleRange();
  }
  e->attributeFlags |= HTML_ATTR_LOADS;
  ReferrerPolicy(e, host);
  e->elementFlags |= HTML_ELMT_SHEET | HTML_ELMT_NOT_RENDERED;
}

// Connects an image or object to its map. Called after the main document has been requested;
// oldMap is the earlier map, kept apart from the earlier document.
void ConfigureUsemap(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldMap) {
  ATOM* usemap = Attr(e, u"usemap");
  if (!usemap) {
    // Clearing the pointer matters when the element is configured again after losing its usemap
    // attribute.
    e->map = nullptr;
    return;
  }
  TEXT<char16_t> text;
  e->map = host->OnLinkedPage(usemap, CNFG_REQUEST_MAP, e, 0, oldMap, text);
  // With no map document returned, the text filled in by OnLinkedPage is kept in slot 0, or null
  // if it is empty. Without an atom table the slot is left unchanged.
  if (!e->map && host->Atoms()) e->slots[0] = text.IsEmpty() ? nullptr : host->Atoms()->GrantItem(text);
  e->attributeFlags |= HTML_ATTR_USEMAP;
  e->elementFlags |= HTML_ELMT_HYPERLINK | HTML_ELMT_LINK;
}

namespace {

// Stores a border width given by attribute. An absent attribute leaves mode and extra untouched,
// whereas border="0" still sets the hint flag. The field is one byte wide, so just the low eight
// bits are kept.
void Border(HTML_ELMT* e) {
  if (!Has(e, u"border")) return;
  e->mode = (unsigned char)(Number(e, u"border") & 0xFF);
  e->extra = 10;
  e->attributeFlags |= HTML_ATTR_BORDER_HINTS;
}

// Keeps the long description in e->second, separate from e->document, and clears it when the
// attribute is gone.
void LongDescription(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldSecond) {
  ATOM* l = Attr(e, u"longdesc");
  e->second = l ? host->OnLinkedResource(l, 0, e, 0, oldSecond) : nullptr;
}

}  // namespace

// Works out which address an image shows, in falling priority: the best srcset entry, a source
// chosen from the enclosing picture, then src.
void ConfigureImage(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond, DCMT* oldMap) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  // The size must be read before the srcset choice below, which falls back on e->width.
  e->width = Number(e, u"width");
  e->height = Number(e, u"height");
  e->across = (short)Number(e, u"hspace");
  e->down = (short)Number(e, u"vspace");
  HorizontalAlignment(e);
  Border(e);
  ATOM* srcset = Attr(e, u"srcset");
  ATOM* sizes = Attr(e, u"sizes");
  int target;
  bool skip = false;
  if (sizes) {
    target = BestWidthAlternative(sizes->item, host);
    // A result below 1 means that sizes gave no usable width. The srcset is then passed over,
    // though a picture or src can still supply the address.
    skip = target < 1;
  } else {
    int px = 0;
    // Without sizes the width attribute is the target: width="320" looks for the entry best suited
    // to 320 pixels. A width that yields no whole pixel falls back to 100.
    target = Pixels(e->width, px) && px >= 1 ? px : 100;
  }
  ATOM* source = srcset && !skip ? BestLinkAlternative(srcset->item, target, host) : nullptr;
  HTML_ELMT* parent = e->LayStemElement();
  // Being a child of a picture is not enough; the parent's extra must also be 1 for its sources to
  // be considered.
  bool inPicture = parent && parent->tag == HTML_TAG_PICTURE && parent->extra == 1;
  if (!source && inPicture) source = ChoosePictureSource(e, parent, host);
  if (!source) source = Attr(e, u"src");
  if (source && host->ShowsImages()) e->document = host->OnLinkedImage(source, e, 0, 0, old);
  LongDescription(e, host, oldSecond);
  ConfigureUsemap(e, host, oldMap);
  // These choices can depend on the viewport, so the element is marked for another look when the
  // viewport changes.
  if (srcset || inPicture) e->redraw |= HTML_REDRAW_VIEWPORT;
  e->elementFlags |= HTML_ELMT_REPLACED;
}

namespace {

// Supplies the address used when a frame names none. The result is null without an atom table, and
// both callers test for that.
ATOM* BlankFrame(ELMT_HOST* host) {
  TEXT<char16_t> blank(u"about:*");
  return host->Atoms() ? host->Atoms()->GrantItem(blank) : nullptr;
}

unsigned ScrollFlag(const HTML_ELMT* e) { return IsNoText(Attr(e, u"scrolling")) ? unsigned(CNFG_REQUEST_NO_SCROLL) : 0u; }

// srcdoc becomes a data address; '%' and '#' (and every other byte an
// address cannot hold) are escaped so the document arrives whole.
ATOM* SourceDocument(const ATOM* srcdoc, ELMT_HOST* host) {
  if (!host->Atoms()) return nullptr;
  TEXT<char> bytes;
  // Converting first means the loop escapes bytes, not characters: "é" becomes the two bytes C3 A9
  // and is written as "%C3%A9".
  Utf8(srcdoc->item, bytes);
  static const char hex[] = "0123456789ABCDEF";
  TEXT<char16_t> address(u"data:text/html,");
  // Each byte is either copied or written as '%' and two hex digits, the high half first. For
  // example "<p>" becomes "%3Cp%3E".
  for (long i = 0; i < bytes.count; ++i) {
    unsigned char c = (unsigned char)bytes.data[i];
    bool keep = c > ' ' && c < 0x7F && c != '%' && c != '#' && c != '"' && c != '<' && c != '>' && c != '\\' &&
                c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
    if (keep) {
      address.Append(int(c));
    } else {
      address.Append(int('%'));
      address.Append(int(hex[c >> 4]));
      address.Append(int(hex[c & 15]));
    }
  }
  return host->Atoms()->GrantItem(address);
}

}  // namespace

// Sets up a frame inside a frameset. Its border width is not its own: it is copied from the mode
// of the nearest frameset.
void ConfigureFrame(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  e->across = (short)Number(e, u"marginwidth");
  e->down = (short)Number(e, u"marginheight");
  if (IsYesText(Attr(e, u"frameborder"))) {
    HTML_ELMT* set = e->FindAncestor(HTML_TAG_FRAMESET);
    // Without an enclosing frameset, or with one whose mode is 0, no border hints are set.
    e->mode = set ? set->mode : 0;
    if (e->mode) {
      e->extra = 7;
      e->attributeFlags |= HTML_ATTR_BORDER_HINTS;
    }
  }
  ATOM* address = Attr(e, u"src");
  if (!address) address = BlankFrame(host);
  if (host->ShowsFrames()) {
    // OnLinkedPage requires this argument; the text is not used here, unlike in ConfigureUsemap.
    TEXT<char16_t> text;
    if (address) e->document = host->OnLinkedPage(address, 0, e, ScrollFlag(e), old, text);
  } else {
    // With frames switched off the frame is hidden and its page is not requested.
    e->state |= HTML_STATE_HIDDEN;
  }
  LongDescription(e, host, oldSecond);
  e->elementFlags |= HTML_ELMT_FOCUSABLE | HTML_ELMT_FRAMED;
}

// Sets up an iframe. Unlike ConfigureFrame it computes its own size, has a border by default and
// is not hidden when frames are switched off.
void ConfigureInlineFrame(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  e->across = (short)Number(e, u"marginwidth");
  e->down = (short)Number(e, u"marginheight");
  if (Has(e, u"width")) {
    // The attribute covers the margins on both sides, so width 300 with marginwidth 10 leaves 280.
    // A negative margin counts as 0, and a result below 1 is stored as 0. The height below follows
    // the same rule.
    int w = Number(e, u"width") - 2 * (e->across > 0 ? e->across : 0);
    e->width = w < 1 ? 0 : w;
  }
  if (Has(e, u"height")) {
    int h = Number(e, u"height") - 2 * (e->down > 0 ? e->down : 0);
    e->height = h < 1 ? 0 : h;
  }
  HorizontalAlignment(e);
  ATOM* border = Attr(e, u"frameborder");
  // A missing or empty frameborder still gives a border; it takes an explicit "no" value to remove
  // it.
  if (!border || !border->item.count || !IsNoText(border)) {
    e->mode = 2;
    e->extra = 7;
    e->attributeFlags |= HTML_ATTR_BORDER_HINTS;
  }
  ReferrerPolicy(e, host);
  // srcdoc takes priority over src, and the blank page is used when both are absent. If srcdoc is
  // present but yields no address, src is not tried and the test below skips the request.
  ATOM* address = nullptr;
  if (ATOM* srcdoc = Attr(e, u"srcdoc"))
    address = SourceDocument(srcdoc, host);
  else if (!(address = Attr(e, u"src")))
    address = BlankFrame(host);
  if (host->ShowsFrames() && address) {
    TEXT<char16_t> text;
    e->document = host->OnLinkedPage(address, 0, e, ScrollFlag(e), old, text);
  }
  LongDescription(e, host, oldSecond);
  e->elementFlags |= HTML_ELMT_FOCUSABLE | HTML_ELMT_FRAMED;
  e->state |= HTML_STATE_CONTENT_REPLACED;
}

// Loads an object's data either as a nested page or as a replaced resource, depending on its
// format. If it ends up with no document, ConfigureParam can still provide one later.
void ConfigureObject(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldMap) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  e->attributeFlags |= HTML_ATTR_LOADS;
  e->width = Number(e, u"width");
  e->height = Number(e, u"height");
  e->across = (short)Number(e, u"hspace");
  e->down = (short)Number(e, u"vspace");
  HorizontalAlignment(e);
  Border(e);
  // A declared object is not rendered, but its data is requested as usual.
  if (Has(e, u"declare")) e->elementFlags |= HTML_ELMT_NOT_RENDERED;
  if (ATOM* data = Attr(e, u"data")) {
    ATOM* type = Attr(e, u"type");
    // Without a type attribute the format is derived from the suffix of the address.
    unsigned format = type ? MimeFormat(type->item) : SuffixFormat(data->item);
    if (format == CNFG_FORMAT_HTML) {
      e->elementFlags |= HTML_ELMT_FRAMED;
      TEXT<char16_t> text;
      e->document = host->OnLinkedPage(data, 0, e, 0, old, text);
    } else {
      e->elementFlags |= HTML_ELMT_REPLACED;
      e->document = host->OnLinkedResource(data, format, e, 0, old);
    }
  }
  ConfigureUsemap(e, host, oldMap);
  // This and the next step depend on e->document, so they must follow the requests above.
  if (e->document && (host->FlagsOf(e->document) & CNFG_DOCUMENT_PLUGIN)) e->elementFlags |= HTML_ELMT_FOCUSABLE;
  e->state |= e->document ? HTML_STATE_CONTENT_REPLACED | HTML_STATE_EMBEDDING : HTML_STATE_TRANSPARENT;
}

// Lets a param named "movie" supply the content of its parent object. The parent must be
// configured first, because it is its missing document that allows this. Once one param has
// succeeded, later ones find the document set and return.
void ConfigureParam(HTML_ELMT* e, ELMT_HOST* host) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  ATOM* name = Attr(e, u"name");
  ATOM* value = Attr(e, u"value");
  HTML_ELMT* parent = e->LayStemElement();
  if (!name || !value || !EqualsFolded(name->item, "movie") || !parent || parent->tag != HTML_TAG_OBJECT ||
      (parent->state & HTML_STATE_HIDDEN) || parent->document)
    return;
  // The object itself must declare the Flash type; the suffix of the param's address is not
  // considered.
  ATOM* type = Attr(parent, u"type");
  if (!type || MimeFormat(type->item) != CNFG_FORMAT_FLASH) return;
  parent->document = host->OnLinkedResource(value, CNFG_FORMAT_FLASH, parent, 0, nullptr);
  if (parent->document) {
    // Reverses the state that ConfigureObject set when it found no document. If the request fails
    // the object stays transparent.
    parent->state &= ~unsigned(HTML_STATE_TRANSPARENT);
    parent->state |= HTML_STATE_CONTENT_REPLACED;
  }
}

// Maps the type attribute to a widget kind, an id and flags, and then creates the widget through
// GrantWidget. Types not listed in the switch become a plain text field.
void ConfigureInput(HTML_ELMT* e, ELMT_HOST* host, DCMT* old) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  unsigned type = Keyword(e, u"type");
  unsigned kind = WdgtText, id = 0, flags = 0;
  switch (type) {
  case HTML_SETTING_BUTTON: kind = WdgtGate; break;
  case HTML_SETTING_CHECKBOX: kind = WdgtFlag; break;
  case HTML_SETTING_FILE: kind = WdgtSnap; break;
  case HTML_SETTING_HIDDEN: kind = WdgtLabel, flags = FORM_FLAG_HIDDEN_INPUT; break;
  // An image input shares the submit id with a submit button, so both act as submit controls; its
  // picture is requested after the widget is made.
  case HTML_SETTING_IMAGE: kind = WdgtIcon, id = FORM_ID_SUBMIT; break;
  case HTML_SETTING_PASSWORD: flags = FORM_FLAG_MASKED; break;
  case HTML_SETTING_RADIO: kind = WdgtFork; break;
  case HTML_SETTING_RESET: kind = WdgtGate, id = FORM_ID_RESET; break;
  case HTML_SETTING_SUBMIT: kind = WdgtGate, id = FORM_ID_SUBMIT; break;
  default: break;
  }
  // size wins over width when both are given. For a file input, size 20 becomes 25 after the next
  // step.
  e->width = Has(e, u"size") ? Number(e, u"size") : Number(e, u"width");
  if (kind == WdgtSnap) e->width += 5;  // room for the picker's button
  e->height = Number(e, u"height");
  if (Has(e, u"disabled")) flags |= FORM_FLAG_DISABLED;
  if (Has(e, u"checked")) flags |= FORM_FLAG_CHECKED;
  if (Has(e, u"readonly")) flags |= FORM_FLAG_READ_ONLY;
  int length = Number(e, u"maxlength");
  // A negative maxlength is passed on as 0.
  if (length < 0) length = 0;
  ATOM* value = Attr(e, u"value");
  // A file input's path comes only from the user's own file dialog: a
  // value written by the page would let it upload any file.
  if (kind == WdgtSnap) value = nullptr;
  // For the WdgtGate kinds the value is passed in two arguments; the others get null in the first.
  // The name is null if the tag has no name key.
  GrantWidget(e, kind, id, flags, e->naming ? e->slots.Lay(e->naming) : nullptr, kind == WdgtGate ? value : nullptr, value,
              length, host);
  if (type == HTML_SETTING_IMAGE)
    if (ATOM* src = Attr(e, u"src")) {
      e->elementFlags |= HTML_ELMT_REPLACED;
      e->document = host->OnLinkedImage(src, e, 0, 0, old);
    }
  e->elementFlags |= HTML_ELMT_WIDGET_CONTENT;
}

// Chooses between a drop-down and a list from size and multiple. The row count travels in the
// argument that ConfigureInput uses for the maximum length.
void ConfigureSelect(HTML_ELMT* e, ELMT_HOST* host) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  int rows = Number(e, u"size");
  bool multiple = Has(e, u"multiple");
  // A multiple select with fewer than 4 rows gets 3, so size 1 becomes 3. This must come before
  // the flags are computed, since fewer than 2 rows would make it a drop-down.
  if (multiple && rows < 4) rows = 3;
  unsigned flags = FORM_FLAG_SELECT | (multiple ? unsigned(FORM_FLAG_MULTILINE) : 0u) | (rows < 2 ? unsigned(FORM_FLAG_DROP_DOWN) : 0u) |
                   (Has(e, u"disabled") ? unsigned(FORM_FLAG_DISABLED) : 0u);
  GrantWidget(e, WdgtList, 0, flags, nullptr, nullptr, nullptr, rows, host);
  e->elementFlags |= HTML_ELMT_WIDGET_CONTENT;
}

void ConfigureTextArea(HTML_ELMT* e, ELMT_HOST* host) {
  e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name");
  e->width = Number(e, u"cols");
  e->height = Number(e, u"rows");
  unsigned flags = FORM_FLAG_MULTILINE | (Has(e, u"readonly") ? unsigned(FORM_FLAG_READ_ONLY) : 0u) |
                   (Has(e, u"disabled") ? unsigned(FORM_FLAG_DISABLED) : 0u);
  // Has to be read before GrantWidget, after which the element may have a widget. It keeps a
  // repeated configuration from seeding the text again.
  bool fresh = !e->widget;
  GrantWidget(e, WdgtText, 0, flags, nullptr, nullptr, nullptr, 0, host);
  e->elementFlags |= HTML_ELMT_WIDGET_CONTENT;
  // A text area parsed whole (a script's markup) already holds its text;
  // one still being parsed gets it at its closing tag.
  if (fresh && e->branch) {
    TEXT<char16_t> text;
    e->LayFullText(text, 0);
    SeedTextArea(e, text);
  }
}

}  // namespace ConfigureSteps

/*
 * Turns the attributes of an HTML element into its working fields: sizes, colours, alignment,
 * flags, linked documents, widgets and tab order. ConfigureElement brings waiting ancestors up to
 * date and then calls ConfigureOne, which resets the element, takes over what its parent passes
 * down, lets ConfigureByTag do the work of the tag and finishes with Tail. The order matters,
 * since Tail decides from flags that the earlier stages set. Fields such as mode, extra, across
 * and down are shared between tags and mean something different for each. The host supplies
 * documents, colours and settings, and receives page-wide ones.
 */
#include "style/ElementConfigure.h"

#include <cstring>

#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "style/ConfigureSteps.h"
#include "style/FormControls.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

using namespace ConfigureSteps;

// Names known for the tag have a numbered slot and are read directly; the others, or those
// numbered beyond the slots, are searched for among the properties. The result is null when the
// element or name is missing.
ATOM* ElementAttribute(const HTML_ELMT* e, const char16_t* name) {
  if (!e || !name) return nullptr;
  unsigned key = HTML_RGST::FindKey(e->tag, name);
  if (key && key < HTML_KEY_SLOTS) return e->slots[key];
  return e->FindProperty(name);
}

namespace ConfigureSteps {

// A missing or empty attribute gives 0, which callers read as "no keyword".
unsigned Keyword(const HTML_ELMT* e, const char16_t* name) {
  ATOM* a = Attr(e, name);
  return a && a->item.count ? HTML_RGST::FindSetting(a->item.data) : 0;
}

// The first character alone decides, so "yes", "TRUE" and "1" all count. An empty value is neither
// yes here nor no in IsNoText, and the same goes for "off", which starts with neither set of
// letters.
bool IsYesText(const ATOM* a) {
  if (!a || !a->item.count) return false;
  char16_t c = a->item.data[0];
  return c == 'T' || c == 'Y' || c == 't' || c == 'y' || c == '1';
}

bool IsNoText(const ATOM* a) {
  if (!a || !a->item.count) return false;
  char16_t c = a->item.data[0];
  return c == '0' || c == 'F' || c == 'N' || c == 'f' || c == 'n';
}

// A single character is kept as itself with the high bit set, case included: "a" gives 0xE1 and
// "A" gives 0xC1. Longer text is looked up as a keyword.
unsigned ListType(const ATOM* a) {
  if (!a || !a->item.count) return 0;
  if (a->item.count == 1) return (a->item.data[0] | 0x80) & 0xFF;
  return HTML_RGST::FindSetting(a->item.data);
}

// One attribute feeds two fields: left, right and center go to align, while any other keyword goes
// to valign. The hint flag is set for the horizontal ones only.
void HorizontalAlignment(HTML_ELMT* e) {
  unsigned k = Keyword(e, u"align");
  if (k == HTML_SETTING_LEFT || k == HTML_SETTING_RIGHT || k == HTML_SETTING_CENTER) {
    e->align = (unsigned char)k;
    e->attributeFlags |= HTML_ATTR_ALIGN_HINT;
  } else if (k) {
    e->valign = (unsigned char)k;
  }
}

void Utf8(const TEXT<char16_t>& text, TEXT<char>& out) {
  out.Clear();
  // Text that fails to convert leaves out empty rather than half written, so callers need only
  // test for emptiness.
  if (text.count && !UNCD::EncodeUtf8(text.data, int(text.count), out)) out.Clear();
}

void ReferrerPolicy(HTML_ELMT* e, ELMT_HOST* host) {
  ATOM* a = Attr(e, u"referrerpolicy");
  if (!a) return;
  TEXT<char> t;
  Utf8(a->item, t);
  unsigned code = host->GetReferrerPolicy(t);
  e->word = code;
  if (code) e->attributeFlags |= HTML_ATTR_REFERRER;
}

// The charset an element's charset attribute names; the byte orders of
// UTF-16 by name give UTF-16, whose order the reader finds in the bytes.
unsigned CharsetOf(const HTML_ELMT* e) {
  ATOM* a = Attr(e, u"charset");
  if (!a || !a->item.count) return 0;
  // A name the charset table knows is taken as it is; the two spellings below matter only when the
  // lookup finds nothing.
  if (unsigned id = UNCD::FindCharset(a->item.data)) return id;
  for (const char16_t* wide : {u"utf-16be", u"utf-16le"})
    if (RawMatch(a->item.data, wide)) return UNCD::FindCharset("utf-16");
  return 0;
}

unsigned MimeFormat(const TEXT<char16_t>& type) {
  if (type.IsEmpty()) return 0;
  TEXT<char> t;
  Utf8(type, t);
  return t.IsEmpty() ? 0 : MimeToFormat(t.data);
}

unsigned SuffixFormat(const TEXT<char16_t>& address) {
  // The query is cut off first, so that slashes and dots inside it are not mistaken for part of
  // the path. For "a.b/pic.png?v=1.2" the segment is "pic.png" and the suffix "png".
  long end = address.count;
  long q = address.Find('?');
  if (q >= 0) end = q;
  long segment = 0;
  for (long i = 0; i < end; ++i)
    if (address.data[i] == '/') segment = i + 1;
  long dot = -1;
  // The search begins one past the start of the segment, so a name that merely starts with a dot,
  // such as ".png", has no suffix. A dot at the very end gives none either.
  for (long i = segment + 1; i < end; ++i)
    if (address.data[i] == '.') dot = i;
  if (dot < 0 || dot + 1 >= end) return 0;
  TEXT<char16_t> suffix(address.data + dot + 1, end - dot - 1);
  return SuffixToFormat(suffix.data);
}

namespace {
// Folds the ASCII letters A to Z alone; other characters compare exactly.
unsigned Fold(unsigned c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }
}  // namespace

long FindFolded(const TEXT<char16_t>& text, const char* word, long from) {
  long n = long(strlen(word));
  // A negative start counts as 0. The bound on i + n keeps the inner loop within the text, and a
  // word longer than the text gives -1.
  for (long i = from < 0 ? 0 : from; i + n <= text.count; ++i) {
    long k = 0;
    while (k < n && Fold(text.data[i + k]) == Fold((unsigned char)word[k])) ++k;
    if (k == n) return i;
  }
  return -1;
}

bool EqualsFolded(const TEXT<char16_t>& text, const char* word) {
  // With equal lengths the only possible match is at 0, so the search makes a single comparison.
  return text.count == long(strlen(word)) && FindFolded(text, word) == 0;
}

unsigned FirstCharacter(const HTML_ELMT* e, const char16_t* name) {
  ATOM* a = Attr(e, name);
  return a && a->item.count ? (a->item.data[0] & 0xFF) : 0;
}

// The element's address is written only on success. Callers use the result to decide whether the
// element becomes a link.
bool ResolveInto(HTML_ELMT* e, const ATOM* href, ELMT_HOST* host) {
  if (!href) return false;
  ADDR a = host->ResolveAddress(href->item);
  if (!a.IsValid()) return false;
  e->address = a;
  return true;
}

}  // namespace ConfigureSteps

namespace {

// Stores the slot number of the name attribute for this tag, not its text; the text is fetched
// through the slot when needed.
void Naming(HTML_ELMT* e) { e->naming = (unsigned char)HTML_RGST::FindKey(e->tag, u"name"); }

// The face of a font or basefont registered with the style manager; its number.
int RegisterFace(const HTML_ELMT* e, ELMT_HOST* host) {
  ATOM* face = Attr(e, u"face");
  STYL_MNGR* styles = host->Styles();
  // The result -1 means no face to use, whether the attribute, the style manager or a readable
  // family is lacking. Callers then leave the width field alone.
  if (!face || !styles) return -1;
  TEXT<char16_t> family;
  if (!HTML_PRSR::PullFace(face->item.data, family) || family.IsEmpty()) return -1;
  TEXT<char> none;
  return int(styles->RegisterFont(family, 0, 0, &none, nullptr, nullptr));
}

void ConfigureBaseFont(HTML_ELMT* e, ELMT_HOST* host) {
  HTML_ELMT* html = e->FindAncestor(HTML_TAG_HTML);
  // The values go onto the html ancestor in the same fields a font element uses: color, width for
  // the face number and height for the size.
  if (html) {
    if (ATOM* c = Attr(e, u"color")) html->color = HTML_PRSR::Colorize(c->item.data);
    int face = RegisterFace(e, host);
    if (face >= 0) html->width = face;
  }
  if (ATOM* s = Attr(e, u"size")) {
    unsigned size = HTML_PRSR::Quantify(s->item.data);
    if (html) html->height = int(size);
    // The host gets the size even when there is no html ancestor, and font elements read it back
    // from there as the base for their own sizes.
    host->SetBaseFontSize(size & 0xFF);
  }
  e->elementFlags |= HTML_ELMT_NOT_RENDERED;
}

// An absent attribute leaves the field as it was, which is 0 after the reset in ConfigureOne.
void Colour(HTML_ELMT* e, const char16_t* name, unsigned& into) {
  if (ATOM* a = Attr(e, name)) into = HTML_PRSR::Colorize(a->item.data);
}

void SecondImage(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldSecond) {
  ATOM* b = Attr(e, u"background");
  // ConfigureOne does not clear second, so it is written here in both cases; otherwise a
  // background whose attribute was removed would stay.
  e->second = b ? host->OnLinkedImage(b, e, 0, 0, oldSecond) : nullptr;
}

void Citation(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldSecond) {
  ATOM* c = Attr(e, u"cite");
  // As with a background, null is stored when the attribute is absent, so an old citation does not
  // linger.
  e->second = c ? host->OnLinkedResource(c, 0, e, 0, oldSecond) : nullptr;
}

void CellAlignment(HTML_ELMT* e) {
  e->align = (unsigned char)Keyword(e, u"align");
  e->valign = (unsigned char)Keyword(e, u"valign");
  e->mode = (unsigned char)FirstCharacter(e, u"char");
}

void ConfigureTable(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldSecond) {
  e->width = Number(e, u"width");
  e->height = Number(e, u"height");
  e->across = (short)Number(e, u"cellspacing");
  e->down = (short)Number(e, u"cellpadding");
  if (unsigned k = Keyword(e, u"align")) {
    e->align = (unsigned char)k;
    e->attributeFlags |= HTML_ATTR_ALIGN_HINT;
  }
  if (ATOM* b = Attr(e, u"border")) {
    // A bare border attribute means a border of 1, while border="0" gives no width and the frame
    // HTML_SETTING_VOID.
    if (!b->item.count) {
      e->mode = 1;
      e->valign = HTML_SETTING_BORDER;
    } else {
      e->mode = (unsigned char)(HTML_PRSR::Quantify(b->item.data) & 0xFF);
      e->valign = e->mode ? HTML_SETTING_BORDER : HTML_SETTING_VOID;
    }
    e->attributeFlags |= HTML_ATTR_BORDER_HINTS;
  }
  // Frame is read after border so that an explicit frame replaces the one border implied.
  if (unsigned k = Keyword(e, u"frame")) e->valign = (unsigned char)k;
  if (unsigned k = Keyword(e, u"rules")) e->extra = (unsigned char)k;
  SecondImage(e, host, oldSecond);
  Colour(e, u"bgcolor", e->ground);
  e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_TABLE;
}

void ConfigureCell(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldSecond) {
  e->width = Number(e, u"width");
  e->height = Number(e, u"height");
  e->across = (short)Number(e, u"colspan");
  e->down = (short)Number(e, u"rowspan");
  CellAlignment(e);
  if (Has(e, u"nowrap")) {
    int px = 0;
    // A td with a width in pixels ignores nowrap, so width="120" lets its text wrap to that width.
    // For a th the mere presence of width is enough to switch nowrap off.
    bool fixed = Pixels(e->width, px) && px >= 1;
    if (e->tag == HTML_TAG_TD ? !fixed : !Has(e, u"width")) e->extra = 1;
  }
  SecondImage(e, host, oldSecond);
  Colour(e, u"bgcolor", e->ground);
  e->elementFlags |= HTML_ELMT_CELL;
}

void ConfigureMedia(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond) {
  // The suffix of the address provides the expected format, since no type is read here. The former
  // document goes along to the host.
  if (ATOM* src = Attr(e, u"src")) e->document = host->OnLinkedResource(src, SuffixFormat(src->item), e, 0, old);
  if (e->tag == HTML_TAG_VIDEO) {
    e->width = Number(e, u"width");
    e->height = Number(e, u"height");
    if (Has(e, u"controls")) e->mode = 1;
    if (Has(e, u"autoplay")) e->extra = 1;
    ATOM* poster = Attr(e, u"poster");
    e->second = poster ? host->OnLinkedResource(poster, SuffixFormat(poster->item), e, 0, oldSecond) : nullptr;
  } else {
    // Audio has no picture area of its own here and gets a label widget instead.
    GrantWidget(e, WdgtLabel, 0, 0, nullptr, nullptr, nullptr, 0, host);
  }
  host->MarkMedia();
  e->elementFlags |= HTML_ELMT_REPLACED;
}

void ConfigureButton(HTML_ELMT* e, ELMT_HOST* host) {
  Naming(e);
  ATOM* type = Attr(e, u"type");
  unsigned k = type && type->item.count ? HTML_RGST::FindSetting(type->item.data) : 0;
  unsigned id;
  if (k == HTML_SETTING_RESET)
    id = FORM_ID_RESET;
  else if (k == HTML_SETTING_SUBMIT || (type && !type->item.count))
    id = FORM_ID_SUBMIT;
  else
    id = host->OpenForm() ? int(FORM_ID_SUBMIT) : 0;
  // The value attribute is handed to the widget twice, in two separate arguments.
  ATOM* value = Attr(e, u"value");
  // A naming of 0 means there is no name slot, and the widget then gets a null name.
  GrantWidget(e, WdgtGate, id, Has(e, u"disabled") ? int(FORM_FLAG_DISABLED) : 0, e->naming ? e->slots.Lay(e->naming) : nullptr,
              value, value, 0, host);
}

// The per-tag work of the simple elements; 0 when the element is hidden.
int ConfigureByTag(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond, DCMT* oldMap) {
  unsigned tag = e->tag;
  switch (tag) {
  case HTML_TAG_A:
  case HTML_TAG_AREA: {
    Naming(e);
    if (ATOM* c = Attr(e, u"coords")) {
      // The list is made once and reused; ConfigureOne has already emptied it, so the coordinates
      // of an earlier pass do not pile up.
      if (!e->coordinates) e->coordinates = new LIST<int>;
      HTML_PRSR::Coordinate(c->item.data, *e->coordinates, 4);
    }
    e->mode = (unsigned char)Keyword(e, u"shape");
    ReferrerPolicy(e, host);
    if (tag == HTML_TAG_AREA) {
      // An area becomes a link only with an address that resolves and without nohref. It is not
      // rendered in either case.
      if (!Has(e, u"nohref") && ResolveInto(e, Attr(e, u"href"), host))
        e->elementFlags |= HTML_ELMT_HYPERLINK | HTML_ELMT_LINK;
      e->elementFlags |= HTML_ELMT_NOT_RENDERED;
      break;
    }
    if (Has(e, u"download")) e->extra = 1;
    // ResolveInto must succeed before the visited test, since that test reads e->address.
    if (ResolveInto(e, Attr(e, u"href"), host)) {
      e->elementFlags |= HTML_ELMT_HYPERLINK | HTML_ELMT_LINK;
      if (host->IsVisited(e->address)) {
        e->color = host->VisitedColour();
        e->state |= HTML_STATE_VISITED;
      } else {
        e->color = host->LinkColour();
      }
    } else if (Attr(e, u"href")) {
      // An address that does not resolve still makes a link, one never visited.
      e->elementFlags |= HTML_ELMT_LINK;
      // Without HTML_ELMT_HYPERLINK the descendants of this anchor are not marked as part of a
      // link when ConfigureOne reaches them.
      e->color = host->LinkColour();
    }
    break;
  }
  case HTML_TAG_AUDIO:
  case HTML_TAG_VIDEO: ConfigureMedia(e, host, old, oldSecond); break;
  case HTML_TAG_BASE:
    if (ATOM* href = Attr(e, u"href")) {
      ADDR a = host->ResolveAddress(href->item);
      // An address that does not resolve leaves the host's present base in force.
      if (a.IsValid()) host->SetBaseAddress(a);
    }
    if (ATOM* t = Attr(e, u"target")) host->SetBaseTarget(t);
    break;
  case HTML_TAG_BASEFONT: ConfigureBaseFont(e, host); break;
  case HTML_TAG_BLOCKQUOTE:
    Citation(e, host, oldSecond);
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_PARAGRAPH;
    break;
  case HTML_TAG_Q: Citation(e, host, oldSecond); break;
  case HTML_TAG_BODY: {
    SecondImage(e, host, oldSecond);
    Colour(e, u"text", e->color);
    Colour(e, u"bgcolor", e->ground);
    // Link colours belong to the host, not to the body element, because anchors ask the host for
    // them when they are configured.
    if (ATOM* l = Attr(e, u"link")) host->SetLinkColour(HTML_PRSR::Colorize(l->item.data));
    if (ATOM* v = Attr(e, u"vlink")) host->SetVisitedColour(HTML_PRSR::Colorize(v->item.data));
    ATOM* x = Attr(e, u"leftmargin");
    // The margin pairs are alternatives: leftmargin wins over marginwidth, and topmargin over
    // marginheight below.
    if (!x) x = Attr(e, u"marginwidth");
    if (x) e->across = (short)HTML_PRSR::Quantify(x->item.data);
    ATOM* y = Attr(e, u"topmargin");
    if (!y) y = Attr(e, u"marginheight");
    if (y) e->down = (short)HTML_PRSR::Quantify(y->item.data);
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_BODY;
    break;
  }
  case HTML_TAG_BR: e->mode = (unsigned char)Keyword(e, u"clear"); break;
  case HTML_TAG_BUTTON: ConfigureButton(e, host); break;
  case HTML_TAG_CANVAS:
  case HTML_TAG_SVG: {
    bool canvas = tag == HTML_TAG_CANVAS;
    // A canvas without sizes is 300 by 150, the HTML default. For an svg the -1 says that no size
    // was given.
    e->width = Has(e, u"width") ? Number(e, u"width") : (canvas ? 300 : -1);
    e->height = Has(e, u"height") ? Number(e, u"height") : (canvas ? 150 : -1);
    if (canvas) e->extra = 1;
    // An existing document is kept instead of making a new one, so configuring the element again
    // does not throw away what it holds.
    if (host->ShowsImages())
      e->document = old ? old : host->MakeInternalDocument(canvas ? CNFG_FORMAT_CANVAS : CNFG_FORMAT_SVG, e);
    e->elementFlags |= HTML_ELMT_REPLACED;
    // This state makes ConfigureOne hide the children of a canvas, so its fallback content is not
    // shown. An svg does not set it.
    if (canvas) e->state |= HTML_STATE_CONTENT_REPLACED;
    break;
  }
  case HTML_TAG_CAPTION:
    e->mode = (unsigned char)Keyword(e, u"align");
    e->elementFlags |= HTML_ELMT_CAPTION;
    break;
  case HTML_TAG_CENTER:
    e->align = HTML_SETTING_CENTER;
    e->elementFlags |= HTML_ELMT_BLOCK;
    break;
  case HTML_TAG_COL:
  case HTML_TAG_COLGROUP:
    e->width = Number(e, u"width");
    e->across = (short)Number(e, u"span");
    CellAlignment(e);
    e->elementFlags |= tag == HTML_TAG_COL ? HTML_ELMT_COLUMN : HTML_ELMT_COLUMN_GROUP;
    break;
  case HTML_TAG_DETAILS:
    // The open attribute is copied on the first configuration only, since Tail sets
    // HTML_STATE_CONFIGURED afterwards. Later passes leave the slot as it then stands.
    if (!(e->state & HTML_STATE_CONFIGURED)) e->slots[0] = Attr(e, u"open");
    break;
  case HTML_TAG_DIALOG:
    if (Has(e, u"open")) e->extra = 1;
    e->elementFlags |= HTML_ELMT_NOT_RENDERED;
    break;
  case HTML_TAG_DIR: e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_LIST; break;
  case HTML_TAG_DIV:
    e->align = (unsigned char)Keyword(e, u"align");
    e->elementFlags |= HTML_ELMT_BLOCK;
    break;
  case HTML_TAG_DL:
    e->across = 1;
    e->elementFlags |= HTML_ELMT_BLOCK;
    break;
  case HTML_TAG_EMBED: {
    e->attributeFlags |= HTML_ATTR_LOADS;
    e->width = Number(e, u"width");
    e->height = Number(e, u"height");
    HorizontalAlignment(e);
    ATOM* type = Attr(e, u"type");
    ATOM* src = Attr(e, u"src");
    // A type attribute wins over the suffix of the address. If its text leads to no format the
    // result is 0, and the suffix is not tried.
    unsigned format = type ? MimeFormat(type->item) : (src ? SuffixFormat(src->item) : 0);
    if (src) e->document = host->OnLinkedResource(src, format, e, 0, old);
    ResolveInto(e, Attr(e, u"pluginspage"), host);
    e->elementFlags |= HTML_ELMT_FOCUSABLE | HTML_ELMT_REPLACED;
    break;
  }
  case HTML_TAG_FONT: {
    Colour(e, u"color", e->color);
    int face = RegisterFace(e, host);
    if (face >= 0) e->width = face;
    // The base size is passed along so that a relative size such as "+1" can be counted from it.
    if (ATOM* s = Attr(e, u"size")) e->height = int(HTML_PRSR::Leverage(s->item.data, host->BaseFontSize()));
    e->attributeFlags |= HTML_ATTR_FONT_HINTS;
    break;
  }
  case HTML_TAG_FORM:
    Naming(e);
    e->elementFlags |= HTML_ELMT_BLOCK;
    if (!host->DisplaysForms()) e->state |= HTML_STATE_HIDDEN;
    break;
  case HTML_TAG_FRAMESET: {
    if (!e->coordinates) e->coordinates = new LIST<int>;
    // Rows and columns go into the same list; the last argument, 1 or 2, accompanies each kind.
    if (ATOM* r = Attr(e, u"rows")) HTML_PRSR::Coordinate(r->item.data, *e->coordinates, 1);
    if (ATOM* c = Attr(e, u"cols")) HTML_PRSR::Coordinate(c->item.data, *e->coordinates, 2);
    if (IsYesText(Attr(e, u"frameborder"))) {
      e->mode = 2;
      e->extra = 7;
      e->attributeFlags |= HTML_ATTR_BORDER_HINTS;
    }
    e->elementFlags |= HTML_ELMT_BODY;
    if (!host->ShowsFrames()) e->state |= HTML_STATE_HIDDEN;
    break;
  }
  case HTML_TAG_H1:
  case HTML_TAG_H2:
  case HTML_TAG_H3:
  case HTML_TAG_H4:
  case HTML_TAG_H5:
  case HTML_TAG_H6:
    e->align = (unsigned char)Keyword(e, u"align");
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_HEADING;
    break;
  case HTML_TAG_HR:
    e->width = Number(e, u"width");
    e->height = Number(e, u"size");
    e->mode = (unsigned char)Keyword(e, u"align");
    if (Has(e, u"noshade")) e->extra = 1;
    e->elementFlags |= HTML_ELMT_BLOCK;
    break;
  case HTML_TAG_HTML:
    e->elementFlags |= HTML_ELMT_BLOCK;
    e->attributeFlags |= HTML_ATTR_FONT_HINTS;
    break;
  case HTML_TAG_ISINDEX:
    GrantWidget(e, WdgtText, FORM_ID_ISINDEX, 0, nullptr, Attr(e, u"prompt"), nullptr, 0, host);
    break;
  case HTML_TAG_KEYGEN:
    Naming(e);
    e->elementFlags |= HTML_ELMT_NOT_RENDERED;
    break;
  case HTML_TAG_LI:
    // A missing value is stored as 0 here, not as the -1 that the reset leaves.
    e->across = Has(e, u"value") ? (short)Number(e, u"value") : 0;
    e->mode = (unsigned char)ListType(Attr(e, u"type"));
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_LIST_ITEM;
    break;
  case HTML_TAG_MAP:
  case HTML_TAG_OUTPUT: Naming(e); break;
  case HTML_TAG_METER:
  case HTML_TAG_PROGRESS: GrantWidget(e, WdgtLabel, 0, 0, nullptr, nullptr, nullptr, 0, host); break;
  case HTML_TAG_NOEMBED:
  case HTML_TAG_NOFRAMES:
  case HTML_TAG_NOSCRIPT: {
    e->elementFlags |= HTML_ELMT_BLOCK;
    // Fallback content is hidden exactly when the host does provide the feature it stands in for.
    bool hide = tag == HTML_TAG_NOEMBED ? host->ShowsImages()
                : tag == HTML_TAG_NOFRAMES ? host->ShowsFrames()
                                           : host->RunsScripts();
    if (hide) e->state |= HTML_STATE_HIDDEN;
    break;
  }
  case HTML_TAG_OL:
  case HTML_TAG_UL:
    // An ordered list counts from its start attribute, or from 1 without one. An unordered list
    // takes 1 whatever the attribute says.
    e->across = tag == HTML_TAG_UL ? 1 : Has(e, u"start") ? (short)Number(e, u"start") : 1;
    e->mode = (unsigned char)ListType(Attr(e, u"type"));
    if (Has(e, u"compact")) e->extra = 1;
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_LIST;
    break;
  case HTML_TAG_P:
    e->align = (unsigned char)Keyword(e, u"align");
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_PARAGRAPH;
    break;
  case HTML_TAG_PICTURE: e->state |= HTML_STATE_TRANSPARENT; break;
  case HTML_TAG_PRE:
    e->width = Number(e, u"width");
    e->elementFlags |= HTML_ELMT_BLOCK | HTML_ELMT_PRE | HTML_ELMT_PARAGRAPH;
    break;
  case HTML_TAG_SOURCE:
    // A source acts on its parent, marking that a video or picture has sources. The parent is
    // configured before its children, so its reset of extra has already happened.
    if (HTML_ELMT* parent = e->LayStemElement()) {
      if (parent->tag == HTML_TAG_VIDEO) parent->extra = 2;
      if (parent->tag == HTML_TAG_PICTURE) parent->extra = 1;
    }
    e->elementFlags |= HTML_ELMT_NOT_RENDERED;
    break;
  case HTML_TAG_SPAN: e->align = (unsigned char)Keyword(e, u"align"); break;
  case HTML_TAG_SUMMARY: {
    e->elementFlags |= HTML_ELMT_BLOCK;
    HTML_ELMT* parent = e->LayStemElement();
    // Only a summary directly inside details gets this flag, which Tail then uses to put it in the
    // tab order under every tabulation mode.
    if (parent && parent->tag == HTML_TAG_DETAILS) e->elementFlags |= HTML_ELMT_SUMMARY;
    break;
  }
  case HTML_TAG_TABLE: ConfigureTable(e, host, oldSecond); break;
  case HTML_TAG_TBODY:
  case HTML_TAG_THEAD:
  case HTML_TAG_TFOOT:
    e->align = (unsigned char)Keyword(e, u"align");
    e->valign = (unsigned char)Keyword(e, u"valign");
    e->mode = (unsigned char)FirstCharacter(e, u"char");
    e->elementFlags |= tag == HTML_TAG_TBODY   ? HTML_ELMT_BODY_GROUP
                       : tag == HTML_TAG_THEAD ? HTML_ELMT_HEAD_GROUP
                                               : HTML_ELMT_FOOT_GROUP;
    break;
  case HTML_TAG_TD:
  case HTML_TAG_TH: ConfigureCell(e, host, oldSecond); break;
  case HTML_TAG_TR:
    e->height = Number(e, u"height");
    CellAlignment(e);
    SecondImage(e, host, oldSecond);
    Colour(e, u"bgcolor", e->ground);
    e->elementFlags |= HTML_ELMT_ROW;
    break;
  case HTML_TAG_TRACK:
    if (ATOM* src = Attr(e, u"src")) e->document = host->OnLinkedResource(src, SuffixFormat(src->item), e, 0, old);
    e->elementFlags |= HTML_ELMT_NOT_RENDERED;
    break;
  case HTML_TAG_ADDRESS:
  case HTML_TAG_ARTICLE:
  case HTML_TAG_ASIDE:
  case HTML_TAG_DD:
  case HTML_TAG_DT:
  case HTML_TAG_FIELDSET:
  case HTML_TAG_FIGCAPTION:
  case HTML_TAG_FIGURE:
  case HTML_TAG_FOOTER:
  case HTML_TAG_HEADER:
  case HTML_TAG_HGROUP:
  case HTML_TAG_MAIN:
  case HTML_TAG_NAV:
  case HTML_TAG_SECTION: e->elementFlags |= HTML_ELMT_BLOCK; break;
  case HTML_TAG_DATALIST:
  case HTML_TAG_HEAD:
  case HTML_TAG_MENU:
  case HTML_TAG_MENUITEM:
  case HTML_TAG_OPTGROUP:
  case HTML_TAG_OPTION:
  case HTML_TAG_TEMPLATE:
  case HTML_TAG_TITLE: e->elementFlags |= HTML_ELMT_NOT_RENDERED; break;
  case HTML_TAG_LINK: ConfigureLink(e, host, old); break;
  case HTML_TAG_META: ConfigureMeta(e, host); break;
  case HTML_TAG_SCRIPT: ConfigureScript(e, host, old); break;
  case HTML_TAG_STYLE: ConfigureStyle(e, host); break;
  case HTML_TAG_IMG: ConfigureImage(e, host, old, oldSecond, oldMap); break;
  case HTML_TAG_FRAME: ConfigureFrame(e, host, old, oldSecond); break;
  case HTML_TAG_IFRAME: ConfigureInlineFrame(e, host, old, oldSecond); break;
  case HTML_TAG_OBJECT: ConfigureObject(e, host, old, oldMap); break;
  case HTML_TAG_PARAM: ConfigureParam(e, host); break;
  case HTML_TAG_INPUT: ConfigureInput(e, host, old); break;
  case HTML_TAG_SELECT: ConfigureSelect(e, host); break;
  case HTML_TAG_TEXTAREA: ConfigureTextArea(e, host); break;
  default:
    // Tags numbered above the base are custom ones, and something is built only for those the host
    // has a definition for.
    if (tag > HTML_TAG_CUSTOM_BASE && host->FindHandicraft(tag)) host->BuildHandicrafts(e);
    break;
  }
  // ConfigureOne does not use this value but reads HTML_STATE_HIDDEN, so a case that hides its
  // element has to set that state.
  return 1;
}

// tabindex: optional spaces, an optional sign, then digits.
int TabIndex(const ATOM* a) {
  const char16_t* p = a->item.data;
  long i = 0, n = a->item.count;
  while (i < n && p[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  // Reading stops once the value reaches 65536, so a long run of digits cannot overflow. Text
  // after the digits is ignored: " -3x" gives -3, and text without digits gives 0.
  long v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9' && v < 0x10000) v = v * 10 + (p[i++] - '0');
  return negative ? -int(v) : int(v);
}

void Tail(HTML_ELMT* e, ELMT_HOST* host, unsigned flags, DCMT* old) {
  // Style attribute.
  ATOM* style = e->slots[HTML_KEY_STYLE];
  if (((style && !e->specificRule) || (e->redraw & HTML_REDRAW_STYLE_ATTRIBUTE)) && host->AppliesAuthorStyles() &&
      host->DefaultStyleType() == CNFG_FORMAT_CSS) {
    if (STYL_MNGR* styles = host->Styles()) {
      TEXT<char16_t> text;
      // When the attribute is gone but its redraw bit is set, an empty text is analysed in its
      // place.
      if (style) text = style->item;
      styles->Analyze(text, nullptr, e, -1, nullptr,
                      e->elementFlags & HTML_ELMT_SHEET ? CNFG_STYLE_ATTRIBUTE_OF_SHEET : CNFG_STYLE_ATTRIBUTE);
    }
  }
  // Tab order.
  if (e->elementFlags & HTML_ELMT_NOT_RENDERED) {
    e->tabOrder = 0;
  } else if (ATOM* t = e->slots[HTML_KEY_TABINDEX]) {
    int n = TabIndex(t);
    // The order is stored in its own code: a positive tabindex stays as it is, 0 becomes -1 and a
    // negative one becomes 0, which takes the element out of the tab order. So 5, 0 and -2 become
    // 5, -1 and 0.
    e->tabOrder = short(n > 0 ? n : n == 0 ? -1 : 0);
  } else {
    unsigned mode = host->TabulationMode();
    // Without a tabindex the flags decide. Summaries are always included, controls from
    // CNFG_TAB_WIDGETS up and links from CNFG_TAB_LINKS up, which is why the tag's work must have
    // set the flags already.
    unsigned mask = HTML_ELMT_SUMMARY | (mode >= CNFG_TAB_WIDGETS ? unsigned(HTML_ELMT_CONTROL) : 0u) |
                    (mode >= CNFG_TAB_LINKS ? unsigned(HTML_ELMT_LINK) : 0u);
    e->tabOrder = short(e->elementFlags & mask ? -1 : 0);
  }
  if (e->slots[HTML_KEY_TITLE]) e->attributeFlags |= HTML_ATTR_TITLE;
  // Editability; replaced elements and controls never are.
  if (!(e->elementFlags & (HTML_ELMT_NOT_RENDERED | HTML_ELMT_FRAMED | HTML_ELMT_REPLACED | HTML_ELMT_CONTROL))) {
    if (ATOM* c = e->FindProperty(u"contenteditable")) {
      // An empty value means the same as "true". Any text other than "true" and "false" leaves the
      // flag as it stands.
      if (!c->item.count || c->item == u"true") {
        e->attributeFlags |= HTML_ATTR_EDITABLE;
        // Editable content must be reachable by keyboard, so an order of 0 becomes -1. This has to
        // come after the tab order is settled above.
        if (e->tabOrder == 0) e->tabOrder = -1;
      } else if (c->item == u"false") {
        e->attributeFlags &= ~HTML_ATTR_EDITABLE;
      }
    }
  }
  // Redraw word.
  e->redraw &= ~unsigned(HTML_REDRAW_CONFIGURE | HTML_REDRAW_STYLE_ATTRIBUTE);
  // The first matching case wins: an element that shows nothing of its own loses its redraw bits,
  // a newly opened one is drawn for the first time, and otherwise only a changed document asks for
  // a redraw.
  if ((e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & (HTML_STATE_TRANSPARENT | HTML_STATE_HIDDEN)))
    e->redraw &= ~unsigned(HTML_REDRAW_CLEARED);
  else if (flags & HTML_CONFIGURE_OPENED)
    e->redraw |= HTML_REDRAW_FIRST;
  else if (e->document != old)
    e->redraw |= HTML_REDRAW_DOCUMENT;
  // These bits describe the previous document and would be wrong for the new one.
  if (e->document != old) e->state &= ~unsigned(HTML_STATE_DOCUMENT_BITS);
  e->state |= HTML_STATE_CONFIGURED;
}

// One element, its parent already configured.
int ConfigureOne(HTML_ELMT* e, ELMT_HOST* host, unsigned flags) {
  // Tested again here because ConfigureElement also calls this for ancestors it has not checked.
  if ((e->flags & HTML_NODE_REMOVED) || (e->elementFlags & HTML_ELMT_GENERATED)) return 0;
  // A hidden element is left untouched, its waiting bit included, until something else clears that
  // state.
  if (e->state & HTML_STATE_HIDDEN) return 0;
  // The old documents are saved before the reset, since the steps pass them to the host and Tail
  // compares the document with the old one.
  DCMT* old = e->document;
  DCMT* oldSecond = e->second;
  DCMT* oldMap = e->map;
  e->document = nullptr;
  e->color = e->ground = 0;
  // Sizes start at -1 for "not given", because 0 is a value an attribute may really hold.
  e->width = e->height = -1;
  e->across = e->down = -1;
  e->elementFlags = 0;
  e->form = nullptr;
  e->naming = 0;
  e->attributeFlags = 0;
  e->align = e->valign = e->mode = e->extra = 0;
  e->address = ADDR();
  // The list itself stays allocated and only its contents go.
  if (e->coordinates) e->coordinates->Erase();
  e->state &= ~unsigned(HTML_STATE_CONTENT_REPLACED | HTML_STATE_TRANSPARENT | HTML_STATE_HIDDEN);
  // Flags are assigned here but added to from here on, so an element this high in the tree without
  // HTML_NODE_BASIC stays unrendered whatever its tag adds.
  if (e->depth <= 2 && !(e->flags & HTML_NODE_BASIC)) e->elementFlags = HTML_ELMT_NOT_RENDERED;
  if (HTML_ELMT* parent = e->LayStemElement()) {
    // Only the bits in HTML_ATTR_INHERITED pass down; the parent's own hints do not.
    e->attributeFlags |= parent->attributeFlags & HTML_ATTR_INHERITED;
    // Everything inside a link counts as part of it and shares its visited state. An inner anchor
    // is left out because it settles its own address.
    if (e->tag != HTML_TAG_A && (parent->elementFlags & HTML_ELMT_HYPERLINK)) {
      e->elementFlags |= HTML_ELMT_HYPERLINK;
      e->state |= parent->state & HTML_STATE_VISITED;
    }
    if (parent->elementFlags & (HTML_ELMT_NOT_RENDERED | HTML_ELMT_WIDGET_CONTENT))
      e->elementFlags |= HTML_ELMT_NOT_RENDERED;
    // Children of replaced or hidden content stop here, before the tag's work and Tail, so nothing
    // is loaded and no widget is made for them. Being hidden themselves, they pass this on to
    // their own children.
    if (parent->state & (HTML_STATE_CONTENT_REPLACED | HTML_STATE_HIDDEN)) {
      e->state |= HTML_STATE_HIDDEN;
      return 0;
    }
  }
  ConfigureByTag(e, host, old, oldSecond, oldMap);
  Tail(e, host, flags, old);
  // The result is 1 when the element is to be shown and 0 when its tag's work has hidden it.
  return e->state & HTML_STATE_HIDDEN ? 0 : 1;
}

}  // namespace

int ConfigureElement(HTML_ELMT* element, ELMT_HOST* host, unsigned flags) {
  if (!element || !host) return 0;
  if ((element->flags & HTML_NODE_REMOVED) || (element->elementFlags & HTML_ELMT_GENERATED)) return 0;
  // Ancestors waiting for configuration go first, outermost first, walked
  // without recursion however deep the tree.
  LIST<HTML_ELMT*> pending;
  // Inserting at the front turns the upward walk into outermost-first order. The walk ends at the
  // first ancestor that is not waiting: with div and p waiting above an em, the list is div, p.
  for (HTML_ELMT* p = element->LayStemElement(); p && (p->redraw & HTML_REDRAW_CONFIGURE); p = p->LayStemElement())
    pending.InsertItem(&p, 0);
  // Ancestors get flags of 0, so HTML_CONFIGURE_OPENED and its first-time redraw apply to the
  // requested element alone.
  for (LIST<HTML_ELMT*>::ITER it = pending; it; ++it) ConfigureOne(*it, host, 0);
  return ConfigureOne(element, host, flags);
}

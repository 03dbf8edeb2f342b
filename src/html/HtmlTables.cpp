// The HTML vocabulary: tags with their own attributes and content-model words,
// event hooks and attribute keywords, each sorted in the registry collation.
#include "html/HtmlRegistry.h"

// Static vocabulary that turns HTML names into small numbers and back, where an entry's number is
// simply its position. The arrays up here hold the attribute names particular to one tag each.
// HtmlTagTable then ties a tag's name to its array, a count and a content-model word, while
// HtmlGlobalKeyTable holds the keys counted ahead of those private names. Event hooks and keyword
// values have tables of their own, so neither kind appears in the per-tag arrays. Everything is
// constant data with no code to run, so inserting, removing or reordering an entry renumbers
// whatever follows it.
static const char* const HtmlAKey[] = {"ACCESSKEY", "CHARSET", "COORDS", "DIR", "DOWNLOAD", "HREF", "HREFLANG", "NAME", "REFERRERPOLICY", "REL", "REV", "ROLE", "SHAPE", "TARGET", "TYPE"};
// One name still gets an array, so the tag row can point at it like any other. Many tags hold just
// DIR, yet each has a separate array: giving ABBR another name leaves ACRONYM and ADDRESS as they
// were. DIR is listed tag by tag because HtmlGlobalKeyTable does not contain it.
static const char* const HtmlABBRKey[] = {"DIR"};
static const char* const HtmlACRONYMKey[] = {"DIR"};
static const char* const HtmlADDRESSKey[] = {"DIR"};
// A name's position belongs to its own list and can't be carried to another tag: counting from 0,
// HREF is 4 here, 5 in HtmlAKey and 0 in HtmlBASEKey.
static const char* const HtmlAREAKey[] = {"ACCESSKEY", "ALT", "COORDS", "DIR", "HREF", "NAME", "NOHREF", "REFERRERPOLICY", "SHAPE", "TARGET"};
static const char* const HtmlARTICLEKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlASIDEKey[] = {"ACCESSKEY", "DIR"};
// These ten names all recur in HtmlVIDEOKey, but at shifted positions: LOOP is 5 here and 7 there,
// since CONTROLSLIST and HEIGHT come before it.
static const char* const HtmlAUDIOKey[] = {"ACCESSKEY", "AUTOPLAY", "CONTROLS", "CROSSORIGIN", "DIR", "LOOP", "MEDIAGROUP", "NONCE", "PRELOAD", "SRC"};
static const char* const HtmlBKey[] = {"DIR"};
static const char* const HtmlBASEKey[] = {"HREF", "TARGET"};
static const char* const HtmlBASEFONTKey[] = {"COLOR", "FACE", "SIZE"};
static const char* const HtmlBDIKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlBDOKey[] = {"DIR"};
static const char* const HtmlBIGKey[] = {"DIR"};
static const char* const HtmlBLOCKQUOTEKey[] = {"CITE", "DIR"};
// LINK and TEXT are attributes here and tags in HtmlTagTable. The two sets of numbers are
// separate, so the shared spelling doesn't clash.
static const char* const HtmlBODYKey[] = {"ALINK", "BACKGROUND", "BGCOLOR", "DIR", "LEFTMARGIN", "LINK", "MARGINHEIGHT", "MARGINWIDTH", "TEXT", "TOPMARGIN", "VLINK"};
static const char* const HtmlBRKey[] = {"CLEAR"};
static const char* const HtmlBUTTONKey[] = {"ACCESSKEY", "DIR", "DISABLED", "NAME", "ROLE", "TYPE", "VALUE"};
static const char* const HtmlCANVASKey[] = {"ACCESSKEY", "DIR", "HEIGHT", "WIDTH"};
static const char* const HtmlCAPTIONKey[] = {"ALIGN", "DIR"};
static const char* const HtmlCENTERKey[] = {"DIR"};
static const char* const HtmlCIRCLEKey[] = {"CX", "CY", "R"};
static const char* const HtmlCITEKey[] = {"DIR"};
static const char* const HtmlCLIPPATHKey[] = {"CLIPPATHUNITS"};
static const char* const HtmlCODEKey[] = {"DIR"};
// COL and COLGROUP take the same seven names in the same order, so both rows count 15. Add a name
// to one alone and the shared positions drift apart.
static const char* const HtmlCOLKey[] = {"ALIGN", "CHAR", "CHAROFF", "DIR", "SPAN", "VALIGN", "WIDTH"};
static const char* const HtmlCOLGROUPKey[] = {"ALIGN", "CHAR", "CHAROFF", "DIR", "SPAN", "VALIGN", "WIDTH"};
static const char* const HtmlDATAKey[] = {"ACCESSKEY", "DIR", "VALUE"};
static const char* const HtmlDATALISTKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlDDKey[] = {"DIR"};
// ROLE isn't among the global keys either, so a tag without it in its own list has no entry for it
// at all.
static const char* const HtmlDEFSKey[] = {"ROLE"};
static const char* const HtmlDELKey[] = {"CITE", "DATETIME", "DIR"};
static const char* const HtmlDETAILSKey[] = {"ACCESSKEY", "DIR", "OPEN"};
static const char* const HtmlDFNKey[] = {"DIR"};
static const char* const HtmlDIALOGKey[] = {"ACCESSKEY", "DIR", "OPEN"};
// The tag DIR has an attribute also spelled DIR; the array name refers to the tag, the string to
// the attribute.
static const char* const HtmlDIRKey[] = {"DIR"};
static const char* const HtmlDIVKey[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlDLKey[] = {"DIR"};
static const char* const HtmlDTKey[] = {"DIR"};
static const char* const HtmlELLIPSEKey[] = {"CX", "CY", "RX", "RY"};
static const char* const HtmlEMKey[] = {"DIR"};
static const char* const HtmlEMBEDKey[] = {"ALIGN", "ARCHIVE", "BGCOLOR", "HEIGHT", "HSPACE", "MENU", "NAME", "NONCE", "PLUGINSPAGE", "QUALITY", "SRC", "TYPE", "VSPACE", "WIDTH", "WMODE"};
static const char* const HtmlFIELDSETKey[] = {"DIR"};
static const char* const HtmlFIGCAPTIONKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlFIGUREKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlFONTKey[] = {"COLOR", "FACE", "SIZE"};
static const char* const HtmlFOOTERKey[] = {"ACCESSKEY", "DIR"};
// An underscore stands where markup writes a hyphen, as in accept-charset. A name that is a prefix
// of another sorts first, hence ACCEPT before ACCEPT_CHARSET.
static const char* const HtmlFORMKey[] = {"ACCEPT", "ACCEPT_CHARSET", "ACTION", "DIR", "ENCTYPE", "METHOD", "NAME", "TARGET"};
static const char* const HtmlFRAMEKey[] = {"FRAMEBORDER", "LONGDESC", "MARGINHEIGHT", "MARGINWIDTH", "NAME", "NONCE", "NORESIZE", "SCROLLING", "SRC"};
// OnOpeningTag in the tree code gives an outer FRAMESET the element already made for BODY and
// overwrites its tag. One element can therefore pass from BODY's eleven names to these three, and
// a position learnt under the old tag no longer names the same attribute.
static const char* const HtmlFRAMESETKey[] = {"COLS", "FRAMEBORDER", "ROWS"};
static const char* const HtmlGKey[] = {"ROLE"};
// The six heading levels keep identical lists, so a position found for one level, such as ROLE at
// 2, holds for the other five. An edit to one needs the same edit in the rest to keep that true.
static const char* const HtmlH1Key[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlH2Key[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlH3Key[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlH4Key[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlH5Key[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlH6Key[] = {"ALIGN", "DIR", "ROLE"};
static const char* const HtmlHEADKey[] = {"DIR", "PROFILE"};
static const char* const HtmlHEADERKey[] = {"ACCESSKEY", "DIR", "ROLE"};
static const char* const HtmlHGROUPKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlHRKey[] = {"ALIGN", "DIR", "NOSHADE", "SIZE", "WIDTH"};
// With a page present, HTML_TREE::Configure creates the HTML, HEAD and BODY elements before any
// tag arrives. Attributes from these tags are later loaded into those existing elements, not into
// new ones.
static const char* const HtmlHTMLKey[] = {"DIR", "ITEMSCOPE", "ITEMTYPE", "VERSION"};
static const char* const HtmlIKey[] = {"DIR"};
// Sixteen names, the longest length here, shared with IMG, INPUT, TD, TH and VIDEO. Together with
// the eight global entries that makes 24. Before adding a seventeenth to any of them, check
// HTML_KEY_SLOTS, which bounds the slot lookup in FindNamedElement.
static const char* const HtmlIFRAMEKey[] = {"ALIGN", "FRAMEBORDER", "HEIGHT", "LOADING", "LONGDESC", "MARGINHEIGHT", "MARGINWIDTH", "NAME", "NONCE", "REFERRERPOLICY", "SANDBOX", "SCROLLING", "SEAMLESS", "SRC", "SRCDOC", "WIDTH"};
// This is the SVG element, which refers to its picture through HREF; the HTML one is IMG below,
// which uses SRC. The two are separate tags with separate numbers.
static const char* const HtmlIMAGEKey[] = {"HEIGHT", "HREF", "PRESERVEASPECTRATIO", "WIDTH", "X", "Y"};
static const char* const HtmlIMGKey[] = {"ALIGN", "ALT", "BORDER", "DIR", "HEIGHT", "HSPACE", "ISMAP", "LOADING", "LONGDESC", "NAME", "SIZES", "SRC", "SRCSET", "USEMAP", "VSPACE", "WIDTH"};
static const char* const HtmlINPUTKey[] = {"ACCESSKEY", "ALT", "AUTOFOCUS", "CHECKED", "DIR", "DISABLED", "HEIGHT", "MAXLENGTH", "NAME", "PLACEHOLDER", "READONLY", "SIZE", "SRC", "TYPE", "VALUE", "WIDTH"};
static const char* const HtmlINSKey[] = {"CITE", "DATETIME", "DIR"};
static const char* const HtmlISINDEXKey[] = {"DIR", "PROMPT"};
static const char* const HtmlKBDKey[] = {"DIR"};
static const char* const HtmlKEYGENKey[] = {"ACCESSKEY", "CHALLENGE", "DIR", "DISABLED", "FORM", "KEYTYPE", "NAME"};
static const char* const HtmlLABELKey[] = {"ACCESSKEY", "DIR", "FOR"};
static const char* const HtmlLEGENDKey[] = {"ACCESSKEY", "ALIGN", "DIR"};
static const char* const HtmlLIKey[] = {"COMPACT", "DIR", "ROLE", "TYPE", "VALUE"};
static const char* const HtmlLINEKey[] = {"X1", "X2", "Y1", "Y2"};
// Both gradient tags carry the same merged list: the end points X1 to Y2 that a linear gradient
// uses, and the CX, CY and R that a radial one uses. Positions therefore agree between them, with
// R at 5 in each.
static const char* const HtmlLINEARGRADIENTKey[] = {"CX", "CY", "GRADIENTTRANSFORM", "GRADIENTUNITS", "HREF", "R", "X1", "X2", "Y1", "Y2"};
static const char* const HtmlLINKKey[] = {"AS", "CHARSET", "CROSSORIGIN", "DIR", "HREF", "HREFLANG", "MEDIA", "NONCE", "REFERRERPOLICY", "REL", "REV", "ROLE", "SIZES", "TARGET", "TYPE"};
static const char* const HtmlMAINKey[] = {"ACCESSKEY", "DIR"};
// NAME is at 1 here but at 7 in HtmlAKey. With the eight global entries counted first, that gives
// 9 for MAP and 15 for A. A differing place like this is why FindNamedElement reads the slot from
// each element's own naming field instead of using one constant.
static const char* const HtmlMAPKey[] = {"DIR", "NAME"};
static const char* const HtmlMARKKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlMASKKey[] = {"HEIGHT", "MASKCONTENTUNITS", "MASKUNITS", "WIDTH", "X", "Y"};
static const char* const HtmlMENUKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlMENUITEMKey[] = {"ACCESSKEY", "CHECKED", "COMMAND", "DEFAULT", "DIR", "DISABLED", "ICON", "LABEL", "RADIOGROUP", "TYPE"};
// HTTP_EQUIV is the http-equiv of markup, written with an underscore like ACCEPT_CHARSET.
static const char* const HtmlMETAKey[] = {"CHARSET", "CONTENT", "DIR", "HTTP_EQUIV", "ITEMPROP", "NAME", "NONCE", "PROPERTY", "SCHEME"};
static const char* const HtmlMETERKey[] = {"ACCESSKEY", "DIR", "HIGH", "LOW", "MAX", "MIN", "OPTIMUM", "VALUE"};
static const char* const HtmlNAVKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlNOBRKey[] = {"DIR"};
static const char* const HtmlNOEMBEDKey[] = {"DIR"};
static const char* const HtmlNOFRAMESKey[] = {"DIR"};
static const char* const HtmlNOSCRIPTKey[] = {"DIR"};
static const char* const HtmlOBJECTKey[] = {"ALIGN", "BORDER", "DATA", "DECLARE", "DIR", "FORM", "HEIGHT", "HSPACE", "NAME", "NONCE", "STANDBY", "TYPE", "USEMAP", "VSPACE", "WIDTH"};
static const char* const HtmlOLKey[] = {"COMPACT", "DIR", "ROLE", "START", "TYPE"};
static const char* const HtmlOPTGROUPKey[] = {"DIR", "DISABLED", "LABEL"};
static const char* const HtmlOPTIONKey[] = {"DIR", "DISABLED", "LABEL", "SELECTED", "VALUE"};
static const char* const HtmlOUTPUTKey[] = {"ACCESSKEY", "DIR", "FOR", "FORM", "NAME"};
static const char* const HtmlPKey[] = {"ALIGN", "DIR"};
static const char* const HtmlPARAMKey[] = {"NAME", "TYPE", "VALUE", "VALUETYPE"};
static const char* const HtmlPATHKey[] = {"D"};
static const char* const HtmlPATTERNKey[] = {"HEIGHT", "HREF", "PATTERNCONTENTUNITS", "PATTERNTRANSFORM", "PATTERNUNITS", "VIEWBOX", "WIDTH", "X", "Y"};
static const char* const HtmlPICTUREKey[] = {"TYPE"};
static const char* const HtmlPOLYGONKey[] = {"POINTS"};
static const char* const HtmlPOLYLINEKey[] = {"POINTS"};
static const char* const HtmlPREKey[] = {"DIR", "WIDTH"};
static const char* const HtmlPROGRESSKey[] = {"ACCESSKEY", "DIR", "MAX", "VALUE"};
static const char* const HtmlQKey[] = {"CITE", "DIR"};
static const char* const HtmlRADIALGRADIENTKey[] = {"CX", "CY", "GRADIENTTRANSFORM", "GRADIENTUNITS", "HREF", "R", "X1", "X2", "Y1", "Y2"};
static const char* const HtmlRECTKey[] = {"HEIGHT", "RX", "RY", "WIDTH", "X", "Y"};
static const char* const HtmlSKey[] = {"DIR"};
static const char* const HtmlSAMPKey[] = {"DIR"};
// NOMODULE precedes NONCE because the third letter decides, M before N. Place a new name by full
// spelling, not by grouping related attributes.
static const char* const HtmlSCRIPTKey[] = {"ASYNC", "CHARSET", "DEFER", "LANGUAGE", "NOMODULE", "NONCE", "REFERRERPOLICY", "SRC", "TYPE"};
static const char* const HtmlSECTIONKey[] = {"ACCESSKEY", "DIR"};
static const char* const HtmlSELECTKey[] = {"DIR", "DISABLED", "MULTIPLE", "NAME", "SIZE"};
static const char* const HtmlSMALLKey[] = {"DIR"};
static const char* const HtmlSOURCEKey[] = {"HEIGHT", "MEDIA", "SIZES", "SRC", "SRCSET", "TYPE", "WIDTH"};
static const char* const HtmlSPANKey[] = {"ALIGN", "DIR", "ROLE"};
// STOP_COLOR and STOP_OPACITY stand for the hyphenated stop-color and stop-opacity of SVG.
static const char* const HtmlSTOPKey[] = {"OFFSET", "STOP_COLOR", "STOP_OPACITY"};
static const char* const HtmlSTRIKEKey[] = {"DIR"};
static const char* const HtmlSTRONGKey[] = {"DIR"};
static const char* const HtmlSTYLEKey[] = {"DIR", "MEDIA", "NONCE", "REFERRERPOLICY", "TYPE"};
static const char* const HtmlSUBKey[] = {"DIR"};
static const char* const HtmlSUMMARYKey[] = {"ACCESSKEY", "DIR", "ROLE"};
static const char* const HtmlSUPKey[] = {"DIR"};
// X comes before XLINK and XMLNS as their prefix, and Y follows them, so the coordinate pair isn't
// adjacent here as it is in HtmlRECTKey.
static const char* const HtmlSVGKey[] = {"HEIGHT", "PRESERVEASPECTRATIO", "SPACE", "VERSION", "VIEWBOX", "WIDTH", "X", "XLINK", "XMLNS", "Y"};
static const char* const HtmlTABLEKey[] = {"ALIGN", "BACKGROUND", "BGCOLOR", "BORDER", "CELLPADDING", "CELLSPACING", "DIR", "FRAME", "HEIGHT", "RULES", "SUMMARY", "WIDTH"};
// TBODY, TFOOT and THEAD share these five names and positions; keep the three lists in step.
static const char* const HtmlTBODYKey[] = {"ALIGN", "CHAR", "CHAROFF", "DIR", "VALIGN"};
// Identical to HtmlTHKey, name for name, so code handling a cell can use the same positions for
// both kinds. Both are already at the sixteen-name maximum.
static const char* const HtmlTDKey[] = {"ABBR", "ALIGN", "AXIS", "BACKGROUND", "BGCOLOR", "CHAR", "CHAROFF", "COLSPAN", "DIR", "HEADERS", "HEIGHT", "NOWRAP", "ROWSPAN", "SCOPE", "VALIGN", "WIDTH"};
static const char* const HtmlTEMPLATEKey[] = {"ACCESSKEY", "DIR"};
// The SVG tag TEXT, not character data. Text between tags becomes an HTML_TEXT record in
// OnTextRecord, which takes no attributes and consults no list.
static const char* const HtmlTEXTKey[] = {"DX", "DY", "X", "Y"};
static const char* const HtmlTEXTAREAKey[] = {"COLS", "DIR", "DISABLED", "NAME", "PLACEHOLDER", "READONLY", "ROWS"};
static const char* const HtmlTFOOTKey[] = {"ALIGN", "CHAR", "CHAROFF", "DIR", "VALIGN"};
static const char* const HtmlTHKey[] = {"ABBR", "ALIGN", "AXIS", "BACKGROUND", "BGCOLOR", "CHAR", "CHAROFF", "COLSPAN", "DIR", "HEADERS", "HEIGHT", "NOWRAP", "ROWSPAN", "SCOPE", "VALIGN", "WIDTH"};
static const char* const HtmlTHEADKey[] = {"ALIGN", "CHAR", "CHAROFF", "DIR", "VALIGN"};
static const char* const HtmlTIMEKey[] = {"ACCESSKEY", "DATETIME", "DIR"};
// The attribute called title is a global key, so it is absent here; this list belongs to the TITLE
// tag.
static const char* const HtmlTITLEKey[] = {"DIR"};
static const char* const HtmlTRKey[] = {"ALIGN", "BACKGROUND", "BGCOLOR", "CHAR", "CHAROFF", "DIR", "HEIGHT", "VALIGN"};
static const char* const HtmlTRACKKey[] = {"ACCESSKEY", "DEFAULT", "DIR", "KIND", "LABEL", "SRC", "SRCLANG"};
static const char* const HtmlTSPANKey[] = {"DX", "DY", "X", "Y"};
static const char* const HtmlTTKey[] = {"DIR"};
static const char* const HtmlUKey[] = {"DIR"};
static const char* const HtmlULKey[] = {"COMPACT", "DIR", "ROLE", "TYPE"};
static const char* const HtmlUSEKey[] = {"HREF"};
static const char* const HtmlVARKey[] = {"DIR"};
// VIDEO adds CONTROLSLIST, HEIGHT, MUTED, PLAYSINLINE, POSTER and WIDTH to AUDIO's ten names,
// which brings it to sixteen.
static const char* const HtmlVIDEOKey[] = {"ACCESSKEY", "AUTOPLAY", "CONTROLS", "CONTROLSLIST", "CROSSORIGIN", "DIR", "HEIGHT", "LOOP", "MEDIAGROUP", "MUTED", "NONCE", "PLAYSINLINE", "POSTER", "PRELOAD", "SRC", "WIDTH"};
static const char* const HtmlWBRKey[] = {"DIR"};

// Unlike the other tables, this one is not alphabetical and is written in lower case: the position
// alone gives the meaning, so don't sort it. Entry 0 is null, leaving 0 free to mean no key, which
// matches FindNamedElement skipping an element whose naming is 0. The eight entries, null
// included, are the base added to every count in HtmlTagTable. Adding a ninth means raising all
// those counts by one and shifts the combined number of each private attribute.
const char* const HtmlGlobalKeyTable[HTML_GLOBAL_KEY_COUNT] = {nullptr, "id", "class", "style", "lang", "tabindex", "title", "hidden"};

// The third column is eight plus the length of the tag's own array, typed by hand: A has 15 names,
// giving 23, and BR has 1, giving 9. The compiler doesn't compare the two. A count too high lets a
// reader that trusts it run past the array, and one too low hides the last names. Row 0 is an
// empty placeholder so that real tags start at 1. Rows must stay sorted: a tag put between BR (17)
// and BUTTON (18) renumbers 127 rows and their trailing comments. Elements keep the tag in an
// unsigned char, so numbers must stay below 256.
const HTML_TAG_ROW HtmlTagTable[HTML_TAG_ROW_COUNT] = {
    {nullptr, nullptr, 0, 0},
    {"A", HtmlAKey, 23, 0x1294},  // 1
    {"ABBR", HtmlABBRKey, 9, 0x1294},  // 2
    {"ACRONYM", HtmlACRONYMKey, 9, 0x1294},  // 3
    {"ADDRESS", HtmlADDRESSKey, 9, 0x4210},  // 4
    {"AREA", HtmlAREAKey, 18, 0x1091},  // 5
    {"ARTICLE", HtmlARTICLEKey, 10, 0x4260},  // 6
    {"ASIDE", HtmlASIDEKey, 10, 0x4260},  // 7
    {"AUDIO", HtmlAUDIOKey, 18, 0x1294},  // 8
    {"B", HtmlBKey, 9, 0x1294},  // 9
    {"BASE", HtmlBASEKey, 10, 0x1091},  // 10
    {"BASEFONT", HtmlBASEFONTKey, 11, 0x1091},  // 11
    {"BDI", HtmlBDIKey, 10, 0x1294},  // 12
    {"BDO", HtmlBDOKey, 9, 0x1091},  // 13
    {"BIG", HtmlBIGKey, 9, 0x1294},  // 14
    {"BLOCKQUOTE", HtmlBLOCKQUOTEKey, 10, 0x4210},  // 15
    {"BODY", HtmlBODYKey, 19, 0x44F0},  // 16
    {"BR", HtmlBRKey, 9, 0x1091},  // 17
    {"BUTTON", HtmlBUTTONKey, 15, 0x1294},  // 18
    {"CANVAS", HtmlCANVASKey, 12, 0x1294},  // 19
    {"CAPTION", HtmlCAPTIONKey, 10, 0x1294},  // 20
    {"CENTER", HtmlCENTERKey, 9, 0x4210},  // 21
    {"CIRCLE", HtmlCIRCLEKey, 11, 0x1294},  // 22
    {"CITE", HtmlCITEKey, 9, 0x1294},  // 23
    {"CLIPPATH", HtmlCLIPPATHKey, 9, 0x1294},  // 24
    {"CODE", HtmlCODEKey, 9, 0x1294},  // 25
    {"COL", HtmlCOLKey, 15, 0x1091},  // 26
    {"COLGROUP", HtmlCOLGROUPKey, 15, 0x2280},  // 27
    {"DATA", HtmlDATAKey, 11, 0x1294},  // 28
    {"DATALIST", HtmlDATALISTKey, 10, 0x2020},  // 29
    {"DD", HtmlDDKey, 9, 0x2250},  // 30
    {"DEFS", HtmlDEFSKey, 9, 0x1294},  // 31
    {"DEL", HtmlDELKey, 11, 0x1294},  // 32
    {"DETAILS", HtmlDETAILSKey, 11, 0x4210},  // 33
    {"DFN", HtmlDFNKey, 9, 0x1294},  // 34
    {"DIALOG", HtmlDIALOGKey, 11, 0x4260},  // 35
    {"DIR", HtmlDIRKey, 9, 0x4210},  // 36
    {"DIV", HtmlDIVKey, 11, 0x4210},  // 37
    {"DL", HtmlDLKey, 9, 0x4260},  // 38
    {"DT", HtmlDTKey, 9, 0x2250},  // 39
    {"ELLIPSE", HtmlELLIPSEKey, 12, 0x1294},  // 40
    {"EM", HtmlEMKey, 9, 0x1294},  // 41
    {"EMBED", HtmlEMBEDKey, 23, 0x1294},  // 42
    {"FIELDSET", HtmlFIELDSETKey, 9, 0x4210},  // 43
    {"FIGCAPTION", HtmlFIGCAPTIONKey, 10, 0x4111},  // 44
    {"FIGURE", HtmlFIGUREKey, 10, 0x4210},  // 45
    {"FONT", HtmlFONTKey, 11, 0x1595},  // 46
    {"FOOTER", HtmlFOOTERKey, 10, 0x4260},  // 47
    {"FORM", HtmlFORMKey, 16, 0x1595},  // 48
    {"FRAME", HtmlFRAMEKey, 17, 0x1091},  // 49
    {"FRAMESET", HtmlFRAMESETKey, 11, 0x44F0},  // 50
    {"G", HtmlGKey, 9, 0x1294},  // 51
    {"H1", HtmlH1Key, 11, 0x4210},  // 52
    {"H2", HtmlH2Key, 11, 0x4210},  // 53
    {"H3", HtmlH3Key, 11, 0x4210},  // 54
    {"H4", HtmlH4Key, 11, 0x4210},  // 55
    {"H5", HtmlH5Key, 11, 0x4210},  // 56
    {"H6", HtmlH6Key, 11, 0x4210},  // 57
    {"HEAD", HtmlHEADKey, 10, 0x43F0},  // 58
    {"HEADER", HtmlHEADERKey, 11, 0x4260},  // 59
    {"HGROUP", HtmlHGROUPKey, 10, 0x4260},  // 60
    {"HR", HtmlHRKey, 13, 0x1091},  // 61
    {"HTML", HtmlHTMLKey, 12, 0x45F0},  // 62
    {"I", HtmlIKey, 9, 0x1294},  // 63
    {"IFRAME", HtmlIFRAMEKey, 24, 0x1092},  // 64
    {"IMAGE", HtmlIMAGEKey, 14, 0x1294},  // 65
    {"IMG", HtmlIMGKey, 24, 0x1091},  // 66
    {"INPUT", HtmlINPUTKey, 24, 0x1091},  // 67
    {"INS", HtmlINSKey, 11, 0x1294},  // 68
    {"ISINDEX", HtmlISINDEXKey, 10, 0x1091},  // 69
    {"KBD", HtmlKBDKey, 9, 0x1294},  // 70
    {"KEYGEN", HtmlKEYGENKey, 15, 0x1294},  // 71
    {"LABEL", HtmlLABELKey, 11, 0x1294},  // 72
    {"LEGEND", HtmlLEGENDKey, 11, 0x1294},  // 73
    {"LI", HtmlLIKey, 13, 0x2240},  // 74
    {"LINE", HtmlLINEKey, 12, 0x1294},  // 75
    {"LINEARGRADIENT", HtmlLINEARGRADIENTKey, 18, 0x1294},  // 76
    {"LINK", HtmlLINKKey, 23, 0x1091},  // 77
    {"MAIN", HtmlMAINKey, 10, 0x4260},  // 78
    {"MAP", HtmlMAPKey, 10, 0x1294},  // 79
    {"MARK", HtmlMARKKey, 10, 0x1294},  // 80
    {"MASK", HtmlMASKKey, 14, 0x1294},  // 81
    {"MENU", HtmlMENUKey, 10, 0x2020},  // 82
    {"MENUITEM", HtmlMENUITEMKey, 18, 0x2010},  // 83
    {"META", HtmlMETAKey, 17, 0x1091},  // 84
    {"METER", HtmlMETERKey, 16, 0x1294},  // 85
    {"NAV", HtmlNAVKey, 10, 0x4260},  // 86
    {"NOBR", HtmlNOBRKey, 9, 0x1294},  // 87
    {"NOEMBED", HtmlNOEMBEDKey, 9, 0x4210},  // 88
    {"NOFRAMES", HtmlNOFRAMESKey, 9, 0x44F0},  // 89
    {"NOSCRIPT", HtmlNOSCRIPTKey, 9, 0x4210},  // 90
    {"OBJECT", HtmlOBJECTKey, 23, 0x1294},  // 91
    {"OL", HtmlOLKey, 13, 0x4260},  // 92
    {"OPTGROUP", HtmlOPTGROUPKey, 11, 0x2020},  // 93
    {"OPTION", HtmlOPTIONKey, 13, 0x2010},  // 94
    {"OUTPUT", HtmlOUTPUTKey, 13, 0x1294},  // 95
    {"P", HtmlPKey, 10, 0x4111},  // 96
    {"PARAM", HtmlPARAMKey, 12, 0x1091},  // 97
    {"PATH", HtmlPATHKey, 9, 0x1294},  // 98
    {"PATTERN", HtmlPATTERNKey, 17, 0x1294},  // 99
    {"PICTURE", HtmlPICTUREKey, 9, 0x1294},  // 100
    {"POLYGON", HtmlPOLYGONKey, 9, 0x1294},  // 101
    {"POLYLINE", HtmlPOLYLINEKey, 9, 0x1294},  // 102
    {"PRE", HtmlPREKey, 10, 0x4210},  // 103
    {"PROGRESS", HtmlPROGRESSKey, 12, 0x1294},  // 104
    {"Q", HtmlQKey, 10, 0x1294},  // 105
    {"RADIALGRADIENT", HtmlRADIALGRADIENTKey, 18, 0x1294},  // 106
    {"RECT", HtmlRECTKey, 14, 0x1294},  // 107
    {"S", HtmlSKey, 9, 0x1294},  // 108
    {"SAMP", HtmlSAMPKey, 9, 0x1294},  // 109
    {"SCRIPT", HtmlSCRIPTKey, 17, 0x1092},  // 110
    {"SECTION", HtmlSECTIONKey, 10, 0x4260},  // 111
    {"SELECT", HtmlSELECTKey, 13, 0x2030},  // 112
    {"SMALL", HtmlSMALLKey, 9, 0x1294},  // 113
    {"SOURCE", HtmlSOURCEKey, 15, 0x1091},  // 114
    {"SPAN", HtmlSPANKey, 11, 0x1294},  // 115
    {"STOP", HtmlSTOPKey, 11, 0x1294},  // 116
    {"STRIKE", HtmlSTRIKEKey, 9, 0x1294},  // 117
    {"STRONG", HtmlSTRONGKey, 9, 0x1294},  // 118
    {"STYLE", HtmlSTYLEKey, 13, 0x1092},  // 119
    {"SUB", HtmlSUBKey, 9, 0x1294},  // 120
    {"SUMMARY", HtmlSUMMARYKey, 11, 0x4111},  // 121
    {"SUP", HtmlSUPKey, 9, 0x1294},  // 122
    {"SVG", HtmlSVGKey, 18, 0x1294},  // 123
    {"TABLE", HtmlTABLEKey, 20, 0x4291},  // 124
    {"TBODY", HtmlTBODYKey, 13, 0x2280},  // 125
    {"TD", HtmlTDKey, 24, 0x2260},  // 126
    {"TEMPLATE", HtmlTEMPLATEKey, 10, 0x4291},  // 127
    {"TEXT", HtmlTEXTKey, 12, 0x1294},  // 128
    {"TEXTAREA", HtmlTEXTAREAKey, 15, 0x1093},  // 129
    {"TFOOT", HtmlTFOOTKey, 13, 0x2280},  // 130
    {"TH", HtmlTHKey, 24, 0x2260},  // 131
    {"THEAD", HtmlTHEADKey, 13, 0x2280},  // 132
    {"TIME", HtmlTIMEKey, 11, 0x1294},  // 133
    {"TITLE", HtmlTITLEKey, 9, 0x1093},  // 134
    {"TR", HtmlTRKey, 16, 0x2270},  // 135
    {"TRACK", HtmlTRACKKey, 15, 0x1091},  // 136
    {"TSPAN", HtmlTSPANKey, 12, 0x1294},  // 137
    {"TT", HtmlTTKey, 9, 0x1294},  // 138
    {"U", HtmlUKey, 9, 0x1294},  // 139
    {"UL", HtmlULKey, 12, 0x4260},  // 140
    {"USE", HtmlUSEKey, 9, 0x1294},  // 141
    {"VAR", HtmlVARKey, 9, 0x1294},  // 142
    {"VIDEO", HtmlVIDEOKey, 24, 0x1294},  // 143
    {"WBR", HtmlWBRKey, 9, 0x1091},  // 144
};

// Numbered from 1 after the null: ONBEFOREUNLOAD is 1, ONLOAD 25 and ONVISIBILITYCHANGE 55, so
// there are 56 initialisers. Were HTML_HOOK_COUNT larger, the tail would silently fill with nulls;
// were it smaller, the build would fail. The names go beyond markup attributes: ONUPGRADENEEDED
// and ONVERSIONCHANGE, for instance, are IndexedDB events. The ON prefix is part of each string,
// so the ordering is decided from the third letter on.
const char* const HtmlHookTable[HTML_HOOK_COUNT] = {
    nullptr,
    "ONBEFOREUNLOAD", "ONBLUR", "ONCHANGE", "ONCLICK", "ONCOMPLETE", "ONCONNECT",
    "ONCONTEXTMENU", "ONDBLCLICK", "ONDOMCONTENTLOADED", "ONDRAG", "ONDRAGEND", "ONDRAGENTER",
    "ONDRAGLEAVE", "ONDRAGOVER", "ONDRAGSTART", "ONDROP", "ONERROR", "ONFOCUS",
    "ONFOCUSIN", "ONFOCUSOUT", "ONINPUT", "ONKEYDOWN", "ONKEYPRESS", "ONKEYUP",
    "ONLOAD", "ONMESSAGE", "ONMOUSEDOWN", "ONMOUSEENTER", "ONMOUSELEAVE", "ONMOUSEMOVE",
    "ONMOUSEOUT", "ONMOUSEOVER", "ONMOUSEUP", "ONPAGEHIDE", "ONPAGESHOW", "ONREADYSTATECHANGE",
    "ONRESET", "ONRESIZE", "ONSCROLL", "ONSELECT", "ONSTORAGE", "ONSUBMIT",
    "ONSUCCESS", "ONTOGGLE", "ONTOUCHCANCEL", "ONTOUCHEND", "ONTOUCHMOVE", "ONTOUCHSTART",
    "ONTRANSITIONEND", "ONTRANSITIONRUN", "ONTRANSITIONSTART", "ONUNLOAD", "ONUPGRADENEEDED", "ONVERSIONCHANGE",
    "ONVISIBILITYCHANGE",
};

// One pool of keyword values for many attributes, with no record of which attribute accepts which
// word. A word with several uses appears once: CIRCLE serves both as an area shape and as a list
// marker, so its number 17 says nothing about the attribute it came from. Colour names, input
// types and table frame and rule words are interleaved by spelling. Numbers run from ABOVE at 1 to
// YES at 65 after the null, 66 entries in all, and a new word shifts those sorted after it.
const char* const HtmlSettingTable[HTML_SETTING_ROW_COUNT] = {
    nullptr,
    "ABOVE", "ABSMIDDLE", "ALL", "AQUA", "AUTO", "BASELINE", "BELOW", "BLACK",
    "BLUE", "BORDER", "BOTTOM", "BOX", "BUTTON", "CENTER", "CHAR", "CHECKBOX",
    "CIRCLE", "COL", "COLGROUP", "COLS", "DEFAULT", "DISC", "FALSE", "FILE",
    "FUCHSIA", "GRAY", "GREEN", "GROUPS", "HIDDEN", "HSIDES", "IMAGE", "JUSTIFY",
    "LEFT", "LHS", "LIME", "MAROON", "MIDDLE", "NAVY", "NO", "NONE",
    "OLIVE", "PASSWORD", "POLY", "PURPLE", "RADIO", "RECT", "RED", "RESET",
    "RHS", "RIGHT", "ROW", "ROWGROUP", "ROWS", "SILVER", "SQUARE", "SUBMIT",
    "TEAL", "TEXT", "TOP", "TRUE", "VOID", "VSIDES", "WHITE", "YELLOW",
    "YES",
};

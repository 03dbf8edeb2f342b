// HTML_PRSR: the incremental, forgiving HTML tokenizer and tree builder. A
// page feeds it text in chunks; it opens, closes and fills elements through
// its client (HTML_FCTR), keeping its own stack of open elements. It implies
// html, head, body, tbody and tr, closes elements by the registry's content
// models, reads script, style, textarea, title, iframe, noembed, noframes
// and xmp content as raw text,
// decodes character references and numbers unknown tag names as custom tags.
// Every buffer grows only with the text it is fed; the stack holds 63 open
// elements and a tag 24 numbered and 24 other attributes.
#pragma once
#include "core/Hash.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

// Tokenizer states.
enum : unsigned {
  HTML_LEX_NONE = 0,
  HTML_LEX_TEXT = 1,
  HTML_LEX_AFTER_LT = 2,
  HTML_LEX_TAG_NAME = 3,
  HTML_LEX_IN_TAG = 4,
  HTML_LEX_KEY_NAME = 5,
  HTML_LEX_BEFORE_VALUE = 6,
  HTML_LEX_BARE_VALUE = 7,
  HTML_LEX_QUOTED_VALUE = 8,
  HTML_LEX_END_TAG = 9,
  HTML_LEX_RAW_TEXT = 10,
  HTML_LEX_INSTRUCTION = 11,
  HTML_LEX_DECLARATION = 12,
  HTML_LEX_COMMENT = 13,
  HTML_LEX_REFERENCE = 14,
  HTML_LEX_CHARACTER_DATA = 15,  // inside a CDATA section (XML syntax)
};

// Parser flags.
enum : unsigned {
  HTML_PARSE_HTML = 0x1,
  HTML_PARSE_HEAD = 0x2,
  HTML_PARSE_BODY = 0x4,
  HTML_PARSE_FRAGMENT = 0x100,  // raw text left open at the end is still delivered
  HTML_PARSE_XML = 0x200,       // XML syntax: CDATA sections are text, also in raw text; "<x/>" is empty
  HTML_PARSE_WHOLE = HTML_PARSE_HTML | HTML_PARSE_HEAD | HTML_PARSE_BODY,
};

enum : int {
  HTML_STACK_LEVELS = 64,     // level 0 the base, 1-63 open elements
  HTML_STACK_OVERFLOW = 64,   // the top's level when a 64th element was refused
  HTML_REFORM_TOP_LIMIT = 60, // a fragment parse needs two levels and room
  HTML_OTHER_KEYS = 24,
  HTML_CUSTOM_TAGS = HTML_TAG_CUSTOM_LAST - HTML_TAG_CUSTOM_BASE,  // 100
};

// Reform modes.
enum : unsigned {
  HTML_REFORM_DOCUMENT = 0,  // read as a whole document inside the node
  HTML_REFORM_CONTENT = 1,   // html, head and body taken as open
};

// Units of an attribute value word (the top byte).
enum : unsigned {
  HTML_UNIT_PIXELS = 0,
  HTML_UNIT_PERCENT = 12,  // hundredths of a percent
  HTML_UNIT_RELATIVE = 13, // n*
};

class HTML_PRSR {
public:
  struct LEVEL {
    unsigned short tag;
    unsigned short model;
    HTML_NODE* node;
  };

  TEXT<char16_t> token;
  TEXT<char16_t> pending;  // text met before the body was opened
  ATOM* empty;
  unsigned state;
  char16_t previous;
  char16_t quote;
  unsigned short currentTag;
  unsigned short currentModel;
  unsigned short currentKey;
  short currentOther;
  unsigned short otherCount;
  unsigned short currentHook;
  unsigned char touched;  // START_TOUCHED_* bits: which of the arrays below the tag filled
  unsigned flags;
  ATOM* values[HTML_KEY_SLOTS];
  HTKV others[HTML_OTHER_KEYS + 1];  // always ended by a null name
  ATOM* hooks[HTML_HOOK_COUNT];
  LEVEL stack[HTML_STACK_LEVELS + 1];
  int top;
  HTML_FCTR* client;
  HASH<TEXT<char16_t>>* atoms;
  TEXT<char16_t> customNames[HTML_CUSTOM_TAGS];  // upper case, in registration order
  int customCount;

  HTML_PRSR();
  ~HTML_PRSR() { Erase(); }
  HTML_PRSR(const HTML_PRSR&) = delete;
  HTML_PRSR& operator=(const HTML_PRSR&) = delete;

  int Configure(HTML_FCTR* client, HASH<TEXT<char16_t>>* atoms);
  void Erase();
  void SetStackLevel(int level, unsigned tag, unsigned model, HTML_NODE* node);
  int Analyze(const char16_t* text, long count, int final);
  int Analyze(const TEXT<char16_t>& text, int final) { return Analyze(text.data, text.count, final); }
  int Conclude();
  int Reform(HTML_NODE* node, const TEXT<char16_t>& text, HTML_FCTR* client, unsigned mode);
  unsigned LayActualTag() const;
  unsigned LayActualModel() const;
  int PushElement(unsigned tag, unsigned model, ATOM* const* values, const HTKV* others, ATOM* const* hooks);
  int PopElement(unsigned tag);
  unsigned GrantCustomTag(TEXT<char16_t>& name);
  unsigned FindCustomTag(const TEXT<char16_t>& name) const;
  const char16_t* LayCustomTagName(unsigned tag) const;
  unsigned LabelToTag(const char16_t* label) const;
  const char16_t* TagToLabel(unsigned tag, TEXT<char16_t>& text) const;
  // Whether the tag's content is raw text written back as it stands: the
  // registry's (HTML_RGST::HoldsRawText) and the custom tag xmp.
  bool HoldsRawText(unsigned tag) const;
  // Whether opening an element of the tag and model starts raw text.
  bool OpensRawText(unsigned tag, unsigned model) const;
  // The registry's or a known custom tag of the name, ASCII case folded; 0 when none.
  unsigned FindNamedTag(const TEXT<char16_t>& name) const;

  // Tokenizer steps.
  void DumpRecord();
  void DumpTagName();
  void DumpKeyName();
  void DumpKeyValue();
  void DumpLeadingTag();
  void DumpTrailingTag();
  int FindOpacityEnd();
  void DumpOpacity(long end);
  // The raw text in the token goes to the top element, references decoded
  // where its model asks for it.
  void DeliverRawText();
  // Drops the element's own end tag that the input ended inside, after its
  // name ("</script "): browsers drop it, while "</script" alone stays text.
  void CutOpenEndTag();
  void DumpInstruction();
  // Raw text read as XML: references outside CDATA sections are replaced,
  // each section's text is kept as it stands, without its markers.
  static void ReadCharacterData(TEXT<char16_t>& text);
  void DumpDirective() { token.Clear(); }
  void DumpComment() { token.Clear(); }

  // Attribute values.
  static int Unescape(TEXT<char16_t>& text, long start);
  static unsigned Quantify(const char16_t* text);
  static unsigned Colorize(const char16_t* text);
  static unsigned Leverage(const char16_t* text, unsigned base);
  static void Coordinate(const char16_t* text, LIST<int>& list, unsigned mark);
  static int PullFace(const char16_t* text, TEXT<char16_t>& out);
  static int FindMacro(const TEXT<char16_t>& text, TEXT<char16_t>& out, long& start, long& length);

private:
  struct START_TAG {
    unsigned short tag, model, key, otherCount, hook;
    short other;
    unsigned char touched;
    ATOM* values[HTML_KEY_SLOTS];
    HTKV others[HTML_OTHER_KEYS + 1];
    ATOM* hooks[HTML_HOOK_COUNT];
  };
  void SaveStartTag(START_TAG& s) const;
  void RestoreStartTag(const START_TAG& s);
  void ResetStartTag();
  void ClearStartTag();
  void CloseLevel();
  // Opens html, head and body as a start tag of tag needs them; text held
  // back for the body goes into it once it opens.
  void ImplyBody(unsigned tag);
  void Deliver(TEXT<char16_t>& text);
  ATOM* Intern(const TEXT<char16_t>& text);
  bool IsStacked(unsigned tag) const;
};

// Element configuration: turns an element's attributes into its values,
// flag words, the documents it loads and its form widget. The page owns the
// documents, settings and requests; it reaches them to this layer through
// ELMT_HOST (the page sets the configure hook of HTML_ELMT with a host of
// its own), so that neither the page nor the navigator is a dependency here.
#pragma once
#include <cstdint>

#include "core/Hash.h"
#include "core/Text.h"
#include "core/Uri.h"
#include "html/HtmlElement.h"

class DCMT;
class STYL_MNGR;
class WDGT_HLDR;

// Format codes configuration passes to the page's requests.
enum : unsigned {
  CNFG_FORMAT_HTML = 0x10002001,
  CNFG_FORMAT_CSS = 0x10008001,
  CNFG_FORMAT_SCRIPT = 0x10004003,
  CNFG_FORMAT_SVG = 0x20010003,
  CNFG_FORMAT_FLASH = 0x20020002,
  CNFG_FORMAT_OCTETS = 0x82000002,
  CNFG_FORMAT_CANVAS = 0x2001000B,
};

// Preload kinds by the as attribute.
enum : unsigned {
  CNFG_PRELOAD_SCRIPT = 0x4000,
  CNFG_PRELOAD_STYLE = 0x8000,
  CNFG_PRELOAD_OTHER = 0x10000,
  CNFG_PRELOAD_VIDEO = 0x40000,
  CNFG_PRELOAD_AUDIO = 0x80000,
  CNFG_PRELOAD_FONT = 0x100000,
};

// Request flags.
enum : unsigned {
  CNFG_REQUEST_ICON = 0x40000,        // the site icon, requested without element
  CNFG_REQUEST_PRELOAD = 0x4000,
  CNFG_REQUEST_MAP = 0x1000000,       // a usemap
  CNFG_REQUEST_NO_SCROLL = 0x2000000, // a frame without scroll bars
  CNFG_FOLLOW_LANGUAGE = 0x4000000,   // a language alternate followed
  CNFG_FOLLOW_DROPPED_FLAGS = 0x18000000,
  CNFG_DOCUMENT_PLUGIN = 0x8,         // a document flag copied to objects
};

// Tabulation modes: which elements without tabindex the tab key reaches.
enum : unsigned {
  CNFG_TAB_PREDEFINED = 0,
  CNFG_TAB_WIDGETS = 1,
  CNFG_TAB_LINKS = 2,
};

// Script modes kept in a script element's extra value.
enum : unsigned char {
  CNFG_SCRIPT_NEVER = 0,
  CNFG_SCRIPT_CLASSIC = 1,
  CNFG_SCRIPT_DEFERRED = 2,
  CNFG_SCRIPT_ASYNC = 4,
  CNFG_SCRIPT_MODULE = 10,
  CNFG_SCRIPT_ASYNC_MODULE = 12,
};

// Style-attribute parse modes.
enum : unsigned {
  CNFG_STYLE_ATTRIBUTE = 0x25,
  CNFG_STYLE_ATTRIBUTE_OF_SHEET = 0x45,
};

// What configuration asks of the page. The defaults answer as a page with
// every switch on, no documents and nothing to request.
class ELMT_HOST {
public:
  virtual ~ELMT_HOST() {}
  // ---- settings, read on every configuration
  virtual bool ShowsImages() { return true; }
  virtual bool ShowsFrames() { return true; }
  virtual bool DisplaysForms() { return true; }
  virtual unsigned TabulationMode() { return CNFG_TAB_PREDEFINED; }
  // The index of the language pages are requested in (0 none, 1-159).
  virtual unsigned PageLanguage() { return 0; }
  virtual bool RunsScripts() { return true; }
  virtual bool AppliesAuthorStyles() { return true; }

  // ---- the page
  virtual HASH<TEXT<char16_t>>* Atoms() = 0;
  virtual STYL_MNGR* Styles() { return nullptr; }
  virtual WDGT_HLDR* WidgetHolder() { return nullptr; }
  virtual HTML_ELMT* OpenForm() { return nullptr; }
  virtual int ViewportWidth() { return 0; }
  virtual int ViewportHeight() { return 0; }
  virtual unsigned LinkColour() { return 0; }
  virtual unsigned VisitedColour() { return 0; }
  virtual void SetLinkColour(unsigned) {}
  virtual void SetVisitedColour(unsigned) {}
  virtual unsigned BaseFontSize() { return 3; }
  virtual void SetBaseFontSize(unsigned) {}
  virtual void SetBaseTarget(ATOM*) {}
  virtual void SetAuthor(ATOM*) {}
  virtual void SetDescription(ATOM*) {}
  virtual void MarkMedia() {}

  // ---- the page's document
  virtual ADDR ResolveAddress(const TEXT<char16_t>&) { return ADDR(); }
  virtual bool IsVisited(const ADDR&) { return false; }
  virtual ADDR DocumentAddress() { return ADDR(); }
  virtual void SetBaseAddress(const ADDR&) {}
  virtual unsigned DocumentFormat() { return 0; }
  virtual void SetDocumentFormat(unsigned) {}
  virtual unsigned DocumentCharset() { return 0; }
  virtual unsigned DocumentFlags() { return 0; }
  virtual unsigned DefaultScriptType() { return CNFG_FORMAT_SCRIPT; }
  virtual void SetDefaultScriptType(unsigned) {}
  virtual unsigned DefaultStyleType() { return CNFG_FORMAT_CSS; }
  virtual void SetDefaultStyleType(unsigned) {}
  virtual void SetReferrerPolicy(unsigned) {}
  virtual bool HasNavigator() { return false; }
  // The navigator's leave to redirect the document to an address.
  virtual bool CanRedirect(const ADDR& from, const ADDR& to, const TEXT<char>& domain) { return false; }
  virtual void SetPendingRedirect(const ADDR&) {}
  // Flags a document record carries (CNFG_DOCUMENT_PLUGIN).
  virtual unsigned FlagsOf(DCMT*) { return 0; }

  // ---- requests; old: the document the element had, for reuse
  virtual DCMT* OnLinkedStyle(ATOM*, unsigned format, HTML_ELMT*, unsigned charset, DCMT* old) { return nullptr; }
  virtual DCMT* OnLinkedScript(ATOM*, unsigned format, HTML_ELMT*, unsigned charset, DCMT* old) { return nullptr; }
  virtual DCMT* OnLinkedImage(ATOM*, HTML_ELMT*, unsigned size, unsigned flags, DCMT* old) { return nullptr; }
  virtual DCMT* OnLinkedResource(ATOM*, unsigned format, HTML_ELMT*, unsigned flags, DCMT* old) { return nullptr; }
  // text: written when the page requests nothing (a usemap "#name": the name).
  virtual DCMT* OnLinkedPage(ATOM*, unsigned flags, HTML_ELMT*, unsigned scroll, DCMT* old, TEXT<char16_t>& text) {
    return nullptr;
  }
  virtual DCMT* MakeInternalDocument(unsigned format, HTML_ELMT*) { return nullptr; }
  virtual void FollowAnchor(const TEXT<char>& address, unsigned format, unsigned documentFlags, unsigned charset,
                            unsigned flags) {}
  virtual void OnNewCharset(const char16_t*) {}
  virtual unsigned GetReferrerPolicy(const TEXT<char>&) { return 0; }
  // Custom elements of the script host.
  virtual bool FindHandicraft(unsigned tag) { return false; }
  virtual void BuildHandicrafts(HTML_ELMT*) {}
};

// The configuration of one element (HTML_ELMT::Configure's body).
int ConfigureElement(HTML_ELMT* element, ELMT_HOST* host, unsigned flags);

// Attribute of an element by name: its slot when the tag has one, else its
// attribute list; null when absent.
ATOM* ElementAttribute(const HTML_ELMT* element, const char16_t* name);

// PAGE: a web page, the content handler of an HTML document. A publication
// (its own worker, rings and orders) and the parser's client, it owns the
// page's document tree, parser, atom table and style manager by value, and
// its composer and script host through the page-part seam (those layers make
// their part for each page). Built on a document by DCMT::Specialize, erased
// for reuse by Erase, and torn down in a fixed order.
#pragma once
#include <cstdint>

#include "core/Hash.h"
#include "docs/Publication.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "style/StyleManager.h"

class MENU_WDGT;
class PAGE;

// A part of a page that a layer above the documents owns (the composer, the
// script host): erased with the page and deleted when the page goes.
class PAGE_PART {
public:
  virtual ~PAGE_PART() {}
  virtual void Erase() = 0;
};

// Makers of the page parts, set by their layers; null: the page has none.
extern PAGE_PART* (*MakePageComposer)(PAGE& page);
extern PAGE_PART* (*MakePageScriptHost)(PAGE& page);

class PAGE : public PBLC, public HTML_FCTR {
public:
  enum : uint32_t { LinkColour = 0xFF0022CC, VisitedLinkColour = 0xFF800080 };
  enum : uint8_t { BaseFontSize = 4 };
  static constexpr int Unset = int(0x80000000u);
  enum : int { TimerGraceMs = 3000 };

  // A received chunk not yet parsed; a traffic item owns its bytes too.
  struct CHNK {
    POOL<unsigned char> bytes;
    bool operator==(const CHNK&) const { return false; }
  };

  HASH<TEXT<char16_t> > atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  PAGE_PART* scriptHost;
  STYL_MNGR styles;
  PAGE_PART* composer;
  LIST<CHNK> chunks;
  LIST<void*> sequenced;
  POOL<PAGE*> guests;
  LIST<void*> delegates;
  LIST<CHNK> traffic;
  LIST<void*> mutations;
  LIST<void*> transitions;
  ATOM* author;
  ATOM* description;
  ATOM* baseTarget;
  uint32_t linkColour;
  uint32_t visitedColour;
  uint8_t baseFontSize;
  HTML_ELMT* openForm;
  TEXT<char16_t> generated;
  uint32_t generatedWord;
  TEXT<char16_t> elementText;
  int64_t startTime;
  uint32_t interaction[2];
  HTML_ELMT* focus;
  HTML_ELMT* target;            // the remembered pointer target
  void* pointerWidget;
  MENU_WDGT* menu;              // owned context menu
  DCMT* menuDocument;
  HTML_ELMT* menuLink;
  PAIR pointer, press;
  uint64_t keyState;
  uint32_t balancingTimer, transitionTimer, reubicationTimer;  // service-22 job ids
  TEXT<char16_t> charset;       // the last character set the parser reported

  explicit PAGE(DCMT& shown);
  ~PAGE() override;

  // Builds the tree and binds the parser with the root as its base level.
  int Configure();
  void Erase() override;
  int IsValid() override { return tree.root != nullptr; }
  operator PAGE*() override { return this; }
  PAIR LaySourceSizes() override;
  PAIR LayViewport() override;
  ATOM* Atomize(const TEXT<char16_t>& text);
  int DispatchGuests(unsigned mode);

  // Drops the page's references to an element leaving the tree.
  void ForgetElement(HTML_ELMT* element);

  HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                          HTML_NODE* parent) override;
  void OnClosingTag(unsigned tag, HTML_NODE* node, int own) override;
  void OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) override;
  void OnNewCharset(const char16_t* name) override;

  // Linked documents: none are fetched until the navigator lands.
  DCMT* OnLinkedImage(ATOM*, DCMT*, HTML_ELMT*, unsigned, unsigned, DCMT*) { return nullptr; }
  DCMT* OnLinkedResource(ATOM*, unsigned, DCMT*, HTML_ELMT*, unsigned, DCMT*) { return nullptr; }
  DCMT* OnLinkedScript(ATOM*, unsigned, DCMT*, HTML_ELMT*, unsigned, DCMT*) { return nullptr; }
  DCMT* OnLinkedStyle(ATOM*, unsigned, DCMT*, HTML_ELMT*, unsigned, DCMT*) { return nullptr; }

private:
  void EndTimers();
  void DeleteMenu();
  void EmptyTree();
  void FreeLists(bool teardown);
};

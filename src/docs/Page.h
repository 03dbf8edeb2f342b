// PAGE: a web page, a document tree that owns its parser and atom table and
// answers the tree's parser-client calls. Stand-in with the members the
// HTML layer uses; the documents issue gives it fetching, styling and scripts.
#pragma once
#include "core/Hash.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"

class DCMT;

class PAGE : public HTML_TREE {
public:
  DCMT* document = nullptr;
  HASH<TEXT<char16_t>> atoms;
  HTML_PRSR parser;
  HTML_ELMT* target = nullptr;   // the remembered pointer target
  HTML_ELMT* focus = nullptr;
  HTML_ELMT* openForm = nullptr; // the form element being parsed
  TEXT<char16_t> charset;        // the last character set the parser reported

  PAGE();
  ~PAGE() override { Free(); }

  // Builds the tree and binds the parser with the root as its base level.
  int Configure();
  ATOM* Atomize(const TEXT<char16_t>& text);
  // Drops the page's references to an element leaving the tree.
  void ForgetElement(HTML_ELMT* element);
  void OnNewCharset(const char16_t* name) override;
  // Linked documents: none are fetched by the stand-in.
  DCMT* OnLinkedImage(ATOM*, DCMT*, HTML_ELMT*, unsigned, unsigned, DCMT*) { return nullptr; }
  DCMT* OnLinkedResource(ATOM*, unsigned, DCMT*, HTML_ELMT*, unsigned, DCMT*) { return nullptr; }
  DCMT* OnLinkedScript(ATOM*, unsigned, DCMT*, HTML_ELMT*, unsigned, DCMT*) { return nullptr; }
  DCMT* OnLinkedStyle(ATOM*, unsigned, DCMT*, HTML_ELMT*, unsigned, DCMT*) { return nullptr; }
};

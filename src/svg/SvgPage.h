// What the SVG reader needs of the page it works for: the atom table that
// interns its attribute values, the style manager that parses and matches
// its style elements, and where linked files come from. A page of the
// document layer lends its own; pictures that belong to no page get an
// environment of their own for the one reading (SVG_ENVR), so readings on
// different threads share nothing.
#pragma once
#include "core/Hash.h"
#include "core/Text.h"
#include "style/StyleManager.h"

class PAGE;

struct SVG_PAGE {
  HASH<TEXT<char16_t>>* atoms = nullptr;
  STYL_MNGR* styles = nullptr;
  // The local file of a linked document (an href of a use or image
  // element); false when the page refuses or cannot have it. Without a
  // hook, relative names are taken beside the document being read.
  bool (*linked_file)(void* context, const TEXT<char16_t>& href, TEXT<char16_t>& path) = nullptr;
  void* context = nullptr;
  // The program's page this one stands for, handed to the text drawer.
  PAGE* page = nullptr;
};

// A page of its own for one reading: atoms, a style manager bound to them,
// and linked files resolved beside the document's own file.
class SVG_ENVR {
public:
  SVG_ENVR();
  SVG_ENVR(const SVG_ENVR&) = delete;
  SVG_ENVR& operator=(const SVG_ENVR&) = delete;

  SVG_PAGE* LayPage() { return &page; }

private:
  HASH<TEXT<char16_t>> atoms;
  STYL_MNGR styles;
  SVG_PAGE page;
};

// The document layer lends a program page's services through this hook;
// without it (or when it answers false) readings use an SVG_ENVR.
void RegisterSvgPageLender(bool (*lend)(PAGE* page, SVG_PAGE& out));
bool LendSvgPage(PAGE* page, SVG_PAGE& out);

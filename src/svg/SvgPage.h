// What the SVG reader needs of the page it works for: the atom table that
// interns its attribute values, the style manager that parses and matches
// its style elements, and where linked files come from. A page of the
// document layer lends its own; pictures that belong to no page get an
// environment of their own for the one reading (SVG_ENVR), so readings on
// different threads share nothing.
#pragma once
#include "core/Hash.h"
#include "core/Text.h"
#include "agg_svg_builder.h"
#include "style/StyleManager.h"

class DCMT;
class HTML_ELMT;
class PAGE;

struct SVG_PAGE {
  HASH<TEXT<char16_t>>* atoms = nullptr;
  STYL_MNGR* styles = nullptr;
  // The local file of a linked document (an href of a use or image
  // element); false when the page refuses or cannot have it. Without a
  // hook, relative names are taken beside the document being read.
  bool (*linked_file)(void* context, const TEXT<char16_t>& href, TEXT<char16_t>& path) = nullptr;
  // The document of an image element's picture (the page's linked image),
  // drawn through its picture handler; null: the reader reads the picture
  // itself where it may (a data address, or a file beside a local document).
  DCMT* (*linked_image)(void* context, HTML_ELMT* element, const TEXT<char16_t>& href) = nullptr;
  void* context = nullptr;
  // The program's page this one stands for.
  PAGE* page = nullptr;
  // Text faces are chosen through the style manager's font faces (a
  // program page's); otherwise the font engine chooses by name.
  bool choose_fonts = false;
};

// The font faces of a style manager as the text drawer asks for them.
class SVG_FONTS final : public agg::svg::font_chooser {
public:
  explicit SVG_FONTS(STYL_MNGR* styles = nullptr) : styles(styles) {}
  void Bind(STYL_MNGR* s) { styles = s; }
  unsigned register_family(const TEXT<char16_t>& name) override;
  unsigned choose_face(const unsigned* families) override;
  const char16_t* choose_instance(unsigned face, unsigned style, const TEXT<char16_t>** files) override;
  const char16_t* face_name(unsigned face) override;

private:
  STYL_MNGR* styles;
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

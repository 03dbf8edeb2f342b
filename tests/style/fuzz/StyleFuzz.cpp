// Feeds arbitrary text to the sheet parser (as a sheet, a style attribute,
// a selector query and a media list), the style value parsers, the selector
// argument readers, the colour and gradient readers and the media query reader;
// the rules the sheet files are matched against a fixed tree and their
// formulas evaluated; then the tree is styled by the cascade (custom
// properties, formulas, pseudo-element nodes) twice, as a restyle does, and
// the element layer resolves its format records, lengths and painting values
// and steps its animations.
#include <cstdint>
#include <string>

#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "html/StyleRegistry.h"
#include "style/ElementLayer.h"
#include "style/Expressions.h"
#include "style/StyleManager.h"

namespace {

const char16_t* const Properties[] = {u"color", u"width", u"transform", u"grid-template-columns",
                                      u"background", u"content", u"aspect-ratio", u"font",
                                      u"transition", u"grid-area"};

const char16_t Page[] =
    u"<html lang=en><body><div id=a class='x y'><p class=x title='t u'>1<span>2</span></p>"
    u"<p><em>3</em></p></div><ul><li>a<li class=y>b<li>c</ul><input><a href=z>l</a></body></html>";

// Every filed rule against every element; every formula evaluated.
void MatchAll(STYL_MNGR& sheet, HTML_NODE* root, RULE& extra) {
  CSS_METRICS metrics;
  metrics.viewportWidth = 800;
  metrics.viewportHeight = 600;
  auto each = [&](RULE& rule) {
    for (HTML_NODE* n = root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) {
        unsigned weight = 0;
        sheet.IsApplicable(rule, e, weight, nullptr, 0);
      }
    CSS_FORMULA_SOURCE source{rule.declarations.items, rule.declarations.count, nullptr, nullptr};
    for (int i = 0; i < rule.declarations.count; ++i)
      if (rule.declarations.items[i].type == CSS_TYPE_FORMULA)
        EvaluateFormula(source, unsigned(rule.declarations.items[i].value), 100, metrics);
  };
  for (int h = 0; h < sheet.LayHiveCount(); ++h) {
    STYL_HIVE* hive = sheet.LayHives()[h];
    for (int i = 0; i < hive->count; ++i) each(hive->rules[i]->rule);
  }
  each(extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the property; the rest is text, two bytes a unit
  // when the pick is odd so that any code unit can appear.
  unsigned pick = data[0];
  std::u16string text;
  if (pick & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
  } else {
    for (size_t i = 1; i < size; ++i) text += char16_t(data[i]);
  }
  long n = long(text.size());
  HASH<TEXT<char16_t>> atoms;
  atoms.Configure(6, 0);
  STYL_MNGR m;
  m.atoms = &atoms;
  const char16_t* property = Properties[(pick >> 1) % (sizeof Properties / sizeof *Properties)];
  m.BeginDeclaration(STYL_RGST::FindCategory(property), pick & 2);
  m.AnalyzeValue(text.data(), n);
  m.BeginDeclaration(m.MakeCustomCategory(u"--x", 3), true);
  m.AnalyzeValue(text.data(), n);
  m.BeginDeclaration(STYL_RGST::FindCategory(u"background-image"), false);
  for (unsigned kind : {0u, 20u, 21u, 22u, 23u}) {
    TEXT<char16_t> t(text.data(), n);
    m.AssignColor(t, kind);
  }
  for (unsigned kind : {25u, 26u}) {
    TEXT<char16_t> t(text.data(), n);
    m.AssignGradient(t, kind);
  }
  TEXT<char16_t> range(text.data(), n), offset(text.data(), n), role(text.data(), n), tag(text.data(), n),
      key(text.data(), n);
  m.DumpSelectorRange(range);
  m.DumpMorphOffset(offset);
  m.DumpSelectorRole(role, 1 + (pick >> 7));
  m.DumpSelectorTag(tag, 0);
  m.DumpKeyName(key, 0);
  m.InsertSelector(1);
  // Media query lists read up to a NUL, as the sheet hands them over.
  std::u16string query(text.c_str());
  const char16_t* cursor = query.c_str();
  RULE::FLTR scratch;
  m.ParseEquipment(cursor, 0, scratch);
  TEXT<char16_t> feature(query.c_str());
  m.ParseMediaCondition(feature, scratch);
  m.ParseMediaLimit(query.c_str());
  STYL_MNGR::ParseMediaRatio(query.c_str());

  STYL_MNGR sheet;
  sheet.Configure(&atoms);
  HTML_ELMT owner;
  owner.ordinal = 1;
  TEXT<char16_t> whole(text.data(), n);
  sheet.Analyze(whole, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  sheet.Analyze(whole, nullptr, &owner, 0, nullptr,
                CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE | CSS_PARSE_DECLARATIONS);
  RULE selectors, media;
  sheet.Analyze(whole, nullptr, &owner, 0, &selectors, CSS_PARSE_SELECTORS | CSS_PARSE_OWNER);
  sheet.Analyze(whole, nullptr, nullptr, 0, &media, CSS_PARSE_MEDIA);

  static int token;
  HTML_TREE tree;
  tree.Configure(reinterpret_cast<PAGE*>(&token));
  HTML_PRSR parser;
  parser.Configure(&tree, &atoms);
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  parser.Analyze(Page, long(sizeof Page / sizeof *Page) - 1, 1);
  parser.Conclude();
  MatchAll(sheet, tree.root, selectors);

  // The text as a style attribute of the first div, then the whole tree styled.
  for (HTML_NODE* node = tree.root; node; node = node->LayNextNode())
    if (node->tag == HTML_TAG_DIV) {
      sheet.Analyze(whole, nullptr, node->AsElement(), 0, nullptr,
                    CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE | CSS_PARSE_DECLARATIONS);
      break;
    }
  CSS_METRICS metrics;
  for (int pass = 0; pass < 2; ++pass)
    for (HTML_NODE* node = tree.root; node; node = node->LayNextNode())
      if (HTML_ELMT* e = node->AsElement()) {
        sheet.Stylize(e, CSS_MEDIA_SCREEN, 800, 341, &tree);
        if (!e->style) continue;
        for (uint32_t word : {e->style->width, e->style->height, e->style->margin[0], e->style->font_size})
          if (STYL::LayType(word) == CSS_TYPE_FORMULA) e->style->EvaluateExpression(STYL::LayValue(word), 100, metrics, e);
      }
  // The element layer over the styled page: format records, lengths in
  // pixels, decorations, pictures and transforms, and the keyframes applied.
  FRMT_MTRC layout;
  layout.manager = &sheet;
  layout.view_width = 800;
  layout.view_height = 600;
  layout.zoom = 0x18000;
  for (HTML_NODE* node = tree.root; node; node = node->LayNextNode())
    if (HTML_ELMT* e = node->AsElement()) {
      ELMT_LAYR l(e);
      l.CompileFormat(&sheet);
      layout.base_width = 640;
      layout.base_height = -1;
      e->format->font.em = 16;
      e->format->font.x_height = 8;
      l.FixDimensions(layout);
      FRMT_PLOT box;
      box.element = e;
      box.area.left = box.area.top = 0;
      box.area.right = 300;
      box.area.bottom = 120;
      l.ResolveDecoration(&box, box.area, layout);
      l.ResolvePoster(nullptr, box.area, layout);
      l.ResolveTransform(&box, layout);
      for (unsigned k = 1; k <= sheet.LayMorphCount() && k <= 4; ++k)
        for (int step = 0; step < 3; ++step) sheet.ApplyMorphGrade(sheet.FindMorph(k), step, e);
    }
  return 0;
}

// Element attributes: the attribute list, names and ids, the style order of
// sheet-bearing elements, and what an element frees when it is destroyed.
#include <gtest/gtest.h>

#include <cstring>

#include "AllocationFaults.h"
#include "HtmlKit.h"
#include "html/HtmlElement.h"
#include "html/HtmlTree.h"

namespace {

TEST(Element, SetPropertyAddsReplacesAndRemoves) {
  AtomTable atoms;
  HTML_ELMT e;
  ATOM *n = atoms(u"data-n"), *v = atoms(u"v"), *w = atoms(u"w");
  EXPECT_EQ(e.LayProperties(), nullptr);
  EXPECT_EQ(e.SetProperty(n, nullptr), nullptr);  // nothing there: nothing changes
  ASSERT_NE(e.LayProperties(), nullptr);
  EXPECT_EQ(e.LayProperties()->LayItemCount(), 0);
  EXPECT_EQ(e.SetProperty(n, v), nullptr);
  EXPECT_EQ(e.SetProperty(n, w), v);
  EXPECT_EQ(e.LayProperties()->LayItemCount(), 1);
  EXPECT_EQ(e.FindProperty(n), w);
  EXPECT_EQ(e.SetProperty(n, nullptr), w);
  ASSERT_NE(e.LayProperties(), nullptr);
  EXPECT_EQ(e.LayProperties()->LayItemCount(), 0);
  EXPECT_EQ(e.FindProperty(n), nullptr);
}

TEST(Element, FindPropertyFoldsCaseAndNeverReadsSlots) {
  AtomTable atoms;
  HTML_ELMT e;
  e.slots[HTML_KEY_ID] = atoms(u"i");
  e.SetProperty(atoms(u"data-k"), atoms(u"1"));
  e.SetProperty(atoms(u"\u00e1x"), atoms(u"2"));
  const struct {
    const char16_t* name;
    const char16_t* value;
  } cases[] = {{u"DATA-K", u"1"}, {u"data-k", u"1"}, {u"data-", nullptr}, {u"data-kk", nullptr},
               {u"\u00c1X", u"2"}, {u"id", nullptr}, {u"", nullptr}};
  for (const auto& c : cases) {
    ATOM* found = e.FindProperty(c.name);
    if (c.value) {
      ASSERT_NE(found, nullptr) << Utf8(c.name);
      EXPECT_TRUE(found->item == c.value);
    } else {
      EXPECT_EQ(found, nullptr) << Utf8(c.name);
    }
  }
}

TEST(Element, NominationPrefersTheId) {
  AtomTable atoms;
  HTML_ELMT input;
  input.SetTag(HTML_TAG_INPUT);
  input.naming = (unsigned char)HTML_RGST::FindKey(HTML_TAG_INPUT, u"name");
  EXPECT_EQ(input.LayNomination(), nullptr);
  input.slots[input.naming] = atoms(u"q");
  EXPECT_EQ(TEXT<char16_t>(input.LayNomination()), TEXT<char16_t>(u"q"));
  EXPECT_EQ(input.IsKnownAs(atoms(u"q")), 1);
  input.slots[HTML_KEY_ID] = atoms(u"a");
  EXPECT_EQ(TEXT<char16_t>(input.LayNomination()), TEXT<char16_t>(u"a"));
  EXPECT_EQ(input.IsKnownAs(atoms(u"a")), 1);
  EXPECT_EQ(input.IsKnownAs(atoms(u"b")), 0);
  EXPECT_EQ(input.IsKnownAs(nullptr), 0);
}

TEST(Element, StyleOrderFallsBetweenNeighbouringSheets) {
  HTML_TREE tree;
  tree.Configure(nullptr);
  auto sheet = [&](HTML_NODE* parent, int ordinal) {
    HTML_ELMT* e = tree.InsertElement(parent, HTML_ATTACH_LAST);
    e->SetTag(HTML_TAG_STYLE);
    e->elementFlags |= HTML_ELMT_SHEET;
    e->ordinal = ordinal;
    return e;
  };
  HTML_ELMT* only = sheet(tree.root, 0);
  EXPECT_EQ(only->ComputeStyleRange(), 25000);
  only->ordinal = 25000;
  HTML_ELMT* later = sheet(tree.root, 0);
  EXPECT_EQ(later->ComputeStyleRange(), 50000);
  later->ordinal = 50000;
  HTML_ELMT* between = tree.InsertElement(later, HTML_ATTACH_BEFORE);
  between->SetTag(HTML_TAG_STYLE);
  between->elementFlags |= HTML_ELMT_SHEET;
  EXPECT_EQ(between->ComputeStyleRange(), 31250);
  // A detached element has no root: the first order.
  HTML_ELMT loose;
  EXPECT_EQ(loose.ComputeStyleRange(), 25000);
}

int Released = 0;

TEST(Element, DestructionFreesListsAndTheWidgetThroughItsOwner) {
  RegisterWidgetRelease([](WDGT* w) {
    if (w) ++Released;
  });
  AtomTable atoms;
  {
    HTML_ELMT e;
    e.widget = reinterpret_cast<WDGT*>(&Released);
    e.coordinates = new LIST<int>;
    int v = 3;
    e.coordinates->AppendItem(&v);
    e.SetProperty(atoms(u"x"), atoms(u"y"));
    e.address = ADDR();
  }
  EXPECT_EQ(Released, 1);
  RegisterWidgetRelease(nullptr);
}

// The animation entries: an element without any reads resting entries and
// holds none; entries that differ are kept, copied deeply, and dropped again
// once they all rest.
TEST(Element, AnimationEntriesAreKeptOnlyWhileOneDiffersFromRest) {
  ELMT_FRMT f = {};
  EXPECT_TRUE(f.morphs.IsResting());
  for (const ELMT_MRPH& m : f.morphs) {
    EXPECT_EQ(m.property, 0);
    EXPECT_EQ(m.timing, FRMT_TIMING_EASE);
    EXPECT_EQ(m.repeat, 1);
  }
  ELMT_MRPH entries[FRMT_MORPH_SLOTS];
  memcpy(entries, f.morphs.begin(), sizeof entries);
  EXPECT_EQ(f.morphs.Set(entries), 1);
  EXPECT_TRUE(f.morphs.IsResting()) << "resting entries are not kept";
  entries[2].property = 7;
  entries[2].duration = 300;
  EXPECT_EQ(f.morphs.Set(entries), 1);
  ASSERT_FALSE(f.morphs.IsResting());
  EXPECT_EQ(f.morphs[2].duration, 300);
  ELMT_FRMT copy = f;
  ASSERT_NE(copy.morphs.Grant(), nullptr);
  copy.morphs.Grant()[2].duration = 900;
  EXPECT_EQ(f.morphs[2].duration, 300) << "a copy has entries of its own";
  f = copy;
  EXPECT_EQ(f.morphs[2].duration, 900);
  entries[2] = entries[1];
  EXPECT_EQ(f.morphs.Set(entries), 1);
  EXPECT_TRUE(f.morphs.IsResting());
}

TEST(Element, AnimationEntriesWithoutMemoryLeaveTheElementWithoutAny) {
  ELMT_MRPH entries[FRMT_MORPH_SLOTS];
  ELMT_FRMT f = {};
  memcpy(entries, f.morphs.begin(), sizeof entries);
  entries[0].property = 3;
  long runs = RunWithEachAllocationFailing([&] { return f.morphs.Set(entries) == 1; },
                                           [&](long, bool ok) {
                                             EXPECT_FALSE(ok);
                                             EXPECT_TRUE(f.morphs.IsResting());
                                             EXPECT_EQ(f.morphs[0].property, 0);
                                           });
  EXPECT_GT(runs, 0);
  EXPECT_EQ(f.morphs[0].property, 3);
}

}  // namespace

namespace {

// A rarely used group of the format record: an element without it reads the
// resting group and holds none; a group that differs is kept, copied deeply
// and dropped again once it rests; without memory the element is left with
// the resting group.
template<class GROUP>
void CheckGroupKeptOnlyWhileItDiffersFromRest(FRMT_SIDE<GROUP> ELMT_FRMT::*member, void (*change)(GROUP&)) {
  ELMT_FRMT f = {};
  FRMT_SIDE<GROUP>& side = f.*member;
  EXPECT_TRUE(side.IsResting());
  EXPECT_TRUE(*side == GROUP::Resting);
  GROUP g = *side;
  EXPECT_EQ(side.Set(g), 1);
  EXPECT_TRUE(side.IsResting()) << "a resting group is not kept";
  change(g);
  ASSERT_FALSE(g == GROUP::Resting);
  EXPECT_EQ(side.Set(g), 1);
  ASSERT_FALSE(side.IsResting());
  EXPECT_TRUE(*side == g);

  ELMT_FRMT copy = f;
  FRMT_SIDE<GROUP>& other = copy.*member;
  ASSERT_FALSE(other.IsResting());
  EXPECT_NE(&*other, &*side) << "a copy holds a group of its own";
  EXPECT_TRUE(*other == g);
  other.Rest();
  EXPECT_TRUE(*side == g) << "resting the copy leaves the original";
  f = copy;
  EXPECT_TRUE(side.IsResting()) << "a resting group assigned frees the group";

  long runs = RunWithEachAllocationFailing([&] { return side.Set(g) == 1; },
                                           [&](long, bool ok) {
                                             EXPECT_FALSE(ok);
                                             EXPECT_TRUE(side.IsResting());
                                           });
  EXPECT_GT(runs, 0);
  EXPECT_TRUE(*side == g);
  ASSERT_NE(side.Grant(), nullptr);
  EXPECT_EQ(side.Grant(), &*side) << "a held group is written in place";
  EXPECT_EQ(side.Set(GROUP::Resting), 1);
  EXPECT_TRUE(side.IsResting());
}

TEST(Element, RarelyUsedFormatGroupsAreKeptOnlyWhileOneDiffersFromRest) {
  CheckGroupKeptOnlyWhileItDiffersFromRest<FRMT_POSTER>(&ELMT_FRMT::backdrop, [](FRMT_POSTER& p) { p.poster_y = -3; });
  CheckGroupKeptOnlyWhileItDiffersFromRest<FRMT_TRANSFORM>(&ELMT_FRMT::transform,
                                                           [](FRMT_TRANSFORM& t) { t.transform_args[7] = 1; });
  CheckGroupKeptOnlyWhileItDiffersFromRest<FRMT_HALO>(&ELMT_FRMT::halo, [](FRMT_HALO& h) { h.outline_offset = 2; });
  CheckGroupKeptOnlyWhileItDiffersFromRest<ELMT_FONT>(&ELMT_FRMT::caps_font, [](ELMT_FONT& c) { c.x_height = 5; });
}

}  // namespace

namespace {

// The format: parsing makes none, a const element reads the resting one and
// never makes one, the first write makes it, and it stays in place.
TEST(Element, FormatIsMadeOnlyByItsFirstWrite) {
  for (bool arena : {false, true}) {
    ParsedPage page(arena);
    page.Parse(u"<p class=a>x<b>y</b></p><table><tr><td width=3>z</table><img src=i.png>");
    int elements = 0;
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (!e) continue;
      ++elements;
      EXPECT_TRUE(e->format.IsResting()) << "tag " << e->tag << " arena " << arena;
      const HTML_ELMT* read = e;
      EXPECT_EQ(read->format->junction, FRMT_DISPLAY_NONE);
      EXPECT_EQ(read->format->width, 0);
      EXPECT_EQ(&*read->format, &ELMT_FRMT_BOX::Resting);
      EXPECT_TRUE(e->format.IsResting()) << "a read through a const element makes nothing";
    }
    EXPECT_GE(elements, 9);
  }

  HTML_ELMT e;
  e.format->junction = FRMT_DISPLAY_BLOCK;
  ASSERT_FALSE(e.format.IsResting());
  ELMT_FRMT* made = &*e.format;
  e.format->margin[2] = 7;
  EXPECT_EQ(&*e.format, made) << "later writes go to the same format";
  const HTML_ELMT& read = e;
  EXPECT_EQ(read.format->junction, FRMT_DISPLAY_BLOCK);
  EXPECT_EQ(read.format->margin[2], 7);
  EXPECT_EQ(ELMT_FRMT_BOX::Resting.junction, FRMT_DISPLAY_NONE) << "the resting format is never written";
}

// Copies are deep; a resting format assigned over a made one rests its
// values but keeps it where it is, as callers may hold references to it.
TEST(Element, FormatCopiesAreDeepAndAMadeFormatStaysInPlace) {
  HTML_ELMT styled, plain, copy;
  styled.format->color = 0xFF112233u;
  FRMT_HALO halo = FRMT_HALO::Resting;
  halo.outline_width = 4;
  ASSERT_EQ(styled.format->halo.Set(halo), 1);

  copy.format = styled.format;
  ASSERT_FALSE(copy.format.IsResting());
  EXPECT_NE(&*copy.format, &*styled.format);
  EXPECT_NE(&*copy.format->halo, &*styled.format->halo) << "the groups are copied too";
  copy.format->color = 1;
  copy.format->halo.Rest();
  EXPECT_EQ(styled.format->color, 0xFF112233u);
  EXPECT_EQ(styled.format->halo->outline_width, 4);

  plain.format = styled.format;
  plain.format = HTML_ELMT().format;
  EXPECT_FALSE(plain.format.IsResting());
  ELMT_FRMT* kept = &*plain.format;
  plain.format = ELMT_FRMT_BOX();
  EXPECT_EQ(&*plain.format, kept);
  EXPECT_EQ(plain.format->color, 0u);
  EXPECT_TRUE(plain.format->halo.IsResting());

  HTML_ELMT unstyled, target;
  target.format = unstyled.format;
  EXPECT_TRUE(target.format.IsResting()) << "copying a resting format makes none";
}

// Without memory the first write lands in a spare: the element stays
// unstyled, later reads see rest, and nothing leaks.
TEST(Element, FormatWithoutMemoryLeavesTheElementUnstyled) {
  HTML_ELMT e;
  long runs = RunWithEachAllocationFailing(
      [&] {
        e.format.Rest();
        e.format->junction = FRMT_DISPLAY_TABLE;
        return !e.format.IsResting();
      },
      [&](long, bool ok) {
        EXPECT_FALSE(ok);
        const HTML_ELMT& read = e;
        EXPECT_EQ(read.format->junction, FRMT_DISPLAY_NONE);
        EXPECT_EQ(ELMT_FRMT_BOX::Resting.junction, FRMT_DISPLAY_NONE);
      });
  EXPECT_GT(runs, 0);
  EXPECT_EQ(e.format->junction, FRMT_DISPLAY_TABLE);
}

// What parsing allocates for an element, outside an arena: the node, its
// attribute slots and little else; nothing the style layer fills later.
TEST(Element, ParsingAllocatesLittleBesideTheNodes) {
  std::u16string text;
  constexpr int Paragraphs = 400;
  for (int i = 0; i < Paragraphs; ++i) text += u"<p class=c id=x><b>w</b> v</p>";
  ParsedPage page;
  CountAllocatedBytes(1);
  page.Parse(text);
  unsigned long long bytes = AllocatedBytes();
  CountAllocatedBytes(0);
  // Each paragraph: two elements, two texts and the slots of two attributes.
  unsigned long long nodes = 2 * (sizeof(HTML_ELMT) + sizeof(HTML_TEXT) + 8);
  EXPECT_LT(bytes, Paragraphs * (nodes + 64)) << bytes / Paragraphs << " bytes a paragraph";
  EXPECT_GT(bytes, Paragraphs * 2 * sizeof(HTML_ELMT)) << "the count saw the nodes";
  // The budget that keeps a large page's tree under gumbo's heap.
  EXPECT_LE(sizeof(HTML_ELMT), 320u);
}

}  // namespace

// Forms and tab order: which method and encoding submit and how, the
// character set accept-charset chooses, the action's own query dropped,
// multipart boundaries that do not occur in the data, and Tab moving
// through positive tabindexes, then document order, skipping what is not
// shown.
#include "PageKit.h"

#include "composer/Composer.h"
#include "widgets/TextField.h"

namespace {

class PageForms : public PageKit {
protected:
  // Submits the only form of a page and gives what was followed (empty: nothing).
  std::vector<KIT_FOLLOW> Submit(const std::string& form, const std::string& fields = "<input name=a value=1>") {
    Load("<body>" + form + fields + "<input id=go type=submit></form></body>");
    KitFollows().clear();
    page->SubmitForm(E("go"), PAGE::FollowByUser | PAGE::FollowScriptSubmit);
    return KitFollows();
  }
};

TEST_F(PageForms, MethodAndEncodingDecideWhetherAndHowAFormIsSubmitted) {
  struct ROW {
    const char* form;
    bool submitted;
    unsigned flags;  // method and body encoding
    const char* address;
  };
  const ROW rows[] = {
      {"<form action=s>", true, 0x20 | 0x400, "http://example.org/dir/s?a=1"},
      {"<form action=s method=GET>", true, 0x20 | 0x400, "http://example.org/dir/s?a=1"},
      {"<form action=s method=POST>", true, 0x40 | 0x400, nullptr},
      {"<form action=s method=post enctype=MULTIPART/FORM-DATA>", true, 0x40 | 0x200, nullptr},
      {"<form action=s method=post enctype=application/x-www-form-urlencoded>", true, 0x40 | 0x400, nullptr},
      {"<form action=s method=post enctype=text/plain>", false, 0, nullptr},
      {"<form action=s method=post enctype=''>", false, 0, nullptr},
      {"<form action=s method=post enctype=no/such>", false, 0, nullptr},
      {"<form action=s method=put>", false, 0, nullptr},
      {"<form method=get>", false, 0, nullptr},
      {"<form action='s?x=1'>", true, 0x20 | 0x400, "http://example.org/dir/s?a=1"},
  };
  for (const ROW& r : rows) {
    std::vector<KIT_FOLLOW> f = Submit(r.form);
    ASSERT_EQ(f.size(), r.submitted ? 1u : 0u) << r.form;
    if (!r.submitted) continue;
    EXPECT_EQ(f[0].fetchFlags, r.flags | 0x210000u | 0x40000000u) << r.form;
    EXPECT_EQ(f[0].format, 0x2000u) << r.form;
    if (r.address) {
      EXPECT_EQ(f[0].address, r.address) << r.form;
    }
  }
  // A form element itself submits too; without the forms permission nothing does.
  Load("<body><form id=f action=s><input name=a value=1></form></body>");
  EXPECT_EQ(page->SubmitForm(E("f"), 0), 1);
  page->permissions &= ~PAGE::MayShowForms;
  EXPECT_EQ(page->SubmitForm(E("f"), 0), 0);
  EXPECT_EQ(page->SubmitForm(nullptr, 0), 0);
}

TEST_F(PageForms, AcceptCharsetChoosesUtf8OnlyAsAWholeWord) {
  struct ROW {
    const char* accept;  // null: no attribute
    bool utf8;
  };
  const ROW rows[] = {
      {"utf-8", true},         {"UTF-8", true},       {"iso-8859-2 UTF-8", true}, {"koi8-r,utf-8", true},
      {"UTF-89", false},       {"xUTF-8", false},     {"UTF-8_", false},          {"iso-8859-2", false},
      {nullptr, true},  // the document is UTF-8
  };
  for (const ROW& r : rows) {
    std::string form = "<form action=s";
    if (r.accept) form += std::string(" accept-charset='") + r.accept + "'";
    form += ">";
    std::vector<KIT_FOLLOW> f = Submit("<meta charset=utf-8>" + form, "<input name=a value='\xC3\xA9'>");
    ASSERT_EQ(f.size(), 1u) << form;
    EXPECT_EQ(f[0].address, std::string("http://example.org/dir/s?a=") + (r.utf8 ? "%C3%A9" : "%E9")) << form;
  }
}

TEST_F(PageForms, AMultipartBoundaryThatOccursInTheDataIsChanged) {
  for (const char* value : {"plain", "x AaB03xU9yyeH67F9 y"}) {
    std::vector<KIT_FOLLOW> f =
        Submit("<form action=s method=post enctype=multipart/form-data>", std::string("<input name=a value='") + value + "'>");
    ASSERT_EQ(f.size(), 1u);
    const std::string& address = f[0].address;
    size_t body = address.find('?');
    ASSERT_NE(body, std::string::npos);
    std::string data = address.substr(body + 1);
    ASSERT_EQ(data.rfind("--", 0), 0u) << data;
    std::string boundary = data.substr(2, data.find("\r\n") - 2);
    EXPECT_EQ(boundary.rfind("AaB03xU9yyeH67F9", 0), 0u);
    EXPECT_NE(data.find(value), std::string::npos);
    // The delimiter occurs only as delimiter lines: once before the part, once closing.
    size_t count = 0;
    for (size_t at = data.find(boundary); at != std::string::npos; at = data.find(boundary, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << value;
    if (std::string(value) == "plain") {
      EXPECT_EQ(boundary, "AaB03xU9yyeH67F9");
    } else {
      EXPECT_NE(boundary, "AaB03xU9yyeH67F9");
    }
  }
}

TEST_F(PageForms, TabVisitsPositiveTabindexesFirstThenDocumentOrderAndWraps) {
  Load("<body><a id=d1 href=a>a</a><input id=t3 tabindex=3><input id=t2a tabindex=2>"
       "<div id=z tabindex=0 style='width:0;height:20px'></div><input id=hidden style='display:none'>"
       "<input id=t2b tabindex=2><input id=no tabindex=-1><a id=d2 href=b>b</a></body>");
  const char* forward[] = {"t2a", "t3", "d1", "d2", "t2a"};
  ASSERT_EQ(page->Tabulate(1), 1);
  EXPECT_EQ(page->focus, E(forward[0]));
  for (int i = 1; i < 5; ++i) {
    ASSERT_EQ(page->Tabulate(1), 1);
    EXPECT_EQ(page->focus, E(forward[i])) << "step " << i;
  }
  // Backwards from the smallest positive tabindex: the last in document order.
  ASSERT_EQ(page->focus, E("t2a"));
  ASSERT_EQ(page->Tabulate(-1), 1);
  EXPECT_EQ(page->focus, E("d2"));
  ASSERT_EQ(page->Tabulate(-1), 1);
  EXPECT_EQ(page->focus, E("d1"));
  ASSERT_EQ(page->Tabulate(-1), 1);
  EXPECT_EQ(page->focus, E("t3"));
  EXPECT_EQ(page->Tabulate(0), 0);
  // Keyboard focus is shown.
  EXPECT_TRUE(E("t3")->state & STYL_ELEMENT_FOCUS_VISIBLE);
}

TEST_F(PageForms, AnOnlyTabStopIsFocusedAgainAndAPageWithoutStopsKeepsItsFocus) {
  Load("<body><input id=only><p>text</p></body>");
  ASSERT_EQ(page->Tabulate(1), 1);
  ASSERT_EQ(page->focus, E("only"));
  EXPECT_EQ(page->Tabulate(1), 1);
  EXPECT_EQ(page->focus, E("only"));
  Load("<body><p id=p>text</p></body>");
  EXPECT_EQ(page->Tabulate(1), 0);
  EXPECT_EQ(page->Tabulate(-1), 0);
  EXPECT_EQ(page->focus, nullptr);
}

// A text area sends its text, without the white space around it, and its
// widget shows it.
TEST_F(PageForms, ATextAreaSendsItsText) {
  std::vector<KIT_FOLLOW> f =
      Submit("<form action=s>", "<textarea id=t name=t>\n  two\nlines </textarea><textarea name=e></textarea>");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].address, "http://example.org/dir/s?t=two%0Alines&e=");
  TEXT_WDGT* field = E("t")->widget ? static_cast<TEXT_WDGT*>(*E("t")->widget) : nullptr;
  ASSERT_TRUE(field);
  EXPECT_EQ(std::u16string(field->text.data, size_t(field->text.count)), u"two\nlines");
}

TEST_F(PageForms, ResetFiresTheResetHookOfTheFormOfAControl) {
  Load("<body><form id=f action=s><input id=c name=a value=1></form><input id=out></body>");
  E("f")->hooked |= uint64_t(1) << 37;
  EXPECT_EQ(page->ResetForm(E("c")), 1);
  EXPECT_EQ(Scripts().Count(37), 1u);
  EXPECT_EQ(page->ResetForm(E("out")), 0);
  EXPECT_EQ(page->ResetForm(nullptr), 0);
}

}  // namespace

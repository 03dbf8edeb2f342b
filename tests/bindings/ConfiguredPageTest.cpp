// Elements configured by their tag on a real page, with its scripts and
// composer: a select's options reach its list widget at layout, where
// scripts read and change the choice and the form submits it.
#include "ScriptPageKit.h"

#include <string>

#include "html/HtmlParser.h"
#include "widgets/List.h"

namespace {

class ConfiguredPage : public ScriptPageKit {
protected:
  // Submits the page's form as its submit button does; the address followed.
  std::string Submit(const char* button) {
    KitFollows().clear();
    page->SubmitForm(E(button), PAGE::FollowByUser);
    return KitFollows().size() == 1 ? KitFollows()[0].address : std::string("(nothing)");
  }
};

TEST_F(ConfiguredPage, ASelectsOptionsAreChosenByScriptsAndSubmitted) {
  Load("<body><form action=s><select id=s name=colour><option>Red<option value=g selected>Green"
       "<optgroup label=More><option> Blue </option></optgroup></select>"
       "<input id=go type=submit></form><div id=log></div>"
       "<script>document.getElementById('log').textContent = String(document.getElementById('s').selectedIndex)"
       "</script></body>");
  // A script after the select reads its choice before the page is laid out.
  EXPECT_EQ(Log(), "1");
  ASSERT_TRUE(E("s")->widget);
  ASSERT_EQ(E("s")->widget->kind, unsigned(WdgtList));
  LIST_WDGT* list = static_cast<LIST_WDGT*>(E("s")->widget);
  EXPECT_EQ(list->optionCount, 4) << "three options and their group";
  EXPECT_FALSE(E("s")->redraw & HTML_REDRAW_VIEWPORT);
  Run("var s = document.getElementById('s'), log = document.getElementById('log');"
      "log.textContent = String(s.selectedIndex)");
  EXPECT_EQ(Log(), "1");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=g");
  // A script's choice is what the form sends; an option's text is its value.
  Run("s.selectedIndex = 3; log.textContent = String(s.selectedIndex)");
  EXPECT_EQ(Log(), "3");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=Blue");
  Run("s.selectedIndex = 0");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=Red");
  // An option a script adds is in the list once the page is laid out again.
  Run("var o = document.createElement('option'); o.textContent = 'Violet'; s.appendChild(o)");
  Paint();
  EXPECT_EQ(list->optionCount, 5);
  Run("s.selectedIndex = 4; log.textContent = String(s.selectedIndex)");
  EXPECT_EQ(Log(), "4");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=Violet");
}

}  // namespace

namespace {

// The sources of a picture are chosen by the viewport the page is laid out
// in (800 wide here), and the image takes the chosen source's size.
TEST_F(ConfiguredPage, APictureChoosesItsSourceByThePagesViewport) {
  Load("<body><picture><source media='(max-width: 700px)' srcset='narrow-picture.png 500w'>"
       "<source media='(min-width: 700px)' srcset='wide-picture.png 1000w' width=300 height=120>"
       "<img id=i src=plain.png></picture>"
       "<img id=s srcset='small-image.png 200w, large-image.png 900w' sizes='(min-width: 600px) 850px, (max-width: 599px) 100px'>"
       "</body>");
  ASSERT_TRUE(E("i")->document);
  TEXT<char> address;
  E("i")->document->address.LayFullAddress(address);
  EXPECT_STREQ(address.data, "http://example.org/dir/wide-picture.png");
  ASSERT_TRUE(E("s")->document);
  E("s")->document->address.LayFullAddress(address);
  EXPECT_STREQ(address.data, "http://example.org/dir/large-image.png");
  EXPECT_EQ(E("i")->width, int(HTML_PRSR::Quantify(u"300")));
  EXPECT_EQ(E("i")->height, int(HTML_PRSR::Quantify(u"120")));
}

// Computed box values come from the laid-out box, and pictures print as
// the addresses of their documents.
TEST_F(ConfiguredPage, ComputedStyleReadsTheLaidOutBoxAndPictureAddresses) {
  Load("<style>body{margin:0}</style><body>"
       "<div id=a style='margin:0 10px;padding:5px;border:2px solid red;line-height:15px'>x</div>"
       "<div id=b style='margin:0 10px;padding:5px;border:2px solid red;box-sizing:border-box'>x</div>"
       "<div id=c style='width:200px;margin:0 auto'>x</div>"
       "<div id=d style='background-image:url(sky.png)'>x</div>"
       "<ul id=u style='list-style-image:url(dot.png)'><li>x</ul><div id=log></div></body>");
  Paint();
  struct ROW {
    const char* id;
    const char* property;
    const char* text;
  };
  const ROW rows[] = {
      {"a", "width", "766px"},
      {"a", "height", "15px"},
      {"a", "margin", "0px 10px 0px 10px"},
      {"a", "borderLeftWidth", "2px"},
      {"b", "width", "780px"},
      {"c", "marginLeft", "300px"},
      {"c", "width", "200px"},
      {"d", "backgroundImage", "url(http://example.org/dir/sky.png)"},
      {"u", "listStyleImage", "url(http://example.org/dir/dot.png)"},
      {"a", "backgroundImage", ""},
  };
  for (const ROW& r : rows) {
    Run(std::string("document.getElementById('log').textContent = getComputedStyle(document.getElementById('") +
        r.id + "'))." + r.property);
    EXPECT_EQ(Log(), r.text) << r.id << " " << r.property;
  }
}

}  // namespace

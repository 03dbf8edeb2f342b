// Form bodies: byte-exact urlencoded and multipart bodies of configured
// forms, read back by Python's urllib.parse and email packages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ConfigureKit.h"
#include "TempDir.h"
#include "style/FormControls.h"
#include "style/FormSubmission.h"
#include "widgets/List.h"
#include "widgets/Picker.h"

namespace {

// Loads small pages, encodes the form with id f and compares the body byte for byte, with Python's
// parsers as an independent second reading. FormPage::Form loads the page and fills the option
// lists of its selects, and Encode then asks EncodeFormData for the body and expects success.
// Python writes a body to a temporary file, runs one of the two reader scripts on it and returns
// what was printed. Tests of refused arguments and of the catalog mode call EncodeFormData
// themselves, because Encode expects a result of 1 and passes no catalog.
std::string Bytes(const TEXT<char>& t) { return std::string(t.data ? t.data : "", size_t(t.count)); }

struct FormPage : ConfiguredPage {
  FormPage& Form(const char16_t* html) {
    Load(html);
    // Runs after Load, when the elements have their widgets. The cast relies on a select's widget
    // being a LIST_WDGT.
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement())
        if (e->tag == HTML_TAG_SELECT) BuildOptionList(e, static_cast<LIST_WDGT*>(e->widget), &host);
    return *this;
  }
  // submitter is the id of the button that sends the form. Without one no button is written: the
  // second encoding in UrlEncodedFields has no go field.
  std::string Encode(unsigned mode, const char* submitter = nullptr, unsigned charset = FORM_CHARSET_UTF8) {
    TEXT<char> body;
    EXPECT_EQ(EncodeFormData(E("f"), submitter ? E(submitter) : nullptr, mode, charset, &body, nullptr), 1);
    return Bytes(body);
  }
};

// Runs a Python script over the body (a file given as its first argument); its output.
std::string Python(const char* script, const std::string& body) {
  TempDir dir;
  std::string path = dir.file("body");
  FILE* f = fopen(path.c_str(), "wb");
  // This text and "no python" match no expected output, so a setup failure shows its reason in the
  // failed comparison.
  if (!f) return "no file";
  fwrite(body.data(), 1, body.size(), f);
  fclose(f);
  // The script stands in single quotes for the shell, so it must not contain one; both scripts use
  // double quotes only. The path is unquoted and must have no spaces.
  std::string command = "/usr/bin/python3 -c '" + std::string(script) + "' " + path;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "no python";
  std::string out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Decoding as ASCII raises an error if a byte was left unescaped. keep_blank_values keeps fields
// such as a=, which parse_qsl would otherwise drop, and ascii() makes the printed text independent
// of the locale.
const char* const ReadQuery =
    "import sys, urllib.parse\n"
    "text = open(sys.argv[1], \"rb\").read().decode(\"ascii\")\n"
    "print(ascii(urllib.parse.parse_qsl(text, keep_blank_values=True, encoding=\"utf-8\")))";

// The boundary is read from the body's first line, less its two dashes, because the encoder may
// choose a longer one. The email parser needs a Content-Type header to know it, so one is put in
// front.
const char* const ReadMultipart =
    "import sys, email, email.policy\n"
    "body = open(sys.argv[1], \"rb\").read()\n"
    "boundary = body.split(b\"\\r\\n\", 1)[0][2:]\n"
    "head = b\"Content-Type: multipart/form-data; boundary=\\\"\" + boundary + b\"\\\"\\r\\n\\r\\n\"\n"
    "m = email.message_from_bytes(head + body, policy=email.policy.HTTP)\n"
    "print(ascii([(p.get_param(\"name\", header=\"content-disposition\"), p.get_filename(),"
    " p.get_payload(decode=True)) for p in m.iter_parts()]))";

TEST(FormBodies, UrlEncodedFields) {
  FormPage p;
  p.Form(u"<form id=f><input name=off disabled value=x><input name=a><input type=checkbox name=c value=1 checked>"
         u"<input type=checkbox name=c value=2 checked><input type=checkbox name=c value=3>"
         u"<input type=checkbox name=novalue checked><input type=hidden name=h value=\"a b&\u00e9%41\">"
         u"<select name=m multiple><option selected>x</option><option>y</option><option selected>z</option></select>"
         u"<select name=e><option>first</option><option>second</option></select>"
         u"<input type=submit id=s1 name=go value=one><input type=submit id=s2 name=go value=two>"
         u"<input type=reset name=r value=r></form>");
  std::string body = p.Encode(FORM_ENCODE_URL, "s2");
  // Left out are the disabled field, the unchecked box, the checked box without a value, the reset
  // button and the submit button that was not used. A multiple select writes one pair for each
  // selected option, and a single select with none marked sends its first.
  EXPECT_EQ(body, "a=&c=1&c=2&h=a+b%26%C3%A9%41&m=x&m=z&e=first&go=two");
  EXPECT_EQ(Python(ReadQuery, body),
            "[('a', ''), ('c', '1'), ('c', '2'), ('h', 'a b&\\xe9A'), ('m', 'x'), ('m', 'z'), ('e', 'first'), "
            "('go', 'two')]");
  // Another character set writes the low byte of each unit.
  EXPECT_EQ(p.Encode(FORM_ENCODE_URL, nullptr, 1), "a=&c=1&c=2&h=a+b%26%E9%41&m=x&m=z&e=first");
}

TEST(FormBodies, FieldsFollowTheirFormLink) {
  FormPage p;
  p.Form(u"<form id=f><input name=in value=1></form><input id=after name=after value=2>"
         u"<form id=g><input name=other value=3></form>");
  HTML_ELMT* after = p.E("after");
  EXPECT_NE(after->form, p.E("f"));  // the parser has left the form
  // Membership follows the form pointer and not the place in the tree: once linked, the outside
  // field is written, while the field of form g stays out.
  after->form = p.E("f");
  EXPECT_EQ(p.Encode(FORM_ENCODE_URL), "in=1&after=2");
}

TEST(FormBodies, BadArguments) {
  FormPage p;
  p.Form(u"<form id=f><input name=a value=1></form>");
  TEXT<char> body;
  EXPECT_EQ(EncodeFormData(nullptr, nullptr, FORM_ENCODE_URL, 3, &body, nullptr), 0);
  for (unsigned mode : {0u, 4u, 99u}) EXPECT_EQ(EncodeFormData(p.E("f"), nullptr, mode, 3, &body, nullptr), 0);
  // Catalog mode is refused when no catalog is given to receive the items.
  EXPECT_EQ(EncodeFormData(p.E("f"), nullptr, FORM_ENCODE_CATALOG, 3, &body, nullptr), 0);
  // The refused calls share this body, so a count of 0 shows that none of them wrote to it.
  EXPECT_EQ(body.count, 0);
}

TEST(FormBodies, EmptyMultipart) {
  FormPage p;
  p.Form(u"<form id=f></form>");
  // The line break belongs to the closing boundary, where it ends the last part's content. With no
  // parts it therefore opens the body.
  EXPECT_EQ(p.Encode(FORM_ENCODE_MULTIPART), "\r\n--AaB03xU9yyeH67F9--\r\n");
}

TEST(FormBodies, MultipartFieldsAndFiles) {
  FormPage p;
  p.Form(u"<form id=f><input name=a value=x><input name=\"\u4e2d\" value=\"\u00e9\"><input name=\"\" value=anon>"
         u"<input type=file name=up id=up></form>");
  TempDir dir;
  std::string file = dir.file("p.png");
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The length is given because the content holds a zero byte. That byte and the line break inside
  // show that file content passes through unchanged.
  fwrite("\x89PNG\r\n\0\1", 1, 8, f);
  fclose(f);
  SNAP_WDGT* picker = static_cast<SNAP_WDGT*>(p.E("up")->widget);
  TEXT<char16_t> picked;
  picked.Decode(file.c_str());
  VRNT v;
  v.Lend(&picked);
  // Reporting the path as a dialog result is what permits the file to be sent; the same widget
  // given a path through SetValue below sends nothing.
  picker->OnFormResult(SNAP_WDGT::FilePicked, v, 1);  // the user's own dialog

  std::string body = p.Encode(FORM_ENCODE_MULTIPART);
  std::string expected =
      "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"a\"\r\nContent-Type:text/plain;charset=UTF-8\r\n"
      "Content-Transfer-Encoding:8bit\r\n\r\nx\r\n"
      "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"\xe4\xb8\xad\"\r\nContent-Type:text/plain;"
      "charset=UTF-8\r\nContent-Transfer-Encoding:8bit\r\n\r\n\xc3\xa9\r\n"
      "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data\r\nContent-Type:text/plain;charset=UTF-8\r\n"
      "Content-Transfer-Encoding:8bit\r\n\r\nanon\r\n"
      "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"up\";filename=\"p.png\"\r\nContent-Type:image/png\r\n"
      "Content-Transfer-Encoding:binary\r\n\r\n\x89PNG\r\n";
  // The length is explicit because a string built from a plain literal would end at the zero byte.
  expected += std::string("\0\1", 2);
  expected += "\r\n--AaB03xU9yyeH67F9--\r\n";
  EXPECT_EQ(body, expected);
  EXPECT_EQ(Python(ReadMultipart, body),
            "[('a', None, b'x'), ('\\u4e2d', None, b'\\xc3\\xa9'), (None, None, b'anon'), ('up', 'p.png', b'\\x89PNG\\r\\n\\x00\\x01')]");

  // A path changed after the dialog (by a script) sends no file.
  TEXT<char16_t> other(u"/etc/passwd");
  VRNT o;
  o.Lend(&other);
  picker->SetValue(o, 0);
  body = p.Encode(FORM_ENCODE_MULTIPART);
  // The field itself is still sent, with an empty file name, no Content-Type line and no content.
  EXPECT_NE(body.find("name=\"up\";filename=\"\"\r\nContent-Transfer-Encoding:binary\r\n\r\n\r\n--"), std::string::npos);
  EXPECT_EQ(body.find("root:"), std::string::npos);
}

TEST(FormBodies, MultipartNamesAndBoundariesCannotBreakTheBody) {
  FormPage p;
  // The character references put a real line break into the first name, and the second value
  // equals the closing line of the usual boundary.
  p.Form(u"<form id=f><input name='a\"b&#13;&#10;X-Injected: 1' value=v>"
         u"<input name=c value=\"--AaB03xU9yyeH67F9--\"></form>");
  std::string body = p.Encode(FORM_ENCODE_MULTIPART);
  // Quote, carriage return and line feed are written as %22, %0D and %0A, so the name stays inside
  // its quotes on one header line.
  EXPECT_NE(body.find("name=\"a%22b%0D%0AX-Injected: 1\""), std::string::npos);
  std::string first = body.substr(0, body.find("\r\n"));
  ASSERT_GT(first.size(), strlen("--AaB03xU9yyeH67F9"));
  // The usual boundary is kept as the first 18 characters and lengthened, so the value of c no
  // longer matches a boundary line.
  EXPECT_EQ(first.compare(0, 18, "--AaB03xU9yyeH67F9"), 0);
  EXPECT_EQ(Python(ReadMultipart, body),
            "[('a%22b%0D%0AX-Injected: 1', None, b'v'), ('c', None, b'--AaB03xU9yyeH67F9--')]");
}

TEST(FormBodies, ScriptCatalog) {
  struct CATALOG : FORM_CATALOG {
    std::vector<std::string> items;
    void AddCatalogItem(const TEXT<char16_t>& name, const TEXT<char16_t>& value, bool file) override {
      items.push_back(Utf8(name) + "=" + Utf8(value) + (file ? " (file)" : ""));
    }
  } catalog;
  FormPage p;
  p.Form(u"<form id=f><input name=a value=1><input type=file name=up value=/etc/passwd></form>");
  EXPECT_EQ(EncodeFormData(p.E("f"), nullptr, FORM_ENCODE_CATALOG, 3, nullptr, &catalog), 1);
  // The value attribute of the file input is not passed on: no dialog picked a file, so up arrives
  // empty but still marked as a file.
  EXPECT_EQ(catalog.items, (std::vector<std::string>{"a=1", "up= (file)"}));
}

}  // namespace

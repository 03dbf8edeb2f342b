// The compiler's JSON reader and the source-map reader on top of it: values
// and their errors, the variable-length quantities, the line table, and
// every check of a map's members.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Coder.h"
#include "Disassembler.h"
#include "JSON.h"
#include "Modules.h"
#include "ParserKit.h"

namespace {

// A host whose fetch hook delivers the files of gHost at once, through the
// module loader the compiler asks. Empty, it finds nothing.
struct FILE_HOST {
  std::map<std::u16string, std::u16string> files;
  std::vector<std::u16string> asked;
  std::vector<int> insertFlags;  // the loader's flag at each request

  static uint16_t Fetch(sxMachine* the, const sxUnit* path, unsigned mode);
} gHost;

uint16_t FILE_HOST::Fetch(sxMachine* the, const sxUnit* path, unsigned mode) {
  if (gHost.files.empty()) return 0;
  std::u16string name((const char16_t*)path);
  if (mode == SX_FETCH_RESOLVE) {
    gHost.asked.push_back(name);
    gHost.insertFlags.push_back(the->insertFlag);
    return fxID(the, path);
  }
  auto found = gHost.files.find(name);
  if (found == gHost.files.end()) return 0;
  uint16_t ID = fxID(the, path);
  fxInsertModule(the, ID, (const sxUnit*)found->second.data(), int32_t(found->second.size()));
  return ID;
}

}  // namespace

namespace {

// The node tree written back as compact text; "?" for an empty entry.
std::string Show(sxNode* node) {
  switch (fxNodeKind(node)) {
    case SX_TOKEN_OBJECT:
    case SX_TOKEN_ARRAY: {
      bool object = fxNodeKind(node) == SX_TOKEN_OBJECT;
      std::string out = object ? "{" : "[";
      sxNodeList* list = ((sxItemsNode*)node)->items;
      for (sxNode* item = list ? list->first : nullptr; item; item = item->next) {
        if (out.size() > 1) out += ",";
        if (object)
          out += Show(((sxPairNode*)item)->key) + ":" + Show(((sxPairNode*)item)->value);
        else
          out += Show(item);
      }
      return out + (object ? "}" : "]");
    }
    case SX_TOKEN_INTEGER:
      return std::to_string(((sxIntegerNode*)node)->value);
    case SX_TOKEN_NUMBER: {
      char text[32];
      std::snprintf(text, sizeof(text), "%.17g", ((sxNumberNode*)node)->value);
      return std::string(text) + "d";
    }
    case SX_TOKEN_STRING:
      return "\"" + Narrow(Text(((sxStringNode*)node)->value)) + "\"";
    case SX_TOKEN_TRUE: return "true";
    case SX_TOKEN_FALSE: return "false";
    case SX_TOKEN_NULL: return "null";
    default: return "?";
  }
}

}  // namespace

class SourceMapTest : public ParserTest {
protected:
  // Reads one JSON value; returns it as text.
  std::string ReadJSON(const std::u16string& text) {
    source = text;
    parser.error = 0;
    parser.top = nullptr;
    parser.nodeCount = 0;
    host.diagnostics.clear();
    fxOpenParserText(&parser, source.data(), int32_t(source.size()));
    sxNode* value = nullptr;
    EXPECT_TRUE(Guarded([&] {
      fxGetNextTokenJSON(&parser);
      fxJSONValue(&parser);
      value = parser.top;
    }));
    return Show(value);
  }

  // Reads a map for a script of lines lines; the printed coding error, or ""
  // when the map was taken.
  std::string ReadMap(const std::u16string& map, int32_t lines) {
    source = map;
    parser.error = 0;
    parser.line = lines;
    parser.path = 0;
    parser.sourceMapLines = nullptr;
    host.diagnostics.clear();
    testing::internal::CaptureStdout();
    bool taken = Guarded([&] { fxParserSourceMap(&parser, source.data(), int32_t(source.size()), 0); });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken, printed.empty());
    return printed;
  }

  std::vector<int32_t> Lines() {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= parser.line; i++) out.push_back(parser.sourceMapLines[i]);
    return out;
  }
};

TEST_F(SourceMapTest, JSONValues) {
  struct CASE {
    std::u16string text;
    const char* shown;
    const char* errors;
  } cases[] = {
      {u"{\"a\": [1, 2.5, \"x\", true, false, null,], \"b\": {},}", "{\"a\":[1,2.5d,\"x\",true,false,null],\"b\":{}}",
       ""},
      {u" [0x10, 1e3, -7, -0.5, 0, 0.]", "[16,1000,-7,-0.5d,0,0d]", ""},
      {u"\"\\u0041\\n\"", "\"A\n\"", ""},
      {u"[]", "[]", ""},
      {u"[-0, -0.0]", "[-0d,-0d]", ""},
      {u"+1", "1", "invalid character 43 (line 1) \n"},
      {u"undefined", "?", "invalid value (line 1) \n"},
      {u"{a: 1}", "{}", "missing name (line 1) \nmissing } (line 1) \n"},
      {u"{\"a\" 1}", "{}", "missing : (line 1) \nmissing } (line 1) \n"},
      {u"[1 2]", "[1]", "missing ] (line 1) \n"},
      {u"[1,\n\"a\nb\"]", "[1,\"a\"]",
       "end of line in string (line 2) \nmissing ] (line 3) \nend of file in string (line 3) \n"},
      {u"{\"a\":1", "{\"a\":1}", "missing } (line 1) \n"},
      {u"[/*c*/1]", "[?]", "invalid character 47 (line 1) \ninvalid character 42 (line 1) \ninvalid value (line 1) \n"
                           "missing ] (line 1) \ninvalid character 42 (line 1) \ninvalid character 47 (line 1) \n"},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(ReadJSON(c.text), c.shown) << Narrow(c.text);
    EXPECT_EQ(Errors(), c.errors) << Narrow(c.text);
  }
}

TEST_F(SourceMapTest, DeepNestingIsAnErrorNotAStackOverflow) {
  std::u16string deep(100000, u'[');
  ReadJSON(deep);
  ASSERT_FALSE(host.diagnostics.empty());
  EXPECT_NE(Errors().find("too deep (line 1) "), std::string::npos);
  EXPECT_EQ(parser.depth, 0);
}

TEST_F(SourceMapTest, VariableLengthQuantities) {
  struct CASE {
    std::u16string text;
    int32_t value;
    int32_t consumed;
    bool error;
  } cases[] = {
      {u"A", 0, 1, false},        {u"C", 1, 1, false},       {u"D", -1, 1, false},
      {u"gB", 16, 2, false},      {u"gBC", 16, 2, false},    {u"/", -15, 1, false},
      {u"+/D", 2047, 3, false},  // 30 | 31 << 5 | 3 << 10, halved
      {u"g", 0, 1, false},        // the text ends inside a quantity
      {u"gggggggE", 0, 8, true},  // 35 bits
      {u"ggggggC", 1 << 30, 7, false},  // 31 bits
      {u"!A", 0, 1, true},
  };
  for (const CASE& c : cases) {
    parser.error = 0;
    host.diagnostics.clear();
    const sxUnit* cursor = c.text.c_str();
    int32_t value = fxSourceMapValue(&parser, &cursor);
    EXPECT_EQ(value, c.value) << Narrow(c.text);
    EXPECT_EQ(int32_t(cursor - c.text.c_str()), c.consumed) << Narrow(c.text);
    EXPECT_EQ(parser.error != 0, c.error) << Narrow(c.text);
  }
}

TEST_F(SourceMapTest, MapsBecomeALineTable) {
  // Fields: generated column, source, authored line, authored column.
  EXPECT_EQ(ReadMap(u"{\"version\":3,\"file\":\"x\",\"names\":[],\"sources\":[\"orig.js\",\"b.js\"],"
                    u"\"mappings\":\"AAAA;AACA,AAEA;A;AAEA;AAAA\"}",
                    6),
            "");
  // Line 1 -> 1; line 2: last four-field segment is at authored 1+1+2 = 4;
  // line 3: a one-field segment records nothing; line 4 -> 6; line 5 -> 6.
  EXPECT_EQ(Lines(), (std::vector<int32_t>{1, 4, 0, 6, 6, 0}));
  EXPECT_EQ(Text(fxName(the, parser.path)), u"orig.js");

  // No ";": one generated line; segments past the script's lines are dropped.
  EXPECT_EQ(ReadMap(u"{\"version\":3,\"sources\":[\"a\"],\"mappings\":\"AAAA,AAgBA\"}", 1), "");
  EXPECT_EQ(Lines(), (std::vector<int32_t>{17}));
  EXPECT_EQ(ReadMap(u"{\"version\":3,\"sources\":[\"a\"],\"mappings\":\"AAAA;AACA;AACA\"}", 2), "");
  EXPECT_EQ(Lines(), (std::vector<int32_t>{1, 2}));
}

TEST_F(SourceMapTest, FaultsStopTheCompilation) {
  struct CASE {
    std::u16string map;
    const char* message;
  } cases[] = {
      {u"{\"version\":2,\"sources\":[\"a\"],\"mappings\":\"\"}", "source map: version is not 3"},
      {u"{\"version\":\"3\",\"sources\":[\"a\"],\"mappings\":\"\"}", "source map: version is not an integer"},
      {u"{\"sources\":[\"a\"],\"mappings\":\"\"}", "source map: version is not 3"},
      {u"{\"version\":3,\"sources\":[],\"mappings\":\"\"}", "source map: sources[0] is not a string"},
      {u"{\"version\":3,\"sources\":\"a\",\"mappings\":\"\"}", "source map: sources is not an array"},
      {u"{\"version\":3,\"sources\":[1],\"mappings\":\"\"}", "source map: sources[0] is not a string"},
      {u"{\"version\":3,\"mappings\":\"\"}", "source map: no source"},
      {u"{\"version\":3,\"sources\":[\"a\"]}", "source map: no mappings"},
      {u"{\"version\":3,\"sources\":[\"a\"],\"mappings\":4}", "source map: mappings is not a string"},
      {u"{\"version\":3,\"sources\":[\"a\"],\"mappings\":\"AA!A\"}", "source map: mapping error"},
      {u"[3]", "source map: no object"},
      {u"{\"version\":3,", "source map: syntax error"},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(ReadMap(c.map, 3), std::string("Parser Coding Error: ") + c.message + "\n") << Narrow(c.map);
    EXPECT_EQ(parser.error, SX_PARSER_CODING_ERROR) << Narrow(c.map);
  }
  ReadMap(u"{\"version\":3,\"sources\":[\"a\"],\"mappings\":\"AA!A\"}", 3);
  ASSERT_FALSE(host.diagnostics.empty());
  EXPECT_EQ(host.diagnostics[0].text, "source map: unexpected character (line 3) ");
}

class FilesTest : public ScriptTest {
protected:
  void SetUp() override {
    ScriptTest::SetUp();
    the->fetchModule = FILE_HOST::Fetch;
  }
  void TearDown() override {
    gHost = FILE_HOST{};
    ScriptTest::TearDown();
  }
  // The listing of a compiled text; "null" when no script came back.
  std::string Listing(const std::u16string& text, uint32_t flags) {
    host.diagnostics.clear();
    sxScript* script = fxParseScript(the, 0, text.data(), int32_t(text.size()), flags);
    if (!script) return "null";
    std::string listing = Disassemble(script->codeBuffer, size_t(script->codeSize), the).Text();
    fxDeleteScript(script);
    return listing;
  }
  std::string Diagnostic() { return host.diagnostics.empty() ? "" : host.diagnostics[0].text; }
};

TEST_F(FilesTest, IncludeTakesTheFileStatementsInPlace) {
  gHost.files = {{u"a.js", u"var a = 1; include('b.js');"}, {u"b.js", u"function b() { return a; }"}};
  std::string listing = Listing(u"//@program\ninclude('a.js'); x = b();", SX_PARSE_MODULE);
  EXPECT_EQ(Diagnostic(), "");
  EXPECT_EQ(gHost.asked, (std::vector<std::u16string>{u"a.js", u"b.js"}));
  // Read and taken off the queue: the loader never runs them as modules.
  EXPECT_EQ(fxCell(the, SX_MODULE_QUEUE_CELL)->value.reference->next, nullptr);
  // The loader stores delivered texts only while the compiler asks.
  EXPECT_EQ(gHost.insertFlags, (std::vector<int>{1, 1}));
  EXPECT_EQ(the->insertFlag, 0);
  // The included declarations live in the including module: no call of
  // include is left, b is defined at the start and a is initialised.
  EXPECT_EQ(listing.find("include"), std::string::npos) << listing;
  EXPECT_NE(listing.find("function b 0\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("integer 1\n"), std::string::npos) << listing;
}

TEST_F(FilesTest, IncludeFailuresFailTheCompilation) {
  gHost.files = {{u"self.js", u"include('self.js');"}, {u"bad.js", u"var = ;"}};
  const struct {
    const char16_t* text;
    const char* message;
  } cases[] = {
      {u"//@program\ninclude('missing.js');", "include missing.js: no text (line 2) "},
      {u"//@program\ninclude('self.js');", "include self.js: too deep (line 1) "},
      {u"//@program\ninclude('bad.js');", "missing identifier (line 1) "},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Listing(c.text, SX_PARSE_MODULE).find("string \"invalid script\"\n"), std::string::npos);
    EXPECT_EQ(Diagnostic(), c.message) << Narrow(c.text);
  }
  // Without the program comment, or inside a function, include is a call.
  gHost.asked.clear();
  EXPECT_NE(Listing(u"include('self.js');", SX_PARSE_MODULE).find("get_global include\n"), std::string::npos);
  EXPECT_NE(Listing(u"//@program\nfunction f() { include('self.js'); }", SX_PARSE_MODULE).find("include"),
            std::string::npos);
  EXPECT_TRUE(gHost.asked.empty());
  // A path of 1024 units is refused without being asked for.
  std::u16string longPath(1024, u'p');
  EXPECT_NE(Listing(u"//@program\ninclude('" + longPath + u"');", SX_PARSE_MODULE).find("invalid script"),
            std::string::npos);
  EXPECT_TRUE(gHost.asked.empty());
}

TEST_F(FilesTest, SourceMapsRemapLineRecords) {
  // Generated lines 1 and 2 come from authored lines 10 and 20 of orig.js.
  gHost.files = {{u"x.map", u"{\"version\":3,\"sources\":[\"orig.js\"],\"mappings\":\"AASA;AAUA\"}"}};
  std::string listing = Listing(u"a = 1;\nb = 2;\n//# sourceMappingURL=x.map", SX_PARSE_DEBUG);
  EXPECT_EQ(Diagnostic(), "");
  EXPECT_EQ(gHost.asked, (std::vector<std::u16string>{u"x.map"}));
  size_t file = listing.find("file orig.js\nline 10\n");
  EXPECT_NE(file, std::string::npos) << listing;
  EXPECT_NE(listing.find("line 20\n", file), std::string::npos) << listing;
  // Without the debug flag the comment is not read; a map that cannot be
  // had leaves the script's own lines (a text without a path has none).
  gHost.asked.clear();
  EXPECT_EQ(Listing(u"a = 1;\n//# sourceMappingURL=x.map", 0).find("line"), std::string::npos);
  EXPECT_TRUE(gHost.asked.empty());
  listing = Listing(u"a = 1;\nb = 2;\n//# sourceMappingURL=none.map", SX_PARSE_DEBUG);
  EXPECT_EQ(Diagnostic(), "");
  EXPECT_EQ(listing.find("file"), std::string::npos) << listing;
  EXPECT_EQ(gHost.asked, (std::vector<std::u16string>{u"none.map"}));
  // A bad map stops the compilation.
  gHost.files[u"x.map"] = u"{\"version\":2,\"sources\":[\"o\"],\"mappings\":\"\"}";
  EXPECT_EQ(Listing(u"a = 1;\n//# sourceMappingURL=x.map", SX_PARSE_DEBUG), "null");
}

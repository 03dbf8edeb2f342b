// A parser record over a test machine, and a reader that turns a whole text
// into its tokens with their values, continuing templates after each
// substitution as the parser would.
#pragma once
#include <string>
#include <vector>

#include "Parser.h"
#include "ScriptKit.h"

struct TOKEN_READ {
  std::string name;
  int32_t integer = 0;
  double number = 0;
  std::u16string string, raw, modifier;
  int32_t line = 0;
  int lineBreak = 0;
  uint16_t symbol = 0;
  int32_t lookahead = 0;
};

class ParserTest : public ScriptTest {
protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(Guarded([&] { fxInitializeParser(&parser, the); }));
  }
  void TearDown() override {
    fxTerminateParser(&parser);
    ScriptTest::TearDown();
  }

  // The tokens of text up to the end, the end token excluded.
  std::vector<TOKEN_READ> Tokens(const std::u16string& text, uint32_t flags = 0) {
    source = text;
    parser.flags = flags;
    parser.token = 0;
    parser.error = 0;
    host.diagnostics.clear();
    std::vector<TOKEN_READ> tokens;
    std::vector<int> braces;  // open braces inside each pending substitution
    fxOpenParserText(&parser, source.data(), int32_t(source.size()));
    bool ok = Guarded([&] {
      for (int guard = 0; guard < 100000; guard++) {
        if (!braces.empty() && parser.token == SX_TOKEN_RIGHT_BRACE && braces.back() == 0) {
          braces.pop_back();
          fxGetNextTokenTemplate(&parser);
        } else {
          fxGetNextToken(&parser);
        }
        if (parser.token == SX_TOKEN_EOF) break;
        // The brace closing a substitution continues the template instead.
        if (!braces.empty() && parser.token == SX_TOKEN_RIGHT_BRACE && braces.back() == 0) continue;
        if (parser.token == SX_TOKEN_TEMPLATE_HEAD || parser.token == SX_TOKEN_TEMPLATE_MIDDLE) braces.push_back(0);
        if (!braces.empty() && parser.token == SX_TOKEN_LEFT_BRACE) braces.back()++;
        if (!braces.empty() && parser.token == SX_TOKEN_RIGHT_BRACE && braces.back() > 0) {
          braces.back()--;
          // A closing brace of a nested block never continues the template.
          TOKEN_READ read = Read();
          tokens.push_back(read);
          parser.token = SX_TOKEN_SEMICOLON;
          continue;
        }
        tokens.push_back(Read());
      }
    });
    EXPECT_TRUE(ok);
    return tokens;
  }

  TOKEN_READ Read() {
    TOKEN_READ read;
    read.name = gxTokenNames[parser.token];
    read.integer = parser.integer;
    read.number = parser.number;
    read.string = std::u16string(parser.string, size_t(parser.stringLength));
    read.raw = std::u16string(parser.rawString, size_t(parser.rawLength));
    read.modifier = std::u16string(parser.modifier, size_t(parser.modifierLength));
    read.line = parser.line;
    read.lineBreak = parser.lineBreak;
    read.symbol = parser.symbol;
    read.lookahead = parser.lookahead;
    return read;
  }

  static std::string Names(const std::vector<TOKEN_READ>& tokens) {
    std::string out;
    for (const TOKEN_READ& token : tokens) out += (out.empty() ? "" : " ") + token.name;
    return out;
  }

  // The diagnostics received, one per line.
  std::string Errors() {
    std::string out;
    for (const auto& diagnostic : host.diagnostics) out += diagnostic.text + "\n";
    return out;
  }

  sxParser parser{};
  std::u16string source;
};

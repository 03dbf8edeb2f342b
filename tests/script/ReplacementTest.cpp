// Replacement templates: every "$" pattern, captures by one and two digits,
// the undefined capture, and templates without patterns.
#include <string>

#include "ShellCases.h"

namespace {

using shell::CASE;
using shell::RunCases;
using shell::RunScript;

TEST(ReplacementTest, PatternsExpandAgainstTheMatch) {
  static const CASE cases[] = {
      {"print('xaby'.replace('ab', '[$$|$&|$`|$\\']'))", "x[$|ab|x|y]y\n"},
      // A string search has no captures: $1 stays as it is.
      {"print('abc'.replace('b', '$1'), 'abc'.replace('b', '$'), 'abc'.replace('b', 'q$'))", "a$1c a$c aq$c\n"},
      {"print('abc'.replace(/(a)(b)(c)/, '$12'), 'abc'.replace(/(a)(b)(c)/, '$3$2$1'))", "a2 cba\n"},
      {"print('abcdefghijkl'.replace(/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)/, '$12$11-$010'))", "lk-a0\n"},
      {"print('abc'.replace(/(b)/, '$0|$00|$4|$<x>|$x'))", "a$0|$00|$4|$<x>|$xc\n"},
      {"print('ac'.replace(/a(z)?/, '[$1]'), 'ab'.replace(/(?<n>a)/, '$<n>'))", "[]c $<n>b\n"},
      // The text after the match reaches to the subject's end.
      {"print('abcd'.replace(/b(c)/, \"$'$'\"), 'aaa'.replace(/a/g, '$`.'))", "addd .a.aa.\n"},
  };
  RunCases(cases);
}

// Each match's expansion goes straight into the growing result, whose
// growth collects while the captures are still in use; checked against the
// same text built by a loop.
TEST(ReplacementTest, ManyMatchesExpandIntoOneText) {
  const std::string source =
      "var count = " + std::to_string(fxTortureCollects() ? 40 : 4000) + ", parts = [];"
      "for (var i = 0; i < count; i++) parts.push('<' + i + ':' + (i * 7) + '>');"
      "var text = parts.join(' '), expected = [], plain = [];"
      "for (i = 0; i < count; i++) { expected.push('[' + (i * 7) + '=' + i + '$]'); plain.push('#') }"
      "print(text.replace(/<(\\d+):(\\d+)>/g, '[$2=$1$$]') === expected.join(' '),"
      " text.replace(/<\\d+:\\d+>/g, '#') === plain.join(' '),"
      " text.replaceAll(' ', '$&$&').length === text.length + count - 1)";
  RunScript(source, "true true true\n");
}

}  // namespace

// Real libraries from Debian's packages (tools/install-deps.sh) on a page:
// each is loaded as its script file and run through typical uses, and the
// document they leave is read back against what the library's own
// documentation says those uses make.
#include "ScriptPageKit.h"

#include <fstream>
#include <sstream>
#include <string>

#include "core/Unicode.h"

namespace {

// Ends in a slash because the test appends each case's file directly, so jquery/jquery.js becomes
// /usr/share/javascript/jquery/jquery.js.
const char* const kLibraries = "/usr/share/javascript/";

// One library's run: load the file, run uses, evaluate read, compare the text with expected. Each
// member is a pointer to a string literal or null, so copying a case is cheap and nothing needs
// freeing.
struct LibraryCase {
  // Shown in messages and, with its punctuation dropped, used as the test's name suffix. Names
  // must therefore still differ once only letters and digits are left.
  const char* name;
  const char* file;  // under the packages' folder
  // Variables declared here have to stay visible to read, which is a separate script: the mustache
  // case sets out and the highlight.js case sets code and value. A case may also rebind app, as d3
  // does with a selection, and its read then goes through document or d3 instead.
  const char* uses;  // run after the library, on a page with an empty #app
  // A single array expression, so one comparison covers many results, and a mismatch prints them
  // all together.
  const char* read;  // an expression of what the uses left
  // Compared as exact text, so element order, quoting and the lack of spaces all count. For
  // example, _.chunk([1, 2, 3, 4, 5], 2) has to read back as [[1,2],[3,4],[5]].
  const char* expected;
  const char* knownFailure;  // why the engine cannot run it yet, or null
};

// Each expected text follows from its uses. In the jQuery case three items are added and the last
// removed, leaving "onetwo"; the second gains picked, and the click delegated through the list
// gives the first on, hence "item on" and "item picked". In the d3 case the scale maps 0..10 to
// 0..100, so x(5) is 50. In the marked case there are two p elements, the text and the link,
// because items of a tight list get none.
const LibraryCase Cases[] = {
    {"jQuery", "jquery/jquery.js",
     "var $list = $('<ul id=\"list\"></ul>').appendTo('#app');"
     "$.each(['one', 'two', 'three'], function (i, t) { $('<li/>', {'class': 'item', text: t}).appendTo($list); });"
     "$list.find('li').eq(1).addClass('picked').attr('data-n', 2);"
     "$list.children().last().remove();"
     "$('#app').append($('<p>').html('<b>bold</b> text'));"
     "$list.on('click', 'li', function () { $(this).toggleClass('on'); });"
     "$list.children().first().trigger('click');"
     "$('.item').css('color', 'red');"
     "$('#app p').attr('title', 'x').removeAttr('title').hide();",
     "[$('#list li').map(function () { return this.className; }).get(), $('#list li').text(),"
     " $('#list li.picked').attr('data-n'), $('#list li')[0].style.color, $('#app p b').text(),"
     " $('#app p').text(), $('#app').children().length, $('#app p').css('display'),"
     " $('#app p')[0].hasAttribute('title'), $.trim('  t  '), $.isArray([1])]",
     "[[\"item on\",\"item picked\"],\"onetwo\",\"2\",\"red\",\"bold\",\"bold text\",2,\"none\",false,\"t\",true]",
     nullptr},
    {"mustache", "mustache/mustache.js",
     "var out = Mustache.render('<h1>{{title}}</h1><ul>{{#items}}<li>{{name}}</li>{{/items}}</ul>"
     "{{^empty}}<p>none</p>{{/empty}}{{{raw}}}<span>{{esc}}</span>',"
     " {title: 'T', items: [{name: 'a'}, {name: 'b'}], empty: [], raw: '<i>r</i>', esc: '<&>'});"
     "document.getElementById('app').innerHTML = out;",
     "[out, app.querySelectorAll('li').length, app.querySelector('h1').textContent,"
     " app.querySelector('i').textContent, app.querySelector('span').textContent, app.querySelector('p').textContent]",
     "[\"<h1>T</h1><ul><li>a</li><li>b</li></ul><p>none</p><i>r</i><span>&lt;&amp;&gt;</span>\",2,\"T\",\"r\",\"<&>\","
     "\"none\"]",
     nullptr},
    {"underscore", "underscore/underscore.js",
     "var tpl = _.template('<ul><% _.each(items, function (i) { %><li><%- i %></li><% }); %></ul><b><%= title %></b>');"
     "document.getElementById('app').innerHTML = tpl({items: ['x', '<y>'], title: 'T'});",
     "[_.map([1, 2, 3], function (n) { return n * 2; }), _.filter([1, 2, 3, 4], function (n) { return n % 2 == 0; }),"
     " _.uniq([1, 1, 2]), _.groupBy(['one', 'two', 'three'], 'length'), _.sortBy([3, 1, 2]),"
     " _.pluck([{a: 1}, {a: 2}], 'a'), _.escape('<a&b>'),"
     " _.map(app.querySelectorAll('li'), function (li) { return li.textContent; }), app.querySelector('b').textContent]",
     "[[2,4,6],[2,4],[1,2],{\"3\":[\"one\",\"two\"],\"5\":[\"three\"]},[1,2,3],[1,2],\"&lt;a&amp;b&gt;\","
     "[\"x\",\"<y>\"],\"T\"]",
     nullptr},
    {"lodash", "lodash/lodash.js",
     "document.getElementById('app').innerHTML = _.template('<p>hello <%= user %>!</p>')({user: 'fred'});",
     "[_.chunk([1, 2, 3, 4, 5], 2), _.get({a: [{b: {c: 3}}]}, 'a[0].b.c'), _.camelCase('Foo Bar'),"
     " _.kebabCase('fooBar'), _.sumBy([{n: 1}, {n: 2}], 'n'), _.isEqual({a: [1]}, {a: [1]}),"
     " app.firstChild.textContent]",
     "[[[1,2],[3,4],[5]],3,\"fooBar\",\"foo-bar\",3,true,\"hello fred!\"]",
     nullptr},
    {"highlight.js", "highlight.js/highlight.js",
     "var app = document.getElementById('app');"
     "app.innerHTML = '<pre><code class=\"javascript\">var x = 1;</code></pre>';"
     "var code = app.querySelector('code'); hljs.highlightBlock(code);"
     "var value = hljs.highlight('javascript', 'return \"s\";').value;",
     "[code.className.split(' ').sort(), code.querySelector('.hljs-keyword').textContent,"
     " code.querySelector('.hljs-number').textContent, code.textContent, value]",
     "[[\"hljs\",\"javascript\"],\"var\",\"1\",\"var x = 1;\","
     "\"<span class=\\\"hljs-keyword\\\">return</span> <span class=\\\"hljs-string\\\">\\\"s\\\"</span>;\"]",
     nullptr},
    {"marked", "marked/marked.js",
     "document.getElementById('app').innerHTML = marked.parse('# Title\\n\\nSome *em* and **strong** with `code`.\\n\\n"
     "- a\\n- b\\n\\n[link](http://x.org/)\\n');",
     "[app.querySelector('h1').id, app.querySelector('h1').textContent, app.querySelector('em').textContent,"
     " app.querySelector('strong').textContent, app.querySelector('code').textContent,"
     " app.querySelectorAll('li').length, app.querySelector('a').getAttribute('href'), app.querySelectorAll('p').length]",
     "[\"title\",\"Title\",\"em\",\"strong\",\"code\",2,\"http://x.org/\",2]",
     nullptr},
    {"d3", "d3/d3.js",
     "var app = d3.select('#app');"
     "app.selectAll('p').data([1, 2, 3]).enter().append('p')"
     "  .text(function (d) { return 'n' + d; }).attr('class', function (d) { return d % 2 ? 'odd' : 'even'; });"
     "app.append('svg').attr('width', 100).append('rect').attr('width', 10).attr('height', 5);"
     "var x = d3.scale.linear().domain([0, 10]).range([0, 100]);"
     "app.selectAll('span').data([0, 2.5, 10]).enter().append('span').text(function (d) { return d; });",
     "[d3.selectAll('#app p')[0].map(function (p) { return p.className + ' ' + p.textContent; }),"
     " document.querySelector('#app rect').getAttribute('width'), x(5), d3.format(',')(1234567),"
     " d3.max([3, 9, 2]), d3.range(3), d3.selectAll('#app span')[0].map(function (s) { return s.textContent; }),"
     " document.querySelector('#app svg').outerHTML.indexOf('namespace')]",
     "[[\"odd n1\",\"even n2\",\"odd n3\"],\"10\",50,\"1,234,567\",9,[0,1,2],[\"0\",\"2.5\",\"10\"],-1]",
     nullptr},
};

// Named in test output by the library alone.
void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

// Joins the page kit to gtest's parameters, so every library gets a fixture, and with it a page,
// of its own, and globals left by one cannot reach the next.
class LibraryPages : public ScriptPageKit, public ::testing::WithParamInterface<LibraryCase> {
protected:
  // Runs a script file's UTF-8 text in the page; false when it is missing.
  bool RunFile(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, with no newline translation before
    // decoding.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string s = bytes.str();
    TEXT<char16_t> text;
    // The engine takes UTF-16 text, so the file's bytes are converted first. The size is passed as
    // an int, which bounds the file length this can handle.
    if (!UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), int(s.size()), text)) return false;
    // Has to come before Evaluate, which is called on the host directly here and not through Run.
    PAGE_SCRIPT_HOST::Of(page.get())->SetUp();  // as the page's first script does
    // The outcome is not passed on: true means the file was read and handed to the engine. A
    // library that throws while loading shows up later, as a wrong result from read.
    PAGE_SCRIPT_HOST::Of(page.get())->host.Evaluate(text, nullptr, 0);
    return true;
  }
};

// Order matters: the page must exist before the library loads, and the library before its uses. A
// missing package skips the test instead of failing it, so the suite can run on machines without
// the Debian packages.
TEST_P(LibraryPages, TypicalUsesGiveTheDocumentedDocument) {
  const LibraryCase& c = GetParam();
  Load("<body><div id=app></div><div id=log></div></body>");
  if (!RunFile(std::string(kLibraries) + c.file))
    GTEST_SKIP() << c.name << " is not installed: run tools/install-deps.sh";
  // Gives uses and read a shared app variable, so cases such as mustache and lodash can read
  // through it without declaring it.
  Run("var app = document.getElementById('app');");
  Run(c.uses);
  Advance(100);  // what the library deferred
  std::string got = Read(c.read);
  // A case marked as failing is still run in full. If its result now equals expected, EXPECT_NE
  // fails and the test is reported as failed despite the skip that follows, so a stale mark cannot
  // go unnoticed. Otherwise it counts as skipped, with the reason and the actual result in the
  // message.
  if (c.knownFailure) {
    EXPECT_NE(got, c.expected) << c.name << " now runs: drop its known failure";
    GTEST_SKIP() << c.name << ": " << c.knownFailure << " (gives " << got << ")";
  }
  EXPECT_EQ(got, c.expected) << c.name;
}

// Makes one test per entry of Cases, so a new library needs only a new entry there. The lambda
// supplies the last part of the test's name in place of gtest's default index.
INSTANTIATE_TEST_SUITE_P(Debian, LibraryPages, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) {
                           std::string name;
                           // gtest accepts only letters, digits and underscores in these names, so
                           // other characters are dropped: highlight.js becomes highlightjs. The
                           // result must be neither empty nor a duplicate.
                           for (const char* p = info.param.name; *p; ++p)
                             if (isalnum((unsigned char)*p)) name += *p;
                           return name;
                         });

}  // namespace

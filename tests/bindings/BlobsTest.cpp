// Blob, File, FileReader and XMLSerializer through scripts in the headless
// page: slicing, the options the type and name come from, text and buffers,
// the one-shot reader, the reader methods and markup of a subtree.
#include <gtest/gtest.h>

#include <string>

#include "bindings/HeadlessPage.h"

namespace {

class Page : public HEADLESS_PAGE {
public:
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow. A failed load marks the test as failed but lets it run on.
  Page() { EXPECT_TRUE(Load("<div id=a class=c><p>x &amp; y</p><br><span></span></div>")); }
};

TEST(Blobs, SlicesCountFromEitherEnd) {
  Page page;
  page.Run("var b = new Blob([new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9])]);"
           "function bytes(s) { return s === null ? 'null' : s.size + ':' + s.type; }");
  // Negative positions count from the end: slice(2, -2) of ten bytes covers 2 to 8, so 6.
  // Positions outside the blob and reversed ranges give null and are not clamped. Fractions are
  // cut off, so 3.9 to 5.2 covers 3 to 5, and a string argument is ignored.
  struct ROW {
    const char* call;
    const char* expected;
  } rows[] = {
      {"b.slice(-3)", "3:undefined"},  {"b.slice(2, -2)", "6:undefined"}, {"b.slice(-20)", "null"},
      {"b.slice(4, 2)", "null"},       {"b.slice()", "10:undefined"},    {"b.slice(0, 11)", "null"},
      {"b.slice(3.9, 5.2)", "2:undefined"}, {"b.slice('2')", "10:undefined"}, {"b.slice(10)", "0:undefined"},
  };
  for (const ROW& row : rows) EXPECT_EQ(page.Run(std::string("console.log(bytes(") + row.call + "))"), row.expected) << row.call;
  page.RunSettled("b.slice(-3).arrayBuffer().then(a => console.log(Array.from(new Uint8Array(a)).join()));"
           "b.slice(2, -2).arrayBuffer().then(a => console.log(Array.from(new Uint8Array(a)).join()))");
  // The console keeps all earlier output, so only its last 18 units are compared: 6 for the first
  // line and 12 for the second, line ends included.
  EXPECT_EQ(page.console.substr(page.console.size() - 18), u"7,8,9\n2,3,4,5,6,7\n");
}

TEST(Blobs, TypeAndNameComeFromTheOptions) {
  Page page;
  // Without a type option a File reports the type "file", while a plain Blob further down reports
  // undefined.
  EXPECT_EQ(page.Run("var f = new File(['abc'], 'notes.txt'); console.log(f.name, f.type, f.size)"), "notes.txt file 3");
  // A name in the options wins over the one passed as an argument.
  EXPECT_EQ(page.Run("var f = new File(['abc'], 'a.txt', {type: 'text/plain', name: 'b.txt'}); console.log(f.name, f.type)"),
            "b.txt text/plain");
  EXPECT_EQ(page.Run("var b = new Blob(['abc']); console.log(typeof b.type, typeof b.name, b.size, b.locked, b.readyState)"),
            "undefined undefined 3 false 0");
  EXPECT_EQ(page.Run("console.log(new Blob(['x'], {type: 'text/html', lastModified: 5}).lastModified, new FileReader().size)"),
            "5 0");
  // Sizes count UTF-8 bytes: 2 for the accented letter, 2 for the nested blob and 1 for the array.
  EXPECT_EQ(page.Run("console.log(new Blob(['\\u00e9', new Blob(['ab']), new Uint8Array([65])]).size)"), "5");
}

TEST(Blobs, TextAndBuffersAreTheBlobsOwn) {
  Page page;
  page.RunSettled("var b = new Blob(['gr\\u00fc\\u00df \\u20ac \\u{1F600}']); b.text().then(t => console.log(t));");
  // Covers characters of two, three and four UTF-8 bytes; the last one is a surrogate pair in the
  // script's string.
  EXPECT_EQ(HeadlessUtf8(page.console.data(), long(page.console.size())), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\n");
  // arrayBuffer hands out the blob's own bytes, not a copy: writing 122, the letter z, shows up in
  // the text read afterwards.
  EXPECT_EQ(page.RunSettled("var b = new Blob(['abc']); b.arrayBuffer().then(a => { new Uint8Array(a)[0] = 122; return b.text() })"
                     ".then(t => console.log(t))"),
            "zbc");
  // On a receiver that is not a blob, the promise resolves to null and does not reject.
  EXPECT_EQ(page.RunSettled("Blob.prototype.text.call({}).then(t => console.log(t))"), "null");
}

TEST(Blobs, TheReaderReadsOnceUntilCancelled) {
  Page page;
  // The blob acts as its own stream and reader, so r is b itself. While it is locked, a second
  // getReader gives null. The first read delivers all the bytes and the next one is rejected with
  // done set.
  EXPECT_EQ(page.RunSettled("var b = new Blob(['hi']); var r = b.stream().getReader();"
                     "console.log(r === b, b.getReader(), b.locked);"
                     "r.read().then(x => console.log(x.done, Array.from(x.value).join()));"
                     "r.read().then(null, x => console.log('rejected', x.done, typeof x.value));"),
            "true null true\nfalse 104,105\nrejected true undefined");
  // Cancelling unlocks the blob and rewinds it, so a new reader gets both bytes again.
  EXPECT_EQ(page.RunSettled("r.cancel(); console.log(b.locked); var again = b.getReader();"
                     "again.read().then(x => console.log(x.done, x.value.length))"),
            "false\nfalse 2");
  // Without the lock, read returns plain null, not a promise.
  EXPECT_EQ(page.Run("again.releaseLock(); console.log(b.locked, b.read())"), "false null");
}

TEST(Blobs, ReaderMethodsSetTheResultAndCallOnload) {
  Page page;
  // Reading finishes inside the call: the result is there and readyState is 2 by the next
  // statement. The handler's argument is the reader itself.
  EXPECT_EQ(page.Run("var r = new FileReader(); var seen = [];"
                     "r.onload = function (e) { seen.push(this === r, e === r, typeof this.result) };"
                     "r.readAsDataURL(new Blob(['abc'])); console.log(r.result, r.readyState, seen.join())"),
            "data:base64,YWJj 2 true,true,string");
  // Only the onload property is called; the listener added for load never shows up in the order.
  EXPECT_EQ(page.Run("var r = new FileReader(); var order = [];"
                     "r.onload = function () { order.push('load') };"
                     "r.addEventListener('load', function () { order.push('listener') });"
                     "r.readAsText(new Blob(['\\u00e9t\\u00e9'])); order.push('after'); console.log(r.result, order.join())"),
            "\xC3\xA9t\xC3\xA9 load,after");
  // The reader's result is the very buffer that the blob's arrayBuffer gives, hence the identity
  // check.
  EXPECT_EQ(page.RunSettled("var b = new Blob(['xy']); var r = new FileReader(); r.readAsArrayBuffer(b);"
                     "b.arrayBuffer().then(a => console.log(a === r.result, r.result.byteLength))"),
            "true 2");
  // An argument that is not a blob leaves the reader untouched, with no result and state 0.
  EXPECT_EQ(page.Run("var r = new FileReader(); r.readAsText('abc'); console.log(typeof r.result, r.readyState)"),
            "undefined 0");
  EXPECT_EQ(page.Run("var r = new FileReader(); r.readAsDataURL(new Blob([])); console.log(r.result)"), "data:base64,");
}

TEST(Blobs, SerializerWritesTheSubtree) {
  Page page;
  // An empty br is written with a closing tag, as in XML, and the ampersand is escaped again.
  EXPECT_EQ(page.Run("console.log(new XMLSerializer().serializeToString(document.getElementById('a')))"),
            "<div id=\"a\" class=\"c\"><p>x &amp; y</p><br></br><span></span></div>");
  // A document is written from its html element on; a plain object or a text node gives undefined.
  EXPECT_EQ(page.Run("var s = new XMLSerializer(); console.log(s.serializeToString(document).slice(0, 6),"
                     "typeof s.serializeToString({}), typeof s.serializeToString(document.createTextNode('t')))"),
            "<html> undefined undefined");
}

}  // namespace

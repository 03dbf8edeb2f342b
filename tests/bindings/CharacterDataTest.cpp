// Text records for scripts: edits made whole through character-data
// records (counted by a mutation observer), reads, splits, record types
// and the constructors of the class's second names.
#include <gtest/gtest.h>

#include "bindings/BindingConventions.h"
#include "bindings/HeadlessPage.h"

namespace {

sxSlot* ObjectOf(sxSlot* cell) { return cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr; }
WTCH* WatchOf(sxSlot* observer) {
  return observer && observer->next ? static_cast<WTCH*>(observer->next->value.custom.data) : nullptr;
}

// observe(node, options): a mutation observer of the node.
void Observe(sxMachine* the) {
  if (fxArgCount(the) < 2) return;
  VOZU* host = VOZU::Of(the);
  sxSlot* callback = fxNewHostFunction(the, [](sxMachine*) {}, 0, 0);
  fxHoldLocally(the, callback);
  sxSlot* options = ObjectOf(fxArg(the, 1));
  sxSlot* observer = host->MakeObserver(VOZU_MUTATION_OBSERVER, callback, options, the->global);
  fxStopHolding(the, callback);
  if (!observer) return;
  fxReference(the, the->frame + SX_FRAME_RESULT, observer);
  host->StartObserving(WatchOf(observer), JsNodeOf(fxArg(the, 0)), options);
}

// records(observer): the records taken so far.
void Records(sxMachine* the) {
  if (fxArgCount(the) < 1) return;
  if (sxSlot* items = VOZU::Of(the)->BuildObservations(WatchOf(ObjectOf(fxArg(the, 0)))))
    fxReference(the, the->frame + SX_FRAME_RESULT, items);
}

class RecordPage : public HEADLESS_PAGE {
public:
  RecordPage() {
    EXPECT_TRUE(Load("<p id=p>hello</p>"));
    AddGlobalFunction(u"observe", Observe, 2);
    AddGlobalFunction(u"records", Records, 1);
    Run("var p = document.getElementById('p'), t = p.firstChild;"
        "var watch = observe(t, {characterData: true});"
        "function edits() { return records(watch).length }");
  }
};

TEST(CharacterData, EditsAndTheirRecords) {
  struct {
    const char* call;
    const char* expected;  // text, records
  } cases[] = {
      {"t.appendData('!')", "hello! 1"},
      {"t.appendData(null)", "hello 1"},
      {"t.appendData()", "hello 0"},
      {"t.insertData(0, '>')", ">hello 1"},
      {"t.insertData(5, '<')", "hello< 1"},
      {"t.insertData(9, '<')", "hello 1"},  // beyond the length: unchanged, still one record
      {"t.insertData(-1, '<')", "hello 0"},
      {"t.insertData('1', '<')", "hello 0"},
      {"t.replaceData(1, 3, 'EL')", "hELo 1"},
      {"t.replaceData(1, 99, 'i')", "hi 1"},
      {"t.replaceData(9, 1, 'x')", "hello 1"},
      {"t.deleteData(1, 2)", "hlo 1"},
      {"t.deleteData(1, 0)", "hello 0"},  // a zero count makes no record
      {"t.deleteData(2, 99)", "he 1"},
      {"t.deleteData(5, 1)", "hello 1"},
      {"t.data = 'new'", "new 1"},
      {"t.data = null", " 1"},
      {"t.textContent = 42", "42 1"},
      {"t.nodeType = 8", "hello 0"},
  };
  for (auto& c : cases) {
    RecordPage page;
    EXPECT_EQ(page.Run(std::string(c.call) + "; console.log(t.data + ' ' + edits())"), c.expected) << c.call;
  }
}

// An edit whose text would pass 16,777,215 units throws a RangeError before
// the record changes or a mutation record is made; one that reaches the
// limit exactly is made, counting only what the edit keeps of the old text.
TEST(CharacterData, EditsPastTheLimitThrowBeforeAnyChange) {
  const long limit = 16777215;
  struct {
    const char* call;
    long units;     // of the text the edit brings
    const char* expected;  // error, length, records
  } cases[] = {
      {"t.appendData(x)", limit - 5, "none 16777215 1"},
      {"t.appendData(x)", limit - 4, "RangeError 5 0"},
      {"t.insertData(2, x)", limit - 5, "none 16777215 1"},
      {"t.insertData(0, x)", limit - 4, "RangeError 5 0"},
      {"t.replaceData(1, 3, x)", limit - 2, "none 16777215 1"},
      {"t.replaceData(1, 3, x)", limit - 1, "RangeError 5 0"},
      {"t.replaceData(1, 99, x)", limit - 1, "none 16777215 1"},  // all but one unit removed
      {"t.replaceData(1, 99, x)", limit, "RangeError 5 0"},
      {"t.replaceData(0, 5, x)", limit, "none 16777215 1"},
  };
  for (auto& c : cases) {
    RecordPage page;
    EXPECT_EQ(page.Run("var x = 'x'.repeat(" + std::to_string(c.units) + "), error = 'none';"
                       "try { " + c.call + " } catch (e) { error = e.name }"
                       "console.log(error + ' ' + t.length + ' ' + edits())"),
              c.expected)
        << c.call << " " << c.units;
  }
}

TEST(CharacterData, Reads) {
  RecordPage page;
  EXPECT_EQ(page.Run("console.log(JSON.stringify([t.substringData(1, 3), t.substringData(5, 1),"
                     "  t.substringData(6, 1), t.substringData(1, 99), t.substringData(-1, 2), t.length,"
                     "  t.nodeType, t.nodeName, t.nodeValue, t[Symbol.toStringTag]]))"),
            "[\"ell\",\"\",null,\"ello\",null,5,3,\"#text\",\"hello\",\"Text\"]");
}

TEST(CharacterData, Splits) {
  RecordPage page;
  EXPECT_EQ(page.Run("var tail = t.splitText(0);"
                     "console.log(JSON.stringify([t.data, tail.data, p.childNodes.length, edits(),"
                     "  t.nextSibling === tail, t.splitText(0) === undefined]))"),
            "[\"\",\"hello\",2,1,true,true]");
  EXPECT_EQ(page.Run("var c = document.createComment('abcd'); p.appendChild(c);"
                     "var rest = c.splitText(1);"
                     "console.log(JSON.stringify([c.data, rest.data, rest.nodeType, rest instanceof Text,"
                     "  c instanceof Comment, c.splitText(3) === undefined]))"),
            "[\"a\",\"bcd\",3,true,true,true]");
}

TEST(CharacterData, ConstructorsAndSpecies) {
  RecordPage page;
  EXPECT_EQ(page.Run("var c = new Comment(), x = new Text(), d = new CDATASection();"
                     "console.log(JSON.stringify([c.nodeType, c.data, c instanceof CharacterData, c instanceof Text,"
                     "  c instanceof Comment, x.nodeType, x instanceof Text, x instanceof Comment, d.nodeName,"
                     "  t instanceof Text, t instanceof CharacterData, t instanceof Node, c.parentNode]))"),
            "[8,\"\",true,false,true,3,true,false,\"#cdata-section\",true,true,true,null]");
}

}  // namespace

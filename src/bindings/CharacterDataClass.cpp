/*
 * Lets scripts read and edit the text records of the tree. Methods and property hooks take the
 * record from the receiver and leave without an answer, or pass to the node class, when it is not
 * one. An edit builds the complete new text beside the old one and gives it to the script host as
 * a mutation, so the edit methods here do not write to the record themselves. A constructor name
 * and the record's type number are matched through one table, which also supplies the names that
 * scripts see.
 */
#include "bindings/CharacterDataClass.h"

#include <algorithm>

#include "bindings/BindingConventions.h"
#include "bindings/NodeClass.h"
#include "bindings/NodeEvents.h"
#include "html/HtmlTree.h"

namespace {

struct RECORD_KIND {
  unsigned type;
  const char16_t* alias;  // the constructor name
  const char16_t* nodeName;
  const char16_t* tag;
};

// Searched by type when a record is read and by constructor name when one is made or tested. A
// comment record has type 8, so it reads as "#comment", and the name Comment leads back to 8.
const RECORD_KIND kKinds[] = {
    {JS_RECORD_TEXT, u"Text", u"#text", u"Text"},
    {JS_RECORD_CDATA, u"CDATASection", u"#cdata-section", u"CDATASection"},
    {JS_RECORD_INSTRUCTION, u"ProcessingInstruction", u"#processing-instruction", u"ProcessingInstruction"},
    {JS_RECORD_COMMENT, u"Comment", u"#comment", u"Comment"},
    {JS_RECORD_DOCTYPE, u"DocumentType", u"#document-type", u"DocumentType"},
};

// A record whose word is still 0 counts as plain text, so scripts see type 3 for it and never 0.
unsigned TypeOf(const HTML_TEXT* record) {
  unsigned type = JsRecordTypeOf(record);
  return type == JS_RECORD_PARSED ? unsigned(JS_RECORD_TEXT) : type;
}

// Null for a type outside the table; the property getter then answers an empty name.
const RECORD_KIND* KindOf(unsigned type) {
  for (const RECORD_KIND& kind : kKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

// The record type a constructor name selects.
unsigned TypeOfName(uint16_t ID) {
  for (const RECORD_KIND& kind : kKinds)
    if (VozuNameID(kind.alias) == ID) return kind.type;
  // CharacterData itself has no row in the table, so constructing under that name makes a text
  // record.
  return JS_RECORD_TEXT;
}

// Null when the receiver is no node or is an element. The cast is valid because of the IsRecord
// test, so callers need to check just for null.
HTML_TEXT* ThisRecord(sxMachine* the) {
  HTML_NODE* node = JsThisNode(the);
  return node && node->IsRecord() ? static_cast<HTML_TEXT*>(node) : nullptr;
}

// An offset or count argument: a non-negative integer, else -1.
int32_t OffsetOf(sxMachine* the, int32_t i) {
  int32_t value = JsIntegerOf(JsArg(the, i));
  return value < 0 ? -1 : value;
}

// A text argument: converted in place; undefined and null are empty. The
// record's text it joins (kept characters of it beside the argument) past
// the limit throws.
bool TextArgument(sxMachine* the, int32_t i, TEXT<char16_t>& text, long kept) {
  sxSlot* argument = JsArg(the, i);
  const sxUnit* units = u"";
  int32_t length = 0;
  if (argument && argument->kind != SX_UNDEFINED_KIND && argument->kind != SX_NULL_KIND) {
    fxToString(the, argument);
    // A conversion that yields no readable text counts as empty, which keeps units and length in
    // step for the limit test and the load below.
    if (!JsTextOf(argument, units, length)) units = u"", length = 0;
  }
  // Refused before any text of the call is held: the throw frees nothing.
  JsRefuseLongText(the, int64_t(kept) + length, "data");
  text.Load(units, length);
  return true;
}

// Hands the record's whole new text to the script host.
void StoreText(sxMachine* the, HTML_TEXT* record, const TEXT<char16_t>& text) {
  VOZU* host = JsHostOf(the, record);
  HTML_TREE* tree = JsTreeOf(record);
  if (!host || !tree) return;
  // A text without a buffer is passed as an empty string, so that clearing a record still hands
  // over a text and not a null pointer.
  host->RegisterMutation(record, tree, VOZU_WATCH_CHARACTER_DATA, 0, nullptr, text.data ? text.data : u"", nullptr,
                         nullptr, 0);
}

// The text with part [offset, offset + count) replaced; false past the limit.
bool Spliced(const TEXT<char16_t>& text, long offset, long count, const TEXT<char16_t>& insert,
             TEXT<char16_t>& out) {
  // The limit is tested on the counts before anything is built: 10 units less 4 plus 3 gives 9. On
  // failure out keeps what it held. Callers must clamp offset and count to the text first, since
  // the copies below do not check them.
  if (text.count - count + insert.count > JS_TEXT_LIMIT) return false;
  // This load replaces whatever out held, so out must be a different object from text, which is
  // still read two lines on.
  out.Load(text.data, offset);
  out.Append(insert);
  out.Append(text.data + offset + count, text.count - offset - count);
  return true;
}

void JsRecordAppend(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  TEXT<char16_t> insert;
  if (!record || fxArgCount(the) < 1 || !TextArgument(the, 0, insert, record->text.count)) return;
  TEXT<char16_t> text;
  // Appending is a splice at the end that removes nothing.
  if (Spliced(record->text, record->text.count, 0, insert, text)) StoreText(the, record, text);
}

void JsRecordInsert(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  if (!record || fxArgCount(the) < 2) return;
  int32_t offset = OffsetOf(the, 0);
  TEXT<char16_t> insert;
  if (offset < 0 || !TextArgument(the, 1, insert, record->text.count)) return;
  // Starts as a copy of the old text. An offset past the end skips the splice, and the unchanged
  // text is still handed to the host.
  TEXT<char16_t> text(record->text);
  if (offset <= record->text.count) Spliced(record->text, offset, 0, insert, text);
  StoreText(the, record, text);
}

void JsRecordReplace(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  if (!record || fxArgCount(the) < 3) return;
  int32_t offset = OffsetOf(the, 0), count = OffsetOf(the, 1);
  TEXT<char16_t> insert;
  if (offset < 0 || count < 0) return;
  // The units that will remain, needed before the argument is converted so that the limit is
  // tested on the final size. With 10 units, offset 8 and count 5, only 2 can go, so 8 are kept;
  // an offset past the end removes none.
  long kept = offset <= record->text.count ? record->text.count - std::min<long>(count, record->text.count - offset)
                                           : record->text.count;
  if (!TextArgument(the, 2, insert, kept)) return;
  TEXT<char16_t> text(record->text);
  if (offset <= record->text.count) {
    // The count is compared with what is left after the offset, not added to the offset, so a huge
    // count cannot overflow.
    long removed = count < record->text.count - offset ? count : record->text.count - offset;
    Spliced(record->text, offset, removed, insert, text);
  }
  StoreText(the, record, text);
}

void JsRecordDelete(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  if (!record || fxArgCount(the) < 2) return;
  int32_t offset = OffsetOf(the, 0), count = OffsetOf(the, 1);
  // A count of zero ends here and tells the host nothing, while an offset at or past the end with
  // a positive count still sends the unchanged text.
  if (offset < 0 || count <= 0) return;
  TEXT<char16_t> text(record->text);
  if (offset < record->text.count) {
    long removed = count < record->text.count - offset ? count : record->text.count - offset;
    Spliced(record->text, offset, removed, TEXT<char16_t>(), text);
  }
  StoreText(the, record, text);
}

void JsRecordSubstring(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  if (!record || fxArgCount(the) < 2) return;
  int32_t offset = OffsetOf(the, 0), count = OffsetOf(the, 1);
  // An offset equal to the length passes and gives an empty text; one beyond it gives no answer.
  // From "hello", offset 3 and count 10 take the 2 units "lo".
  if (offset < 0 || count < 0 || offset > record->text.count) return;
  long taken = count < record->text.count - offset ? count : record->text.count - offset;
  if (taken <= 0)
    JsReturnEmptyText(the);
  else
    JsReturnText(the, record->text.data + offset, int32_t(taken));
}

void JsRecordSplit(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  HTML_TREE* tree = JsTreeOf(record);
  if (!record || !tree || fxArgCount(the) < 1) return;
  int32_t offset = OffsetOf(the, 0);
  // Splitting at the very end is refused, so the tail has at least one unit. Offset 0 is allowed
  // and leaves the head empty.
  if (offset < 0 || offset >= record->text.count) return;
  // Both halves are copied out before the head is stored, because the record's text may no longer
  // be whole after that.
  TEXT<char16_t> tail(record->text.data + offset, record->text.count - offset);
  TEXT<char16_t> head(record->text.data, offset);
  if (!head.data) head.Load(u"", 0);
  StoreText(the, record, head);
  HTML_TEXT* made = tree->InsertRecord(record, HTML_ATTACH_AFTER);
  if (!made) return;
  // The tail is written straight to the new record, which the host learns of through the
  // child-list mutation below; the shortened head has already gone out as a character-data one.
  made->text = tail;
  VOZU* host = JsHostOf(the, record);
  host->RegisterMutation(record, tree, VOZU_WATCH_CHILD_LIST, 0, nullptr, nullptr, made, made->peer,
                         VOZU_CHILD_ADDED);
  JsReturnNode(the, made);
}

// R_NONE marks a property that records do not handle and leave to the node class.
enum RECORD_FIELD { R_DATA, R_LENGTH, R_NAME, R_TYPE, R_TAG, R_NONE };

RECORD_FIELD FieldOf(uint16_t ID) {
  if (ID == SX_ID_SYMBOL_TO_STRING_TAG) return R_TAG;
  if (ID == SX_ID_LENGTH) return R_LENGTH;
  // Four names for the same text: reading or writing through one is the same as through the
  // others.
  if (ID == JS_ID("data") || ID == JS_ID("nodeValue") || ID == JS_ID("textContent") || ID == JS_ID("text"))
    return R_DATA;
  if (ID == JS_ID("nodeName")) return R_NAME;
  if (ID == JS_ID("nodeType")) return R_TYPE;
  return R_NONE;
}

void JsRecordGetProperty(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  // A target with a non-negative integer is an index and not a name, so it goes to the node class
  // without a look at its ID.
  RECORD_FIELD field = JsTarget(the)->value.integer < 0 ? FieldOf(JsTarget(the)->ID) : R_NONE;
  if (!record || field == R_NONE) {
    JsNodeGetProperty(the);
    return;
  }
  const RECORD_KIND* kind = KindOf(TypeOf(record));
  switch (field) {
    case R_DATA: {
      // Up to the first U+0000, as a zero-terminated copy would end.
      long length = 0;
      while (length < record->text.count && record->text.data[length]) length++;
      JsReturnText(the, record->text.data, int32_t(length));
      break;
    }
    // The full count, including what follows a U+0000 at which the data read stops: "ab", U+0000,
    // "c" reads as "ab" but has length 4.
    case R_LENGTH: JsReturnInteger(the, int32_t(record->text.count)); break;
    case R_NAME: JsReturnConstant(the, kind ? kind->nodeName : u""); break;
    case R_TAG: JsReturnConstant(the, kind ? kind->tag : u""); break;
    case R_TYPE: JsReturnInteger(the, int32_t(TypeOf(record))); break;
    case R_NONE: break;
  }
}

void JsRecordSetProperty(sxMachine* the) {
  HTML_TEXT* record = ThisRecord(the);
  RECORD_FIELD field = JsTarget(the)->value.integer < 0 ? FieldOf(JsTarget(the)->ID) : R_NONE;
  // The tag is readable here but not writable, so an assignment to it takes the node class's path.
  if (!record || field == R_NONE || field == R_TAG) {
    JsNodeSetProperty(the);
    return;
  }
  if (field == R_DATA) {
    sxSlot* value = JsResult(the);
    const sxUnit* units = u"";
    int32_t length = 0;
    // The conversion works on a copy, so the value in the result slot is not itself turned into a
    // string.
    sxSlot copy = *value;
    if (value->kind != SX_UNDEFINED_KIND && value->kind != SX_NULL_KIND) {
      fxToString(the, &copy);
      if (!JsTextOf(&copy, units, length)) units = u"", length = 0;
    }
    JsRefuseLongText(the, length, "data");
    StoreText(the, record, TEXT<char16_t>(units, length));
  }
  // Ends the assignment with nothing left to store. Writes to length, nodeName and nodeType reach
  // this line without having changed the record.
  JsResult(the)->kind = SX_NONE_KIND;
}

void JsRecordConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  HTML_TREE* tree = host ? JsTreeOf(host->rootNode) : nullptr;
  HTML_TEXT* record = tree ? tree->InsertRecord(nullptr, HTML_ATTACH_HOLDER) : nullptr;
  if (!record) {
    JsReturnNull(the);
    return;
  }
  // One constructor serves all the class's names, so the name it was called by decides the type.
  JsSetRecordType(record, TypeOfName(JsCalleeNameID(the)));
  JsReturnNode(the, record);
}

void JsRecordResolveSpecies(sxMachine* the) {
  HTML_NODE* node = JsNodeOf(the->frame + SX_FRAME_THIS);
  if (!node || !node->IsRecord()) {
    JsReturnBoolean(the, false);
    return;
  }
  uint16_t name = JsTarget(the)->ID;
  // The general name fits any record; the others must match by type. A comment record asked for
  // Comment compares 8 with 8, and asked for Text compares 8 with 3.
  if (name == JS_ID("CharacterData")) {
    JsReturnBoolean(the, true);
    return;
  }
  JsReturnBoolean(the, TypeOf(static_cast<HTML_TEXT*>(node)) == TypeOfName(name));
}

const sxBuilder* RecordMethods() {
  // The row of zeros ends the table. It is static because the class record keeps the pointer.
  static const sxBuilder rows[] = {
      {JS_ID("appendData"), 1, JsRecordAppend},
      {JS_ID("insertData"), 2, JsRecordInsert},
      {JS_ID("replaceData"), 3, JsRecordReplace},
      {JS_ID("deleteData"), 2, JsRecordDelete},
      {JS_ID("substringData"), 2, JsRecordSubstring},
      {JS_ID("splitText"), 1, JsRecordSplit},
      {JS_ID("addEventListener"), 3, JsGlobalAddListener},
      {JS_ID("removeEventListener"), 3, JsGlobalRemoveListener},
      {JS_ID("dispatchEvent"), 1, JsGlobalDispatchEvent},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsRecordClass = {
    VOZU_CLASS_CHARACTER_DATA, VozuNameID(u"CharacterData"), nullptr, RecordMethods(), nullptr, nullptr,
    JsRecordGetProperty, JsRecordSetProperty, nullptr, JsRecordResolveSpecies, JsRecordConstruct, 0,
};

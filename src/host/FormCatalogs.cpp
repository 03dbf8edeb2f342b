// Form-data catalogs: the named values behind FormData and URLSearchParams
// objects, kept as a script array of [name, values, file name] entries in the
// order their names were first set, and written out as query text or as a
// multipart body.
#include <sys/random.h>

#include "core/FormatCodes.h"
#include "core/Uri.h"
#include "host/HostPage.h"
#include "host/ServiceKit.h"
#include "html/HtmlElement.h"
#include "style/FormSubmission.h"

using namespace vozu;

namespace {

// Items of an entry.
enum : int32_t { ENTRY_NAME = 0, ENTRY_VALUES = 1, ENTRY_FILE_NAME = 2, ENTRY_SIZE = 3 };

// BoundaryLength is the count of these characters without the closing null, so the two change
// together.
const char FixedBoundary[] = "AaB03xU9yyeH67F9";
constexpr long BoundaryLength = 16;
// Any absolute web address serves as the base that turns a text into a query.
const char QueryBase[] = "http://catalog.invalid/";

// The entry array of an element of the catalog, when it is one the lookup
// accepts: an array of exactly three items whose first is a string.
sxSlot* EntryAt(sxMachine* the, sxSlot* catalog, int32_t index, bool exact) {
  sxSlot* item = ArrayItem(the, catalog, index);
  sxSlot* entry = InstanceOf(item);
  if (!IsArray(entry)) return nullptr;
  // CatalogEntryNamed asks for the exact size and the two writers do not, so an array of another
  // size can be written out but is not found by name.
  if (exact && ArrayLength(the, entry) != ENTRY_SIZE) return nullptr;
  return IsString(ArrayItem(the, entry, ENTRY_NAME)) ? entry : nullptr;
}

// The guard takes the array before the caller allocates anything else, so a collection in between
// cannot free it.
sxSlot* NewArray(sxMachine* the, STACK_GUARD& guard) {
  sxSlot* array = fxMakeArrayObject(the);
  guard.Keep(array, 0);
  return array;
}

// Escapes a name or file name for a disposition header: ", CR and LF.
void AppendQuoted(TEXT<char>& out, const TEXT<char>& text) {
  for (long i = 0; i < text.count; i++) {
    char c = text.data[i];
    if (c == '"')
      out.Append("%22", 3);
    else if (c == '\r')
      out.Append("%0D", 3);
    else if (c == '\n')
      out.Append("%0A", 3);
    else
      out.Append(c);
  }
}

// The MIME type of a file name's suffix, or null.
const char* MimeOfFileName(const TEXT<char>& name) {
  // A slash drops the dot found so far, and a dot that opens the last segment does not count. So
  // "a.b/c" and ".png" have no suffix, while "x.tar.gz?v" gives "gz".
  long start = 0, dot = -1;
  for (long i = 0; i < name.count && name.data[i] != '?'; i++) {
    if (name.data[i] == '/') {
      start = i + 1;
      dot = -1;
    } else if (name.data[i] == '.' && i > start) {
      dot = i;
    }
  }
  if (dot < 0) return nullptr;
  long end = dot + 1;
  while (end < name.count && name.data[end] != '?') end++;
  // SuffixToFormat is given a pointer and no length, so the suffix is copied out to end before a
  // '?' that may follow it.
  TEXT<char> suffix(name.data + dot + 1, end - dot - 1);
  if (!suffix.count) return nullptr;
  unsigned format = SuffixToFormat(suffix.data);
  const char* mime = format ? FormatToMime(format) : nullptr;
  return mime && *mime ? mime : nullptr;
}

// An empty part counts as not found. The length test comes first, so the loop compares whole
// windows inside the text.
bool Contains(const TEXT<char>& text, const TEXT<char>& part) {
  if (part.count == 0 || text.count < part.count) return false;
  for (long i = 0; i + part.count <= text.count; i++)
    if (memcmp(text.data + i, part.data, size_t(part.count)) == 0) return true;
  return false;
}

// The form encoder's fields, each set in the catalog as the form would send it.
class CATALOG_FILLER : public FORM_CATALOG {
public:
  CATALOG_FILLER(VOZU* h, sxSlot* c) : host(h), catalog(c) {}
  void AddCatalogItem(const TEXT<char16_t>& name, const TEXT<char16_t>& value, bool file) override {
    // AddCatalogItem refuses a null name, so a name without storage is passed as an empty string
    // to keep its field.
    host->AddCatalogItem(catalog, name.data ? name.data : u"", value.data ? value.data : u"", file ? 1u : 0u);
  }

private:
  VOZU* host;
  sxSlot* catalog;
};

bool IsControl(unsigned tag) {
  return tag == HTML_TAG_INPUT || tag == HTML_TAG_SELECT || tag == HTML_TAG_TEXTAREA || tag == HTML_TAG_BUTTON;
}

// The form element of an Element object, or null.
HTML_ELMT* FormOf(sxSlot* object) {
  // The class test has to come first: the data pointer is an HTML_NODE just for Element objects.
  if (ClassOf(object) != VOZU_CLASS_ELEMENT) return nullptr;
  HTML_NODE* node = static_cast<HTML_NODE*>(object->value.instance.data);
  HTML_ELMT* element = node && node->IsElement() ? node->AsElement() : nullptr;
  return element && element->tag == HTML_TAG_FORM ? element : nullptr;
}

// One part of a multipart body, gathered before the boundary is chosen.
struct PART {
  TEXT<char> name;
  TEXT<char> fileName;
  const char* mime = nullptr;
  TEXT<char> data;
  // Kept apart from fileName because a blob without a file name still gets the binary transfer
  // header.
  bool blob = false;
};

}  // namespace

// The slot behind a custom object's instance slot carries its data word: the entry array for a
// catalog object, the pool data for a blob. Null when the object is not custom or has no such
// slot.
sxSlot* VOZU::DataWordOf(sxSlot* object) {
  if (!object || !(object->flag & SX_CUSTOM_FLAG) || !object->next) return nullptr;
  return object->next->value.custom.chain;
}

sxSlot* VOZU::MakeCatalogObject() {
  if (!machine) return nullptr;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  sxSlot* catalog = NewArray(the, guard);
  return fxMakeCustomObject(the, VOZU_CLASS_FORM_DATA, 0, nullptr, nullptr, catalog);
}

bool VOZU::SetArrayItem(sxSlot* array, int index, sxSlot* value) {
  if (!machine || !IsArray(array) || !value || index < 0) return false;
  // Copied before the array can grow, because value may point at storage that the calls below move
  // or reuse.
  sxSlot copy = *value;
  sxSlot* store = array->next;
  // Writing at index 5 of an array of 3 first makes its length 6.
  if (index >= ArrayLength(machine, array)) fxSetArrayLength(machine, store, index + 1, 0);
  sxSlot* element = fxSetArrayProperty(machine, array, store, index);
  if (!element) return false;
  // The barrier runs while the element still has its old content. Just kind and value are then
  // copied, so the element keeps its own link and flags.
  fxMarkBarrier(machine, element);
  element->kind = copy.kind;
  element->value = copy.value;
  return true;
}

// Gives the index in the catalog and sets entry to the array itself, not a copy; the first match
// wins. Without a match the result is -1 and entry is null. Callers check machine, catalog and
// name beforehand.
int VOZU::CatalogEntryNamed(sxSlot* catalog, const char16_t* name, sxSlot** entry) {
  *entry = nullptr;
  int32_t length = ArrayLength(machine, catalog);
  for (int32_t i = 0; i < length; i++) {
    sxSlot* found = EntryAt(machine, catalog, i, true);
    if (found && SameName(ArrayItem(machine, found, ENTRY_NAME), name)) {
      *entry = found;
      return i;
    }
  }
  return -1;
}

sxSlot* VOZU::FindCatalogItem(sxSlot* catalog, const char16_t* name) {
  if (!machine || !IsArray(catalog) || !name) return nullptr;
  sxSlot* entry;
  CatalogEntryNamed(catalog, name, &entry);
  return entry;
}

// Bit 1 of flags appends to the name's values instead of replacing them. With ["a", ["1"],
// undefined] in the catalog, setting "a" to "2" leaves ["2"] with flags 0 and ["1", "2"] with
// flags 1. A null value leaves a new entry with an empty list.
sxSlot* VOZU::SetCatalogItem(sxSlot* catalog, const char16_t* name, sxSlot* value, sxSlot* fileName,
                             unsigned flags) {
  if (!machine || !IsArray(catalog) || !name) return nullptr;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  sxSlot* given = value ? guard.Keep(value) : nullptr;
  sxSlot* file = fileName ? guard.Keep(fileName) : nullptr;
  // An array value is taken apart by recursion, not stored: nested arrays flatten, and an empty
  // one leaves the catalog unchanged.
  if (sxSlot* list = InstanceOf(given); IsArray(list)) {
    // Each element in turn, replacing: the name keeps the last.
    int32_t length = ArrayLength(the, list);
    for (int32_t i = 0; i < length; i++) {
      sxSlot* item = ArrayItem(the, list, i);
      SetCatalogItem(catalog, name, item ? item : fxCell(the, SX_UNDEFINED_CELL), file, 0);
    }
    // Null is no sign of failure here, as it is for a bad argument above.
    return nullptr;
  }
  sxSlot* entry;
  CatalogEntryNamed(catalog, name, &entry);
  if (entry) {
    guard.Keep(entry, 0);
    sxSlot* values = InstanceOf(ArrayItem(the, entry, ENTRY_VALUES));
    if ((flags & 1) && IsArray(values)) {
      if (given) AppendArrayItem(values, given);
    } else {
      // A new list takes the old one's place instead of the old one being emptied, so a list that
      // GetCatalogItemValue handed out earlier keeps its content.
      sxSlot* fresh = NewArray(the, guard);
      if (given) AppendArrayItem(fresh, given);
      sxSlot cell;
      fxReference(the, &cell, fresh);
      SetArrayItem(entry, ENTRY_VALUES, &cell);
    }
    // Without a file name the entry keeps the one it had. SerializeCatalog looks at it for blob
    // values and ignores it for text.
    if (file) SetArrayItem(entry, ENTRY_FILE_NAME, file);
    return entry;
  }
  // The entry gets all three items before it joins the catalog, so a lookup cannot meet it half
  // made. The local cell just carries references; the guard is what holds the arrays.
  entry = NewArray(the, guard);
  sxSlot* text = fxPush(the);
  fxCopyString(the, text, name, fxstrlen(name));
  SetArrayItem(entry, ENTRY_NAME, text);
  sxSlot* values = NewArray(the, guard);
  if (given) AppendArrayItem(values, given);
  sxSlot cell;
  fxReference(the, &cell, values);
  SetArrayItem(entry, ENTRY_VALUES, &cell);
  SetArrayItem(entry, ENTRY_FILE_NAME, file ? file : fxCell(the, SX_UNDEFINED_CELL));
  fxReference(the, &cell, entry);
  // Writing at the current length puts the entry last, which keeps names in the order they were
  // first set.
  if (!SetArrayItem(catalog, ArrayLength(the, catalog), &cell)) return nullptr;
  return entry;
}

// Bit 1 of flags means here that value is a file's path, not that it is appended, so it is not
// handed on to SetCatalogItem. When no blob can be made of the path, the path itself is set as
// text.
sxSlot* VOZU::AddCatalogItem(sxSlot* catalog, const char16_t* name, const char16_t* value, unsigned flags) {
  if (!machine || !IsArray(catalog) || !name) return nullptr;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  if ((flags & 1) && value && *value) {
    if (sxSlot* blob = MakeBlob(value)) {
      sxSlot* cell = guard.Keep(blob, 0);
      const char16_t* slash = fxstrrchr(value, u'/');
      sxSlot* file = fxPush(the);
      // The part after the last slash becomes the file name: "/tmp/a.txt" gives "a.txt", and a
      // path without a slash is taken whole.
      fxCopyStringC(the, file, slash ? slash + 1 : value);
      return SetCatalogItem(catalog, name, cell, file, 0);
    }
  }
  sxSlot* text = fxPush(the);
  fxCopyStringC(the, text, value ? value : u"");
  return SetCatalogItem(catalog, name, text, nullptr, 0);
}

// Removes one entry with all its values. The result 0 covers bad arguments, an unknown name and a
// refused deletion alike.
int VOZU::DropCatalogItem(sxSlot* catalog, const char16_t* name) {
  if (!machine || !IsArray(catalog) || !name) return 0;
  sxSlot* entry;
  int index = CatalogEntryNamed(catalog, name, &entry);
  if (index < 0) return 0;
  return fxDeleteArrayProperty(machine, catalog->next, index) ? 1 : 0;
}

// Bit 1 of flags returns the cell that refers to the whole value list, otherwise the first value
// comes back. That list is the catalog's own, so changing it changes the entry.
sxSlot* VOZU::GetCatalogItemValue(sxSlot* catalog, const char16_t* name, unsigned flags) {
  sxSlot* entry = FindCatalogItem(catalog, name);
  if (!entry) return nullptr;
  sxSlot* valuesCell = ArrayItem(machine, entry, ENTRY_VALUES);
  sxSlot* values = InstanceOf(valuesCell);
  if (!IsArray(values)) return nullptr;
  if (flags & 1) return valuesCell;
  return ArrayItem(machine, values, 0);
}

// Tries the kinds of source in turn: text as a query, a form element, an object with a data word,
// an array of pairs, and last the object's named properties. Entries already in the catalog stay
// unless the source sets the same name.
int VOZU::InitializeCatalog(sxSlot* catalog, sxSlot* value) {
  if (!machine || !IsArray(catalog) || !value) return 0;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  sxSlot* kept = guard.Keep(value);
  if (IsString(kept)) {
    TEXT<char> bytes;
    if (!AppendUtf8(bytes, UnitsOf(kept), LengthOf(kept))) bytes.Clear();
    // The mark makes the address parser read the text as a query: "a=1&b=2" becomes "?a=1&b=2" on
    // the base, where without it the text would resolve as a path.
    if (bytes.count >= 1 && bytes.count <= VOZU_TEXT_LIMIT - 1 && bytes.data[0] != '?') bytes.Prepend('?');
    WURI uri;
    LIST<BTKV> pairs;
    if (uri.Configure(bytes.count ? bytes.data : "", QueryBase, 0) && uri.query.count) uri.TokenizeQuery(pairs);
    for (auto it = pairs.Top(); it; ++it) {
      TEXT<char16_t> key, text;
      if (it->key.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(it->key.data),
                                             int(it->key.count), key))
        key.Clear();
      if (it->value.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(it->value.data),
                                               int(it->value.count), text))
        text.Clear();
      // Pushed and popped once per pair, so the machine's stack does not grow with the length of
      // the query.
      sxSlot* cell = fxPush(the);
      fxCopyString(the, cell, text.data, int32_t(text.count));
      SetCatalogItem(catalog, key.data, cell, nullptr, 0);
      fxPop(the);
    }
    return 1;
  }
  sxSlot* object = InstanceOf(kept);
  if (!object) return 0;
  if (HTML_ELMT* form = FormOf(object)) return FillFromForm(catalog, form);
  sxSlot* source = object;
  bool fromCatalog = false;
  if (sxSlot* word = DataWordOf(object)) {
    source = word;
    fromCatalog = IsArray(word);
  }
  if (IsArray(source)) {
    guard.Keep(source, 0);
    int32_t length = ArrayLength(the, source);
    // A script's [name, value] pair and a catalog entry both have the name at 0 and the value at
    // 1, so one loop reads both. An entry's value list is an array, which SetCatalogItem takes
    // apart.
    for (int32_t i = 0; i < length; i++) {
      sxSlot* entry = InstanceOf(ArrayItem(the, source, i));
      if (!IsArray(entry)) continue;
      sxSlot* name = ArrayItem(the, entry, ENTRY_NAME);
      if (!IsString(name)) continue;
      TEXT<char16_t> key(UnitsOf(name), LengthOf(name));
      if (!fromCatalog && key.count != LengthOf(name)) continue;
      sxSlot* item = ArrayItem(the, entry, ENTRY_VALUES);
      SetCatalogItem(catalog, key.data ? key.data : u"", item, nullptr, 0);
    }
    return 1;
  }
  // Own enumerable named properties, in the order they were made.
  guard.Keep(source, 0);
  for (sxSlot* property = source->next; property; property = property->next) {
    if ((property->flag & (SX_INTERNAL_FLAG | SX_DONT_ENUM_FLAG)) || !property->ID) continue;
    const sxUnit* name = fxName(the, property->ID);
    if (!name) continue;
    // The name is copied out before a getter runs or SetCatalogItem allocates.
    TEXT<char16_t> key(name);
    sxSlot* cell = fxPush(the);
    // An accessor has no value of its own: its getter runs on the source object, and one without a
    // getter counts as undefined.
    if (property->kind == SX_ACCESSOR_KIND) {
      sxSlot* getter = property->value.accessor.getter;
      *cell = getter ? *fxResolveAccessor(the, source, getter, nullptr) : *fxCell(the, SX_UNDEFINED_CELL);
    } else {
      cell->kind = property->kind;
      cell->value = property->value;
    }
    // The whole-slot copy in the getter branch brings that slot's link along, so it is cut here.
    cell->next = nullptr;
    SetCatalogItem(catalog, key.data ? key.data : u"", cell, nullptr, 0);
    fxPop(the);
  }
  return 1;
}

int VOZU::FillFromForm(sxSlot* catalog, HTML_ELMT* form) {
  // The controls' widgets hold their values: the page brings those a script
  // made or changed since up to date, and a select's list takes its options.
  if (page)
    for (HTML_NODE* n = form->LayNextNode(); n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement(); e && IsControl(e->tag)) page->UpdateReflection(e, 0);
  // The filler borrows the host and the catalog for this one call; the encoder's fields reach the
  // catalog through its AddCatalogItem.
  CATALOG_FILLER filler(this, catalog);
  return EncodeFormData(form, nullptr, FORM_ENCODE_CATALOG, FORM_CHARSET_UTF8, nullptr, &filler);
}

// Appends a name=value pair for each string value and passes over blobs. Entries "a" with ["1",
// "2"] and "b" with ["3"] give "a=1&a=2&b=3". The result tells whether text holds anything,
// including what it held before the call.
int VOZU::StringizeCatalog(sxSlot* formData, TEXT<char16_t>& text) {
  sxSlot* catalog = DataWordOf(formData);
  if (!machine || !IsArray(catalog)) return text.count > 0;
  sxMachine* the = machine;
  int32_t length = ArrayLength(the, catalog);
  for (int32_t i = 0; i < length; i++) {
    sxSlot* entry = EntryAt(the, catalog, i, false);
    if (!entry) continue;
    sxSlot* name = ArrayItem(the, entry, ENTRY_NAME);
    sxSlot* values = InstanceOf(ArrayItem(the, entry, ENTRY_VALUES));
    if (!IsArray(values)) continue;
    int32_t count = ArrayLength(the, values);
    for (int32_t j = 0; j < count; j++) {
      sxSlot* value = ArrayItem(the, values, j);
      if (!IsString(value)) continue;
      // Testing the text instead of the loop index leaves no stray '&' after a skipped value, and
      // joins pairs to text the caller already had.
      if (text.count) text.Append(u'&');
      text.Append(UnitsOf(name), LengthOf(name));
      text.Append(u'=');
      text.Append(UnitsOf(value), LengthOf(value));
    }
  }
  return text.count > 0;
}

// Works in two passes, because the boundary must be known before the first byte is written and
// depends on the content of the parts. The body is appended to bytes, and boundaryOut receives the
// boundary that the reader of the body needs. The early returns leave boundaryOut as it was.
int VOZU::SerializeCatalog(sxSlot* formData, TEXT<char>& bytes, TEXT<char>* boundaryOut) {
  sxSlot* catalog = DataWordOf(formData);
  if (!machine || !IsArray(catalog)) return bytes.count > 0;
  sxMachine* the = machine;
  int32_t length = ArrayLength(the, catalog);
  if (length <= 0) return bytes.count > 0;
  LIST<PART> parts;
  for (int32_t i = 0; i < length; i++) {
    sxSlot* entry = EntryAt(the, catalog, i, false);
    if (!entry) continue;
    sxSlot* name = ArrayItem(the, entry, ENTRY_NAME);
    sxSlot* values = InstanceOf(ArrayItem(the, entry, ENTRY_VALUES));
    // An entry with an empty name gives no part here, though StringizeCatalog does write it.
    if (!LengthOf(name) || !IsArray(values)) continue;
    sxSlot* fileName = ArrayItem(the, entry, ENTRY_FILE_NAME);
    int32_t count = ArrayLength(the, values);
    for (int32_t j = 0; j < count; j++) {
      sxSlot* value = ArrayItem(the, values, j);
      sxSlot* blob = InstanceOf(value);
      bool isBlob = ClassOf(blob) == VOZU_CLASS_BLOB;
      if (!IsString(value) && !isBlob) continue;
      PART part;
      AppendUtf8(part.name, UnitsOf(name), LengthOf(name));
      if (isBlob) {
        part.blob = true;
        if (IsString(fileName) && LengthOf(fileName)) {
          AppendUtf8(part.fileName, UnitsOf(fileName), LengthOf(fileName));
          part.mime = MimeOfFileName(part.fileName);
        }
        long size = 0;
        // A blob whose pool data cannot be had still makes a part, with an empty body.
        if (void* data = GetPoolData(DataWordOf(blob), size)) part.data.Load(static_cast<const char*>(data), size);
      } else {
        AppendUtf8(part.data, UnitsOf(value), LengthOf(value));
      }
      parts.AppendItem(&part);
    }
  }
  // The fixed boundary, unless a part holds it: then a random one.
  TEXT<char> boundary(FixedBoundary, BoundaryLength);
  for (int tries = 0; tries < 16; tries++) {
    bool clash = false;
    for (auto it = parts.Top(); it && !clash; ++it)
      clash = Contains(it->data, boundary) || Contains(it->name, boundary) || Contains(it->fileName, boundary);
    if (!clash) break;
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[24];
    // A failure here returns before bytes has been touched, so no partial body is left.
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return 0;
    // Starting again from the fixed text keeps a random boundary at 16 + 24 = 40 characters,
    // however often the loop runs.
    boundary.Load(FixedBoundary, BoundaryLength);
    // The alphabet has 26 + 26 + 10 = 62 characters; a random byte of 200 gives index 14, the
    // letter O.
    for (unsigned char r : random) boundary.Append(alphabet[r % 62]);
  }
  for (auto it = parts.Top(); it; ++it) {
    if (bytes.count) bytes.Append("\r\n", 2);
    // The number beside a literal is its exact byte count, so a change to the text needs a new
    // count.
    bytes.Append("--", 2).Append(boundary).Append("\r\nContent-Disposition:form-data;name=\"", 38);
    AppendQuoted(bytes, it->name);
    bytes.Append('"');
    if (it->blob) {
      if (it->fileName.count) {
        bytes.Append(";filename=\"", 11);
        AppendQuoted(bytes, it->fileName);
        bytes.Append('"');
        if (it->mime) bytes.Append("\r\nContent-Type:", 15).Append(it->mime);
      }
      bytes.Append("\r\nContent-Transfer-Encoding:binary\r\n\r\n", 38);
    } else {
      // The empty line ends the part's headers; what follows is its data.
      bytes.Append("\r\n\r\n", 4);
    }
    // The data go out unescaped, which is why the boundary was checked against them.
    bytes.Append(it->data);
  }
  // The two dashes after the boundary mark the end of the whole body.
  bytes.Append("\r\n--", 4).Append(boundary).Append("--\r\n", 4);
  if (boundaryOut) boundaryOut->Load(boundary);
  return bytes.count > 0;
}

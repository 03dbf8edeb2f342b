// Script functions over the host's services, as the web-interface bindings
// would call them, for tests of catalogs, blobs, locales and storage:
//   formData([init]), setItem(fd, name, value[, fileName[, append]]),
//   dropItem(fd, name), getItem(fd, name[, all]), entries(fd), query(fd),
//   multipart(fd) (bytes kept in the shell, length returned),
//   blob(parts[, options]), bytesOf(blob) (hex), fileOf(path), feed(part),
//   locale(tag[, options]), localeName(locale), optionsOf(locale),
//   parseTag(tag), formatNumber(locale, n), formatDate(locale, seconds),
//   compare(locale, a, b), store(kind, key, value), unstore(kind, key),
//   eraseStore(kind), storeCount(kind), stored(kind, key), sizeOf(blob),
//   addField(fd, name, value, flags), systemName(options, tag), dbKey(value),
//   dbValue(text).
#pragma once
#include <cstdio>

#include "HostKit.h"
#include "host/ServiceKit.h"

// Turns the host's catalog, blob, locale, storage and database-key functions into script globals,
// so that tests can drive them from page script. Each callback converts its arguments with Str16,
// Obj or Catalog, calls the VOZU that Host finds for the running machine, and leaves its answer in
// the frame's result slot. Install has to run on a loaded page before a script can use these
// names. multipartBytes and boundary are shared by all pages of the process and hold just the
// latest multipart call, so a test reads them before making another.
struct SERVICE_SHELL {
  static std::string multipartBytes;
  static std::string boundary;

  // Converts a copy of the slot, so the caller's argument keeps its kind and value whatever the
  // conversion does. A failed conversion gives an empty string.
  static std::string Str(sxMachine* the, sxSlot* cell) {
    sxSlot copy = *cell;
    sxUnit* units = fxToString(the, &copy);
    return units ? Utf8Of(units, fxstrlen(units)) : "";
  }
  static std::u16string Str16(sxMachine* the, sxSlot* cell) {
    sxSlot copy = *cell;
    sxUnit* units = fxToString(the, &copy);
    return units ? std::u16string(units, size_t(fxstrlen(units))) : u"";
  }
  // A primitive argument becomes nullptr here, so callbacks hand that on instead of reading a
  // reference that is not there.
  static sxSlot* Obj(sxSlot* cell) { return cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr; }
  static VOZU& Host(sxMachine* the) { return TEST_PAGE::Of(the)->host; }
  static sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
  static int Count(sxMachine* the) { return fxArgCount(the); }
  static sxSlot* Arg(sxMachine* the, int i) { return fxArg(the, i); }
  // With a null object the result slot stays as the call found it, so a script can tell a refusal
  // from a returned object.
  static void Return(sxMachine* the, sxSlot* object) {
    if (object) fxReference(the, Result(the), object);
  }
  static void ReturnText(sxMachine* the, const std::u16string& text) {
    fxCopyString(the, Result(the), text.data(), int32_t(text.size()));
  }
  // Unwraps argument i to the internal data word behind the script object. The item functions work
  // on that word, while query and multipart pass the script object itself.
  static sxSlot* Catalog(sxMachine* the, int i) { return VOZU::DataWordOf(Obj(Arg(the, i))); }

  static void FormData(sxMachine* the) {
    sxSlot* object = Host(the).MakeCatalogObject();
    if (!object) return;
    // The object goes into the result slot before it is filled, so the frame refers to it while
    // InitializeCatalog runs with script values.
    Return(the, object);
    if (Count(the) > 0) Host(the).InitializeCatalog(VOZU::DataWordOf(object), Arg(the, 0));
  }
  static void SetItem(sxMachine* the) {
    std::u16string name = Str16(the, Arg(the, 1));
    // An explicit undefined counts as no file name, which lets a script reach the fifth argument:
    // setItem(fd, 'a', 'b', undefined, true) gives a null file and flags 1.
    sxSlot* file = Count(the) > 3 && Arg(the, 3)->kind != SX_UNDEFINED_KIND ? Arg(the, 3) : nullptr;
    unsigned flags = Count(the) > 4 && fxToBoolean(the, Arg(the, 4)) ? 1 : 0;
    Return(the, Host(the).SetCatalogItem(Catalog(the, 0), name.c_str(), Count(the) > 2 ? Arg(the, 2) : nullptr,
                                         file, flags));
  }
  static void DropItem(sxMachine* the) {
    std::u16string name = Str16(the, Arg(the, 1));
    fxInteger(the, Result(the), Host(the).DropCatalogItem(Catalog(the, 0), name.c_str()));
  }
  static void GetItem(sxMachine* the) {
    std::u16string name = Str16(the, Arg(the, 1));
    unsigned flags = Count(the) > 2 && fxToBoolean(the, Arg(the, 2)) ? 1 : 0;
    if (sxSlot* value = Host(the).GetCatalogItemValue(Catalog(the, 0), name.c_str(), flags)) {
      // Copies kind and value alone; the result slot's own next link must survive, since the slot
      // belongs to the frame and not to the catalog's list.
      Result(the)->kind = value->kind;
      Result(the)->value = value->value;
    } else {
      fxNull(the, Result(the));
    }
  }
  // Returns the internal data word itself, not the object that wraps it.
  static void Entries(sxMachine* the) { Return(the, Catalog(the, 0)); }
  static void Query(sxMachine* the) {
    TEXT<char16_t> text;
    Host(the).StringizeCatalog(Obj(Arg(the, 0)), text);
    ReturnText(the, std::u16string(text.data, size_t(text.count)));
  }
  static void Multipart(sxMachine* the) {
    TEXT<char> bytes, used;
    int done = Host(the).SerializeCatalog(Obj(Arg(the, 0)), bytes, &used);
    // Both strings are replaced even when serializing fails, so bytes of an earlier call never
    // pass for this one's.
    multipartBytes.assign(bytes.data, size_t(bytes.count));
    boundary.assign(used.data, size_t(used.count));
    // Failure is -1, which keeps it apart from a body of length 0.
    fxInteger(the, Result(the), done ? int32_t(bytes.count) : -1);
  }
  static void Blob(sxMachine* the) {
    Return(the, Host(the).MakeBlob(Count(the) > 0 ? Arg(the, 0) : nullptr, Count(the) > 1 ? Arg(the, 1) : nullptr,
                                   nullptr, 0));
  }
  static void SizeOf(sxMachine* the) {
    // Starts at -1, so that is what the script gets if GetPoolData leaves the length alone.
    long length = -1;
    sxSlot* word = VOZU::DataWordOf(Obj(Arg(the, 0)));
    sxSlot cell;
    cell.kind = SX_UNDEFINED_KIND;
    // GetPoolData takes a slot and not an object, so the data word is wrapped in a local
    // reference; an argument without a data word goes in as undefined.
    if (word) fxReference(the, &cell, word);
    Host(the).GetPoolData(&cell, length);
    fxInteger(the, Result(the), int32_t(length));
  }
  static void AddField(sxMachine* the) {
    std::u16string name = Str16(the, Arg(the, 1)), value = Str16(the, Arg(the, 2));
    Return(the, Host(the).AddCatalogItem(Catalog(the, 0), name.c_str(), value.c_str(),
                                         unsigned(fxToInteger(the, Arg(the, 3)))));
  }
  // The tag is parsed first and its result passed next to the options object, so a test can see
  // how the two combine in one system name.
  static void SystemName(sxMachine* the) {
    std::u16string tag = Str16(the, Arg(the, 1));
    sxSlot* parsed = Host(the).ParseUnicodeLocale(tag.c_str());
    TEXT<char> name;
    Host(the).SystemLocaleName(Obj(Arg(the, 0)), parsed, name);
    fxCopyStringFromBytes(the, Result(the), name.data);
  }
  static void DbKey(sxMachine* the) {
    TEXT<char> key;
    // Every byte becomes two lower-case digits, and '0' to '9' sort before 'a' to 'f'. Comparing
    // two of these strings therefore orders them as their bytes do: 01 ff gives "01ff", which
    // sorts before "02".
    if (VOZU::FormatDatabaseKey(the, Arg(the, 0), key)) {
      // The key's bytes in hexadecimal.
      std::string hex;
      for (long i = 0; i < key.count; i++) {
        char pair[3];
        // The cast matters where char is signed: 0x80 would widen to ffffff80 and the three-byte
        // buffer would cut it to "ff".
        snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(key.data[i]));
        hex += pair;
      }
      fxCopyStringFromBytes(the, Result(the), hex.c_str());
    } else
      fxNull(the, Result(the));
  }
  // The value a kept text reads back as, or the string "refused".
  static void DbValue(sxMachine* the) {
    std::u16string units = Str16(the, Arg(the, 0));
    TEXT<char16_t> text(units.data(), long(units.size()));
    // The value is built in a slot on the machine's stack, and popped only after the result has
    // been taken from it.
    sxSlot* value = fxPush(the);
    if (Host(the).ParseDatabaseValue(text, value))
      *Result(the) = *value;
    else
      fxCopyStringFromBytes(the, Result(the), "refused");
    fxPop(the);
    // The assignment above copies the whole slot, its next link included, and that link means
    // nothing in the result slot.
    Result(the)->next = nullptr;
  }
  static void FileOf(sxMachine* the) {
    std::u16string path = Str16(the, Arg(the, 0));
    Return(the, Host(the).MakeBlob(path.c_str()));
  }
  static void BytesOf(sxMachine* the) {
    long length = -1;
    sxSlot* word = VOZU::DataWordOf(Obj(Arg(the, 0)));
    sxSlot cell;
    cell.kind = SX_UNDEFINED_KIND;
    if (word) fxReference(the, &cell, word);
    const unsigned char* data = static_cast<const unsigned char*>(Host(the).GetPoolData(&cell, length));
    std::string hex;
    char two[4];
    // A null data pointer skips the loop, so an object without bytes gives an empty string
    // whatever the length says.
    for (long i = 0; data && i < length; i++) {
      snprintf(two, sizeof two, "%02x", data[i]);
      hex += two;
    }
    fxCopyStringFromBytes(the, Result(the), hex.c_str());
  }
  static void Feed(sxMachine* the) {
    TEXT<unsigned char> bytes;
    unsigned code = Host(the).FeedBlob(Arg(the, 0), bytes);
    char text[64];
    // The code is padded to eight hexadecimal digits and followed by the byte count: code 0 with
    // five bytes reads "00000000:5".
    snprintf(text, sizeof text, "%08x:%ld", code, bytes.count);
    fxCopyStringFromBytes(the, Result(the), text);
  }
  static void Locale(sxMachine* the) {
    Return(the, Host(the).MakeLocale(Count(the) > 0 ? Arg(the, 0) : nullptr,
                                     Count(the) > 1 ? Arg(the, 1) : nullptr));
  }
  static void LocaleName(sxMachine* the) {
    VOZU_LCLE* record = Host(the).FindLocale(Obj(Arg(the, 0)));
    fxCopyStringFromBytes(the, Result(the), record ? record->name.data : "<none>");
  }
  static void OptionsOf(sxMachine* the) { Return(the, VOZU::LocaleOptions(Obj(Arg(the, 0)))); }
  static void ParseTag(sxMachine* the) {
    std::u16string tag = Str16(the, Arg(the, 0));
    Return(the, Host(the).ParseUnicodeLocale(tag.c_str()));
  }
  // The handle stays the record's: callers use it for one call and must not free it. It is null
  // when argument i has no locale record, and the formatters and Compare receive that null.
  static locale_t CLocale(sxMachine* the, int i) {
    VOZU_LCLE* record = Host(the).FindLocale(Obj(Arg(the, i)));
    return record ? record->locale : nullptr;
  }
  static void FormatNumber(sxMachine* the) {
    TEXT<char16_t> text;
    // The options come from the same locale object as the handle, so a script passes only the
    // locale and the number.
    Host(the).FormatNumber(CLocale(the, 0), VOZU::LocaleOptions(Obj(Arg(the, 0))), fxToNumber(the, Arg(the, 1)),
                           text);
    ReturnText(the, std::u16string(text.data, size_t(text.count)));
  }
  static void FormatDate(sxMachine* the) {
    TEXT<char16_t> text;
    // Seconds are cut to a whole number towards zero: 1.9 becomes 1 and -1.9 becomes -1.
    Host(the).FormatDate(CLocale(the, 0), VOZU::LocaleOptions(Obj(Arg(the, 0))), long(fxToNumber(the, Arg(the, 1))),
                         text);
    ReturnText(the, std::u16string(text.data, size_t(text.count)));
  }
  static void Compare(sxMachine* the) {
    std::u16string a = Str16(the, Arg(the, 1)), b = Str16(the, Arg(the, 2));
    int order = VOZU::CompareStrings(CLocale(the, 0), a.c_str(), b.c_str());
    // Only the sign is kept, so tests can expect exactly -1, 0 or 1 whatever size of difference
    // the comparison returns.
    fxInteger(the, Result(the), order < 0 ? -1 : order > 0 ? 1 : 0);
  }
  // The store functions all take the kind as their first argument, so it is read from argument 0
  // here.
  static unsigned Kind(sxMachine* the) { return unsigned(fxToInteger(the, Arg(the, 0))); }
  static void Store(sxMachine* the) {
    std::u16string key = Str16(the, Arg(the, 1));
    std::u16string value = Str16(the, Arg(the, 2));
    TEXT<char16_t> text(value.c_str(), long(value.size()));
    // The number from WriteWebStorage goes out unchanged, so a script sees more than success or
    // failure: the storage tests meet 1, 0 and -1.
    fxInteger(the, Result(the), Host(the).WriteWebStorage(Kind(the), key.c_str(), text));
  }
  static void Unstore(sxMachine* the) {
    std::u16string key = Str16(the, Arg(the, 1));
    fxBoolean(the, Result(the), Host(the).DeleteWebStorage(Kind(the), key.c_str()));
  }
  static void EraseStore(sxMachine* the) { fxBoolean(the, Result(the), Host(the).EraseWebStorage(Kind(the))); }
  static void StoreCount(sxMachine* the) { fxInteger(the, Result(the), Host(the).GetWebStorageCount(Kind(the))); }
  static void Stored(sxMachine* the) {
    std::u16string key = Str16(the, Arg(the, 1));
    TEXT<char16_t> value;
    // A missing key gives null and a key kept with no text gives '', so the two stay apart.
    if (Host(the).ReadWebStorage(Kind(the), key.c_str(), value))
      ReturnText(the, std::u16string(value.data, size_t(value.count)));
    else
      fxNull(the, Result(the));
  }

  // Defines the functions on the page's window. It reads host.machine and host.window, so the page
  // must have been loaded.
  static void Install(TEST_PAGE& page) {
    VOZU& host = page.host;
    sxMachine* the = host.machine;
    sxSlot* saved = the->global;
    void* savedHost = the->owner;
    // The functions are created on whatever global the machine has at the moment, so the window
    // takes that place during the loop. Both fields are put back afterwards, or later code would
    // run against the wrong global and owner.
    the->global = host.window;
    the->owner = &host;
    struct {
      const char16_t* name;
      sxCallback callback;
      // The function's script-visible length. It does not force a count: callbacks with optional
      // arguments test Count themselves.
      int length;
    } rows[] = {
        {u"formData", FormData, 1},     {u"setItem", SetItem, 5},
        {u"dropItem", DropItem, 2},     {u"getItem", GetItem, 3},
        {u"entries", Entries, 1},       {u"query", Query, 1},
        {u"multipart", Multipart, 1},   {u"blob", Blob, 2},
        {u"bytesOf", BytesOf, 1},       {u"fileOf", FileOf, 1},
        {u"feed", Feed, 1},             {u"locale", Locale, 2},
        {u"localeName", LocaleName, 1}, {u"optionsOf", OptionsOf, 1},
        {u"parseTag", ParseTag, 1},     {u"formatNumber", FormatNumber, 2},
        {u"formatDate", FormatDate, 2}, {u"compare", Compare, 3},
        {u"store", Store, 3},           {u"unstore", Unstore, 2},
        {u"eraseStore", EraseStore, 1}, {u"storeCount", StoreCount, 1},
        {u"stored", Stored, 2},         {u"sizeOf", SizeOf, 1},
        {u"addField", AddField, 4},     {u"systemName", SystemName, 2},
        {u"dbKey", DbKey, 1},
        {u"dbValue", DbValue, 1},
    };
    for (auto& row : rows) {
      // The new function is left on the machine's stack, and the pop below keeps the stack level
      // through all rows. The flag hides the names from a for-in loop over the window.
      fxNewHostFunctionGlobal(the, row.callback, row.length, fxID(the, row.name), SX_DONT_ENUM_FLAG);
      fxPop(the);
    }
    the->global = saved;
    the->owner = savedHost;
  }
};

// Defined inline so that several test sources can include this header and still share one string.
inline std::string SERVICE_SHELL::multipartBytes;
inline std::string SERVICE_SHELL::boundary;

// A page with the service shell installed.
struct SERVICE_PAGE : TEST_PAGE {
  // The address is set before Load, so the document is loaded under it and storage tests get the
  // origin they ask for. When loading fails, nothing is installed.
  bool Open(const std::string& at = "http://a.test/page.html") {
    address = at;
    if (!Load(u"<html><body><p id='p'>x</p></body></html>")) return false;
    SERVICE_SHELL::Install(*this);
    return true;
  }
};

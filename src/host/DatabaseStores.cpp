// Stores of script databases: one record file per store in the database's
// folder, beside its definition (".def": key path, key generation and
// indexes). A record holds the primary key field, one key field per index
// slot (zeros where the value has no key for it) and the value's kept text
// (DatabaseValues.cpp).
// Keys are typed keys (DatabaseKeys.cpp), so the files' byte order is the
// key order. A transaction opens the files it uses under its own record-file
// transaction; its commit or rollback closes them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/ServiceKit.h"
#include "iscalls.h"

using namespace vozu;

namespace {

enum : uint32_t { DEFINITION_MAGIC = 0x56494442 };  // "VIDB"
// Slot 0 is the primary key, so indexes take slots 1 to LAST_SLOT.
enum : int { LAST_SLOT = VOZU_DB_KEY_SLOTS - 1 };

// Characters that must not reach a file name. A slash, for one, would lead the path out of the
// database's folder.
bool Unsafe(char16_t c) {
  for (char u : {'?', '*', '"', '\'', '\\', '/', ':', ';', '<', '>', '|', '&'})
    if (c == char16_t(u)) return true;
  return false;
}

// The store's file path without extension, in the system's bytes.
bool StorePath(const JSDS* store, TEXT<char>& out) {
  out.Clear();
  if (!store || !store->database || !store->name.count) return false;
  // The name is appended with nothing between, so the database path must already end in a
  // separator. AllDatabaseStores relies on the same.
  TEXT<char16_t> path(store->database->path);
  for (long i = 0; i < store->name.count; i++) {
    char16_t c = store->name.data[i];
    // Control characters and a leading period are replaced too: "a/b" becomes "a_b" and ".x"
    // becomes "_x". Different names can therefore give one path, which is why FindDatabaseStore
    // compares the name kept inside the definition.
    if (Unsafe(c) || c < 0x20 || (i == 0 && c == u'.')) c = u'_';
    path.Append(&c, 1);
  }
  return UNCD::EncodeFileName(path.data, path.count, out);
}

// ---- definitions ----------------------------------------------------------------------

void PutNumber(TEXT<char>& bytes, uint32_t n) {
  // High byte first whatever the machine's order, as READER::Number expects: 258 is written as 0,
  // 0, 1, 2.
  char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  bytes.Append(b, 4);
}

// The count goes first and is in 16-bit units, not bytes: "id" takes 4 bytes for the count 2, then
// 4 bytes of text.
void PutUnits(TEXT<char>& bytes, const TEXT<char16_t>& text) {
  PutNumber(bytes, uint32_t(text.count));
  for (long i = 0; i < text.count; i++) {
    char b[2] = {char(text.data[i] >> 8), char(text.data[i])};
    bytes.Append(b, 2);
  }
}

// Reads back what PutNumber and PutUnits wrote. Each method checks the bytes left before it
// touches them and answers false when they run short, so a cut-off definition ends the parse and
// is not read past its end.
struct READER {
  const unsigned char* p;
  const unsigned char* end;
  bool Number(uint32_t& n) {
    if (end - p < 4) return false;
    n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    p += 4;
    return true;
  }
  bool Units(TEXT<char16_t>& text) {
    uint32_t n;
    // The name limit is tested before the size is doubled, so a huge count from a damaged file can
    // neither overflow the product nor cause a long read.
    if (!Number(n) || n > VOZU_DB_NAME_LIMIT || end - p < long(2 * n)) return false;
    text.Clear();
    for (uint32_t i = 0; i < n; i++, p += 2) {
      char16_t unit = char16_t((p[0] << 8) | p[1]);
      text.Append(&unit, 1);
    }
    return true;
  }
};

// Written whole: a new file, synced, renamed over the old one.
bool WriteDefinition(const JSDS* store) {
  TEXT<char> base, file, temporary;
  if (!StorePath(store, base)) return false;
  file.Load(base);
  file.Append(".def");
  temporary.Load(base);
  temporary.Append(".def.new");
  TEXT<char> bytes;
  PutNumber(bytes, DEFINITION_MAGIC);
  PutUnits(bytes, store->name);
  PutUnits(bytes, store->keyPath);
  PutNumber(bytes, store->autoIncrement);
  uint32_t count = 0;
  // Dropped indexes stay in the list in memory but not in the file. This count must leave out
  // exactly those the loop below skips, or ReadDefinition would look for entries that are not
  // there.
  for (auto it = store->indexes.Top(); it; ++it) count += !it->dropped;
  PutNumber(bytes, count);
  for (auto it = store->indexes.Top(); it; ++it) {
    if (it->dropped) continue;
    PutUnits(bytes, it->name);
    PutUnits(bytes, it->keyPath);
    PutNumber(bytes, uint32_t(it->slot));
    PutNumber(bytes, it->unique);
  }
  // O_TRUNC clears what an interrupted earlier attempt left under the temporary name. O_NOFOLLOW
  // makes the open fail when that name is a symbolic link.
  int fd = open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool done = write(fd, bytes.data, size_t(bytes.count)) == ssize_t(bytes.count) && fsync(fd) == 0;
  // A close can still report a failed write, so its result counts before the rename puts the new
  // file in place.
  if (close(fd) != 0) done = false;
  // Until the rename succeeds the old definition is untouched, so on failure only the temporary
  // file needs removing.
  if (!done || rename(temporary.data, file.data) != 0) {
    unlink(temporary.data);
    return false;
  }
  return true;
}

// Fills store in the order WriteDefinition wrote the fields. On false the store may be partly
// filled, so callers pass a local object and discard it. The database and the indexes' store
// pointers are not in the file and are left to the caller.
bool ReadDefinition(const char* file, JSDS& store) {
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  enum { LIMIT = 1 << 18 };  // above the longest definition the name limits allow
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[LIMIT]);
  ssize_t n = read(fd, bytes.get(), LIMIT);
  close(fd);
  // A read that fills the whole buffer may have cut the file short, so it is refused as well as an
  // empty or failed one.
  if (n <= 0 || n == LIMIT) return false;
  READER r = {bytes.get(), bytes.get() + n};
  uint32_t magic, automatic, count;
  if (!r.Number(magic) || magic != DEFINITION_MAGIC || !r.Units(store.name) || !r.Units(store.keyPath) ||
      !r.Number(automatic) || !r.Number(count) || count > LAST_SLOT)
    return false;
  store.autoIncrement = automatic != 0;
  for (uint32_t i = 0; i < count; i++) {
    JSDI index;
    uint32_t slot, unique;
    // Slot 0 would make the index share the primary key's field. A slot above LAST_SLOT would lie
    // past the key fields of a record and past the taken array in MakeDatabaseIndex.
    if (!r.Units(index.name) || !r.Units(index.keyPath) || !r.Number(slot) || !r.Number(unique) || slot < 1 ||
        slot > LAST_SLOT)
      return false;
    index.slot = int32_t(slot);
    index.unique = unique != 0;
    store.indexes.AppendItem(&index);
  }
  return store.name.count > 0;
}

// ---- record files -----------------------------------------------------------------------

struct RECORD {
  std::unique_ptr<unsigned char[]> bytes{new unsigned char[VOZU_DB_RECORD_LIMIT + 16]};
  int length = 0;
  unsigned char* Field(int slot) { return bytes.get() + slot * VOZU_DB_KEY_BYTES; }
  void Clear() { memset(bytes.get(), 0, VOZU_DB_KEY_AREA); }
};

// Works as a test because a key starts with a nonzero tag byte (see KeyLength), so a field of
// zeros cannot be a key.
bool Absent(const unsigned char* field) {
  for (int i = 0; i < VOZU_DB_KEY_BYTES; i++)
    if (field[i]) return false;
  return true;
}

// A field against a key: over the key's bytes only. Keys are
// self-delimiting, so this orders a padded key and an index field (its
// index key followed by the record's primary key) by their first key.
int Compare(const unsigned char* field, const TEXT<char>& key) {
  // An empty key compares equal to every field, so callers test the count first where an empty
  // bound means no bound.
  long n = std::min(key.count, long(VOZU_DB_KEY_BYTES));
  return n > 0 ? memcmp(field, key.data, size_t(n)) : 0;
}

// The length of the key at the start of bytes, 0 when they hold none.
long KeyLength(const unsigned char* bytes, long limit, int depth = 0) {
  if (limit <= 0 || depth > 16) return 0;
  switch (bytes[0]) {
    // These two kinds have a fixed size: the tag and eight bytes, nine in all.
    case 0x10:
    case 0x20: return limit >= 9 ? 9 : 0;
    case 0x30: {
      // The text runs to a zero byte. The first byte of each unit tells its size: one byte below
      // 0x80, two below 0xC0, otherwise three.
      long i = 1;
      while (i < limit && bytes[i]) i += bytes[i] < 0x80 ? 1 : bytes[i] < 0xC0 ? 2 : 3;
      // A unit cut off by the limit carries i past it, and the key then counts as unterminated.
      return i < limit ? i + 1 : 0;
    }
    // A list of keys closed by a zero byte. One that holds a single nine-byte key is 1 + 9 + 1 =
    // 11 bytes long.
    case 0x50: {
      long i = 1;
      while (i < limit && bytes[i]) {
        long n = KeyLength(bytes + i, limit - i, depth + 1);
        if (!n) return 0;
        i += n;
      }
      return i < limit ? i + 1 : 0;
    }
    default: return 0;
  }
}

// An index field: the index key, then the primary key; false when both do not fit.
bool IndexField(const TEXT<char>& key, const unsigned char* primary, TEXT<char>& field) {
  // Only the primary key's own bytes are appended, without its padding. A nine-byte index key and
  // a nine-byte primary key give an 18-byte field. Records with equal index keys thus have
  // different fields and are ordered by primary key.
  long n = KeyLength(primary, VOZU_DB_KEY_BYTES);
  if (!n || key.count + n > VOZU_DB_KEY_BYTES) return false;
  field.Load(key);
  field.Append(reinterpret_cast<const char*>(primary), n);
  return true;
}

// The rest of the field must be zero because the record file compares whole fields. Stale bytes
// behind a short key would change its place in the order.
void SetField(unsigned char* field, const TEXT<char>& key) {
  memset(field, 0, VOZU_DB_KEY_BYTES);
  if (key.count > 0) memcpy(field, key.data, size_t(std::min(key.count, long(VOZU_DB_KEY_BYTES))));
}

// The record file's key number of an index slot; -1 when it has none.
int KeyNumberOf(int handle, int slot) {
  if (slot == 0) return 0;
  int sizes[5];
  if (isdi_sizes(handle, sizes) != 0) return -1;
  for (int k = 1; k < sizes[3]; k++) {
    KEY_DESC d;
    if (isindexinfo(handle, &d, k) == 0 && d.nparts > 0 && d.parts[0].start == slot * VOZU_DB_KEY_BYTES) return k;
  }
  return -1;
}

// Reads the global error code of the last record-file call, so it must be asked before another
// such call is made.
bool EndOfFile() { return iserrno == EENDFILE || iserrno == ENOREC; }

// The records of one key in range order; visit answers false to stop. The
// number of records visited, -1 when the files failed.
template<class VISIT> int Walk(int handle, int slot, const JSDR& range, bool backward, RECORD& record, VISIT&& visit) {
  int key = KeyNumberOf(handle, slot);
  if (key < 0) return -1;
  record.Clear();
  const TEXT<char>& from = backward ? range.upper : range.lower;
  int mode = backward ? ISLAST : ISFIRST;
  if (from.count) {
    // Backward, the walk starts past every field the bound is a prefix of.
    SetField(record.Field(slot), from);
    // Example: for an upper bound of nine bytes the rest is filled with 0xFF. An index field with
    // that bound as its index key goes on with a primary key, whose first byte is a smaller tag,
    // so it still sorts before the start position.
    if (backward && from.count < VOZU_DB_KEY_BYTES)
      memset(record.Field(slot) + from.count, 0xFF, size_t(VOZU_DB_KEY_BYTES - from.count));
    mode = backward ? ISGTEQ : range.lowerOpen ? ISGREAT : ISGTEQ;
  }
  if (isstart(handle, key, 0, record.bytes.get(), 0, mode) != 0) {
    if (!EndOfFile()) return -1;
    // Going backward, no record at or after the bound only means that all records lie before it,
    // so the walk starts from the last one. Going forward it means the range is empty.
    if (!backward || !from.count) return 0;
    if (isstart(handle, key, 0, nullptr, 0, ISLAST) != 0) return EndOfFile() ? 0 : -1;
  }
  // Started at the last record, a backward walk reads it first; started at
  // a bound, it begins with the record before the one found.
  const int step = backward ? ISPREV : ISNEXT;
  int visited = 0;
  for (;;) {
    int read = isread(handle, record.bytes.get(), step);
    if (read != 0) return EndOfFile() || iserrno == ENOCURR ? visited : -1;
    record.length = isreclen;
    const unsigned char* field = record.Field(slot);
    // Records without a key for this index are in the file's key too, with a field of zeros, and
    // are passed over here without being counted.
    if (slot && Absent(field)) continue;
    const TEXT<char>& near = backward ? range.upper : range.lower;
    const TEXT<char>& far = backward ? range.lower : range.upper;
    uint8_t nearOpen = backward ? range.upperOpen : range.lowerOpen;
    uint8_t farOpen = backward ? range.lowerOpen : range.upperOpen;
    int sign = backward ? -1 : 1;
    if (near.count) {
      int c = Compare(field, near) * sign;
      // The start position is only approximate. With an open lower bound, fields that begin with
      // the bound but go on with a primary key sort after the padded bound, so they are still met
      // and must be skipped. The order is not yet past the range, hence continue.
      if (c < 0 || (c == 0 && nearOpen)) continue;
    }
    if (far.count) {
      int c = Compare(field, far) * sign;
      // Fields come in order, so the first one past the far bound ends the walk. The sign turns
      // the comparison round for a backward walk, so the same tests serve both directions.
      if (c > 0 || (c == 0 && farOpen)) break;
    }
    // Counted before the visit, so a record at which visit stops the walk is included. Nothing is
    // read after that, and the caller finds the record still in the buffer.
    visited++;
    if (!visit(record)) break;
  }
  return visited;
}

// The value text of a record read.
bool ValueOf(const RECORD& record, TEXT<char16_t>& text) {
  text.Clear();
  long n = record.length - VOZU_DB_KEY_AREA;
  // Exactly the key area is a record with empty text. Anything shorter is not a whole record and
  // fails.
  if (n <= 0) return n == 0;
  return UNCD::DecodeUtf8(record.bytes.get() + VOZU_DB_KEY_AREA, int(n), text);
}

// Gives the transaction's handle for a store, opening the file on first use and remembering it in
// the transaction, so later calls share one handle. Fails for a dropped store, a transaction whose
// state is not 1 and a store of another database.
int HandleOf(JSDT* transaction, JSDS* store) {
  if (!transaction || !store || store->dropped || transaction->state != 1 || transaction->database != store->database)
    return -1;
  for (auto it = transaction->files.Top(); it; ++it)
    if (it->store == store) return it->handle;
  TEXT<char> path;
  if (!StorePath(store, path)) return -1;
  int handle = isopen(path.data, transaction->handle, ISINOUT | ISVARLEN | ISMANULOCK);
  if (handle < 0) return -1;
  JSDH file = {store, handle};
  transaction->files.AppendItem(&file);
  return handle;
}

// The "keyPath" option (the first of an array) into path, when it is a string within the name limit.
void KeyPathOption(sxMachine* the, sxSlot* object, TEXT<char16_t>& path) {
  sxSlot* value = fxFindProperty(object, fxID(the, u"keyPath"));
  if (value && IsArray(InstanceOf(value))) value = ArrayItem(the, InstanceOf(value), 0);
  if (value && IsString(value) && LengthOf(value) <= VOZU_DB_NAME_LIMIT) path.Load(UnitsOf(value), LengthOf(value));
}

// Whether a boolean option is there and true.
bool BooleanOption(sxMachine* the, sxSlot* object, const char16_t* name) {
  sxSlot* value = fxFindProperty(object, fxID(the, name));
  return value && value->kind == SX_BOOLEAN_KIND && value->value.boolean;
}

int Readable(JSDT* transaction, JSDS* store) {
  return transaction && transaction->state == 1 ? HandleOf(transaction, store) : -1;
}

// Changing records takes mode 3. In any other mode the callers get -1, as for an inactive
// transaction.
int Writable(JSDT* transaction, JSDS* store) {
  return transaction && transaction->state == 1 && transaction->mode == 3 ? HandleOf(transaction, store) : -1;
}

}  // namespace

// ---- stores ----------------------------------------------------------------------------------

JSDS* VOZU::FindDatabaseStore(JSDB* database, const TEXT<char16_t>& name) {
  if (!database || !database->open || !name.count || name.count > VOZU_DB_NAME_LIMIT) return nullptr;
  for (auto it = database->stores.Top(); it; ++it)
    if (!it->dropped && it->name == name) return it;
  // The store may be on disk without having been looked up yet. A probe with the name and database
  // is enough to form its path.
  JSDS probe;
  probe.name = name;
  probe.database = database;
  TEXT<char> base;
  if (!StorePath(&probe, base)) return nullptr;
  base.Append(".def");
  JSDS found;
  if (!ReadDefinition(base.data, found) || !(found.name == name)) return nullptr;
  found.database = database;
  JSDS* store = database->stores.AppendItem(&found);
  if (store)
    for (auto it = store->indexes.Top(); it; ++it) it->store = store;
  return store;
}

JSDS* VOZU::MakeDatabaseStore(JSDB* database, TEXT<char16_t>& name, sxSlot* options) {
  if (!database || !database->open || !machine || !name.count || name.count > VOZU_DB_NAME_LIMIT) return nullptr;
  if (JSDS* existing = FindDatabaseStore(database, name)) return existing;
  sxMachine* the = machine;
  JSDS fresh;
  fresh.name = name;
  fresh.database = database;
  if (sxSlot* object = InstanceOf(options)) {
    KeyPathOption(the, object, fresh.keyPath);
    fresh.autoIncrement = BooleanOption(the, object, u"autoIncrement");
  }
  TEXT<char> path;
  if (!StorePath(&fresh, path)) return nullptr;
  KEY_DESC primary = {};
  primary.flags = 0;
  primary.nparts = 1;
  primary.parts[0].type = 0;
  primary.parts[0].start = 0;
  primary.parts[0].length = VOZU_DB_KEY_BYTES;
  iserase(path.data);
  int handle = isbuild(path.data, VOZU_DB_KEY_AREA, 0, &primary, ISINOUT | ISVARLEN | ISEXCLLOCK);
  if (handle < 0) return nullptr;
  isclose(handle);
  // A store is found by its definition, so that is written last. If writing fails, the record file
  // is erased and the store does not half exist.
  if (!WriteDefinition(&fresh)) {
    iserase(path.data);
    return nullptr;
  }
  return database->stores.AppendItem(&fresh);
}

int VOZU::DropDatabaseStore(JSDB* database, TEXT<char16_t>& name) {
  JSDS* store = FindDatabaseStore(database, name);
  TEXT<char> path;
  if (!store || !StorePath(store, path)) return 0;
  // Transactions holding the file lose it.
  for (auto t = database->transactions.Top(); t; ++t)
    for (auto it = t->files.Top(); it;) {
      if (it->store == store) it = t->files.RemoveItem(it);
      else ++it;
    }
  // The entry is marked and stays in the list, because cursors and indexes hold pointers to it.
  // HandleOf refuses a marked store, and FindDatabaseStore skips it, so a new store may take the
  // name.
  store->dropped = 1;
  TEXT<char> definition(path);
  definition.Append(".def");
  unlink(definition.data);
  iserase(path.data);
  return 1;
}

// Opens the store's record file at once, so a file that cannot be opened is reported here and not
// at the first read.
JSDS* VOZU::OpenDatabaseStore(JSDB* database, JSDT* transaction, TEXT<char16_t>& name) {
  JSDS* store = FindDatabaseStore(database, name);
  if (!store || !transaction || HandleOf(transaction, store) < 0) return nullptr;
  return store;
}

// Lists the folder, since the database's own list holds only the stores looked up or made so far.
// The answer is an empty array when the database is closed.
sxSlot* VOZU::AllDatabaseStores(JSDB* database) {
  if (!machine || !database) return nullptr;
  sxMachine* the = machine;
  sxSlot* names = fxMakeArrayObject(the);
  TEXT<char> folder;
  if (!names || !database->open || !UNCD::EncodeFileName(database->path.data, database->path.count, folder))
    return names;
  STACK_GUARD guard(the);
  // Copying the names below allocates from the machine, so the array is kept from being collected
  // meanwhile.
  guard.Keep(names, 0);
  // Each store's definition names it.
  LIST<TEXT<char16_t>> sorted;
  if (DIR* listing = opendir(folder.data)) {
    while (dirent* entry = readdir(listing)) {
      size_t length = strlen(entry->d_name);
      // Passes over a file called just ".def" and the ".def.new" files of WriteDefinition. The
      // store's name is then taken from inside the definition, because the file name may have had
      // characters replaced.
      if (length <= 4 || strcmp(entry->d_name + length - 4, ".def") != 0) continue;
      TEXT<char> file(folder);
      file.Append(entry->d_name);
      JSDS found;
      if (ReadDefinition(file.data, found)) sorted.AppendItem(&found.name);
    }
    closedir(listing);
  }
  sorted.Sort(LIST<TEXT<char16_t>>::SortText);
  int32_t count = 0;
  for (auto it = sorted.Top(); it; ++it) {
    sxSlot cell = {};
    fxCopyString(the, &cell, it->data ? it->data : u"", int32_t(it->count));
    SetArrayItem(names, count++, &cell);
  }
  return names;
}

sxSlot* VOZU::AllTransactionStores(JSDT* transaction) {
  return transaction ? AllDatabaseStores(transaction->database) : nullptr;
}

// ---- indexes -------------------------------------------------------------------------------------

JSDI* VOZU::OpenDatabaseIndex(JSDS* store, TEXT<char16_t>& name) {
  if (!store || store->dropped) return nullptr;
  for (auto it = store->indexes.Top(); it; ++it)
    if (!it->dropped && it->name == name) return it;
  return nullptr;
}

// Gives the index a free slot, fills that slot's field in every record, adds the key to the record
// file and then writes the definition. An existing index of the name is returned as it is,
// whatever the options say.
JSDI* VOZU::MakeDatabaseIndex(JSDS* store, TEXT<char16_t>& name, sxSlot* options) {
  if (!store || store->dropped || !machine || name.count > VOZU_DB_NAME_LIMIT) return nullptr;
  if (JSDI* existing = OpenDatabaseIndex(store, name)) return existing;
  sxMachine* the = machine;
  JSDI fresh;
  fresh.name = name;
  fresh.store = store;
  if (sxSlot* object = InstanceOf(options)) {
    KeyPathOption(the, object, fresh.keyPath);
    fresh.unique = BooleanOption(the, object, u"unique");
  }
  bool taken[VOZU_DB_KEY_SLOTS] = {};
  for (auto it = store->indexes.Top(); it; ++it)
    if (!it->dropped) taken[it->slot] = true;
  // The lowest free slot is taken: with 1 and 3 in use the new index gets 2. When all are in use
  // the slot stays 0 and the call fails below.
  for (int slot = 1; slot <= LAST_SLOT && !fresh.slot; slot++)
    if (!taken[slot]) fresh.slot = slot;
  TEXT<char> path;
  if (!fresh.slot || !StorePath(store, path)) return nullptr;
  int handle = isopen(path.data, -1, ISINOUT | ISVARLEN | ISEXCLLOCK);
  if (handle < 0) return nullptr;
  // The slot's field is filled in every record before its key is added.
  RECORD record;
  bool sound = true;
  JSDR everything;
  TEXT<char16_t> text;
  TEXT<char> key;
  LIST<TEXT<char>> seen;
  STACK_GUARD guard(the);
  sxSlot parsed = {};
  sxSlot* value = guard.Keep(&parsed);
  Walk(handle, 0, everything, false, record, [&](RECORD& row) {
    // An index dropped earlier may have left its keys in this slot, so the field is zeroed even
    // when the value turns out to have no key.
    memset(row.Field(fresh.slot), 0, VOZU_DB_KEY_BYTES);
    if (ValueOf(row, text) && ParseDatabaseValue(text, value)) {
      TEXT<char> field;
      // A record whose value has no key at the path, or whose two keys do not fit in one field,
      // keeps the zeros, and walks of this index pass over it.
      if (ExtractDatabaseKey(the, value, fresh.keyPath, key) && IndexField(key, row.Field(0), field)) {
        // The record file cannot see a repeated index key, because the primary key behind it makes
        // every field different. The bare index keys seen so far are compared instead.
        if (fresh.unique) {
          for (auto it = seen.Top(); it; ++it)
            if (*it == key) sound = false;
          seen.AppendItem(&key);
        }
        SetField(row.Field(fresh.slot), field);
      }
    }
    // The record file takes the length of a variable-length record from this global, so it is set
    // before each rewrite. Otherwise the value text could be cut or extended.
    isreclen = row.length;
    if (isrewcurr(handle, row.bytes.get()) != 0) sound = false;
    return sound;
  });
  KEY_DESC index = {};
  index.flags = 1;
  snprintf(index.name, sizeof index.name, "i%d", fresh.slot);
  index.nparts = 1;
  index.parts[0].type = 0;
  index.parts[0].start = short(fresh.slot * VOZU_DB_KEY_BYTES);
  index.parts[0].length = VOZU_DB_KEY_BYTES;
  if (sound) sound = isaddindex(handle, &index) == 0;
  isclose(handle);
  if (!sound) return nullptr;
  JSDI* made = store->indexes.AppendItem(&fresh);
  if (!made || !WriteDefinition(store)) {
    if (made) made->dropped = 1;
    return nullptr;
  }
  return made;
}

int VOZU::DropDatabaseIndex(JSDS* store, TEXT<char16_t>& name) {
  JSDI* index = OpenDatabaseIndex(store, name);
  TEXT<char> path;
  if (!index || !StorePath(store, path)) return 0;
  int handle = isopen(path.data, -1, ISINOUT | ISVARLEN | ISEXCLLOCK);
  if (handle >= 0) {
    // The primary key has number 0 and is never deleted here. The slot's bytes stay in the
    // records, and MakeDatabaseIndex clears them when the slot is used again.
    int key = KeyNumberOf(handle, index->slot);
    KEY_DESC d;
    if (key > 0 && isindexinfo(handle, &d, key) == 0) isdelindex(handle, &d);
    isclose(handle);
  }
  index->dropped = 1;
  return WriteDefinition(store) ? 1 : 0;
}

sxSlot* VOZU::AllDatabaseIndices(JSDS* store) {
  if (!machine || !store) return nullptr;
  sxMachine* the = machine;
  sxSlot* names = fxMakeArrayObject(the);
  if (!names) return nullptr;
  STACK_GUARD guard(the);
  guard.Keep(names, 0);
  LIST<TEXT<char16_t>> sorted;
  for (auto it = store->indexes.Top(); it; ++it)
    if (!it->dropped) sorted.AppendItem(&it->name);
  sorted.Sort(LIST<TEXT<char16_t>>::SortText);
  int32_t count = 0;
  for (auto it = sorted.Top(); it; ++it) {
    sxSlot cell = {};
    fxCopyString(the, &cell, it->data ? it->data : u"", int32_t(it->count));
    SetArrayItem(names, count++, &cell);
  }
  return names;
}

// ---- records --------------------------------------------------------------------------------------

int VOZU::ReadDatabaseValue(JSDT* transaction, JSDS* store, JSDI* index, const JSDR& range, TEXT<char>& primary,
                            TEXT<char16_t>& text) {
  int handle = Readable(transaction, store);
  if (handle < 0) return VOZU_DB_INACTIVE;
  RECORD record;
  // Only the first record in the range is wanted, so the visit stops the walk at once and the
  // value is decoded afterwards from the same buffer. The primary key is given as the whole padded
  // field.
  int found = Walk(handle, index ? index->slot : 0, range, false, record, [&](RECORD& row) {
    primary.Load(reinterpret_cast<const char*>(row.Field(0)), VOZU_DB_KEY_BYTES);
    return false;
  });
  if (found < 0) return VOZU_DB_FAILED;
  if (!found) return VOZU_DB_NOT_FOUND;
  return ValueOf(record, text) ? VOZU_DB_DONE : VOZU_DB_FAILED;
}

int VOZU::WalkDatabaseValues(JSDT* transaction, JSDS* store, JSDI* index, const JSDR& range, int32_t limit,
                             bool (*visit)(void*, const TEXT<char>&, const TEXT<char>&, const TEXT<char16_t>&),
                             void* context) {
  int handle = Readable(transaction, store);
  if (handle < 0) return VOZU_DB_INACTIVE;
  RECORD record;
  TEXT<char> key, primary;
  TEXT<char16_t> text;
  int32_t count = 0;
  int slot = index ? index->slot : 0;
  int walked = Walk(handle, slot, range, false, record, [&](RECORD& row) {
    key.Load(reinterpret_cast<const char*>(row.Field(slot)), VOZU_DB_KEY_BYTES);
    primary.Load(reinterpret_cast<const char*>(row.Field(0)), VOZU_DB_KEY_BYTES);
    if (!ValueOf(row, text)) text.Clear();
    count++;
    // The visit comes before the limit test: with a limit of 2, the second record is still handed
    // over and then the walk ends. A limit of zero or less means none.
    return (!visit || visit(context, key, primary, text)) && (limit <= 0 || count < limit);
  });
  return walked < 0 ? VOZU_DB_FAILED : count;
}

int VOZU::GenerateDatabaseKey(JSDT* transaction, JSDS* store, double& next) {
  int handle = Writable(transaction, store);
  if (handle < 0) return VOZU_DB_INACTIVE;
  int64_t value = 0;
  if (!store->autoIncrement || isuniqueid(handle, &value) != 0) return VOZU_DB_FAILED;
  // Keys past 2^53 are no longer exact numbers.
  if (value > (int64_t(1) << 53)) return VOZU_DB_CONSTRAINT;
  next = double(value);
  return VOZU_DB_DONE;
}

void VOZU::NoteDatabaseKey(JSDT* transaction, JSDS* store, double number) {
  int handle = Writable(transaction, store);
  // Written as a negated comparison so that a NaN is turned away along with numbers below 1.
  if (handle < 0 || !store->autoIncrement || !(number >= 1)) return;
  double limit = double(int64_t(1) << 53);
  // The next generated key follows the whole part: after 5 or 5.7 it is 6. At 2^53 or above, the
  // counter is set just past the limit, so GenerateDatabaseKey then answers with a constraint
  // error. The test before the conversion also keeps huge doubles out of int64_t.
  int64_t next = number >= limit ? (int64_t(1) << 53) + 1 : int64_t(number) + 1;
  issetunique(handle, next);
}

// Builds the whole record, with the checks of its indexes, before the file is changed, so a
// refusal on the way leaves the store as it was. An existing record is replaced unless the mode is
// VOZU_DB_ADD.
int VOZU::WriteDatabaseValue(JSDT* transaction, JSDS* store, sxSlot* value, uint32_t mode, TEXT<char>& key,
                             const TEXT<char16_t>& text) {
  int handle = Writable(transaction, store);
  if (handle < 0) return VOZU_DB_INACTIVE;
  if (!key.count || key.count > VOZU_DB_KEY_BYTES) return VOZU_DB_DATA_ERROR;
  TEXT<char> bytes;
  if (!AppendUtf8(bytes, text.data, text.count)) return VOZU_DB_DATA_ERROR;
  if (bytes.count > VOZU_DB_VALUE_LIMIT) return VOZU_DB_DATA_ERROR;
  RECORD record, other;
  record.Clear();
  SetField(record.Field(0), key);
  TEXT<char> indexKey, field;
  for (auto it = store->indexes.Top(); it; ++it) {
    if (it->dropped || !value || !machine || !ExtractDatabaseKey(machine, value, it->keyPath, indexKey)) continue;
    if (!IndexField(indexKey, record.Field(0), field)) return VOZU_DB_DATA_ERROR;
    SetField(record.Field(it->slot), field);
    if (!it->unique) continue;
    // Another record under the same index key takes it.
    int number = KeyNumberOf(handle, it->slot);
    if (number < 0) return VOZU_DB_FAILED;
    other.Clear();
    SetField(other.Field(it->slot), indexKey);
    // The index key padded with zeros sorts before every field that begins with it, so the first
    // record found at or after it shows whether the key is in use. One look is enough, as a unique
    // index holds at most one such record. If it has the same primary key it is the record being
    // replaced, which is no conflict.
    if (isstart(handle, number, 0, other.bytes.get(), 0, ISGTEQ) == 0 &&
        isread(handle, other.bytes.get(), ISNEXT) == 0 && Compare(other.Field(it->slot), indexKey) == 0 &&
        memcmp(other.Field(0), record.Field(0), VOZU_DB_KEY_BYTES) != 0)
      return VOZU_DB_CONSTRAINT;
  }
  if (bytes.count) memcpy(record.bytes.get() + VOZU_DB_KEY_AREA, bytes.data, size_t(bytes.count));
  // The existence test works on a copy, so the record to be written is not handed to the search.
  memcpy(other.bytes.get(), record.bytes.get(), VOZU_DB_KEY_AREA);
  bool exists = isstart(handle, 0, 0, other.bytes.get(), 0, ISEQUAL) == 0;
  if (exists && mode == VOZU_DB_ADD) return VOZU_DB_CONSTRAINT;
  // Sets the length to be stored; a replaced record may become longer or shorter this way.
  isreclen = int(VOZU_DB_KEY_AREA + bytes.count);
  int done = exists ? isrewrite(handle, record.bytes.get()) : iswrite(handle, record.bytes.get());
  return done == 0 ? VOZU_DB_DONE : iserrno == EDUPL ? VOZU_DB_CONSTRAINT : VOZU_DB_FAILED;
}

int VOZU::DeleteDatabaseValues(JSDT* transaction, JSDS* store, const JSDR& range, bool clear) {
  int handle = Writable(transaction, store);
  if (handle < 0) return VOZU_DB_INACTIVE;
  // Without the clear flag a range with no bounds is refused, so a missing range cannot empty the
  // store.
  if (!clear && !range.lower.count && !range.upper.count) return VOZU_DB_DATA_ERROR;
  LIST<TEXT<char>> keys;
  RECORD record;
  JSDR everything;
  // The keys are collected first and the records deleted afterwards, because deleting during the
  // walk would disturb the position it reads on from.
  int walked = Walk(handle, 0, clear ? everything : range, false, record, [&](RECORD& row) {
    TEXT<char> key(reinterpret_cast<const char*>(row.Field(0)), VOZU_DB_KEY_BYTES);
    keys.AppendItem(&key);
    return true;
  });
  if (walked < 0) return VOZU_DB_FAILED;
  for (auto it = keys.Top(); it; ++it) {
    record.Clear();
    memcpy(record.Field(0), it->data, VOZU_DB_KEY_BYTES);
    // A record that is already gone is no failure; any other error stops the deletion.
    if (isdelete(handle, record.bytes.get()) != 0 && !EndOfFile()) return VOZU_DB_FAILED;
  }
  return VOZU_DB_DONE;
}

// ---- cursors -----------------------------------------------------------------------------------------

JSDC* VOZU::MakeDatabaseCursor(JSDS* store, JSDI* index, uint32_t flags) {
  if (!store || store->dropped || !store->database) return nullptr;
  JSDC fresh;
  fresh.store = store;
  fresh.index = index;
  fresh.flags = flags;
  // The database's list owns the cursor. Nothing is read until the first step.
  return store->database->cursors.AppendItem(&fresh);
}

// Keeps no file position between calls. Each step narrows a copy of the cursor's range to what
// lies past the last record and walks it afresh, so records added or deleted between steps do no
// harm to the position.
int VOZU::StepDatabaseCursor(JSDT* transaction, JSDC* cursor, uint32_t count, const TEXT<char>* target,
                             TEXT<char16_t>& text) {
  if (!cursor || cursor->done) return VOZU_DB_NOT_FOUND;
  int handle = Readable(transaction, cursor->store);
  if (handle < 0) return VOZU_DB_INACTIVE;
  bool backward = cursor->flags & VOZU_DB_BACKWARD;
  int slot = cursor->index ? cursor->index->slot : 0;
  // A copy, since the near bound is moved below while the cursor's own range must stay as it was
  // set.
  JSDR range = cursor->range;
  TEXT<char>& near = backward ? range.upper : range.lower;
  uint8_t& nearOpen = backward ? range.upperOpen : range.lowerOpen;
  auto beyond = [&](const TEXT<char>& a, const TEXT<char>& b) {  // a lies past b in the walk's direction
    unsigned char field[VOZU_DB_KEY_BYTES];
    SetField(field, a);
    int c = Compare(field, b);
    return backward ? c < 0 : c > 0;
  };
  if (cursor->started) {
    // On from the current record: its field (an index field holds the
    // primary key too) is unique.
    near = cursor->key;
    nearOpen = 1;
  }
  // A key to continue to counts only past the current record.
  if (target && target->count && (!cursor->started || beyond(*target, cursor->key)) &&
      (!near.count || beyond(*target, near))) {
    near = *target;
    // The target itself may be the answer, so the bound is closed again.
    nearOpen = 0;
  }
  if (count < 1) count = 1;
  RECORD record;
  TEXT<char> field;
  bool found = false;
  int walked = Walk(handle, slot, range, backward, record, [&](RECORD& row) {
    // With a count of 3 two records are passed and the third is kept. If fewer remain, nothing is
    // found and the cursor is done.
    if (--count > 0) return true;
    field.Load(reinterpret_cast<const char*>(row.Field(slot)), VOZU_DB_KEY_BYTES);
    found = true;
    return false;
  });
  // A failed walk returns before the cursor is changed, so it stays at its last record.
  if (walked < 0) return VOZU_DB_FAILED;
  cursor->started = 1;
  if (!found) {
    // Final: later steps answer VOZU_DB_NOT_FOUND without opening or reading the file.
    cursor->done = 1;
    return VOZU_DB_NOT_FOUND;
  }
  // The whole field is kept, primary key included for an index, so the next step can start right
  // after this record even among equal index keys.
  cursor->key = field;
  cursor->primary.Load(reinterpret_cast<const char*>(record.Field(0)), VOZU_DB_KEY_BYTES);
  return ValueOf(record, text) ? VOZU_DB_DONE : VOZU_DB_FAILED;
}

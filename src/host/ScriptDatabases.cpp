// Script databases: one folder per database and origin under "wds/", with a
// VERSION file and the record files of its stores, and transactions of the
// record-file library. Closing a database rolls back what is still open, so
// no transaction slot or log outlives it; its record goes once no script
// object names it any more.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "host/ServiceKit.h"
#include "iscalls.h"

using namespace vozu;

namespace {

// Characters of a database or store name that become "_".
bool Unsafe(char16_t c) {
  for (char u : {'?', '*', '"', '\'', '\\', '/', ':', ';', '<', '>', '|', '&'})
    if (c == char16_t(u)) return true;
  return false;
}

bool Native(const TEXT<char16_t>& path, TEXT<char>& out) {
  return path.count && UNCD::EncodeFileName(path.data, path.count, out);
}

// The version in VERSION: ASCII digits in UTF-16 units; 0 for anything else.
int32_t ReadVersion(const TEXT<char>& folder) {
  TEXT<char> file(folder);
  file.Append("VERSION");
  int fd = open(file.data, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char16_t units[16];
  ssize_t n = read(fd, units, sizeof units);
  close(fd);
  if (n <= 0 || n % 2 || n == ssize_t(sizeof units)) return 0;
  int64_t version = 0;
  for (ssize_t i = 0; i < n / 2; i++) {
    if (units[i] < u'0' || units[i] > u'9') return 0;
    version = version * 10 + (units[i] - u'0');
    if (version > INT32_MAX) return 0;
  }
  return int32_t(version);
}

// VERSION written anew: a new file, synced, then renamed over the old one.
bool WriteVersion(const TEXT<char>& folder, int32_t version) {
  TEXT<char> file(folder), temporary(folder);
  file.Append("VERSION");
  temporary.Append("VERSION.new");
  char digits[16];
  int n = snprintf(digits, sizeof digits, "%d", version < 0 ? 0 : version);
  char16_t units[16];
  for (int i = 0; i < n; i++) units[i] = char16_t(digits[i]);
  int fd = open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ssize_t size = ssize_t(n * sizeof(char16_t));
  bool done = write(fd, units, size_t(size)) == size && fsync(fd) == 0;
  if (close(fd) != 0) done = false;
  if (!done || rename(temporary.data, file.data) != 0) {
    unlink(temporary.data);
    return false;
  }
  return true;
}

// Lets go the ended transactions and the cursors of a database that no
// live object names: a long-lived database would pile them up.
void ForgetUnnamed(JSDB& database, const std::vector<sxSlot*>& live) {
  std::unordered_set<const void*> named;
  for (sxSlot* object : live)
    if (object->next) named.insert(object->next->value.custom.data);
  for (auto it = database.transactions.Top(); it;)
    it = it->state != 1 && !named.count(static_cast<JSDT*>(it)) ? database.transactions.RemoveItem(it) : it.Next();
  for (auto it = database.cursors.Top(); it;)
    it = !named.count(static_cast<JSDC*>(it)) ? database.cursors.RemoveItem(it) : it.Next();
}

}  // namespace

JSDB* VOZU::OpenWebDatabase(TEXT<char16_t>& name) {
  if (!name.count) return nullptr;
  for (long i = 0; i < name.count; i++)
    if (Unsafe(name.data[i])) name.data[i] = u'_';
  TEXT<char16_t> path;
  if (!BuildWebStoragePath(VOZU_DATABASE_FOLDER, name.data, path)) return nullptr;
  CollectWhenGrown(databases, databaseSweepMark, VOZU_DB_SWEEP_FLOOR);
  SweepDatabases();
  for (auto it = databases.Top(); it; ++it)
    if (it->open && it->path == path) return it;
  TEXT<char> folder;
  if (!Native(path, folder)) return nullptr;
  // The storage folder first, then the database's own.
  long slash = folder.FindLast('/', folder.count - 2);
  if (slash > 0) {
    TEXT<char> parent(folder.data, slash);
    if (mkdir(parent.data, 0700) != 0 && errno != EEXIST) return nullptr;
  }
  int32_t version = 0;
  struct stat status;
  if (stat(folder.data, &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return nullptr;
    version = ReadVersion(folder);
  } else if (mkdir(folder.data, 0700) != 0 || !WriteVersion(folder, 0)) {
    return nullptr;
  }
  JSDB fresh;
  fresh.name = name;
  fresh.path = path;
  fresh.version = version;
  fresh.open = 1;
  fresh.serial = databases.counter + 1;
  return databases.AppendItem(&fresh);
}

int VOZU::SetDatabaseVersion(JSDB* database, int32_t version) {
  TEXT<char> folder;
  if (!database || !database->open || version < 0 || !Native(database->path, folder) ||
      !WriteVersion(folder, version))
    return 0;
  database->version = version;
  return 1;
}

int VOZU::CloseWebDatabase(JSDB* database) {
  if (!database || !database->open) return 0;
  for (auto it = database->transactions.Top(); it; ++it) {
    if (it->state == 1 && it->handle >= 0) {
      isrollback(it->handle);
      it->state = 2;
    }
    it->files.Erase();
    if (it->object && machine) fxReleaseObject(machine, it->object);
    it->object = nullptr;
  }
  // The record stays while script objects name it (SweepDatabases).
  database->open = 0;
  return 1;
}

bool VOZU::EnrollDatabaseObject(JSDB* database, sxSlot* object) {
  return database && Enroll(database->objects, object);
}

void VOZU::SweepDatabases() {
  // Only a collection takes objects, and every collection moves the epoch.
  if (!machine || databaseEpoch == machine->propertyEpoch) return;
  std::vector<sxSlot*> live;
  for (auto it = databases.Top(); it;) {
    bool active = false;
    for (auto t = it->transactions.Top(); t && !active; ++t) active = t->state == 1;
    ListRoster(it->objects, live);
    if (active || !live.empty()) {
      ForgetUnnamed(*it, live);
      ++it;
      continue;
    }
    CloseWebDatabase(it);
    it = FreeDatabase(it);
  }
  databaseEpoch = machine->propertyEpoch;
}

LIST<JSDB>::ITER VOZU::FreeDatabase(LIST<JSDB>::ITER database) {
  if (machine && database->objects.set) fxReleaseObject(machine, database->objects.set);
  database->objects = VOZU_ROSTER{};
  return databases.RemoveItem(database);
}

JSDT* VOZU::MakeDatabaseTransaction(JSDB* database, int readWrite, sxSlot* storeNames) {
  (void)storeNames;
  if (!database || !database->open) return nullptr;
  JSDT fresh;
  fresh.mode = readWrite ? 3 : 1;
  fresh.serial = database->transactions.counter + 1;
  fresh.database = database;
  JSDT* transaction = database->transactions.AppendItem(&fresh);
  TEXT<char> base;
  if (!transaction || !Native(database->path, base)) return nullptr;
  transaction->handle = isbegin(base.data);
  if (transaction->handle < 0) return nullptr;
  transaction->state = 1;
  return transaction;
}

int VOZU::CloseDatabaseTransaction(JSDT* transaction, int commit) {
  if (!transaction || transaction->state != 1) return 0;
  int done = commit ? iscommit(transaction->handle) : isrollback(transaction->handle);
  // Either way the record files closed the transaction's files.
  transaction->files.Erase();
  if (done < 0 && commit) isrollback(transaction->handle);
  transaction->state = 2;
  return done < 0 ? 0 : 1;
}

void VOZU::CloseDatabases() {
  for (auto it = databases.Top(); it;) {
    CloseWebDatabase(it);
    it = FreeDatabase(it);
  }
  databaseEpoch = ~uint64_t(0);
  databaseSweepMark = VOZU_DB_SWEEP_FLOOR;
}

// IDBFactory (class 82): one class for the factory, databases, transactions,
// key ranges and requests of IndexedDB, told apart by the sub-kind. Opening
// runs as a task of the script host and ends in an event at its request;
// the databases and transactions are the script host's records.
#pragma once
#include <cstdint>

#include "Objects.h"
#include "Script.h"

// Sub-kinds of class 82.
enum : uint16_t {
  JS_IDB_REQUEST = 2,
  JS_IDB_DATABASE = 3,
  JS_IDB_TRANSACTION = 4,
  JS_IDB_STORE = 5,
  JS_IDB_INDEX = 6,
  JS_IDB_KEY_RANGE = 7,
  JS_IDB_CURSOR = 8,
};

// Open bits of a key range.
enum : uint32_t { JS_IDB_LOWER_OPEN = 1, JS_IDB_UPPER_OPEN = 2 };

// Transaction modes of the script host's records.
enum : int32_t { JS_IDB_READ_ONLY = 1, JS_IDB_READ_WRITE = 3 };

// Hook numbers of the events dispatched at requests and transactions.
enum : uint16_t {
  JS_IDB_HOOK_COMPLETE = 5,
  JS_IDB_HOOK_ERROR = 17,
  JS_IDB_HOOK_SUCCESS = 43,
  JS_IDB_HOOK_UPGRADE_NEEDED = 53,
};

extern const sxClassRecord _JsDatabaseClass;

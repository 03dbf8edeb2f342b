// The script engine's machine and its host interface: 32-byte cells and
// their kinds, the machine with its heaps and key table, conversions, errors
// thrown through jump records, the host entry points, and the conversion
// between numbers and text. The script host and the bindings read cells and
// frames directly, so the layouts here are an interface.
//
// Stands alone: libc, libm and libstdc++, with 16-bit PCRE behind RegExp and
// ICU behind String.prototype.normalize. One machine is used by one thread
// at a time; the engine starts no threads and takes no locks.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

typedef char16_t sxUnit;  // one UTF-16 code unit
struct sxSlot;
struct sxMarking;
struct sxMachine;
struct sxDtoa;
typedef void (*sxCallback)(sxMachine* the);

// ---- Slots and values -------------------------------------------------------

enum : int8_t {
  SX_NONE_KIND = -1,
  SX_UNDEFINED_KIND = 0,
  SX_NULL_KIND = 1,
  SX_BOOLEAN_KIND = 2,
  SX_INTEGER_KIND = 3,
  SX_NUMBER_KIND = 4,
  SX_STRING_KIND = 5,
  SX_STRING_X_KIND = 6,  // constant string
  SX_SYMBOL_KIND = 7,
  SX_REFERENCE_KIND = 8,
  SX_CLOSURE_KIND = 9,
  SX_FRAME_KIND = 10,
  SX_INSTANCE_KIND = 11,
  SX_ARGUMENTS_SLOPPY_KIND = 12,
  SX_ARGUMENTS_STRICT_KIND = 13,
  SX_ARRAY_KIND = 14,
  SX_ARRAY_BUFFER_KIND = 15,
  SX_CALLBACK_KIND = 16,  // host function
  SX_CODE_KIND = 17,
  SX_CODE_X_KIND = 18,
  SX_DATE_KIND = 19,
  SX_VIEW_KIND = 20,
  SX_GLOBAL_KIND = 21,
  SX_HOST_KIND = 22,
  SX_MAP_KIND = 23,
  SX_MODULE_KIND = 24,
  SX_PROMISE_KIND = 25,
  SX_PROXY_KIND = 26,
  SX_REGEXP_KIND = 27,
  SX_SET_KIND = 28,
  SX_EXPORT_KIND = 29,
  SX_TYPED_ARRAY_KIND = 30,
  SX_WEAK_MAP_KIND = 31,
  SX_WEAK_SET_KIND = 32,
  SX_ENVIRONMENT_KIND = 33,
  SX_ACCESSOR_KIND = 34,
  SX_AT_KIND = 35,
  SX_ENTRY_KIND = 36,
  SX_ERROR_KIND = 37,
  SX_HOME_KIND = 38,
  SX_CUSTOM_HOOKS_KIND = 39,
  SX_KEY_KIND = 40,
  SX_KEY_X_KIND = 41,
  SX_LIST_KIND = 42,
  SX_STACK_KIND = 44,
  SX_HOST_SCOPE_KIND = 45,
  SX_FIRST_CLASS_CODE = 50,
  SX_LAST_CLASS_CODE = 99,
};

// Flag bits of a cell.
enum : uint8_t {
  SX_INTERNAL_FLAG = 0x01,
  SX_DONT_DELETE_FLAG = 0x02,
  SX_DONT_ENUM_FLAG = 0x04,
  SX_DONT_SET_FLAG = 0x08,
  SX_PRIVATE_FLAG = 0x10,
  SX_CUSTOM_FLAG = 0x20,
  SX_LEXICAL_FLAG = 0x40,  // a global property holding a top-level let, const or class; a variable of an
                           // environment holding a function's let, const or class, that eval code cannot declare
  SX_MARK_FLAG = 0x80,
  SX_BUILT_IN_DATA_FLAGS = 0x0E,
  SX_INTERNAL_DATA_FLAGS = 0x0F,
  // On frame cells.
  SX_HOST_FRAME_FLAG = 0x01,
  SX_STRICT_FRAME_FLAG = 0x02,
  // On instance cells.
  SX_HOME_FLAG = 0x01,
  SX_NOT_EXTENSIBLE_FLAG = 0x08,
  // On a stack slot: the object of a with statement, or the global object
  // in strict code, that an assignment to a name found on it writes; strict
  // code needs the name still there.
  SX_OBJECT_BINDING_FLAG = 0x20,
  // On a variable of an environment: a parameter, which eval code run by
  // the parameter list cannot declare again.
  SX_PARAMETER_BINDING_FLAG = 0x02,
};

struct sxString { sxUnit* data; int32_t length; int32_t pad; };
struct sxWords { void* w0; void* w1; };

union sxValue {
  int32_t boolean;
  int32_t integer;
  double number;
  sxString string;
  struct { uint16_t ID; } symbol;
  sxSlot* reference;
  sxSlot* closure;
  struct { uint8_t* code; sxSlot* scope; } frame;
  struct { sxSlot* prototype; void* data; } instance;
  struct { sxSlot* address; uint32_t length; } array;  // also arguments and stack kinds
  struct { uint8_t* address; uint32_t length; } buffer;
  struct { sxCallback callback; void* unused; } host;
  struct { uint8_t* address; sxSlot* closures; } code;
  struct { sxSlot** address; uint32_t length; } table;  // global and map tables
  struct { sxSlot* getter; sxSlot* setter; } accessor;
  struct { int32_t index; uint16_t ID; } at;
  struct { sxSlot* slot; uint64_t hash; } entry;
  struct { sxUnit* string; uint32_t hash; } key;
  struct { sxSlot* first; void* unused; } list;
  struct { sxSlot* handler; sxSlot* target; } proxy;
  struct { sxSlot* body; sxSlot* promise; } module;
  struct { sxSlot* object; sxSlot* module; } home;
  struct { void* data; sxSlot* chain; } custom;
  sxWords words;
};

struct sxSlot {
  sxSlot* next;
  uint16_t ID;
  int8_t kind;
  uint8_t flag;
  uint32_t pad;
  sxValue value;
};

static_assert(sizeof(void*) == 8, "the cell layout is LP64");
static_assert(sizeof(sxSlot) == 32);
static_assert(offsetof(sxSlot, next) == 0);
static_assert(offsetof(sxSlot, ID) == 8);
static_assert(offsetof(sxSlot, kind) == 10);
static_assert(offsetof(sxSlot, flag) == 11);
static_assert(offsetof(sxSlot, value) == 16);
static_assert(sizeof(sxValue) == 16);

// The pad word of an array's store cell: its chunk holds element cells, or
// (a store of numbers, made by an array literal of numbers) one double per
// element, 8 bytes instead of a cell's 32, or one 32-bit integer per element
// when every one is an integer, or one byte when every one lies from -128 to
// 127. A store of numbers is dense and its elements plain; anything but
// marking and its size reads it through fxArrayElements, which turns it into
// element cells first.
enum : uint32_t { SX_CELL_STORE = 0, SX_NUMBER_STORE = 1, SX_INTEGER_STORE = 2, SX_BYTE_STORE = 3 };
inline bool fxIsNumberStore(const sxSlot* store) {
  return store && store->kind == SX_ARRAY_KIND && store->pad != SX_CELL_STORE;
}
// The element cells of a store (the same chunk ever after), a store of
// numbers turned into cells first; may collect.
sxSlot* fxArrayElements(sxMachine* the, sxSlot* store);

// Reserved cells at the top of the stack area.
enum : int {
  SX_MODULES_CELL = 0,
  SX_PRESENT_IMPORTS_CELL = 1,
  SX_MODULE_QUEUE_CELL = 2,
  SX_LOADED_MODULES_CELL = 3,
  SX_ORDERED_MODULES_CELL = 4,
  SX_BUSY_MODULES_CELL = 6,
  SX_UNDEFINED_CELL = 9,
  SX_EXCEPTION_CELL = 10,
  SX_EMPTY_STRING_CELL = 11,
  SX_MISSING_VALUE_CELL = 12,
  SX_OBJECT_PROTOTYPE_CELL = 13,
  SX_FUNCTION_PROTOTYPE_CELL = 14,
  SX_ARRAY_PROTOTYPE_CELL = 15,
  SX_STRING_PROTOTYPE_CELL = 16,
  SX_BOOLEAN_PROTOTYPE_CELL = 17,
  SX_NUMBER_PROTOTYPE_CELL = 18,
  SX_DATE_PROTOTYPE_CELL = 19,
  SX_REGEXP_PROTOTYPE_CELL = 20,
  SX_ERROR_PROTOTYPE_CELL = 22,
  SX_EVAL_ERROR_PROTOTYPE_CELL = 23,
  SX_RANGE_ERROR_PROTOTYPE_CELL = 24,
  SX_REFERENCE_ERROR_PROTOTYPE_CELL = 25,
  SX_SYNTAX_ERROR_PROTOTYPE_CELL = 26,
  SX_TYPE_ERROR_PROTOTYPE_CELL = 27,
  SX_URI_ERROR_PROTOTYPE_CELL = 28,
  SX_SYMBOL_PROTOTYPE_CELL = 29,
  SX_ARRAY_BUFFER_PROTOTYPE_CELL = 30,
  SX_DATA_VIEW_PROTOTYPE_CELL = 31,
  SX_TYPED_ARRAY_PROTOTYPE_CELL = 32,
  SX_MAP_PROTOTYPE_CELL = 33,
  SX_SET_PROTOTYPE_CELL = 34,
  SX_WEAK_MAP_PROTOTYPE_CELL = 35,
  SX_WEAK_SET_PROTOTYPE_CELL = 36,
  SX_PROMISE_PROTOTYPE_CELL = 37,
  SX_ASYNC_GENERATOR_FUNCTION_PROTOTYPE_CELL = 38,
  SX_FIRST_CLASS_PROTOTYPE_CELL = 39,
  SX_ENUMERATOR_CELL = 93,
  SX_GENERATOR_PROTOTYPE_CELL = 94,
  SX_ASYNC_GENERATOR_PROTOTYPE_CELL = 95,
  SX_GENERATOR_FUNCTION_PROTOTYPE_CELL = 96,
  SX_MODULE_PROTOTYPE_CELL = 97,
  SX_MODULE_FUNCTION_CELL = 98,
  SX_TRANSFER_PROTOTYPE_CELL = 99,
  SX_TRANSFER_FUNCTION_CELL = 100,
  SX_RESOLVE_PROMISE_CELL = 101,
  SX_REJECT_PROMISE_CELL = 102,
  SX_ON_RESOLVED_PROMISE_CELL = 103,
  SX_ON_REJECTED_PROMISE_CELL = 104,
  SX_PROXY_GETTER_CELL = 105,
  SX_PROXY_SETTER_CELL = 106,
  SX_HOST_ACCESSOR_CELL = 107,
  SX_ARRAY_VALUES_CELL = 108,
  SX_STRING_ACCESSOR_CELL = 109,
  SX_UNIVERSAL_CALL_CELL = 110,
  SX_ITERATOR_PROTOTYPE_CELL = 111,
  SX_ARRAY_ITERATOR_PROTOTYPE_CELL = 112,
  SX_MAP_ENTRIES_ITERATOR_CELL = 113,
  SX_SET_VALUES_ITERATOR_CELL = 118,
  SX_STRING_ITERATOR_PROTOTYPE_CELL = 119,
  SX_TYPED_ARRAY_ENTRIES_ITERATOR_CELL = 120,
  SX_TYPED_ARRAY_VALUES_ITERATOR_CELL = 122,
  SX_SLOPPY_ARGUMENTS_PROTOTYPE_CELL = 123,
  SX_STRICT_ARGUMENTS_PROTOTYPE_CELL = 124,
  SX_ARRAY_CONSTRUCTOR_CELL = 125,
  SX_REGEXP_CELL = 126,
  SX_PROMISE_CELL = 127,
  SX_GLOBAL_CELL = 128,
  SX_KEPT_CELL = 129,
  SX_RETAINED_CELL = 130,
  SX_RESULT_CELL = 131,
  SX_RESERVED_CELLS = 132,
};

// Cells of a host function's frame, counted from the frame cell.
enum : int {
  SX_FRAME_RESULT = 1,
  SX_FRAME_TARGET = 2,
  SX_FRAME_FUNCTION = 3,
  SX_FRAME_THIS = 4,
  SX_FRAME_COUNT = 5,
};

// ---- Keys -------------------------------------------------------------------

enum : int {
  SX_ID_COUNT = 1244,     // built-in names, IDs 0 to 1243
  SX_SYMBOL_ID_COUNT = 15, // IDs 0 to 14 are not hashed
  SX_MAX_KEYS = 65536,    // key IDs are 16 bits
  SX_NAME_BUCKETS = 1993,
  SX_SYMBOL_BUCKETS = 127,
};

// IDs of the built-in names the run time itself uses.
enum : uint16_t {
  SX_ID_HOST_TABLE = 1,  // "@"
  SX_ID_SYMBOL_ITERATOR = 5,
  SX_ID_SYMBOL_TO_PRIMITIVE = 12,
  SX_ID_SYMBOL_TO_STRING_TAG = 13,
  SX_ID_SYMBOL_UNSCOPABLES = 14,
  SX_ID_ERROR = 68,
  SX_ID_CONSTRUCTOR = 388,
  SX_ID_LENGTH = 742,
  SX_ID_MESSAGE = 779,
  SX_ID_NAME = 796,
  SX_ID_PROTOTYPE = 912,
  SX_ID_STACK = 1099,
  SX_ID_TO_STRING = 1177,
  SX_ID_TRANSFER = 1188,
  SX_ID_VALUE_OF = 1217,
  SX_ID_YIELD = 1243,
};

// Modes and table flags of fxMakeAtom.
enum : int {
  SX_ATOM_FIND = 0,
  SX_ATOM_COPY = 5,
  SX_ATOM_CONSTANT = 6,
  SX_SYMBOL_TABLE = 0x01,
  SX_PRIVATE_TABLE = 0x03,  // a class's private name: never the key of a string or a symbol
};

extern const sxUnit* const gxIDStrings[SX_ID_COUNT];

// ---- The machine ------------------------------------------------------------

struct sxChunk {  // the header in front of every chunk payload
  sxChunk* link;
  uint32_t size;  // header included, a multiple of 16
  uint32_t flags;
};
static_assert(sizeof(sxChunk) == 16);
enum : uint32_t { SX_CHUNK_MARK = 0x01, SX_CHUNK_FREE = 0x02 };

struct sxBlock {  // the header of a chunk block
  sxBlock* next;
  uint8_t* end;
};
static_assert(sizeof(sxBlock) == 16);

// Free chunk lists: one per size up to SX_EXACT_CHUNK_BYTES (header
// included, in 16-byte steps), so that a small chunk is taken without a
// walk, then three of ranging sizes.
enum : int { SX_EXACT_CHUNK_BYTES = 1024, SX_CHUNK_CLASSES = SX_EXACT_CHUNK_BYTES / 16 + 3 };

// Where the chunk sweep left off since the last marking: the next block
// and chunk to sweep, and the free run in progress there, not yet listed.
struct sxChunkSweep {
  sxBlock* block;  // null once every block is swept
  uint8_t* at;
  sxChunk* run;
  uint64_t runSize;
  int64_t left;   // bytes not yet walked
  bool runFresh;  // the run took in a large chunk that was in use: its pages go back
};

struct sxJump {
  jmp_buf buffer;
  sxJump* previous;
  sxSlot* stack;
  sxSlot* scope;
  sxSlot* frame;
  sxSlot* environment;
  uint8_t* code;
  int32_t flag;
  int32_t depth;  // the machine's runDepth when the record was made
  uint32_t place; // the code's place when the record was made (fxCodePlace)
};

struct sxCreation {
  int32_t initialChunkSize;
  int32_t incrementalChunkSize;
  int32_t initialHeapCount;
  int32_t incrementalHeapCount;
  int32_t stackCount;
  int32_t keyCount;
};

// collectFlag bits.
enum : uint8_t {
  SX_COLLECT_ENABLED = 0x01,
  SX_COLLECT_HEAP_LOW = 0x02,
  SX_COLLECT_WANTED = 0x04,
};

enum : int { SX_TEXT_BUFFER_UNITS = 512 };

// What a lookup of a named key starting at an instance found: a cell of its
// own list or of a prototype's, or nothing. The lists passed before it are
// remembered by their last cells: an append to one of them gives that cell
// a next and the entry no longer holds.
struct sxPropertyCacheEntry {
  sxSlot* holder;
  sxSlot* cell;  // null: the key is nowhere on the chain
  const sxSlot* ends[3];
  uint64_t epoch;
  uint16_t ID;
};

enum : int32_t {
  SX_PROPERTY_CACHE_SIZE = 1024,  // entries, a power of two
  SX_PROPERTY_CACHE_HOPS = 6,     // cells passed before a found cell is worth an entry
  SX_PROPERTY_CACHE_ENDS = 3,     // lists a remembered lookup may pass
};

struct sxMachine {
  sxSlot* stack;
  sxSlot* scope;
  sxSlot* frame;
  sxSlot* stackBottom;
  sxSlot* stackTop;
  sxSlot* cells;
  sxBlock* firstBlock;
  sxChunk* freeChunks[SX_CHUNK_CLASSES];
  // A bit per free chunk class whose list may hold chunks (set as a chunk is
  // listed, cleared once the list is found empty), so that a small request
  // skips the empty classes between its own and a large free run.
  uint64_t listedChunkClasses[(SX_CHUNK_CLASSES + 63) / 64];
  sxSlot* firstHeap;
  sxSlot* freeHeap;
  sxSlot* sweepHeap;  // the next heap block to sweep since the last marking, or null
  sxChunkSweep chunkSweep;
  uint8_t* heapArena;     // the next heap block of the arena in use
  int32_t heapArenaLeft;  // the blocks the arena still holds
  sxJump* firstJump;
  sxSlot** symbolTable;
  sxSlot** nameTable;
  sxSlot** keyArray;
  int32_t keyIndex;
  int32_t keyCount;
  int32_t keyDelta;
  sxSlot* firstWeakMapTable;
  sxSlot* firstWeakSetTable;
  int32_t minimumChunksSize;
  int32_t currentHeapCount;
  int32_t maximumHeapCount;
  int32_t minimumHeapCount;
  int32_t heapDue;  // cells the heap is to grow by as the allocator needs them
  // Marking in steps, the sweep a collection leaves is paced: a heap block
  // and a piece of the chunk blocks every sweepEvery cells handed out (0:
  // only as the allocator runs short), so that it is done well before the
  // next marking is due rather than all at once just before it.
  int32_t sweepEvery;
  int32_t sweepCountdown;
  int64_t chunkGrowth;  // bytes the chunk blocks grew by since the last collection, marking in steps
  uint8_t status;
  uint8_t collectFlag;
  uint8_t requireFlag;
  uint8_t insertFlag;
  sxDtoa* dtoa;
  time_t deadline;
  time_t interleaveTime;
  sxSlot scratch;
  sxUnit textBuffer[SX_TEXT_BUFFER_UNITS];
  sxCallback universalCall;
  void (*interleaveEvents)(sxMachine* the);
  void (*registerJob)(sxMachine* the, sxSlot* function, sxSlot* thisInstance, sxSlot* argument, int32_t count);
  // Told when a promise is rejected with no reaction (the reason given) and
  // when a reaction is added to a rejected promise (reason null); the
  // loader's own module promises are not told of.
  void (*trackRejection)(sxMachine* the, sxSlot* promise, sxSlot* reason);
  uint16_t (*fetchModule)(sxMachine* the, const sxUnit* path, unsigned mode);
  void (*showDiagnostics)(sxMachine* the, int32_t level, const char* text);
  sxSlot* global;
  void* owner;
  // The clock of the run limits, in seconds; null reads time(). Tests set it.
  time_t (*readClock)(sxMachine* the);
  int32_t runDepth;     // nested activations of the interpreter
  // Where the running code is, from the line records of code compiled with
  // a path (0 where there is none); a call keeps the caller's in its frame.
  uint16_t codePath;
  uint16_t codeLine;
  // The module last given inline (fxInsertModule with ID 0) and the name of
  // its code's line records (0: its own address).
  uint16_t mainModule;
  uint16_t mainModuleName;
  uint32_t clockEvents;  // backward branches and returns since the clock was last read
  int32_t privateBrands;  // class evaluations that made private names
  int32_t privateKeys;    // private names in the key table: none spares every property access the key's read
  // An entry holds while propertyEpoch has not moved since it was made: every
  // unlink of a cell from a list, every named cell put before the end of a
  // list, every change of a prototype and every collection moves it.
  uint64_t propertyEpoch;
  sxPropertyCacheEntry propertyCache[SX_PROPERTY_CACHE_SIZE];
  // The tables of long property lists (PropertyIndex.cpp); a table holds
  // while indexEpoch has not moved since it was made.
  struct sxPropertyIndex* propertyIndex;
  uint64_t indexEpoch;
  // A collection over at least markShareFloor cells in use (0: the default)
  // marks and sweeps on helper threads as well, up to markHelpers of them
  // (0: the default, negative: none). Tests set them.
  int32_t markHelpers;
  int32_t markShareFloor;
  // Marking in steps: with markStepCells above 0 (0: off) the allocator
  // starts a marking before the heap runs dry, once at least markStepFloor
  // cells are in use, and marks at least markStepCells cells per cell it
  // hands out, until the marking ends; below the floor a collection stops
  // the world (a heap that small collects in a few milliseconds). A new
  // machine has SX_MARK_STEP_CELLS and SX_MARK_STEP_FLOOR. Every store of a
  // reference into a cell goes through fxMarkBarrier.
  sxMarking* marking;  // the marking under way, or null
  int32_t markStepCells;
  int32_t markStepFloor;
  // Set by tests: the end of a marking in steps marks again from the roots
  // and counts in markMisses the cells found only then (a missing barrier).
  int32_t markMisses;
  bool markVerify;
  // The most bytes the cells in use and the chunk blocks may hold (0: no
  // limit). Growth past it that no collection avoids throws a RangeError
  // "out of memory", made within SX_HEAP_LIMIT_SLACK more (while
  // heapLimitReached is set).
  int64_t heapLimit;
  bool heapLimitReached;
  // Past the increment, the cell heap grows by 1/heapGrowthShare of its
  // size (marking in steps, of its live cells), and counts as low with less
  // than half that free after a collection (0: SX_HEAP_GROWTH_SHARE). A smaller share trades memory for
  // fewer collections.
  int32_t heapGrowthShare;
};

enum : int32_t { SX_HEAP_GROWTH_SHARE = 8 };

// A heap block's bytes: blocks are aligned to their size.
enum : int32_t { SX_HEAP_BLOCK_BYTES = 1 << 18 };

enum : int64_t { SX_HEAP_LIMIT_SLACK = 4 << 20 };

enum : int32_t {
  SX_MARK_HELPERS = 3,             // helper threads at most, by default
  SX_MARK_SHARE_FLOOR = 1 << 18,   // cells in use from which they help, by default
  SX_MARK_STEP_CELLS = 8,          // cells marked per cell made, by default
  SX_MARK_STEP_FLOOR = 1 << 18,    // cells in use from which a marking goes in steps, by default
};

// Marking in steps. The barrier keeps what a cell or element held before it
// is overwritten (its value, and with SX_BARRIER_NEXT its link), so that
// everything reachable when the marking began is marked: call it before
// every store into a cell that may replace a reference or a link.
enum : uint32_t { SX_BARRIER_VALUE = 0x01, SX_BARRIER_NEXT = 0x02 };
void fxMarkOldValue(sxMachine* the, sxSlot* slot, uint32_t parts);
inline void fxMarkBarrier(sxMachine* the, sxSlot* slot, uint32_t parts = SX_BARRIER_VALUE) {
  if (the->marking) fxMarkOldValue(the, slot, parts);
}
// The same over count elements in a row, before they are moved, dropped or
// overwritten together.
void fxMarkOldValues(sxMachine* the, sxSlot* first, int64_t count);
inline void fxMarkBarrierRange(sxMachine* the, sxSlot* first, int64_t count) {
  if (the->marking) fxMarkOldValues(the, first, count);
}
// The same for a link held outside a cell (a bucket of a table): the cell
// it named before the store, with the chain after it.
void fxMarkOldLink(sxMachine* the, sxSlot* cell);
inline void fxMarkLinkBarrier(sxMachine* the, sxSlot* cell) {
  if (the->marking && cell) fxMarkOldLink(the, cell);
}
// Starts a marking in steps (the sweep of the last one is finished first);
// nothing when one is under way or collection is off.
void fxBeginMarking(sxMachine* the);
// Marks at least cells more cells; answers whether work is left. The end of
// the marking comes with the next collection.
bool fxMarkingStep(sxMachine* the, int32_t cells);

// Called wherever a cell leaves a list (deletions, collections): the
// property cache forgets every entry, and so does every index table.
inline void fxForgetPropertyCells(sxMachine* the) {
  the->propertyEpoch++;
  the->indexEpoch++;
}
// The same when the cell left the list of holder: other index tables hold.
void fxForgetPropertyCellsOf(sxMachine* the, sxSlot* holder);

// Levels given to showDiagnostics.
// Backward branches and function returns between two reads of the clock of
// the run limits.
enum : uint32_t { SX_CLOCK_EVENTS = 65536 };

enum : int32_t { SX_DIAGNOSTIC_SYNTAX = -1, SX_DIAGNOSTIC_UNCAUGHT = 0, SX_DIAGNOSTIC_NESTED = 1 };

sxMachine* fxCreateMachine(const sxCreation* sizes, void* owner);
sxMachine* fxCreateMachine(int32_t initialChunkSize, int32_t incrementalChunkSize, int32_t initialHeapCount,
                           int32_t incrementalHeapCount, int32_t stackCount, int32_t keyCount, void* owner = nullptr);
void fxDeleteMachine(sxMachine* the);
void fxAllocateResources(sxMachine* the, const sxCreation* sizes);
void fxFreeResources(sxMachine* the);

// The builders, called by fxCreateMachine in this order.
void fxBuildGlobal(sxMachine* the);
void fxBuildObject(sxMachine* the);
void fxBuildFunction(sxMachine* the);
void fxBuildGenerator(sxMachine* the);
void fxBuildArray(sxMachine* the);
void fxBuildString(sxMachine* the);
void fxBuildBoolean(sxMachine* the);
void fxBuildNumber(sxMachine* the);
void fxBuildDate(sxMachine* the);
void fxBuildMath(sxMachine* the);
void fxBuildRegExp(sxMachine* the);
void fxBuildError(sxMachine* the);
void fxBuildJSON(sxMachine* the);
void fxBuildDataView(sxMachine* the);
void fxBuildPromise(sxMachine* the);
void fxBuildSymbol(sxMachine* the);
void fxBuildProxy(sxMachine* the);
void fxBuildMapSet(sxMachine* the);
void fxBuildModule(sxMachine* the);

// The reserved cell of that index.
inline sxSlot* fxCell(sxMachine* the, int index) { return the->cells + index; }

// The running code's place, path and line in one word, as a frame keeps its
// caller's and a catch record or a suspended body its own.
inline uint32_t fxCodePlace(const sxMachine* the) { return uint32_t(the->codePath) << 16 | the->codeLine; }
inline void fxSetCodePlace(sxMachine* the, uint32_t place) {
  the->codePath = uint16_t(place >> 16);
  the->codeLine = uint16_t(place);
}

// ---- Memory and garbage collection --------------------------------------

sxSlot* fxNewSlot(sxMachine* the);
void* fxNewChunk(sxMachine* the, int64_t size);
void* fxRenewChunk(sxMachine* the, void* data, int64_t size);
void fxAllocateChunks(sxMachine* the, int64_t size);
sxSlot* fxAllocateSlots(sxMachine* the, int64_t count);
void fxGrowHeap(sxMachine* the, int32_t count);
void fxFreeHeaps(sxMachine* the);
void fxFreeChunkBlocks(sxMachine* the);
// A collection by the allocator: marks, and leaves the chunk blocks and the
// heap blocks to be swept as chunks and cells are taken.
void fxCollect(sxMachine* the);
// A collection by the host: marks, then sweeps every heap block at once.
void fxCollectGarbage(sxMachine* the);
// Sweeps the chunk blocks and heap blocks the allocator has not swept since
// the last marking.
void fxFinishSweep(sxMachine* the);
void fxEnableGarbageCollection(sxMachine* the, int flag);
void fxIncrementKeys(sxMachine* the, int32_t step);
void fxExtendGlobalTable(sxMachine* the, sxSlot* table);
// The payload bytes of the chunk holding data (its header excluded).
uint32_t fxChunkPayloadSize(const void* data);

sxSlot* fxKeepObject(sxMachine* the, sxSlot* instance);
sxSlot* fxRetainObject(sxMachine* the, sxSlot* instance);
void fxReleaseObject(sxMachine* the, sxSlot* instance);
void fxRetainString(sxMachine* the, sxUnit* text);
void fxReleaseString(sxMachine* the, sxUnit* text);
void fxHoldLocally(sxMachine* the, sxSlot* instance);
void fxStopHolding(sxMachine* the, sxSlot* instance);
// Takes out of the kept (SX_KEPT_CELL) or retained (SX_RETAINED_CELL) list
// every link to an instance drop answers true for; drop is asked once a link.
void fxDropRoots(sxMachine* the, int cell, bool (*drop)(void* context, sxSlot* instance), void* context);
// Collects, then calls visit with every custom instance left on the heap,
// its data and the first word of its host cell (null when none); visit must
// not allocate.
void fxVisitCustomInstances(sxMachine* the, void (*visit)(void* context, sxSlot* instance, void* data, void* word0),
                            void* context);

// Allocation through the library's one door: malloc, with a fault mode for
// tests (the n-th allocation of the calling thread fails; n <= 0 disarms).
void* fxAllocate(size_t size);
void* fxAllocateZeroed(size_t size);
void* fxReallocate(void* data, size_t size);
void fxFree(void* data);
void fxFailAllocationAfter(long n);
bool fxAllocationFailed();

// Whether this build collects at every allocation (a test build).
bool fxTortureCollects();
// Waits until the fresh memory asked to be faulted in ahead of the
// allocator is in (for tests).
void fxSettlePrefaults();

// ---- Values on the stack ------------------------------------------------

inline void fxUndefined(sxMachine*, sxSlot* slot) { slot->kind = SX_UNDEFINED_KIND; }
inline void fxNull(sxMachine*, sxSlot* slot) { slot->kind = SX_NULL_KIND; }
inline void fxBoolean(sxMachine*, sxSlot* slot, int8_t value) {
  slot->kind = SX_BOOLEAN_KIND;
  slot->value.boolean = value;
}
inline void fxInteger(sxMachine*, sxSlot* slot, int32_t value) {
  slot->kind = SX_INTEGER_KIND;
  slot->value.integer = value;
}
inline void fxNumber(sxMachine*, sxSlot* slot, double value) {
  slot->kind = SX_NUMBER_KIND;
  slot->value.number = value;
}
inline void fxUnsigned(sxMachine* the, sxSlot* slot, uint32_t value) {
  if (value < 0x80000000u)
    fxInteger(the, slot, int32_t(value));
  else
    fxNumber(the, slot, double(value));
}
inline void fxReference(sxMachine*, sxSlot* slot, sxSlot* instance) {
  if (instance) {
    slot->kind = SX_REFERENCE_KIND;
    slot->value.reference = instance;
  } else {
    slot->kind = SX_NULL_KIND;
  }
}

// Copies the kind and the value, reading only the bytes the kind uses: the
// setters above write 4 or 8 bytes, and a 16-byte read of a cell just
// written narrowly waits for the write to reach the cache.
inline void fxCopyValue(sxSlot* to, const sxSlot* from) {
  int8_t kind = from->kind;
  to->kind = kind;
  // The frequent kinds first: integers and booleans are 4 bytes, numbers and
  // references 8, undefined and null none.
  if (kind == SX_INTEGER_KIND || kind == SX_BOOLEAN_KIND) {
    to->value.integer = from->value.integer;
  } else if (kind == SX_NUMBER_KIND || kind == SX_REFERENCE_KIND) {
    std::memcpy(&to->value, &from->value, 8);
  } else if (kind != SX_UNDEFINED_KIND && kind != SX_NULL_KIND) {
    to->value = from->value;
  }
}

// Pushing writes next null, flag 0, the kind and the value; ID stays.
inline sxSlot* fxPush(sxMachine* the) {
  --the->stack;
  the->stack->next = nullptr;
  the->stack->flag = 0;
  the->stack->kind = SX_UNDEFINED_KIND;
  return the->stack;
}
inline void fxPushSlot(sxMachine* the, const sxSlot* slot) {
  sxSlot* top = fxPush(the);
  fxCopyValue(top, slot);
}
inline void fxPop(sxMachine* the) { ++the->stack; }

// ---- Keys and identifiers -----------------------------------------------

void fxBuildKeys(sxMachine* the);
sxSlot* fxMakeAtom(sxMachine* the, const sxUnit* text, int32_t length, int mode, int table);
sxSlot* fxFindAtom(sxMachine* the, const sxUnit* text, int32_t length);
uint16_t fxID(sxMachine* the, const sxUnit* text, int32_t length = -1);
const sxUnit* fxName(sxMachine* the, uint16_t ID);
inline sxSlot* fxReadAtom(sxMachine* the, uint16_t ID) { return ID < the->keyIndex ? the->keyArray[ID] : nullptr; }
inline bool fxIsPrivateID(sxMachine* the, uint16_t ID) {
  if (!the->privateKeys) return false;
  sxSlot* key = fxReadAtom(the, ID);
  return key && (key->flag & SX_PRIVATE_FLAG);
}
sxUnit* fxIDToString(sxMachine* the, uint16_t ID, sxUnit* buffer, int32_t size);
sxSlot* fxAt(sxMachine* the, sxSlot* instance, sxSlot* key);
// Makes the cell a key: a name's ID, or 0 and an index.
inline void fxSetAt(sxSlot* slot, uint16_t ID, int32_t index) {
  slot->kind = SX_AT_KIND;
  slot->value.words.w0 = nullptr;
  slot->value.at.index = index;
  slot->value.at.ID = ID;
}
void fxKeyAt(sxMachine* the, uint16_t ID, int32_t index, sxSlot* slot);
int fxIsIndexable(sxSlot* instance);

// White space and line terminators (27 code points), sorted.
extern const sxUnit gxSpaces[27];
int fxIsSpace(sxUnit unit);

// ---- Instances (the least the run time needs here) -------------------------

sxSlot* fxNewInstance(sxMachine* the);
sxSlot* fxNewObjectInstance(sxMachine* the);
sxSlot* fxGetInstance(sxMachine* the, sxSlot* slot);
// The last cell of the instance's list.
sxSlot* fxLastProperty(sxMachine* the, sxSlot* instance);
sxSlot* fxOwnProperty(sxSlot* instance, uint16_t ID);

// ---- The index of long property lists -------------------------------------

// Past this many cells after its internal run, an instance's list gets a
// hash table from key ID to its first cell of that ID, extended as cells are
// appended at the end: lookups and appends on an object of thousands of
// properties then cost no walk of its list. A cell that leaves a list, a
// cell put before the end of one, and a collection drop the tables.
enum : int32_t { SX_INDEX_FLOOR = 64 };

// The first cell of that ID after the instance's internal run, or null;
// ID is not 0.
sxSlot* fxFindOwnCell(sxMachine* the, sxSlot* instance, uint16_t ID);
// The same, for a list known to run past SX_INDEX_FLOOR cells, as a walk
// that passed the first of them answers it.
sxSlot* fxFindIndexedCell(sxMachine* the, sxSlot* instance, uint16_t ID);
// The cell before that first cell of ID, or null when there is none.
sxSlot* fxFindPreviousCell(sxMachine* the, sxSlot* instance, uint16_t ID);
// Unlinks the cell after previous from the instance's list, its table kept.
void fxUnlinkCell(sxMachine* the, sxSlot* instance, sxSlot* previous);
// Drops the table of that instance, whose list changed.
void fxForgetIndexOf(sxMachine* the, sxSlot* instance);
// Drops every table (a collection, the machine's end).
void fxClearPropertyIndex(sxMachine* the);
// The property of that ID, own or inherited; null when none.
sxSlot* fxFindProperty(sxSlot* instance, uint16_t ID);
sxSlot* fxNextSlot(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag);
sxSlot* fxNewHostFunction(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID);
int fxIsFunction(sxSlot* instance);
void fxToPrimitive(sxMachine* the, sxSlot* slot, int hint);
void fxToInstance(sxMachine* the, sxSlot* slot);
// Instance makers: the prototype on the stack top becomes a reference to
// the new instance, which is returned.
sxSlot* fxNewStringInstance(sxMachine* the);
sxSlot* fxNewNumberInstance(sxMachine* the);
sxSlot* fxNewBooleanInstance(sxMachine* the);
sxSlot* fxNewSymbolInstance(sxMachine* the);
sxSlot* fxNewRegExpInstance(sxMachine* the);
sxSlot* fxNewPromiseInstance(sxMachine* the);
// Replaces the stack top by a reference to a new proxy without prototype,
// copying handler and target when the top referred to a proxy.
sxSlot* fxNewProxyInstance(sxMachine* the);
sxSlot* fxNewArrayBufferInstance(sxMachine* the);
sxSlot* fxNewDataViewInstance(sxMachine* the);
sxSlot* fxNewDateInstance(sxMachine* the);
sxSlot* fxNewMapInstance(sxMachine* the);
sxSlot* fxNewSetInstance(sxMachine* the);
sxSlot* fxNewWeakSetInstance(sxMachine* the);
sxSlot* fxNewWeakMapInstance(sxMachine* the);
void fx_Object_prototype_toPrimitive(sxMachine* the);
sxUnit* fxSymbolToString(sxMachine* the, sxSlot* slot);
int32_t fxGetStringSpace(sxMachine* the, sxSlot* slot);
// The index operations of String wrappers: below the length, the shared
// index accessor (whose getter yields the unit at that index); else null.
// Removing is always refused.
sxSlot* fxGetStringProperty(sxMachine* the, sxSlot* instance, int32_t index);
sxSlot* fxSetStringProperty(sxMachine* the, sxSlot* instance, int32_t index);
int fxRemoveStringProperty(sxMachine* the, sxSlot* instance, int32_t index);

// Conversion hints.
enum : int { SX_HINT_DEFAULT = 0, SX_HINT_NUMBER = 1, SX_HINT_STRING = 2 };

// ---- Conversions and text helpers ---------------------------------------

int fxToBoolean(sxMachine* the, sxSlot* slot);
int32_t fxToInteger(sxMachine* the, sxSlot* slot);
uint32_t fxToUnsigned(sxMachine* the, sxSlot* slot);
double fxToNumber(sxMachine* the, sxSlot* slot);
sxUnit* fxToString(sxMachine* the, sxSlot* slot);
void fxSlotToTag(sxMachine* the, sxSlot* slot, sxSlot* out);
int32_t fxSlotToIndex(sxMachine* the, sxSlot* slot);
int32_t fxSlotToLength(sxMachine* the, sxSlot* slot);
int fxStringToIndex(sxDtoa* dtoa, const sxUnit* text, int32_t length, int32_t* index);
// Whether the name is the canonical text of an array index past the store's
// (2^31 to 2^32 - 2): such a key is a named property listed among the
// indexes, and on an array it counts in the length. Sets *index when so.
int fxIsLargeIndexName(sxMachine* the, uint16_t ID, uint32_t* index);
// Whether the name is the canonical text of a number ("-0" included) that
// is no array index: a typed array treats it as an element it lacks.
int fxIsNumericName(sxMachine* the, uint16_t ID);

sxUnit* fxCopyString(sxMachine* the, sxSlot* slot, const sxUnit* text, int32_t length);
sxUnit* fxCopyStringC(sxMachine* the, sxSlot* slot, const sxUnit* text);
sxUnit* fxCopyStringFromBytes(sxMachine* the, sxSlot* slot, const char* text);
sxUnit* fxConcatString(sxMachine* the, sxSlot* slot, sxSlot* other);
sxUnit* fxConcatStringC(sxMachine* the, sxSlot* slot, const sxUnit* text);
sxUnit* fxAdornStringC(sxMachine* the, const sxUnit* prefix, sxSlot* slot, const sxUnit* suffix);

// Frame names, appended to a terminated buffer of size units; what does not
// fit is dropped whole. Each returns whether the whole text went in.
int fxBufferFrameName(sxMachine* the, sxUnit* buffer, int32_t size, sxSlot* frame, const sxUnit* prefix,
                      const sxUnit* suffix);
int fxBufferFunctionName(sxMachine* the, sxUnit* buffer, int32_t size, sxSlot* function, const sxUnit* suffix);
int fxBufferObjectName(sxMachine* the, sxUnit* buffer, int32_t size, sxSlot* object, const sxUnit* suffix);

int32_t fxstrlen(const sxUnit* text);
sxUnit* fxstrcpy(sxUnit* to, const sxUnit* from);
sxUnit* fxstrncpy(sxUnit* to, const sxUnit* from, int32_t n);
sxUnit* fxstrcat(sxUnit* to, const sxUnit* from);
sxUnit* fxstrncat(sxUnit* to, const sxUnit* from, int32_t n);
int fxstrcmp(const sxUnit* a, const sxUnit* b);
int fxstrncmp(const sxUnit* a, const sxUnit* b, int32_t n);
const sxUnit* fxstrchr(const sxUnit* text, sxUnit unit);
const sxUnit* fxstrrchr(const sxUnit* text, sxUnit unit);
const sxUnit* fxstrstr(const sxUnit* text, const sxUnit* part);
// Null when the merged path and its terminator do not fit in size units.
sxUnit* fxMergePath(const sxUnit* base, const sxUnit* relative, int32_t length, sxUnit* buffer, int32_t size,
                    int32_t* total);

// Strings are UTF-16: a code point above U+FFFF is a surrogate pair, and a
// lone surrogate is a unit of its own that every operation keeps.
enum : uint32_t { SX_MAX_CODE_POINT = 0x10FFFF };
inline bool fxIsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool fxIsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The code point at index of a text of length units; *units gets 2 for a
// pair, else 1.
uint32_t fxCodePointAt(const sxUnit* text, int32_t length, int32_t index, int32_t* units);
// Writes point (at most U+10FFFF) as one unit or a pair; answers the count.
int32_t fxPutCodePoint(sxUnit* to, uint32_t point);

// A pair becomes four bytes, a lone surrogate three (and reads back as itself).
char* fxEncodeUtf8(sxMachine* the, const sxUnit* units, int32_t count);
// Four-byte sequences up to U+10FFFF become pairs; longer forms keep their
// low 16 bits; null on a bad lead or continuation.
sxUnit* fxDecodeUtf8(sxMachine* the, const uint8_t* bytes, int32_t length);

int fxIsSameSlot(sxMachine* the, sxSlot* a, sxSlot* b);
// Whether a name is visible in an object used as a with-scope.
int fxIsScopableSlot(sxMachine* the, sxSlot* instance, uint16_t ID);

// The structured clone of value: a new cell holding a deep copy, also left
// in the result cell as a closure pointing at it. Shared objects and cycles
// come out shared; functions and tables refuse.
sxSlot* fxCloneArgument(sxMachine* the, sxSlot* value, sxSlot* options);
sxSlot* fxCloneSlot(sxMachine* the, sxSlot* slot, sxSlot* owner, sxSlot* transfer, sxSlot* memory);
// Copies the named own properties of the object on the stack top into the
// object below it, then pops the top.
void fxCopyObject(sxMachine* the);
int fxIsSameValue(sxMachine* the, sxSlot* a, sxSlot* b, int zero);

int32_t fxArgToInteger(sxMachine* the, int32_t i, int32_t defaultValue);
// The object of argument i, primitives wrapped; a type error when missing.
sxSlot* fxArgToInstance(sxMachine* the, int32_t i);
sxSlot* fxArgToCallback(sxMachine* the, int32_t i);
int32_t fxArgToIndex(sxMachine* the, int32_t i, int32_t defaultValue, int32_t length);
// The index conversion of sizes and offsets: undefined and NaN give 0, a
// fraction is truncated, a negative or infinite value or one past 2^53 - 1 is
// a RangeError.
int64_t fxToIndex(sxMachine* the, sxSlot* slot);
int32_t fxArgToRange(sxMachine* the, int32_t i, int32_t defaultValue, int32_t minimum, int32_t maximum);

// The frame's argument count and argument i (valid only below the count).
inline int32_t fxArgCount(sxMachine* the) { return the->frame[SX_FRAME_COUNT].value.integer; }
inline sxSlot* fxArg(sxMachine* the, int32_t i) { return the->frame + SX_FRAME_COUNT + fxArgCount(the) - i; }

// ---- Errors and host entry points ---------------------------------------

enum : int32_t {
  SX_ERROR_GENERAL = 1,
  SX_ERROR_SYNTAX = 3,
  SX_ERROR_REFERENCE = 4,
  SX_ERROR_TYPE = 5,
  SX_ERROR_RANGE = 6,
  SX_ERROR_URI = 8,
  SX_ERROR_OTHER = 9,
};

enum : int { SX_STACK_TEXT_UNITS = 512, SX_DIAGNOSTIC_BYTES = 1024 };

[[noreturn, gnu::format(printf, 5, 6)]] void fxThrowMessage(sxMachine* the, const char* path, int line, int32_t code,
                                                  const char* format, ...);
[[noreturn]] void fxThrowID(sxMachine* the, int32_t code, const char* format, uint16_t ID);
[[noreturn]] void fxThrow(sxMachine* the, const char* path, int line);
// Without a jump record the process stops with a report: nothing may go on
// as if the failure had not happened.
[[noreturn]] void fxJump(sxMachine* the);
void fxDebugger(sxMachine* the, const char* path, int line);
// The out-of-memory jump: no Error object is built.
[[noreturn]] void fxAbort(sxMachine* the);

// Pushing and popping a jump record. The owner calls _setjmp on the record's
// buffer itself, so that the landing is in its own frame.
inline void fxPushJump(sxMachine* the, sxJump* jump) {
  jump->previous = the->firstJump;
  jump->stack = the->stack;
  jump->scope = the->scope;
  jump->frame = the->frame;
  jump->environment = nullptr;
  jump->code = nullptr;
  jump->flag = 0;
  jump->depth = the->runDepth;
  the->firstJump = jump;
}

// After landing at a jump record: the stack, scope and frame as they were
// when it was pushed, and the record taken off.
inline void fxLandJump(sxMachine* the, const sxJump* jump) {
  the->stack = jump->stack;
  the->scope = jump->scope;
  the->frame = jump->frame;
  the->firstJump = jump->previous;
}

sxMachine* fxBeginHost(sxMachine* the);
void fxEndHost(sxMachine* the);
// With a path the code keeps line records: an error it throws leaves the
// path and line in codePath and codeLine.
int fxExecuteScript(sxMachine* the, const sxUnit* text, int32_t length, uint32_t flags, sxSlot* out,
                    const sxUnit* path = nullptr);
// Runs a module text given inline as fxInsertModule does with ID 0, its
// code's line records named by path (its address without one); false when
// its batch ended by a throw, the error left in the exception cell.
bool fxExecuteModule(sxMachine* the, const sxUnit* text, int32_t length, const sxUnit* path = nullptr);
sxSlot* fxCompileFunction(sxMachine* the, const sxUnit* text, int32_t length);
int fxCallFunction(sxMachine* the, sxSlot* function, sxSlot* thisInstance, int32_t count, sxSlot* arguments,
                   sxSlot* out);
// Runs the call block on the stack (arguments, count, this, function,
// target, result) and leaves the result as the one cell on top.
void fxRunCode(sxMachine* the);

enum : uint32_t {
  SX_SCRIPT_MODULE = 0x08,
  // Direct eval code inside a script function (an arrow in one included)
  // may read new.target, inside a method super's properties, inside a
  // derived constructor call super().
  SX_EVAL_IN_DERIVED = 0x0100,
  SX_EVAL_IN_FUNCTION = 0x0200,
  SX_EVAL_IN_METHOD = 0x2000000,
  // Inside a field initializer (or an arrow in one), arguments is refused.
  SX_EVAL_IN_FIELD = 0x800000,
  // The caller's environment (none for indirect eval) holds every private
  // name the eval code may use from outside its text.
  SX_EVAL_PRIVATE_NAMES = 0x100000,
};

// The compiler's services, and the module loader's the compiler uses.
struct sxScript;
// environment: the caller's, for direct eval code, whose private names it
// may use.
// A path names the text in line records, for run-time reports.
sxScript* fxParseScript(sxMachine* the, uint16_t moduleID, const sxUnit* text, int32_t length, uint32_t flags,
                        sxSlot* environment = nullptr, const sxUnit* path = nullptr);
// Whether an environment or one of its parents holds a variable of the ID.
bool fxEnvironmentHolds(sxMachine* the, sxSlot* environment, uint16_t ID);
void fxDeleteScript(sxScript* script);
// The module loader's entry for a specifier (a string cell) relative to the
// module moduleID: queued and fetched (mode 2 with fetch set, else 1) when
// new; null when the host refused it.
sxSlot* fxRequireModule(sxMachine* the, uint16_t moduleID, sxSlot* path, int fetch);
// The host's answer to a fetch: the module's text. moduleID 0 inserts an
// inline module, named by the host's answer for "#". Every insertion outside
// a batch runs one; an exception of a module body goes on to the caller.
// A path names the line records of a module given inline (ID 0); any other
// module's code is named by its address.
void fxInsertModule(sxMachine* the, uint16_t moduleID, const sxUnit* text, int32_t length,
                    const sxUnit* path = nullptr);
// The text the host delivered for a module record fxRequireModule returned,
// null when none; and the record taken off the pending modules, so that the
// loader never runs it (the compiler reads include files and source maps so).
const sxUnit* fxModuleSourceText(sxMachine* the, sxSlot* module, int32_t* length);
void fxUnqueueModule(sxMachine* the, sxSlot* module);
// Runs a compiled script with the global object as this; the completion
// value is left on the stack top.
void fxRunScript(sxMachine* the, sxScript* script);

// Calls function with this and, when value is given, that one argument; the
// result is left in the result cell, which is returned.
sxSlot* fxResolveAccessor(sxMachine* the, sxSlot* thisInstance, sxSlot* function, sxSlot* value);

// ---- Number and text conversion -----------------------------------------

sxDtoa* fxNew_dtoa();
void fxDelete_dtoa(sxDtoa* dtoa);
sxUnit* fxNumberToString(sxDtoa* dtoa, double value, sxUnit* buffer, int32_t size, char mode, int32_t precision);
sxUnit* fxIntegerToString(int32_t value, sxUnit* buffer, int32_t size);
double fxStringToNumber(sxDtoa* dtoa, const sxUnit* text, int32_t length, int whole);
double strtodbl(sxDtoa* dtoa, const char* text, const char** end);
// Decimal digits of value: 0.d1d2... x 10^exponent; mode 0 shortest, 2
// significant digits, 3 digits after the point. The text lives until the
// next call on the same state.
char* _dtoa(sxDtoa* dtoa, double value, int mode, int ndigits, int* exponent, int* sign, char** end);

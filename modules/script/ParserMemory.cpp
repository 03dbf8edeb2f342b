// Parser memory (bump allocation in blocks freed in one sweep), parser
// strings and symbols, the node stack, and error reporting.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

#include "Parser.h"

// Supplies a parser's storage and the small services its productions stand on: strings, symbols,
// stack entries, errors and included texts. Requests are carved from the newest block on
// parser->chunks, which comes from a slab, a process-wide spare or the heap and goes back when
// fxReleaseParserChunks unwinds the list. Stack entries are linked from parser->top through next,
// with nodeCount kept in step. Syntax errors are recorded and parsing goes on, while fatal ones
// jump out through parser->machine, so initialization clears the struct and sets the machine
// before its first allocation.
void fxInitializeParser(sxParser* parser, sxMachine* the) {
  std::memset(parser, 0, sizeof(*parser));
  parser->machine = the;
  parser->buffer = (sxUnit*)fxNewParserChunk(parser, SX_PARSER_BLOCK_SIZE);
  parser->dtoa = fxNew_dtoa();
  if (!parser->dtoa) fxThrowMemoryError(parser);
  parser->emptyString = fxNewParserString(parser, u"", 0);
}

void fxTerminateParser(sxParser* parser) {
  fxDisposeParserChunks(parser);
  if (parser->dtoa) {
    fxDelete_dtoa(parser->dtoa);
    parser->dtoa = nullptr;
  }
}

namespace {

constexpr int64_t kHugePage = 2 << 20;
constexpr int64_t kSlabSize = 32 << 20;
constexpr int kHeapBlocks = 4;

// A default block from the newest slab; null when no slab can be had (the
// block then comes from the heap like any other).
sxParserChunk* SlabBlock(sxParser* parser) {
  // Most compilations (handlers, eval texts, small scripts) need a few blocks:
  // they come from the heap, and slabs start with the fifth block.
  if (!parser->slabs) {
    int blocks = 0;
    // Blocks of both kinds count, so the token buffer's own block is one of the four. The walk
    // stops at kHeapBlocks however long the list is.
    for (const sxParserChunk* block = parser->chunks; block && blocks < kHeapBlocks; block = block->next) blocks++;
    if (blocks < kHeapBlocks) return nullptr;
  }
  if (parser->slabLeft < SX_PARSER_BLOCK_SIZE) {
    void* allocation = fxAllocate(size_t(kSlabSize + kHugePage));
    if (!allocation) return nullptr;
    // The extra 2 MB leaves room to round up to a huge page: an allocation at 0x10001000 gives a
    // slab at 0x10200000, with 32 MB still behind it.
    uint8_t* start = (uint8_t*)((uintptr_t(allocation) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    // Asked before any page of the slab is touched; a no-op where huge pages are off.
    madvise(start, size_t(kSlabSize), MADV_HUGEPAGE);
    sxParserSlab* slab = (sxParserSlab*)start;
    slab->next = parser->slabs;
    // The aligned start is not what fxAllocate returned, so the original pointer is kept for
    // fxFree.
    slab->allocation = allocation;
    slab->end = start + kSlabSize;
    parser->slabs = slab;
    parser->slabFree = start + 64;
    parser->slabLeft = kSlabSize - 64;
  }
  sxParserChunk* block = (sxParserChunk*)parser->slabFree;
  parser->slabFree += SX_PARSER_BLOCK_SIZE;
  parser->slabLeft -= SX_PARSER_BLOCK_SIZE;
  return block;
}

// Heap blocks of the two usual sizes (the token buffer's and a default
// block) kept between compilations: a handler or eval text compiles in a
// block or two, and would otherwise allocate and free a megabyte or two each
// time. A few are kept for the whole process, whichever thread frees them.
constexpr int kSpareBlocks = 4;
std::mutex spareLock;
sxParserChunk* spareBlocks[kSpareBlocks];
int spareCount;

// A request for SX_PARSER_BLOCK_SIZE bytes, like the token buffer's, totals that size plus a
// header; a default block totals the bare size.
bool SpareSize(int64_t total) {
  return total == SX_PARSER_BLOCK_SIZE || total == SX_PARSER_BLOCK_SIZE + int64_t(sizeof(sxParserChunk));
}

sxParserChunk* TakeSpare(int64_t total) {
  std::lock_guard<std::mutex> guard(spareLock);
  for (int i = 0; i < spareCount; i++)
    if (spareBlocks[i]->size == total) {
      sxParserChunk* block = spareBlocks[i];
      // The last entry fills the hole, so the kept blocks stay packed: taking index 1 of 3 moves
      // index 2 there and leaves a count of 2.
      spareBlocks[i] = spareBlocks[--spareCount];
      return block;
    }
  return nullptr;
}

// Returns whether the spare list took ownership; on false the caller still has to free the block.
bool KeepSpare(sxParserChunk* block) {
  if (!SpareSize(block->size)) return false;
  std::lock_guard<std::mutex> guard(spareLock);
  if (spareCount == kSpareBlocks) return false;
  spareBlocks[spareCount++] = block;
  return true;
}

// Slab blocks are pieces of one allocation, so they must reach neither fxFree nor the spare list.
bool InSlab(const sxParser* parser, const void* block) {
  for (const sxParserSlab* slab = parser->slabs; slab; slab = slab->next)
    if ((const uint8_t*)block > (const uint8_t*)slab && (const uint8_t*)block < slab->end) return true;
  return false;
}

}  // namespace

// Takes from the newest block when the request fits, else puts a new block at the head of the
// list. The memory is not cleared, and failure jumps out, so callers use the result without a
// test.
void* fxNewParserChunk(sxParser* parser, int32_t size) {
  if (size < 0) fxThrowMemoryError(parser);
  // Eight-byte steps keep every node's pointers and doubles aligned.
  int64_t rounded = (int64_t(size) + 7) & ~int64_t(7);
  sxParserChunk* block = parser->chunks;
  if (block && int64_t(block->size) - block->used >= rounded) {
    uint8_t* result = (uint8_t*)block + block->used;
    block->used += int32_t(rounded);
    return result;
  }
  int64_t total = rounded + int64_t(sizeof(sxParserChunk));
  if (total < SX_PARSER_BLOCK_SIZE) total = SX_PARSER_BLOCK_SIZE;
  if (total > INT32_MAX) fxThrowMemoryError(parser);
  // A request too large for a default block gets one of its own, filled to the end.
  block = total == SX_PARSER_BLOCK_SIZE ? SlabBlock(parser) : nullptr;
  if (!block && SpareSize(total)) block = TakeSpare(total);
  if (!block) block = (sxParserChunk*)fxAllocate(size_t(total));
  if (!block) fxThrowMemoryError(parser);
  block->next = parser->chunks;
  block->size = int32_t(total);
  block->used = int32_t(rounded + int64_t(sizeof(sxParserChunk)));
  parser->chunks = block;
  return block + 1;
}

void* fxNewParserChunkClear(sxParser* parser, int32_t size) {
  void* result = fxNewParserChunk(parser, size);
  std::memset(result, 0, size_t(size));
  return result;
}

// Releases what is newer than the two given heads, which must be earlier values of this parser's
// chunks and slabs. Null heads release everything.
void fxReleaseParserChunks(sxParser* parser, sxParserChunk* keepChunks, sxParserSlab* keepSlabs) {
  sxParserChunk* block = parser->chunks;
  while (block && block != keepChunks) {
    sxParserChunk* next = block->next;
    // Blocks go before slabs, because InSlab walks the slab list and a slab block's next lies in
    // slab memory.
    if (!InSlab(parser, block) && !KeepSpare(block)) fxFree(block);
    block = next;
  }
  parser->chunks = keepChunks;
  sxParserSlab* slab = parser->slabs;
  while (slab && slab != keepSlabs) {
    sxParserSlab* next = slab->next;
    fxFree(slab->allocation);
    slab = next;
  }
  parser->slabs = keepSlabs;
  // Later default blocks come from a new slab.
  parser->slabFree = nullptr;
  parser->slabLeft = 0;
}

void fxDisposeParserChunks(sxParser* parser) { fxReleaseParserChunks(parser, nullptr, nullptr); }

sxUnit* fxNewParserString(sxParser* parser, const sxUnit* text, int32_t length) {
  // The limit keeps the byte count within int32_t: 1073741815 units and the terminator make
  // 2147483632 bytes.
  if (length < 0 || length > INT32_MAX / 2 - 8) fxThrowMemoryError(parser);
  sxUnit* result = (sxUnit*)fxNewParserChunk(parser, (length + 1) * int32_t(sizeof(sxUnit)));
  if (length) std::memcpy(result, text, size_t(length) * sizeof(sxUnit));
  result[length] = 0;
  return result;
}

uint16_t fxNewParserSymbol(sxParser* parser, const sxUnit* name, int table) {
  sxSlot* key = fxMakeAtom(parser->machine, name, -1, SX_ATOM_COPY, table);
  if (!key) fxThrowCodingError(parser, "symbol");
  return key->ID;
}

// Links through the node's own next field, so a pushed node must not sit in another list.
int32_t fxPushNode(sxParser* parser, sxNode* node) {
  node->next = parser->top;
  parser->top = node;
  return ++parser->nodeCount;
}

sxNode* fxPopNode(sxParser* parser) {
  sxNode* node = parser->top;
  if (!node) fxThrowCodingError(parser, "pop");
  parser->top = node->next;
  node->next = nullptr;
  parser->nodeCount--;
  return node;
}

// With a on top of b on top of c, the stack becomes b, a, c; the count is unchanged.
void fxSwapNodes(sxParser* parser) {
  sxNode* first = parser->top;
  if (!first || !first->next) fxThrowCodingError(parser, "swap");
  sxNode* second = first->next;
  first->next = second->next;
  second->next = first;
  parser->top = second;
}

// An absent child is a real entry with symbol 0, so parents built from a fixed number of entries
// keep their shape.
void fxPushNULL(sxParser* parser) { fxPushSymbol(parser, 0); }

void fxPushSymbol(sxParser* parser, uint16_t symbol) {
  sxNode* entry = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxNode));
  entry->path = symbol;
  fxPushNode(parser, entry);
}

void fxThrowMemoryError(sxParser* parser) {
  std::printf("Parser Memory Error\n");
  parser->error = SX_PARSER_MEMORY_ERROR;
  fxJump(parser->machine);
}

void fxThrowCodingError(sxParser* parser, const char* text) {
  std::printf("Parser Coding Error: %s\n", text);
  parser->error = SX_PARSER_CODING_ERROR;
  fxJump(parser->machine);
}

void fxReportParserError(sxParser* parser, int32_t, sxNode* node, int32_t code, const char* format, ...) {
  char message[SX_PARSER_MESSAGE_BYTES];
  va_list arguments;
  va_start(arguments, format);
  int written = std::vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  // vsnprintf returns the length it wanted, so for a 100-byte buffer a wanted 130 becomes 99; a
  // failed format counts as empty.
  size_t used = written < 0 ? 0 : size_t(written) < sizeof(message) ? size_t(written) : sizeof(message) - 1;
  message[used] = 0;
  // A message that fills the buffer loses the end of its line suffix.
  std::snprintf(message + used, sizeof(message) - used, " (line %d) ", node ? node->line : parser->line);
  sxMachine* the = parser->machine;
  if (the->showDiagnostics) the->showDiagnostics(the, SX_DIAGNOSTIC_SYNTAX, message);
  // The first error's code is kept; later ones are shown but do not replace it.
  if (parser->error == 0) parser->error = code;
}

const char* fxTraceToBytes(const sxUnit* name) {
  // 60 kept bytes, three dots and the terminator make exactly 64. The buffer is overwritten by the
  // thread's next call.
  enum { kBytes = 64, kKept = 60 };
  static thread_local char buffer[kBytes];
  int32_t i = 0;
  if (name) {
    for (; name[i] && i < kKept; i++) buffer[i] = char(name[i]);
    if (name[i]) {
      std::memcpy(buffer + i, "...", 3);
      i += 3;
    }
  }
  buffer[i] = 0;
  return buffer;
}

const sxUnit* fxRequireParserText(sxParser* parser, const sxUnit* path, int32_t length, int32_t* textLength) {
  sxMachine* the = parser->machine;
  uint8_t inserting = the->insertFlag;
  the->insertFlag = 1;
  sxSlot* slot = fxPush(the);
  fxCopyString(the, slot, path, length);
  sxSlot* module = fxRequireModule(the, parser->module, slot, 1);
  *textLength = 0;
  const sxUnit* text = module ? fxModuleSourceText(the, module, textLength) : nullptr;
  if (module) fxUnqueueModule(the, module);
  fxPop(the);
  the->insertFlag = inserting;
  return text && *textLength > 0 ? text : nullptr;
}

bool fxIncludeScript(sxParser* parser, const sxUnit* path) {
  sxUnit buffer[SX_INCLUDE_PATH_UNITS];
  int32_t length = 0;
  while (path[length] && length < SX_INCLUDE_PATH_UNITS) length++;
  if (length >= SX_INCLUDE_PATH_UNITS) return false;
  std::memcpy(buffer, path, size_t(length) * sizeof(sxUnit));
  buffer[length] = 0;
  int32_t textLength = 0;
  const sxUnit* text = fxRequireParserText(parser, buffer, length, &textLength);
  if (!text) return false;
  // The included file's reading leaves the including text's state as it was.
  uint16_t savedPath = parser->path;
  uint32_t flags = parser->flags;
  int32_t line = parser->line;
  uint8_t programComment = parser->programComment, moduleComment = parser->moduleComment;
  const sxUnit* savedText = parser->text;
  int32_t savedLength = parser->length, offset = parser->offset;
  parser->path = fxNewParserSymbol(parser, buffer);
  fxParserTree(parser, text, textLength, flags);
  parser->path = savedPath;
  parser->flags = flags;
  parser->line = line;
  parser->programComment = programComment;
  parser->moduleComment = moduleComment;
  parser->text = savedText;
  parser->length = savedLength;
  parser->offset = offset;
  // fxParserTree empties the stack before reading and again when nesting is too deep, so null
  // means no tree. A syntax error can still leave one; parser->error tells of it.
  return parser->top != nullptr;
}

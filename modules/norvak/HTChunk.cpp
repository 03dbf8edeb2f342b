/*
 * Keeps a heap block that appends extend in steps. Text and bytes are added through HTChunk_putb,
 * which asks HTChunk_ensure for room before it copies. When room cannot be had, the contents are
 * freed and the chunk is left empty but usable, and since appends return nothing, a caller learns
 * of it only from the size or data. Buffers taken over by HTChunk_fromCString and
 * HTChunk_fromBuffer are later resized with realloc and released with free, so they must come from
 * malloc.
 */
#include "HTChunk.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kDefaultGrow = 128;
// A step of zero or less would break the remainder taken in HTChunk_ensure, so it becomes the
// default.
int Grow(int grow) { return grow > 0 ? grow : kDefaultGrow; }
}  // namespace

HTChunk* HTChunk_new(int grow) {
  HTChunk* chunk = static_cast<HTChunk*>(calloc(1, sizeof(HTChunk)));
  if (chunk) chunk->growby = Grow(grow);
  return chunk;
}

void HTChunk_delete(HTChunk* chunk) {
  if (!chunk) return;
  free(chunk->data);
  free(chunk);
}

// The storage stays allocated for reuse.
void HTChunk_clear(HTChunk* chunk) {
  if (!chunk) return;
  chunk->size = 0;
  if (chunk->data) memset(chunk->data, 0, size_t(chunk->allocated));
}

char* HTChunk_data(const HTChunk* chunk) { return chunk ? chunk->data : nullptr; }
int HTChunk_size(const HTChunk* chunk) { return chunk ? chunk->size : -1; }

int HTChunk_truncate(HTChunk* chunk, int position) {
  if (!chunk || position < 0 || position >= chunk->size) return 0;
  memset(chunk->data + position, 0, size_t(chunk->size - position));
  chunk->size = position;
  return 1;
}

// Growing exposes zero bytes, because growth and shrinking both clear what lies past the used
// size.
int HTChunk_setSize(HTChunk* chunk, int size) {
  if (!chunk || size < 0) return 0;
  if (size < chunk->size) {
    memset(chunk->data + size, 0, size_t(chunk->size - size));
  } else if (size >= chunk->allocated) {
    if (!HTChunk_ensure(chunk, size - chunk->size)) return 0;
  }
  chunk->size = size;
  return 1;
}

// Grows to the next multiple of the grow step above the needed size.
int HTChunk_ensure(HTChunk* chunk, int extra) {
  if (!chunk || extra <= 0) return 0;
  // Subtracting on the right keeps the test itself from overflowing, and covers the rounding up
  // below as well.
  if (extra > INT_MAX - chunk->size - chunk->growby) {
    free(chunk->data);
    chunk->data = nullptr;
    chunk->size = chunk->allocated = 0;
    return 0;
  }
  int needed = chunk->size + extra;
  if (needed >= chunk->allocated) {
    // With a step of 128, 100 needed bytes give 128 and 128 give 256, so at least one zero byte is
    // left over.
    int allocated = needed + chunk->growby - needed % chunk->growby;
    char* data = static_cast<char*>(realloc(chunk->data, size_t(allocated)));
    // A failed realloc leaves the old block alive, so it is freed here.
    if (!data) {
      free(chunk->data);
      chunk->data = nullptr;
      chunk->size = chunk->allocated = 0;
      return 0;
    }
    memset(data + chunk->size, 0, size_t(allocated - chunk->size));
    chunk->data = data;
    chunk->allocated = allocated;
  }
  return chunk->data != nullptr;
}

HTChunk* HTChunk_fromCString(char* text, int grow) {
  if (!text) return nullptr;
  HTChunk* chunk = HTChunk_new(grow);
  if (!chunk) return nullptr;
  size_t n = strlen(text);
  if (n >= size_t(INT_MAX)) {
    // Only the chunk goes; the text still belongs to the caller.
    free(chunk);
    return nullptr;
  }
  chunk->data = text;
  chunk->size = int(n);
  chunk->allocated = int(n) + 1;
  return chunk;
}

HTChunk* HTChunk_fromBuffer(char* buffer, int length, int size, int grow) {
  if (!buffer || length < 0) return nullptr;
  HTChunk* chunk = HTChunk_new(grow);
  if (!chunk) return nullptr;
  chunk->data = buffer;
  chunk->size = chunk->allocated = length;
  // Here length is the storage and size the part in use; a negative size, or one not below length,
  // keeps all of it in use.
  if (size >= 0 && size < length) HTChunk_setSize(chunk, size);
  return chunk;
}

// The caller now owns the data and frees it; it is null if the chunk never had storage.
char* HTChunk_toCString(HTChunk* chunk) {
  if (!chunk) return nullptr;
  char* data = chunk->data;
  free(chunk);
  return data;
}

void HTChunk_putb(HTChunk* chunk, const char* bytes, int length) {
  if (!chunk || !bytes || length <= 0) return;
  if (!HTChunk_ensure(chunk, length)) return;
  memcpy(chunk->data + chunk->size, bytes, size_t(length));
  chunk->size += length;
}

void HTChunk_putc(HTChunk* chunk, char c) { HTChunk_putb(chunk, &c, 1); }

void HTChunk_puts(HTChunk* chunk, const char* text) {
  if (!text) return;
  size_t n = strlen(text);
  if (n < size_t(INT_MAX)) HTChunk_putb(chunk, text, int(n));
}

// The zero is counted in the size, unlike the spare one behind the data.
void HTChunk_terminate(HTChunk* chunk) { HTChunk_putc(chunk, '\0'); }

// A growable byte buffer. Storage the chunk grew itself is zeroed and always
// longer than the used size, so its data reads as a zero-terminated text.
#pragma once

struct HTChunk {
  int size;       // bytes in use
  int growby;     // storage grows in steps of this many bytes
  int allocated;  // bytes of storage
  char* data;
};

HTChunk* HTChunk_new(int grow);
void HTChunk_delete(HTChunk* chunk);
void HTChunk_clear(HTChunk* chunk);
char* HTChunk_data(const HTChunk* chunk);
int HTChunk_size(const HTChunk* chunk);
int HTChunk_truncate(HTChunk* chunk, int position);
int HTChunk_setSize(HTChunk* chunk, int size);
int HTChunk_ensure(HTChunk* chunk, int extra);
HTChunk* HTChunk_fromCString(char* text, int grow);
HTChunk* HTChunk_fromBuffer(char* buffer, int length, int size, int grow);
char* HTChunk_toCString(HTChunk* chunk);
void HTChunk_putc(HTChunk* chunk, char c);
void HTChunk_puts(HTChunk* chunk, const char* text);
void HTChunk_putb(HTChunk* chunk, const char* bytes, int length);
void HTChunk_terminate(HTChunk* chunk);

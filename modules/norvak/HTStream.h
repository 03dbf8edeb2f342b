// Streams: objects whose first member points to their operation table. The
// library passes every body, header block and listing through them.
#pragma once

struct HTStream;
struct HTStreamClass {
  const char* name;
  int (*write)(HTStream* me, const char* bytes, int length);
  int (*flush)(HTStream* me, int flags);
  int (*close)(HTStream* me, int flags);  // HT_CLOSE_* flags
};
struct HTStream {
  const HTStreamClass* isa;
};

// A structured stream carries text and elements of the library's HTML
// dictionary; the HTML generator and the listings write through it.
struct HTStructured;
struct HTStructuredClass {
  const char* name;
  int (*put_character)(HTStructured* me, char c);
  int (*put_string)(HTStructured* me, const char* text);
  int (*put_block)(HTStructured* me, const char* bytes, int length);
  void (*start_element)(HTStructured* me, int element, const bool* present, const char** values);
  void (*end_element)(HTStructured* me, int element);
  void (*put_entity)(HTStructured* me, int entity);
  int (*flush)(HTStructured* me, int flags);
  int (*close)(HTStructured* me, int flags);
};
struct HTStructured {
  const HTStructuredClass* isa;
};

// Shared stand-ins, never allocated or freed: the black hole takes and drops
// everything, the error stream refuses everything, the void upmarker refuses
// text and ignores elements.
extern HTStream HTBlackHoleStream;
extern HTStream HTErrorStream;
extern HTStructured HTVoidUpmarker;

HTStream* HTBlackHole();
HTStream* HTErrorStream_get();
HTStructured* HTVoidStructured();

// Convenience calls through a stream's table.
inline int HTStream_write(HTStream* s, const char* bytes, int length) { return s->isa->write(s, bytes, length); }
inline int HTStream_flush(HTStream* s, int flags) { return s->isa->flush(s, flags); }
inline int HTStream_close(HTStream* s, int flags) { return s->isa->close(s, flags); }

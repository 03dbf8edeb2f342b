// Blobs: the bytes of Blob and File objects, kept as a Uint8Array over an
// ArrayBuffer of exactly their length, and the bytes behind buffers and views.
#include <sys/stat.h>

#include <cstring>

#include "TypedArray.h"
#include "core/FormatCodes.h"
#include "host/ServiceKit.h"
#include "html/HtmlSerializer.h"

using namespace vozu;

namespace {

// Format codes FeedBlob reports per part kind.
enum : unsigned {
  BLOB_TEXT = 0x10001001,
  BLOB_HTML = 0x10002001,
  BLOB_FORM_DATA = 0x82000010,
  BLOB_BYTES = 0x82000002,
};

// A reference is followed to its instance and an instance stands for itself; other kinds give
// null, so callers can pass either form.
sxSlot* AsInstance(sxSlot* slot) {
  if (!slot) return nullptr;
  if (slot->kind == SX_REFERENCE_KIND) return slot->value.reference;
  return slot->kind == SX_INSTANCE_KIND ? slot : nullptr;
}

// The buffer cell behind an ArrayBuffer, typed array or DataView.
sxSlot* BufferCellOf(sxSlot* instance) {
  if (!instance || !instance->next) return nullptr;
  sxSlot* first = instance->next;
  // The internal data must be the first slot after the instance; an ordinary property in that
  // place means the object is neither a buffer nor a view.
  if (!(first->flag & SX_INTERNAL_FLAG)) return nullptr;
  if (first->kind == SX_ARRAY_BUFFER_KIND) return first;
  // A typed array has its row slot first, then the view slot, then the link to the buffer. A
  // DataView starts with the view slot, so its link is one step nearer.
  if (first->kind == SX_TYPED_ARRAY_KIND && first->next && first->next->next) return fxViewBuffer(first->next->next);
  if (first->kind == SX_VIEW_KIND && first->next) return fxViewBuffer(first->next);
  return nullptr;
}

// The machine's own prototype of a typed array row, from the built-in
// global that page scripts cannot reach.
sxSlot* RowPrototype(sxMachine* the, const sxTypeDispatch* row) {
  sxSlot* global = InstanceOf(fxCell(the, SX_GLOBAL_CELL));
  sxSlot* constructor = row && global ? InstanceOf(fxOwnProperty(global, row->constructorID)) : nullptr;
  sxSlot* prototype = constructor ? InstanceOf(fxOwnProperty(constructor, SX_ID_PROTOTYPE)) : nullptr;
  // The prototype is accepted only if it is a typed array of this same row; otherwise the caller
  // gets null and makes no array.
  if (!prototype || !fxIsKind(prototype, SX_TYPED_ARRAY_KIND) || fxTypedArrayRow(prototype) != row) return nullptr;
  return prototype;
}

// The element size alone does not settle the row, since Int8Array and Uint8ClampedArray also have
// one-byte elements.
const sxTypeDispatch* ByteRow() {
  for (const sxTypeDispatch& r : gxTypedArrayDispatch)
    if (r.size == 1 && r.constructorID == VozuNameID(u"Uint8Array")) return &r;
  return nullptr;
}

// A typed array of the row over a new ArrayBuffer of the bytes, left on the
// stack top.
sxSlot* NewView(sxMachine* the, const sxTypeDispatch* row, const unsigned char* bytes, long count) {
  sxSlot* prototype = RowPrototype(the, row);
  // The bytes must make whole elements: 10 bytes for a row of size 4 leave a remainder of 2 and
  // give null.
  if (!prototype || count % row->size) return nullptr;
  fxReference(the, fxPush(the), prototype);
  sxSlot* array = fxNewTypedArrayInstance(the, row);
  fxPushSlot(the, fxCell(the, SX_ARRAY_BUFFER_PROTOTYPE_CELL));
  sxSlot* buffer = fxNewArrayBufferInstance(the);
  // With no bytes, no chunk is allocated and only the length is set. Otherwise the chunk is tied
  // to the buffer straight after the copy, before anything else is allocated.
  if (count > 0) {
    uint8_t* data = static_cast<uint8_t*>(fxNewChunk(the, count));
    std::memcpy(data, bytes, size_t(count));
    buffer->next->value.buffer.address = data;
  }
  buffer->next->value.buffer.length = uint32_t(count);
  sxSlot* view = array->next->next;
  fxSetView(view, 0, int32_t(count));
  fxReference(the, view->next, buffer);
  // Only the buffer leaves the stack. The array stays on top and keeps the buffer reachable
  // through its view's link.
  fxPop(the);
  return array;
}

sxSlot* NewBytePool(sxMachine* the, const unsigned char* bytes, long count) {
  return NewView(the, ByteRow(), bytes, count);
}

bool Fits(const TEXT<unsigned char>& bytes, long more) { return bytes.count + more <= VOZU_TEXT_LIMIT; }

void AppendBytes(TEXT<unsigned char>& bytes, const void* data, long count) {
  // A piece that would pass VOZU_TEXT_LIMIT is left out whole, not cut short; a smaller piece
  // after it can still be added.
  if (count > 0 && Fits(bytes, count)) bytes.Append(static_cast<const unsigned char*>(data), count);
}

}  // namespace

void VOZU::GrantPickedFile(const char16_t* path) {
  // Null, empty and already listed paths are ignored, so a path is listed once however often it is
  // granted.
  if (!path || !*path || IsPickedFile(path)) return;
  TEXT<char16_t> text(path);
  pickedFiles.AppendItem(&text);
}

bool VOZU::IsPickedFile(const char16_t* path) {
  if (!path) return false;
  for (auto it = pickedFiles.Top(); it; ++it)
    if (*it == path) return true;
  return false;
}

// Gives the whole buffer, whatever window a view has on it; GetViewData gives the window. When
// there is no buffer, the result is null and length is not written.
void* VOZU::GetPoolData(sxSlot* value, long& length) {
  sxSlot* buffer = BufferCellOf(AsInstance(value));
  if (!buffer) return nullptr;
  length = long(buffer->value.buffer.length);
  return buffer->value.buffer.address;
}

void* VOZU::GetViewData(sxSlot* value, long& length) {
  sxSlot* instance = AsInstance(value);
  sxSlot* buffer = BufferCellOf(instance);
  if (!buffer) return nullptr;
  long size = long(buffer->value.buffer.length);
  long offset = 0, count = size;
  sxSlot* first = instance->next;
  const sxSlot* view = first->kind == SX_TYPED_ARRAY_KIND ? first->next : first->kind == SX_VIEW_KIND ? first : nullptr;
  if (view) {
    // A view keeps its window even when the buffer shrank under it.
    offset = fxViewOffset(view);
    count = fxViewLength(view);
    // The window is cut to what the buffer holds now: with size 16, offset 12 and count 8, the
    // count becomes 4. An offset past the end becomes the size, which leaves a count of 0.
    if (offset < 0 || offset > size) offset = size;
    if (count < 0 || count > size - offset) count = size - offset;
  }
  length = count;
  // An empty window returns the address of this byte, so that null keeps the single meaning of "no
  // buffer here".
  static unsigned char none;
  if (!count || !buffer->value.buffer.address) return &none;
  return static_cast<unsigned char*>(buffer->value.buffer.address) + offset;
}

sxSlot* VOZU::MakeBytePool(const unsigned char* bytes, long count) {
  if (!machine || count < 0 || count > VOZU_TEXT_LIMIT) return nullptr;
  sxMachine* the = machine;
  sxSlot* mark = the->stack;
  sxSlot* pool = NewBytePool(the, bytes, count);
  // Putting the stack back drops the hold on the new array, so the caller must store it somewhere
  // reachable before the machine allocates again.
  the->stack = mark;
  return pool;
}

sxSlot* VOZU::MakeTypedArray(int row, const unsigned char* bytes, long count) {
  if (!machine || row < 0 || row >= mxTypeDispatchCount || count < 0 || count > VOZU_TEXT_LIMIT) return nullptr;
  sxMachine* the = machine;
  sxSlot* mark = the->stack;
  sxSlot* array = NewView(the, &gxTypedArrayDispatch[row], bytes, count);
  the->stack = mark;
  return array;
}

// The index returned is the row number MakeTypedArray takes, so the two together can make another
// array of the same type; -1 means the value is not a typed array.
int VOZU::TypedArrayRowOf(sxSlot* value) {
  sxSlot* instance = AsInstance(value);
  if (!fxIsKind(instance, SX_TYPED_ARRAY_KIND)) return -1;
  const sxTypeDispatch* row = fxTypedArrayRow(instance);
  for (int i = 0; i < mxTypeDispatchCount; i++)
    if (row == &gxTypedArrayDispatch[i]) return i;
  return -1;
}

// Returns the buffer object, not its data: an ArrayBuffer gives itself, and a typed array or
// DataView gives the object its link refers to.
sxSlot* VOZU::GetPoolBuffer(sxSlot* value) {
  sxSlot* instance = AsInstance(value);
  if (!instance || !instance->next || !(instance->next->flag & SX_INTERNAL_FLAG)) return nullptr;
  if (instance->next->kind == SX_ARRAY_BUFFER_KIND) return instance;
  sxSlot* link = nullptr;
  if (instance->next->kind == SX_TYPED_ARRAY_KIND && instance->next->next) link = instance->next->next->next;
  if (instance->next->kind == SX_VIEW_KIND) link = instance->next->next;
  return link && fxViewBuffer(link) ? link->value.reference : nullptr;
}

// Adds one part's bytes to the end of bytes and returns a code for its kind, or 0 when the part
// cannot be used. A string returns its code even if it is empty.
unsigned VOZU::FeedBlob(sxSlot* part, TEXT<unsigned char>& bytes) {
  if (!machine || !part) return 0;
  if (IsString(part)) {
    TEXT<unsigned char> text;
    if (AppendUtf8(text, UnitsOf(part), LengthOf(part))) AppendBytes(bytes, text.data, text.count);
    return BLOB_TEXT;
  }
  sxSlot* instance = InstanceOf(part);
  if (!instance) return 0;
  switch (ClassOf(instance)) {
    case VOZU_CLASS_DOCUMENT: {
      HTML_NODE* node = static_cast<HTML_NODE*>(instance->value.instance.data);
      // The node need not be the top of its tree, so the code climbs to the root and then writes
      // out the root's first element child, passing over comments and the like.
      HTML_NODE* root = node;
      while (root && root->stem) root = root->stem;
      HTML_ELMT* html = nullptr;
      for (HTML_NODE* child = root ? root->branch : nullptr; child && !html; child = child->peer)
        if (child->IsElement()) html = child->AsElement();
      TEXT<char16_t> text;
      if (page && html && StringizeElement(html, nullptr, 0, text, 0) && text.count) {
        TEXT<unsigned char> utf8;
        if (AppendUtf8(utf8, text.data, text.count)) AppendBytes(bytes, utf8.data, utf8.count);
        return BLOB_HTML;
      }
      return 0;
    }
    case VOZU_CLASS_FORM_DATA: {
      TEXT<char> text;
      if (!SerializeCatalog(instance, text)) return 0;
      AppendBytes(bytes, text.data, text.count);
      return BLOB_FORM_DATA;
    }
    case VOZU_CLASS_BLOB: {
      long length = 0;
      // The bytes are copied out of the other Blob's pool, so the new one does not share memory
      // with it.
      if (void* data = GetPoolData(DataWordOf(instance), length)) AppendBytes(bytes, data, length);
      return BLOB_BYTES;
    }
    default: break;
  }
  if (!BufferCellOf(instance)) return 0;
  long length = 0;
  if (void* data = GetPoolData(part, length)) AppendBytes(bytes, data, length);
  return BLOB_BYTES;
}

sxSlot* VOZU::MakeBlob(sxSlot* parts, sxSlot* options, const unsigned char* given, long count) {
  if (!machine) return nullptr;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  // Both arguments are kept on the guard before anything is allocated, because a collection during
  // the work below could otherwise take them.
  sxSlot* keptParts = parts ? guard.Keep(parts) : nullptr;
  sxSlot* keptOptions = options ? guard.Keep(options) : nullptr;
  TEXT<unsigned char> bytes;
  if (sxSlot* list = InstanceOf(keptParts); IsArray(list)) {
    // Parts are added in array order. FeedBlob's result is not looked at, so a part it cannot use
    // adds nothing and the loop goes on.
    int32_t length = ArrayLength(the, list);
    for (int32_t i = 0; i < length; i++)
      if (sxSlot* item = ArrayItem(the, list, i)) FeedBlob(item, bytes);
  }
  // The given bytes follow those of the parts; the overload that takes a path passes its file's
  // contents this way, with no parts.
  if (given && count > 0) AppendBytes(bytes, given, count);
  sxSlot* pool = NewBytePool(the, bytes.data, bytes.count);
  if (!pool) return nullptr;
  sxSlot* blob = fxMakeCustomObject(the, VOZU_CLASS_BLOB, 0, nullptr, nullptr, pool);
  if (!blob) return nullptr;
  // The blob is kept too, since adding the property below allocates.
  guard.Keep(blob, 0);
  if (InstanceOf(keptOptions))
    fxNextSlotProperty(the, fxLastProperty(the, blob), keptOptions, fxID(the, u"_options_"), 0);
  // The result cell keeps the blob reachable after the guard has gone.
  fxReference(the, fxCell(the, SX_RESULT_CELL), blob);
  return blob;
}

sxSlot* VOZU::MakeBlob(const char16_t* path) {
  if (!machine || !path) return nullptr;
  // Only a file the user chose is read: a script-set path gives no File.
  if (!IsPickedFile(path)) return nullptr;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  sxSlot* options = fxMakeObject(the);
  sxSlot* kept = guard.Keep(options, 0);
  // The name is what follows the last slash: "/docs/a.txt" gives "a.txt", and a path without a
  // slash is used whole.
  const char16_t* slash = fxstrrchr(path, u'/');
  sxSlot* last = fxLastProperty(the, options);
  // This one stack cell carries the name first and the type later, while last moves along so that
  // each property is added behind the one before.
  sxSlot* cell = fxPush(the);
  fxCopyStringC(the, cell, slash ? slash + 1 : path);
  last = fxNextSlotProperty(the, last, cell, fxID(the, u"name"), 0);
  TEXT<char> native;
  double modified = 0;
  struct stat status;
  bool small = false;
  if (UNCD::EncodeFileName(path, VozuLength(path), native) && stat(native.data, &status) == 0) {
    // The file time is in seconds and script times are in milliseconds, so 1700000000 becomes
    // 1700000000000. It stays 0 when stat fails.
    modified = double(status.st_mtime) * 1000;
    small = status.st_size <= VOZU_TEXT_LIMIT;
  }
  last = fxNextNumberProperty(the, last, modified, fxID(the, u"lastModified"), 0);
  fxCopyStringC(the, cell, u"file");
  last = fxNextSlotProperty(the, last, cell, fxID(the, u"type"), 0);
  TEXT<unsigned char> bytes;
  // The size from stat keeps an oversized file from being read at all, and the second test catches
  // one that grew since. A file that is too big or unreadable still gives an object with its name
  // and type, but no bytes.
  if (!small || !bytes.FromFile(path) || bytes.count > VOZU_TEXT_LIMIT) bytes.Clear();
  return MakeBlob(nullptr, kept, bytes.data, bytes.count);
}

// A syntax tree written as one line of nested parentheses: (kind child...),
// lists in brackets, names bare, null children as _, strings quoted.
#pragma once
#include <cstdio>
#include <string>

#include "SyntaxTree.h"

// How many leading child fields of a kind are printed (nodes, lists or names).
inline int TreeDumpFields(int16_t kind) {
  switch (kind) {
    case SX_TOKEN_ACCESS: case SX_TOKEN_REST_BINDING: case SX_TOKEN_SUPER: case SX_TOKEN_PARAMS_BINDING:
    case SX_TOKEN_BLOCK: case SX_TOKEN_BODY: case SX_TOKEN_PROGRAM: case SX_TOKEN_MODULE: case SX_TOKEN_BREAK:
    case SX_TOKEN_CONTINUE: case SX_TOKEN_ARRAY: case SX_TOKEN_OBJECT: case SX_TOKEN_PARAMS:
    case SX_TOKEN_EXPRESSIONS: case SX_TOKEN_STATEMENTS:
      return 1;
    case SX_TOKEN_QUESTION_MARK: case SX_TOKEN_FUNCTION: case SX_TOKEN_GENERATOR: case SX_TOKEN_HOST:
    case SX_TOKEN_IF: case SX_TOKEN_FOR_IN: case SX_TOKEN_FOR_OF: case SX_TOKEN_TRY:
      return 3;
    case SX_TOKEN_CLASS: case SX_TOKEN_FOR:
      return 4;
    default: {
      const sxTokenDescriptor& row = gxTokenDescriptors[size_t(kind)];
      if (row.dispatch == nullptr || kind == SX_TOKEN_INTEGER || kind == SX_TOKEN_NUMBER || kind == SX_TOKEN_STRING)
        return 0;
      // The node's size beyond the header, in pointers. A kind not listed above with room for
      // three still gets 2, so one with more children has to be listed.
      int fields = (int(row.size) - SX_NODE_HEADER_SIZE) / int(sizeof(sxNode*));
      return fields > 2 ? 2 : fields;
    }
  }
}

inline std::string TreeDumpName(sxMachine* the, uint16_t id) {
  sxSlot* key = fxReadAtom(the, id);
  std::string out;
  if (!key) return "?";
  // Units of 128 and up print as ?, so names that differ only there look alike.
  for (const sxUnit* c = key->value.key.string; c && *c; c++) out += *c < 128 ? char(*c) : '?';
  return out;
}

// Declared ahead because TreeDumpList and TreeDump call each other. The default argument belongs
// here alone; the definition may not repeat it.
inline std::string TreeDump(sxMachine* the, const sxNode* node, bool symbolField = false);

inline std::string TreeDumpList(sxMachine* the, const sxNodeList* list) {
  std::string out = "[";
  for (const sxNode* item = list ? list->first : nullptr; item; item = item->next) {
    if (out.size() > 1) out += " ";
    out += TreeDump(the, item);
  }
  return out + "]";
}

inline std::string TreeDump(sxMachine* the, const sxNode* node, bool symbolField) {
  if (!node) return "_";
  // An entry without a description is a name, and its path holds the symbol's id. The test must
  // come before the kind is read through that pointer.
  if (!node->description) return TreeDumpName(the, node->path);
  int16_t kind = node->description->token;
  if (kind == 0) return TreeDumpList(the, (const sxNodeList*)node);
  char buffer[64];
  switch (kind) {
    case SX_TOKEN_INTEGER:
      std::snprintf(buffer, sizeof(buffer), "%d", ((const sxIntegerNode*)node)->value);
      return buffer;
    case SX_TOKEN_NUMBER:
      // 17 significant digits tell any two doubles apart.
      std::snprintf(buffer, sizeof(buffer), "%.17g", ((const sxNumberNode*)node)->value);
      return buffer;
    case SX_TOKEN_STRING: {
      const sxStringNode* string = (const sxStringNode*)node;
      std::string out = "\"";
      for (int32_t i = 0; i < string->length; i++) out += string->value[i] < 128 ? char(string->value[i]) : '?';
      return out + "\"";
    }
    default:
      break;
  }
  std::string out = "(";
  out += gxTokenNames[kind];
  // Reads the memory after the header as an array of pointers, which works only while a kind's
  // child fields come first in its struct.
  sxNode* const* fields = (sxNode* const*)((const uint8_t*)node + SX_NODE_HEADER_SIZE);
  int count = TreeDumpFields(kind);
  for (int i = 0; i < count; i++) {
    out += " ";
    out += TreeDump(the, fields[i]);
  }
  return out + ")";
}

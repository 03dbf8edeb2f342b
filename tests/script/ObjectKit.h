// A machine inside a host frame, with helpers that make objects rooted on
// the stack and read keys and values back as text.
#pragma once
#include <string>
#include <vector>

#include "Objects.h"
#include "ScriptKit.h"

class ObjectTest : public ScriptTest {
protected:
  void SetUp() override {
    ScriptTest::SetUp();
    if (the) fxBeginHost(the);
  }

  // A new ordinary object inheriting from prototype (the Object prototype
  // when null), left referenced on the stack.
  sxSlot* NewObject(sxSlot* prototype = nullptr) {
    if (prototype)
      fxReference(the, fxPush(the), prototype);
    else
      fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    return fxNewObjectInstance(the);
  }

  sxSlot* NewArray() {
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    return fxNewArrayInstance(the);
  }

  uint16_t Key(const char16_t* name) { return fxID(the, name); }

  void PushString(const char16_t* text) {
    sxSlot* slot = fxPush(the);
    fxCopyString(the, slot, text, fxstrlen(text));
  }

  // Assigns an integer as plain data, as an assignment would.
  sxSlot* Put(sxSlot* instance, uint16_t ID, int32_t index, int32_t value) {
    sxSlot* cell = fxSetProperty(the, instance, ID, index, nullptr, SX_OWN);
    if (cell) fxInteger(the, cell, value);
    return cell;
  }

  // The text of a value cell: strings as they are, integers and numbers in
  // decimal, symbols as @ID, others by kind.
  std::string Show(const sxSlot* slot) {
    switch (slot->kind) {
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        return Narrow(Text(slot));
      case SX_INTEGER_KIND:
        return std::to_string(slot->value.integer);
      case SX_NUMBER_KIND: {
        char text[32];
        snprintf(text, sizeof(text), "%g", slot->value.number);
        return text;
      }
      case SX_SYMBOL_KIND:
        return "@" + std::to_string(slot->value.symbol.ID);
      case SX_BOOLEAN_KIND:
        return slot->value.boolean ? "true" : "false";
      case SX_UNDEFINED_KIND:
        return "undefined";
      case SX_NULL_KIND:
        return "null";
      default:
        return "kind " + std::to_string(slot->kind);
    }
  }

  // The elements of an array, shown.
  std::vector<std::string> Elements(sxSlot* array) {
    std::vector<std::string> out;
    sxSlot* store = array->next;
    for (int32_t i = 0; i < fxGetArraySize(the, store); i++) out.push_back(Show(store->value.array.address + i));
    return out;
  }

  // The named properties of an object after its internal run: name=value.
  std::vector<std::string> Named(sxSlot* instance) {
    std::vector<std::string> out;
    for (sxSlot* cell = fxSkipInternal(instance); cell; cell = cell->next)
      if (cell->ID) out.push_back(Narrow(Text(fxName(the, cell->ID))) + "=" + Show(cell));
    return out;
  }

  sxSlot* FrameResult() { return the->frame + SX_FRAME_RESULT; }
};

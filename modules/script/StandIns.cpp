// Stand-ins for what the compiler, the interpreter and the module loader
// provide once they land: modules are not found,
// and calls run host functions only. Each is replaced by the real one.
#include "Script.h"

sxSlot* fxRequireModule(sxMachine* the, uint16_t moduleID, sxSlot* path, int fetch) { return nullptr; }

void fxRunScript(sxMachine* the, sxScript* script) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid script");
}

void fxRunCode(sxMachine* the) {
  sxSlot* callee = the->stack + SX_FRAME_FUNCTION - 1;
  sxSlot* instance = fxGetInstance(the, callee);
  if (!instance || instance->kind != SX_INSTANCE_KIND || !instance->next || instance->next->kind != SX_CALLBACK_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "call: not a function");
  int32_t count = the->stack[SX_FRAME_COUNT - 1].value.integer;
  sxSlot* frame = fxPush(the);
  frame->kind = SX_FRAME_KIND;
  frame->flag = SX_HOST_FRAME_FLAG;
  frame->ID = uint16_t(count);
  frame->next = the->frame;
  frame->value.frame.code = nullptr;
  frame->value.frame.scope = the->scope;
  the->frame = frame;
  sxSlot* scope = fxPush(the);
  scope->kind = SX_HOST_SCOPE_KIND;
  scope->value.integer = 0;
  the->scope = scope;
  instance->next->value.host.callback(the);
  // The whole call block, from argument 0 down, becomes the one result cell.
  sxSlot* block = frame + SX_FRAME_COUNT + count;
  sxSlot* result = frame + SX_FRAME_RESULT;
  the->scope = frame->value.frame.scope;
  the->frame = frame->next;
  block->kind = result->kind;
  block->value = result->value;
  block->next = nullptr;
  block->flag = 0;
  the->stack = block;
}

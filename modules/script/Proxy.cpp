// Proxies until the Proxy built-ins land: no trap is called; every
// operation is the ordinary one on the proxy's final target (a chain of
// proxies is followed in a loop). A proxy without a target refuses.
#include "Objects.h"

namespace {

sxSlot* Target(sxSlot* proxy) {
  sxSlot* target = proxy;
  for (int steps = 0; fxIsKind(target, SX_PROXY_KIND) && steps < 1000000; steps++)
    target = target->next->value.proxy.target;
  return fxIsKind(target, SX_PROXY_KIND) ? nullptr : target;
}

[[noreturn]] void Revoked(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "(proxy): no target"); }

// The proxy a shared accessor was reached through: this itself, or the
// first proxy on its prototype chain.
sxSlot* ProxyOfThis(sxMachine* the) {
  for (sxSlot* instance = fxGetInstance(the, the->frame + SX_FRAME_THIS); instance;
       instance = instance->value.instance.prototype)
    if (fxIsKind(instance, SX_PROXY_KIND)) return instance;
  return nullptr;
}

void ReadKey(sxSlot* proxy, uint16_t* ID, int32_t* index) {
  sxSlot* holder = proxy->next->next;
  uint64_t key = uint64_t(holder->value.words.w0 ? uintptr_t(holder->value.words.w0) : 0);
  *index = int32_t(uint32_t(key));
  *ID = uint16_t(key >> 32);
}

}  // namespace

sxSlot* fxAccessProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index) {
  sxSlot* holder = proxy->next->next;
  holder->kind = SX_INTEGER_KIND;
  holder->value.words.w0 = (void*)uintptr_t((uint64_t(ID) << 32) | uint32_t(index));
  return holder->next;
}

void fxProxyGetter(sxMachine* the) {
  sxSlot* proxy = ProxyOfThis(the);
  if (!proxy) return;
  uint16_t ID;
  int32_t index;
  ReadKey(proxy, &ID, &index);
  fxGetProxyProperty(the, proxy, ID, index, the->frame + SX_FRAME_THIS, the->frame + SX_FRAME_RESULT);
}

void fxProxySetter(sxMachine* the) {
  sxSlot* proxy = ProxyOfThis(the);
  if (!proxy || fxArgCount(the) < 1) return;
  uint16_t ID;
  int32_t index;
  ReadKey(proxy, &ID, &index);
  fxSetProxyProperty(the, proxy, ID, index, fxArg(the, 0), the->frame + SX_FRAME_THIS);
}

int fxDefineProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* descriptor, int mask) {
  sxSlot* target = Target(proxy);
  return target ? fxDefineObjectProperty(the, target, ID, index, descriptor, mask) : 0;
}

int fxDeleteProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index) {
  sxSlot* target = Target(proxy);
  return target ? fxDeleteObjectProperty(the, target, ID, index) : 0;
}

int fxGetProxyOwnProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* descriptor) {
  sxSlot* target = Target(proxy);
  if (target) return fxGetObjectOwnProperty(the, target, ID, index, descriptor);
  descriptor->kind = SX_UNDEFINED_KIND;
  descriptor->flag = 0;
  return 0;
}

int fxGetProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* receiver, sxSlot* result) {
  sxSlot* target = Target(proxy);
  if (!target) Revoked(the);
  return fxGetObjectProperty(the, target, ID, index, receiver, result);
}

int fxHasProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index) {
  sxSlot* target = Target(proxy);
  return target ? fxHasObjectProperty(the, target, ID, index) : 0;
}

int fxSetProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* value, sxSlot* receiver) {
  sxSlot* target = Target(proxy);
  if (!target) Revoked(the);
  return fxSetObjectProperty(the, target, ID, index, value, receiver);
}

void fxEachProxyProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, sxSlot* proxy) {
  if (sxSlot* inner = Target(proxy)) fxEachObjectProperty(the, inner, flags, step, context, inner);
}

void fxStepProxyProperty(sxMachine* the, sxSlot* proxy, uint8_t flags, sxStep step, void* context, uint16_t ID,
                         int32_t index, sxSlot* property) {
  if (sxSlot* inner = Target(proxy)) fxStepObjectProperty(the, inner, flags, step, context, ID, index, property);
}

void fxEnumerateProxy(sxMachine* the, sxSlot* proxy) {
  sxSlot* target = Target(proxy);
  if (!target) Revoked(the);
  fxEnumerateObject(the, target);
}

int fxIsProxyExtensible(sxMachine* the, sxSlot* proxy) {
  sxSlot* target = Target(proxy);
  return target ? fxIsObjectExtensible(the, target) : 0;
}

int fxPreventProxyExtensions(sxMachine* the, sxSlot* proxy) {
  sxSlot* target = Target(proxy);
  return target ? fxPreventObjectExtensions(the, target) : 0;
}

int fxGetProxyPrototype(sxMachine* the, sxSlot* proxy, sxSlot* out) {
  sxSlot* target = Target(proxy);
  if (target) return fxGetObjectPrototype(the, target, out);
  out->kind = SX_NULL_KIND;
  return 0;
}

int fxSetProxyPrototype(sxMachine* the, sxSlot* proxy, sxSlot* value) {
  sxSlot* target = Target(proxy);
  return target ? fxSetObjectPrototype(the, target, value) : 0;
}

void fxCallProxy(sxMachine* the, sxSlot* proxy, sxSlot* thisSlot, sxSlot* arguments) {
  sxSlot* target = Target(proxy);
  if (!target) Revoked(the);
  fxCallObject(the, target, thisSlot, arguments);
}

void fxConstructProxy(sxMachine* the, sxSlot* proxy, sxSlot* arguments, sxSlot* newTarget) {
  sxSlot* target = Target(proxy);
  if (!target) Revoked(the);
  sxSlot* made = fxPush(the);
  *made = *newTarget;
  made->next = nullptr;
  if (fxGetInstance(the, made) == proxy) fxReference(the, made, target);
  fxConstructObject(the, target, arguments, made);
  fxPop(the);
}

// Texts of the script as atoms: names and texts of the movie's code stay for
// the player's life; texts made at run time are marked and freed again by a
// collection between actions once nothing reaches them, so a loop building a
// long text keeps only what is still held.
#include <cstring>

#include "ActionRun.h"
#include "Player.h"

namespace {
void Reach(ATOM atom) {
  if (atom && (atom->marks & ATOM_MADE))
    __atomic_or_fetch(&const_cast<HASH<TEXT<char>>::NODE*>(atom)->marks, (unsigned char)ATOM_REACHED,
                      __ATOMIC_RELAXED);
}

void Unreach(ATOM atom) {
  __atomic_and_fetch(&const_cast<HASH<TEXT<char>>::NODE*>(atom)->marks, (unsigned char)~ATOM_REACHED,
                     __ATOMIC_RELAXED);
}

void ReachValue(unsigned kind, long payload) { Reach(EVLT::AtomOf(kind, payload)); }

void ReachObject(const SOBJ& object) {
  for (const LIST<SVRB>::NODE* n = object.members.first; n; n = n->next) {
    Reach(n->item.name);
    ReachValue(n->item.kind, n->item.payload);
  }
}
}  // namespace

ATOM EVLT::Intern(const char* text, long length) {
  if (!player || !text) return nullptr;
  if (length < 0) length = long(std::strlen(text));
  runWork += length >> 6;
  if (length > MaxStringLength) return nullptr;
  int before = player->atoms.count;
  ATOM a = player->Atomize(text, length);
  // Atoms live as long as the player: new ones count against the budget.
  if (a && player->atoms.count != before) Charge(TextBytes(length));
  return a;
}

ATOM EVLT::MakeText(const char* text, long length) {
  if (!player || !text || !player->atoms.IsValid()) return nullptr;
  if (length < 0) length = long(std::strlen(text));
  runWork += length >> 6;
  if (length > MaxStringLength) return nullptr;
  HASH<TEXT<char>>& table = player->atoms;
  if (!table.lock.On()) return nullptr;
  int before = table.count;
  // The text is looked up in place; only a new node copies it.
  TEXT<char> t;
  t.data = const_cast<char*>(text);
  t.count = length;
  auto* node = table.GrantItem(t);
  t.Init();
  bool fresh = node && table.count != before;
  if (fresh) __atomic_or_fetch(&node->marks, (unsigned char)ATOM_MADE, __ATOMIC_ACQ_REL);
  table.lock.Off();
  if (!fresh) return node;
  made.push_back(node);
  Charge(TextBytes(length));
  madeSince += TextBytes(length);
  return node;
}

void EVLT::Collect() {
  madeSince = 0;
  if (!player) return;
  size_t spared = running ? running->spared : 0;
  if (spared >= made.size()) return;

  for (int i = 0; i < top; i++) ReachValue(unsigned(stack[i].kind), stack[i].payload);
  for (const SRGS& r : registers) ReachValue(r.kind, r.payload);
  ReachValue(native.kind, native.payload);
  for (ERUN* run = running; run; run = run->outer) {
    if (run->registers)
      for (int i = 0; i < RegisterCount; i++) ReachValue(run->registers[i].kind, run->registers[i].payload);
    if (run->result) ReachValue(run->result->kind, run->result->payload);
  }
  ReachObject(player->global);
  ReachObject(player->keyObject);
  for (const LIST<SOBJ>::NODE* n = player->objects.first; n; n = n->next) ReachObject(n->item);
  for (const LIST<SFNC>::NODE* n = player->functions.first; n; n = n->next) {
    Reach(n->item.name);
    ReachObject(n->item.parameters);
    ReachObject(n->item.members);
    for (long i = 0; i < n->item.pool.count; i++) Reach(n->item.pool.data[i]);
  }

  HASH<TEXT<char>>& table = player->atoms;
  if (!table.lock.On()) return;
  size_t kept = spared;
  for (size_t i = spared; i < made.size(); i++) {
    ATOM a = made[i];
    unsigned char marks = __atomic_load_n(&a->marks, __ATOMIC_ACQUIRE);
    if (!(marks & ATOM_MADE)) continue;  // kept for good since
    if ((marks & ATOM_REACHED) || a->LayUses() > 0) {
      made[kept++] = a;
      continue;
    }
    long bytes = TextBytes(a->LayItem().count);
    auto* node = const_cast<HASH<TEXT<char>>::NODE*>(a);
    if (table.RemoveNode(node, table.CodeToIndex(node->code))) used -= bytes;
  }
  made.resize(kept);
  for (ATOM a : made) Unreach(a);
  table.lock.Off();
}

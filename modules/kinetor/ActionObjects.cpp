// Script objects: members by name and position, variables seen from a
// timeline, and placed clips seen as script objects.
#include <cstring>
#include <string>
#include <strings.h>

#include "ActionValues.h"
#include "Button.h"
#include "Player.h"
#include "Timeline.h"

SVRB* EVLT::GetMember(SOBJ* object, ATOM name, int position, unsigned flags) {
  if (!object) return nullptr;
  if (position >= 0 && object->kind == SOBJ_ARRAY) {
    LIST<SVRB>::NODE* n = object->members.GetNodeAt(position);
    return n ? &n->item : nullptr;
  }
  if (!name) return nullptr;
  // Dotted names walk member objects one '.' at a time; a loop, so that a
  // long dotted text over objects naming each other cannot deepen the stack.
  const TEXT<char>& whole = name->LayItem();
  const char* rest = whole.data;
  long left = whole.count;
  for (;;) {
    const char* dot = static_cast<const char*>(std::memchr(rest, '.', size_t(left)));
    ATOM head = dot ? Intern(rest, long(dot - rest)) : rest == whole.data ? name : Intern(rest, left);
    SVRB* found = head ? object->FindOwn(head) : nullptr;
    if (!found && head && !(flags & MEMBER_OWN)) found = GetNative(object, head, 0, 0);
    if (!dot || !found || found->kind != KIND_OBJECT) return found;
    object = ObjectOf(found->kind, found->payload);
    if (!object) return nullptr;
    left -= long(dot + 1 - rest);
    rest = dot + 1;
  }
}

SVRB* EVLT::AddMember(SOBJ* object, ATOM name, int position, unsigned kind, long payload) {
  // A freed object (still named by a stale value) takes no members.
  if (!object || object->kind == SOBJ_FREE || stopped) return nullptr;
  if (object->kind == SOBJ_ARRAY && position > 0) {
    // Positions past the cap are refused: an array of 2^31 members would
    // exhaust the memory before the budget could stop it.
    if (position > MaxArrayPosition) return nullptr;
    while (object->members.count < position) {
      if (!Charge(MemberBytes)) return nullptr;
      SVRB pad;
      if (!object->members.AppendItem(&pad)) return nullptr;
    }
  }
  if (!Charge(MemberBytes)) return nullptr;
  SVRB member;
  member.name = name;
  member.Set(kind, payload);
  return object->members.AppendItem(&member);
}

int EVLT::SetMember(SOBJ* object, ATOM name, int position, unsigned kind, long payload) {
  if (!object) return 0;
  if (SVRB* m = GetMember(object, name, position, MEMBER_OWN)) {
    m->Set(kind, payload);
    return 1;
  }
  if (object->kind == SOBJ_CLIP && SetNative(object, name, kind, payload)) return 1;
  SVRB* m = AddMember(object, name, position, KIND_UNDEFINED, 0);
  if (!m) return 0;
  m->Set(kind, payload);
  return 1;
}

void EVLT::RemoveMember(SOBJ* object, ATOM name) {
  if (!object || !name) return;
  // The member as lookups find it (case-blind in older movies).
  SVRB* found = object->FindOwn(name);
  ATOM own = found ? found->name : name;
  for (LIST<SVRB>::NODE* n = object->members.first; n; n = n->next) {
    if (n->item.name != own) continue;
    if (object->kind == SOBJ_ARRAY) {
      n->item.Set(KIND_UNDEFINED, 0);
    } else {
      object->members.RemoveNode(n);
      Refund(1);
    }
    return;
  }
  if (object->kind == SOBJ_CLIP) SetNative(object, name, KIND_UNDEFINED, 0);
}

SVRB* EVLT::FindVariable(ATOM name, TALE* timeline, unsigned flags) {
  if (!name || !player) return nullptr;
  const TEXT<char>& text = name->LayItem();
  if (const char* colon = static_cast<const char*>(std::memchr(text.data, ':', size_t(text.count)))) {
    std::string path(text.data, size_t(colon - text.data));
    if (TALE* t = player->FindStory(timeline, path.c_str()))
      if (SVRB* m = GetMember(t->object, Intern(colon + 1), -1, flags)) return m;
  }
  if (timeline)
    if (SVRB* m = GetMember(timeline->object, name, -1, flags)) return m;
  // A dotted name that starts at _root, _parent, _levelN or _global (a text
  // field's variable such as _root.log) goes from there.
  if (const char* dot = static_cast<const char*>(std::memchr(text.data, '.', size_t(text.count)));
      dot && dot > text.data && text.data[0] == '_') {
    std::string head(text.data, size_t(dot - text.data));
    SOBJ* from = nullptr;
    if (!strcasecmp(head.c_str(), "_global"))
      from = Global();
    else if (!strcasecmp(head.c_str(), "_root") || !strcasecmp(head.c_str(), "_parent") ||
             !strncasecmp(head.c_str(), "_level", 6))
      if (TALE* t = player->FindStory(timeline ? timeline : player->mainTimeline, head.c_str())) from = t->object;
    if (from) return GetMember(from, Intern(dot + 1, long(text.data + text.count - dot - 1)), -1, flags);
  }
  return GetMember(Global(), name, -1, flags);
}

ATOM EVLT::FindVariableText(TALE* timeline, ATOM name) {
  SVRB* m = FindVariable(name, timeline, 0);
  if (!m) return nullptr;
  SVRB copy = *m;
  return Stringize(copy.kind, copy.payload);
}

int EVLT::SetVariableText(TALE* timeline, ATOM name, ATOM value) {
  if (!name) return 0;
  if (SVRB* m = FindVariable(name, timeline, MEMBER_OWN)) {
    m->Set(KIND_STRING, Word(value));
    return 1;
  }
  SOBJ* target = timeline && timeline->object ? timeline->object : Global();
  return SetMember(target, name, -1, KIND_STRING, Word(value));
}

SOBJ* EVLT::Reflect(ROLE* role, TALE* timeline) {
  if (!role || !role->character || !player) return nullptr;
  SFNC* klass = nullptr;
  if (ATOM label = player->FindActorLabel(role->character))
    if (SVRB* m = Global()->FindOwn(label))
      if (m->kind == KIND_FUNCTION) klass = FunctionOf(m->kind, m->payload);
  // A button that shows a sprite needs an object too: the sprite's scripts run on it.
  bool showsSprite = role->character->IsButton() &&
                     static_cast<BTTN*>(role->character)->FindSpriteRecord(STATE_UP | STATE_OVER | STATE_DOWN);
  if (!klass && !role->name && !role->character->IsSprite() && !showsSprite) return nullptr;
  if (!klass && role->character->IsDrawn()) {
    // A named shape stands for its parent clip.
    SOBJ* parent = timeline ? timeline->object : nullptr;
    if (!parent) return nullptr;
    if (SVRB* m = parent->FindOwn(role->name))
      m->Set(KIND_OBJECT, Word(parent));
    else
      AddMember(parent, role->name, -1, KIND_OBJECT, Word(parent));
    return nullptr;
  }
  SOBJ* object = NewObject(SOBJ_CLIP, Word(role));
  if (!object) return nullptr;
  // A renamed clip keeps its timeline: the timeline sees the new object.
  if (role->timeline) role->timeline->object = object;
  if (role->name) {
    SOBJ* parent = timeline ? timeline->object : Global();
    if (parent) {
      if (SVRB* m = parent->FindOwn(role->name))
        m->Set(KIND_OBJECT, Word(object));
      else
        AddMember(parent, role->name, -1, KIND_OBJECT, Word(object));
    }
  }
  if (klass) {
    if (AddMember(object, Predefined(ATOM_CONSTRUCTOR), -1, KIND_FUNCTION, Word(klass)))
      object->flags |= SOBJ_CONSTRUCTED;
    if (SVRB* proto = klass->members.FindOwn(Predefined(ATOM_PROTOTYPE)))
      if (SOBJ* p = ObjectOf(proto->kind, proto->payload)) object->Import(*p);
  }
  return object;
}

int EVLT::Construct(SOBJ* object) {
  if (!object || !(object->flags & SOBJ_CONSTRUCTED)) return 0;
  SVRB* c = object->FindOwn(Predefined(ATOM_CONSTRUCTOR));
  SFNC* f = c ? FunctionOf(c->kind, c->payload) : nullptr;
  return f ? CallFunction(f, object, nullptr) : 0;
}

void EVLT::Unreflect(ROLE* role, TALE* timeline) {
  if (!role || !player) return;
  if (role->name) {
    SOBJ* parent = timeline ? timeline->object : Global();
    if (parent)
      for (LIST<SVRB>::NODE* n = parent->members.first; n; n = n->next)
        if (n->item.name == role->name) {
          parent->members.RemoveNode(n);
          Refund(1);
          break;
        }
  }
  if (role->object) {
    SOBJ* object = role->object;
    role->object = nullptr;
    if (role->timeline && role->timeline->object == object) role->timeline->object = nullptr;
    player->RemoveClipObject(object);
  }
}

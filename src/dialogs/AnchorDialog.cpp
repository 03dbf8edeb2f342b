// The anchor dialog (form 31).
#include "dialogs/AnchorDialog.h"

#include <algorithm>
#include <vector>

#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Uri.h"
#include "dialogs/AddressText.h"
#include "dialogs/DialogIds.h"
#include "docs/DocumentRecord.h"
#include "docs/Publication.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "widgets/Globals.h"

namespace {
// Edits one anchor of the shared browsing store, or makes one from a page or an address. Configure
// takes the target from the tagged value and builds the fields, LoadFields fills them, and
// DumpFields writes them back, appending an entry if the target is not in the list. Groups are
// entries of the same list, and PlaceInGroup keeps a group's anchors in one run behind its entry.
// The store's mutex is held while the groups are collected and while the result is written.
enum : int { LiteralInsertAnchor = 429, LiteralAnchorProperties = 430, LiteralGroup = 431, LiteralComment = 432,
             LiteralAddressField = 279 };
enum : int { AnchorWidth = 520, AnchorHeight = 350, LabelColumn = 100, CommentHeight = 120 };

void FixCaption(TEXT_WDGT& t) {
  t.captionWidth = LabelColumn;
  t.captionFixed = 1;
}
}  // namespace

// Compares addresses without reading the record, so a pointer to an entry that has left the list
// can be passed and gives null.
LIST<ANCH>::NODE* AnchorNode(LIST<ANCH>& list, const ANCH* anchor) {
  if (!anchor) return nullptr;
  for (auto* n = list.first; n; n = n->next)
    if (&n->item == anchor) return n;
  return nullptr;
}

unsigned AnchorId(LIST<ANCH>& list, const ANCH* anchor) {
  LIST<ANCH>::NODE* n = AnchorNode(list, anchor);
  return n ? n->uid : 0;
}

// Does nothing for group 0. If some entry of g stands before the node, the node climbs until it is
// right behind the nearest one: in G(1), a(1), b(2), x, placing x in group 1 gives G, a, x, b. A
// node already inside its block stays put, because the entry before it is of group g.
void PlaceInGroup(LIST<ANCH>& list, LIST<ANCH>::NODE* node, unsigned g) {
  if (!node || !g) return;
  bool before = false;
  for (auto* n = node->previous; n && !before; n = n->previous) before = n->item.group == g;
  if (before) {
    while (node->previous && node->previous->item.group != g) list.MoveNodeUp(node);
    return;
  }
  // The group's block stands after the anchor: the anchor goes to its end
  // (moving up would take it to the head of the list).
  LIST<ANCH>::NODE* entry = list.GetNodeBy(g);
  // A node that is itself the entry of group g has no place to move to.
  if (!entry || entry == node) return;
  // The node is taken out first, so the walk to the block's end cannot meet it.
  list.Detach(node);
  LIST<ANCH>::NODE* last = entry;
  while (last->next && last->next->item.group == g) last = last->next;
  LIST<ANCH>::NODE* after = last->next;
  last->next = node;
  node->previous = last;
  node->next = after;
  if (after) after->previous = node;
}

ANCH_ITEM_FORM::ANCH_ITEM_FORM() : store(&BrowsingStore()) {}

ANCH_ITEM_FORM::~ANCH_ITEM_FORM() { group_field.list.ClearOptions(); }

int ANCH_ITEM_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  // All three are reset so that at most one is set afterwards; LoadFields and DumpFields tell the
  // cases apart by which pointer is not null.
  anchor = nullptr, publication = nullptr, address = nullptr;
  // A value that is no record, has a null pointer or carries another tag is refused with 0 before
  // any widget is set up.
  if (!(value.flags & VRNT::Record) || !value.pointer) return 0;
  if (value.tag == Tag4("ANCH"))
    anchor = static_cast<ANCH*>(value.pointer);
  else if (value.tag == Tag4("PBLC"))
    publication = static_cast<PBLC*>(value.pointer);
  else if (value.tag == VRNT::Addr)
    address = static_cast<ADDR*>(value.pointer);
  else
    return 0;
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  bool inserting = (flags & AnchorInserting) != 0;
  if (label.IsEmpty()) SetLabel(Literals[inserting ? LiteralInsertAnchor : LiteralAnchorProperties], 0);
  SetArea(AREA(0, 0, AnchorWidth, AnchorHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 496, 275, 0);

  group_field.Configure(AnchorGroup, Literals[LiteralGroup], VRNT(), this, WhHistory);
  FixCaption(group_field.text);
  // Row 0 stands for no group. Its empty value has tag 0, so the search in LoadFields passes over
  // it.
  group_field.list.InsertOption(u"", VRNT(), nullptr, -1, 0, 0);
  struct GROUP {
    std::u16string name;
    unsigned id;
  };
  std::vector<GROUP> groups;
  // Names and ids are copied out under the mutex; sorting and filling the list then work on the
  // copies without holding it.
  store->mutex.On();
  for (auto* n = store->anchors.first; n; n = n->next)
    if (n->item.flags & ANCH_GROUP)
      groups.push_back({std::u16string(n->item.name.data ? n->item.name.data : u"", size_t(n->item.name.count)),
                        n->uid});
  store->mutex.Off();
  // Names compare by code unit, so "Zoo" comes before "apple"; groups of equal name keep their
  // order in the store.
  std::stable_sort(groups.begin(), groups.end(), [](const GROUP& a, const GROUP& b) { return a.name < b.name; });
  for (const GROUP& g : groups) {
    VRNT v;
    v.value = long(g.id);
    v.tag = VRNT::Quad;
    group_field.list.InsertOption(g.name.c_str(), v, nullptr, -1, 0, 0);
  }
  group_field.list.SetCurrent(0, 0);
  PAIR size;
  group_field.Planify(size, 456);
  AddMember(&group_field, 32, 32, 456, size.y, 0);

  TEXT_WDGT* fields[3] = {&name_field, &address_field, &comment_field};
  static const int literals[3] = {LiteralNamePrompt, LiteralAddressField, LiteralComment};
  static const unsigned ids[3] = {AnchorName, AnchorAddress, AnchorComment};
  for (int i = 0; i < 3; ++i) {
    // The name field takes the first focus only when inserting, and the comment is the one field
    // with several lines.
    unsigned f = i == 0 ? (inserting ? WhInitialFocus : 0u) : (i == 2 ? unsigned(ThMultiLine) : 0u);
    fields[i]->Configure(ids[i], Literals[literals[i]], VRNT(), this, f);
    FixCaption(*fields[i]);
    PAIR s;
    fields[i]->Planify(s, 456);
    AddMember(fields[i], 0, 10, 456, i == 2 ? CommentHeight : s.y, MfLeftOfPrevious | MfBottomOfPrevious);
  }
  ok_button.Configure(DialogOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok_button, 256, 305, 120, 30, 0);
  cancel_button.Configure(DialogCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_button, 388, 305, 120, 30, 0);
  return 1;
}

void ANCH_ITEM_FORM::LoadFields(unsigned phase) {
  // An existing anchor shows its own group, even when that is 0. A page or address starts with the
  // group DumpFields stored last.
  unsigned g = anchor ? anchor->group : unsigned(Global.anchorChoice);
  if (g) {
    LIST_WDGT& list = group_field.list;
    for (int i = 0; i < list.optionCount; ++i) {
      VRNT const& v = list.LayOptionValue(i);
      if (v.tag == VRNT::Quad && unsigned(v.value) == g) {
        list.SetCurrent(i, 0);
        VRNT shown;
        shown.Assign(list.LayOptionLabel(i));
        group_field.SetValue(shown, 0);
        break;
      }
    }
  }
  TEXT<char16_t> name, where, comment;
  if (anchor) {
    name = anchor->name, where = anchor->address, comment = anchor->comment;
  } else if (publication) {
    name = publication->title;
    TEXT<char> full;
    if (publication->document) publication->document->address.LayFullAddress(full);
    where.Load(reinterpret_cast<const unsigned char*>(full.data), full.count);
  } else if (address) {
    VRNT v(address, VRNT::Addr, VRNT::Record);
    where.Load(v);
  }
  // Stripped before it is shown; DumpFields strips again, because a password can be typed into the
  // field.
  HidePassword(where);
  VRNT v;
  name_field.SetValue(v.Assign(name), 0);
  address_field.SetValue(v.Assign(where), 0);
  comment_field.SetValue(v.Assign(comment), 0);
  WDGT_MNGR::LoadFields(phase);
}

void ANCH_ITEM_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (!(code & WnClick)) return;
  if (memberId == DialogOk)
    Conclude(CbAccepted);
  else if (memberId == DialogCancel)
    Conclude(CbCancelled);
}

unsigned ANCH_ITEM_FORM::DumpFields(unsigned) {
  TEXT<char16_t> groupName(group_field.text.text);
  TEXT<char16_t> name(name_field.text), where(address_field.text), comment(comment_field.text);
  HidePassword(where);
  LIST<ANCH>& list = store->anchors;
  store->mutex.On();
  // An anchor that was removed while the dialog was open is not found, just like a null one, so
  // the input goes into a new entry.
  LIST<ANCH>::NODE* node = AnchorNode(list, anchor);
  if (!node) {
    ANCH fresh;
    node = list.AppendItem(&fresh).node;
  }
  if (node) {
    unsigned g = 0;
    if (groupName.count) {
      // The typed name decides, not the id of the chosen row. An exact match joins the first group
      // of that name, and any other name makes a new group.
      for (auto* n = list.first; n && !g; n = n->next)
        if ((n->item.flags & ANCH_GROUP) && n->item.name == groupName) g = n->uid;
      if (!g) {
        ANCH entry;
        entry.name = groupName;
        entry.flags = ANCH_GROUP | ANCH_EXPANDED;
        // Counts the entries before the node, so that the group entry goes in directly ahead of
        // it: with the node at index 3, the group takes 3 and the node moves to 4.
        int at = 0;
        for (auto* n = list.first; n && n != node; n = n->next) ++at;
        LIST<ANCH>::NODE* made = list.InsertItem(&entry, at).node;
        if (made) {
          // A group entry carries its own id as its group, so PlaceInGroup sees it as part of the
          // block even while the group has no anchors.
          made->item.group = made->uid;
          g = made->uid;
        }
      }
    }
    PlaceInGroup(list, node, g);
    Global.anchorChoice = int(g);
    ANCH& a = node->item;
    a.group = g;
    a.name = name;
    a.address = where;
    a.comment = comment;
    // An edited anchor keeps the icon path it had; just a page brings a new one.
    if (publication) a.iconPath = publication->icon;
  }
  store->mutex.Off();
  return 0;
}

WDGT_MNGR* MakeAnchorDialog() { return new ANCH_ITEM_FORM; }

// The nodes of a document tree: HTML_NODE (parent, next sibling and first
// child links, depth, tag and flag bytes), the root HTML_ROOT (which also
// serves as the holder of removed nodes) and the text record HTML_TEXT.
// Elements are HTML_ELMT (HtmlElement.h). Every walk here is a loop, never a
// recursion, so the depth of a tree costs no stack.
#pragma once
#include <cstdint>

#include "core/Hash.h"
#include "core/Text.h"

class HTML_TREE;
class HTML_ELMT;
class PAGE;

// An atom: the one node of the page's atom table for a text.
using ATOM = HASH<TEXT<char16_t>>::NODE;

// An attribute without a slot: name atom (as written) and value atom.
struct HTKV {
  ATOM* name;
  ATOM* value;
};

// The head of a layout box the composer keeps for a node: boxes of one list
// are linked by next; mark tells that the box belongs to a node.
struct HTML_BOX {
  HTML_BOX* next;
  unsigned mark;
  int area[4];  // left, top, right, bottom
};

enum : unsigned char {
  HTML_KIND_CONTAINER = 0,
  HTML_KIND_ROOT = 1,
  HTML_KIND_ELEMENT = 2,
  HTML_KIND_TEXT = 3,
};

// Node flag bits.
enum : unsigned char {
  HTML_NODE_BASIC = 0x1,       // html, head or body made by the tree itself
  HTML_NODE_IN_DOCUMENT = 0x2,
  HTML_NODE_PLACED = 0x4,      // linked under a parent other than the holder
  HTML_NODE_SEARCHABLE = 0x8,  // an element with an id lies in this subtree
  // 0x10 is the script bindings' own (shadow roots).
  HTML_NODE_GENERATED = 0x20,
  HTML_NODE_KEPT_LAST = 0x40,  // ordinary appends go before it
  HTML_NODE_REMOVED = 0x80,
};

enum : unsigned {
  HTML_DEPTH_HOLDER = 64,
  HTML_DEPTH_LIMIT = 250,  // attaches deeper than this are refused
  HTML_DEPTH_MAX = 255,
};

// Flags of LayFullText and HasHooking.
enum : unsigned {
  HTML_TEXT_RENDERED_ONLY = 1,
  HTML_HOOK_OWN_DOCUMENT = 4,
};

class HTML_NODE {
public:
  // What a walk over the tree reads of every node (its kind, its links and
  // an element's change bits) comes first, in as few cache lines as can be.
  unsigned char kind = HTML_KIND_CONTAINER;
  unsigned char depth = 0;
  unsigned char tag = 0;
  unsigned char flags = 0;
  unsigned redraw = 0;  // an element's changes to lay out and paint (HTML_REDRAW_*)
  HTML_NODE* stem = nullptr;
  HTML_NODE* peer = nullptr;
  HTML_NODE* branch = nullptr;
  HTML_NODE* lastBranch = nullptr;  // the last child, kept by the tree's links
  // Kept by the page composer; an element keeps its referrer-policy code in word.
  int number = 0;
  unsigned word = 0;
  void* layout = nullptr;
  HTML_BOX* boxes[2] = {nullptr, nullptr};
  uint32_t pool = 0;           // serial of the tree pool it was made in; 0: the heap
  unsigned watched = 0;        // kinds of change script observers watch here
  uint64_t hooked = 0;         // bit n: a handler for hook id n
  void* reflection = nullptr;  // the node's script object, kept by the script host

  HTML_NODE() = default;
  explicit HTML_NODE(unsigned char k) : kind(k) {}
  HTML_NODE(const HTML_NODE&) = delete;
  HTML_NODE& operator=(const HTML_NODE&) = delete;
  virtual ~HTML_NODE() {}

  unsigned LayTag() const { return tag; }
  void SetTag(unsigned t) { tag = (unsigned char)t; }
  unsigned LayDepth() const { return depth; }
  HTML_NODE* LayStem() const { return stem; }
  HTML_NODE* LayNextPeer() const { return peer; }
  HTML_NODE* LayFirstBranch() const { return branch; }
  bool IsElement() const { return kind == HTML_KIND_ELEMENT; }
  bool IsRecord() const { return kind == HTML_KIND_TEXT; }
  HTML_ELMT* AsElement();
  const HTML_ELMT* AsElement() const;
  HTML_ELMT* LayStemElement() const;

  // Next node in document order, or null at the end.
  HTML_NODE* LayNextNode() const;
  // Next node in document order that lies inside bound's subtree, or null.
  HTML_NODE* LayNextNodeWithin(const HTML_NODE* bound) const;
  // Next node after this one's subtree inside bound's subtree, or null.
  HTML_NODE* LaySkipNodeWithin(const HTML_NODE* bound) const;
  int Contains(const HTML_NODE* node) const;
  void SetSearchable();
  HTML_ELMT* FindAncestor(unsigned tag) const;
  HTML_ELMT* FindAncestorAs(unsigned mask) const;
  HTML_NODE* FindCommonAncestor(HTML_NODE* node);
  HTML_ELMT* FindBranch(unsigned tag) const;
  HTML_ELMT* FindBranchAs(unsigned mask) const;
  HTML_ELMT* FindDescendant(unsigned tag) const;
  HTML_ELMT* FindDescendant(const ATOM* id) const;
  class HTML_TEXT* FindNextRecord(const HTML_NODE* text) const;
  int IsSingleProduct() const;
  int LaySeriesRange(unsigned tag, int modulus) const;
  int IsSeriesLast(unsigned tag) const;
  int IsSeriesSingular(unsigned tag) const;
  long LayFullText(TEXT<char16_t>& text, unsigned flags) const;
  int HasHooking(unsigned hook, unsigned flags) const;
};

class HTML_ROOT : public HTML_NODE {
public:
  HTML_TREE* tree = nullptr;
  PAGE* page = nullptr;
  HTML_ELMT* frame = nullptr;  // the embedding element of the parent document

  HTML_ROOT() : HTML_NODE(HTML_KIND_ROOT) {}
};

class HTML_TEXT : public HTML_NODE {
public:
  TEXT<char16_t> text;
  // Generated text: the counter it shows (its name's number; for counters()
  // the separator's name above it), 0 for literal text.
  unsigned counter = 0;
  unsigned char counterShape = 0;  // and the list marker code it is written in (0: decimal, 0xFF: none)

  HTML_TEXT() : HTML_NODE(HTML_KIND_TEXT) {}
};

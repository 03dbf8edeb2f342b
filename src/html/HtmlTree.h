// HTML_TREE: owns every node of a document. Removed nodes are parked under
// the holder and freed only when the tree is torn down, so pointers held by
// scripts and the composer stay valid for the tree's life. It is also the
// parser's client (HTML_FCTR) that builds elements and text records.
#pragma once
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"

struct HTML_NODE_POOL;

// The parser's client: the calls the parser makes while it reads markup.
class HTML_FCTR {
public:
  virtual ~HTML_FCTR() {}
  // values: 24 atoms by attribute number, or null; others: up to 24 entries
  // ended by a null name, or null; hooks: 56 atoms by hook id, or null.
  virtual HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                                  HTML_NODE* parent) = 0;
  // own: 1 when closed by its own end tag, 0 when closed implicitly.
  virtual void OnClosingTag(unsigned tag, HTML_NODE* node, int own) = 0;
  virtual void OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) = 0;
  virtual void OnNewCharset(const char16_t* name) = 0;
};

// Attach modes (low 16 bits; mode 2 takes a position in the high 16 bits).
enum : unsigned {
  HTML_ATTACH_BEFORE = 0,
  HTML_ATTACH_AFTER = 1,
  HTML_ATTACH_AT = 2,
  HTML_ATTACH_FIRST = 3,
  HTML_ATTACH_LAST = 4,
  HTML_ATTACH_HOLDER = 5,
};

enum : int {
  HTML_TREE_NORMAL = 0,
  HTML_TREE_TEARDOWN = 2,
};

enum : unsigned {
  HTML_CLONE_DEEP = 1,
};

// What the tree asks of the page that owns it; the documents layer sets it.
struct HTML_PAGE_HOOKS {
  void (*forgetElement)(PAGE* page, HTML_ELMT* element);  // drop the page's references
  HTML_ELMT* (*frameElement)(PAGE* page);                 // the embedding element, or null
  // The subtree at top is about to be freed while the page lives on: drop
  // every reference to any of its nodes.
  void (*forgetSubtree)(PAGE* page, HTML_NODE* top);
};
void RegisterPageHooks(const HTML_PAGE_HOOKS* hooks);

// A count of the links made and broken in every tree of the program: what
// was learned of a tree's shape (a collection's length, the position of an
// item) holds while it stays the same.
uint64_t HtmlTreeEditStamp();

class HTML_TREE : public HTML_FCTR {
public:
  HTML_ROOT* root;
  HTML_ROOT* holder;
  int count;  // attaches minus detaches
  int state;

  HTML_TREE() { Init(); }
  ~HTML_TREE() override;
  HTML_TREE(const HTML_TREE&) = delete;
  HTML_TREE& operator=(const HTML_TREE&) = delete;

  void Init() {
    root = holder = nullptr;
    count = 0;
    state = HTML_TREE_NORMAL;
  }
  void Free();
  // From here on the tree makes its nodes in a pool of its own, in the order
  // they are made (a growing arena: blocks up to 2 MiB, advised as huge
  // pages), given back in one step when the tree is torn down instead of one
  // allocation and one free per node. A node of the pool that scripts move
  // into another tree is ended by that tree; the pool's memory goes back
  // once every tree that holds one of its nodes was torn down. Nodes made by
  // others and linked in are still freed one by one. 0 when out of memory.
  int UseArena();
  // Whether node was made in a pool (freed with it, never alone).
  bool IsPooled(const HTML_NODE* node) const { return node && node->pool != 0; }
  // (Re)builds the tree: with a page, root, html, head and body; null when out of memory.
  HTML_ROOT* Configure(PAGE* page);

  HTML_ELMT* InsertElement(HTML_NODE* reference, unsigned mode);
  HTML_TEXT* InsertRecord(HTML_NODE* reference, unsigned mode);
  HTML_NODE* InsertNode(HTML_NODE* reference, unsigned mode);
  int Attach(HTML_NODE* node, HTML_NODE* reference, unsigned mode);
  // Whether node's subtree stays within HTML_DEPTH_LIMIT under parent (the
  // holder takes any).
  bool Fits(const HTML_NODE* node, const HTML_NODE* parent) const;
  int ChainBranch(HTML_NODE* node, HTML_NODE* parent, int position);
  int ChainBefore(HTML_NODE* node, HTML_NODE* reference);
  int ChainAfter(HTML_NODE* node, HTML_NODE* reference);
  void Detach(HTML_NODE* node);
  void SetDepth(HTML_NODE* node, unsigned depth, unsigned inDocument);
  int MoveFirstBranch(HTML_NODE* node);
  int MoveLastBranch(HTML_NODE* node);
  void RemoveNode(HTML_NODE* node);
  // Before a tree is freed while its page lives on (a document of the
  // page's scripts): the page lets go of every node, linked or removed.
  void ReleaseFromPage();
  void PurgeNode(HTML_NODE* node, int selector);
  HTML_NODE* Clone(const HTML_NODE* node, unsigned flags);
  void NormalizeElement(HTML_ELMT* element);
  int NormalizeTemplate(HTML_ELMT* element);
  HTML_ELMT* LayBasicNode(unsigned tag) const;
  HTML_ELMT* FindElement(const ATOM* id) const;
  HTML_ELMT* FindNamedElement(const ATOM* name) const;

  HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                          HTML_NODE* parent) override;
  void OnClosingTag(unsigned, HTML_NODE*, int) override {}
  void OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) override;
  void OnNewCharset(const char16_t*) override {}

private:
  HTML_NODE_POOL* pool = nullptr;   // the pool new nodes come from
  bool pooling = false;             // set by UseArena: a pool is made again after Free
  HTML_NODE_POOL** held = nullptr;  // other pools whose nodes were linked in here
  int heldCount = 0, heldRoom = 0;

  template<class N> N* MakeNode();
  int HoldPools(const HTML_NODE* node);
  void ReleasePools();
  void DropNode(HTML_NODE* node);
  template<class N> N* Inserted(N* node, HTML_NODE* reference, unsigned mode);
  int Link(HTML_NODE* node, HTML_NODE* parent, HTML_NODE* after, bool first);
  HTML_ELMT* MakeBasic(HTML_NODE* parent, HTML_NODE* after, unsigned tag);
  void DeleteSubtree(HTML_NODE* node);
  void AppendChild(HTML_NODE* parent, HTML_NODE* node);
};

// The child after which an appended node goes: the last child before the
// first kept-last child (scanning from the second child), or null when the
// parent has no children.
HTML_NODE* HtmlAppendPoint(const HTML_NODE* parent);

// Scope records, name lookup, and the hoisting and binding operations of
// the node classes that open scopes, declare or use names.
#include "Scope.h"

#include <cstdio>

namespace {

// Turns the symbol id back into text through its atom; an id without an atom passes null on as the
// text. The node given supplies the place of the error, so callers choose which of two clashing
// declarations is blamed.
void Report(sxParser* parser, const sxNode* at, const char* format, uint16_t id) {
  sxSlot* key = fxReadAtom(parser->machine, id);
  fxReportParserError(parser, 0, (sxNode*)at, SX_PARSER_EARLY_ERROR, format,
                      fxTraceToBytes(key ? key->value.key.string : nullptr));
}

// Also used on access, define and import-made nodes, so these node types must keep symbol,
// declaration and the list link at the same offsets as sxDeclareNode. Changing one layout breaks
// lookups on the others.
sxDeclareNode* Declare(sxNode* node) { return (sxDeclareNode*)node; }
uint16_t SymbolOf(sxNode* node) { return fxSymbolOf(Declare(node)->symbol); }

void Hoist(sxNode* node, sxHoister* hoister) { fxNodeDispatchHoist(node, hoister); }
void Bind(sxNode* node, sxBinder* binder) { fxNodeDispatchBind(node, binder); }

void HoistList(sxNodeList* list, sxHoister* hoister) {
  for (sxNode* item = list ? list->first : nullptr; item; item = item->next) Hoist(item, hoister);
}
void BindList(sxNodeList* list, sxBinder* binder) {
  for (sxNode* item = list ? list->first : nullptr; item; item = item->next) Bind(item, binder);
}

bool IsFunctionLike(int16_t kind) {
  return kind == SX_TOKEN_FUNCTION || kind == SX_TOKEN_GENERATOR || kind == SX_TOKEN_HOST;
}

// Declared ahead because it and Unparenthesized call each other: naming unwraps parentheses, and
// unwrapping names the last item of a comma list.
void NameAfter(sxNode* value, sxNode* symbol, sxParser* parser);

// A parenthesized function is still anonymous; the last of a comma list is
// not: it is named "" here, so that nothing names it later. Answers the
// value within parentheses, or null after a comma list.
sxNode* Unparenthesized(sxNode* value, sxParser* parser) {
  // Nested parentheses are lists of one item, so ((function(){})) goes round twice before the
  // function itself is reached.
  while (value && fxNodeKind(value) == SX_TOKEN_EXPRESSIONS) {
    sxNodeList* items = ((sxItemsNode*)value)->items;
    if (!items || !items->length) return nullptr;
    if (items->length != 1) {
      sxNode* last = items->first;
      while (last->next) last = last->next;
      // NameAfter tests whether a symbol node is present, not what it spells. A node holding the
      // empty name therefore occupies the place, and a later NameAfter on the same function leaves
      // it alone.
      sxNode* empty = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxNode));
      empty->path = fxNewParserSymbol(parser, u"");
      NameAfter(last, empty, parser);
      return nullptr;
    }
    value = items->first;
  }
  return value;
}

// An anonymous function or class value takes the name of what it is bound to.
void NameAfter(sxNode* value, sxNode* symbol, sxParser* parser) {
  if (!symbol || !value) return;
  value = Unparenthesized(value, parser);
  if (!value) return;
  // A name already written in the source, or given by an earlier call, is kept: each branch fills
  // the symbol just when it is null. Values of other kinds are left untouched.
  int16_t kind = fxNodeKind(value);
  if (kind == SX_TOKEN_CLASS) {
    sxClassNode* klass = (sxClassNode*)value;
    if (!klass->symbol) klass->symbol = symbol;
  } else if (kind == SX_TOKEN_FUNCTION || kind == SX_TOKEN_GENERATOR) {
    sxFunctionNode* function = (sxFunctionNode*)value;
    if (!function->symbol) function->symbol = symbol;
  } else if (kind == SX_TOKEN_HOST) {
    sxHostNode* host = (sxHostNode*)value;
    if (!host->symbol) host->symbol = symbol;
  }
}

// Copies the method, getter and setter marks of a member onto its function.
// In an object literal "__proto__: value" sets the prototype and names nothing.
void MarkMemberFunction(sxNode* member, sxParser* parser, bool literal) {
  // Must run before the member is bound. Binding the function checks getter and setter parameter
  // counts by these marks, and binding a class hands its name on to its constructor.
  int16_t kind = fxNodeKind(member);
  if (kind != SX_TOKEN_PROPERTY && kind != SX_TOKEN_PROPERTY_AT) return;
  sxNode* value = ((sxPairNode*)member)->value;
  // Zero stands for a key unknown until run time, which leads to the unwrapping branch below
  // instead of naming.
  uint16_t key = kind == SX_TOKEN_PROPERTY ? fxSymbolOf(((sxPairNode*)member)->key) : 0;
  // Leaves before the marks are copied as well as before naming. A concise method written
  // __proto__() {} is an ordinary member and goes on.
  if (literal && key == SX_PARSER_ID_PROTO && !(member->flags & SX_MARK_CONCISE)) return;
  // A method takes its property's name.
  if (key)
    NameAfter(value, ((sxPairNode*)member)->key, parser);
  else
    Unparenthesized(value, parser);  // a computed key names it when it is defined
  // Tests the value as written, still in its parentheses: for a: (function(){}) the kind is that
  // of the list, so the function gets a name but no marks.
  if (!IsFunctionLike(fxNodeKind(value))) return;
  value->flags |= member->flags & 0x2001800;
}

// Bound between entering and finishing a scope.
template <class BODY>
void InScope(sxScope* scope, sxBinder* binder, BODY body) {
  // The order matters: slots for the declarations are reserved first, then function definitions
  // are bound ahead of the statements, and the slots are released last. A define node met again
  // inside the body returns at once because of its bound mark.
  fxScopeBinding(scope, binder);
  fxScopeBindDefineNodes(scope, binder);
  body();
  fxScopeBound(scope, binder);
}

}  // namespace

// ---- Scopes -------------------------------------------------------------------

void fxParserHoist(sxParser* parser) {
  if (parser->error || !parser->top) return;
  // Starts zeroed, so the first scope made has no parent and that null ends later walks up the
  // chain.
  sxHoister hoister{};
  hoister.parser = parser;
  Hoist(parser->top, &hoister);
}

// Relies on the scopes that fxParserHoist hung on the nodes, so it must come second. A parser that
// already carries an error is not bound at all.
void fxParserBind(sxParser* parser) {
  if (parser->error || !parser->top) return;
  sxBinder binder{};
  binder.parser = parser;
  Bind(parser->top, &binder);
}

// Makes the new scope current, so a call must be paired with fxScopeHoisted, which puts the parent
// back. The memory comes cleared: lists, counts and the table start empty. Strictness is copied
// from the owner node at this moment.
sxScope* fxScopeNew(sxHoister* hoister, sxNode* owner, int16_t kind) {
  sxScope* scope = (sxScope*)fxNewParserChunkClear(hoister->parser, sizeof(sxScope));
  scope->parser = hoister->parser;
  scope->parent = hoister->scope;
  scope->kind = kind;
  scope->flags = owner->flags & SX_PARSE_STRICT;
  scope->owner = owner;
  hoister->scope = scope;
  return scope;
}

// Settles how many declarations need a slot once the scope's contents are known, then returns to
// the parent. Binding reserves slots from declarationCount, so the adjustments here decide the
// frame's size.
sxScope* fxScopeHoisted(sxScope* scope, sxHoister* hoister) {
  switch (scope->kind) {
    case SX_TOKEN_EVAL:
      // In sloppy eval code a var takes no slot, since fxScopeLookup leaves such names unresolved
      // there. The node stays in the list and just the count drops: "var a; let b" goes from 2 to
      // 1. In strict eval code vars keep their slots.
      if (!(scope->flags & SX_PARSE_STRICT))
        for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode)
          if (fxNodeKind(node) == SX_TOKEN_VAR) scope->declarationCount--;
      break;
    case SX_TOKEN_FUNCTION:
    case SX_TOKEN_MODULE:
    case SX_TOKEN_WITH:
      break;
    case SX_TOKEN_PROGRAM:
      // Names of a program are not resolved to slots: fxScopeLookup stops at this kind without an
      // answer, so no room is reserved for them.
      scope->declarationCount = 0;
      break;
    default: {
      // Markers of var declarations leave the block.
      sxNode** link = &scope->firstDeclaration;
      sxNode* last = nullptr;
      // Walks by the address of the link, so taking out the first node needs no special case. A
      // marker left behind would cost a slot and would also catch lookups meant for the var
      // further out.
      while (sxNode* node = *link) {
        if (fxNodeKind(node) == 0) {
          *link = Declare(node)->nextDeclareNode;
          scope->declarationCount--;
        } else {
          last = node;
          link = &Declare(node)->nextDeclareNode;
        }
      }
      // Both would otherwise still point at markers: last is the final node kept, or null when
      // none was, and the table is dropped so that a later search makes a new one.
      scope->lastDeclaration = last;
      scope->table = nullptr;
      break;
    }
  }
  hoister->scope = scope->parent;
  return scope->parent;
}

namespace {

// Lists shorter than this are searched node by node. A table is made by the first search that
// misses after walking at least this many.
constexpr int32_t kLinearDeclarations = 16;

// Enters a declaration in the table; in an eval scope the newest of a name
// wins (it heads the list), elsewhere the first.
void TablePut(sxScope* scope, sxNode* declaration) {
  uint16_t id = SymbolOf(declaration);
  // The table size is a power of two, so the mask replaces a division. Collisions move on to the
  // next place and wrap round; the loop ends because the table is kept at most half full.
  uint32_t mask = uint32_t(scope->tableSize - 1);
  for (uint32_t at = (id * 2654435761u) & mask;; at = (at + 1) & mask) {
    sxNode* entry = scope->table[at];
    if (!entry) {
      scope->table[at] = declaration;
      scope->tableCount++;
      return;
    }
    if (SymbolOf(entry) == id) {
      if (scope->kind == SX_TOKEN_EVAL) scope->table[at] = declaration;
      return;
    }
  }
}

// Sizes the table to at least twice the count, starting at 64: 32 names fit in 64 places, while 40
// need 80 and so get 128. A former table is simply left in the parser's chunk memory.
void TableBuild(sxScope* scope, int32_t count) {
  int32_t size = 64;
  while (size < count * 2) size *= 2;
  scope->table = (sxNode**)fxNewParserChunkClear(scope->parser, size * int32_t(sizeof(sxNode*)));
  scope->tableSize = size;
  scope->tableCount = 0;
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) TablePut(scope, node);
}

}  // namespace

// Does not look for duplicates; callers search first and decide what a clash means. The node is
// linked in place through its own nextDeclareNode, so it can belong to one scope's list at a time.
void fxScopeAddDeclareNode(sxScope* scope, sxNode* declaration) {
  scope->declarationCount++;
  // Eval scopes put the new node at the head, so a walk of the list meets the newest first; the
  // other scopes keep source order. In an eval scope lastDeclaration therefore stays on the node
  // that was added first.
  if (scope->kind == SX_TOKEN_EVAL) {
    Declare(declaration)->nextDeclareNode = scope->firstDeclaration;
    scope->firstDeclaration = declaration;
    if (!scope->lastDeclaration) scope->lastDeclaration = declaration;
  } else {
    if (scope->lastDeclaration)
      Declare(scope->lastDeclaration)->nextDeclareNode = declaration;
    else
      scope->firstDeclaration = declaration;
    scope->lastDeclaration = declaration;
  }
  if (scope->table) {
    // Keeps the table at most half full. With 64 places the 33rd distinct name gives 66, over 64,
    // and the table is rebuilt with 128. The node is already in the list by now, so the rebuild
    // enters it too.
    if ((scope->tableCount + 1) * 2 > scope->tableSize)
      TableBuild(scope, scope->tableCount + 1);
    else
      TablePut(scope, declaration);
  }
}

// Searches this one scope and answers null when the name is not there; climbing to parents is the
// work of fxScopeLookup. Markers of kind 0 and closure entries are answered like other
// declarations, so callers check the kind where it matters.
sxNode* fxScopeGetDeclareNode(sxScope* scope, uint16_t id) {
  if (!scope->table) {
    int32_t count = 0;
    for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode, count++)
      if (SymbolOf(node) == id) return node;
    if (count < kLinearDeclarations) return nullptr;
    // The walk has just proved the name absent, so the table is built for later searches and null
    // is answered without probing it.
    TableBuild(scope, count);
    return nullptr;
  }
  uint32_t mask = uint32_t(scope->tableSize - 1);
  for (uint32_t at = (id * 2654435761u) & mask;; at = (at + 1) & mask) {
    sxNode* entry = scope->table[at];
    // An empty place ends the probe: entries are not taken out singly, since removing a
    // declaration discards the whole table.
    if (!entry) return nullptr;
    if (SymbolOf(entry) == id) return entry;
  }
}

// Define nodes have a link of their own, nextDefineNode, so one node can stand in this list and in
// the declaration list together. Source order is kept: of two functions with one name, the later
// is defined last.
void fxScopeAddDefineNode(sxScope* scope, sxNode* define) {
  scope->defineCount++;
  if (scope->lastDefine)
    ((sxDefineNode*)scope->lastDefine)->nextDefineNode = define;
  else
    scope->firstDefine = define;
  scope->lastDefine = define;
}

// A direct eval can name variables of any scope around it, so the mark goes up to the outermost.
// fxScopeBound reads it to have those declarations captured.
void fxScopeEval(sxScope* scope) {
  for (; scope; scope = scope->parent) scope->flags |= SX_SCOPE_EVAL;
}

// Sets the parent again from the binder rather than trusting the one from hoisting. This is how
// the scope of template sites, put in between during binding, comes into the chain of the
// functions below it.
void fxScopeBinding(sxScope* scope, sxBinder* binder) {
  scope->parent = binder->scope;
  binder->scope = scope;
  fxBinderPushVariables(binder, scope->declarationCount);
}

void fxScopeBindDefineNodes(sxScope* scope, sxBinder* binder) {
  for (sxNode* define = scope->firstDefine; define; define = ((sxDefineNode*)define)->nextDefineNode) Bind(define, binder);
}

sxScope* fxScopeBound(sxScope* scope, sxBinder* binder) {
  // Eval code may read these variables by name at run time, so each is treated as captured even
  // when no function in the source uses it.
  if (scope->flags & SX_SCOPE_EVAL)
    for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode)
      node->flags |= SX_DECLARATION_CAPTURED;
  // Variables of a module count as captured and outside whether or not they are exported.
  if (scope->kind == SX_TOKEN_MODULE)
    for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode)
      node->flags |= SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE;
  // Closure entries added while the contents were bound raised declarationCount after its slots
  // were pushed. Adding them here makes the pop below balance: 2 declarations and 1 entry give
  // level 2, then 3, then 0. The peak grows by the same number to leave room for them.
  binder->level += scope->closureCount;
  binder->maximum += scope->closureCount;
  if (scope->kind != SX_TOKEN_PROGRAM) fxBinderPopVariables(binder, scope->declarationCount);
  binder->scope = scope->parent;
  return scope->parent;
}

// Leaves its answer in the node's declaration; no answer means the name is looked up at run time.
// closure is nonzero once a function or with scope lies between the use and the scope searched,
// which marks the variable found as captured.
void fxScopeLookup(sxScope* scope, sxNode* node, int closure) {
  uint16_t id = SymbolOf(node);
  sxParser* parser = scope->parser;
  switch (scope->kind) {
    case SX_TOKEN_EVAL: {
      sxNode* found = fxScopeGetDeclareNode(scope, id);
      int16_t kind = fxNodeKind(found);
      // In sloppy eval code just the lexical declarations resolve; a var or function stays a
      // lookup by name. Strict eval code resolves these too. Either way the search ends here and
      // does not go on to a parent.
      if (found && ((kind != SX_TOKEN_VAR && kind != SX_TOKEN_DEFINE) || (scope->flags & SX_PARSE_STRICT)))
        Declare(node)->declaration = found;
      return;
    }
    case SX_TOKEN_PROGRAM:
      return;
    // The object may have a property of this name at run time, so the use is left unresolved at
    // the end. The variable outside is still looked up, marked captured and given an entry here,
    // so that the name can be found when the object lacks it.
    case SX_TOKEN_WITH: {
      if (!scope->parent) return;
      fxScopeLookup(scope->parent, node, 1);
      sxNode* outer = Declare(node)->declaration;
      // One entry per name is enough, and a declaration already marked outside gets none.
      if (outer && !(outer->flags & SX_DECLARATION_OUTSIDE) && !fxScopeGetDeclareNode(scope, id)) {
        sxNode* entry = fxDeclareNodeNew(parser, 0, Declare(outer)->symbol);
        entry->flags |= SX_DECLARATION_OUTSIDE;
        entry->line = outer->line;
        Declare(entry)->declaration = outer;
        fxScopeAddDeclareNode(scope, entry);
        scope->closureCount++;
      }
      Declare(node)->declaration = nullptr;
      return;
    }
    default:
      break;
  }
  if (sxNode* found = fxScopeGetDeclareNode(scope, id)) {
    // The function's own name could be hidden by a var that eval code adds, so uses of it stay
    // lookups by name. The node itself is exempt: the definition that sets the name must still
    // find its slot.
    if (found != node && fxScopeSelfNameHidable(scope, found)) return;
    if (closure) found->flags |= SX_DECLARATION_CAPTURED;
    // Uses of arguments are sorted into two kinds: the list of f.apply(t, arguments), marked
    // beforehand by MarkApplyList, and the rest. One variable can collect both flags.
    if (id == SX_PARSER_ID_ARGUMENTS)
      found->flags |= fxNodeKind(node) == SX_TOKEN_ACCESS && (node->flags & SX_ACCESS_APPLY_LIST)
                          ? SX_DECLARATION_APPLY_READ
                          : SX_DECLARATION_OTHER_READ;
    Declare(node)->declaration = found;
    return;
  }
  if (!scope->parent) return;
  // Eval code of the body may hide a parameter behind a var of its own.
  if (fxScopeBodyEvalApart(scope)) return;
  if (scope->kind == SX_TOKEN_FUNCTION) {
    sxNode* owner = scope->owner;
    // In sloppy code a direct eval in this function may add a var of any name, so a name not
    // declared here cannot be tied to an outer variable.
    if ((owner->flags & SX_SCOPE_EVAL) && !(owner->flags & SX_PARSE_STRICT)) return;
    // The recursion gives each function crossed an entry of its own. If h inside g uses x declared
    // around g, g gets an entry pointing at x and h gets one pointing at g's. The next use of x in
    // h finds the entry and adds nothing.
    fxScopeLookup(scope->parent, node, 1);
    sxNode* outer = Declare(node)->declaration;
    // Nothing resolved further out, as with a global name: the use stays unresolved and no entry
    // is made.
    if (!outer) return;
    sxNode* entry = fxDeclareNodeNew(parser, 0, Declare(outer)->symbol);
    entry->flags |= SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE;
    entry->line = outer->line;
    Declare(entry)->declaration = outer;
    fxScopeAddDeclareNode(scope, entry);
    scope->closureCount++;
    Declare(node)->declaration = entry;
    return;
  }
  // A block is no function boundary, so closure passes on unchanged.
  fxScopeLookup(scope->parent, node, closure);
}

// With parameters that are not simple (defaults, patterns, rest) the body's vars are kept apart
// from the parameters. With simple ones, a var of a parameter's name shares its binding.
bool fxScopeParamsApart(const sxScope* scope) {
  return scope && scope->kind == SX_TOKEN_FUNCTION && scope->owner && (scope->owner->flags & SX_PARSE_NOT_SIMPLE);
}

// True for the body block of a sloppy function with separate parameters and a direct eval, seen
// both from the scope's mark and from the owner's. fxScopeLookup then stops at the body instead of
// reaching the parameters.
bool fxScopeBodyEvalApart(const sxScope* scope) {
  const sxScope* function = scope ? scope->parent : nullptr;
  if (!fxScopeParamsApart(function)) return false;
  sxNode* owner = function->owner;
  sxNode* body = ((sxFunctionNode*)owner)->body;
  return body && ((sxBlockNode*)body)->scope == scope && (scope->flags & SX_SCOPE_EVAL) &&
         (owner->flags & SX_SCOPE_EVAL) && !(owner->flags & SX_PARSE_STRICT);
}

// Finds the parameter a body var hides: in function f(a = 1) { var a; } the var answers the
// parameter a. Answers null when the parameters are simple, when the scope is not the function's
// body, or when the name found is not a parameter.
sxNode* fxScopeShadowedParameter(sxScope* scope, sxNode* declaration) {
  sxScope* function = scope ? scope->parent : nullptr;
  if (!fxScopeParamsApart(function) || fxNodeKind(declaration) != SX_TOKEN_VAR) return nullptr;
  sxNode* body = ((sxFunctionNode*)function->owner)->body;
  if (!body || ((sxBlockNode*)body)->scope != scope) return nullptr;
  sxNode* found = fxScopeGetDeclareNode(function, SymbolOf(declaration));
  if (!found || fxNodeKind(found) != SX_TOKEN_ARG || (found->flags & SX_DECLARATION_OUTSIDE)) return nullptr;
  sxNode* initializer = Declare(found)->initializer;
  // The function's own name is also declared with the kind ARG; its SX_TOKEN_CURRENT initializer
  // tells it from a real parameter.
  return initializer && fxNodeKind(initializer) == SX_TOKEN_CURRENT ? nullptr : found;
}

// Recognizes the self name that fxFunctionNodeHoist adds, by its kind and initializer, in a sloppy
// function that contains a direct eval. A parameter with the same name does not match.
bool fxScopeSelfNameHidable(sxScope* scope, sxNode* declaration) {
  if (scope->kind != SX_TOKEN_FUNCTION || fxNodeKind(declaration) != SX_TOKEN_ARG) return false;
  sxNode* initializer = Declare(declaration)->initializer;
  sxNode* owner = scope->owner;
  return initializer && fxNodeKind(initializer) == SX_TOKEN_CURRENT && (owner->flags & SX_SCOPE_EVAL) &&
         !(owner->flags & SX_PARSE_STRICT);
}

// level is the number of slots in use now and maximum the highest it has been; the frame is sized
// by the latter. Pushing 3, popping 3 and pushing 2 leaves level 2 and maximum 3, so code that
// does not overlap shares slots.
void fxBinderPushVariables(sxBinder* binder, int32_t count) {
  binder->level += count;
  if (binder->level > binder->maximum) binder->maximum = binder->level;
}

// Must be given the count that was pushed; a difference would shift the slots of what follows.
// maximum is not lowered.
void fxBinderPopVariables(sxBinder* binder, int32_t count) { binder->level -= count; }

// ---- Hoisting -------------------------------------------------------------------

void fxProgramNodeHoist(sxNode* node, sxHoister* hoister) {
  sxProgramNode* program = (sxProgramNode*)node;
  int16_t kind = (hoister->parser->flags & SX_PARSE_EVAL) ? SX_TOKEN_EVAL : SX_TOKEN_PROGRAM;
  sxScope* scope = fxScopeNew(hoister, node, kind);
  program->scope = scope;
  // Both point at one scope, which the hoisting of declarations reads as having no separate
  // parameters to check.
  hoister->functionScope = hoister->bodyScope = scope;
  Hoist(program->body, hoister);
  fxScopeHoisted(scope, hoister);
}

void fxModuleNodeHoist(sxNode* node, sxHoister* hoister) {
  sxModuleNode* module = (sxModuleNode*)node;
  sxScope* scope = fxScopeNew(hoister, node, SX_TOKEN_MODULE);
  module->scope = scope;
  hoister->functionScope = hoister->bodyScope = scope;
  Hoist(module->body, hoister);
  fxScopeHoisted(scope, hoister);
}

// Saves and restores the hoister's function and body scopes, so code after a nested function again
// declares into the outer one.
void fxFunctionNodeHoist(sxNode* node, sxHoister* hoister) {
  sxFunctionNode* function = (sxFunctionNode*)node;
  sxScope* functionScope = hoister->functionScope;
  sxScope* bodyScope = hoister->bodyScope;
  sxScope* scope = fxScopeNew(hoister, node, SX_TOKEN_FUNCTION);
  function->scope = scope;
  hoister->functionScope = scope;
  // Until the body opens its scope there is none, and a declaration met in the parameters falls
  // back to the function's scope.
  hoister->bodyScope = nullptr;
  Hoist(function->params, hoister);
  Hoist(function->body, hoister);
  // Read after the body is hoisted, when its declarations are complete; the check below depends on
  // that.
  sxScope* body = function->body ? ((sxBlockNode*)function->body)->scope : nullptr;
  uint16_t id = fxSymbolOf(function->symbol);
  // Just a function expression with a written name gets the extra declaration, and not when a
  // parameter or a top-level declaration of the body already has that name. Names given by
  // NameAfter come later, during binding, so they create no variable.
  if (id && (node->flags & SX_MARK_EXPRESSION) && !fxScopeGetDeclareNode(scope, id) &&
      !(body && fxScopeGetDeclareNode(body, id))) {
    // The function can call itself by its name.
    sxNode* self = fxDefineNodeNew(hoister->parser, SX_TOKEN_ARG, function->symbol);
    self->line = node->line;
    self->flags = node->flags & SX_PARSE_STRICT;
    ((sxDefineNode*)self)->initializer = fxValueNodeNew(hoister->parser, SX_TOKEN_CURRENT);
    // Entered in both lists: the first gives it a slot, the second has it initialised with the
    // function now running along with the other definitions.
    fxScopeAddDeclareNode(scope, self);
    fxScopeAddDefineNode(scope, self);
  }
  fxScopeHoisted(scope, hoister);
  hoister->functionScope = functionScope;
  hoister->bodyScope = bodyScope;
}

void fxBodyNodeHoist(sxNode* node, sxHoister* hoister) {
  sxBlockNode* body = (sxBlockNode*)node;
  body->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  // Not put back here; fxFunctionNodeHoist restores the outer body scope after the parameters and
  // body are done.
  hoister->bodyScope = body->scope;
  Hoist(body->statement, hoister);
  fxScopeHoisted(body->scope, hoister);
}

void fxBlockNodeHoist(sxNode* node, sxHoister* hoister) {
  sxBlockNode* block = (sxBlockNode*)node;
  // bodyScope stays as it was, so let, const and functions inside belong to this block while a var
  // goes through to the body.
  block->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  Hoist(block->statement, hoister);
  fxScopeHoisted(block->scope, hoister);
}

void fxCatchNodeHoist(sxNode* node, sxHoister* hoister) {
  sxCatchNode* node_ = (sxCatchNode*)node;
  // The parameter and the statement get separate scopes, the statement's block lying inside this
  // one.
  node_->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  if (node_->parameter) Hoist(node_->parameter, hoister);
  Hoist(node_->statement, hoister);
  // The body's block may not declare a parameter's name again.
  if (node_->parameter && fxNodeKind(node_->statement) == SX_TOKEN_BLOCK) {
    sxScope* block = ((sxBlockNode*)node_->statement)->scope;
    for (sxNode* name = block ? block->firstDeclaration : nullptr; name; name = Declare(name)->nextDeclareNode)
      if (fxNodeKind(name) != 0 && fxScopeGetDeclareNode(node_->scope, SymbolOf(name)))
        Report(hoister->parser, name, "duplicate variable %s", SymbolOf(name));
  }
  fxScopeHoisted(node_->scope, hoister);
}

void fxForNodeHoist(sxNode* node, sxHoister* hoister) {
  sxForNode* loop = (sxForNode*)node;
  // Variables of the loop's head live in this scope, around the statement. A block used as the
  // statement opens another inside it, so its let may reuse a name from the head.
  loop->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  if (loop->initialization) Hoist(loop->initialization, hoister);
  if (loop->expression) Hoist(loop->expression, hoister);
  if (loop->iteration) Hoist(loop->iteration, hoister);
  Hoist(loop->statement, hoister);
  fxScopeHoisted(loop->scope, hoister);
}

void fxForInForOfNodeHoist(sxNode* node, sxHoister* hoister) {
  sxForInForOfNode* loop = (sxForInForOfNode*)node;
  // The expression lies within the scope too, so in for (let x of x) the second x means the loop's
  // own variable and not an outer one.
  loop->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  Hoist(loop->reference, hoister);
  Hoist(loop->expression, hoister);
  Hoist(loop->statement, hoister);
  fxScopeHoisted(loop->scope, hoister);
}

void fxSwitchNodeHoist(sxNode* node, sxHoister* hoister) {
  sxSwitchNode* node_ = (sxSwitchNode*)node;
  // Hoisted before the scope opens: the value switched on does not see names declared in the
  // cases. The cases together share one scope, so the same let in two of them is a duplicate.
  Hoist(node_->expression, hoister);
  node_->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  HoistList(node_->items, hoister);
  fxScopeHoisted(node_->scope, hoister);
}

void fxWithNodeHoist(sxNode* node, sxHoister* hoister) {
  sxWithNode* with = (sxWithNode*)node;
  // The object expression is evaluated outside the with scope, so its own names resolve in the
  // ordinary way.
  Hoist(with->expression, hoister);
  with->scope = fxScopeNew(hoister, node, SX_TOKEN_WITH);
  Hoist(with->statement, hoister);
  fxScopeHoisted(with->scope, hoister);
}

void fxClassNodeHoist(sxNode* node, sxHoister* hoister) {
  sxClassNode* klass = (sxClassNode*)node;
  // The heritage is evaluated inside the class's scope: the name is there,
  // uninitialised until the class is made.
  if (klass->symbol || klass->privateCount) klass->scope = fxScopeNew(hoister, node, SX_TOKEN_BLOCK);
  if (klass->heritage) Hoist(klass->heritage, hoister);
  // A class without a written name but with private names has a scope and no name in it; one with
  // neither has no scope, and the steps below and in binding test for that.
  if (klass->symbol) {
    sxNode* name = fxDeclareNodeNew(hoister->parser, SX_TOKEN_CONST, klass->symbol);
    name->line = node->line;
    name->flags = SX_DECLARATION_CAPTURED | (node->flags & SX_PARSE_STRICT);
    fxScopeAddDeclareNode(klass->scope, name);
  }
  // Each private name is a constant of the class's scope holding the brand
  // of the evaluation that made it; private keys read it.
  for (int32_t i = 0; i < klass->privateCount; i++) {
    sxNode* symbol = (sxNode*)fxNewParserChunkClear(hoister->parser, sizeof(sxNode));
    symbol->path = klass->privateIDs[i];
    sxNode* name = fxDeclareNodeNew(hoister->parser, SX_TOKEN_CONST, symbol);
    name->line = node->line;
    name->flags = SX_DECLARATION_CAPTURED | SX_PARSE_STRICT;
    fxScopeAddDeclareNode(klass->scope, name);
  }
  Hoist(klass->constructorFunction, hoister);
  HoistList(klass->items, hoister);
  if (klass->scope) fxScopeHoisted(klass->scope, hoister);
}

// Decides which scope a name belongs to and reports clashes at once, in source order. ARG goes to
// the function's scope, let and const to the current one, var to the body with traces left in the
// blocks it passes.
void fxDeclareNodeHoist(sxNode* node, sxHoister* hoister) {
  sxParser* parser = hoister->parser;
  uint16_t id = SymbolOf(node);
  sxScope* scope = hoister->scope;
  sxScope* body = hoister->bodyScope ? hoister->bodyScope : hoister->functionScope;
  sxScope* function = hoister->functionScope;
  switch (fxNodeKind(node)) {
    case SX_TOKEN_ARG:
      // In a sloppy function with simple parameters a repeated name is allowed: for function f(a,
      // a) the first is entered and the second adds no declaration and no slot.
      if (!function->firstDeclaration || !fxScopeGetDeclareNode(function, id)) {
        fxScopeAddDeclareNode(function, node);
      } else if (function->owner->flags & (SX_PARSE_STRICT | SX_PARSE_ARROW | SX_PARSE_NOT_SIMPLE)) {
        Report(parser, node, "duplicate argument %s", id);
      }
      break;
    case SX_TOKEN_LET:
    case SX_TOKEN_CONST: {
      sxNode* found = fxScopeGetDeclareNode(scope, id);
      // At the top level of a body the parameters count as well, so function f(a) { let a; } is
      // reported. A block further in may use the name again.
      if (!found && scope == body && function != scope) found = fxScopeGetDeclareNode(function, id);
      if (found)
        Report(parser, found, "duplicate variable %s", id);
      else
        fxScopeAddDeclareNode(scope, node);
      break;
    }
    case SX_TOKEN_VAR: {
      // A var that meets another var, or a function outside a module, is no clash; the first
      // declaration serves both and nothing is added.
      if (sxNode* found = fxScopeGetDeclareNode(body, id)) {
        int16_t kind = fxNodeKind(found);
        // A module's top-level functions are lexical.
        bool lexical = kind == SX_TOKEN_LET || kind == SX_TOKEN_CONST ||
                       (kind == SX_TOKEN_DEFINE && body->kind == SX_TOKEN_MODULE);
        if (lexical) Report(parser, node, "duplicate variable %s", id);
      } else if (body == function || !fxScopeGetDeclareNode(function, id) || fxScopeParamsApart(function)) {
        fxScopeAddDeclareNode(body, node);
      }
      // Every block between here and the body: no lexical name alike, and
      // a marker against later ones. A plain catch parameter may share it.
      for (sxScope* block = scope; block && block != body; block = block->parent) {
        if (block != scope && block->kind != SX_TOKEN_BLOCK) continue;
        sxNode* found = fxScopeGetDeclareNode(block, id);
        sxNode* owner = block->owner;
        // catch (e) { var e; } passes because the name found is the parameter node itself. With
        // catch ({e}) the parameter is a pattern, the name found is a different node, and the
        // clash is reported.
        if (found && fxNodeKind(owner) == SX_TOKEN_CATCH && found == ((sxCatchNode*)owner)->parameter) continue;
        if (found && fxNodeKind(found) != 0) {
          Report(parser, node, "duplicate variable %s", id);
          break;
        }
        // The marker makes the reverse order fail too: in { var x; let x; } the let finds the
        // marker and is reported. fxScopeHoisted takes markers out of blocks again.
        if (!found) {
          sxNode* marker = fxDeclareNodeNew(parser, 0, Declare(node)->symbol);
          marker->line = node->line;
          fxScopeAddDeclareNode(block, marker);
        }
      }
      break;
    }
    default:
      break;
  }
  // Comes after the name is entered, so functions and classes in the initializer are hoisted with
  // the declaration already in place.
  if (Declare(node)->initializer) Hoist(Declare(node)->initializer, hoister);
}

// At the top level of a body a function behaves like a var, in a deeper block like a lexical name.
// Whichever it is, the node joins the current scope's define list, so it is set up on entry to
// that scope.
void fxDefineNodeHoist(sxNode* node, sxHoister* hoister) {
  sxParser* parser = hoister->parser;
  uint16_t id = SymbolOf(node);
  if ((node->flags & SX_PARSE_STRICT) &&
      (id == SX_PARSER_ID_ARGUMENTS || id == SX_PARSER_ID_EVAL || id == SX_PARSER_ID_YIELD))
    Report(parser, node, "invalid definition %s", id);
  sxScope* scope = hoister->scope;
  sxScope* body = hoister->bodyScope ? hoister->bodyScope : hoister->functionScope;
  if (scope == body) {
    sxNode* found = fxScopeGetDeclareNode(body, id);
    // Same rule as for var: a simple parameter of this name is reused, and the definition then
    // stores into it.
    if (!found) {
      sxScope* function = hoister->functionScope;
      if (body == function || !fxScopeGetDeclareNode(function, id) || fxScopeParamsApart(function))
        fxScopeAddDeclareNode(body, node);
    } else if (fxNodeKind(found) == SX_TOKEN_LET || fxNodeKind(found) == SX_TOKEN_CONST ||
               body->kind == SX_TOKEN_MODULE) {
      Report(parser, node, "duplicate variable %s", id);
    }
  } else if (sxNode* found = fxScopeGetDeclareNode(scope, id)) {
    // Sloppy code may declare a plain function twice in one block: the
    // later one sets the name.
    auto plain = [](sxNode* define) {
      sxNode* value = fxNodeKind(define) == SX_TOKEN_DEFINE ? ((sxDefineNode*)define)->initializer : nullptr;
      return fxNodeKind(value) == SX_TOKEN_FUNCTION && !(value->flags & SX_MARK_ASYNC) &&
             !(define->flags & SX_PARSE_STRICT);
    };
    if (!plain(node) || !plain(found)) Report(parser, node, "duplicate variable %s", id);
  } else {
    fxScopeAddDeclareNode(scope, node);
  }
  // Added even when no new declaration was: of two functions f at the top level, one declaration
  // and two definitions remain, and the later definition gives the final value.
  fxScopeAddDefineNode(scope, node);
  Hoist(((sxDefineNode*)node)->initializer, hoister);
}

void fxCallNodeHoist(sxNode* node, sxHoister* hoister) {
  sxCallNewNode* call = (sxCallNewNode*)node;
  sxNode* callee = call->reference;
  // Just a call by the bare name eval counts as direct; o.eval() has a member as its reference and
  // takes the other path.
  if (fxNodeKind(callee) == SX_TOKEN_ACCESS && SymbolOf(callee) == SX_PARSER_ID_EVAL) {
    // The eval node records the scope at the call and keeps the original callee, which
    // fxCallNodeBind puts back if the name turns out to be a declared variable.
    sxNode* eval = fxEvalNodeNew(hoister->parser, SX_TOKEN_EVAL, hoister->scope);
    eval->flags = node->flags & SX_PARSE_STRICT;
    eval->line = callee->line;
    eval->path = callee->path;
    ((sxEvalNode*)eval)->callee = callee;
    call->reference = eval;
    // The scopes are marked all the way up, while the owner's marks go to the nearest function
    // alone. That owner is what fxScopeLookup asks when deciding whether a name may pass through a
    // function.
    fxScopeEval(hoister->scope);
    if (hoister->functionScope) hoister->functionScope->owner->flags |= SX_FUNCTION_EVAL_MARKS;
  } else {
    Hoist(callee, hoister);
  }
  Hoist(call->params, hoister);
}

void fxHostNodeHoist(sxNode* node, sxHoister* hoister) {
  // The body scope does not change in a plain block, so a host function nested in blocks of a
  // module or program is accepted, while one in a function or in eval code is reported.
  sxScope* body = hoister->bodyScope ? hoister->bodyScope : hoister->functionScope;
  if (!body || (body->kind != SX_TOKEN_MODULE && body->kind != SX_TOKEN_PROGRAM))
    fxReportParserError(hoister->parser, 0, node, SX_PARSER_EARLY_ERROR, "invalid host");
}

// include("file") as a statement of a program-comment module, outside any
// function: the file's statements take the statement's place and are
// hoisted into the including module's scopes.
void fxStatementNodeHoist(sxNode* node, sxHoister* hoister) {
  sxParser* parser = hoister->parser;
  sxExpressionNode* statement = (sxExpressionNode*)node;
  sxNode* call = statement->expression;
  if (parser->programComment && hoister->functionScope && hoister->functionScope->kind == SX_TOKEN_MODULE &&
      fxNodeKind(call) == SX_TOKEN_CALL) {
    sxCallNewNode* call_ = (sxCallNewNode*)call;
    sxNodeList* arguments = call_->params ? ((sxItemsNode*)call_->params)->items : nullptr;
    sxNode* first = arguments ? arguments->first : nullptr;
    if (fxNodeKind(call_->reference) == SX_TOKEN_ACCESS &&
        fxSymbolOf(((sxAccessNode*)call_->reference)->symbol) == SX_PARSER_ID_INCLUDE &&
        fxNodeKind(first) == SX_TOKEN_STRING) {
      const sxUnit* path = ((sxStringNode*)first)->value;
      // Tested before the file is read, so a file that includes itself ends in this error instead
      // of endless recursion.
      if (parser->includeDepth >= SX_INCLUDE_MAX_DEPTH) {
        fxReportParserError(parser, 0, node, SX_PARSER_EARLY_ERROR, "include %s: too deep", fxTraceToBytes(path));
        return;
      }
      // fxIncludeScript leaves the tree it parsed in parser->top. The including tree is put back
      // whatever the result, otherwise the rest of the work would go on with the included file.
      sxNode* top = parser->top;
      sxNode* included = fxIncludeScript(parser, path) ? parser->top : nullptr;
      parser->top = top;
      if (fxNodeKind(included) != SX_TOKEN_MODULE) {
        fxReportParserError(parser, 0, node, SX_PARSER_EARLY_ERROR, "include %s: no text", fxTraceToBytes(path));
        return;
      }
      // The statement turns into an include node in place, so its links in the surrounding list
      // stay valid. Just the body of the included module is taken; its module node gets no scope.
      node->description = &gxTokenDescriptors[SX_TOKEN_INCLUDE];
      statement->expression = ((sxModuleNode*)included)->body;
      // Raised while the included statements are hoisted, so it measures nesting: two includes
      // side by side are both at the same depth.
      parser->includeDepth++;
      Hoist(statement->expression, hoister);
      parser->includeDepth--;
      return;
    }
  }
  Hoist(statement->expression, hoister);
}

void fxImportNodeHoist(sxNode* node, sxHoister* hoister) {
  sxModuleLinkNode* import = (sxModuleLinkNode*)node;
  sxScope* scope = hoister->scope;
  sxNodeList* specifiers = import->specifiers;
  if (!specifiers || !specifiers->length) {
    // import "m" and an empty list declare no name, so a specifier without a symbol stands for the
    // link to the module. It is appended to the module's list, which keeps the source order.
    sxNode* specifier = fxSpecifierNodeNew(hoister->parser, SX_TOKEN_SPECIFIER);
    specifier->line = node->line;
    ((sxSpecifierNode*)specifier)->from = import->from;
    if (fxNodeKind(scope->owner) == SX_TOKEN_MODULE) {
      sxModuleNode* module = (sxModuleNode*)scope->owner;
      sxNode** link = &module->firstEmptySpecifier;
      while (*link) link = &((sxSpecifierNode*)*link)->nextSpecifier;
      *link = specifier;
    }
    return;
  }
  for (sxNode* item = specifiers->first; item; item = item->next) {
    sxSpecifierNode* specifier = (sxSpecifierNode*)item;
    // The name in this module: b in import {a as b}, and the imported name itself when there is no
    // other.
    sxNode* local = specifier->asSymbol ? specifier->asSymbol : specifier->symbol;
    uint16_t id = fxSymbolOf(local);
    if (fxScopeGetDeclareNode(scope, id)) {
      Report(hoister->parser, node, "duplicate variable %s", id);
      // The other specifiers of the statement are still handled, so further duplicates are
      // reported too.
      continue;
    }
    specifier->from = import->from;
    // An import is a lexical name tied to its specifier. It is entered as the import is hoisted,
    // so a later let or function of that name in the module is reported as a duplicate.
    sxNode* declaration = fxDeclareNodeNew(hoister->parser, SX_TOKEN_LET, local);
    declaration->flags = SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE | SX_PARSE_STRICT;
    declaration->line = node->line;
    Declare(declaration)->importSpecifier = item;
    fxScopeAddDeclareNode(scope, declaration);
  }
}

// ---- Binding ----------------------------------------------------------------------

namespace {

// Takes a declaration out of its scope before the scope is bound.
void RemoveDeclaration(sxScope* scope, sxNode* declaration) {
  sxNode* last = nullptr;
  for (sxNode** link = &scope->firstDeclaration; *link; link = &Declare(*link)->nextDeclareNode) {
    if (*link == declaration) {
      *link = Declare(declaration)->nextDeclareNode;
      Declare(declaration)->nextDeclareNode = nullptr;
      scope->declarationCount--;
      // last is the node before the one removed, or null when it was first, which leaves an
      // emptied list with both ends null.
      if (scope->lastDeclaration == declaration) scope->lastDeclaration = last;
      scope->table = nullptr;  // made again when asked
      return;
    }
    last = *link;
  }
}

}  // namespace

void fxProgramNodeBind(sxNode* node, sxBinder* binder) {
  // program and module nodes share their first fields.
  sxProgramNode* program = (sxProgramNode*)node;
  sxScope* scope = program->scope;
  sxScope* sites = binder->parser->siteScope;
  // The two scopes are nested, program outside and sites inside, and are closed in the reverse
  // order below. Template sites thus lie on the way up from every function, within the same frame.
  fxScopeBinding(scope, binder);
  // Inside it before any function is bound, so each finds the sites above.
  if (sites) fxScopeBinding(sites, binder);
  fxScopeBindDefineNodes(scope, binder);
  // The slot of eval code's variable object: a direct eval anywhere inside,
  // in an arrow too, marks the scope.
  int32_t extra = ((node->flags & SX_SCOPE_EVAL) || (scope && (scope->flags & SX_SCOPE_EVAL))) ? 1 : 0;
  fxBinderPushVariables(binder, extra);
  Bind(program->body, binder);
  fxBinderPopVariables(binder, extra);
  if (sites) fxScopeBound(sites, binder);
  fxScopeBound(scope, binder);
  // The peak over the whole body, which includes temporary slots and not just variables.
  program->scopeCount = binder->maximum;
}

// A function has a frame of its own: counting starts again from zero and the outer counts return
// at the end. With 2 parameters, no closures and a body with one let, the level goes 2, 3, 2, 0
// and scopeCount is 3.
void fxFunctionNodeBind(sxNode* node, sxBinder* binder) {
  sxFunctionNode* function = (sxFunctionNode*)node;
  int32_t level = binder->level, maximum = binder->maximum;
  binder->level = binder->maximum = 0;
  sxScope* scope = function->scope;
  fxScopeBinding(scope, binder);
  // The eval environment's slot is taken before the parameters are coded.
  int32_t extra = (node->flags & SX_SCOPE_EVAL) ? 1 : 0;
  fxBinderPushVariables(binder, extra);
  // Parameters come first because binding them may add arguments to this scope or take a var of
  // that name out of the body's scope. The body's slots are not reserved yet at that point.
  Bind(function->params, binder);
  fxScopeBindDefineNodes(scope, binder);
  Bind(function->body, binder);
  fxBinderPopVariables(binder, extra);
  fxScopeBound(scope, binder);
  function->scopeCount = binder->maximum;
  binder->level = level;
  binder->maximum = maximum;
}

void fxBlockNodeBind(sxNode* node, sxBinder* binder) {
  sxBlockNode* block = (sxBlockNode*)node;
  InScope(block->scope, binder, [&] { Bind(block->statement, binder); });
}

void fxCatchNodeBind(sxNode* node, sxBinder* binder) {
  sxCatchNode* node_ = (sxCatchNode*)node;
  // Written out instead of using InScope because the parameter has to be bound before the
  // definitions.
  fxScopeBinding(node_->scope, binder);
  if (node_->parameter) Bind(node_->parameter, binder);
  fxScopeBindDefineNodes(node_->scope, binder);
  Bind(node_->statement, binder);
  fxScopeBound(node_->scope, binder);
}

void fxForNodeBind(sxNode* node, sxBinder* binder) {
  sxForNode* loop = (sxForNode*)node;
  InScope(loop->scope, binder, [&] {
    if (loop->initialization) Bind(loop->initialization, binder);
    if (loop->expression) Bind(loop->expression, binder);
    if (loop->iteration) Bind(loop->iteration, binder);
    Bind(loop->statement, binder);
  });
}

namespace {

// Whether the code being bound can suspend: a generator or an async
// function (the coder's test in fxCoderKeepReturn, on the same marks).
bool InSuspendingCode(sxBinder* binder) {
  for (sxScope* scope = binder->scope; scope; scope = scope->parent) {
    if (scope->kind == SX_TOKEN_PROGRAM || scope->kind == SX_TOKEN_EVAL) return false;
    if (scope->kind == SX_TOKEN_FUNCTION || scope->kind == SX_TOKEN_MODULE) {
      sxNode* owner = scope->owner;
      return fxNodeKind(owner) == SX_TOKEN_GENERATOR || (owner->flags & (SX_PARSE_GENERATOR | SX_MARK_ASYNC));
    }
  }
  return false;
}

}  // namespace

void fxForInForOfNodeBind(sxNode* node, sxBinder* binder) {
  sxForInForOfNode* loop = (sxForInForOfNode*)node;
  // The iterator, its next method, the step, the selector and the return
  // method; for await also whether a synchronous iterator stands in, the
  // step's value and a return's value kept while the close is awaited.
  int32_t slots = 5;
  // The optional mark stands for "for await" on this node. That gives 7 slots, or 8 in code that
  // can suspend; a plain loop has 5.
  if (node->flags & SX_MARK_OPTIONAL) slots += InSuspendingCode(binder) ? 3 : 2;
  // Reserved outside the loop's scope, so they lie below its variables and stay in place for the
  // whole loop.
  fxBinderPushVariables(binder, slots);
  InScope(loop->scope, binder, [&] {
    Bind(loop->reference, binder);
    Bind(loop->expression, binder);
    Bind(loop->statement, binder);
  });
  fxBinderPopVariables(binder, slots);
}

void fxSwitchNodeBind(sxNode* node, sxBinder* binder) {
  sxSwitchNode* node_ = (sxSwitchNode*)node;
  // Bound before the scope is entered, matching the order in hoisting, so a name in it cannot
  // resolve to a declaration of the cases.
  Bind(node_->expression, binder);
  InScope(node_->scope, binder, [&] { BindList(node_->items, binder); });
}

void fxWithNodeBind(sxNode* node, sxBinder* binder) {
  sxWithNode* with = (sxWithNode*)node;
  Bind(with->expression, binder);
  // Entries that lookups in the statement add to this scope are accounted for by fxScopeBound,
  // through closureCount.
  fxScopeBinding(with->scope, binder);
  Bind(with->statement, binder);
  fxScopeBound(with->scope, binder);
}

// The heritage is bound within the class scope, as it was hoisted there. The three working slots
// lie below that scope and span the whole class.
void fxClassNodeBind(sxNode* node, sxBinder* binder) {
  sxClassNode* klass = (sxClassNode*)node;
  fxBinderPushVariables(binder, 3);
  if (klass->scope) fxScopeBinding(klass->scope, binder);
  if (klass->heritage) Bind(klass->heritage, binder);
  sxFunctionNode* constructor = (sxFunctionNode*)klass->constructorFunction;
  // The name may be a written one or have been given by NameAfter just before, which is why naming
  // precedes binding of a value. A class named that way may still have no scope.
  if (klass->symbol && constructor && IsFunctionLike(fxNodeKind((sxNode*)constructor)))
    constructor->symbol = klass->symbol;
  Bind(klass->constructorFunction, binder);
  for (sxNode* item = klass->items ? klass->items->first : nullptr; item; item = item->next) {
    // literal is false: a class member called __proto__ is an ordinary one and takes that name.
    MarkMemberFunction(item, binder->parser, false);
    Bind(item, binder);
  }
  if (klass->scope) fxScopeBound(klass->scope, binder);
  fxBinderPopVariables(binder, 3);
}

void fxObjectNodeBind(sxNode* node, sxBinder* binder) {
  sxItemsNode* object = (sxItemsNode*)node;
  // Reserved around all the members, since the object under construction must outlast the
  // evaluation of each. A spread needs working room for its copying as well.
  int32_t slots = (node->flags & SX_MARK_SPREAD) ? 5 : 1;
  fxBinderPushVariables(binder, slots);
  for (sxNode* item = object->items ? object->items->first : nullptr; item; item = item->next) {
    MarkMemberFunction(item, binder->parser, true);
    Bind(item, binder);
  }
  fxBinderPopVariables(binder, slots);
}

void fxArrayNodeBind(sxNode* node, sxBinder* binder) {
  // One slot without a spread and four with one, held while the items are bound.
  int32_t slots = (node->flags & SX_MARK_SPREAD) ? 4 : 1;
  fxBinderPushVariables(binder, slots);
  BindList(((sxItemsNode*)node)->items, binder);
  fxBinderPopVariables(binder, slots);
}

void fxArrayBindingNodeBind(sxNode* node, sxBinder* binder) {
  sxPatternNode* pattern = (sxPatternNode*)node;
  // Bound before the pattern's own slots are pushed: the default is evaluated before the pattern
  // is taken apart, so its temporaries can use the same places.
  if (pattern->initializer) Bind(pattern->initializer, binder);
  // The iterator, the rest array, the step's result, the done flag and
  // the next method.
  fxBinderPushVariables(binder, 5);
  BindList(pattern->items, binder);
  fxBinderPopVariables(binder, 5);
}

void fxObjectBindingNodeBind(sxNode* node, sxBinder* binder) {
  sxPatternNode* pattern = (sxPatternNode*)node;
  if (pattern->initializer) Bind(pattern->initializer, binder);
  // The object; with a rest element also each computed key kept before it,
  // the copy and the copying loop's three; without one, a computed key is
  // kept while its target is evaluated.
  int32_t slots = 1, computed = 0;
  bool rest = false;
  for (sxNode* item = pattern->items ? pattern->items->first : nullptr; item; item = item->next) {
    if (fxNodeKind(item) == SX_TOKEN_PROPERTY_BINDING_AT) computed++;
    if (fxNodeKind(item) == SX_TOKEN_REST_BINDING) {
      // Counts the computed keys met so far. {[a]: x, [b]: y, ...r} takes 1 + 2 + 4 = 7 slots,
      // while {[a]: x, [b]: y} takes 2, as one key at a time is kept.
      slots += computed + 4;
      rest = true;
    }
  }
  if (computed && !rest) slots++;
  fxBinderPushVariables(binder, slots);
  BindList(pattern->items, binder);
  fxBinderPopVariables(binder, slots);
}

void fxParamsNodeBind(sxNode* node, sxBinder* binder) {
  // The count, and each spread's iterator and next method.
  int32_t slots = (node->flags & SX_MARK_SPREAD) ? 3 : 0;
  fxBinderPushVariables(binder, slots);
  BindList(((sxItemsNode*)node)->items, binder);
  fxBinderPopVariables(binder, slots);
}

void fxOneSlotNodeBind(sxNode* node, sxBinder* binder) {
  fxBinderPushVariables(binder, 1);
  Bind(((sxExpressionNode*)node)->expression, binder);
  fxBinderPopVariables(binder, 1);
}

void fxDelegateNodeBind(sxNode* node, sxBinder* binder) {
  fxBinderPushVariables(binder, 4);
  Bind(((sxExpressionNode*)node)->expression, binder);
  fxBinderPopVariables(binder, 4);
}

namespace {

// The site variable as seen from scope: each function crossed takes it as
// a closure entry. Names are not looked up on the way (no with object or
// eval can hold a site), so a site resolves in every kind of code.
sxNode* ResolveSite(sxScope* scope, sxNode* site, bool closure) {
  sxParser* parser = site ? scope->parser : nullptr;
  if (!parser) return nullptr;
  if (scope == parser->siteScope) {
    if (closure) site->flags |= SX_DECLARATION_CAPTURED;
    return site;
  }
  if (!scope->parent) return nullptr;
  if (scope->kind != SX_TOKEN_FUNCTION) return ResolveSite(scope->parent, site, closure);
  // A second template of the same function, or one in a function inside it, may have passed here
  // before; the entry is then reused.
  if (sxNode* found = fxScopeGetDeclareNode(scope, SymbolOf(site))) return found;
  sxNode* outer = ResolveSite(scope->parent, site, true);
  if (!outer) return nullptr;
  sxNode* entry = fxDeclareNodeNew(parser, 0, Declare(outer)->symbol);
  entry->flags |= SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE;
  entry->line = outer->line;
  Declare(entry)->declaration = outer;
  fxScopeAddDeclareNode(scope, entry);
  scope->closureCount++;
  return entry;
}

}  // namespace

// A tagged template needs a variable that holds its strings from one evaluation to the next. It is
// declared in a separate scope that the parser keeps and fxProgramNodeBind opens; an untagged
// template gets none.
void fxTemplateNodeHoist(sxNode* node, sxHoister* hoister) {
  sxTemplateNode* node_ = (sxTemplateNode*)node;
  sxParser* parser = hoister->parser;
  if (node_->reference) {
    // Made for the first tagged template and shared by the later ones. It gets no parent here,
    // since fxScopeBinding sets that.
    sxScope* sites = parser->siteScope;
    if (!sites) {
      sites = (sxScope*)fxNewParserChunkClear(parser, sizeof(sxScope));
      sites->parser = parser;
      sites->kind = SX_TOKEN_BLOCK;
      sites->owner = node;
      parser->siteScope = sites;
    }
    // A name no source text can spell; the same few serve every compilation.
    char name[16];
    // A backtick and a number, counted up per parser: `0, `1 and so on. Sixteen characters hold
    // the longest int with its sign, the backtick and the final zero.
    std::snprintf(name, sizeof(name), "`%d", parser->siteCount++);
    sxUnit units[16];
    int32_t i = 0;
    for (; name[i]; i++) units[i] = sxUnit(name[i]);
    units[i] = 0;
    sxNode* symbol = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxNode));
    symbol->path = fxNewParserSymbol(parser, units);
    sxNode* site = fxDeclareNodeNew(parser, SX_TOKEN_VAR, symbol);
    site->line = node->line;
    fxScopeAddDeclareNode(sites, site);
    // Shares the symbol with the declaration, which is how binding finds the one from the other.
    node_->site = fxAccessNodeNew(parser, SX_TOKEN_ACCESS, symbol);
    node_->site->line = -1;
  }
  fxNodeHoist(node, hoister);
}

void fxTemplateNodeBind(sxNode* node, sxBinder* binder) {
  sxTemplateNode* node_ = (sxTemplateNode*)node;
  if (node_->site) {
    sxParser* parser = binder->parser;
    // Resolved directly and not through fxScopeLookup, which would give up at a with object or in
    // a function containing eval.
    sxNode* site = parser->siteScope ? fxScopeGetDeclareNode(parser->siteScope, SymbolOf(node_->site)) : nullptr;
    Declare(node_->site)->declaration = binder->scope ? ResolveSite(binder->scope, site, false) : nullptr;
  }
  // A tagged one keeps this, the tag, the raw and the cooked strings.
  int32_t slots = node_->reference ? 4 : 0;
  fxBinderPushVariables(binder, slots);
  if (node_->reference) Bind(node_->reference, binder);
  BindList(node_->items, binder);
  fxBinderPopVariables(binder, slots);
}

namespace {

// Program or eval code, where statements leave completion values.
bool InProgramCode(sxBinder* binder) {
  for (sxScope* scope = binder->scope; scope; scope = scope->parent) {
    if (scope->kind == SX_TOKEN_PROGRAM || scope->kind == SX_TOKEN_EVAL) return true;
    if (scope->kind == SX_TOKEN_FUNCTION || scope->kind == SX_TOKEN_MODULE) return false;
  }
  return false;
}

}  // namespace

// The exception and the selector; in program code a finally block's
// completion value too.
void fxTryNodeBind(sxNode* node, sxBinder* binder) {
  sxTryNode* node_ = (sxTryNode*)node;
  // Two slots as a rule, three with a finally block in program code or in code that can suspend.
  // The two tests exclude each other, since one needs a program or eval scope nearest and the
  // other a function or module, so four does not occur.
  int32_t slots = node_->finallyBlock && InProgramCode(binder) ? 3 : 2;
  // A return's value kept while the finally block runs.
  if (node_->finallyBlock && InSuspendingCode(binder)) slots++;
  fxBinderPushVariables(binder, slots);
  Bind(node_->tryBlock, binder);
  if (node_->catchBlock) Bind(node_->catchBlock, binder);
  if (node_->finallyBlock) Bind(node_->finallyBlock, binder);
  fxBinderPopVariables(binder, slots);
}

void fxNewNodeBind(sxNode* node, sxBinder* binder) {
  sxCallNewNode* call = (sxCallNewNode*)node;
  // The constructor, kept while the arguments are evaluated.
  fxBinderPushVariables(binder, 1);
  Bind(call->reference, binder);
  Bind(call->params, binder);
  fxBinderPopVariables(binder, 1);
}

namespace {

// f.apply(t, arguments), not optional: the access of arguments is marked.
void MarkApplyList(sxCallNewNode* call) {
  sxNode* callee = call->reference;
  if ((call->flags & SX_MARK_OPTIONAL) || fxNodeKind(callee) != SX_TOKEN_MEMBER || (callee->flags & SX_MARK_PRIVATE))
    return;
  if (fxSymbolOf(((sxMemberNode*)callee)->symbol) != SX_PARSER_ID_APPLY) return;
  sxNodeList* items = call->params ? ((sxItemsNode*)call->params)->items : nullptr;
  // Exactly two arguments count, and a leading spread could stand for any number of them. A spread
  // in second place fails the kind test below.
  if (!items || items->length != 2 || fxNodeKind(items->first) == SX_TOKEN_SPREAD) return;
  sxNode* list = items->first->next;
  if (fxNodeKind(list) == SX_TOKEN_ACCESS && SymbolOf(list) == SX_PARSER_ID_ARGUMENTS)
    list->flags |= SX_ACCESS_APPLY_LIST;
}

}  // namespace

void fxCallNodeBind(sxNode* node, sxBinder* binder) {
  sxCallNewNode* call = (sxCallNewNode*)node;
  int16_t kind = fxNodeKind(call->reference);
  if (kind == SX_TOKEN_EVAL && ((sxEvalNode*)call->reference)->callee) {
    // eval declared by a function or block around the call names that
    // binding: the call is an ordinary one.
    sxNode* callee = ((sxEvalNode*)call->reference)->callee;
    // For function f(eval) { eval("x"); } the lookup finds the parameter, and the original callee
    // replaces the eval node. Without a declaration the call stays a direct eval. The marks set
    // while hoisting remain in both cases.
    fxScopeLookup(binder->scope, callee, 0);
    if (Declare(callee)->declaration) {
      call->reference = callee;
      kind = SX_TOKEN_ACCESS;
    }
  }
  MarkApplyList(call);
  // An optional call keeps this and the function while its arguments run.
  int32_t slots = (node->flags & SX_MARK_OPTIONAL)                             ? 2
                  : (kind == SX_TOKEN_MEMBER || kind == SX_TOKEN_MEMBER_AT) ? 1
                                                                             : 0;
  fxBinderPushVariables(binder, slots);
  Bind(call->reference, binder);
  Bind(call->params, binder);
  fxBinderPopVariables(binder, slots);
}

// The reference of an update or compound assignment: a name is resolved, a
// member's object (and key) bound; other references are not bound.
static void BindReference(sxNode* reference, sxBinder* binder) {
  switch (fxNodeKind(reference)) {
    case SX_TOKEN_ACCESS:
      fxScopeLookup(binder->scope, reference, 0);
      break;
    case SX_TOKEN_MEMBER:
      // Just the parts that are evaluated are bound; the property name of a member is no variable
      // and must not be looked up.
      Bind(((sxMemberNode*)reference)->reference, binder);
      break;
    case SX_TOKEN_MEMBER_AT:
      Bind(((sxMemberAtNode*)reference)->reference, binder);
      Bind(((sxMemberAtNode*)reference)->at, binder);
      break;
    default:
      break;
  }
}

void fxPostfixExpressionNodeBind(sxNode* node, sxBinder* binder) {
  // One working slot is held while the operand is read and written back.
  fxBinderPushVariables(binder, 1);
  BindReference(((sxUnaryExpressionNode*)node)->right, binder);
  fxBinderPopVariables(binder, 1);
}

void fxCompoundExpressionNodeBind(sxNode* node, sxBinder* binder) {
  sxAssignNode* assign = (sxAssignNode*)node;
  BindReference(assign->reference, binder);
  int16_t kind = fxNodeKind(node);
  // Logical assignments to a name name an anonymous function, as = does.
  if ((kind == SX_TOKEN_AND_ASSIGN || kind == SX_TOKEN_OR_ASSIGN || kind == SX_TOKEN_COALESCE_ASSIGN) &&
      fxNodeKind(assign->reference) == SX_TOKEN_ACCESS)
    NameAfter(assign->value, Declare(assign->reference)->symbol, binder->parser);
  Bind(assign->value, binder);
}

void fxAssignNodeBind(sxNode* node, sxBinder* binder) {
  sxAssignNode* assign = (sxAssignNode*)node;
  Bind(assign->reference, binder);
  int16_t kind = fxNodeKind(assign->reference);
  // A declaration can be the target as well as a plain name. For a member, as in a.b =
  // function(){}, no name is given.
  if (kind == SX_TOKEN_ACCESS || kind == SX_TOKEN_CONST || kind == SX_TOKEN_LET || kind == SX_TOKEN_VAR)
    NameAfter(assign->value, Declare(assign->reference)->symbol, binder->parser);
  Bind(assign->value, binder);
}

void fxBindingNodeBind(sxNode* node, sxBinder* binder) {
  // The lookup can end at another node than this one, for instance at a parameter that a var
  // shares its name with; code that stores the value must follow the declaration.
  fxScopeLookup(binder->scope, node, 0);
  sxNode* initializer = Declare(node)->initializer;
  if (initializer) {
    NameAfter(initializer, Declare(node)->symbol, binder->parser);
    Bind(initializer, binder);
  }
}

void fxDeclareNodeBind(sxNode* node, sxBinder* binder) {
  // Looks up first, so the name is tied to its slot before the initializer is bound. A declaration
  // whose name cannot be resolved, such as a var of a program, is left with none.
  fxScopeLookup(binder->scope, node, 0);
  sxNode* initializer = Declare(node)->initializer;
  if (initializer) {
    NameAfter(initializer, Declare(node)->symbol, binder->parser);
    Bind(initializer, binder);
  }
}

void fxDefineNodeBind(sxNode* node, sxBinder* binder) {
  // The node is reached from its scope's define list and again where it stands among the
  // statements. Binding its function twice would count slots and closures again.
  if (node->flags & SX_DECLARATION_BOUND) return;
  node->flags |= SX_DECLARATION_BOUND;
  fxScopeLookup(binder->scope, node, 0);
  Bind(((sxDefineNode*)node)->initializer, binder);
}

void fxAccessNodeBind(sxNode* node, sxBinder* binder) { fxScopeLookup(binder->scope, node, 0); }

void fxHostNodeBind(sxNode*, sxBinder*) {}

void fxExportNodeBind(sxNode* node, sxBinder* binder) {
  sxModuleLinkNode* link = (sxModuleLinkNode*)node;
  // export {a} from "m" names things of the other module, so nothing is looked up here.
  if (link->from || !link->specifiers) return;
  for (sxNode* item = link->specifiers->first; item; item = item->next) {
    sxSpecifierNode* specifier = (sxSpecifierNode*)item;
    // A temporary node, needed because the lookup writes its answer into one; just the declaration
    // found is kept.
    sxNode* access = fxAccessNodeNew(binder->parser, SX_TOKEN_ACCESS, specifier->symbol);
    access->line = item->line;
    fxScopeLookup(binder->scope, access, 0);
    sxNode* declaration = Declare(access)->declaration;
    if (!declaration) {
      Report(binder->parser, item, "unknown variable %s", fxSymbolOf(specifier->symbol));
      continue;
    }
    specifier->declaration = declaration;
    declaration->flags |= SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE;
    // Put at the head of the declaration's list, as one variable can be exported under several
    // names: export {a as x, a as y} leaves y before x.
    specifier->nextSpecifier = Declare(declaration)->firstExportSpecifier;
    Declare(declaration)->firstExportSpecifier = item;
  }
}

// Runs inside the function's scope before the body is bound. Besides the parameters it decides
// whether an arguments object is needed and which declaration holds it.
void fxParamsBindingNodeBind(sxNode* node, sxBinder* binder) {
  sxParamsBindingNode* params = (sxParamsBindingNode*)node;
  sxScope* scope = binder->scope;
  sxNode* function = scope ? scope->owner : nullptr;
  sxParser* parser = binder->parser;
  int32_t count = params->items ? params->items->length : 0;
  // The marks were copied from the member by MarkMemberFunction, so these checks depend on that
  // having been done first. A setter takes exactly one parameter and no rest.
  if (function && (function->flags & SX_MARK_GETTER) && count != 0)
    fxReportParserError(parser, 0, node, SX_PARSER_EARLY_ERROR, "invalid getter arguments");
  if (function && (function->flags & SX_MARK_SETTER) &&
      (count != 1 || fxNodeKind(params->items->first) == SX_TOKEN_REST_BINDING))
    fxReportParserError(parser, 0, node, SX_PARSER_EARLY_ERROR, "invalid setter arguments");
  // An arrow function makes no object of its own; arguments in it is looked up further out like
  // another name.
  if (function && (function->flags & SX_PARSE_ARGUMENTS) && !(function->flags & SX_PARSE_ARROW)) {
    // plain means bare names alone: (a, b) is, while (a = 1), ({a}) and (...a) are not.
    bool plain = true;
    for (sxNode* item = params->items ? params->items->first : nullptr; item; item = item->next)
      if (fxNodeKind(item) != SX_TOKEN_ARG || Declare(item)->initializer) plain = false;
    sxNode* found = fxScopeGetDeclareNode(scope, SX_PARSER_ID_ARGUMENTS);
    sxNode* body = ((sxFunctionNode*)function)->body;
    sxScope* bodyScope = body ? ((sxBlockNode*)body)->scope : nullptr;
    if (!found && bodyScope) {
      // A function or lexical declaration of the body hides the object from
      // the body only; parameters with defaults or patterns still see it.
      // A var of the body starts with the object; it shares its binding as
      // a var of a parameter's name does, unless the parameters keep apart.
      found = fxScopeGetDeclareNode(bodyScope, SX_PARSER_ID_ARGUMENTS);
      // With function f(a) { var arguments; } the var leaves the body, so uses there climb to the
      // declaration made below. With f(a = 1) the var stays in the body as a separate variable,
      // and the parameters get the object.
      if (found && fxNodeKind(found) == SX_TOKEN_VAR && plain) RemoveDeclaration(bodyScope, found);
      if (found && (fxNodeKind(found) == SX_TOKEN_VAR || !plain)) found = nullptr;
    }
    if (!found) {
      sxNode* symbol = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxNode));
      symbol->path = SX_PARSER_ID_ARGUMENTS;
      found = fxDeclareNodeNew(parser, SX_TOKEN_ARG, symbol);
      found->line = node->line;
      fxScopeAddDeclareNode(scope, found);
      // The function's scope was entered before this declaration existed, so its slot is pushed by
      // hand. fxScopeBound pops by the raised count, which keeps the level balanced.
      fxBinderPushVariables(binder, 1);
    } else if (fxNodeKind(found) != SX_TOKEN_VAR) {
      BindList(params->items, binder);
      return;
    }
    params->declaration = found;
    // In sloppy code with plain parameters the object and the parameters share their values:
    // setting arguments[0] changes a. The parameters are marked captured for this even if no
    // closure uses them.
    if (!(function->flags & SX_PARSE_STRICT) && plain) {
      for (sxNode* item = params->items ? params->items->first : nullptr; item; item = item->next)
        item->flags |= SX_DECLARATION_CAPTURED;
      params->mapped = 1;
    }
  }
  // Comes last, so a default such as (a = arguments.length) already finds the declaration added
  // above.
  BindList(params->items, binder);
}


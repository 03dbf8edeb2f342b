// The parser's functions, generators, arrows and classes, parameter lists
// and binding patterns, the re-reading of expression nodes as patterns, and
// the strict-mode rules for names.
#include "SyntaxTree.h"

// The private names a class declares and the ones read inside it that no
// class met so far declared.
struct sxPrivateName {
  sxPrivateName* next;
  uint16_t id;
  uint32_t flags;  // getter, setter and static marks; kPairedAccessor
  // Where the name stood. A read that turns out undeclared is reported only when the outermost
  // class ends, long after its token has gone by.
  int32_t line;
};
// One scope for each class body being read, with the innermost in parser->privateScope. Both lists
// take new entries at the head, so they run from the last name met to the first.
struct sxPrivateScope {
  sxPrivateScope* parent;
  sxPrivateName* declared;
  // Reads are only noted here, not looked up, because a method may read #x before the member that
  // declares #x has been parsed. EndPrivateScope settles them.
  sxPrivateName* used;
};

namespace {

// Parsing goes on after a report, so a path that reports still pushes a null where a node was due.
// Otherwise the later fxPushNodeStruct calls would gather the wrong nodes from the stack.
#define SX_REPORT(parser, ...) fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, __VA_ARGS__)

void Next(sxParser* parser) { fxGetNextToken(parser); }

// The parse flags a nested definition keeps from its caller.
constexpr uint32_t kOuterFlags = 0x1F;
// The selections name the flags that are copied from the parser to the function node once the body
// is read. Some of them, such as strictness, may have been raised by the body itself.
constexpr uint32_t kFunctionSelection =
    SX_PARSE_STRICT | SX_PARSE_ARGUMENTS | SX_PARSE_FUNCTION | SX_PARSE_SUPER | SX_PARSE_NOT_SIMPLE;
constexpr uint32_t kGeneratorSelection =
    SX_PARSE_STRICT | SX_PARSE_ARGUMENTS | SX_PARSE_GENERATOR | SX_PARSE_SUPER | SX_PARSE_NOT_SIMPLE;
// There is no SX_PARSE_ARGUMENTS here: an arrow has no arguments object of its own, and
// fxArrowExpression hands that flag to the code around it.
constexpr uint32_t kArrowSelection = SX_PARSE_STRICT | SX_PARSE_ARROW | SX_PARSE_SUPER | SX_PARSE_NOT_SIMPLE;

// A fresh node of kind with the header of model (line, path, flags).
sxNode* NewLike(sxParser* parser, int16_t kind, const sxNode* model) {
  const sxTokenDescriptor* description = &gxTokenDescriptors[size_t(kind)];
  // The chunk is cleared, so next and the fields special to the kind start as null. The flags are
  // copied whole, which is why some callers strip marks that do not fit the new kind.
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, description->size);
  node->description = description;
  node->line = model->line;
  node->path = model->path;
  node->flags = model->flags;
  return node;
}

// Does nothing outside strict mode and lets other names pass. With a null at, the report is tied
// to no node.
void CheckStrictSymbolAt(sxParser* parser, uint16_t id, sxNode* at) {
  if (!(parser->flags & SX_PARSE_STRICT)) return;
  const char* message = id == SX_PARSER_ID_ARGUMENTS ? "invalid arguments (strict mode)"
                        : id == SX_PARSER_ID_EVAL    ? "invalid eval (strict mode)"
                        : id == SX_PARSER_ID_YIELD   ? "invalid yield (strict mode)"
                                                     : nullptr;
  if (message) fxReportParserError(parser, 0, at, SX_PARSER_EARLY_ERROR, "%s", message);
}

// Walks a pattern down to the names it declares. Holes, member targets and the nulls left by
// failed parts declare nothing and are passed over.
void CheckStrictBindingAt(sxParser* parser, sxNode* node, sxNode* at) {
  if (!node) return;
  switch (fxNodeKind(node)) {
    case SX_TOKEN_OBJECT_BINDING:
    case SX_TOKEN_ARRAY_BINDING:
    case SX_TOKEN_PARAMS_BINDING: {
      // Parameter lists are read through sxPatternNode too, so their items must lie where those of
      // a pattern do.
      sxNodeList* items = ((sxPatternNode*)node)->items;
      for (sxNode* item = items ? items->first : nullptr; item; item = item->next)
        CheckStrictBindingAt(parser, item, at);
      return;
    }
    case SX_TOKEN_PROPERTY_BINDING:
    case SX_TOKEN_PROPERTY_BINDING_AT:
      // The key is no binding: {eval: a} declares only a, so the check looks at the value alone.
      CheckStrictBindingAt(parser, ((sxPairNode*)node)->value, at);
      return;
    case SX_TOKEN_REST_BINDING:
      CheckStrictBindingAt(parser, ((sxRestBindingNode*)node)->binding, at);
      return;
    case SX_TOKEN_ARG:
    case SX_TOKEN_VAR:
    case SX_TOKEN_LET:
    case SX_TOKEN_CONST:
    case SX_TOKEN_BINDING:
      CheckStrictSymbolAt(parser, fxSymbolOf(((sxDeclareNode*)node)->symbol), at);
      return;
    default:
      return;
  }
}

// "{" statements "}" of a function whose flags are in force; the node is
// left before the closing brace is consumed, so that the caller restores
// its flags before the token after the body is read.
void FunctionBody(sxParser* parser) {
  int32_t line = parser->line;
  fxMatchToken(parser, SX_TOKEN_LEFT_BRACE);
  // Directives such as "use strict" can stand only at the head of a body. The mark is taken away
  // after the statements so that it does not reach the code that follows.
  parser->directivePossible = 1;
  fxStatements(parser);
  parser->directivePossible = 0;
  fxPushNodeStruct(parser, 1, SX_TOKEN_BODY, line);
}

// The rest of a function after its name: parameters, body or host name.
// Leaves function-kind(name, params, body) and restores the flags.
void FunctionRest(sxParser* parser, int32_t line, int16_t kind, uint32_t saved, uint32_t marks,
                  uint32_t selection) {
  // The caller's counts come back: what this function reads is its own.
  int32_t yields = parser->yieldCount, awaits = parser->awaitCount;
  // The caller has already pushed the name, or a null, and put the function's own flags in force.
  // That name, the parameters and the body make the three children of the node.
  fxParametersBinding(parser);
  // An await read in the parameters raises awaitCount, so a count that differs from the one taken
  // before them shows that there was one, however deep in a default value it stood.
  if ((marks & SX_MARK_ASYNC) && parser->awaitCount != awaits) SX_REPORT(parser, "invalid await");
  if (parser->token == SX_TOKEN_HOST && (parser->flags & SX_PARSE_HOST)) {
    Next(parser);
    if (parser->token == SX_TOKEN_STRING) {
      fxPushStringNode(parser, parser->stringLength, parser->string, parser->line);
    } else {
      SX_REPORT(parser, "invalid host function");
      fxPushNULL(parser);
    }
    fxPushNodeStruct(parser, 3, SX_TOKEN_HOST, line);
    parser->flags = saved;
    parser->yieldCount = yields, parser->awaitCount = awaits;
    // The string is left behind only after the flags are back, so the token after it is read under
    // the caller's rules.
    if (parser->token == SX_TOKEN_STRING) Next(parser);
    return;
  }
  // Raised after the parameters and before the body, so this function turns it on for the
  // statements alone.
  if (kind == SX_TOKEN_GENERATOR) parser->flags |= SX_PARSE_YIELD;
  FunctionBody(parser);
  // Taken before the flags are restored, since the body may have added to them: a directive sets
  // strictness, and reads of arguments or super leave their marks.
  uint32_t inner = parser->flags;
  fxPushNodeStruct(parser, 3, kind, line);
  sxNode* function = parser->top;
  function->flags = marks | (inner & selection);
  // The method mark that came in from the code around is not in the selection, so a plain function
  // nested in a class body gets it here.
  if (kind == SX_TOKEN_FUNCTION && (inner & SX_MARK_METHOD)) function->flags |= SX_MARK_METHOD;
  // The name and parameters were read before a directive in the body could make the function
  // strict. For function eval() { "use strict"; } the name passes at first and is refused here. If
  // the outer code was strict already, they were checked as they were read.
  if ((inner & SX_PARSE_STRICT) != (saved & SX_PARSE_STRICT)) fxCheckStrictFunction(parser, function);
  parser->flags = saved;
  parser->yieldCount = yields, parser->awaitCount = awaits;
  // A function expression is an operand: a "/" after it divides.
  parser->divisionAfterBrace = (marks & SX_MARK_EXPRESSION) != 0;
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  // The token after the brace has been read by now, so the mark must not last until another brace.
  parser->divisionAfterBrace = 0;
}

// The name after "function": pushed, and returned through name.
void FunctionName(sxParser* parser, uint16_t* name, bool generator) {
  // Stays 0 when there is no usable name, and then symbol 0 is pushed, so the function node still
  // has its first child.
  uint16_t id = 0;
  // A yield token can be a name only in sloppy code and not for a generator. It may carry no
  // symbol, so the id is filled in by hand.
  if (parser->token == SX_TOKEN_IDENTIFIER ||
      (parser->token == SX_TOKEN_YIELD && !(parser->flags & SX_PARSE_STRICT) && !generator)) {
    id = parser->symbol ? parser->symbol : SX_PARSER_ID_YIELD;
    if (generator && id == SX_PARSER_ID_YIELD) SX_REPORT(parser, "invalid yield");
    fxCheckStrictSymbol(parser, id);
    Next(parser);
  }
  if (name) *name = id;
  fxPushSymbol(parser, id);
}

// A function expression's own name is outside the static block around it:
// await names it there; an async function expression's name is its own.
void AwaitAsExpressionName(sxParser* parser, uint32_t marks) {
  if (!(marks & SX_MARK_EXPRESSION)) return;
  // The masked comparison holds only if the static block flag is set and both the module and async
  // flags are clear. The token is then turned into an identifier, which the caller's next test
  // accepts as a name.
  if (parser->token == SX_TOKEN_AWAIT && !(marks & SX_MARK_ASYNC) &&
      (parser->flags & (SX_PARSE_STATIC_BLOCK | SX_PARSE_MODULE | SX_PARSE_ASYNC)) == SX_PARSE_STATIC_BLOCK)
    parser->token = SX_TOKEN_IDENTIFIER;
  if (parser->token == SX_TOKEN_IDENTIFIER && parser->symbol == SX_PARSER_ID_AWAIT && (marks & SX_MARK_ASYNC))
    SX_REPORT(parser, "invalid await");
}

// Gives the same shape as fxParametersBinding does for "()", so code that walks a function finds a
// parameter node even where none was written.
void PushEmptyParameters(sxParser* parser, int32_t line) {
  fxPushNodeList(parser, 0);
  fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS_BINDING, line);
}

// The constructor a class without one gets.
void DefaultConstructor(sxParser* parser, int32_t line, bool derived) {
  // The constructor has no name of its own, so a null stands as the first of the three children.
  fxPushNULL(parser);
  if (!derived) {
    PushEmptyParameters(parser, line);
    fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
    fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
    fxPushNodeStruct(parser, 1, SX_TOKEN_BODY, line);
    fxPushNodeStruct(parser, 3, SX_TOKEN_FUNCTION, line);
    // The flags are assigned, not added, so whatever the new node carried is replaced. Class code
    // is strict whatever surrounds it.
    parser->top->flags = SX_MARK_METHOD | SX_MARK_BASE | SX_PARSE_STRICT;
    return;
  }
  // constructor(...args) { super(...args); }, the arguments passed on as
  // they came: no iterator is asked for.
  fxPushSymbol(parser, SX_PARSER_ID_ARGS);
  fxPushNULL(parser);
  // An argument node takes a symbol and an initializer; the null pushed before it says that there
  // is no default.
  fxPushNodeStruct(parser, 2, SX_TOKEN_ARG, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_REST_BINDING, line);
  fxPushNodeList(parser, 1);
  fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS_BINDING, line);
  fxPushSymbol(parser, SX_PARSER_ID_ARGS);
  fxPushNodeStruct(parser, 1, SX_TOKEN_ACCESS, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_SPREAD, line);
  parser->top->flags |= SX_MARK_BY_INDEX;
  fxPushNodeList(parser, 1);
  fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS, line);
  parser->top->flags |= SX_MARK_SPREAD;
  fxPushNodeStruct(parser, 1, SX_TOKEN_SUPER, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_BODY, line);
  fxPushNodeStruct(parser, 3, SX_TOKEN_FUNCTION, line);
  parser->top->flags = SX_MARK_METHOD | SX_MARK_SUPER | SX_MARK_DERIVED | SX_PARSE_STRICT;
}

// The initializer function of an instance field, for the initializer on
// top: it defines this.name with the initializer's value.
void FieldInitializer(sxParser* parser, sxNode* key, uint32_t memberFlags, int32_t line) {
  // The initializer is taken off so that this.name can be built beneath it, then pushed again as
  // the right side. A field x = 1 becomes function() { this.x = 1; }, and that one function node
  // is what is left on the stack.
  sxNode* initializer = fxPopNode(parser);
  fxPushNULL(parser);
  PushEmptyParameters(parser, line);
  fxPushNodeStruct(parser, 0, SX_TOKEN_THIS, line);
  // A private name is reached through a key node marked private, with SX_TOKEN_MEMBER_AT; other
  // names go in as a bare symbol.
  if (memberFlags & SX_MARK_PRIVATE) {
    fxPushPrivateKey(parser, fxSymbolOf(key), line);
    fxPushNodeStruct(parser, 2, SX_TOKEN_MEMBER_AT, line);
    parser->top->flags |= SX_MARK_PRIVATE;
  } else {
    fxPushSymbol(parser, fxSymbolOf(key));
    fxPushNodeStruct(parser, 2, SX_TOKEN_MEMBER, line);
  }
  fxPushNode(parser, initializer);
  fxPushNodeStruct(parser, 2, SX_TOKEN_ASSIGN, line);
  // Sets this assignment apart from one written in the source, which would not define the
  // property.
  parser->top->flags |= SX_MARK_FIELD;
  fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_BODY, line);
  fxPushNodeStruct(parser, 3, SX_TOKEN_FUNCTION, line);
  parser->top->flags = SX_MARK_METHOD | SX_PARSE_STRICT | SX_PARSE_FIELD;
}

// A static block: function(empty, params_binding(), body) read as a method.
void StaticBlock(sxParser* parser, int32_t line) {
  uint32_t saved = parser->flags;
  // The home flag is set as it is for methods. Flags outside the kept set are dropped, so the
  // block does not inherit them from the code around the class.
  parser->flags = (saved & (kOuterFlags | SX_MARK_METHOD)) | SX_PARSE_FUNCTION | SX_PARSE_HOME | SX_PARSE_STATIC_BLOCK;
  // Two nulls with different uses: the lower is the key of the property built at the end, the
  // upper is the name of the function.
  fxPushNULL(parser);
  fxPushNULL(parser);
  PushEmptyParameters(parser, line);
  FunctionBody(parser);
  // An arrow inside the block passes its arguments flag outwards, so a use there is caught here as
  // well.
  if (parser->flags & SX_PARSE_ARGUMENTS) SX_REPORT(parser, "invalid arguments");
  fxPushNodeStruct(parser, 3, SX_TOKEN_FUNCTION, line);
  parser->top->flags = SX_MARK_METHOD | SX_MARK_STATIC | SX_PARSE_STRICT;
  parser->flags = saved;
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  fxPushNodeStruct(parser, 2, SX_TOKEN_PROPERTY, line);
  parser->top->flags |= SX_MARK_STATIC;
}


// Kept in the same word as the getter, setter and static marks, so it must be a bit that none of
// them uses.
constexpr uint32_t kPairedAccessor = 1;  // a getter and a setter share the name

const char* PrivateNameText(sxParser* parser, uint16_t id) {
  sxSlot* key = fxReadAtom(parser->machine, id);
  return fxTraceToBytes(key ? key->value.key.string : nullptr);
}

// No node goes with the report, so parser->line is what places it. It is swapped for the length of
// the call and then put back.
void ReportAt(sxParser* parser, int32_t line, const char* format, const char* name) {
  int32_t current = parser->line;
  parser->line = line;
  fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, format, name);
  parser->line = current;
}

// A member's private name: once per class, but for one getter and one
// setter of the same placement.
void DeclarePrivateName(sxParser* parser, uint16_t id, uint32_t marks, int32_t line) {
  sxPrivateScope* scope = parser->privateScope;
  if (!scope) return;
  static const sxUnit kConstructor[] = u"#constructor";
  // Names are compared by symbol id, so the forbidden text is turned into a symbol of the private
  // table first.
  if (id == fxNewParserSymbol(parser, kConstructor, SX_PRIVATE_TABLE)) {
    ReportAt(parser, line, "invalid private name %s", PrivateNameText(parser, id));
    return;
  }
  uint32_t accessor = marks & (SX_MARK_GETTER | SX_MARK_SETTER);
  for (sxPrivateName* name = scope->declared; name; name = name->next) {
    if (name->id != id) continue;
    uint32_t other = name->flags & (SX_MARK_GETTER | SX_MARK_SETTER);
    // With get #a and then set #a, the entry holds the getter mark and the new one is a setter of
    // the same placement, so the entry takes both marks. Another get #a then overlaps and is a
    // duplicate, and so is a static set #a beside an instance get #a, because the static marks
    // differ.
    if (accessor && other && !(other & accessor) && !(name->flags & kPairedAccessor) &&
        !((name->flags ^ marks) & SX_MARK_STATIC)) {
      name->flags |= accessor | kPairedAccessor;
      return;
    }
    ReportAt(parser, line, "duplicate private name %s", PrivateNameText(parser, id));
    return;
  }
  sxPrivateName* name = (sxPrivateName*)fxNewParserChunkClear(parser, sizeof(sxPrivateName));
  name->id = id;
  name->flags = marks & (SX_MARK_GETTER | SX_MARK_SETTER | SX_MARK_STATIC);
  name->line = line;
  name->next = scope->declared;
  scope->declared = name;
}

// Direct eval code reaches the private names of the classes around its
// caller: they are variables of the caller's environment.
bool EvalSeesPrivateName(sxParser* parser, uint16_t id) {
  if (!(parser->flags & SX_PARSE_EVAL)) return false;
  // When the names around the caller are not known, the name is taken as seen, so that eval code
  // gets no early error for a name that may exist.
  if (!parser->privateNamesKnown) return true;
  return parser->environment && fxEnvironmentHolds(parser->machine, parser->environment, id);
}

// Names the ending class does not declare go to the class around it; at
// the outermost one they are errors, but in eval code those of the classes
// around its caller.
void EndPrivateScope(sxParser* parser, sxPrivateScope* scope) {
  // The scope is closed first, so parser->privateScope is the enclosing class again while the open
  // names are settled.
  parser->privateScope = scope->parent;
  sxPrivateName* name = scope->used;
  while (name) {
    // Read before the entry is moved, since linking it into the parent's list overwrites next.
    sxPrivateName* next = name->next;
    bool declared = false;
    for (sxPrivateName* own = scope->declared; own && !declared; own = own->next) declared = own->id == name->id;
    if (!declared) {
      // If class B sits in a method of class A and reads #x, which only A declares, the entry
      // moves to A's list when B ends and is matched when A ends. This works even if A declares #x
      // further down.
      if (scope->parent) {
        name->next = scope->parent->used;
        scope->parent->used = name;
      } else if (!EvalSeesPrivateName(parser, name->id)) {
        ReportAt(parser, name->line, "undefined private name %s", PrivateNameText(parser, name->id));
      }
    }
    name = next;
  }
}

// Reads one class member; returns the count of member nodes left (0 for a
// constructor, which goes to *constructor instead).
int32_t ClassMember(sxParser* parser, bool derived, sxNode** constructor) {
  int32_t line = parser->line;
  bool isStatic = false;
  // Before one of these characters static is the member's own name, as in static() {} or static =
  // 1, and not a modifier.
  if (parser->token == SX_TOKEN_STATIC && parser->lookahead != '(' && parser->lookahead != '=' &&
      parser->lookahead != ';' && parser->lookahead != '}') {
    isStatic = true;
    Next(parser);
    if (parser->token == SX_TOKEN_LEFT_BRACE) {
      StaticBlock(parser, line);
      return 1;
    }
  }
  uint16_t id = 0;
  int16_t kind = SX_TOKEN_PROPERTY;
  uint32_t flags = 0;
  // Leaves the key on the node stack. From here each path must either build a node over the key or
  // pop it.
  fxPropertyName(parser, 1, &id, &kind, &flags);
  uint32_t async = flags & SX_MARK_ASYNC;
  // Only the marks that belong to the member are kept. Async and generator describe the function
  // and are passed on to it separately.
  uint32_t memberFlags = (flags & (SX_MARK_GETTER | SX_MARK_SETTER | SX_MARK_PRIVATE)) | (isStatic ? SX_MARK_STATIC : 0);
  if (flags & SX_MARK_PRIVATE) DeclarePrivateName(parser, id, memberFlags, line);
  if (isStatic && id == SX_PARSER_ID_PROTOTYPE && kind == SX_TOKEN_PROPERTY) SX_REPORT(parser, "invalid static prototype");
  // Accessors, generators and async members count as methods even without a parenthesis next, so
  // get x; is reported for the missing one and not read as a field.
  bool method = parser->token == SX_TOKEN_LEFT_PARENTHESIS || (flags & (SX_PARSE_GENERATOR | SX_MARK_GETTER | SX_MARK_SETTER)) || async;
  // The kind test leaves out computed keys: ["constructor"]() {} is an ordinary method. Private
  // and static members are left out too, and a field of this name is dealt with further down.
  if (id == SX_PARSER_ID_CONSTRUCTOR && kind == SX_TOKEN_PROPERTY && !isStatic && !(flags & SX_MARK_PRIVATE) && method) {
    if (*constructor || (flags & (SX_MARK_GETTER | SX_MARK_SETTER | SX_PARSE_GENERATOR)) || async)
      SX_REPORT(parser, "invalid constructor");
    // The constructor becomes a child of the class node and not a member, so its key is dropped.
    // Returning 0 keeps the member count in step with the nodes left on the stack.
    fxPopNode(parser);
    uint32_t marks = SX_MARK_METHOD | (derived ? SX_MARK_DERIVED : SX_MARK_BASE);
    fxFunctionExpression(parser, line, nullptr, marks);
    *constructor = fxPopNode(parser);
    return 0;
  }
  if (isStatic && id == SX_PARSER_ID_CONSTRUCTOR && kind == SX_TOKEN_PROPERTY && method)
    SX_REPORT(parser, "invalid constructor");
  if (method) memberFlags |= SX_MARK_CONCISE;  // a method, not a field holding a function
  if (flags & SX_PARSE_GENERATOR) {
    fxGeneratorExpression(parser, line, nullptr, SX_MARK_METHOD | async);
  } else if (method) {
    if (parser->token != SX_TOKEN_LEFT_PARENTHESIS) SX_REPORT(parser, "missing (");
    fxFunctionExpression(parser, line, nullptr, SX_MARK_METHOD | async);
  } else {
    // A field.
    bool named = kind == SX_TOKEN_PROPERTY && !parser->top->description && parser->top->path;
    if (!named) SX_REPORT(parser, "missing property");
    if (named && id == SX_PARSER_ID_CONSTRUCTOR && !(flags & SX_MARK_PRIVATE)) SX_REPORT(parser, "invalid field constructor");
    bool initialized = parser->token == SX_TOKEN_ASSIGN;
    if (initialized) {
      Next(parser);
      // The initializer reads like a method body: this and super.x are its own.
      uint32_t saved = parser->flags;
      parser->flags = (saved & (kOuterFlags | SX_MARK_METHOD)) | SX_PARSE_FUNCTION | SX_PARSE_HOME | SX_PARSE_FIELD;
      fxAssignmentExpression(parser);
      // Not a function's own: arguments has no meaning there.
      if (parser->flags & SX_PARSE_ARGUMENTS) SX_REPORT(parser, "invalid arguments");
      // The super flag passes out to the code around. The arguments flag stays behind, as its use
      // has just been reported.
      parser->flags = saved | (parser->flags & SX_PARSE_SUPER);
    } else {
      // A field without an initializer gets the value undefined, so each path below finds a key
      // with a value on top of it.
      fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
    }
    fxSemicolon(parser);
    if (!named) {
      fxPopNode(parser);
      fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
    } else if (!isStatic) {
      // An instance field is an own property of each instance: its
      // initializer function defines it there when the instance is made.
      sxNode* initializer = fxPopNode(parser);
      // The initializer lies above the key, so both come off and the initializer goes back.
      // FieldInitializer expects it on top of the stack and takes the key as an argument.
      sxNode* key = fxPopNode(parser);
      fxPushNode(parser, initializer);
      FieldInitializer(parser, key, memberFlags, line);
      // What stays for the member list is the bare function, with no property node around it.
      return 1;
    } else if (initialized) {
      // A static field's initializer is a method of its own as well, run at
      // once with the class as this, as a static block is: its eval code
      // has neither the arguments nor the new.target of the code around.
      sxNode* initializer = fxPopNode(parser);
      sxNode* key = fxPopNode(parser);
      // This null becomes the key of the property below, as in StaticBlock: the function itself
      // stores the field, so the property names nothing.
      fxPushNULL(parser);
      fxPushNode(parser, initializer);
      FieldInitializer(parser, key, memberFlags, line);
      parser->top->flags |= SX_MARK_STATIC;
      fxPushNodeStruct(parser, 2, SX_TOKEN_PROPERTY, line);
      parser->top->flags |= SX_MARK_STATIC;
      return 1;
    }
  }
  // Methods, accessors and static fields without an initializer arrive here with the key and the
  // value on the stack.
  fxPushNodeStruct(parser, 2, kind, line);
  parser->top->flags |= memberFlags;
  return 1;
}

// Leaves one node with two children. The first is a symbol for a name or an item list for a
// pattern, and the second is the default value or null.
void BindingBody(sxParser* parser, int16_t kind, int defaultAllowed) {
  int32_t line = parser->line;
  int16_t nodeKind = kind;
  if (parser->token == SX_TOKEN_IDENTIFIER) {
    uint16_t id = parser->symbol;
    // let may not be the name in a let or const declaration, though a var or a parameter may have
    // it in sloppy code. Words written with escapes are refused for any kind.
    if (((kind == SX_TOKEN_LET || kind == SX_TOKEN_CONST) && id == SX_PARSER_ID_LET) || parser->escapedLiteral)
      SX_REPORT(parser, "invalid identifier");
    fxCheckStrictSymbol(parser, id);
    fxPushSymbol(parser, id);
    Next(parser);
  } else if (parser->token == SX_TOKEN_LEFT_BRACE) {
    // Pushes only the list of items. The pattern node is made at the end of this method, once the
    // default after the pattern has been read.
    fxObjectBinding(parser, kind);
    nodeKind = SX_TOKEN_OBJECT_BINDING;
  } else if (parser->token == SX_TOKEN_LEFT_BRACKET) {
    fxArrayBinding(parser, kind);
    nodeKind = SX_TOKEN_ARRAY_BINDING;
  } else {
    SX_REPORT(parser, "missing identifier");
    fxPushNULL(parser);
  }
  if (defaultAllowed && parser->token == SX_TOKEN_ASSIGN) {
    Next(parser);
    // In the head of a for loop, in may be kept from being an operator. A default value is free of
    // that limit, so it is lifted here and then put back as it was.
    uint8_t noIn = parser->noIn;
    parser->noIn = 0;
    fxAssignmentExpression(parser);
    parser->noIn = noIn;
  } else {
    fxPushNULL(parser);
  }
  fxPushNodeStruct(parser, 2, nodeKind, line);
}

bool IsMember(const sxNode* node) {
  int16_t kind = fxNodeKind(node);
  return kind == SX_TOKEN_MEMBER || kind == SX_TOKEN_MEMBER_AT;
}

// A parenthesised single target inside a destructuring assignment.
sxNode* Unwrap(sxNode* node) {
  // In [(a)] = b the target a comes wrapped in a list of one and is taken out. [(a, b)] and
  // [({a})] keep their wrapper, so the conversion then finds no target in them.
  if (fxNodeKind(node) != SX_TOKEN_EXPRESSIONS) return node;
  sxNodeList* items = ((sxItemsNode*)node)->items;
  if (!items || items->length != 1) return node;
  sxNode* item = items->first;
  int16_t kind = fxNodeKind(item);
  return kind == SX_TOKEN_ACCESS || IsMember(item) ? item : node;
}

// The target of an item: a member stays when assigning, else re-read.
sxNode* Target(sxParser* parser, sxNode* node, int16_t kind) {
  // Parentheses and members are accepted only when assigning. For declarations and parameters the
  // node goes on as it is, so a parenthesised name such as (a) is refused there.
  if (kind == SX_TOKEN_BINDING) {
    node = Unwrap(node);
    if (IsMember(node)) return node;
  }
  return fxBindingFromExpression(parser, node, kind);
}

}  // namespace

// The caller has consumed everything before the optional name. One function node is left on the
// stack, and the caller's flags and counts are back in force.
void fxFunctionExpression(sxParser* parser, int32_t line, uint16_t* name, uint32_t marks) {
  uint32_t saved = parser->flags;
  // Must come before the token is tested, since it may turn an await token into the identifier
  // that serves as the name.
  AwaitAsExpressionName(parser, marks);
  // The name is read under the outer flags; the tokens after it under the
  // function's own.
  if (parser->token == SX_TOKEN_IDENTIFIER || parser->token == SX_TOKEN_YIELD) {
    FunctionName(parser, name, false);
  } else {
    if (name) *name = 0;
    fxPushNULL(parser);
  }
  parser->flags = (saved & (kOuterFlags | SX_MARK_METHOD)) | SX_PARSE_FUNCTION |
                  (marks & (SX_MARK_ASYNC | SX_MARK_METHOD | SX_MARK_BASE | SX_MARK_DERIVED));
  // An object's accessor is marked concise by its caller: it has a home too.
  if (marks & (SX_MARK_METHOD | SX_MARK_CONCISE)) parser->flags |= SX_PARSE_HOME;
  // The concise mark has done its work in choosing the home flag and is taken off, so it does not
  // land on the function node.
  FunctionRest(parser, line, SX_TOKEN_FUNCTION, saved, marks & ~SX_MARK_CONCISE, kFunctionSelection);
}

void fxGeneratorExpression(sxParser* parser, int32_t line, uint16_t* name, uint32_t marks) {
  uint32_t saved = parser->flags;
  AwaitAsExpressionName(parser, marks);
  if (parser->token == SX_TOKEN_IDENTIFIER || parser->token == SX_TOKEN_YIELD) {
    FunctionName(parser, name, true);
  } else {
    if (name) *name = 0;
    fxPushNULL(parser);
  }
  // The base and derived marks are not carried over as they are for functions, since a generator
  // is never a constructor.
  parser->flags = (saved & (kOuterFlags | SX_MARK_METHOD)) | SX_PARSE_GENERATOR | (marks & SX_MARK_ASYNC);
  if (marks & SX_MARK_METHOD) parser->flags |= SX_PARSE_HOME;
  FunctionRest(parser, line, SX_TOKEN_GENERATOR, saved, marks, kGeneratorSelection);
}

// Expects the parameter node, already converted from an expression or read as a binding, on top of
// the stack with the arrow as the current token.
void fxArrowExpression(sxParser* parser, uint32_t marks) {
  int32_t line = parser->line;
  uint32_t saved = parser->flags;
  int32_t yields = parser->yieldCount, awaits = parser->awaitCount;
  // Unlike a function, an arrow keeps the home, static block and field flags, because this, super
  // and arguments mean inside it what they mean around it.
  parser->flags = (saved & (kOuterFlags | SX_MARK_METHOD | SX_PARSE_HOME | SX_PARSE_STATIC_BLOCK | SX_PARSE_FIELD)) |
                  SX_PARSE_ARROW |
                  (marks & (SX_MARK_ASYNC | SX_MARK_BASE | SX_MARK_DERIVED));
  // An arrow has new.target only if the code around it does. The flag is among those that count,
  // so it passes through arrows nested in arrows down from the enclosing function.
  if (saved & (SX_PARSE_FUNCTION | SX_PARSE_GENERATOR | SX_PARSE_TARGET)) parser->flags |= SX_PARSE_TARGET;
  // The parameters were read before these flags existed, so what was learned about them is taken
  // from their node.
  if (parser->top->flags & SX_PARSE_NOT_SIMPLE) parser->flags |= SX_PARSE_NOT_SIMPLE;
  // The null name has to lie under the parameters that are already on the stack, so it is pushed
  // and then swapped with them.
  fxPushNULL(parser);
  fxSwapNodes(parser);
  // Matched with the arrow's flags in force, so the first token of the body is already read under
  // them.
  fxMatchToken(parser, SX_TOKEN_ARROW);
  bool braced = parser->token == SX_TOKEN_LEFT_BRACE;
  if (braced) {
    FunctionBody(parser);
  } else {
    // An expression body is stored as a body with one return: x => x + 1 has the same tree as x =>
    // { return x + 1; }.
    int32_t bodyLine = parser->line;
    fxAssignmentExpression(parser);
    fxPushNodeStruct(parser, 1, SX_TOKEN_RETURN, bodyLine);
    fxPushNodeStruct(parser, 1, SX_TOKEN_BODY, bodyLine);
  }
  uint32_t inner = parser->flags;
  fxPushNodeStruct(parser, 3, SX_TOKEN_FUNCTION, line);
  sxNode* function = parser->top;
  function->flags = marks | (inner & kArrowSelection) | (inner & (SX_MARK_METHOD | SX_PARSE_FIELD | SX_PARSE_TARGET));
  if ((inner & SX_PARSE_STRICT) != (saved & SX_PARSE_STRICT)) fxCheckStrictFunction(parser, function);
  // Reads of arguments and super inside the arrow belong to the enclosing function, which has to
  // learn of them to provide them.
  parser->flags = saved | (inner & (SX_PARSE_ARGUMENTS | SX_PARSE_SUPER));
  parser->yieldCount = yields, parser->awaitCount = awaits;
  // FunctionBody leaves the closing brace for the caller. After an expression body the next token
  // is already the caller's.
  if (braced) fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
}

// Called with class as the current token. Leaves a class node with four children: name, heritage,
// member list and constructor.
void fxClassExpression(sxParser* parser, int32_t line, uint16_t* name) {
  uint32_t saved = parser->flags;
  uint16_t savedClassName = parser->className;
  parser->directivePossible = 0;
  // Strictness begins before the name is read, so the name and the heritage are checked as strict
  // code as well.
  parser->flags |= SX_PARSE_STRICT;
  Next(parser);
  uint16_t id = 0;
  if (parser->token == SX_TOKEN_IDENTIFIER) {
    id = parser->symbol;
    fxCheckStrictSymbol(parser, id);
    Next(parser);
  }
  if (name) *name = id;
  // Kept other than 0 while a class is being read, even for one without a name, and put back at
  // the end for nested classes.
  parser->className = id ? id : SX_PARSER_ID_UNDEFINED;
  fxPushSymbol(parser, id);
  bool derived = false;
  if (parser->token == SX_TOKEN_EXTENDS) {
    derived = true;
    Next(parser);
    if (parser->token == SX_TOKEN_HOST && (parser->flags & SX_PARSE_HOST)) {
      int32_t hostLine = parser->line;
      Next(parser);
      // A host node has three children, as for host functions, but here it has neither name nor
      // parameters.
      fxPushNULL(parser);
      fxPushNULL(parser);
      if (parser->token == SX_TOKEN_STRING) {
        fxPushStringNode(parser, parser->stringLength, parser->string, hostLine);
        Next(parser);
      } else {
        SX_REPORT(parser, "invalid host class");
        fxPushNULL(parser);
      }
      fxPushNodeStruct(parser, 3, SX_TOKEN_HOST, hostLine);
    } else {
      fxCallExpression(parser);
      // An arrow function is no left-hand side expression unless parenthesized.
      if (fxNodeKind(parser->top) == SX_TOKEN_FUNCTION && (parser->top->flags & SX_PARSE_ARROW))
        SX_REPORT(parser, "invalid heritage");
    }
  } else {
    fxPushNULL(parser);
  }
  // Set after the heritage, so only functions in the class body inherit the mark.
  parser->flags |= SX_MARK_METHOD;
  fxMatchToken(parser, SX_TOKEN_LEFT_BRACE);
  // After the heritage, which sees only the names around the class.
  sxPrivateScope* privateScope = (sxPrivateScope*)fxNewParserChunkClear(parser, sizeof(sxPrivateScope));
  privateScope->parent = parser->privateScope;
  parser->privateScope = privateScope;
  int32_t count = 0;
  sxNode* constructor = nullptr;
  while (parser->token != SX_TOKEN_RIGHT_BRACE && parser->token != SX_TOKEN_EOF) {
    if (parser->token == SX_TOKEN_SEMICOLON) {
      Next(parser);
      continue;
    }
    // If a malformed member consumed nothing, offset and token are unchanged, and the loop skips
    // one token. Without this it would meet the same token for ever.
    int32_t offset = parser->offset;
    int16_t token = parser->token;
    count += ClassMember(parser, derived, &constructor);
    if (parser->offset == offset && parser->token == token) Next(parser);
  }
  // The count must match the members left on the stack, with the constructor pushed after the
  // list, or the class node would take the wrong children.
  fxPushNodeList(parser, count);
  if (constructor)
    fxPushNode(parser, constructor);
  else
    DefaultConstructor(parser, line, derived);
  fxPushNodeStruct(parser, 4, SX_TOKEN_CLASS, line);
  sxClassNode* klass = (sxClassNode*)parser->top;
  klass->privateCount = 0;
  for (sxPrivateName* name = privateScope->declared; name; name = name->next) klass->privateCount++;
  // The extra element keeps the size above zero for a class without private names. The ids follow
  // the declared list, so the last one declared comes first.
  klass->privateIDs = (uint16_t*)fxNewParserChunkClear(parser, sizeof(uint16_t) * (klass->privateCount + 1));
  int32_t at = 0;
  for (sxPrivateName* name = privateScope->declared; name; name = name->next) klass->privateIDs[at++] = name->id;
  EndPrivateScope(parser, privateScope);
  parser->className = savedClassName;
  // The strict and method marks end with the class. An arguments flag raised in the heritage, for
  // example, is kept for the enclosing function.
  parser->flags = saved | (parser->flags & SX_PARSE_ARGUMENTS);
  // Matched last, so the token after the class is read under the caller's flags.
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
}

// Leaves one parameter node even when the parenthesis is missing, and notes in parser->flags
// whether the list is more than plain names.
void fxParametersBinding(sxParser* parser) {
  int32_t line = parser->line;
  if (parser->token != SX_TOKEN_LEFT_PARENTHESIS) {
    SX_REPORT(parser, "missing (");
    PushEmptyParameters(parser, line);
    return;
  }
  Next(parser);
  int32_t count = 0;
  // A closing parenthesis begins no binding, so the loop also ends after a trailing comma: (a, b,)
  // gives a count of 2.
  while (fxTokenClass(parser) & SX_TOKEN_BEGIN_BINDING) {
    if (parser->token == SX_TOKEN_SPREAD) {
      fxRestBinding(parser, SX_TOKEN_ARG);
      parser->flags |= SX_PARSE_NOT_SIMPLE;
      // The rest parameter is the last, without a comma after it.
      count++;
      break;
    } else {
      fxBinding(parser, SX_TOKEN_ARG, 1);
      sxNode* top = parser->top;
      // A pattern or a default makes the list not simple. For (a, b = 1) the first parameter
      // leaves the flag alone and the second sets it.
      if (fxNodeKind(top) != SX_TOKEN_ARG || ((sxDeclareNode*)top)->initializer) parser->flags |= SX_PARSE_NOT_SIMPLE;
    }
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_PARENTHESIS);
  fxPushNodeList(parser, count);
  fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS_BINDING, line);
}

// Patterns nest through this function, as object and array bindings call it for each inner target,
// so the entering and leaving calls must stay paired at each level.
void fxBinding(sxParser* parser, int16_t kind, int defaultAllowed) {
  fxEnterParser(parser);
  BindingBody(parser, kind, defaultAllowed);
  fxLeaveParser(parser);
}

// Leaves just the list of properties on the stack. BindingBody adds the default value and wraps
// both in the pattern node.
void fxObjectBinding(sxParser* parser, int16_t kind) {
  Next(parser);
  int32_t count = 0;
  while (parser->token != SX_TOKEN_RIGHT_BRACE && parser->token != SX_TOKEN_EOF) {
    int32_t line = parser->line;
    if (parser->token == SX_TOKEN_SPREAD) {
      fxRestBinding(parser, kind);
      count++;
      break;
    }
    int16_t memberKind = SX_TOKEN_PROPERTY_BINDING;
    // The word is pushed as the key but not consumed, so fxBinding reads it again as the name. {a
    // = 1} becomes the key a with a binding of a that has the default 1. A reserved word passes
    // this test but is refused in fxBinding.
    if ((fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME) && parser->lookahead != ':') {
      // Shorthand: the same word is the binding.
      fxPushSymbol(parser, parser->symbol);
      fxBinding(parser, kind, 1);
    } else {
      uint16_t id = 0;
      uint32_t flags = 0;
      bool key = (fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME) || parser->token == SX_TOKEN_STRING ||
                 parser->token == SX_TOKEN_INTEGER || parser->token == SX_TOKEN_NUMBER ||
                 parser->token == SX_TOKEN_LEFT_BRACKET;
      if (!key) {
        SX_REPORT(parser, "missing identifier");
        break;
      }
      fxPropertyKey(parser, 0, &id, &memberKind, &flags);
      memberKind = memberKind == SX_TOKEN_PROPERTY_AT ? SX_TOKEN_PROPERTY_BINDING_AT : SX_TOKEN_PROPERTY_BINDING;
      if (parser->token == SX_TOKEN_COLON) {
        Next(parser);
        fxBinding(parser, kind, 1);
      } else {
        SX_REPORT(parser, "missing :");
        fxPushNULL(parser);
      }
    }
    fxPushNodeStruct(parser, 2, memberKind, line);
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  fxPushNodeList(parser, count);
}

void fxArrayBinding(sxParser* parser, int16_t kind) {
  Next(parser);
  int32_t count = 0;
  while (parser->token != SX_TOKEN_RIGHT_BRACKET && parser->token != SX_TOKEN_EOF) {
    // A comma met here has no element before it and is a hole. In [a, , b] the first comma is
    // consumed after a and the second becomes the hole, for a count of 3, while [a,] gives 1.
    if (parser->token == SX_TOKEN_COMMA) {
      fxPushNodeStruct(parser, 0, SX_TOKEN_SKIP_BINDING, parser->line);
      count++;
      Next(parser);
      continue;
    }
    if (parser->token == SX_TOKEN_SPREAD) {
      fxRestBinding(parser, kind);
      count++;
      break;
    }
    if (!(fxTokenClass(parser) & SX_TOKEN_BEGIN_BINDING)) break;
    fxBinding(parser, kind, 1);
    count++;
    if (parser->token == SX_TOKEN_COMMA) {
      Next(parser);
    } else if (parser->token != SX_TOKEN_RIGHT_BRACKET) {
      SX_REPORT(parser, "missing ,");
      // After a missing comma the loop goes on if another element seems to start here, so that the
      // rest of the pattern is still read.
      if (!(fxTokenClass(parser) & SX_TOKEN_BEGIN_BINDING)) break;
    }
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACKET);
  fxPushNodeList(parser, count);
}

// Leaves one node, or a null after an error. The name takes no default, so the initializer is
// null.
void fxRestBinding(sxParser* parser, int16_t kind) {
  int32_t line = parser->line;
  Next(parser);
  if (parser->token == SX_TOKEN_IDENTIFIER) {
    uint16_t id = parser->symbol;
    fxCheckStrictSymbol(parser, id);
    fxPushSymbol(parser, id);
    fxPushNULL(parser);
    fxPushNodeStruct(parser, 2, kind, line);
    fxPushNodeStruct(parser, 1, SX_TOKEN_REST_BINDING, line);
  } else {
    SX_REPORT(parser, "missing identifier");
    fxPushNULL(parser);
  }
  // Consumes the name on the good path and the offending token on the other, so parsing moves on
  // either way but stays at the end of input.
  if (parser->token != SX_TOKEN_EOF) Next(parser);
}

namespace {
// Declared ahead because this function and fxBindingFromExpression call each other.
sxNode* Redeclare(sxParser* parser, sxNode* node, int16_t kind);
}  // namespace

// Returns null if the node cannot be a target of this kind. It reuses and relinks the parts of the
// expression as it goes and does not undo this on failure, so the node must not be used as an
// expression afterwards.
sxNode* fxBindingFromExpression(sxParser* parser, sxNode* node, int16_t kind) {
  if (!node) return nullptr;
  switch (fxNodeKind(node)) {
    case SX_TOKEN_ACCESS: {
      uint16_t id = fxSymbolOf(((sxAccessNode*)node)->symbol);
      fxCheckStrictSymbol(parser, id);
      sxNode* result = NewLike(parser, kind, node);
      ((sxDeclareNode*)result)->symbol = ((sxAccessNode*)node)->symbol;
      return result;
    }
    case SX_TOKEN_ASSIGN: {
      sxAssignNode* assign = (sxAssignNode*)node;
      sxNode* target = Target(parser, assign->reference, kind);
      if (!target) return nullptr;
      if (IsMember(target)) {
        assign->reference = target;
        return node;  // a member target keeps its default in the assignment
      }
      // A rest takes no default. Other targets, patterns included, get theirs through
      // sxDeclareNode, so the initializer must lie at the same place in pattern nodes as in
      // declarations.
      if (fxNodeKind(target) == SX_TOKEN_REST_BINDING) return nullptr;
      ((sxDeclareNode*)target)->initializer = assign->value;
      return target;
    }
    // A name already read as an assignment target gets a new node of the wanted kind and keeps its
    // default value.
    case SX_TOKEN_BINDING: {
      sxBindingNode* binding = (sxBindingNode*)node;
      fxCheckStrictSymbol(parser, fxSymbolOf(binding->symbol));
      sxNode* result = NewLike(parser, kind, node);
      ((sxDeclareNode*)result)->symbol = binding->symbol;
      ((sxDeclareNode*)result)->initializer = binding->initializer;
      return result;
    }
    case SX_TOKEN_ARRAY:
      return fxArrayBindingFromExpression(parser, node, kind);
    case SX_TOKEN_OBJECT:
      return fxObjectBindingFromExpression(parser, node, kind);
    case SX_TOKEN_ARRAY_BINDING:
    case SX_TOKEN_OBJECT_BINDING:
    case SX_TOKEN_REST_BINDING:
      // A pattern read before as an assignment's targets, declared now.
      return kind == SX_TOKEN_BINDING ? node : Redeclare(parser, node, kind);
    case SX_TOKEN_MEMBER:
    case SX_TOKEN_MEMBER_AT:
      return kind == SX_TOKEN_BINDING ? node : nullptr;
    default:
      return nullptr;
  }
}

namespace {

// The targets of an assignment pattern re-read as declarations of kind; a
// member among them is refused.
sxNode* Redeclare(sxParser* parser, sxNode* node, int16_t kind) {
  // A member target, with or without a default, falls to the last case and gives null, and the
  // null travels up through each level to refuse the whole pattern.
  switch (fxNodeKind(node)) {
    case SX_TOKEN_BINDING:
      return fxBindingFromExpression(parser, node, kind);
    case SX_TOKEN_SKIP_BINDING:
      return node;
    case SX_TOKEN_REST_BINDING: {
      sxRestBindingNode* rest = (sxRestBindingNode*)node;
      rest->binding = rest->binding ? Redeclare(parser, rest->binding, kind) : nullptr;
      return rest->binding ? node : nullptr;
    }
    case SX_TOKEN_PROPERTY_BINDING:
    case SX_TOKEN_PROPERTY_BINDING_AT: {
      sxPairNode* pair = (sxPairNode*)node;
      pair->value = pair->value ? Redeclare(parser, pair->value, kind) : nullptr;
      return pair->value ? node : nullptr;
    }
    case SX_TOKEN_ARRAY_BINDING:
    case SX_TOKEN_OBJECT_BINDING: {
      sxNodeList* items = ((sxPatternNode*)node)->items;
      sxNode* first = nullptr;
      sxNode** link = &first;
      // Each result replaces its item one for one, so the list keeps its length. The next item is
      // read first because a result may be the item itself, whose next is then cleared.
      for (sxNode* item = items ? items->first : nullptr; item;) {
        sxNode* next = item->next;
        sxNode* result = Redeclare(parser, item, kind);
        if (!result) return nullptr;
        result->next = nullptr;
        *link = result;
        link = &result->next;
        item = next;
      }
      if (items) items->first = first;
      return node;
    }
    default:
      return nullptr;
  }
}

}  // namespace

sxNode* fxArrayBindingFromExpression(sxParser* parser, sxNode* node, int16_t kind) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  sxNode* first = nullptr;
  sxNode** link = &first;
  for (sxNode* item = items ? items->first : nullptr; item;) {
    sxNode* next = item->next;
    sxNode* result = nullptr;
    switch (fxNodeKind(item)) {
      // A hole in the literal becomes a hole in the pattern, so the elements after it keep their
      // positions.
      case SX_TOKEN_ELISION:
        result = NewLike(parser, SX_TOKEN_SKIP_BINDING, item);
        break;
      case SX_TOKEN_SPREAD: {
        sxNode* inner = ((sxExpressionNode*)item)->expression;
        // The rest element is the last, with no "," after it.
        if (next || (item->flags & SX_MARK_COMMA_AFTER)) return nullptr;
        if (fxNodeKind(inner) == SX_TOKEN_ASSIGN) {
          SX_REPORT(parser, "invalid rest");
          return nullptr;
        }
        // With kind SX_TOKEN_BINDING a rest target may be a member, as in [...a.b] = c, or a
        // nested pattern.
        sxNode* target = Target(parser, inner, kind);
        if (!target) return nullptr;
        result = NewLike(parser, SX_TOKEN_REST_BINDING, item);
        ((sxRestBindingNode*)result)->binding = target;
        break;
      }
      default:
        result = Target(parser, item, kind);
        break;
    }
    if (!result) return nullptr;
    result->next = nullptr;
    *link = result;
    link = &result->next;
    item = next;
  }
  // The list object of the literal is taken over by the pattern, so the literal node must not be
  // walked any more.
  if (items) items->first = first;
  sxNode* pattern = NewLike(parser, SX_TOKEN_ARRAY_BINDING, node);
  ((sxPatternNode*)pattern)->items = items;
  return pattern;
}

sxNode* fxObjectBindingFromExpression(sxParser* parser, sxNode* node, int16_t kind) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  sxNode* first = nullptr;
  sxNode** link = &first;
  for (sxNode* item = items ? items->first : nullptr; item;) {
    sxNode* next = item->next;
    sxNode* result = nullptr;
    int16_t itemKind = fxNodeKind(item);
    if (itemKind == SX_TOKEN_PROPERTY || itemKind == SX_TOKEN_PROPERTY_AT) {
      if (item->flags & (SX_MARK_GETTER | SX_MARK_SETTER)) return nullptr;
      sxPairNode* pair = (sxPairNode*)item;
      // A concise method has a function as its value, which is no target, so {m() {}} is refused
      // here without a test of its own.
      sxNode* value = Target(parser, pair->value, kind);
      if (!value) return nullptr;
      result = NewLike(parser, itemKind == SX_TOKEN_PROPERTY ? SX_TOKEN_PROPERTY_BINDING : SX_TOKEN_PROPERTY_BINDING_AT,
                       item);
      result->flags &= ~uint32_t(SX_MARK_CONCISE);
      ((sxPairNode*)result)->key = pair->key;
      ((sxPairNode*)result)->value = value;
    } else if (itemKind == SX_TOKEN_SPREAD) {
      if (next) return nullptr;
      sxNode* inner = Unwrap(((sxExpressionNode*)item)->expression);
      int16_t innerKind = fxNodeKind(inner);
      // The rest of an object goes to a plain name, or to a member when assigning. A nested
      // pattern is refused here, though an array's rest allows one.
      if (innerKind != SX_TOKEN_ACCESS && !(kind == SX_TOKEN_BINDING && IsMember(inner))) return nullptr;
      sxNode* target = Target(parser, inner, kind);
      if (!target) return nullptr;
      result = NewLike(parser, SX_TOKEN_REST_BINDING, item);
      ((sxRestBindingNode*)result)->binding = target;
    } else {
      return nullptr;
    }
    result->next = nullptr;
    *link = result;
    link = &result->next;
    item = next;
  }
  if (items) items->first = first;
  sxNode* pattern = NewLike(parser, SX_TOKEN_OBJECT_BINDING, node);
  // The mark came along with the literal's flags. In the pattern the rest node itself stands for
  // the spread.
  pattern->flags &= ~uint32_t(SX_MARK_SPREAD);
  ((sxPatternNode*)pattern)->items = items;
  return pattern;
}

sxNode* fxParametersBindingFromExpressions(sxParser* parser, sxNode* node) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  bool complex = false;
  sxNode* first = nullptr;
  sxNode** link = &first;
  for (sxNode* item = items ? items->first : nullptr; item;) {
    sxNode* next = item->next;
    sxNode* result = nullptr;
    int16_t itemKind = fxNodeKind(item);
    // A rest that was already read as a binding is used as it stands, provided it is the last
    // item.
    if (itemKind == SX_TOKEN_REST_BINDING) {
      if (next) return nullptr;
      result = item;
      complex = true;
    } else if (itemKind == SX_TOKEN_SPREAD) {
      sxNode* inner = ((sxExpressionNode*)item)->expression;
      if (next || fxNodeKind(inner) != SX_TOKEN_ACCESS) return nullptr;
      complex = true;
      result = NewLike(parser, SX_TOKEN_REST_BINDING, item);
      ((sxRestBindingNode*)result)->binding = fxBindingFromExpression(parser, inner, SX_TOKEN_ARG);
    } else {
      result = fxBindingFromExpression(parser, item, SX_TOKEN_ARG);
      if (!result || IsMember(result) || fxNodeKind(result) == SX_TOKEN_ASSIGN) return nullptr;
      // Tells plain names from the rest: for (a, b = 1) the argument a leaves complex alone and b
      // sets it through its default, and a pattern does so through its kind.
      if (fxNodeKind(result) != SX_TOKEN_ARG || ((sxDeclareNode*)result)->initializer) complex = true;
    }
    result->next = nullptr;
    *link = result;
    link = &result->next;
    item = next;
  }
  if (items) items->first = first;
  sxNode* params = NewLike(parser, SX_TOKEN_PARAMS_BINDING, node);
  params->flags &= ~uint32_t(SX_MARK_SPREAD);
  ((sxParamsBindingNode*)params)->items = items;
  // fxArrowExpression reads this flag from the node on top of the stack, since the parser's own
  // flags say nothing about parameters converted this way.
  if (complex) params->flags |= SX_PARSE_NOT_SIMPLE;
  return params;
}

// The checks look at parser->flags, so the function's strictness is added there for their length.
// This lets the function be checked even when the code around it is sloppy. Reports are tied to
// the function node.
void fxCheckStrictFunction(sxParser* parser, sxNode* function) {
  uint32_t saved = parser->flags;
  parser->flags |= function->flags & SX_PARSE_STRICT;
  sxFunctionNode* node = (sxFunctionNode*)function;
  CheckStrictSymbolAt(parser, fxSymbolOf(node->symbol), function);
  CheckStrictBindingAt(parser, node->params, function);
  parser->flags = saved;
}

void fxCheckStrictBinding(sxParser* parser, sxNode* node) { CheckStrictBindingAt(parser, node, nullptr); }

void fxCheckStrictSymbol(sxParser* parser, uint16_t id) { CheckStrictSymbolAt(parser, id, nullptr); }

// Leaves an access node marked private, which FieldInitializer uses as the key of this.#name.
void fxPushPrivateKey(sxParser* parser, uint16_t id, int32_t line) {
  fxPushSymbol(parser, id);
  fxPushNodeStruct(parser, 1, SX_TOKEN_ACCESS, line);
  parser->top->flags |= SX_MARK_PRIVATE;
}

// Inside a class the name is only noted, as its declaration may still follow. With no class open
// there is nothing to wait for, so it is judged at once.
void fxUsePrivateName(sxParser* parser, uint16_t id, int32_t line) {
  sxPrivateScope* scope = parser->privateScope;
  if (!scope) {
    if (!EvalSeesPrivateName(parser, id)) ReportAt(parser, line, "undefined private name %s", PrivateNameText(parser, id));
    return;
  }
  // Each read gets its own entry, so a name that is read twice and never declared is reported at
  // both of its lines.
  sxPrivateName* name = (sxPrivateName*)fxNewParserChunkClear(parser, sizeof(sxPrivateName));
  name->id = id;
  name->line = line;
  name->next = scope->used;
  scope->used = name;
}

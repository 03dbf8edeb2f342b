// The syntax tree: descriptor table, nodes built from the node stack (child
// order, symbol fields, flags, failures), lists, and the order in which each
// class visits its children.
#include <set>
#include <string>

#include "Opcodes.h"
#include "ParserKit.h"
#include "SyntaxTree.h"

namespace {

// Records visited children by kind name; "0" for a null child.
void Record(sxNode* node, void* parameter) {
  // The out pointer given to fxDistributeChildren or fxNodeListDistribute comes back here untyped,
  // so both callers must pass the address of a std::string. Names are joined by single spaces with
  // none at the ends, as in "true null this", which lets tests compare the whole visit order as
  // one string.
  std::string* out = (std::string*)parameter;
  if (!out->empty()) *out += " ";
  *out += node ? gxTokenNames[fxNodeKind(node)] : "0";
}

}  // namespace

class SyntaxTreeTest : public ParserTest {
protected:
  // Runs op under a jump record; false when it jumped.
  template <class OP>
  bool Build(OP op) {
    return Guarded([&] { op(); });
  }
  void Value(int16_t kind) { fxPushNodeStruct(&parser, 0, kind, 1); }
  // Renders the visits as text. A child that the class skips leaves no word, while a null child
  // handed to the visitor shows as "0", so the two behaviours stay distinct in the expected
  // strings.
  std::string Visits(sxNode* node) {
    std::string out;
    fxDistributeChildren(node, Record, &out);
    return out;
  }
};

TEST_F(SyntaxTreeTest, DescriptorTable) {
  int nodeKinds = 0;
  // Kinds with the same behaviour point at the same dispatch record, so a set of pointers counts
  // the distinct node classes.
  std::set<const sxNodeDispatch*> classes;
  for (int kind = 0; kind < SX_TOKEN_COUNT; kind++) {
    const sxTokenDescriptor& row = gxTokenDescriptors[size_t(kind)];
    // The table is indexed directly by token, so its rows must stand in token order. A row
    // inserted out of place would give every lookup of that token another kind's size and
    // dispatch.
    EXPECT_EQ(row.token, kind);
    // A size and a dispatch go together: a row has both when the token can become a node, and
    // neither when it cannot.
    EXPECT_EQ(row.size != 0, row.dispatch != nullptr) << gxTokenNames[kind];
    if (row.size) {
      nodeKinds++;
      classes.insert(row.dispatch);
    }
  }
  // These totals change whenever a node kind or class is added or removed, so they must be updated
  // together with the table.
  EXPECT_EQ(nodeKinds, 129);
  EXPECT_EQ(classes.size(), 75u);
  for (int16_t never : {SX_TOKEN_NONE, SX_TOKEN_ARROW, SX_TOKEN_COLON, SX_TOKEN_EOF, SX_TOKEN_IDENTIFIER,
                        SX_TOKEN_ITEMS, SX_TOKEN_SHORT, SX_TOKEN_TEMPLATE_HEAD, SX_TOKEN_TEMPLATE_TAIL,
                        SX_TOKEN_CHAIN, SX_TOKEN_PRIVATE_FIELD, SX_TOKEN_STATIC})
    EXPECT_EQ(gxTokenDescriptors[size_t(never)].size, 0) << gxTokenNames[never];

  struct CASE {
    int16_t kind;
    const char* opcode;
    // Bit i lets child entry i be a symbol instead of a node. A member has mask 2, binary 10, so
    // its second entry may be a symbol; a specifier has mask 3, so both may; an addition has 0, so
    // neither may.
    uint16_t mask;
  } cases[] = {
      {SX_TOKEN_ADD, "add", 0},           {SX_TOKEN_EXPONENT, "exponentiation", 0},
      {SX_TOKEN_ADD_ASSIGN, "add", 0},    {SX_TOKEN_UNSIGNED_RIGHT_SHIFT_ASSIGN, "unsigned_right_shift", 0},
      {SX_TOKEN_AND_ASSIGN, "", 0},       {SX_TOKEN_COALESCE_ASSIGN, "", 0},
      {SX_TOKEN_ELISION, "undefined", 0}, {SX_TOKEN_MINUS, "minus", 0},
      {SX_TOKEN_FOR_OF, "for_of", 0},     {SX_TOKEN_CALL, "call", 0},
      {SX_TOKEN_ACCESS, "", 1},           {SX_TOKEN_VAR, "", 1},
      {SX_TOKEN_GENERATOR, "", 1},        {SX_TOKEN_BREAK, "", 1},
      {SX_TOKEN_MEMBER, "", 2},           {SX_TOKEN_SPECIFIER, "", 3},
      {SX_TOKEN_MEMBER_AT, "", 0},        {SX_TOKEN_PROPERTY_BINDING_AT, "", 0},
  };
  for (const CASE& c : cases) {
    const sxTokenDescriptor& row = gxTokenDescriptors[size_t(c.kind)];
    // The opcode is compared through its name, so renumbering the opcodes does not disturb the
    // cases.
    EXPECT_STREQ(gxCodeNames[row.opcode], c.opcode) << gxTokenNames[c.kind];
    EXPECT_EQ(row.symbolMask, c.mask) << gxTokenNames[c.kind];
  }
  // Classes that name lookup treats alike share their first three fields.
  EXPECT_EQ(offsetof(sxAccessNode, declaration), offsetof(sxDeclareNode, declaration));
  EXPECT_EQ(offsetof(sxBindingNode, declaration), offsetof(sxDefineNode, declaration));
  // 28 is a multiple of 4 but not of 8, so widening either field to a naturally aligned eight-byte
  // type would move it and fail here.
  EXPECT_EQ(offsetof(sxIntegerNode, value), 28u);
  EXPECT_EQ(offsetof(sxStringNode, length), 28u);
}

TEST_F(SyntaxTreeTest, NodesTakeTheirChildrenInPushOrder) {
  // Four flags are set but the node is expected to keep two, strict and generator. This shows that
  // the parser's flags are masked, not copied whole, when a node is built.
  parser.flags = SX_PARSE_STRICT | SX_PARSE_GENERATOR | SX_PARSE_MODULE | SX_PARSE_ASYNC;
  parser.path = 77;
  sxIfNode* node = nullptr;
  ASSERT_TRUE(Build([&] {
    Value(SX_TOKEN_TRUE);
    Value(SX_TOKEN_NULL);
    fxPushNULL(&parser);
    // The empty entry counts as a child: three entries are replaced by one node, and popping that
    // node brings nodeCount back to 0.
    fxPushNodeStruct(&parser, 3, SX_TOKEN_IF, 9);
    node = (sxIfNode*)fxPopNode(&parser);
  }));
  EXPECT_EQ(fxNodeKind(node->expression), SX_TOKEN_TRUE);
  EXPECT_EQ(fxNodeKind(node->thenStatement), SX_TOKEN_NULL);
  EXPECT_EQ(node->elseStatement, nullptr);
  EXPECT_EQ(node->flags, SX_PARSE_STRICT | SX_PARSE_GENERATOR);
  EXPECT_EQ(node->path, 77);
  EXPECT_EQ(node->line, 9);
  EXPECT_EQ(parser.nodeCount, 0);
}

TEST_F(SyntaxTreeTest, SymbolEntriesOnlyWhereTheMaskAllows) {
  sxMemberNode* member = nullptr;
  sxBinaryExpressionNode* binary = nullptr;
  sxSpecifierNode* specifier = nullptr;
  ASSERT_TRUE(Build([&] {
    Value(SX_TOKEN_THIS);
    // The symbol is the second entry, which the member's mask allows, so it is stored in the
    // node's symbol field.
    fxPushSymbol(&parser, SX_ID_LENGTH);
    fxPushNodeStruct(&parser, 2, SX_TOKEN_MEMBER, 1);
    member = (sxMemberNode*)fxPopNode(&parser);
    fxPushSymbol(&parser, SX_ID_LENGTH);  // a symbol where a node belongs is dropped
    Value(SX_TOKEN_TRUE);
    fxPushNodeStruct(&parser, 2, SX_TOKEN_ADD, 1);
    binary = (sxBinaryExpressionNode*)fxPopNode(&parser);
    fxPushSymbol(&parser, SX_ID_NAME);
    fxPushNULL(&parser);
    fxPushNodeStruct(&parser, 2, SX_TOKEN_SPECIFIER, 1);
    specifier = (sxSpecifierNode*)fxPopNode(&parser);
  }));
  EXPECT_EQ(fxNodeKind(member->reference), SX_TOKEN_THIS);
  EXPECT_EQ(fxSymbolOf(member->symbol), SX_ID_LENGTH);
  // The dropped symbol still uses up its entry: left becomes null and the node pushed after it
  // stays on the right instead of moving over.
  EXPECT_EQ(binary->left, nullptr);
  EXPECT_EQ(fxNodeKind(binary->right), SX_TOKEN_TRUE);
  EXPECT_EQ(fxSymbolOf(specifier->symbol), SX_ID_NAME);
  EXPECT_EQ(specifier->asSymbol, nullptr);
}

// Each case must fail before the node stack is touched. The cases share one parser and nothing is
// popped, so entries pile up: nodeCount ends at 1, 1, 5 and 6. The first case asks for 2 children
// with 1 on the stack, which is a shortage only while it runs first.
TEST_F(SyntaxTreeTest, BadBuildsAreCodingErrors) {
  struct CASE {
    int32_t count;
    int16_t kind;
    int pushed;
    const char* printed;
  } cases[] = {
      {2, SX_TOKEN_IF, 1, "Parser Coding Error: if\n"},
      {0, SX_TOKEN_LEFT_PARENTHESIS, 0, "Parser Coding Error: (\n"},
      {4, SX_TOKEN_IF, 4, "Parser Coding Error: if\n"},  // more children than the record holds
      {1, SX_TOKEN_INTEGER, 1, "Parser Coding Error: integer\n"},
  };
  for (const CASE& c : cases) {
    // The machine's stack is noted before the failing build, because the jump out of it must leave
    // the stack where it was.
    sxSlot* stack = the->stack;
    int32_t depth = parser.nodeCount;
    // The message goes to standard output. Build returns normally even after a jump, so the
    // capture is always ended below before the next case starts another.
    testing::internal::CaptureStdout();
    bool completed = Build([&] {
      for (int i = 0; i < c.pushed; i++) Value(SX_TOKEN_TRUE);
      fxPushNodeStruct(&parser, c.count, c.kind, 1);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(parser.error, SX_PARSER_CODING_ERROR);
    EXPECT_EQ(parser.nodeCount, depth + c.pushed);  // nothing was popped
    EXPECT_EQ(the->stack, stack);
    // Without this reset the next case would find the error already set, and the check on
    // parser.error would prove nothing about that case.
    parser.error = 0;
  }
}

TEST_F(SyntaxTreeTest, ListsKeepSourceOrder) {
  sxNodeList* list = nullptr;
  ASSERT_TRUE(Build([&] {
    // This node lies below the three list items. It shows that the list takes just the number of
    // entries asked for.
    Value(SX_TOKEN_FALSE);
    for (int16_t kind : {SX_TOKEN_TRUE, SX_TOKEN_NULL, SX_TOKEN_THIS}) Value(kind);
    fxPushNodeList(&parser, 3);
    list = (sxNodeList*)fxPopNode(&parser);
  }));
  EXPECT_EQ(list->length, 3);
  // A list is not built from a token kind of its own and carries the first row of the table as its
  // description.
  EXPECT_EQ(list->description, &gxTokenDescriptors[0]);
  std::string out;
  fxNodeListDistribute(list, Record, &out);
  EXPECT_EQ(out, "true null this");
  EXPECT_EQ(parser.nodeCount, 1);  // the false below stays
  // A count of 0 still pushes a list node, with no first item, so an empty list takes up an entry
  // like a full one.
  ASSERT_TRUE(Build([&] { fxPushNodeList(&parser, 0); }));
  EXPECT_EQ(((sxNodeList*)parser.top)->first, nullptr);
}

TEST_F(SyntaxTreeTest, LiteralNodes) {
  sxUnit text[] = u"ab";
  ASSERT_TRUE(Build([&] {
    // The index is read as unsigned: -1 becomes 4294967295, which does not fit a signed 32-bit
    // integer, so a number node is made in place of an integer node. The 5 below fits and stays an
    // integer.
    fxPushIndexNode(&parser, -1, 4);
    fxPushIndexNode(&parser, 5, 4);
    fxPushNumberNode(&parser, 4, 0.25);
    // The string node takes its escaped flag from the parser at the moment it is built. The flag
    // is cleared before the second string, which would otherwise be marked as well.
    parser.escaped = 1;
    fxPushStringNode(&parser, 2, text, 4);
    parser.escaped = 0;
    fxPushStringNode(&parser, 2, text, 4);
  }));
  // Nodes come off in the reverse of the push order, so the last string is popped first and the -1
  // index last.
  sxStringNode* plain = (sxStringNode*)fxPopNode(&parser);
  sxStringNode* escaped = (sxStringNode*)fxPopNode(&parser);
  sxNumberNode* quarter = (sxNumberNode*)fxPopNode(&parser);
  sxIntegerNode* five = (sxIntegerNode*)fxPopNode(&parser);
  sxNumberNode* big = (sxNumberNode*)fxPopNode(&parser);
  EXPECT_EQ(plain->flags, 0u);
  EXPECT_EQ(escaped->flags, SX_NODE_ESCAPED);
  // This compares pointers, not characters: the node refers to the caller's buffer, which must
  // therefore outlive it.
  EXPECT_EQ(plain->value, text);
  EXPECT_EQ(plain->length, 2);
  EXPECT_EQ(quarter->value, 0.25);
  EXPECT_EQ(five->value, 5);
  EXPECT_EQ(fxNodeKind((sxNode*)big), SX_TOKEN_NUMBER);
  EXPECT_EQ(big->value, 4294967295.0);
  EXPECT_EQ(big->line, 4);
  for (sxNode* node : {(sxNode*)plain, (sxNode*)quarter, (sxNode*)five}) EXPECT_TRUE(fxIsPrimitiveValue(node));
  sxNode* value = nullptr;
  ASSERT_TRUE(Build([&] { value = fxValueNodeNew(&parser, SX_TOKEN_THIS); }));
  EXPECT_FALSE(fxIsPrimitiveValue(value));
  EXPECT_FALSE(fxIsPrimitiveValue(nullptr));
}

TEST_F(SyntaxTreeTest, DistributeVisitsWhatExists) {
  // Each case: the entries pushed (a kind, or 0 for the empty entry), the
  // node kind built from them, and the children visited.
  struct CASE {
    std::vector<int16_t> entries;
    int16_t kind;
    // Classes differ on null children. An if without an else gives "true null", skipping the gap,
    // while an assignment without a right side gives "true 0", passing the null on. A label visits
    // its second entry but not its first.
    const char* visits;
  } cases[] = {
      {{SX_TOKEN_TRUE, SX_TOKEN_NULL, 0}, SX_TOKEN_IF, "true null"},
      {{SX_TOKEN_TRUE, SX_TOKEN_NULL, SX_TOKEN_THIS}, SX_TOKEN_IF, "true null this"},
      {{0, 0, 0, SX_TOKEN_NULL}, SX_TOKEN_FOR, "null"},
      {{SX_TOKEN_TRUE, 0, SX_TOKEN_FALSE, SX_TOKEN_NULL}, SX_TOKEN_FOR, "true false null"},
      {{SX_TOKEN_TRUE, 0, SX_TOKEN_NULL}, SX_TOKEN_TRY, "true null"},
      {{0, SX_TOKEN_NULL}, SX_TOKEN_CATCH, "null"},
      {{0, SX_TOKEN_TRUE, SX_TOKEN_NULL}, SX_TOKEN_FUNCTION, "true null"},
      {{SX_TOKEN_TRUE, 0}, SX_TOKEN_ASSIGN, "true 0"},
      {{0, SX_TOKEN_TRUE, 0}, SX_TOKEN_FOR_OF, "0 true 0"},
      {{SX_TOKEN_TRUE, SX_TOKEN_NULL}, SX_TOKEN_LABEL, "null"},
      {{SX_TOKEN_THIS}, SX_TOKEN_MEMBER, "this"},
      {{0, SX_TOKEN_NULL}, SX_TOKEN_VAR, "null"},
      {{0, 0}, SX_TOKEN_BINDING, ""},
      {{SX_TOKEN_TRUE}, SX_TOKEN_STATEMENT, "true"},
      {{0, SX_TOKEN_TRUE}, SX_TOKEN_CASE, "true"},
      {{}, SX_TOKEN_THIS, ""},
      {{0}, SX_TOKEN_BREAK, ""},
  };
  for (const CASE& c : cases) {
    sxNode* node = nullptr;
    ASSERT_TRUE(Build([&] {
      for (int16_t entry : c.entries) {
        if (entry)
          Value(entry);
        else
          fxPushNULL(&parser);
      }
      fxPushNodeStruct(&parser, int32_t(c.entries.size()), c.kind, 1);
      // Popping the node leaves the stack as the case found it, so the cases do not depend on each
      // other.
      node = fxPopNode(&parser);
    }));
    EXPECT_EQ(Visits(node), c.visits) << gxTokenNames[c.kind] << " " << c.entries.size();
  }
}

TEST_F(SyntaxTreeTest, DistributeWalksLists) {
  // A class visits its heritage, its constructor, then each element; a
  // template its tag, then each item; an array binding its items, then its
  // initializer.
  struct CASE {
    std::vector<int16_t> before;  // entries before the list
    std::vector<int16_t> after;   // entries after it
    int16_t kind;
    // The visit order can differ from the push order: a class has its constructor pushed after the
    // list, yet visits it before the elements, giving "true this false null".
    const char* visits;
  } cases[] = {
      {{0, SX_TOKEN_TRUE}, {SX_TOKEN_THIS}, SX_TOKEN_CLASS, "true this false null"},
      {{0, 0}, {SX_TOKEN_THIS}, SX_TOKEN_CLASS, "this false null"},
      {{0}, {}, SX_TOKEN_TEMPLATE, "false null"},
      {{SX_TOKEN_THIS}, {}, SX_TOKEN_TEMPLATE, "this false null"},
      {{}, {SX_TOKEN_THIS}, SX_TOKEN_ARRAY_BINDING, "false null this"},
      {{}, {0}, SX_TOKEN_OBJECT_BINDING, "false null"},
      {{SX_TOKEN_THIS}, {}, SX_TOKEN_SWITCH, "this false null"},
      {{}, {}, SX_TOKEN_STATEMENTS, "false null"},
      {{}, {0}, SX_TOKEN_EXPORT, "false null"},
  };
  for (const CASE& c : cases) {
    sxNode* node = nullptr;
    auto push = [&](int16_t entry) {
      if (entry)
        Value(entry);
      else
        fxPushNULL(&parser);
    };
    ASSERT_TRUE(Build([&] {
      for (int16_t entry : c.before) push(entry);
      Value(SX_TOKEN_FALSE);
      Value(SX_TOKEN_NULL);
      fxPushNodeList(&parser, 2);
      for (int16_t entry : c.after) push(entry);
      // The list counts as one entry however many items it holds: the first class case has 2
      // before, 1 list and 1 after, so 4.
      fxPushNodeStruct(&parser, int32_t(c.before.size() + 1 + c.after.size()), c.kind, 1);
      node = fxPopNode(&parser);
    }));
    EXPECT_EQ(Visits(node), c.visits) << gxTokenNames[c.kind];
  }
  // An import or export without a list visits nothing.
  sxNode* bare = nullptr;
  ASSERT_TRUE(Build([&] {
    fxPushNULL(&parser);
    fxPushNULL(&parser);
    fxPushNodeStruct(&parser, 2, SX_TOKEN_IMPORT, 1);
    bare = fxPopNode(&parser);
  }));
  EXPECT_EQ(Visits(bare), "");
}

TEST_F(SyntaxTreeTest, ConstructorsMakeDetachedNodes) {
  sxNode* symbol = nullptr;
  sxNode* access = nullptr;
  sxNode* declare = nullptr;
  sxNode* define = nullptr;
  sxNode* specifier = nullptr;
  ASSERT_TRUE(Build([&] {
    fxPushSymbol(&parser, SX_ID_NAME);
    // The popped symbol entry remains usable, and the three nodes made below are all given the
    // same one.
    symbol = fxPopNode(&parser);
    access = fxAccessNodeNew(&parser, SX_TOKEN_ACCESS, symbol);
    declare = fxDeclareNodeNew(&parser, SX_TOKEN_LET, symbol);
    define = fxDefineNodeNew(&parser, SX_TOKEN_DEFINE, symbol);
    specifier = fxSpecifierNodeNew(&parser, SX_TOKEN_SPECIFIER);
  }));
  // The constructors return their nodes without pushing them, so the stack is empty once the
  // symbol has been popped.
  EXPECT_EQ(parser.nodeCount, 0);
  EXPECT_EQ(fxSymbolOf(((sxAccessNode*)access)->symbol), SX_ID_NAME);
  EXPECT_EQ(fxSymbolOf(((sxDeclareNode*)declare)->symbol), SX_ID_NAME);
  EXPECT_EQ(fxNodeKind(define), SX_TOKEN_DEFINE);
  EXPECT_EQ(((sxDefineNode*)define)->nextDefineNode, nullptr);
  EXPECT_EQ(fxNodeKind(specifier), SX_TOKEN_SPECIFIER);
  for (sxNode* node : {access, declare, define, specifier}) {
    EXPECT_EQ(node->line, 0);
    EXPECT_EQ(node->flags, 0u);
  }
}

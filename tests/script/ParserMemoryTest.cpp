// Parser memory blocks, parser strings and symbols, the node stack, and the
// reporting of recoverable, memory and coding errors.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ParserKit.h"

// Exercises the services under the parser one at a time: block allocation, string and symbol
// creation, the node stack, error reports and the failures that jump. A test calls them directly
// on the record the fixture has initialized, then inspects its chunk list, slab list, node count
// and error code. Calls that may jump out run inside Guarded, which returns false when they do.
// The record is shared state within a test, so earlier requests decide where later ones land, and
// it must be initialized again when the test ends because TearDown terminates it.
TEST_F(ParserTest, ScratchBufferGetsABlockOfItsOwn) {
  ASSERT_NE(parser.chunks, nullptr);
  EXPECT_NE(parser.buffer, nullptr);
  ASSERT_NE(parser.emptyString, nullptr);
  EXPECT_EQ(parser.emptyString[0], 0);
  // The empty string went into a second, default block after the buffer's.
  ASSERT_NE(parser.chunks->next, nullptr);
  // The list runs from newest to oldest, so chunks is the block of the empty string and next is
  // the scratch buffer's.
  EXPECT_EQ(parser.chunks->size, SX_PARSER_BLOCK_SIZE);
  // The buffer asks for a full block size, and the 16 byte header comes on top. It fills its block
  // completely, so even a tiny string must go elsewhere.
  EXPECT_EQ(parser.chunks->next->size, SX_PARSER_BLOCK_SIZE + 16);
  EXPECT_EQ(parser.chunks->next->used, parser.chunks->next->size);
}

// A request is rounded up to 8 bytes and a 16 byte header is added. 1048560 + 16 just fills a
// default block; 1048561 rounds to 1048568 and gets a block made to measure.
TEST_F(ParserTest, BlockBoundaries) {
  struct CASE {
    int32_t request;
    int32_t blockSize;  // of the block made for the request
    bool nextSmallFits;
  } cases[] = {
      {1048560, SX_PARSER_BLOCK_SIZE, false},
      {1048561, 1048568 + 16, false},
      {3000000, 3000000 + 16, false},
      {100, SX_PARSER_BLOCK_SIZE, true},
  };
  for (const CASE& c : cases) {
    // Start from a fresh default block.
    ASSERT_TRUE(Guarded([&] { fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE - 16); }));
    // The block just made is already full, so even the request of 100 bytes must open another one.
    sxParserChunk* before = parser.chunks;
    void* data = nullptr;
    ASSERT_TRUE(Guarded([&] { data = fxNewParserChunk(&parser, c.request); }));
    ASSERT_NE(parser.chunks, before) << c.request;
    EXPECT_EQ(data, parser.chunks + 1);
    EXPECT_EQ(parser.chunks->size, c.blockSize) << c.request;
    std::memset(data, 0xA5, size_t(c.request));  // the whole request is ours (ASan checks)
    sxParserChunk* block = parser.chunks;
    ASSERT_TRUE(Guarded([&] { fxNewParserChunk(&parser, 8); }));
    // The same head block means the 8 bytes fitted. After 100 bytes there is ample room; the three
    // larger requests leave none.
    EXPECT_EQ(parser.chunks == block, c.nextSmallFits) << c.request;
  }
}

TEST_F(ParserTest, RequestsStayAlignedAndClearedOnDemand) {
  ASSERT_TRUE(Guarded([&] {
    // Mostly odd sizes, so an unrounded request would push the next one off its 8 byte boundary.
    for (int32_t size : {1, 3, 7, 9, 2, 16, 5}) {
      void* data = fxNewParserChunk(&parser, size);
      EXPECT_EQ(uintptr_t(data) % 8, 0u) << size;
    }
    uint8_t* clear = (uint8_t*)fxNewParserChunkClear(&parser, 40);
    for (int i = 0; i < 40; i++) EXPECT_EQ(clear[i], 0);
  }));
}

TEST_F(ParserTest, StringsAndSymbols) {
  sxUnit* copy = nullptr;
  uint16_t symbol = 0;
  ASSERT_TRUE(Guarded([&] {
    // Only three units are taken from the longer text, and the copy gets its own terminator.
    copy = fxNewParserString(&parser, u"abcdef", 3);
    symbol = fxNewParserSymbol(&parser, u"someName");
  }));
  EXPECT_EQ(Text(copy), u"abc");
  EXPECT_EQ(symbol, fxID(the, u"someName"));
  EXPECT_EQ(fxNewParserSymbol(&parser, u"length"), SX_ID_LENGTH);
  // Keys outlive the parser memory they were read from.
  fxTerminateParser(&parser);
  EXPECT_EQ(Text(fxName(the, symbol)), u"someName");
  // TearDown terminates the parser once more, so the record has to be live again by then.
  ASSERT_TRUE(Guarded([&] { fxInitializeParser(&parser, the); }));
}

TEST_F(ParserTest, NodeStack) {
  sxNode a{}, b{}, c{};
  EXPECT_EQ(fxPushNode(&parser, &a), 1);
  EXPECT_EQ(fxPushNode(&parser, &b), 2);
  ASSERT_TRUE(Guarded([&] {
    fxPushSymbol(&parser, 742);
    fxPushNULL(&parser);
  }));
  EXPECT_EQ(parser.nodeCount, 4);
  EXPECT_EQ(parser.top->path, 0);
  EXPECT_EQ(parser.top->description, nullptr);
  EXPECT_EQ(parser.top->next->path, 742);
  sxNode* popped = nullptr;
  // From the top the stack goes b a, then c b a after the push, b c a after the swap, and c a once
  // b is popped.
  ASSERT_TRUE(Guarded([&] {
    fxPopNode(&parser);
    fxPopNode(&parser);
    fxPushNode(&parser, &c);
    fxSwapNodes(&parser);
    popped = fxPopNode(&parser);
  }));
  EXPECT_EQ(popped, &b);
  EXPECT_EQ(popped->next, nullptr);
  EXPECT_EQ(parser.top, &c);
  EXPECT_EQ(c.next, &a);
  EXPECT_EQ(parser.nodeCount, 2);
}

TEST_F(ParserTest, ReportsGoToTheHookWithTheirLine) {
  // A report without a node takes the parser's current line, here 12; one with a node takes the
  // node's line, here 3.
  parser.line = 12;
  fxReportParserError(&parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, "missing %s", ";");
  sxNode node{};
  node.line = 3;
  fxReportParserError(&parser, 0, &node, SX_PARSER_EARLY_ERROR, "duplicate variable %s",
                      fxTraceToBytes(u"x"));
  ASSERT_EQ(host.diagnostics.size(), 2u);
  EXPECT_EQ(host.diagnostics[0].level, -1);
  EXPECT_EQ(host.diagnostics[0].text, "missing ; (line 12) ");
  EXPECT_EQ(host.diagnostics[1].text, "duplicate variable x (line 3) ");
  EXPECT_EQ(parser.error, SX_PARSER_SYNTAX_ERROR);  // the first code stays

  // A message that fills the buffer is cut, never written past.
  std::string longText(2000, 'm');
  fxReportParserError(&parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, "%s", longText.c_str());
  EXPECT_EQ(host.diagnostics.back().text, std::string(SX_PARSER_MESSAGE_BYTES - 1, 'm'));
  // The text leaves five characters before the terminator, so the line suffix is cut after "
  // (lin".
  std::string nearFull(SX_PARSER_MESSAGE_BYTES - 6, 'n');
  fxReportParserError(&parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, "%s", nearFull.c_str());
  EXPECT_EQ(host.diagnostics.back().text, nearFull + " (lin");

  // Without a hook nothing is shown, but the error still counts.
  the->showDiagnostics = nullptr;
  // The first code is kept until cleared, so the earlier syntax error would hide the one expected
  // here.
  parser.error = 0;
  fxReportParserError(&parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "quiet");
  EXPECT_EQ(parser.error, SX_PARSER_EARLY_ERROR);
}

TEST_F(ParserTest, TracedNamesAreCut) {
  std::u16string name(70, u'q');
  std::string traced = fxTraceToBytes(name.c_str());
  EXPECT_EQ(traced.size(), 63u);
  EXPECT_EQ(traced, std::string(60, 'q') + "...");
  std::u16string exact(60, u'r');
  EXPECT_EQ(std::string(fxTraceToBytes(exact.c_str())), std::string(60, 'r'));
  EXPECT_EQ(std::string(fxTraceToBytes(nullptr)), "");
}

TEST_F(ParserTest, FailuresJumpWithTheirCode) {
  struct CASE {
    const char* name;
    int32_t error;
    const char* printed;
  } cases[] = {
      {"memory", SX_PARSER_MEMORY_ERROR, "Parser Memory Error\n"},
      {"coding", SX_PARSER_CODING_ERROR, "Parser Coding Error: symbol\n"},
      {"pop", SX_PARSER_CODING_ERROR, "Parser Coding Error: pop\n"},
  };
  for (const CASE& c : cases) {
    parser.error = 0;
    sxSlot* stack = the->stack;
    testing::internal::CaptureStdout();
    bool completed = Guarded([&] {
      if (std::string(c.name) == "memory") {
        // Twice the block size cannot fit in the current block, so the request has to reach the
        // allocator that was told to fail.
        fxFailAllocationAfter(1);
        fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE * 2);
      } else if (std::string(c.name) == "coding") {
        fxThrowCodingError(&parser, "symbol");
      } else {
        while (parser.nodeCount >= 0) fxPopNode(&parser);
      }
    });
    fxFailAllocationAfter(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
    EXPECT_FALSE(completed) << c.name;
    EXPECT_EQ(parser.error, c.error) << c.name;
    EXPECT_EQ(the->stack, stack) << c.name;
  }
}

TEST_F(ParserTest, SlabBlocksAreReleasedBackToAKeptPoint) {
  sxParserChunk* keptChunks = parser.chunks;
  sxParserSlab* keptSlabs = parser.slabs;
  std::vector<sxParserChunk*> blocks;
  // More default blocks than one slab holds, with an oversized one between.
  ASSERT_TRUE(Guarded([&] {
    for (int i = 0; i < 40; i++) {
      fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE - 16);
      // Recorded before the oversized request below, which would otherwise be at the head of the
      // list.
      blocks.push_back(parser.chunks);
      if (i == 20) fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE * 2);
    }
  }));
  for (sxParserChunk* block : blocks) {
    EXPECT_EQ(block->size, SX_PARSER_BLOCK_SIZE);
    std::memset(block + 1, 0x5A, SX_PARSER_BLOCK_SIZE - 16);  // each block is whole and apart (ASan checks)
  }
  ASSERT_NE(parser.slabs, keptSlabs);
  fxReleaseParserChunks(&parser, keptChunks, keptSlabs);
  EXPECT_EQ(parser.chunks, keptChunks);
  EXPECT_EQ(parser.slabs, keptSlabs);
  // A parser with few blocks takes the next from the heap, not a new slab;
  // the fixture frees it.
  ASSERT_TRUE(Guarded([&] { fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE - 16); }));
  EXPECT_NE(parser.chunks, keptChunks);
  EXPECT_EQ(parser.slabs, keptSlabs);
}

// A small compilation never maps a slab: its few blocks come from the heap.
TEST_F(ParserTest, FewBlocksComeFromTheHeap) {
  ASSERT_TRUE(Guarded([&] { fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE - 16); }));
  EXPECT_EQ(parser.slabs, nullptr);
  ASSERT_TRUE(Guarded([&] {
    // Together with the blocks made before, these four pass the number served from the heap, and a
    // slab appears.
    for (int i = 0; i < 4; i++) fxNewParserChunk(&parser, SX_PARSER_BLOCK_SIZE - 16);
  }));
  EXPECT_NE(parser.slabs, nullptr);
}

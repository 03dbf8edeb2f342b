// Script messages between machines: their exact bytes, readers that refuse
// every short or altered body, a peer page's operations under the origin
// rule, and postMessage between pages with its origin test and ordering.
#include <cstring>

#include "ServiceShell.h"
#include "host/Channels.h"

namespace {

// A negative count prints all bytes; a count beyond the end stops at the end.
std::string Hex(const TEXT<unsigned char>& bytes, long count = -1) {
  std::string out;
  // Room for two digits and the terminating zero that snprintf writes.
  char two[4];
  for (long i = 0; i < bytes.count && (count < 0 || i < count); i++) {
    snprintf(two, sizeof two, "%02X", bytes.data[i]);
    out += two;
  }
  return out;
}

TEST(ScriptMessages, GetRequestHasTheExactLayout) {
  SNPS_GSCR get(VOZU_OP_GET);
  // Eight different bytes in the handle make its byte order visible: the lowest, 08, must come
  // first.
  get.object = 0x0102030405060708ull;
  get.name.Load(u"x");
  TEXT<unsigned char> bytes;
  ASSERT_TRUE(VozuWriteMessage(get, bytes));
  // 8 for the head, 8 for the object, 12 + 2 for the name, 8 for the function and 8 for the empty
  // vector make 46.
  EXPECT_EQ(bytes.count, 46);
  EXPECT_EQ(Hex(bytes),
            "524353476D000100"                     // GSCR, 109, flags 1
            "0807060504030201"                     // object handle
            "CC4155440100000000000000" "7800"      // name "x"
            "0000000000000000"                     // function
            "5254435600000000");                   // VCTR, no arguments
}

TEST(ScriptMessages, RequestsAndMessagesReadBackWhole) {
  SNPS_GSCR call(VOZU_OP_CALL);
  call.object = 7;
  call.function = 9;
  call.name.Load(u"f\u00e9");
  // One argument of a fixed size, one with text of its own and one without a value, because each
  // kind takes a different amount of space.
  call.arguments.resize(3);
  call.arguments[0].kind = SNPS_VRNT::Integer;
  call.arguments[0].value.integer = -5;
  call.arguments[1].kind = SNPS_VRNT::Units;
  call.arguments[1].units.Load((const unsigned short*)u"ab", 2);
  call.arguments[2].kind = SNPS_VRNT::Null;
  TEXT<unsigned char> bytes;
  ASSERT_TRUE(VozuWriteMessage(call, bytes));
  // The planned size bounds the body: a fixed value takes only its own bytes.
  EXPECT_EQ(call.Planify(), 2 * 2 + 36 + 8 + (4 + 8) + (4 + 12 + 4) + (4 + 8));
  // That is 80 bytes against a plan of 92. The integer uses 4 of the 8 bytes planned for a value,
  // and the null uses none of its 8.
  EXPECT_EQ(bytes.count, 2 * 2 + 36 + 8 + (4 + 4) + (4 + 12 + 4) + 4);
  // Read into a new object, so no field can pass by still holding what was written.
  SNPS_GSCR read;
  ASSERT_TRUE(VozuReadMessage(bytes.data, bytes.count, read));
  EXPECT_EQ(read.code, VOZU_OP_CALL);
  EXPECT_EQ(read.object, 7u);
  EXPECT_EQ(read.function, 9u);
  EXPECT_EQ(Utf8Of(read.name), "f\xc3\xa9");
  ASSERT_EQ(read.arguments.size(), 3u);
  EXPECT_EQ(read.arguments[0].value.integer, -5);
  EXPECT_EQ(read.arguments[1].units.count, 2);
  EXPECT_EQ(read.arguments[2].kind, SNPS_VRNT::Null);

  SNPS_MSSG message;
  message.data.Load(u"hello");
  message.origin.Load(u"http://a.test");
  message.messageFlags = VOZU_MESSAGE_JSON;
  ASSERT_TRUE(VozuWriteMessage(message, bytes));
  // Two bytes for each of the 5 and 13 units plus 44 fixed bytes make 80. The array still held the
  // previous 80-byte body, so the head and the read below show that it was replaced.
  EXPECT_EQ(bytes.count, 2 * 5 + 2 * 13 + 44);
  EXPECT_EQ(Hex(bytes, 8), "4753534D73000000");
  SNPS_MSSG back;
  ASSERT_TRUE(VozuReadMessage(bytes.data, bytes.count, back));
  EXPECT_EQ(Utf8Of(back.data), "hello");
  EXPECT_EQ(Utf8Of(back.origin), "http://a.test");
  EXPECT_EQ(back.messageFlags, unsigned(VOZU_MESSAGE_JSON));

  SNPS_CNCL close(3);
  ASSERT_TRUE(VozuWriteMessage(close, bytes));
  // The two literals join into 24 digits, or 12 bytes: stamp, flags and the number 3. The split
  // falls in the middle of a byte and means nothing.
  EXPECT_EQ(Hex(bytes), "4C434E43020000000" "3000000");

  // A release: the handle (index 5, generation 2) and the grants seen.
  SNPS_RLSE release(uint64_t(2) << 32 | 5, 3);
  ASSERT_TRUE(VozuWriteMessage(release, bytes));
  // The low word of the handle comes first, so index 5 stands before generation 2. The count 3
  // follows in 4 bytes.
  EXPECT_EQ(Hex(bytes), "45534C5274000000" "0500000002000000" "03000000");
  SNPS_RLSE released;
  ASSERT_TRUE(VozuReadMessage(bytes.data, bytes.count, released));
  EXPECT_EQ(released.handle, release.handle);
  EXPECT_EQ(released.count, 3u);
  // One missing byte is enough for a refusal. This check comes last, because nothing is said about
  // the target's fields after a failed read.
  EXPECT_FALSE(VozuReadMessage(bytes.data, bytes.count - 1, released));
}

TEST(ScriptMessages, ShortOrAlteredBodiesDoNotRead) {
  SNPS_GSCR call(VOZU_OP_INVOKE);
  call.name.Load(u"method");
  call.arguments.resize(1);
  call.arguments[0].kind = SNPS_VRNT::String;
  call.arguments[0].bytes.Load("text", 4);
  TEXT<unsigned char> whole;
  ASSERT_TRUE(VozuWriteMessage(call, whole));
  // Tries each shorter length, from an empty body to one byte less than the whole, so each length
  // check in the reader has to hold.
  for (long n = 0; n < whole.count; n++) {
    SNPS_GSCR read;
    EXPECT_FALSE(VozuReadMessage(whole.data, n, read)) << n;
  }
  // Each row overwrites one 32-bit word. The offsets depend on the name "method": its 12 bytes
  // fill 28 to 39, the function handle 40 to 47, then come the vector's stamp at 48, its count at
  // 52 and the first argument's kind at 56. A name of another length moves all offsets from 40 on.
  struct ROW {
    const char* what;
    long at;
    uint32_t word;
  } rows[] = {
      {"stamp", 0, 0x58534352},
      {"name stamp", 16, 0x12345678},
      {"name length past the body", 20, 0x7FFFFFF0},
      {"vector stamp", 48, 0},
      {"argument count past the body", 52, 0x10000000},
      {"negative argument count", 52, 0xFFFFFFFF},
      {"argument kind", 56, 0x77},
  };
  for (const ROW& row : rows) {
    // A fresh copy for each row keeps one change from hiding the effect of the next.
    TEXT<unsigned char> bytes(whole);
    memcpy(bytes.data + row.at, &row.word, 4);
    SNPS_GSCR read;
    EXPECT_FALSE(VozuReadMessage(bytes.data, bytes.count, read)) << row.what;
  }
  // A body that is whole but of another message type is refused too.
  SNPS_MSSG message;
  EXPECT_FALSE(VozuReadMessage(whole.data, whole.count, message));
}

// ---- a peer page's operations ---------------------------------------------------------

class PeerRequests : public ::testing::Test {
protected:
  SERVICE_PAGE page;
  void SetUp() override {
    // The same origin as the default argument of Request, so a test names an origin only when it
    // wants a different one.
    ASSERT_TRUE(page.Open("http://a.test/page.html"));
    // The constructor and postMessage write to the log, which shows whether a request really ran
    // them. The variable 'secret' is what other origins must not reach.
    page.Run("var o = {a: 1, b: 'two'}; var secret = 's';"
             "function Made() { log('constructor ran') } Made.prototype.kind = 'made';"
             "function thrower() { throw new Error('no') } function adder(x, y) { return this.a + x + y }"
             "var postMessage = function (m) { log('posted:' + m) };");
  }
  // Returns the object a global variable refers to, not the variable's own cell. Missing names and
  // plain values such as numbers give null, so callers check the result before they use it.
  sxSlot* Global(const char16_t* name) {
    sxSlot* cell = page.host.GetProperty(page.host.window, fxID(page.host.machine, name));
    return cell && cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr;
  }
  // Count and pointer come from the same vector, and an empty one is passed as null. The vector is
  // a parameter, so its cells stay in place until the request has returned.
  int Request(unsigned op, sxSlot* object, const char16_t* name, sxSlot* result, const char* origin = "http://a.test",
              sxSlot* function = nullptr, std::vector<sxSlot> args = {}) {
    return page.host.ExecuteRequest(op, object, name, function, uint32_t(args.size()), args.empty() ? nullptr : args.data(),
                                    result, origin);
  }
  static sxSlot Int(int32_t n) {
    // The braces zero the fields that are not set here.
    sxSlot cell = {};
    cell.kind = SX_INTEGER_KIND;
    cell.value.integer = n;
    return cell;
  }
};

TEST_F(PeerRequests, SameOriginPeersRunEveryOperation) {
  sxSlot* o = Global(u"o");
  ASSERT_TRUE(o);
  sxSlot result = {};
  EXPECT_EQ(Request(VOZU_OP_GET, o, u"b", &result), 1);
  EXPECT_TRUE(vozu::IsString(&result));
  // An absent property gives 0, for a name the page has not defined as well as for one made up for
  // this call.
  EXPECT_EQ(Request(VOZU_OP_GET, o, u"missing", &result), 0);
  EXPECT_EQ(Request(VOZU_OP_GET, o, u"neverSeenName", &result), 0);
  EXPECT_EQ(Request(VOZU_OP_SET, o, u"a", nullptr, "http://a.test", nullptr, {Int(5)}), 1);
  // Define succeeds on an existing property but leaves its value alone: 'a' stays 5, while the new
  // 'kind' gets 3. Set is the operation that overwrites.
  EXPECT_EQ(Request(VOZU_OP_DEFINE, o, u"a", nullptr, "http://a.test", nullptr, {Int(9)}), 1);
  EXPECT_EQ(Request(VOZU_OP_DEFINE, o, u"kind", nullptr, "http://a.test", nullptr, {Int(3)}), 1);
  EXPECT_EQ(page.Run("o.a + ',' + o.kind"), "5,3");
  EXPECT_EQ(Request(VOZU_OP_DELETE, o, u"kind", nullptr), 1);
  EXPECT_EQ(page.Run("'kind' in o"), "false");
  EXPECT_EQ(Request(VOZU_OP_ENUMERATE, o, nullptr, &result), 1);
  ASSERT_EQ(result.kind, SX_REFERENCE_KIND);
  // The result is stored as a global so that a script can look at it. Its length is 2 for 'a' and
  // 'b', as 'kind' was deleted above.
  EXPECT_EQ(page.host.SetProperty(page.host.window, fxID(page.host.machine, u"names"), &result), 1);
  EXPECT_EQ(page.Run("names.length"), "2");
  // A remote construct makes an instance without running the constructor.
  EXPECT_EQ(Request(VOZU_OP_CONSTRUCT, Global(u"Made"), nullptr, &result), 1);
  // Again handed to the script, where 'kind' must be found through the prototype. The empty log
  // then shows that the constructor body did not run.
  page.host.SetProperty(page.host.window, fxID(page.host.machine, u"made"), &result);
  EXPECT_EQ(page.Run("made.kind + ',' + (made instanceof Made)"), "made,true");
  EXPECT_EQ(page.Joined(), "");
  // Calls: the function's value; a throw fails and leaves the global as it was.
  sxSlot* global = page.host.machine->global;
  // The object becomes 'this', so the sum is o.a + 1 + 2 = 5 + 3 = 8.
  EXPECT_EQ(Request(VOZU_OP_CALL, o, nullptr, &result, "http://a.test", Global(u"adder"), {Int(1), Int(2)}), 1);
  // The sum may be held as an integer or as a floating number, so both forms are read.
  EXPECT_EQ(result.kind == SX_INTEGER_KIND ? result.value.integer : int(result.value.number), 8);
  EXPECT_EQ(Request(VOZU_OP_CALL, o, nullptr, &result, "http://a.test", Global(u"thrower")), 0);
  // The global object must be the same after a throw, or later scripts would run in the wrong
  // scope.
  EXPECT_EQ(page.host.machine->global, global);
  EXPECT_EQ(Request(VOZU_OP_CALL, o, nullptr, &result, "http://a.test", o), 0);
  // Here 'this' is the window, which has no 'a', so the sum is not a number. The request still
  // succeeds, because only a completed call counts.
  EXPECT_EQ(Request(VOZU_OP_INVOKE, page.host.window, u"adder", &result, "http://a.test", nullptr, {Int(0), Int(0)}), 1);
  // The property exists but holds a number, so there is nothing to call.
  EXPECT_EQ(Request(VOZU_OP_INVOKE, o, u"a", &result), 0);
}

TEST_F(PeerRequests, OtherOriginsReachOnlyTheCrossOriginMembers) {
  const char* other = "http://b.test";
  sxSlot result = {};
  sxSlot text = {};
  // The window flag chooses the target: the page's window or the object 'o'. The single allowed
  // row reads postMessage from the window. Writing the same name is refused, and so is invoking it
  // on another object.
  struct ROW {
    unsigned op;
    const char16_t* name;
    bool window;
    int allowed;
  } rows[] = {
      {VOZU_OP_GET, u"secret", true, 0},        {VOZU_OP_GET, u"o", true, 0},
      {VOZU_OP_GET, u"postMessage", true, 1},   {VOZU_OP_SET, u"secret", true, 0},
      {VOZU_OP_SET, u"postMessage", true, 0},   {VOZU_OP_DEFINE, u"added", true, 0},
      {VOZU_OP_DELETE, u"secret", true, 0},     {VOZU_OP_ENUMERATE, nullptr, true, 0},
      {VOZU_OP_INVOKE, u"adder", true, 0},      {VOZU_OP_GET, u"b", false, 0},
      {VOZU_OP_INVOKE, u"postMessage", false, 0},
  };
  for (const ROW& row : rows)
    EXPECT_EQ(Request(row.op, row.window ? page.host.window : Global(u"o"), row.name, &result, other), row.allowed)
        << int(row.op) << " " << (row.name ? Utf8Of(row.name, VozuLength(row.name)) : "");
  fxCopyStringC(page.host.machine, &text, u"hi");
  // Invoking postMessage on the window is allowed across origins, and the log shows that the
  // page's own function received the text.
  EXPECT_EQ(Request(VOZU_OP_INVOKE, page.host.window, u"postMessage", &result, other, nullptr, {text}), 1);
  EXPECT_EQ(page.Joined(), "posted:hi");
  // The refused set, delete and define must also have had no effect, not just returned 0.
  EXPECT_EQ(page.Run("secret + ',' + typeof added"), "s,undefined");
  // No origin at all is another origin.
  EXPECT_EQ(Request(VOZU_OP_GET, page.host.window, u"secret", &result, nullptr), 0);
}

TEST_F(PeerRequests, HandlesNameObjectsOnlyWhileGranted) {
  VOZU_HANDLES handles;
  sxMachine* the = page.host.machine;
  sxSlot* o = Global(u"o");
  sxSlot* made = Global(u"Made");
  uint64_t first = handles.Grant(the, o);
  // Zero is kept for a failed grant; the forged zero below must find nothing.
  ASSERT_NE(first, 0u);
  // Granting an object twice gives the same handle, so one object does not fill several entries.
  EXPECT_EQ(handles.Grant(the, o), first);
  uint64_t second = handles.Grant(the, made);
  EXPECT_NE(second, first);
  EXPECT_EQ(handles.Find(first), o);
  EXPECT_EQ(handles.Find(second), made);
  // Forged handles: an address, a neighbour index, another generation.
  for (uint64_t forged : {uint64_t(reinterpret_cast<uintptr_t>(o)), uint64_t(3), first + (uint64_t(1) << 32), uint64_t(0)})
    EXPECT_EQ(handles.Find(forged), nullptr) << forged;
  // A revoked handle finds nothing, also once its entry is used again.
  handles.Revoke(the, first);
  // A single Revoke ends the handle although the object was granted twice.
  EXPECT_EQ(handles.Find(first), nullptr);
  page.Run("var other = {};");
  uint64_t reused = handles.Grant(the, Global(u"other"));
  // The low 32 bits are the entry's index, and it is used again. The high 32 bits hold the
  // generation, which must differ, so the old handle cannot name the new object.
  EXPECT_EQ(reused & 0xFFFFFFFFu, first & 0xFFFFFFFFu);
  EXPECT_NE(reused, first);
  EXPECT_EQ(handles.Find(first), nullptr);
  // A granted object lives while the peer may name it.
  page.Run("other.mark = 'kept'; other = null; o = null;");
  // The script has dropped its last reference, so the grant alone keeps the object alive through
  // this collection.
  fxCollectGarbage(the);
  sxSlot* kept = handles.Find(reused);
  ASSERT_TRUE(kept);
  sxSlot value;
  // Reading the property shows that the object kept its content and not only its address.
  EXPECT_TRUE(vozu::ReadProperty(the, kept, u"mark", &value));
  // Counts live grants: the one for 'Made' and the reused entry.
  EXPECT_EQ(handles.LayCount(), 2);
  handles.Clear(the);
  EXPECT_EQ(handles.Find(reused), nullptr);
  EXPECT_EQ(handles.LayCount(), 0);
}

// ---- postMessage -------------------------------------------------------------------------

// post(data, targetOrigin, flags): from a frame page to its parent.
TEST_PAGE* FramePoster = nullptr;
// Native function behind the script's post(). The sender is always the page in FramePoster and the
// receiver its parent, so the pointer must be set before a script calls it.
void Post(sxMachine* the) {
  std::u16string data = SERVICE_SHELL::Str16(the, fxArg(the, 0));
  // A missing or undefined origin becomes empty text, which is passed on below as null, meaning no
  // restriction on the target.
  std::u16string origin = fxArgCount(the) > 1 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND
                              ? SERVICE_SHELL::Str16(the, fxArg(the, 1))
                              : u"";
  unsigned flags = fxArgCount(the) > 2 ? unsigned(fxToInteger(the, fxArg(the, 2))) : 0;
  TEXT<char16_t> text(data.c_str(), long(data.size()));
  FramePoster->host.SendRemoteMessage(text, &FramePoster->parent->host, nullptr, nullptr,
                                      origin.empty() ? nullptr : origin.c_str(), flags);
}

class Messages : public ::testing::Test {
protected:
  // Declared before the frame, so it is destroyed after it. The frame points to its parent.
  SERVICE_PAGE parent;
  SERVICE_PAGE frame;
  void SetUp() override {
    ASSERT_TRUE(parent.Open("http://a.test/top.html"));
    // Parent, frame element and origin are set before Open, which puts the frame on the parent's
    // machine, as checked below.
    frame.parent = &parent;
    frame.frameElement = parent.ById("p");
    frame.origin = "http://a.test";
    ASSERT_TRUE(frame.Open("http://a.test/frame.html"));
    ASSERT_EQ(frame.host.machine, parent.host.machine);
    FramePoster = &frame;
    sxMachine* the = frame.host.machine;
    // The new function is installed on whatever the machine's current global is. The frame's
    // window is put there for the moment, and the old global goes back afterwards, as both pages
    // share the machine.
    sxSlot* saved = the->global;
    the->global = frame.host.window;
    fxNewHostFunctionGlobal(the, Post, 3, fxID(the, u"post"), SX_DONT_ENUM_FLAG);
    // Takes the new function off the machine's stack, where creating it left it.
    fxPop(the);
    the->global = saved;
    // The listener logs objects and null as JSON and other values with their type in front, so the
    // string "5" reads as string:5.
    parent.Run("listen(document, 'message', function (e) {"
               " log((typeof e.data == 'object' ? JSON.stringify(e.data) : typeof e.data + ':' + e.data)"
               " + '|' + e.origin) })");
  }
  // Later scripts must not reach a frame that has been destroyed.
  void TearDown() override { FramePoster = nullptr; }
};

TEST_F(Messages, TheTargetOriginDecidesDelivery) {
  // Scheme and host match without regard to case, but otherwise the text must be the origin
  // exactly: a trailing slash or a missing last letter blocks delivery. Leaving the origin
  // undefined works like '*'.
  struct ROW {
    const char* origin;
    bool delivered;
  } rows[] = {
      {"'*'", true}, {"undefined", true}, {"'HTTP://A.Test'", true}, {"'http://a.test'", true},
      {"'http://a.test/'", false}, {"'http://b.test'", false}, {"'http://a.tes'", false},
  };
  for (const ROW& row : rows) {
    // Cleared for each row, or a delivered message would also show up in the following rows.
    parent.log.clear();
    frame.Run(std::string("post('m', ") + row.origin + ")");
    // Delivery waits for this call; post only queues the message.
    parent.host.DispatchPendingTasks();
    EXPECT_EQ(parent.Joined(), row.delivered ? "string:m|http://a.test" : "") << row.origin;
  }
}

TEST_F(Messages, MessagesArriveInOrderAfterTheRunAsSentValues) {
  // With flag 1 the text is parsed before delivery. The object arrives as an object, but '5' and
  // 'not json' arrive as null. Without the flag '5' stays a string.
  frame.Run("post('{\"a\":[1,{\"b\":\"c\"}],\"n\":null}', '*', 1); post('5'); post('5', '*', 1);"
            "post('not json', '*', 1); log('sent')");
  // The sending script has finished and logged its own line, yet the parent has received nothing.
  EXPECT_EQ(parent.Joined(), "");
  EXPECT_EQ(frame.Joined(), "sent");
  parent.host.DispatchPendingTasks();
  EXPECT_EQ(parent.Joined(), "{\"a\":[1,{\"b\":\"c\"}],\"n\":null}|http://a.test string:5|http://a.test "
                             "null|http://a.test null|http://a.test");
  parent.log.clear();
  // A second round delivers nothing, so each message left the queue when it was handed over.
  parent.host.DispatchPendingTasks();
  EXPECT_EQ(parent.Joined(), "");
}

TEST_F(Messages, MessagesOverAChannelAreQueuedFromTheirBody) {
  // No frame takes part here: the message is written as bytes and handed to the parent directly,
  // with an origin of its own.
  SNPS_MSSG message;
  message.data.Load(u"[1,2]");
  message.origin.Load(u"http://c.test:81");
  message.messageFlags = VOZU_MESSAGE_JSON;
  TEXT<unsigned char> bytes;
  ASSERT_TRUE(VozuWriteMessage(message, bytes));
  // A body one byte short is refused and must not be queued. The single entry in the log below
  // confirms that.
  EXPECT_FALSE(parent.host.ReceiveRemoteMessage(bytes.data, bytes.count - 1, nullptr));
  EXPECT_TRUE(parent.host.ReceiveRemoteMessage(bytes.data, bytes.count, nullptr));
  parent.host.DispatchPendingTasks();
  // The origin in the event is the one carried in the body, and the flagged text arrives as an
  // array.
  EXPECT_EQ(parent.Joined(), "[1,2]|http://c.test:81");
}

}  // namespace

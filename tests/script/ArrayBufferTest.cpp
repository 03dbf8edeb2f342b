// ArrayBuffer and DataView from script text: lengths and limits, the
// engine's concat, resize, slice and fromString, element conversions in
// both byte orders, and views that never reach outside a buffer that shrank
// under them. The host interface is checked from native code.
#include <gtest/gtest.h>

#include <cstring>

#include "ArrayBuffer.h"
#include "ShellCases.h"
#include "ShellKit.h"

namespace {

using shell::CASE;
using shell::RunCases;

// Evaluates each expression inside a script that prints either its value or the name and message
// of what it threw, so refusals and successes share one table. The sizes show where the limits
// lie: with 8 bytes, offset 9 is past the end, and offset 2 with length 7 would reach byte 9. A
// fraction such as 1.5 is refused, not rounded.
TEST(ArrayBufferTest, ConstructionChecksLengthAndLimit) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  static const struct {
    const char* expression;
    const char* outcome;
  } cases[] = {
      {"new ArrayBuffer()", "RangeError no length"},
      {"new ArrayBuffer(-1)", "RangeError invalid length"},
      {"new ArrayBuffer(1.5)", "RangeError invalid length"},
      {"new ArrayBuffer(2147483647)", "RangeError invalid length"},
      {"new ArrayBuffer(2147483648)", "RangeError invalid length"},
      {"new ArrayBuffer(8, {maxByteLength: 4})", "RangeError invalid limit"},
      {"new ArrayBuffer(8, {get maxByteLength() { return 16 }})", "TypeError Cannot coerce to integer"},
      {"ArrayBuffer.fromString()", "TypeError no argument"},
      {"new ArrayBuffer(2).concat(new ArrayBuffer(1), 1)", "TypeError arguments[1] is not an ArrayBuffer instance"},
      {"ArrayBuffer.prototype.slice.call({})", "TypeError not an ArrayBuffer instance"},
      {"new DataView(new ArrayBuffer(8), -4)", "RangeError invalid index"},
      {"new DataView(new ArrayBuffer(8), 9)", "RangeError out of range byteOffset 9"},
      {"new DataView(new ArrayBuffer(8), 2, 7)", "RangeError out of range byteLength 7"},
      {"new DataView({byteLength: 8})", "TypeError not an ArrayBuffer instance"},
      {"DataView.prototype.getInt8.call(new ArrayBuffer(1), 0)", "TypeError not a DataView instance"},
      {"new ArrayBuffer(0).byteLength", "0"},
      {"new ArrayBuffer(3).byteLength", "3"},
  };
  for (const auto& c : cases) {
    // One machine runs the whole table and its output accumulates, so the text of the case before
    // must go first.
    sh.output.clear();
    // print puts a space between its arguments and a newline after them, which is why an error
    // reads "RangeError no length" in the table.
    std::string source = std::string("try { print(") + c.expression + ") } catch (e) { print(e.name, e.message) }";
    // The script catches what the expression throws, so a failed run means that something got past
    // the catch, such as a syntax error in the case itself.
    ASSERT_TRUE(sh.Run(source)) << source << ": " << sh.error;
    EXPECT_EQ(sh.output, std::string(c.outcome) + "\n") << c.expression;
  }
}

// Each case is a script and the exact text it prints.
TEST(ArrayBufferTest, MethodsCopyResizeAndEncode) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The numbers follow from the bytes. 'a', U+00E9 and U+20AC take 1, 2 and 3 bytes in UTF-8, six
  // in all. slice(-2) of 01 02 03 04 keeps 03 04, which reads as 3 * 256 + 4 = 772, and a slice
  // whose end lies before its start is empty. Joining 2, 2 and 1 bytes gives 5, and concat without
  // arguments still makes a new buffer. A negative resize counts back from the current length: 4 -
  // 1 leaves 3 bytes, of which the last two, 02 03, read as 515. resize without an argument
  // empties the buffer.
  static const CASE cases[] = {
      {"var b = ArrayBuffer.fromString('a\\u00e9\\u20ac'); var v = new DataView(b); var out = []; "
       "for (var i = 0; i < b.byteLength; i++) out.push(v.getUint8(i)); print(out.join(' '))",
       "97 195 169 226 130 172\n"},
      {"var s = new ArrayBuffer(4); new DataView(s).setUint32(0, 0x01020304); var t = s.slice(-2); "
       "print(t.byteLength, new DataView(t).getUint16(0), s.slice(4, 2).byteLength, s.slice(1, 3).byteLength)",
       "2 772 0 2\n"},
      {"var s = new ArrayBuffer(2); new DataView(s).setUint16(0, 0xABCD); var c = s.concat(s, new ArrayBuffer(1)); "
       "var d = new DataView(c); print(c.byteLength, d.getUint16(0), d.getUint16(2), "
       "d.getUint8(4), s.concat() !== s, s.concat().byteLength)",
       "5 43981 43981 0 true 2\n"},
      {"var r = new ArrayBuffer(8, {maxByteLength: 16}); print(r.resizable, r.maxByteLength, "
       "new ArrayBuffer(1).resizable, new ArrayBuffer(1).maxByteLength)",
       "true 16 false 0\n"},
      {"var r = new ArrayBuffer(4); new DataView(r).setUint32(0, 0x01020304); r.resize(-1); "
       "print(r.byteLength, new DataView(r).getUint16(1)); r.resize(); print(r.byteLength)",
       "3 515\n0\n"},
      {"print(ArrayBuffer.isView(new DataView(new ArrayBuffer(1))), ArrayBuffer.isView(new ArrayBuffer(1)), "
       "ArrayBuffer.isView(), ArrayBuffer.prototype.byteLength, DataView.prototype.byteLength)",
       "true false false 0 0\n"},
      {"print('' + new ArrayBuffer(1), '' + new DataView(new ArrayBuffer(1)))", "[object ArrayBuffer] [object DataView]\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

TEST(ArrayBufferTest, DataViewConvertsElementsInBothByteOrders) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The view d outlives this run as a script global, and the cases below all use it. Each of them
  // writes the bytes it reads back, so a new case should do the same and not rely on what an
  // earlier one left.
  ASSERT_TRUE(sh.Run("var d = new DataView(new ArrayBuffer(8));")) << sh.error;
  // Without a third argument the byte order is big-endian: bytes 01 02 read as 258, and as 513 in
  // little-endian order. Integers wrap to the element's width, so 200 stored in 8 bits reads as
  // 200 - 256 = -56, and 4294967297 leaves 1. The double 1.0 starts with bytes 3F F0, hence 63 and
  // 240 at whichever end holds the high bytes. In the case with string arguments, -3 is stored as
  // FD FF; read the other way round it is FDFF, which is -513.
  static const CASE cases[] = {
      {"d.setUint8(0, 1); d.setUint8(1, 2); print(d.getInt16(0), d.getInt16(0, true))", "258 513\n"},
      {"d.setInt32(0, -1); print(d.getUint32(0), d.getInt32(0), d.getUint16(2))", "4294967295 -1 65535\n"},
      {"d.setInt8(0, 200); var a = d.getInt8(0); d.setInt8(0, 4294967297); print(a, d.getInt8(0))", "-56 1\n"},
      {"d.setUint16(0, -1); print(d.getUint16(0)); d.setUint16(0, 65537); print(d.getUint16(0))", "65535\n1\n"},
      {"d.setFloat32(0, 0.1); print(d.getFloat32(0)); d.setFloat64(0, -1.5, true); print(d.getFloat64(0, true))",
       "0.10000000149011612\n-1.5\n"},
      {"d.setFloat64(0, 1); print(d.getUint8(0), d.getUint8(1))", "63 240\n"},
      {"d.setFloat64(0, 1, true); print(d.getUint8(7), d.getUint8(6))", "63 240\n"},
      {"d.setUint32(4, 0x11223344, true); print(d.getUint8(4), d.getUint32(4))",
       "68 1144201745\n"},
      {"d.setFloat64(0); var nan = d.getFloat64(0); d.setInt8(0); print(nan, d.getInt8(0))", "NaN 0\n"},
      // Offsets, values and byte orders that are not integers and booleans convert.
      {"d.setInt16('2', '-3', 1); print(d.getInt16(2, 'yes'), d.getInt16(2.0, 0), "
       "d.getUint8({valueOf: function () { return 3 }}))",
       "-3 -513 255\n"},
      {"print(typeof d.getUint8Clamped, typeof d.setUint8Clamped, d.getInt8.length, d.setInt8.length)",
       "undefined undefined 1 2\n"},
      {"try { d.getInt8() } catch (e) { print(e.message) } try { d.getInt8(-1) } catch (e) { print(e.message) } "
       "try { d.getInt32(d.byteLength - 3) } catch (e) { print(e.message) }",
       "invalid byteOffset\ninvalid byteOffset\nout of range byteOffset\n"},
      {"var w = new DataView(d.buffer, 2, 4); w.setUint16(0, 0xBEEF); print(w.byteOffset, w.byteLength, "
       "d.getUint16(2), w.buffer === d.buffer, new DataView(d.buffer, 0, undefined).byteLength, "
       "new DataView(d.buffer, 2).byteLength)",
       "2 4 48879 true 8 6\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// A view keeps the offset and length it was made with when its buffer shrinks, so the bounds have
// to be checked against the buffer's current length at each access.
TEST(ArrayBufferTest, ViewsStayInsideABufferThatShrank) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // In the first case the buffer goes from 8 to 7 bytes under a view of bytes 4 to 7. The view
  // still reports length 4, indexes 0 to 2 read zero, and index 3 falls on the missing byte 7. In
  // the last case the offset 4 would fit the 8 bytes present at the call, but its conversion
  // shrinks the buffer to 2, so the check must come after the conversion.
  static const CASE cases[] = {
      {"var b = new ArrayBuffer(8); var v = new DataView(b, 4, 4); b.resize(-1); var out = []; "
       "for (var i = 0; i < 4; i++) { try { out.push(v.getUint8(i)) } catch (e) { out.push(e.name) } } "
       "print(v.byteLength, out.join())",
       "4 0,0,0,RangeError\n"},
      {"var b = new ArrayBuffer(8); var v = new DataView(b); b.resize(0); "
       "try { v.setFloat64(0, 1) } catch (e) { print(e.name) } try { v.getInt8(0) } catch (e) { print(e.name) }",
       "RangeError\nRangeError\n"},
      // The value's conversion shrinks the buffer before the store.
      {"var b = new ArrayBuffer(8); var v = new DataView(b); "
       "try { v.setFloat64(0, {valueOf() { b.resize(2); return 1 }}) } catch (e) { print(e.name) } "
       "print(b.byteLength)",
       "RangeError\n2\n"},
      {"var b = new ArrayBuffer(8); var v = new DataView(b); "
       "try { new DataView(b, {valueOf() { b.resize(2); return 4 }}) } catch (e) { print(e.message) }",
       "out of range byteOffset 4\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// The host interface: bounds-checked copies in and out, and length changes
// that keep the bytes below the smaller length.
TEST(ArrayBufferTest, HostInterfaceChecksEveryCopy) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("var buffer = new ArrayBuffer(4); new DataView(buffer).setUint32(0, 0x01020304);")) << sh.error;
  sxMachine* the = sh.the;
  // The host calls take the slot that refers to the buffer, here the script's global variable, so
  // script and native code work on the same bytes.
  sxSlot* cell = fxGetGlobalProperty(the, the->global, fxID(the, u"buffer"));
  ASSERT_NE(cell, nullptr);
  // Yields true when the step runs to its end and false when it throws, which turns each refusal
  // below into a plain value.
  auto guarded = [&](auto step) { return Guarded(the, step); };
  uint8_t bytes[8] = {};
  EXPECT_TRUE(guarded([&] { fxGetArrayBufferData(the, cell, 1, bytes, 3); }));
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[2], 4);
  // Offset 2 plus 3 bytes ends at 5, one past the 4 there are.
  EXPECT_FALSE(guarded([&] { fxGetArrayBufferData(the, cell, 2, bytes, 3); }));
  EXPECT_FALSE(guarded([&] { fxGetArrayBufferData(the, cell, -1, bytes, 1); }));
  // Offset 4 is the end of the buffer, so even a single byte doesn't fit.
  EXPECT_FALSE(guarded([&] { fxSetArrayBufferData(the, cell, 4, bytes, 1); }));
  const uint8_t source[2] = {0xAA, 0xBB};
  // 2 + 2 = 4 ends exactly at the limit, which is still allowed. The buffer now holds 01 02 AA BB.
  EXPECT_TRUE(guarded([&] { fxSetArrayBufferData(the, cell, 2, source, 2); }));
  // Growing keeps the four bytes and fills the two new ones with zero, as the comparison below
  // expects.
  EXPECT_TRUE(guarded([&] { fxSetArrayBufferLength(the, cell, 6); }));
  int32_t length = 0;
  EXPECT_TRUE(guarded([&] { length = fxGetArrayBufferLength(the, cell); }));
  ASSERT_EQ(length, 6);
  // The pointer is fetched after the length change and used before any further call into the
  // machine; one taken earlier could refer to the old storage.
  const uint8_t* data = (const uint8_t*)fxToArrayBuffer(the, cell);
  const uint8_t expected[6] = {1, 2, 0xAA, 0xBB, 0, 0};
  EXPECT_EQ(std::memcmp(data, expected, 6), 0);
  // An integer slot isn't a buffer, and the call must throw instead of returning a length for it.
  sxSlot number;
  fxInteger(the, &number, 1);
  EXPECT_FALSE(guarded([&] { fxGetArrayBufferLength(the, &number); }));
}

}  // namespace

// Action byte code for the tests' movies: records written one call at a
// time, functions and With blocks from nested writers, jumps by byte offset.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SwfWriter.h"

namespace swf {

// Collects byte code in b. The methods append at the end and return the object, so calls can be
// chained and the order of the calls is the order of execution.
struct Actions {
  Bytes b;

  Actions& Op(int code) {
    b.push_back(uint8_t(code));
    return *this;
  }
  // The 16-bit length counts the data alone, without the code byte and the length itself.
  Actions& Record(int code, const Bytes& data) {
    U8(b, code);
    U16(b, int(data.size()));
    swf::Append(b, data);
    return *this;
  }
  Actions& Push(const std::string& s) {
    Bytes d{0};
    Str(d, s);
    return Record(0x96, d);
  }
  Actions& Push(const char* s) { return Push(std::string(s)); }
  Actions& Push(int v) {
    Bytes d{7};
    U32(d, uint32_t(v));
    return Record(0x96, d);
  }
  // The format stores the high half first, with each half low byte first, so 1.0 is written as 00
  // 00 F0 3F 00 00 00 00.
  Actions& PushDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes d{6};
    U32(d, uint32_t(bits >> 32));
    U32(d, uint32_t(bits));
    return Record(0x96, d);
  }
  Actions& PushBool(bool v) { return Record(0x96, Bytes{5, uint8_t(v)}); }
  Actions& PushNull() { return Record(0x96, Bytes{2}); }
  Actions& PushUndefined() { return Record(0x96, Bytes{3}); }
  Actions& PushRegister(int r) { return Record(0x96, Bytes{4, uint8_t(r)}); }
  Actions& PushConstant(int i) { return Record(0x96, Bytes{8, uint8_t(i)}); }
  Actions& Get(const std::string& name) { return Push(name).Op(0x1C); }
  // name = value, the value pushed by `value`.
  template <class F> Actions& Set(const std::string& name, F value) {
    // The name must lie below the value on the stack, so it is pushed before the callback runs.
    Push(name);
    value(*this);
    return Op(0x1D);
  }
  Actions& Trace() { return Op(0x26); }
  Actions& TraceVariable(const std::string& name) { return Get(name).Trace(); }
  // The offset counts from the end of this five-byte record, so -5 jumps back to the record
  // itself. The mask keeps the low 16 bits of a negative offset, here 0xFFFB.
  Actions& Jump(int offset) {
    Bytes d;
    U16(d, offset & 0xFFFF);
    return Record(0x99, d);
  }
  Actions& If(int offset) {
    Bytes d;
    U16(d, offset & 0xFFFF);
    return Record(0x9D, d);
  }
  Actions& StoreRegister(int r) { return Record(0x87, Bytes{uint8_t(r)}); }
  // The count is written as given and isn't compared with the strings, so the two can be made to
  // differ.
  Actions& ConstantPool(int count, const std::vector<std::string>& strings) {
    Bytes d;
    U16(d, count);
    for (auto& s : strings) Str(d, s);
    return Record(0x88, d);
  }
  Actions& GotoFrame(int frame) {
    Bytes d;
    U16(d, frame);
    return Record(0x81, d);
  }
  Actions& GotoFrame2(int flags, int bias) {
    Bytes d{uint8_t(flags)};
    // The bias is present only when flag 2 is set, otherwise the argument is ignored.
    if (flags & 2) U16(d, bias);
    return Record(0x9F, d);
  }
  Actions& GetUrl(const std::string& address, const std::string& target) {
    Bytes d;
    Str(d, address);
    Str(d, target);
    return Record(0x83, d);
  }
  Actions& GetUrl2(int flags) { return Record(0x9A, Bytes{uint8_t(flags)}); }
  Actions& DefineFunction(const std::string& name, const std::vector<std::string>& parameters, const Actions& body) {
    Bytes d;
    Str(d, name);
    U16(d, int(parameters.size()));
    for (auto& p : parameters) Str(d, p);
    // The record holds the size of the body, and the body follows behind the record without a
    // closing zero.
    U16(d, int(body.b.size()));
    Record(0x9B, d);
    swf::Append(b, body.b);
    return *this;
  }
  Actions& DefineFunction2(const std::string& name, int registers, int flags,
                           const std::vector<std::pair<int, std::string>>& parameters, const Actions& body) {
    Bytes d;
    Str(d, name);
    U16(d, int(parameters.size()));
    U8(d, registers);
    U16(d, flags);
    // Each parameter is preceded by the number of the register that receives it.
    for (auto& [r, p] : parameters) {
      U8(d, r);
      Str(d, p);
    }
    U16(d, int(body.b.size()));
    Record(0x8E, d);
    swf::Append(b, body.b);
    return *this;
  }
  Actions& With(const Actions& body) {
    Bytes d;
    U16(d, int(body.b.size()));
    Record(0x94, d);
    swf::Append(b, body.b);
    return *this;
  }
  // Calls the named function with integer arguments given first to last.
  Actions& Call(const std::string& name, const std::vector<int>& arguments) {
    // The first argument must end up nearest the top, so they are pushed last to first: {1, 2}
    // pushes 2, 1, then the count 2 and the name. An empty list pushes just the count 0.
    for (size_t i = arguments.size(); i-- > 0;) Push(arguments[i]);
    Push(int(arguments.size()));
    return Push(name).Op(0x3D);
  }
  Actions& Append(const Actions& other) {
    swf::Append(b, other.b);
    return *this;
  }
  size_t Size() const { return b.size(); }
  // The block with its closing code.
  Bytes Block() const {
    // A copy is closed, so more code can still be appended to the object.
    Bytes out = b;
    out.push_back(0);
    return out;
  }
};

inline Bytes DoAction(const Actions& a) { return Tag(12, a.Block(), true); }

}  // namespace swf

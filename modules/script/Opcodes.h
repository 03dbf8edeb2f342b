// The byte code's opcodes: number, name, operand family and size of each.
// Shared by the code generator, the disassembler and the interpreter.
#pragma once
#include <cstdint>

enum : uint8_t {
  SX_CODE_NONE = 0,
  SX_CODE_ADD = 1,
  SX_CODE_ARGUMENT = 2,
  SX_CODE_ARGUMENTS = 3,
  SX_CODE_ARGUMENTS_SLOPPY = 4,
  SX_CODE_ARGUMENTS_STRICT = 5,
  SX_CODE_ARRAY = 6,
  SX_CODE_ARROW = 7,
  SX_CODE_AT = 8,
  SX_CODE_AWAIT = 9,
  SX_CODE_BEGIN_FUNCTION = 10,
  SX_CODE_BIT_AND = 11,
  SX_CODE_BIT_NOT = 12,
  SX_CODE_BIT_OR = 13,
  SX_CODE_BIT_XOR = 14,
  SX_CODE_BRANCH = 15,
  SX_CODE_BRANCH_2 = 16,
  SX_CODE_BRANCH_4 = 17,
  SX_CODE_BRANCH_ELSE = 18,
  SX_CODE_BRANCH_ELSE_2 = 19,
  SX_CODE_BRANCH_ELSE_4 = 20,
  SX_CODE_BRANCH_IF = 21,
  SX_CODE_BRANCH_IF_2 = 22,
  SX_CODE_BRANCH_IF_4 = 23,
  SX_CODE_BRANCH_STATUS = 24,
  SX_CODE_BRANCH_STATUS_2 = 25,
  SX_CODE_BRANCH_STATUS_4 = 26,
  SX_CODE_BYTECODE = 27,
  SX_CODE_BYTECODE_2 = 28,
  SX_CODE_BYTECODE_4 = 29,
  SX_CODE_CALL = 30,
  SX_CODE_CALL_TAIL = 31,
  SX_CODE_CATCH = 32,
  SX_CODE_CATCH_2 = 33,
  SX_CODE_CATCH_4 = 34,
  SX_CODE_CHECK_INSTANCE = 35,
  SX_CODE_CLASS = 36,
  SX_CODE_CONST_CLOSURE = 37,
  SX_CODE_CONST_CLOSURE_2 = 38,
  SX_CODE_CONST_GLOBAL = 39,
  SX_CODE_CONST_LOCAL = 40,
  SX_CODE_CONST_LOCAL_2 = 41,
  SX_CODE_CURRENT = 42,
  SX_CODE_DEBUGGER = 43,
  SX_CODE_DECREMENT = 44,
  SX_CODE_DELETE_CLOSURE = 45,
  SX_CODE_DELETE_CLOSURE_2 = 46,
  SX_CODE_DELETE_EVAL = 47,
  SX_CODE_DELETE_GLOBAL = 48,
  SX_CODE_DELETE_LOCAL = 49,
  SX_CODE_DELETE_LOCAL_2 = 50,
  SX_CODE_DELETE_PROPERTY = 51,
  SX_CODE_DELETE_PROPERTY_AT = 52,
  SX_CODE_DELETE_SUPER = 53,
  SX_CODE_DELETE_SUPER_AT = 54,
  SX_CODE_DIMENSION = 55,
  SX_CODE_DIVIDE = 56,
  SX_CODE_DUB = 57,
  SX_CODE_DUB_AT = 58,
  SX_CODE_END = 59,
  SX_CODE_END_ARROW = 60,
  SX_CODE_END_BASE = 61,
  SX_CODE_END_DERIVED = 62,
  SX_CODE_EQUAL = 63,
  SX_CODE_EVAL = 64,
  SX_CODE_EXCEPTION = 65,
  SX_CODE_EXPONENTIATION = 66,
  SX_CODE_EXTEND = 67,
  SX_CODE_FALSE = 68,
  SX_CODE_FILE = 69,
  SX_CODE_FOR_IN = 70,
  SX_CODE_FOR_OF = 71,
  SX_CODE_FUNCTION = 72,
  SX_CODE_GENERATOR = 73,
  SX_CODE_GET_CLOSURE = 74,
  SX_CODE_GET_CLOSURE_2 = 75,
  SX_CODE_GET_EVAL = 76,
  SX_CODE_GET_GLOBAL = 77,
  SX_CODE_GET_LOCAL = 78,
  SX_CODE_GET_LOCAL_2 = 79,
  SX_CODE_GET_PROPERTY = 80,
  SX_CODE_GET_PROPERTY_AT = 81,
  SX_CODE_GET_SUPER = 82,
  SX_CODE_GET_SUPER_AT = 83,
  SX_CODE_GET_THIS = 84,
  SX_CODE_HOST = 85,
  SX_CODE_IN = 86,
  SX_CODE_INCREMENT = 87,
  SX_CODE_INSTANCEOF = 88,
  SX_CODE_INSTANTIATE = 89,
  SX_CODE_INTEGER = 90,
  SX_CODE_INTEGER_2 = 91,
  SX_CODE_INTEGER_4 = 92,
  SX_CODE_LEFT_SHIFT = 93,
  SX_CODE_LESS = 94,
  SX_CODE_LESS_EQUAL = 95,
  SX_CODE_LET_CLOSURE = 96,
  SX_CODE_LET_CLOSURE_2 = 97,
  SX_CODE_LET_GLOBAL = 98,
  SX_CODE_LET_LOCAL = 99,
  SX_CODE_LET_LOCAL_2 = 100,
  SX_CODE_LINE = 101,
  SX_CODE_LOAD_THIS = 102,
  SX_CODE_METHOD = 103,
  SX_CODE_MINUS = 104,
  SX_CODE_MODULE = 105,
  SX_CODE_MODULO = 106,
  SX_CODE_MORE = 107,
  SX_CODE_MORE_EQUAL = 108,
  SX_CODE_MULTIPLY = 109,
  SX_CODE_NAME = 110,
  SX_CODE_NEW = 111,
  SX_CODE_NEW_CLOSURE = 112,
  SX_CODE_NEW_EVAL = 113,
  SX_CODE_NEW_GLOBAL = 114,
  SX_CODE_NEW_LOCAL = 115,
  SX_CODE_NEW_PROPERTY = 116,
  SX_CODE_NEW_TEMPORARY = 117,
  SX_CODE_NOT = 118,
  SX_CODE_NOT_EQUAL = 119,
  SX_CODE_NULL = 120,
  SX_CODE_NUMBER = 121,
  SX_CODE_OBJECT = 122,
  SX_CODE_PLUS = 123,
  SX_CODE_POP = 124,
  SX_CODE_PULL_CLOSURE = 125,
  SX_CODE_PULL_CLOSURE_2 = 126,
  SX_CODE_PULL_LOCAL = 127,
  SX_CODE_PULL_LOCAL_2 = 128,
  SX_CODE_REFRESH_CLOSURE = 129,
  SX_CODE_REFRESH_CLOSURE_2 = 130,
  SX_CODE_REFRESH_LOCAL = 131,
  SX_CODE_REFRESH_LOCAL_2 = 132,
  SX_CODE_RESERVE = 133,
  SX_CODE_RESERVE_2 = 134,
  SX_CODE_RESET_CLOSURE = 135,
  SX_CODE_RESET_CLOSURE_2 = 136,
  SX_CODE_RESET_LOCAL = 137,
  SX_CODE_RESET_LOCAL_2 = 138,
  SX_CODE_RESULT = 139,
  SX_CODE_RETHROW = 140,
  SX_CODE_RETRIEVE = 141,
  SX_CODE_RETRIEVE_2 = 142,
  SX_CODE_RETURN = 143,
  SX_CODE_SCOPE = 144,
  SX_CODE_SET_CLOSURE = 145,
  SX_CODE_SET_CLOSURE_2 = 146,
  SX_CODE_SET_EVAL = 147,
  SX_CODE_SET_GLOBAL = 148,
  SX_CODE_SET_LOCAL = 149,
  SX_CODE_SET_LOCAL_2 = 150,
  SX_CODE_SET_PROPERTY = 151,
  SX_CODE_SET_PROPERTY_AT = 152,
  SX_CODE_SET_SUPER = 153,
  SX_CODE_SET_SUPER_AT = 154,
  SX_CODE_SET_THIS = 155,
  SX_CODE_SIGNED_RIGHT_SHIFT = 156,
  SX_CODE_START = 157,
  SX_CODE_STORE = 158,
  SX_CODE_STORE_2 = 159,
  SX_CODE_STORE_FRAME = 160,
  SX_CODE_STRICT_EQUAL = 161,
  SX_CODE_STRICT_NOT_EQUAL = 162,
  SX_CODE_STRING = 163,
  SX_CODE_STRING_2 = 164,
  SX_CODE_STRING_4 = 165,
  SX_CODE_SUBTRACT = 166,
  SX_CODE_SUPER = 167,
  SX_CODE_SWAP = 168,
  SX_CODE_SYMBOL = 169,
  SX_CODE_TARGET = 170,
  SX_CODE_TEMPLATE = 171,
  SX_CODE_THIS = 172,
  SX_CODE_THROW = 173,
  SX_CODE_TO_INSTANCE = 174,
  SX_CODE_TRANSFER = 175,
  SX_CODE_TRUE = 176,
  SX_CODE_TYPEOF = 177,
  SX_CODE_UNCATCH = 178,
  SX_CODE_UNDEFINED = 179,
  SX_CODE_UNSIGNED_RIGHT_SHIFT = 180,
  SX_CODE_UNWIND = 181,
  SX_CODE_UNWIND_2 = 182,
  SX_CODE_VOID = 183,
  SX_CODE_WITH = 184,
  SX_CODE_WITHOUT = 185,
  SX_CODE_YIELD = 186,
  SX_CODE_NEW_LEXICAL = 187,
  SX_CODE_PRIVATE_BRAND = 188,  // a new brand for one evaluation of a class body
  SX_CODE_PRIVATE_KEY = 189,    // the brand on top and the operand's name become the member's key
  SX_CODE_STORE_PARAM = 190,    // store of a parameter for eval code of the parameter list
  SX_CODE_YIELD_RESULT = 191,   // yields an inner iterator's result object as next's answer (yield*)
  SX_CODE_STORE_LEXICAL = 192,  // store of a let, const or class name, which eval code cannot declare again
  // f.apply(t, arguments) where the arguments object is made only when needed:
  // the operand is its variable; when the callee is the built-in apply and f
  // a function, f is called with the frame's own arguments.
  SX_CODE_CALL_APPLY = 193,
  SX_CODE_CALL_APPLY_2 = 194,
  SX_CODE_CALL_APPLY_TAIL = 195,
  SX_CODE_CALL_APPLY_TAIL_2 = 196,
  SX_CODE_TO_STRING = 197,  // the string conversion of the top, as a template's substitution takes it
  SX_CODE_NUMBERS = 198,    // an array of the count values below the count (a store of numbers when all are)
  SX_CODE_COUNT = 199,
};

// What follows an opcode byte.
enum : uint8_t {
  SX_OPERAND_NONE,
  SX_OPERAND_BRANCH,    // signed offset from the next instruction
  SX_OPERAND_INDEX,     // unsigned variable index or count
  SX_OPERAND_INTEGER,   // signed integer
  SX_OPERAND_NUMBER,    // IEEE 754 double
  SX_OPERAND_STRING,    // unsigned length, then that many UTF-16 units
  SX_OPERAND_KEY,       // 16-bit key ID
  SX_OPERAND_FUNCTION,  // 16-bit key ID of the name, then the parameter count byte
  SX_OPERAND_BYTE,      // argument index or parameter count
  SX_OPERAND_FLAGS,     // flag byte
  SX_OPERAND_SHORT,     // 16-bit host index, line or variable index
};

// Stack effects that depend on the count n the code pushed just before.
enum : int8_t {
  SX_STACK_CALL = -128,   // -(n + 2): arguments, n, this and function to the result
  SX_STACK_NEW = -127,    // -(n + 1): arguments, n and constructor to the result
  SX_STACK_COUNT = -126,  // -n
};

struct sxCodeInfo {
  uint8_t family;
  uint8_t size;  // bytes with the operand; a string's text comes on top
  int8_t stack;  // the generator's count of what the instruction pushes (or SX_STACK_*)
};

extern const char* const gxCodeNames[SX_CODE_COUNT];
extern const sxCodeInfo gxCodeInfos[SX_CODE_COUNT];

// Flags of begin_function.
enum : uint8_t {
  SX_FUNCTION_ASYNC_FLAG = 1,
  SX_FUNCTION_STRICT_FLAG = 2,
  SX_FUNCTION_BASE_FLAG = 4,
  SX_FUNCTION_DERIVED_FLAG = 8,
  SX_FUNCTION_METHOD_FLAG = 16,
  SX_FUNCTION_ARROW_FLAG = 32,
  SX_FUNCTION_FIELD_FLAG = 64,    // a field's initializer, or an arrow in one
  // 128 means one thing for arrows and another for other functions.
  SX_FUNCTION_TARGET_FLAG = 128,     // an arrow inside a function, whose new.target it reads
  SX_FUNCTION_HOME_THIS_FLAG = 128,  // a static block: its home object is the this of the code making it
};
// Flags of for_in and for_of.
enum : uint8_t {
  SX_ITERATE_ASYNC_FLAG = 1,  // for await
  SX_ITERATE_OWN_FLAG = 2,    // for_in over own enumerable keys, symbols included (spread and rest)
  SX_ITERATE_SYNC_MARK_FLAG = 4,  // for_of also leaves, under the iterator, whether a synchronous one stands in
};
// Flags of new_property.
enum : uint8_t {
  SX_PROPERTY_DONT_DELETE_FLAG = 2,
  SX_PROPERTY_DONT_ENUM_FLAG = 4,
  SX_PROPERTY_DONT_SET_FLAG = 8,
  SX_PROPERTY_PRIVATE_FLAG = 16,
  SX_PROPERTY_GETTER_FLAG = 32,
  SX_PROPERTY_SETTER_FLAG = 64,
  SX_PROPERTY_DECLARED_FLAG = 128,  // a class member: its name is declared, private or not
};

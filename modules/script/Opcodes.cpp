// The opcode table.
#include "Opcodes.h"

// Two parallel tables describe the script bytecode, both indexed by opcode number: this one turns
// an opcode into printable text, and the one below gives its operand kind, its encoded size in
// bytes and its net effect on the stack. Code that walks bytecode can read an opcode, look up its
// row, use the kind and size to decode the operand and reach the next instruction, and use the
// stack figure to track depth. Both tables are constant data and nothing here checks them against
// each other, so they stay in step only while their entries keep the same order as the opcode
// numbers.
const char* const gxCodeNames[SX_CODE_COUNT] = {
    "",
    "add",
    "argument",
    "arguments",
    "arguments_sloppy",
    "arguments_strict",
    "array",
    "arrow",
    "at",
    "await",
    "begin_function",
    "bit_and",
    "bit_not",
    "bit_or",
    "bit_xor",
    "branch",
    "branch_2",
    "branch_4",
    "branch_else",
    "branch_else_2",
    "branch_else_4",
    "branch_if",
    "branch_if_2",
    "branch_if_4",
    "branch_status",
    "branch_status_2",
    "branch_status_4",
    "bytecode",
    "bytecode_2",
    "bytecode_4",
    "call",
    "call_tail",
    "catch",
    "catch_2",
    "catch_4",
    "check_instance",
    "class",
    "const_closure",
    "const_closure_2",
    "const_global",
    "const_local",
    "const_local_2",
    "current",
    "debugger",
    "decrement",
    "delete_closure",
    "delete_closure_2",
    "delete_eval",
    "delete_global",
    "delete_local",
    "delete_local_2",
    "delete_property",
    "delete_property_at",
    "delete_super",
    "delete_super_at",
    "dimension",
    "divide",
    "dub",
    "dub_at",
    "end",
    "end_arrow",
    "end_base",
    "end_derived",
    "equal",
    "eval",
    "exception",
    "exponentiation",
    "extend",
    "false",
    "file",
    "for_in",
    "for_of",
    "function",
    "generator",
    "get_closure",
    "get_closure_2",
    "get_eval",
    "get_global",
    "get_local",
    "get_local_2",
    "get_property",
    "get_property_at",
    "get_super",
    "get_super_at",
    "get_this",
    "host",
    "in",
    "increment",
    "instanceof",
    "instantiate",
    "integer",
    "integer_2",
    "integer_4",
    "left_shift",
    "less",
    "less_equal",
    "let_closure",
    "let_closure_2",
    "let_global",
    "let_local",
    "let_local_2",
    "line",
    "load_this",
    "method",
    "minus",
    "module",
    "modulo",
    "more",
    "more_equal",
    "multiply",
    "name",
    "new",
    "new_closure",
    "new_eval",
    "new_global",
    "new_local",
    "new_property",
    "new_temporary",
    "not",
    "not_equal",
    "null",
    "number",
    "object",
    "plus",
    "pop",
    "pull_closure",
    "pull_closure_2",
    "pull_local",
    "pull_local_2",
    "refresh_closure",
    "refresh_closure_2",
    "refresh_local",
    "refresh_local_2",
    "reserve",
    "reserve_2",
    "reset_closure",
    "reset_closure_2",
    "reset_local",
    "reset_local_2",
    "result",
    "rethrow",
    "retrieve",
    "retrieve_2",
    "return",
    "scope",
    "set_closure",
    "set_closure_2",
    "set_eval",
    "set_global",
    "set_local",
    "set_local_2",
    "set_property",
    "set_property_at",
    "set_super",
    "set_super_at",
    "set_this",
    "signed_right_shift",
    "start",
    "store",
    "store_2",
    "store_frame",
    "strict_equal",
    "strict_not_equal",
    "string",
    "string_2",
    "string_4",
    "subtract",
    "super",
    "swap",
    "symbol",
    "target",
    "template",
    "this",
    "throw",
    "to_instance",
    "transfer",
    "true",
    "typeof",
    "uncatch",
    "undefined",
    "unsigned_right_shift",
    "unwind",
    "unwind_2",
    "void",
    "with",
    "without",
    "yield",
    "new_lexical",
    "private_brand",
    "private_key",
    "store_param",
    "yield_result",
    "store_lexical",
    "call_apply",
    "call_apply_2",
    "call_apply_tail",
    "call_apply_tail_2",
    "to_string",
    "numbers",
};

// The size counts the opcode byte itself, so the operand width is the size minus one: 1 for no
// operand, 3 for a key, 9 for a number with its eight bytes. Kind alone does not give the width,
// because branch, integer, string and index operands come in several. The suffixes _2 and _4 mark
// the wider forms, so branch, branch_2 and branch_4 share a kind but take 2, 3 and 5 bytes. Entry
// 0 has size zero, so a loop that advances by size would never move past it. Missing trailing rows
// would be zero-filled in the same way without a compile error.
const sxCodeInfo gxCodeInfos[SX_CODE_COUNT] = {
    {SX_OPERAND_NONE, 0, 0},
    {SX_OPERAND_NONE, 1, -1},  // add
    {SX_OPERAND_BYTE, 2, 1},  // argument
    {SX_OPERAND_BYTE, 2, 1},  // arguments
    {SX_OPERAND_BYTE, 2, 1},  // arguments_sloppy
    {SX_OPERAND_BYTE, 2, 1},  // arguments_strict
    {SX_OPERAND_NONE, 1, 1},  // array
    {SX_OPERAND_FUNCTION, 4, 1},  // arrow
    {SX_OPERAND_NONE, 1, 0},  // at
    {SX_OPERAND_NONE, 1, 0},  // await
    {SX_OPERAND_FLAGS, 2, 0},  // begin_function
    {SX_OPERAND_NONE, 1, -1},  // bit_and
    {SX_OPERAND_NONE, 1, 0},  // bit_not
    {SX_OPERAND_NONE, 1, -1},  // bit_or
    {SX_OPERAND_NONE, 1, -1},  // bit_xor
    {SX_OPERAND_BRANCH, 2, 0},  // branch
    {SX_OPERAND_BRANCH, 3, 0},  // branch_2
    {SX_OPERAND_BRANCH, 5, 0},  // branch_4
    {SX_OPERAND_BRANCH, 2, -1},  // branch_else
    {SX_OPERAND_BRANCH, 3, -1},  // branch_else_2
    {SX_OPERAND_BRANCH, 5, -1},  // branch_else_4
    {SX_OPERAND_BRANCH, 2, -1},  // branch_if
    {SX_OPERAND_BRANCH, 3, -1},  // branch_if_2
    {SX_OPERAND_BRANCH, 5, -1},  // branch_if_4
    {SX_OPERAND_BRANCH, 2, 1},  // branch_status
    {SX_OPERAND_BRANCH, 3, 1},  // branch_status_2
    {SX_OPERAND_BRANCH, 5, 1},  // branch_status_4
    {SX_OPERAND_BRANCH, 2, 0},  // bytecode
    {SX_OPERAND_BRANCH, 3, 0},  // bytecode_2
    {SX_OPERAND_BRANCH, 5, 0},  // bytecode_4
    {SX_OPERAND_NONE, 1, SX_STACK_CALL},  // call
    {SX_OPERAND_NONE, 1, SX_STACK_CALL},  // call_tail
    {SX_OPERAND_BRANCH, 2, 0},  // catch
    {SX_OPERAND_BRANCH, 3, 0},  // catch_2
    {SX_OPERAND_BRANCH, 5, 0},  // catch_4
    {SX_OPERAND_NONE, 1, 0},  // check_instance
    {SX_OPERAND_NONE, 1, -3},  // class
    {SX_OPERAND_INDEX, 2, 0},  // const_closure
    {SX_OPERAND_INDEX, 3, 0},  // const_closure_2
    {SX_OPERAND_KEY, 3, 0},  // const_global
    {SX_OPERAND_INDEX, 2, 0},  // const_local
    {SX_OPERAND_INDEX, 3, 0},  // const_local_2
    {SX_OPERAND_NONE, 1, 1},  // current
    {SX_OPERAND_NONE, 1, 0},  // debugger
    {SX_OPERAND_NONE, 1, 0},  // decrement
    {SX_OPERAND_INDEX, 2, 1},  // delete_closure
    {SX_OPERAND_INDEX, 3, 1},  // delete_closure_2
    {SX_OPERAND_KEY, 3, 1},  // delete_eval
    {SX_OPERAND_KEY, 3, 1},  // delete_global
    {SX_OPERAND_INDEX, 2, 1},  // delete_local
    {SX_OPERAND_INDEX, 3, 1},  // delete_local_2
    {SX_OPERAND_KEY, 3, 0},  // delete_property
    {SX_OPERAND_NONE, 1, -1},  // delete_property_at
    {SX_OPERAND_KEY, 3, 0},  // delete_super
    {SX_OPERAND_NONE, 1, -1},  // delete_super_at
    {SX_OPERAND_NONE, 1, -2},  // dimension
    {SX_OPERAND_NONE, 1, -1},  // divide
    {SX_OPERAND_NONE, 1, 1},  // dub
    {SX_OPERAND_NONE, 1, 2},  // dub_at
    {SX_OPERAND_NONE, 1, 0},  // end
    {SX_OPERAND_NONE, 1, 0},  // end_arrow
    {SX_OPERAND_NONE, 1, 0},  // end_base
    {SX_OPERAND_NONE, 1, 0},  // end_derived
    {SX_OPERAND_NONE, 1, -1},  // equal
    {SX_OPERAND_NONE, 1, SX_STACK_COUNT},  // eval
    {SX_OPERAND_NONE, 1, 1},  // exception
    {SX_OPERAND_NONE, 1, -1},  // exponentiation
    {SX_OPERAND_NONE, 1, 1},  // extend
    {SX_OPERAND_NONE, 1, 1},  // false
    {SX_OPERAND_KEY, 3, 0},  // file
    {SX_OPERAND_FLAGS, 2, 0},  // for_in
    {SX_OPERAND_FLAGS, 2, 0},  // for_of
    {SX_OPERAND_FUNCTION, 4, 1},  // function
    {SX_OPERAND_FUNCTION, 4, 1},  // generator
    {SX_OPERAND_INDEX, 2, 1},  // get_closure
    {SX_OPERAND_INDEX, 3, 1},  // get_closure_2
    {SX_OPERAND_KEY, 3, 1},  // get_eval
    {SX_OPERAND_KEY, 3, 1},  // get_global
    {SX_OPERAND_INDEX, 2, 1},  // get_local
    {SX_OPERAND_INDEX, 3, 1},  // get_local_2
    {SX_OPERAND_KEY, 3, 0},  // get_property
    {SX_OPERAND_NONE, 1, -1},  // get_property_at
    {SX_OPERAND_KEY, 3, 0},  // get_super
    {SX_OPERAND_NONE, 1, -1},  // get_super_at
    {SX_OPERAND_NONE, 1, 1},  // get_this
    {SX_OPERAND_SHORT, 3, 1},  // host
    {SX_OPERAND_NONE, 1, -1},  // in
    {SX_OPERAND_NONE, 1, 0},  // increment
    {SX_OPERAND_NONE, 1, -1},  // instanceof
    {SX_OPERAND_NONE, 1, 0},  // instantiate
    {SX_OPERAND_INTEGER, 2, 1},  // integer
    {SX_OPERAND_INTEGER, 3, 1},  // integer_2
    {SX_OPERAND_INTEGER, 5, 1},  // integer_4
    {SX_OPERAND_NONE, 1, -1},  // left_shift
    {SX_OPERAND_NONE, 1, -1},  // less
    {SX_OPERAND_NONE, 1, -1},  // less_equal
    {SX_OPERAND_INDEX, 2, 0},  // let_closure
    {SX_OPERAND_INDEX, 3, 0},  // let_closure_2
    {SX_OPERAND_KEY, 3, 0},  // let_global
    {SX_OPERAND_INDEX, 2, 0},  // let_local
    {SX_OPERAND_INDEX, 3, 0},  // let_local_2
    {SX_OPERAND_SHORT, 3, 0},  // line
    {SX_OPERAND_SHORT, 3, 0},  // load_this
    {SX_OPERAND_FUNCTION, 4, 1},  // method
    {SX_OPERAND_NONE, 1, 0},  // minus
    {SX_OPERAND_NONE, 1, SX_STACK_COUNT},  // module
    {SX_OPERAND_NONE, 1, -1},  // modulo
    {SX_OPERAND_NONE, 1, -1},  // more
    {SX_OPERAND_NONE, 1, -1},  // more_equal
    {SX_OPERAND_NONE, 1, -1},  // multiply
    {SX_OPERAND_KEY, 3, 0},  // name
    {SX_OPERAND_NONE, 1, SX_STACK_NEW},  // new
    {SX_OPERAND_KEY, 3, 0},  // new_closure
    {SX_OPERAND_KEY, 3, 0},  // new_eval
    {SX_OPERAND_KEY, 3, 0},  // new_global
    {SX_OPERAND_KEY, 3, 0},  // new_local
    {SX_OPERAND_FLAGS, 2, -3},  // new_property
    {SX_OPERAND_NONE, 1, 0},  // new_temporary
    {SX_OPERAND_NONE, 1, 0},  // not
    {SX_OPERAND_NONE, 1, -1},  // not_equal
    {SX_OPERAND_NONE, 1, 1},  // null
    {SX_OPERAND_NUMBER, 9, 1},  // number
    {SX_OPERAND_NONE, 1, 1},  // object
    {SX_OPERAND_NONE, 1, 0},  // plus
    {SX_OPERAND_NONE, 1, -1},  // pop
    {SX_OPERAND_INDEX, 2, -1},  // pull_closure
    {SX_OPERAND_INDEX, 3, -1},  // pull_closure_2
    {SX_OPERAND_INDEX, 2, -1},  // pull_local
    {SX_OPERAND_INDEX, 3, -1},  // pull_local_2
    {SX_OPERAND_INDEX, 2, 0},  // refresh_closure
    {SX_OPERAND_INDEX, 3, 0},  // refresh_closure_2
    {SX_OPERAND_INDEX, 2, 0},  // refresh_local
    {SX_OPERAND_INDEX, 3, 0},  // refresh_local_2
    {SX_OPERAND_INDEX, 2, 0},  // reserve
    {SX_OPERAND_INDEX, 3, 0},  // reserve_2
    {SX_OPERAND_INDEX, 2, 0},  // reset_closure
    {SX_OPERAND_INDEX, 3, 0},  // reset_closure_2
    {SX_OPERAND_INDEX, 2, 0},  // reset_local
    {SX_OPERAND_INDEX, 3, 0},  // reset_local_2
    {SX_OPERAND_NONE, 1, -1},  // result
    {SX_OPERAND_NONE, 1, 0},  // rethrow
    {SX_OPERAND_INDEX, 2, 0},  // retrieve
    {SX_OPERAND_INDEX, 3, 0},  // retrieve_2
    {SX_OPERAND_NONE, 1, 0},  // return
    {SX_OPERAND_NONE, 1, 1},  // scope
    {SX_OPERAND_INDEX, 2, 0},  // set_closure
    {SX_OPERAND_INDEX, 3, 0},  // set_closure_2
    {SX_OPERAND_KEY, 3, 1},  // set_eval
    {SX_OPERAND_KEY, 3, 1},  // set_global
    {SX_OPERAND_INDEX, 2, 0},  // set_local
    {SX_OPERAND_INDEX, 3, 0},  // set_local_2
    {SX_OPERAND_KEY, 3, 1},  // set_property
    {SX_OPERAND_NONE, 1, -2},  // set_property_at
    {SX_OPERAND_KEY, 3, -1},  // set_super
    {SX_OPERAND_NONE, 1, -2},  // set_super_at
    {SX_OPERAND_NONE, 1, 0},  // set_this
    {SX_OPERAND_NONE, 1, -1},  // signed_right_shift
    {SX_OPERAND_NONE, 1, 0},  // start
    {SX_OPERAND_INDEX, 2, 1},  // store
    {SX_OPERAND_INDEX, 3, 1},  // store_2
    {SX_OPERAND_NONE, 1, 0},  // store_frame
    {SX_OPERAND_NONE, 1, -1},  // strict_equal
    {SX_OPERAND_NONE, 1, -1},  // strict_not_equal
    {SX_OPERAND_STRING, 2, 1},  // string
    {SX_OPERAND_STRING, 3, 1},  // string_2
    {SX_OPERAND_STRING, 5, 1},  // string_4
    {SX_OPERAND_NONE, 1, -1},  // subtract
    {SX_OPERAND_NONE, 1, SX_STACK_COUNT},  // super
    {SX_OPERAND_NONE, 1, 0},  // swap
    {SX_OPERAND_KEY, 3, 1},  // symbol
    {SX_OPERAND_NONE, 1, 1},  // target
    {SX_OPERAND_NONE, 1, 0},  // template
    {SX_OPERAND_NONE, 1, 1},  // this
    {SX_OPERAND_NONE, 1, -1},  // throw
    {SX_OPERAND_NONE, 1, 0},  // to_instance
    {SX_OPERAND_NONE, 1, SX_STACK_COUNT},  // transfer
    {SX_OPERAND_NONE, 1, 1},  // true
    {SX_OPERAND_NONE, 1, 0},  // typeof
    {SX_OPERAND_NONE, 1, 0},  // uncatch
    {SX_OPERAND_NONE, 1, 1},  // undefined
    {SX_OPERAND_NONE, 1, -1},  // unsigned_right_shift
    {SX_OPERAND_INDEX, 2, 0},  // unwind
    {SX_OPERAND_INDEX, 3, 0},  // unwind_2
    {SX_OPERAND_NONE, 1, 0},  // void
    {SX_OPERAND_NONE, 1, 0},  // with
    {SX_OPERAND_NONE, 1, 0},  // without
    {SX_OPERAND_NONE, 1, 0},  // yield
    {SX_OPERAND_KEY, 3, 0},  // new_lexical
    {SX_OPERAND_NONE, 1, 1},  // private_brand
    {SX_OPERAND_KEY, 3, 0},  // private_key
    {SX_OPERAND_SHORT, 3, 0},  // store_param
    {SX_OPERAND_NONE, 1, 0},  // yield_result
    {SX_OPERAND_SHORT, 3, 0},  // store_lexical
    {SX_OPERAND_INDEX, 2, SX_STACK_CALL},  // call_apply
    {SX_OPERAND_INDEX, 3, SX_STACK_CALL},  // call_apply_2
    {SX_OPERAND_INDEX, 2, SX_STACK_CALL},  // call_apply_tail
    {SX_OPERAND_INDEX, 3, SX_STACK_CALL},  // call_apply_tail_2
    {SX_OPERAND_NONE, 1, 0},               // to_string
    {SX_OPERAND_NONE, 1, SX_STACK_COUNT},  // numbers
};

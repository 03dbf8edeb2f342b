// The movie's script world: values and their kinds, script objects with
// their members, script functions, registers, and the evaluator EVLT that
// holds the value stack and runs action byte code. One evaluator lives in
// each player; everything here runs on the player's worker, unlocked.
#pragma once
#include <cstdint>
#include <string>
#include <deque>
#include <unordered_map>
#include <vector>

#include "Actor.h"
#include "core/Nodes.h"

class FLSH;
struct TALE;
struct SFNC;

// Value kinds; 0, 5 and 7 are also the Push item types of the same values.
enum SVRB_KIND : uint16_t {
  KIND_STRING = 0,
  KIND_BOOLEAN = 5,
  KIND_INTEGER = 7,
  KIND_NUMBER = 10,
  KIND_OBJECT = 11,
  KIND_FUNCTION = 12,
  KIND_UNDEFINED = 13,
};

// A value, or one named member of an object. `extra` holds a parameter's
// register number in its low 6 bits.
struct SVRB {
  uint16_t kind = KIND_UNDEFINED;
  uint16_t extra = 0;
  ATOM name = nullptr;
  long payload = 0;
  void Set(unsigned k, long p) {
    kind = uint16_t(k);
    payload = p;
  }
};

struct SRGS {
  uint32_t kind = KIND_UNDEFINED;
  long payload = 0;
};

constexpr int RegisterCount = 64;
// The registers a movie's own action block has outside functions (the
// player has RegisterCount of them and keeps them from run to run).
constexpr unsigned MovieGlobalRegisters = 4;
constexpr int RegisterMask = 0x3F;

// Object kinds.
enum : uint16_t {
  SOBJ_FREE = 0,
  SOBJ_PLAIN = 1,
  SOBJ_DATE = 2,
  SOBJ_KEY = 3,
  SOBJ_ARRAY = 4,
  SOBJ_CLIP = 5,
  SOBJ_GLOBAL = 6,
};
// Object flags.
enum : uint16_t { SOBJ_CONSTRUCTED = 2 };

// A script object: kind, flags, native word (a clip's ROLE*, the global
// object's FLSH*, the key object's last key, a date's seconds) and members
// in insertion order; the first member of a name shadows later ones.
struct SOBJ {
  uint16_t kind = SOBJ_FREE;
  uint16_t flags = 0;
  long data = 0;
  LIST<SVRB> members;

  void Erase() {
    kind = SOBJ_FREE;
    flags = 0;
    data = 0;
    members.Erase();
  }
  // Appends copies of the source's members after the own ones.
  void Import(const SOBJ& source);
  // The own member of that name, or null. The members walked are counted
  // in `walked`, which the interpreter takes as steps of the run under way.
  SVRB* FindOwn(ATOM name);
  static thread_local long walked;
  // Set while a run of a movie before version 7 is under way: names then
  // also match members that differ only in ASCII case.
  static thread_local uint8_t caseless;
};

// One link of a run's scope chain, searched from the innermost out before
// the global object: a function call's parameters and locals, a frame or
// event run's locals (its "this"), a With's object, or the base object of
// the run (a clip's object) where undeclared names are stored. Links that a
// function defined inside keeps live with the evaluator.
enum : uint8_t { SCOPE_CALL = 1, SCOPE_RUN = 2, SCOPE_WITH = 3, SCOPE_BASE = 4 };
struct SCPE {
  uint8_t kind = SCOPE_BASE;
  SOBJ* object = nullptr;     // locals, the With's object or the base object
  SOBJ* arguments = nullptr;  // a call's parameters
  SCPE* outer = nullptr;
  SCPE* kept = nullptr;  // the lasting copy, once a function captured this link
};

// A script function: body, captured constant pool and parameters (whose
// members also receive the arguments of each call), and what it sees of
// the place it was defined in: the scope chain there (the calls enclosing
// it and the clip), the clip's object and the movie's version.
struct SFNC {
  ATOM name = nullptr;
  uint32_t word = 0;  // DefineFunction2: register count | preload flags << 16
  SOBJ parameters;
  SOBJ members;
  POOL<ATOM> pool;
  POOL<unsigned char> code;
  SCPE* scope = nullptr;
  SOBJ* base = nullptr;
  unsigned version = 0;
};

// Movies before this version keep no scope chain in their functions: a
// call sees its locals, then this when it is a clip, else the clip it was
// defined in.
constexpr unsigned FirstClosureVersion = 6;
// Movies before this version name variables and members case-blind.
constexpr unsigned FirstCaseVersion = 7;
// Movies before this version hold their texts in Latin-1, later ones in UTF-8.
constexpr unsigned FirstUtf8Version = 6;

// Preload flags of DefineFunction2, in the order they take registers.
enum : unsigned {
  PRELOAD_THIS = 0x1,
  SUPPRESS_THIS = 0x2,
  PRELOAD_ARGUMENTS = 0x4,
  SUPPRESS_ARGUMENTS = 0x8,
  PRELOAD_SUPER = 0x10,
  SUPPRESS_SUPER = 0x20,
  PRELOAD_ROOT = 0x40,
  PRELOAD_PARENT = 0x80,
  PRELOAD_GLOBAL = 0x100,
};

// Member lookup flags.
enum : unsigned { MEMBER_OWN = 2 };

// Limits that keep code from any site in bounds.
constexpr int StackSize = 1024;  // the last entry is never used
constexpr int MaxRunNesting = 256;
constexpr int MaxRunActions = 65535;
// Steps of one run with the runs it calls (an action a step, a text made or
// looked up a step per 64 bytes, members walked by look-ups a step per 16):
// loops calling functions that loop would
// otherwise multiply the action limit by itself at every level.
constexpr long long DefaultRunWork = 1LL << 24;
constexpr int MaxArrayPosition = 1 << 20;
constexpr long DefaultScriptBudget = 256L << 20;
constexpr long MaxStringLength = 16L << 20;
constexpr long MemberBytes = long(sizeof(SVRB)) + 32;  // a member and its list node
// What a new text costs the budget: its bytes and its node.
constexpr long TextBytes(long length) { return length + 64; }
// Bytes of texts made at run time after which the evaluator looks for the
// ones nothing holds any more (and at least half the script's memory in use).
constexpr long CollectFloor = 1L << 20;

// Predefined atoms of the player by index (Player.cpp's table).
enum : int {
  ATOM_VERSION = 0,
  ATOM_LEVEL0 = 1,
  ATOM_GLOBAL = 2,
  ATOM_ROOT = 3,
  ATOM_PARENT = 4,
  ATOM_THIS = 21,
  ATOM_ARGUMENTS = 22,
  ATOM_PROTOTYPE = 23,
  ATOM_PROTO = 24,
  ATOM_CONSTRUCTOR = 25,
  ATOM_SUPER_CONSTRUCTOR = 26,
  ATOM_INTERFACES = 27,
  ATOM_TO_STRING = 28,
  ATOM_VALUE_OF = 29,
  ATOM_HOOK_FIRST = 30,  // onLoad .. onRollOut in hook order
};

// A stack entry.
struct SSTK {
  long kind;
  long payload;
};

struct ERUN;

class EVLT {
public:
  FLSH* player = nullptr;
  SRGS registers[RegisterCount];
  SSTK stack[StackSize] = {};
  int top = 0;
  SVRB native;
  int depth = 0;
  long long executed = 0;  // actions run over the player's life
  // Steps of the outermost run under way and its limit; past it every run
  // of it ends as if its actions ran out.
  long long runWork = 0;
  long long runWorkLimit = DefaultRunWork;
  // Bytes of script objects, members, functions and texts made so far;
  // past the budget the movie's script stops and its timeline plays on.
  long budget = DefaultScriptBudget;
  long used = 0;
  uint8_t stopped = 0;
  // Texts made at run time and still in the atom table, oldest first, and
  // the bytes charged for those made since the last collection. A floor
  // below 0 collects at every chance (the tests' way to shake out holders).
  std::vector<ATOM> made;
  long madeSince = 0;
  long collectFloor = CollectFloor;
  // The innermost run under way; each links to the run it was started from.
  ERUN* running = nullptr;
  // With a log: the pool a ConstantPool outside functions set last (compared,
  // never read through) and its entries, to note a constant read from
  // another pool ("Pool: ...").
  const void* lastPool = nullptr;
  std::vector<ATOM> lastPoolEntries;
  // Scope links kept by functions, and the one link kept for each base object.
  std::deque<SCPE> keptScopes;
  std::unordered_map<SOBJ*, SCPE*> baseScopes;
  // The fresh object a new hands to a native constructor; other calls of a
  // constructor's name are function calls.
  SOBJ* constructing = nullptr;
  // Handling a pointer or key event: windows may be opened.
  uint8_t userEvent = 0;
  // Milliseconds of the wall clock (dates, GetTime, random numbers); the
  // system clock unless a host sets its own.
  long long (*clock)() = nullptr;
  // The random numbers' generator, seeded from the clock at its first use.
  unsigned randomState = 0;
  uint8_t randomSeeded = 0;
  // Receives "Trace: ..." and the diagnostic lines; nothing when unset.
  void (*log)(void* context, const char* line) = nullptr;
  void* logContext = nullptr;

  EVLT() = default;
  explicit EVLT(FLSH* p) : player(p) {}
  virtual ~EVLT() = default;
  EVLT(const EVLT&) = delete;
  EVLT& operator=(const EVLT&) = delete;

  // The hooks the timelines, display lists, buttons, texts and timers use.
  virtual int Execute(TALE* timeline, POOL<unsigned char>& actions);
  virtual SOBJ* Reflect(ROLE* role, TALE* timeline);
  virtual void Unreflect(ROLE* role, TALE* timeline);
  virtual int Construct(SOBJ* object);
  virtual int CallFunction(SFNC* function, SOBJ* object, SOBJ* arguments);
  virtual int LoadVariables(TALE* timeline, const unsigned char* data, long size);
  // The value of the variable `name` seen from the timeline as a text atom;
  // null when there is no such variable or it has no text.
  virtual ATOM FindVariableText(TALE* timeline, ATOM name);
  // Stores a text typed into a field bound to that variable.
  virtual int SetVariableText(TALE* timeline, ATOM name, ATOM value);

  // Value stack; inline, as every action goes through them.
  int PushValue(unsigned kind, long payload) {
    if (top >= StackSize - 1) return 0;
    stack[top].kind = long(kind);
    stack[top].payload = payload;
    top++;
    return 1;
  }
  unsigned PopValue(long& payload) {
    if (top <= 0) {
      payload = 0;
      return KIND_UNDEFINED;
    }
    top--;
    payload = stack[top].payload;
    return unsigned(stack[top].kind);
  }
  unsigned PeekValue(long& payload) {
    if (top <= 0) {
      payload = 0;
      return KIND_UNDEFINED;
    }
    payload = stack[top - 1].payload;
    return unsigned(stack[top - 1].kind);
  }

  // Conversions.
  static int Integrize(unsigned kind, long payload);
  static double Numerize(unsigned kind, long payload);
  ATOM Stringize(unsigned kind, long payload);
  ATOM TypeName(unsigned kind, long payload);
  // The same for an operator's operand; the log names what the conversion
  // leaves out: an object's own valueOf or toString is not called, a text
  // that is not wholly a number gives its leading number.
  int OperandInteger(unsigned kind, long payload);
  double OperandNumber(unsigned kind, long payload);
  ATOM OperandText(unsigned kind, long payload);

  // Members and variables.
  SVRB* GetMember(SOBJ* object, ATOM name, int position, unsigned flags);
  SVRB* AddMember(SOBJ* object, ATOM name, int position, unsigned kind, long payload);
  int SetMember(SOBJ* object, ATOM name, int position, unsigned kind, long payload);
  void RemoveMember(SOBJ* object, ATOM name);
  SVRB* FindVariable(ATOM name, TALE* timeline, unsigned flags);

  // Runs a block of action records.
  int Execute(const unsigned char* code, int length, SOBJ* self, SOBJ* arguments, SRGS* registers, POOL<ATOM>* pool,
              SVRB* result);
  // The same for a function's body (its scope) or a With's block (inside
  // the run that holds it).
  int Execute(const unsigned char* code, int length, SOBJ* self, SOBJ* arguments, SRGS* registers, POOL<ATOM>* pool,
              SVRB* result, SFNC* function, ERUN* enclosing);
  int InvokeFunction(SFNC* function, SOBJ* self);
  int LoadVariables(const unsigned char* data, int length, TALE* timeline);

  // Natives.
  int InvokeNative(ATOM name, unsigned kind, long payload);
  SVRB* GetNative(SOBJ* object, ATOM name, unsigned kind, long payload);
  int SetNative(SOBJ* object, ATOM name, unsigned kind, long payload);

  // Helpers shared by the components.
  // A name or a text of the movie's code: interned for the player's life.
  ATOM Intern(const char* text, long length = -1);
  // A text made at run time: freed by a later collection when no value
  // holds it any more (an equal name that exists is simply returned).
  ATOM MakeText(const char* text, long length = -1);
  // The pointer's x (axis 0) or y in the canvas's pixels; when the canvas
  // scales the movie the log says so, for the movie's own pixels differ.
  int CanvasPointer(int axis);
  // Frees the made texts that no value, register, member, function or held
  // atom reaches, sparing those made before the innermost run began: the
  // code that started it may still hold them. Called between actions.
  void Collect();
  bool CollectDue() const {
    return madeSince > 0 && madeSince > collectFloor && (collectFloor < 0 || madeSince > used / 2);
  }
  ATOM Predefined(int index) const;
  SOBJ* NewObject(unsigned kind, long data = 0);
  SFNC* NewFunction();
  int Charge(long bytes);
  // Gives back the budget of members no longer held.
  void Refund(long members) { used -= members * MemberBytes; }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  long long Now() const;
  SOBJ* Global() const;
  // The timeline of a clip object, or null.
  static TALE* TimelineOf(SOBJ* object);
  static ROLE* RoleOf(SOBJ* object);
  static const char* TextOf(ATOM atom) { return atom ? atom->LayItem().data : nullptr; }
  static long LengthOf(ATOM atom) { return atom ? atom->LayItem().count : 0; }
  static long NumberBits(double d);
  static double BitsNumber(long bits);
  int PushNumber(double d) { return PushValue(KIND_NUMBER, NumberBits(d)); }
  int PushString(ATOM a) { return PushValue(KIND_STRING, long(reinterpret_cast<intptr_t>(a))); }
  int PushObject(SOBJ* o) { return PushValue(KIND_OBJECT, long(reinterpret_cast<intptr_t>(o))); }
  static SOBJ* ObjectOf(unsigned kind, long payload) {
    return kind == KIND_OBJECT ? reinterpret_cast<SOBJ*>(payload) : nullptr;
  }
  static SFNC* FunctionOf(unsigned kind, long payload) {
    return kind == KIND_FUNCTION ? reinterpret_cast<SFNC*>(payload) : nullptr;
  }
  static ATOM AtomOf(unsigned kind, long payload) {
    return kind == KIND_STRING ? reinterpret_cast<ATOM>(payload) : nullptr;
  }
  static long Word(const void* p) { return long(reinterpret_cast<intptr_t>(p)); }
  // Pops an argument count, clamped to the values actually on the stack.
  int PopCount();

  // Timeline actions and properties by index (the interpreter's cases).
  int TimelineAction(ERUN& run, unsigned code, const unsigned char* data, int size);
  void GetProperty(TALE* target, int index);
  // The clip's _target: its full name from its level (_level0/a), which the
  // log notes; null when it has none.
  ATOM TargetName(TALE* timeline);
  void SetProperty(TALE* target, int index, unsigned kind, long payload);
  TALE* ResolveTarget(unsigned kind, long payload, TALE* base);
  int FrameDesignation(unsigned kind, long payload, TALE* base, TALE*& timeline);
  static int JumpTo(TALE* timeline, int frame, int play);
  static unsigned AddressKind(const char* address);
  int Fetch(ERUN& run, const char* address, unsigned kind, const char* target, SOBJ* variables, unsigned method);

private:
  void NoteOperand(unsigned kind, long payload, int method);
  int Perform(ERUN& run, unsigned code, const unsigned char* data, int size, int& next);
  int LanguageAction(ERUN& run, unsigned code, const unsigned char* data, int size, int& next);
  void GetVariable(ERUN& run);
  // The member a name finds along the run's scope chain, else the global
  // object's own one; null when none holds it. `level` receives a timeline
  // that _root or _levelN names when no member does; `flags` as GetMember's
  // for With objects and the base.
  SVRB* FindInScope(ERUN& run, ATOM name, TALE** level, unsigned flags);
  // The function a name finds along the scope chain.
  SFNC* FindFunction(ERUN& run, ATOM name);
  // The lasting copy of a scope link and those outside it.
  SCPE* KeepScope(SCPE* scope);
  // The version of the movie a timeline belongs to; 0 when unknown.
  static unsigned MovieVersion(TALE* timeline);
  TALE* LevelName(ERUN& run, SOBJ* base, const char* name, long count);
  // The base of a scope chain as lookups see it: a removed clip's variables
  // are those of the main movie's root.
  SOBJ* LiveBase(SOBJ* base);
  // The clip a tell-target made the current target, when it is not the run's
  // own (the level's root when the target named no clip); its variables
  // come first in lookups and take the names set. Null otherwise.
  SOBJ* TargetScope(ERUN& run);
  // Notes in the log, once a run, a register use whose value a movie's own
  // register rules would make otherwise: a function's register count does
  // not limit its registers, a function without registers has its own, and
  // the global registers are more than four and keep their values between
  // runs ("Register: ...").
  void NoteRegister(ERUN& run, unsigned n, bool store);
  // Notes in the log, once a run, a read by name of this or arguments in a
  // function that preloads them into registers or suppresses them: the
  // run's locals hold them all the same ("Preloaded: ...").
  void NotePreloaded(ERUN& run, ATOM name);
  // Notes in the log a wait for a frame past the last of a timeline whose
  // frames are all loaded: it waits on ("PastTheEnd: ...").
  void NotePastTheEnd(TALE* timeline, int frame);
  // Notes in the log a read of a level's _name, the level's own name
  // ("LevelName: ...").
  void NoteLevelName(TALE* timeline);
  SOBJ* LocalHolder(ERUN& run);
  bool DeleteVariable(ERUN& run, ATOM name);
  // The object a path before a method's name gives ("_root.a", "a/b").
  SOBJ* PathObject(ERUN& run, const std::string& path);
  void SetVariable(ERUN& run);
  void NewObjectAction(ERUN& run, int method);
  void CallAction(ERUN& run, int method);
  void DefineFunction(ERUN& run, const unsigned char* data, int size, int second, int& next);
  SFNC* PopFunctionReference(ERUN& run);
  int CompareTexts(unsigned ka, long a, unsigned kb, long b);
};

// Whether two UTF-8 names are the same without regard to the case of
// Latin, Greek and Cyrillic letters (older movies' names).
bool SameCaseBlind(const char* a, long na, const char* b, long nb);

// Case-insensitive compare of ASCII texts; length -1 for no limit.
int strfcmp(const char* a, const char* b, int length);

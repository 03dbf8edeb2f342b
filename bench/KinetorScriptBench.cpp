// The movie player's script speed: a generated movie's frame script runs
// arithmetic, member access, string building and function calls in loops,
// against duktape's interpreter (duk) running the same program in ES5, whose
// start-up is taken off. Frames of about 10^5 and 10^6 actions show the
// growth.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ActionWriter.h"
#include "PeerRatio.h"
#include "Player.h"
#include "Timeline.h"

namespace {

using swf::Actions;
using swf::Bytes;

// Assembles one program twice, as movie actions and as ES5 text, and times both. WorkBody and
// Frame build the action blocks, and BM_Kinetor_Script runs a setup block once before it times the
// frame block. Folder writes the ES5 files on first use, and RunDuk starts a duk process on one of
// them per iteration. The two forms must stay in step, since a change to one alone makes the ratio
// compare different work.
constexpr int InnerLoops = 1000;  // about 35 actions each: one call stays within a run's limit

// Texts come from the constant pool, as compilers of movies write them.
enum { TEXT_V, TEXT_X, TEXT_LENGTH, TEXT_EMPTY, TEXT_WORK };
// The enum values index this list, so both must keep the same order: TEXT_LENGTH is 2, the third
// entry.
const std::vector<std::string> Texts = {"v", "x", "length", "", "work"};

// work(n): o.v accumulates j * 2 - 1, s grows by "x" and restarts past 20.
// Registers: 1 n, 2 j, 3 o, 4 s.
Actions WorkBody() {
  Actions loop;
  // o and "v" are pushed twice: the upper pair is used up by reading o.v, the lower one stays as
  // the target of the closing store. With j = 3 the line adds 5; over n rounds the sum is n * n -
  // 2 * n, or 998000 for 1000.
  loop.PushRegister(3).PushConstant(TEXT_V).PushRegister(3).PushConstant(TEXT_V).Op(0x4E);
  loop.PushRegister(2).Push(2).Op(0x0C).Op(0x47).Push(1).Op(0x0B).Op(0x4F);
  // StoreRegister leaves its value on the stack, so a pop follows; without it the stack would grow
  // every round.
  loop.PushRegister(4).PushConstant(TEXT_X).Op(0x47).StoreRegister(4).Op(0x17);
  Actions reset;
  reset.PushConstant(TEXT_EMPTY).StoreRegister(4).Op(0x17);
  // The reset is built first because its byte size is the branch distance. The condition is
  // negated, so the branch skips the reset while s.length is 20 or less.
  loop.PushRegister(4).PushConstant(TEXT_LENGTH).Op(0x4E).Push(20).Op(0x67).Op(0x12).If(int(reset.Size())).Append(reset);
  loop.PushRegister(2).Op(0x50).StoreRegister(2).Op(0x17);
  Actions test;
  // The extra 5 is the size of the closing jump, which is not yet part of loop when its size is
  // read here.
  test.PushRegister(2).PushRegister(1).Op(0x0F).Op(0x12).If(int(loop.Size()) + 5);
  // Offsets count from the end of the jump itself. With a test of 20 bytes and a loop of 100, the
  // exit skips 105 and this jump goes back 125.
  loop.Jump(-int(test.Size() + loop.Size() + 5));
  Actions body;
  body.PushConstant(TEXT_V).Push(0).Push(1).Op(0x43).StoreRegister(3).Op(0x17);
  body.PushConstant(TEXT_EMPTY).StoreRegister(4).Op(0x17).Push(0).StoreRegister(2).Op(0x17);
  body.Append(test).Append(loop);
  body.PushRegister(3).PushConstant(TEXT_V).Op(0x4E).Op(0x3E);
  return body;
}

// The frame: total = 0; for (i = 0; i < calls; i++) total += work(InnerLoops).
Bytes Frame(int calls) {
  Actions step;
  // Register 1 holds i and register 2 the total. The frame declares no constant pool and no
  // function, so the setup block with both must have run before it.
  step.Push(InnerLoops).Push(1).PushConstant(TEXT_WORK).Op(0x3D).PushRegister(2).Op(0x47).StoreRegister(2).Op(0x17);
  step.PushRegister(1).Op(0x50).StoreRegister(1).Op(0x17);
  Actions test;
  test.PushRegister(1).Push(calls).Op(0x0F).Op(0x12).If(int(step.Size()) + 5);
  step.Jump(-int(test.Size() + step.Size() + 5));
  Actions frame;
  frame.Push(0).StoreRegister(1).StoreRegister(2).Op(0x17).Append(test).Append(step);
  return frame.Block();
}

const char* const Program =
    "function work(n) {\n"
    "  var o = {v: 0}, s = '';\n"
    "  for (var j = 0; j < n; j++) {\n"
    "    o.v = o.v + j * 2 - 1;\n"
    "    s = s + 'x';\n"
    "    if (s.length > 20) s = '';\n"
    "  }\n"
    "  return o.v;\n"
    "}\n"
    "var total = 0;\n"
    "for (var i = 0; i < CALLS; i++) total = total + work(%d);\n";

// mkdtemp writes the final name into this array; being global, it can be read by the exit handler,
// which captures nothing.
char gFolder[] = "/tmp/velunor-script-bench-XXXXXX";

std::string Folder() {
  static bool made = [] {
    if (!mkdtemp(gFolder)) return false;
    std::string name = gFolder;
    for (int calls : {3, 30}) {
      char text[1024];
      std::snprintf(text, sizeof text, Program, InnerLoops);
      std::string js = text;
      js.replace(js.find("CALLS"), 5, std::to_string(calls));
      // The temporary stream closes at the end of the statement, so the file is complete before
      // duk opens it.
      std::ofstream(name + "/calls" + std::to_string(calls) + ".js") << js;
    }
    std::ofstream(name + "/empty.js") << "";
    atexit([] {
      std::string command = std::string("rm -rf '") + gFolder + "'";
      std::system(command.c_str());
    });
    return true;
  }();
  return made ? gFolder : "/tmp";
}

void BM_Kinetor_Script(benchmark::State& state) {
  int calls = int(state.range(0));
  ANMT host;
  FLSH player;
  player.Configure(&host);
  TALE* main = player.mainTimeline;
  Actions define;
  // Five registers, 0 to 4, cover the four that WorkBody uses, with n arriving in register 1.
  define.ConstantPool(int(Texts.size()), Texts).DefineFunction2("work", 5, 0, {{1, "n"}}, WorkBody());
  Bytes setup = define.Block();
  player.script.Execute(setup.data(), int(setup.size()), main->object, nullptr, nullptr, nullptr, nullptr);
  Bytes frame = Frame(calls);
  POOL<unsigned char> actions;
  actions.Load(frame.data(), long(frame.size()));
  // Read after the setup block, so that its actions stay out of the counters.
  long long before = player.script.executed;
  for (auto _ : state) player.script.Execute(main, actions);
  double perFrame = double(player.script.executed - before) / double(state.iterations());
  state.counters["actions/frame"] = perFrame;
  state.counters["actions/s"] =
      benchmark::Counter(double(player.script.executed - before), benchmark::Counter::kIsRate);
  // A value left on the stack means the blocks are unbalanced. Three calls already give about
  // 105000 actions, so fewer than 1000 means that work never looped.
  if (player.script.top != 0 || perFrame < 1000) state.SkipWithError("the frame did not run");
}
BENCHMARK(BM_Kinetor_Script)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunDuk(benchmark::State& state, const std::string& file) {
  std::string command = "duk '" + Folder() + "/" + file + "' > /dev/null 2>&1";
  if (std::system("command -v duk > /dev/null 2>&1") != 0) {
    state.SkipWithError("duk not installed");
    return;
  }
  // The work happens in a child process, which this process's CPU clock does not see; hence the
  // real time in the registrations.
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

void BM_Duktape_Script(benchmark::State& state) { RunDuk(state, "calls" + std::to_string(state.range(0)) + ".js"); }
BENCHMARK(BM_Duktape_Script)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Duktape_Startup(benchmark::State& state) { RunDuk(state, "empty.js"); }
BENCHMARK(BM_Duktape_Startup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_Kinetor_Script/3/real_time", "BM_Duktape_Script/3/real_time", true,
                           "BM_Duktape_Startup/real_time"},
                          {"BM_Kinetor_Script/30/real_time", "BM_Duktape_Script/30/real_time", true,
                           "BM_Duktape_Startup/real_time"},
                          {"BM_Kinetor_Script/30/real_time", "BM_Kinetor_Script/3/real_time"}});
}

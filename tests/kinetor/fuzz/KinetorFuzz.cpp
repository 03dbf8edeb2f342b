// A first byte of 0xFE runs the rest as script: three action blocks (a
// frame's actions holding a function whose body is the second, and the
// actions of a clip's events and a button's press) run for a few frames with
// a small memory budget. Otherwise feeds arbitrary bytes to the movie
// player's reader in pieces whose size the first byte gives (0: all at once), then builds and paints a few frames into
// a 64 x 64 canvas. The last bytes, read backwards, then drive the stage: a
// button and a sprite made of the movie's first shape, pointer and key
// events, state switches, placement properties and the script's drawing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Button.h"
#include "Player.h"
#include "Shape.h"
#include "Timeline.h"

namespace {
struct Ops {
  const uint8_t* data;
  size_t left;
  int Next() { return left ? data[--left] : 0; }
  int Signed() { return int8_t(Next()); }
  // Small pixel values mostly; any double (NaN, huge) when the byte says so.
  double Number() {
    if (Next() < 224) return Signed();
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits = bits << 8 | uint64_t(Next());
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

void Drive(FLSH& player, TALE* main, Ops ops) {
  ACTR* shape = nullptr;
  for (unsigned id = 0; id < 256 && !shape; id++) shape = main->FindActor(id, ACTR_SHAPE);
  if (shape) {
    auto* button = new BTTN(2, ops.Next() & 1);
    main->RegisterActor(button, 0);
    BTTN_FRMT r;
    r.states = uint16_t(ops.Next() & 0xF);
    r.character = shape;
    r.matrix.translateX = ops.Signed() * 20;
    button->InsertRecord(r);
    button->AddTransition(unsigned(ops.Next() | ops.Next() << 8));
    auto* sprite = new SPRT;
    main->RegisterActor(sprite, 0);
    if (TALE* story = sprite->Configure(&player, main, 1 + (ops.Next() & 3))) {
      MLST place;
      place.kind = CTRL_PLACE;
      place.flags = PLACE_CHARACTER;
      place.character = ops.Next() & 1 ? static_cast<ACTR*>(button) : shape;
      story->AddFrameControl(place);
      story->CloseFrame();
    }
    r.states = STATE_OVER;
    r.character = sprite;
    button->InsertRecord(r);
    main->list.PlaceObject(button, ops.Signed(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MOVE);
    main->list.PlaceObject(sprite, ops.Signed(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MOVE);
  }
  for (int step = 0; step < 48 && ops.left; step++) {
    int op = ops.Next();
    MOVIE_EVNT e{};
    switch (op % 12) {
      case 0: case 1: case 2:
        e.pointer.kind = uint16_t(op % 3 == 2 ? InputMove : op % 3 + 1);
        e.pointer.button = 1;
        e.pointer.x = ops.Next() & 63;
        e.pointer.y = ops.Next() & 63;
        player.HandleEvent(e);
        break;
      case 3: case 4:
        e.key.kind = op % 12 == 3 ? InputKeyDown : InputKeyUp;
        e.key.combined = 0x8000u | unsigned(ops.Next()) | (ops.Next() & 2) << 16;
        e.key.characters[0] = char16_t(ops.Next());
        e.key.count = 1;
        player.HandleEvent(e);
        break;
      case 5:
        main->MakeDrawing(unsigned(ops.Next() % 7), ops.Number(), ops.Number(), ops.Number(), ops.Number() / 100,
                          ops.Next() << 16);
        break;
      case 6:
        if (ROLE* r = main->list.LayRoleAt(ops.Signed())) main->list.SwitchRoleState(r, 1u << (ops.Next() % 3), op & 1);
        break;
      case 7:
        if (ROLE* r = main->list.LayRoleAt(ops.Signed())) main->list.SetRoleVisible(r, op & 1);
        break;
      case 8:
        if (ROLE* r = main->list.LayRoleAt(ops.Signed()); r && r->timeline) {
          SCNR& list = r->timeline->list;
          list.SetWidth(ops.Signed() * 20);
          list.SetRotation(ops.Signed() * 3);
          list.SetPositionX(ops.Signed() * 40);
        }
        break;
      case 9:
        if (ROLE* r = main->list.LayRoleAt(ops.Signed()); r && r->timeline)
          if (ROLE* s = main->list.LayRoleAt(ops.Signed()); s && s->timeline) s->timeline->list.Replicate(r->timeline->list);
        break;
      case 10:
        main->list.RemoveObject(nullptr, ops.Signed());
        break;
      default:
        player.PlayFrame(step * 100);
        break;
    }
  }
  player.PlayFrame(10000);
}

// Splits the input at the first two 0xFF 0xFF pairs.
void Split(const uint8_t* data, size_t size, POOL<unsigned char> (&parts)[3]) {
  size_t start = 0;
  int part = 0;
  for (size_t i = 0; i + 1 < size && part < 2; i++)
    if (data[i] == 0xFF && data[i + 1] == 0xFF) {
      parts[part++].Load(data + start, long(i - start));
      start = i + 2;
      i++;
    }
  parts[part].Load(data + start, long(size - start));
}

long long FixedClock() { return 1600000000000LL; }

void RunScript(const uint8_t* data, size_t size) {
  ANMT host;
  FLSH player;
  player.script.clock = FixedClock;
  player.script.budget = 16L << 20;
  player.script.runWorkLimit = 1LL << 14;
  if (!player.Configure(&host) || !player.SetDimensions(PAIR(64, 64))) return;
  player.SetAddress("http://example.org/movie.swf", nullptr, 1);
  POOL<unsigned char> parts[3];
  Split(data, size, parts);
  TALE* main = player.mainTimeline;
  // frame 0: DefineFunction "f" () { part 1 }, then part 0, then f().
  POOL<unsigned char> frame;
  const unsigned char header[] = {0x9B, 6, 0, 'f', 0, 0, 0, 0, 0};
  const unsigned char call[] = {0x96, 5, 0, 7, 0, 0, 0, 0, 0x96, 3, 0, 0, 'f', 0, 0x3D, 0x17, 0};
  long body = parts[1].count > 0xFFFF ? 0xFFFF : parts[1].count;
  long total = long(sizeof header) + body + parts[0].count + long(sizeof call);
  if (!frame.Allocate(total, 0)) return;
  std::memcpy(frame.data, header, sizeof header);
  frame.data[7] = uint8_t(body);
  frame.data[8] = uint8_t(body >> 8);
  if (body) std::memcpy(frame.data + sizeof header, parts[1].data, size_t(body));
  if (parts[0].count) std::memcpy(frame.data + sizeof header + body, parts[0].data, size_t(parts[0].count));
  std::memcpy(frame.data + total - long(sizeof call), call, sizeof call);
  main->Configure(4, AREA(0, 0, 1280, 1280));
  for (int i = 0; i < 4; i++) {
    MLST act;
    act.kind = CTRL_ACTIONS;
    act.flags = ACTIONS_FRAME;
    act.actions = frame;
    main->AddFrameControl(act);
    main->CloseFrame();
  }
  // A sprite whose clip events run part 2, and a button whose press does.
  auto* sprite = new SPRT;
  main->RegisterActor(sprite, 0);
  if (TALE* story = sprite->Configure(&player, main, 2)) {
    story->CloseFrame();
    story->CloseFrame();
  }
  LIST<SHND> handlers;
  SHND h;
  h.events = EVENT_LOAD | EVENT_ENTER_FRAME | EVENT_MOUSE_DOWN;
  h.actions = parts[2];
  handlers.AppendItem(&h);
  main->list.PlaceObject(sprite, 1, player.Atomize("clip"), nullptr, nullptr, 0, 0, 0, nullptr, h.events, &handlers,
                         PLACE_MOVE);
  auto* button = new BTTN(2, 0);
  main->RegisterActor(button, 0);
  if (BTTN_TRNS* t = button->AddTransition(0xFFFF & ~0xFE00)) t->actions = parts[2];
  main->list.PlaceObject(button, 2, player.Atomize("button"), nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr,
                         PLACE_MOVE);
  main->Restart();
  for (int i = 0; i < 4; i++) {
    player.PlayFrame(i * 100);
    MOVIE_EVNT e{};
    e.pointer.kind = uint16_t(i & 1 ? InputRelease : InputPress);
    e.pointer.button = 1;
    e.pointer.x = 1;
    e.pointer.y = 1;
    player.HandleEvent(e);
    long next;
    player.ServiceTimers(next);
  }
  // The clip goes before the handler list it borrows.
  main->list.Erase();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] == 0xFE) {
    RunScript(data + 1, size - 1);
    return 0;
  }
  size_t piece = data[0] ? data[0] : size;
  data++;
  size--;
  ANMT host;
  FLSH player;
  if (!player.Configure(&host) || !player.SetDimensions(PAIR(64, 64))) return 0;
  // Sound tags are read (into the memory device); without FFmpeg no sound decodes.
  setenv("VELUNOR_AUDIO", "null", 1);
  player.settings |= SettingSounds;
  TALE* main = player.mainTimeline;
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    main->ParseSource(const_cast<uint8_t*>(data + at), int(n));
  }
  main->Restart();
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  size_t tail = size < 160 ? size : 160;
  Drive(player, main, Ops{data + size - tail, tail});
  return 0;
}

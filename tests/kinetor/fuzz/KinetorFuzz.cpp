// Feeds arbitrary bytes to the movie player's reader in pieces whose size the
// first byte gives (0: all at once), then builds and paints a few frames into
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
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

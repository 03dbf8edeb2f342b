// The button character BTTN: records shown by state, a hit area, actions on
// state changes and keys, and the hooks with which the player searches the
// display lists for the button under the pointer or the next one to focus.
#pragma once
#include <cstdint>

#include "Actor.h"
#include "core/Nodes.h"

struct EXPL_RSLT;
class FSND;

enum : uint8_t { ButtonMenu = 1 };

// Conditions of button transitions; bits 9 to 15 hold a key code.
enum : uint32_t {
  COND_IDLE_TO_OVER_UP = 0x1,
  COND_OVER_UP_TO_IDLE = 0x2,
  COND_OVER_UP_TO_OVER_DOWN = 0x4,
  COND_OVER_DOWN_TO_OVER_UP = 0x8,
  COND_OVER_DOWN_TO_OUT_DOWN = 0x10,
  COND_OUT_DOWN_TO_OVER_DOWN = 0x20,
  COND_OUT_DOWN_TO_IDLE = 0x40,
  COND_IDLE_TO_OVER_DOWN = 0x80,
  COND_OVER_DOWN_TO_IDLE = 0x100,
};

struct BTTN_FRMT {
  uint16_t depth = 0;
  uint16_t states = 0;
  uint8_t blendMode = 0;
  ACTR* character = nullptr;
  MTRX matrix;
  TNLZ transform;
};

struct BTTN_TRNS {
  uint16_t condition = 0;
  POOL<unsigned char> actions;
};

// The sound a transition starts: entries for OverUpToIdle, IdleToOverUp,
// OverUpToOverDown and OverDownToOverUp.
struct BTTN_SOND {
  FSND* sound = nullptr;
  int32_t in = 0, out = 0, loops = 0;
};
constexpr int ButtonSoundCount = 4;

class BTTN : public ACTR {
public:
  LIST<BTTN_FRMT> records;  // ascending depth
  LIST<BTTN_TRNS> transitions;
  POOL<unsigned char> actions;  // a version-1 button's release actions
  uint8_t version;
  uint8_t menu;
  uint16_t statesPresent = 0;
  BTTN_SOND sounds[ButtonSoundCount];

  BTTN(unsigned version, unsigned flags);

  int InsertRecord(BTTN_FRMT& record);
  BTTN_TRNS* AddTransition(unsigned condition);
  POOL<unsigned char>* LayActions() { return &actions; }
  void SetTuner(TNLZ& transform);
  void SetEventSound(FSND* sound, unsigned index, int in, int out, int loops);

  int HasState(unsigned states) const { return (statesPresent & states) != 0; }
  int IsOption() const { return menu & ButtonMenu; }
  BTTN_FRMT* FindSpriteRecord(unsigned states);
  POOL<unsigned char>* FindKeyHandler(unsigned key);

  int LayArea(AREA& area, unsigned states) override;
  int Polygonize(LIST<PLGN>& outlines, MTRX& matrix) override;
  void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) override;

  static unsigned LayTransitionMask(unsigned from, unsigned to, int held);
  int HandleTransition(unsigned from, unsigned to, int held, TALE* timeline);
  int HandleKey(unsigned key, TALE* timeline);
  int BuildCoverage(ROLE* role);

  static int TestHook(BTTN* button, ROLE* role, EXPL_RSLT* result);
  static int KeyHook(BTTN* button, ROLE* role, EXPL_RSLT* result);
  static int ShiftFocusHook(BTTN* button, ROLE* role, EXPL_RSLT* result);
  static int PullFocusHook(BTTN* button, ROLE* role, EXPL_RSLT* result);
  static int MoveFocusHook(BTTN* button, ROLE* role, EXPL_RSLT* result);
};

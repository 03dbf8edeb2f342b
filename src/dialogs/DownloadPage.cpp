// The Download page: the download rules, one at a time, on a copy of the
// global list that OK puts back.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"
#include "sys/System.h"

namespace {
// Edits download rules through one set of controls that shows a single rule at a time. Load copies
// the global list into rules and fills the chooser, whose options carry rule ids as values;
// current_rule holds the id of the rule on show, or 0 for none. Changes in the controls reach a
// rule only through StoreItem, which ChangeRule calls before it shows another rule and Dump before
// it copies the list back. Follow turns the chooser's notices into choosing, adding and removing
// rules.
enum : int { LiteralCaption = 640, LiteralFileType = 641, LiteralSave = 642, LiteralSaveTo = 643,
             LiteralOpenWith = 644, LiteralAsk = 645, LiteralIgnore = 646 };
enum : int { Row = 22, PickerWidth = 460, SecondStandardFont = 1 };
enum : uint32_t { ChooserFlags = 0x10000080, CaptionFlags = 0x200000 };
// Unlike 0 this counts as a choice, but it is no rule's id, so the controls go blank.
constexpr uint32_t NoRule = 0x80000000u;
// The radio buttons in member order, and the mode each stands for.
enum { SaveButton, SaveToButton, OpenButton, AskButton, IgnoreButton };
// These three arrays are indexed by the button constants and must change together with them:
// OpenButton is 2 and stands for mode 4.
const uint32_t Modes[5] = {2, 3, 4, 1, 5};
const unsigned ModeIds[5] = {PrefSave, PrefSaveTo, PrefOpenWith, PrefAsk, PrefIgnore};
const int ModeLiterals[5] = {LiteralSave, LiteralSaveTo, LiteralOpenWith, LiteralAsk, LiteralIgnore};

// Compares character codes, so upper-case Latin letters sort before lower-case ones. If one label
// begins with the other, the shorter comes first: "zip" before "zipx".
int CompareLabels(const LIST_WDGT::OPTN& a, const LIST_WDGT::OPTN& b, unsigned) {
  long n = a.label.count < b.label.count ? a.label.count : b.label.count;
  for (long i = 0; i < n; ++i)
    if (a.label.data[i] != b.label.data[i]) return int(a.label.data[i]) - int(b.label.data[i]);
  return int(a.label.count - b.label.count);
}

// Sorts the options by label and makes none current.
void SortOptions(LIST_WDGT& list) {
  list.options.SortLinked(CompareLabels);
  // Sorting moves the options, so a current position kept from before could point at another one.
  list.SetCurrent(-1, 0);
  list.update |= WuRedraw;
}

// One above the highest id in use: 1, 2 and 5 give 6. An empty list gives 1, which keeps 0 free to
// mean no rule.
uint32_t NextRuleId(LIST<DWNL>& rules) {
  uint32_t highest = 0;
  for (auto it = rules.Top(); it; ++it)
    if (it.Uid() > highest) highest = it.Uid();
  return highest + 1;
}
}  // namespace

void DWNL_CLST::Build() {
  Frame(this, frame, 0, PageHeight);
  caption.Configure(0, Literals[LiteralCaption], VRNT(), this, CaptionFlags);
  if (Global.fonts[SecondStandardFont]) caption.SetFont(Global.fonts[SecondStandardFont], 0);
  AddMember(&caption, 12, 16, 0, 0, 0);
  chooser.Configure(PrefRuleChooser, Literals[LiteralFileType], VRNT(), this, ChooserFlags);
  AddMember(&chooser, 12, 56, 240 + 150, Row, 0);
  int y = 100;
  for (int i = 0; i < 5; ++i) {
    modes[i].Configure(ModeIds[i], Literals[ModeLiterals[i]], VRNT(), this, WhCheckStyle);
    AddMember(&modes[i], 12, y, 554, Row, 0);
    y += Row + 10;
    if (i == SaveToButton || i == OpenButton) {
      SNAP_WDGT& picker = i == SaveToButton ? folder : application;
      picker.Configure(i == SaveToButton ? PrefFolder : PrefApplication, nullptr, VRNT(), this, 0);
      picker.pickerKind = i == SaveToButton ? SNAP_WDGT::FileKind : SNAP_WDGT::PathKind;
      AddMember(&picker, 36, y, PickerWidth, Row, 0);
      y += Row + 10;
    }
  }
  // Chains the buttons into one group, with null at both ends.
  for (int i = 0; i < 5; ++i) {
    modes[i].previous = i ? &modes[i - 1] : nullptr;
    modes[i].next = i < 4 ? &modes[i + 1] : nullptr;
  }
}

void DWNL_CLST::Load() {
  rules.Replicate(Global.downloads);
  chooser.list.ClearOptions();
  for (auto it = rules.Top(); it; ++it) {
    VRNT v;
    // The option carries the rule's id because its position changes when the list is sorted.
    chooser.list.InsertOption(it->type.data ? it->type.data : u"", v.SetQuad(it.Uid()), nullptr, -1, 0, 0);
  }
  SortOptions(chooser.list);
  // The rule shown before belongs to the list that was replaced.
  current_rule = 0;
  ShowItem(0);
}

void DWNL_CLST::Dump() {
  // The controls may hold edits of the rule on show that are not yet in the list.
  if (current_rule) StoreItem();
  Global.downloads.Replicate(rules);
}

DWNL* DWNL_CLST::CurrentRule() {
  if (!current_rule) return nullptr;
  return rules.FindItem(current_rule);
}

void DWNL_CLST::StoreItem() {
  DWNL* rule = CurrentRule();
  if (rule) {
    // Without a signaled button the mode stays 0, which is in no entry of Modes; ShowItem then
    // shows all five buttons off.
    rule->handling = 0;
    const int order[5] = {AskButton, SaveButton, SaveToButton, OpenButton, IgnoreButton};
    for (int i : order)
      if (Signaled(modes[i])) {
        rule->handling = Modes[i];
        break;
      }
    rule->folder = folder.text.text;
    rule->application = application.text.text;
  }
  state |= PageChanged;
}

void DWNL_CLST::ShowItem(unsigned flags) {
  DWNL* rule = CurrentRule();
  uint32_t mode = rule ? rule->handling : 0;
  for (int i = 0; i < 5; ++i) modes[i].SetSignaled(mode == Modes[i], flags);
  TEXT<char16_t> none;
  folder.SetValue(WideValue(rule ? rule->folder : none), flags);
  application.SetValue(WideValue(rule ? rule->application : none), flags);
}

void DWNL_CLST::ChangeRule(uint32_t id) {
  if (id == current_rule) return;
  // Must come before current_rule changes, or the old rule's controls would be written into the
  // new rule.
  StoreItem();
  current_rule = id;
  ShowItem(WfRender);
}

void DWNL_CLST::GuessApplication() {
  DWNL* rule = CurrentRule();
  if (!rule || !rule->type.count) return;
  TEXT<char16_t> types(rule->type);
  // Takes the words between blanks in turn, without their leading dots, and stops at the first
  // with an opener. For ".zip application/pdf" it tries "zip", then the suffix found for the MIME
  // type. Double blanks give empty words, which are skipped.
  for (long at = 0; at < types.count;) {
    long end = at;
    while (end < types.count && types.data[end] != ' ') ++end;
    long start = at;
    while (start < end && types.data[start] == '.') ++start;
    TEXT<char16_t> word(types.data + start, end - start);
    at = end + 1;
    if (word.IsEmpty()) continue;
    if (word.Find('/') >= 0) {
      TEXT<char16_t> suffix;
      if (!SYST::DetectMimeSuffix(word.data, suffix) || suffix.IsEmpty()) continue;
      word = suffix;
    }
    TEXT<char16_t> found;
    if (Global.FindOpener(nullptr, word.data, found) && found.count) {
      application.SetValue(WideValue(found), WfRender);
      return;
    }
  }
}

void DWNL_CLST::Follow(WDGT*, unsigned wid, VRNT const& v, unsigned code) {
  if (wid == PrefRuleChooser) {
    if (code & DnChosen) {
      ChangeRule(v.tag == VRNT::Quad ? unsigned(v) : NoRule);
    } else if (code & DnInserted) {
      TEXT<char16_t> typed;
      typed.Load(v);
      if (typed.IsEmpty()) return;
      CollapseWhiteSpace(typed);
      DWNL rule;
      rule.type = typed;
      uint32_t id = NextRuleId(rules);
      auto it = rules.AppendItem(&rule);
      if (!it) return;
      // The id is set by hand after the append, and the list's counter is raised to at least that
      // number to keep the two in step.
      it.node->uid = id;
      if (rules.counter < int(id)) rules.counter = int(id);
      // Gives the typed option at position 0 its rule's id, so that choosing it later finds the
      // rule. This has to happen before the sort moves it.
      if (chooser.list.optionCount && chooser.list.LayOptionLabel(0) == rule.type) {
        VRNT quad;
        chooser.list.SetOptionValue(0, quad.SetQuad(id));
      }
      SortOptions(chooser.list);
      ChangeRule(0);
    } else if (code & DnRemoved) {
      int n = int(v);
      if (v.tag != VRNT::Int4 || n == int(NoRule)) return;
      VRNT const& option = chooser.list.LayOptionValue(n);
      if (option.tag == VRNT::Quad && unsigned(option))
        if (auto it = rules.FindItem(unsigned(option))) rules.RemoveNode(it.node);
      // If the removed rule was on show, StoreItem no longer finds it and writes nothing before
      // the controls are cleared.
      ChangeRule(0);
    }
    return;
  }
  // Only a button being switched on matters here; the notice of one going off carries a false
  // value.
  if (!(code & WnValue) || !bool(v)) return;
  if (wid == PrefSaveTo && folder.text.text.IsEmpty()) {
    // The lock covers only the copy, so the field is updated without holding it.
    Global.lock.On();
    TEXT<char16_t> data(Global.dataFolder);
    Global.lock.Off();
    folder.SetValue(WideValue(data), WfRender);
  } else if (wid == PrefOpenWith && application.text.text.IsEmpty()) {
    GuessApplication();
  }
}

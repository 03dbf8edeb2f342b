// The contents the form system builds by id. The other contents join this
// table as their subsystems land; until then their ids open nothing.
#include "forms/ColorDialog.h"
#include "forms/FontDialog.h"
#include "forms/Form.h"
#include "forms/Notice.h"
#include "forms/PrintDialog.h"
#include "forms/Progress.h"
#include "forms/Prompt.h"
#include "widgets/FormRunner.h"

namespace {

struct FORM_MAKER {
  unsigned id;
  WDGT_MNGR* (*make)();
};
FORM_MAKER Makers[40];  // one per form id
int MakerCount = 0;

// The toolkit's dialogs (a picker's button) open forms through this runner.
// Form.cpp asks this file for contents, so any program with forms runs it.
[[maybe_unused]] const bool RunnerSet = (RegisterFormRunner(RunForm), true);

}  // namespace

int RegisterFormContent(unsigned id, WDGT_MNGR* (*make)()) {
  for (int i = 0; i < MakerCount; ++i)
    if (Makers[i].id == id) {
      Makers[i].make = make;
      return 1;
    }
  if (!make || MakerCount == int(sizeof Makers / sizeof Makers[0])) return 0;
  Makers[MakerCount++] = {id, make};
  return 1;
}

WDGT_MNGR* MakeFormContent(unsigned id) {
  switch (id) {
    case FormNotice: return new BELL_FORM;
    case FormQuestion: return new QSTN_FORM;
    case FormWait: return new WAIT_FORM;
    case FormPrompt: return new EXPR_FORM;
    case FormColorSelector: return new TINT_SLCT;
    case FormFontSelector: return new FONT_SLCT;
    case FormPrinterSelector: return new PRNT_SLCT;
    default:
      for (int i = 0; i < MakerCount; ++i)
        if (Makers[i].id == id && Makers[i].make) return Makers[i].make();
      return nullptr;
  }
}

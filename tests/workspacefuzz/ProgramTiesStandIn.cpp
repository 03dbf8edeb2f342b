// The program's ties as a fuzz target has them: no toolkit, no data folder,
// no settings, no repository, no interface texts.
#include "core/Literals.h"
#include "core/Stock.h"
#include "net/Repository.h"
#include "workspace/ProgramTies.h"
#include "workspace/Subject.h"

namespace {
int No(const char16_t*, const char16_t*, VIEW*, unsigned) { return 0; }
void Nothing(const char16_t*, VIEW*, unsigned) {}
int NoForm(PRJC*, VIEW*, unsigned) { return 0; }
}  // namespace

const SUBJECT_PROMPTS ToolkitPrompts = {No, Nothing, NoForm};
int ActiveLayersOnTop() { return 0; }
int IsViewOpen(VIEW*) { return 0; }
// No data folder: every folder a file names is foreign, so only the file's
// own folder is ever used.
void LayDataFolder(TEXT<char16_t>& out) { out.Clear(); }
void RememberSubject(const TEXT<char16_t>&, int) {}
PAGE_MODEL LayNavigationPageModel() { return PAGE_MODEL{1, 0, 0, 0, 0}; }

RPST::~RPST() {}
void RPST::SetUbication(const char16_t* path) { root_ = path ? path : u""; }

// Interface texts: all empty.
CNST_LTRL::CNST_LTRL() : row(-1) {
  for (short& s : start) s = 0;
}
CNST_LTRL Literals;

// No stock pictures or fonts: every entry is empty.
const STCK_ENTR StockTable[stock_count] = {};

/*
 * Connects the workspace to the toolkit and to the global data. Three adapters fit the toolkit's
 * question, notice and form calls to the entries of SUBJECT_PROMPTS and are handed out together as
 * ToolkitPrompts. The remaining functions answer from a view or the settings, or take the global
 * lock to hand out the data folder and to update the recent subjects.
 */
#include "workspace/ProgramTies.h"

#include "core/Tag.h"
#include "forms/Form.h"
#include "widgets/Globals.h"
#include "widgets/View.h"
#include "workspace/Subject.h"

namespace {

int AskThroughToolkit(const char16_t* message, const char16_t* detail, VIEW* parent, unsigned flags) {
  return ConfirmQuestion(message, detail, parent, nullptr, flags);
}
void NoticeThroughToolkit(const char16_t* message, VIEW* parent, unsigned flags) {
  DisplayNotice(message, nullptr, parent, 0, flags);
}
// The subject travels to the form as a tagged record, and the parent's client is looked up only
// when there is a parent.
int PropertiesThroughToolkit(PRJC* subject, VIEW* parent, unsigned flags) {
  return RunForm(SubjectForm, nullptr, VRNT(subject, Tag4("PRJC"), VRNT::Record), parent, SubjectFormFlags,
                 parent ? parent->client : nullptr, 0, nullptr, flags);
}

}  // namespace

const SUBJECT_PROMPTS ToolkitPrompts = {AskThroughToolkit, NoticeThroughToolkit, PropertiesThroughToolkit};

int IsViewOpen(VIEW* view) { return view && view->opened; }

int ActiveLayersOnTop() { return Global.settings.activeOnTop; }

void LayDataFolder(TEXT<char16_t>& out) {
  Global.lock.On();
  out = Global.dataFolder;
  Global.lock.Off();
}

void RememberSubject(const TEXT<char16_t>& path, int limit) {
  Global.lock.On();
  Global.lastSubjects.GrantItem(&path, 0, limit);
  Global.lock.Off();
}

PAGE_MODEL LayNavigationPageModel() {
  const GLBL_BLCK& g = Global.settings;
  return PAGE_MODEL{uint32_t(g.pageModel), g.intervalX, g.intervalY, g.overlapWidth, g.overlapHeight};
}

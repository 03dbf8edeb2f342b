// What the workspace takes from the program around it: settings of the
// global data, the data folder, the list of recent subjects and the
// toolkit's questions, notices and forms. One file, so that a program
// without the toolkit (a fuzz target) can put its own in.
#pragma once
#include "core/Text.h"
#include "workspace/Panel.h"

struct SUBJECT_PROMPTS;
class VIEW;

// Whether an activated layer goes to the top of its panel.
int ActiveLayersOnTop();
// The program's data folder, ending in "/".
void LayDataFolder(TEXT<char16_t>& out);
// Puts a subject file first in the recent list (at most 25, no repeats).
void RememberSubject(const TEXT<char16_t>& path, int limit);
// The page model the navigation settings give new web panels.
PAGE_MODEL LayNavigationPageModel();
// Whether a window is still open (the user has not closed it).
int IsViewOpen(VIEW* view);
// The toolkit's question, notice and subject-properties form.
extern const SUBJECT_PROMPTS ToolkitPrompts;

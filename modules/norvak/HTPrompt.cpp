/*
 * Passes label and question requests to two installed functions through one shared buffer, which
 * is cleared before each request and checked for a terminator afterwards. With no function
 * installed, a label is empty and a question counts as refused.
 */
#include "HTPrompt.h"

#include <cstring>

namespace {
void* PromptManager = nullptr;
HTLabelFunction* LabelFunction = nullptr;
HTPromptFunction* PromptFunction = nullptr;
char PromptBuffer[HT_PROMPT_BUFFER];

// A text that the function left without its end does not count.
void Terminate() {
  if (!memchr(PromptBuffer, '\0', sizeof PromptBuffer)) PromptBuffer[0] = '\0';
}
}  // namespace

void HTSetPromptManager(void* context, HTLabelFunction* label, HTPromptFunction* prompt) {
  // A null argument keeps the earlier setting, so this call cannot uninstall anything.
  if (context) PromptManager = context;
  if (label) LabelFunction = label;
  if (prompt) PromptFunction = prompt;
}

const char* HTGetLabel(HTRequest* request, _HTLabelCode code) {
  memset(PromptBuffer, 0, sizeof PromptBuffer);
  if (LabelFunction) {
    LabelFunction(PromptManager, request, code, PromptBuffer, HT_PROMPT_BUFFER);
    Terminate();
  }
  return PromptBuffer;
}

int HTPromptUser(HTRequest* request, _HTPromptCode code, char** answer) {
  return HTPromptUserAbout(request, code, nullptr, answer);
}

int HTPromptUserAbout(HTRequest* request, _HTPromptCode code, const char* shown, char** answer) {
  memset(PromptBuffer, 0, sizeof PromptBuffer);
  if (shown) strncpy(PromptBuffer, shown, sizeof PromptBuffer - 1);
  int accepted = 0;
  if (PromptFunction) {
    accepted = PromptFunction(PromptManager, request, code, PromptBuffer, HT_PROMPT_BUFFER) ? 1 : 0;
    Terminate();
  }
  // The answer points into the shared buffer: copy it before the next request, and do not free it.
  if (answer) *answer = accepted ? PromptBuffer : nullptr;
  return accepted;
}

// Opening a form from the toolkit. Forms sit above the widgets: the forms
// layer registers its runner at start, and a widget that opens a dialog (a
// picker's button) goes through it.
#pragma once
#include "core/Spawner.h"
#include "core/Variant.h"

class VIEW;
class VIEW_CLNT;

// Opens form `id` and waits for its answer, as the forms layer's RunForm.
using FORM_RUNNER = int (*)(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                            VIEW_CLNT* client, unsigned resultCode, SPWN* worker, unsigned formFlags);

// Sets the runner (null: none).
void RegisterFormRunner(FORM_RUNNER run);
// Runs a form through the registered runner; 0 when none is registered.
int RunFormThroughToolkit(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                          VIEW_CLNT* client, unsigned resultCode, SPWN* worker, unsigned formFlags);

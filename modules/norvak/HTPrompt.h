// The library's way to the user: interface texts and decisions come from two
// functions the program installs.
#pragma once

struct HTRequest;

enum _HTLabelCode {
  HT_LABEL_HEADING = 0,
  HT_LABEL_ENTRIES = 1,
  HT_LABEL_NAME = 2,
  HT_LABEL_SIZE = 3,
  HT_LABEL_DATE = 4,
  HT_LABEL_DESCRIPTION = 5,
};

enum _HTPromptCode {
  HT_PROMPT_REDIRECTION = 0,
  HT_PROMPT_PROXY = 1,
  HT_PROMPT_CREDENTIALS = 2,
  HT_PROMPT_CERTIFICATE = 3,
  HT_PROMPT_ACCOUNT = 4,
  HT_PROMPT_USER = 5,
  HT_PROMPT_PASSWORD = 6,
};

enum { HT_PROMPT_BUFFER = 256 };

typedef int HTLabelFunction(void* context, HTRequest* request, int code, char* buffer, int size);
typedef int HTPromptFunction(void* context, HTRequest* request, int code, char* buffer, int size);

void HTSetPromptManager(void* context, HTLabelFunction* label, HTPromptFunction* prompt);
// The shared buffer, valid until the next call.
const char* HTGetLabel(HTRequest* request, _HTLabelCode code);
int HTPromptUser(HTRequest* request, _HTPromptCode code, char** answer);
// The same, with a text the prompt function finds in its buffer (what the
// user decides about, such as a certificate's fingerprint).
int HTPromptUserAbout(HTRequest* request, _HTPromptCode code, const char* shown, char** answer);

// What the network engine does for the user: the settings handed to the
// library (identity, proxies, trusted certificates, online mode) and the
// answers to the library's requests for texts and decisions.
#include <cstring>

#include "HTLib.h"
#include "HTPrompt.h"
#include "HTProxy.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTSSL.h"
#include "core/Literals.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "forms/Form.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/ViewClient.h"

namespace {
// The index into this table is shared with ProxyPorts and with the profile's proxies, so all three
// must keep the same order.
const char* const ProxySchemes[NET_PROXY_SCHEMES] = {"http", "https", "ftp", "gopher", "wais"};
const int ProxyPorts[NET_PROXY_SCHEMES] = {80, 443, 21, 70, 666};

// Bytes widened one to one, as the prompts show addresses.
TEXT<char16_t> Widen(const char* text) {
  TEXT<char16_t> wide;
  // A null text gives an empty result. The cast keeps bytes above 127 positive: 0xE9 becomes
  // U+00E9 instead of a sign-extended value.
  if (text)
    for (const char* p = text; *p; p++) wide.Append(int((unsigned char)*p));
  return wide;
}

// The text as UTF-8 into the library's buffer; false when it does not fit.
bool CopyOut(const TEXT<char16_t>& text, char* buffer, int size) {
  TEXT<char> utf8;
  if (text.count) utf8.Encode(text.data, int(text.count));
  // The terminating zero needs a byte too, so four bytes of UTF-8 need a size of at least 5. On
  // failure the buffer is left untouched.
  if (utf8.count >= size) return false;
  if (size > 0) {
    if (utf8.count) memcpy(buffer, utf8.data, size_t(utf8.count));
    buffer[utf8.count] = 0;
  }
  return true;
}

void Wipe(TEXT<char16_t>& text) {
  // Zeroed before Clear, while the count still tells how much there is to overwrite.
  if (text.data) memset(text.data, 0, size_t(text.count) * sizeof(char16_t));
  text.Clear();
}

// The program's forms: a question, or the prompt form whose result comes
// back through the view client.
class FORM_PROMPTER : public NET_PROMPTER, public VIEW_CLNT {
public:
  // Asked over the window with the keyboard, as a notice is: without a
  // window to ask over, the answer is no.
  int Confirm(const TEXT<char16_t>& question, const TEXT<char16_t>& detail) override {
    return ConfirmQuestion(question.data, detail.data, Global.focusedView, nullptr, NTWK_QUESTION_FLAGS);
  }
  unsigned Prompt(const TEXT<char16_t>& caption, unsigned resultCode, unsigned formFlags,
                  TEXT<char16_t>& out) override {
    // The one static prompter serves every caller, and the result passes through its members, so a
    // second prompt waits here until the first has been read out.
    std::lock_guard<std::mutex> hold(running_);
    // A form that ends without reporting a result then reads as refused, not as the previous
    // prompt's answer.
    resultBits = 0;
    RunForm(NTWK_PROMPT_FORM, caption.data, VRNT(), nullptr, 8, this, resultCode, nullptr, formFlags);
    unsigned bits = resultBits;
    out = answer_;
    Wipe(answer_);
    return bits;
  }
  // Called for the form that Prompt runs; Prompt picks up both members once RunForm returns. Bit 0
  // means accepted, and without it the value is ignored and the answer stays empty.
  void OnFormResult(unsigned, VRNT const& value, unsigned bits) override {
    resultBits = bits;
    if (bits & 1) answer_.Load(value);
  }

private:
  std::mutex running_;
  TEXT<char16_t> answer_;
};

FORM_PROMPTER& Forms() {
  static FORM_PROMPTER forms;
  return forms;
}
}  // namespace

// Runs during Configure and again for each NTWK_CREDENTIALS command. The profile is copied under
// its lock, which is released before the library is called. The lock is not recursive, so a caller
// must not hold it.
void NTWK::SetCredentials() {
  NET_PROFILE p;
  {
    std::lock_guard<std::mutex> hold(profileLock_);
    p.appName = profile.appName;
    p.language = profile.language;
    p.documentLanguage = profile.documentLanguage;
    p.useDocumentLanguage = profile.useDocumentLanguage;
  }
  TEXT<char> name;
  if (p.appName.count <= 16777215)
    for (long i = 0; i < p.appName.count; i++) name.Append(int(p.appName.data[i] & 0xFF));
  HTLib_setAppName(name.count ? name.data : "");
  HTLib_setPlatform("Linux");
  // Language 0 does not count as a document language: with the switch on and documentLanguage 0,
  // the program's language is used.
  int index = p.useDocumentLanguage && p.documentLanguage > 0 && p.documentLanguage < NET_LANGUAGES
                  ? p.documentLanguage
                  : p.language;
  if (index < 0 || index > NET_LANGUAGES) index = 0;
  HTLib_setLanguage(IsoLanguageCode[index] ? IsoLanguageCode[index] : "");
}

void NTWK::RegisterProxies() {
  NET_PROXY proxies[NET_PROXY_SCHEMES];
  TEXT<char> bypass;
  {
    std::lock_guard<std::mutex> hold(profileLock_);
    for (int i = 0; i < NET_PROXY_SCHEMES; i++) proxies[i] = profile.proxies[i];
    bypass = profile.noProxy;
  }
  // The library's lists are emptied and rebuilt from the copy, so a proxy that was disabled or
  // lost its host disappears.
  HTProxy_deleteAll();
  HTNoProxy_deleteAll();
  for (int i = 0; i < NET_PROXY_SCHEMES; i++) {
    if (!proxies[i].enabled || !proxies[i].host.count) continue;
    TEXT<char> address;
    // A port of zero or less takes the scheme's default: host "cache" with port 0 at index 1
    // becomes "cache:443".
    address.Format("%s:%d", proxies[i].host.data, proxies[i].port > 0 ? proxies[i].port : ProxyPorts[i]);
    HTProxy_add(ProxySchemes[i], address.data);
  }
  // One host a line, ended by CR, LF or both. In "a\r\nb" the first pass adds "a" and moves to 2,
  // where the LF gives an empty piece that is skipped, and the pass from 3 adds "b".
  for (long at = 0; at < bypass.count;) {
    long end = at;
    while (end < bypass.count && bypass.data[end] != '\r' && bypass.data[end] != '\n') end++;
    if (end > at) {
      TEXT<char> host(bypass.data + at, end - at);
      HTNoProxy_add(host.data, nullptr, 0);
    }
    at = end + 1;
  }
}

void NTWK::ApplyCertificates() {
  LIST<POOL<unsigned char> > certificates;
  SYST::LoadCertificates(certificates);
  // The certificates the user imported, beside the system's.
  TEXT<char16_t> trusted;
  Global.LayTrustFolder(trusted);
  if (trusted.count) SYST::LoadCertificateFolder(trusted.data, certificates);
  if (!certificates.IsValid()) return;
  // Entries without data are passed over. Nothing is removed from the library first, unlike in
  // RegisterProxies.
  for (auto it = certificates.Top(); it; ++it)
    if (it->count > 0) HTSSL_addCertificate(it->data, int(it->count));
}

// Turns the profile's change flags into commands for the worker that drives the library. Posting
// only queues them, so holding the profile lock here does not block on the methods that take it
// later.
void NTWK::UpdateProfile() {
  std::lock_guard<std::mutex> hold(profileLock_);
  struct {
    unsigned flag;
    uint32_t opcode;
  } order[] = {{NET_CHANGED_ONLINE, NTWK_ONLINE_MODE},
               {NET_CHANGED_CREDENTIALS, NTWK_CREDENTIALS},
               {NET_CHANGED_PROXIES, NTWK_PROXIES},
               {NET_CHANGED_CERTIFICATES, NTWK_CERTIFICATES}};
  for (auto& o : order) {
    if (!(profile.changes & o.flag)) continue;
    // Only the online mode travels inside the command, in its upper half; the other commands have
    // their methods gather the current settings when they run.
    uint32_t operand = o.opcode == NTWK_ONLINE_MODE ? uint32_t(profile.online) : 0;
    // A full ring refuses the command. The flag then stays set, and the next call tries again.
    if (PostCommand(NetCommand(o.opcode, operand))) profile.changes &= ~o.flag;
  }
}

// The code indexes the table of literals, so code 2 gives Literals[461]. Returns 0 for a null
// buffer, a code outside 0 to 5, or a text that does not fit.
int NTWK::GetLabel(void*, HTRequest*, int code, char* buffer, int size) {
  static const int labels[] = {289, 290, 461, 463, 469, 473};
  if (!buffer || code < 0 || code > 5) return 0;
  TEXT<char16_t> text(Literals[labels[code]]);
  return CopyOut(text, buffer, size) ? 1 : 0;
}

int NTWK::PromptUser(void* context, HTRequest* request, int code, char* buffer, int size) {
  NTWK* me = static_cast<NTWK*>(context);
  if (!me || code < 0 || code > HT_PROMPT_PASSWORD) return 0;
  // A prompter set on the engine takes precedence over the program's own forms.
  NET_PROMPTER* prompter = me->prompter ? me->prompter : &Forms();
  if (code <= HT_PROMPT_CERTIFICATE) {
    // Indexed by the prompt code itself, so the order must follow the library's codes from 0.
    static const int questions[] = {LiteralAcceptRedirection, LiteralUseProxy, LiteralRetryCredentials,
                                    LiteralSelfSignedCertificate};
    const char* shown = nullptr;
    if (code == HT_PROMPT_REDIRECTION || code == HT_PROMPT_PROXY) {
      // The document may have let go of its request (and be gone): read
      // through the engine, under its lock, and not held during the question.
      bool forDisplay = false;
      if (request) {
        std::lock_guard<std::recursive_mutex> hold(me->ContextLock(request));
        DCMT* document = me->ContextOf(request);
        forDisplay = document && (document->fetchFlags & FetchForDisplay);
      }
      // Without a response there is no address: a redirection is then accepted without a question,
      // while a proxy is asked about with an empty address.
      HTResponse* response = request ? HTRequest_response(request) : nullptr;
      shown = response ? HTResponse_redirection(response) : nullptr;
      // Only documents the user asked to see are asked about.
      if (code == HT_PROMPT_REDIRECTION && (!forDisplay || !shown)) return 1;
    } else {
      shown = request ? HTRequest_nominalAddress(request) : nullptr;
    }
    TEXT<char16_t> address = Widen(shown);
    TEXT<char16_t> question;
    question.Format(Literals[questions[code]], address.data ? address.data : u"");
    return prompter->Confirm(question, address) ? 1 : 0;
  }
  static const struct {
    int label;
    unsigned result, flags;
  } forms[] = {{LiteralAccount, NTWK_ACCOUNT_RESULT, NTWK_PROMPT_FLAGS},
               {LiteralUserName, NTWK_USER_RESULT, NTWK_PROMPT_FLAGS},
               {LiteralPassword, NTWK_PASSWORD_RESULT, NTWK_SECRET_FLAGS}};
  // The text prompts are counted from HT_PROMPT_ACCOUNT, so the table must follow the order of
  // account, user name and password.
  const auto& form = forms[code - HT_PROMPT_ACCOUNT];
  TEXT<char16_t> caption(Literals[LiteralIdentificationRequired]);
  const char* realm = request ? HTRequest_realm(request) : nullptr;
  // A server that names no realm is shown by the request's address instead.
  if (!realm && request) realm = HTRequest_nominalAddress(request);
  if (realm) caption.Append(u" (").Append(Widen(realm)).Append(u")");
  caption.Append(u'\v').Append(Literals[form.label]);
  TEXT<char16_t> answer;
  unsigned bits = prompter->Prompt(caption, form.result, form.flags, answer);
  int accepted = bits & 1;
  // Emptied before the outcome is looked at, so a refused prompt leaves an empty string and not
  // the buffer's old contents.
  if (buffer && size > 0) buffer[0] = 0;
  if (accepted && buffer) CopyOut(answer, buffer, size);
  // The answer, a password perhaps, is kept nowhere.
  Wipe(answer);
  return accepted;
}

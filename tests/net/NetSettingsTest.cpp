// The settings the engine hands to the library and the answers it gives to
// the library's questions: proxies and hosts reached directly, identity and
// language, the changes carried as commands, labels and prompts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "HTLib.h"
#include "HTPrompt.h"
#include "HTProxy.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"

namespace {
// Stands in for the user: it records each question and answers from fields the test sets
// beforehand, so a test can tell a refusal from a question that was never asked.
struct FAKE_PROMPTER : NET_PROMPTER {
  std::vector<std::u16string> asked;
  int yes = 1;
  unsigned bits = 1;
  std::u16string reply;
  unsigned lastResult = 0, lastFlags = 0;
  int Confirm(const TEXT<char16_t>& question, const TEXT<char16_t>&) override {
    asked.emplace_back(question.data, size_t(question.count));
    return yes;
  }
  unsigned Prompt(const TEXT<char16_t>& caption, unsigned result, unsigned flags, TEXT<char16_t>& answer) override {
    asked.emplace_back(caption.data, size_t(caption.count));
    lastResult = result;
    lastFlags = flags;
    // The reply is loaded even when bits is 0, so a cancelled prompt still hands the engine text
    // that it must not pass on.
    answer.Load(reply.c_str());
    return bits;
  }
};

class NetSettingsTest : public ::testing::Test {
protected:
  // The language is fixed because the prompt tests compare literal English wording.
  void SetUp() override {
    Literals.SetLanguage(31);
    HTLibInit(0);
    engine.prompter = &prompter;
  }
  void TearDown() override { HTLibTerminate(); }
  // Asks the library itself which proxy it would use. The string found is the caller's to free,
  // and no proxy comes back as an empty string.
  std::string Proxy(const char* address) {
    char* p = HTProxy_find(address);
    std::string s = p ? p : "";
    free(p);
    return s;
  }
  // No test here calls Configure, so no worker takes commands: what is posted stays in the ring
  // until the test takes it.
  NTWK engine;
  FAKE_PROMPTER prompter;
};

TEST_F(NetSettingsTest, ProxiesTakeTheSchemesPortWhenNoneIsGiven) {
  NET_PROXY& https = engine.profile.proxies[1];
  https.enabled = true;
  // The port is left unset. The 443 expected below follows the scheme being proxied, https, not
  // the http in the proxy's own address.
  https.host = "http://proxy.example";
  NET_PROXY& http = engine.profile.proxies[0];
  http.enabled = true;
  http.host = "http://other.example";
  http.port = 3128;
  engine.profile.proxies[2].host = "http://unused.example";  // not enabled
  // The blank line between the two hosts must be skipped without ending the list.
  engine.profile.noProxy = "a.example\r\n\r\nb.example";
  engine.RegisterProxies();
  EXPECT_EQ("http://proxy.example:443/", Proxy("https://www.site.org/x"));
  EXPECT_EQ("http://other.example:3128/", Proxy("http://www.site.org/x"));
  EXPECT_EQ("", Proxy("ftp://www.site.org/x"));
  EXPECT_EQ("", Proxy("https://a.example/x")) << "hosts reached directly";
  EXPECT_EQ("", Proxy("https://b.example/x"));
  // Registering again replaces everything.
  https.enabled = false;
  engine.profile.noProxy.Clear();
  engine.RegisterProxies();
  EXPECT_EQ("", Proxy("https://www.site.org/x"));
  // a.example was reached directly before; it goes through the proxy now because the emptied list
  // replaced the old one.
  EXPECT_EQ("http://other.example:3128/", Proxy("http://a.example/x"));
}

TEST_F(NetSettingsTest, IdentityAndLanguage) {
  // The spaces and quotes each become an underscore in the name the library gets, hence the two in
  // a row before the x.
  engine.profile.appName = u"Velunor 1.0 \"x\"";
  engine.profile.language = 31;
  struct Case {
    bool use;
    int document;
    int expected;
  } cases[] = {{true, 33, 33}, {false, 33, 31}, {true, 0, 31}, {true, NET_LANGUAGES, 31}, {true, 159, 159}};
  // The document's language counts only when its use is enabled and its index is valid: 0 and
  // NET_LANGUAGES fall back to the profile's 31, while 159 is accepted.
  for (const Case& c : cases) {
    engine.profile.useDocumentLanguage = c.use;
    engine.profile.documentLanguage = c.document;
    engine.SetCredentials();
    EXPECT_STREQ(IsoLanguageCode[c.expected], HTLib_language()) << c.document;
  }
  EXPECT_STREQ("Velunor_1.0__x_", HTLib_appName());
  EXPECT_STREQ("Linux", HTLib_platform());
}

TEST_F(NetSettingsTest, ChangesWaitForRoomInTheRing) {
  // Leaves exactly two free places for the four changes flagged below.
  for (int i = 0; i < NTWK_RING_SIZE - 2; i++) engine.PostCommand(NetCommand(NTWK_LAUNCH, uint32_t(i)));
  engine.profile.online = false;
  engine.profile.changes = NET_CHANGED_ONLINE | NET_CHANGED_CREDENTIALS | NET_CHANGED_PROXIES | NET_CHANGED_CERTIFICATES;
  engine.UpdateProfile();
  EXPECT_EQ(NET_CHANGED_PROXIES | NET_CHANGED_CERTIFICATES, engine.profile.changes) << "lost commands keep their flags";
  std::vector<uint64_t> all;
  uint64_t c;
  while (engine.TakeCommand(c)) all.push_back(c);
  ASSERT_EQ(size_t(NTWK_RING_SIZE), all.size());
  // The first two changes took the last two places, online mode before credentials; a flag is
  // cleared only once its command is in the ring.
  EXPECT_EQ(NetCommand(NTWK_ONLINE_MODE, 0), all[NTWK_RING_SIZE - 2]);
  EXPECT_EQ(NetCommand(NTWK_CREDENTIALS, 0), all[NTWK_RING_SIZE - 1]);
  // The drained ring has room now, so the flags that were kept post their commands without being
  // set again.
  engine.UpdateProfile();
  EXPECT_EQ(0u, engine.profile.changes);
  ASSERT_TRUE(engine.TakeCommand(c));
  EXPECT_EQ(NetCommand(NTWK_PROXIES, 0), c);
  ASSERT_TRUE(engine.TakeCommand(c));
  EXPECT_EQ(NetCommand(NTWK_CERTIFICATES, 0), c);
}

TEST_F(NetSettingsTest, LabelsFitTheBufferOrAreNotWritten) {
  char buffer[256];
  ASSERT_EQ(1, NTWK::GetLabel(&engine, nullptr, HT_LABEL_NAME, buffer, sizeof buffer));
  TEXT<char> expected;
  expected.Encode(Literals[461]);
  EXPECT_STREQ(expected.data, buffer);
  strcpy(buffer, "kept");
  // Five bytes hold "kept" and its terminator but not the label; the call must fail without
  // writing a shortened one.
  EXPECT_EQ(0, NTWK::GetLabel(&engine, nullptr, HT_LABEL_NAME, buffer, 5));
  EXPECT_STREQ("kept", buffer);
  // The buffer is large enough here, so the refusal is due to the label number alone.
  EXPECT_EQ(0, NTWK::GetLabel(&engine, nullptr, 6, buffer, sizeof buffer));
  EXPECT_EQ(0, NTWK::GetLabel(&engine, nullptr, HT_LABEL_HEADING, nullptr, 10));
}

TEST_F(NetSettingsTest, RedirectionsAreAskedOnlyForDocumentsShownAtTheUsersWord) {
  // A document's request as the engine starts it; its launch never runs.
  DCMT* d = new DCMT();
  ASSERT_TRUE(d->address.Configure("http://a.example/", nullptr, 0));
  ASSERT_EQ(1, engine.StartRequest(d, 0, nullptr));
  uint64_t command;
  // Takes the launch out of the ring, so that the cancel is the only command found there later.
  ASSERT_TRUE(engine.TakeCommand(command));
  HTRequest* request = static_cast<HTRequest*>(d->request);
  ASSERT_NE(nullptr, request);
  HTResponse* response = HTResponse_new();
  HTResponse_setRedirection(response, "http://b.example/");
  HTRequest_setResponse(request, response);
  char buffer[256] = "";
  // With the prompter set to refuse, a result of 1 can only mean that it was not consulted.
  prompter.yes = 0;
  EXPECT_EQ(1, NTWK::PromptUser(&engine, request, HT_PROMPT_REDIRECTION, buffer, 256));
  EXPECT_TRUE(prompter.asked.empty()) << "no question";
  // This flag alone changes the outcome: the same call now asks, and returns the prompter's no.
  d->fetchFlags = FetchForDisplay;
  EXPECT_EQ(0, NTWK::PromptUser(&engine, request, HT_PROMPT_REDIRECTION, buffer, 256));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_NE(std::u16string::npos, prompter.asked[0].find(u"http://b.example/"));
  EXPECT_EQ(0u, prompter.asked[0].find(u"Accept redirection"));
  EXPECT_EQ(0, NTWK::PromptUser(&engine, request, 7, buffer, 256));
  EXPECT_EQ(0, NTWK::PromptUser(nullptr, request, HT_PROMPT_CREDENTIALS, buffer, 256));

  // The document lets go of its request and is freed before the worker
  // runs the cancel: the question is no longer asked, and the freed record
  // is not read (the sanitizer watches).
  ASSERT_EQ(1, engine.CancelRequest(d));
  // Only valid after the cancel, which detaches the request from the document; the request itself
  // lives on until it is done.
  delete d;
  prompter.asked.clear();
  EXPECT_EQ(1, NTWK::PromptUser(&engine, request, HT_PROMPT_REDIRECTION, buffer, 256));
  EXPECT_TRUE(prompter.asked.empty());
  prompter.yes = 1;
  EXPECT_EQ(1, NTWK::PromptUser(&engine, request, HT_PROMPT_PROXY, buffer, 256)) << "a proxy is still asked about";
  EXPECT_EQ(1u, prompter.asked.size());
  ASSERT_TRUE(engine.TakeCommand(command));
  // The cancel names the request by its id, so it stays meaningful after the document is gone.
  EXPECT_EQ(NetCommand(NTWK_CANCEL, uint32_t(HTRequest_uid(request))), command);
  // The request ends as the library ends it, and retires.
  NTWK::OnRequestDone(request, nullptr, &engine, 0);
  EXPECT_EQ(0, engine.LayRequestCount());
}

TEST_F(NetSettingsTest, PromptFormsGiveTheirAnswerOrNothing) {
  HTRequest* request = HTRequest_new();
  // With no realm set, the question names this address instead; the realm replaces it once there
  // is one.
  HTRequest_setNominalAddress(request, "ftp://files.example/");
  char buffer[256];
  prompter.reply = u"s\u00e9cret";
  ASSERT_EQ(1, NTWK::PromptUser(&engine, request, HT_PROMPT_PASSWORD, buffer, 256));
  // The reply arrives as UTF-16 and leaves as UTF-8, so U+00E9 becomes the bytes C3 A9. The
  // literal is split because the c after it would otherwise be read as part of the hex escape.
  EXPECT_STREQ("s\xc3\xa9" "cret", buffer);
  EXPECT_EQ(NTWK_PASSWORD_RESULT, prompter.lastResult);
  EXPECT_EQ(NTWK_SECRET_FLAGS, prompter.lastFlags);
  EXPECT_EQ(u"Identification Required (ftp://files.example/)\vPassword: ", prompter.asked.back());
  HTRequest_setRealm(request, "Private");
  prompter.bits = 0;
  // Old content makes it visible that a cancelled prompt empties the buffer rather than leaving it
  // alone.
  strcpy(buffer, "old");
  EXPECT_EQ(0, NTWK::PromptUser(&engine, request, HT_PROMPT_PASSWORD, buffer, 256)) << "cancelled";
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(u"Identification Required (Private)\vPassword: ", prompter.asked.back());
  prompter.bits = 1;
  // 300 characters need 301 bytes with the terminator, more than the 256 offered; the answer is
  // dropped whole, not cut.
  prompter.reply = std::u16string(300, u'x');
  strcpy(buffer, "");
  EXPECT_EQ(1, NTWK::PromptUser(&engine, request, HT_PROMPT_USER, buffer, 256)) << "too long: accepted, empty";
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(NTWK_USER_RESULT, prompter.lastResult);
  // This request never went through StartRequest, so the engine does not retire it and the test
  // deletes it.
  HTRequest_delete(request);
}
}  // namespace

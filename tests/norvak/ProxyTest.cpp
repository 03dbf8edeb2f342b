// Proxies, gateways and no-proxy hosts; the protocol table; the prompt
// manager and the user profile with the names of this machine.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "HTInet.h"
#include "HTNet.h"
#include "HTPrompt.h"
#include "HTProtocol.h"
#include "HTProxy.h"
#include "HTRequest.h"
#include "HTUser.h"
#include "TempDir.h"

namespace {
// Copies the C string and frees the original, so it may only be given text that the caller owns
// and that came from malloc. A null turns into "(null)", which lets a test check "no entry" with
// the same comparison as a real address.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

// The proxy, gateway and no-proxy lists are global to the process, as are the filters, so each
// test's entries are dropped here even when one of its expectations failed. The inverted no-proxy
// mode is switched off too, or it would change the lookups of the next test.
class HTProxyTest : public ::testing::Test {
protected:
  void TearDown() override {
    HTProxy_deleteAll();
    HTGateway_deleteAll();
    HTNoProxy_deleteAll();
    HTProxy_setNoProxyIsOnlyProxy(0);
    HTProxy_setAuthenticationFilter(nullptr);
    HTNetFilter_deleteAll();
  }
};

// Global because Challenge ignores its context argument; the test that reads the count sets it to
// zero first.
int challenges = 0;
int Challenge(HTRequest*, HTResponse*, void*, int) {
  challenges++;
  return 0;
}
}  // namespace

TEST_F(HTProxyTest, EntriesAreReducedAndReplacedBySchemeIgnoringCase) {
  EXPECT_EQ(HTProxy_add("HTTP", "http://old.proxy:3128/some/path"), 1);
  // Replaces the "HTTP" entry instead of adding a second one. The lookup below shows the host in
  // lower case and the path cut down to "/".
  EXPECT_EQ(HTProxy_add("http", "HTTP://New.Proxy:3128/some/path"), 1);
  EXPECT_EQ(Take(HTProxy_find("http://www.x.org/")), "http://new.proxy:3128/");
  EXPECT_EQ(Take(HTProxy_find("ftp://www.x.org/")), "(null)");
  EXPECT_EQ(HTProxy_add("ftp", ""), 0);
  EXPECT_EQ(HTProxy_add(nullptr, "http://p/"), 0);
  // Without a scheme the proxy text reduces to "/".
  HTProxy_add("gopher", "proxy.example.org:8080");
  EXPECT_EQ(Take(HTProxy_find("gopher://h/")), "/");
  HTGateway_add("wais", "http://gw.example.org:8001/x");
  EXPECT_EQ(Take(HTGateway_find("wais://h/db")), "http://gw.example.org:8001/");
  // Answers 1 while there is a list to delete and 0 once it is gone.
  EXPECT_EQ(HTProxy_deleteAll(), 1);
  EXPECT_EQ(HTProxy_deleteAll(), 0);
  EXPECT_EQ(Take(HTProxy_find("http://www.x.org/")), "(null)");
}

TEST_F(HTProxyTest, NoProxyHostsMatchWholeNamesAndDomainTails) {
  HTProxy_add("http", "http://proxy:3128");
  // A null scheme covers any scheme and port 0 any port; the two entries below narrow one of these
  // each.
  HTNoProxy_add("Example.ORG", nullptr, 0);
  HTNoProxy_add("inside.net", "ftp", 0);
  HTNoProxy_add("port.net", nullptr, 8080);
  struct CASE {
    const char* address;
    bool proxied;
  } cases[] = {
      {"http://example.org/", false},     {"http://www.example.org/", false}, {"http://wwwexample.org/", true},
      {"http://axample.org/", true},      {"http://inside.net/", true},       {"http://port.net/", true},
      {"http://port.net:8080/", false},   {"http://other.com/", true},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(Take(HTProxy_find(c.address)) != "(null)", c.proxied) << c.address;
  // Turns the list round: the hosts on it are now the only ones to get a proxy.
  HTProxy_setNoProxyIsOnlyProxy(1);
  EXPECT_NE(Take(HTProxy_find("http://www.example.org/")), "(null)");
  EXPECT_EQ(Take(HTProxy_find("http://other.com/")), "(null)");
  HTNoProxy_deleteAll();
  EXPECT_EQ(Take(HTProxy_find("http://www.example.org/")), "(null)");  // only-proxy with no list: none
}

TEST_F(HTProxyTest, TheFirstProxyInstallsTheChallengeFilter) {
  challenges = 0;
  HTProxy_setAuthenticationFilter(Challenge);
  HTProxy_add("http", "http://proxy:3128/");
  // A second proxy must not register the filter again, or each matching status below would be
  // counted twice and give 4.
  HTProxy_add("ftp", "http://proxy:3128/");
  HTRequest* r = HTRequest_new();
  HTRequest_setNominalAddress(r, "http://h/");
  HTNet_executeAfterAll(r, -407);
  HTNet_executeAfterAll(r, -419);
  HTNet_executeAfterAll(r, -401);
  EXPECT_EQ(challenges, 2);  // installed once, for the two proxy statuses
  // Deleting the proxies also takes the filter away, so another -407 leaves the count at 2.
  HTProxy_deleteAll();
  HTNet_executeAfterAll(r, -407);
  EXPECT_EQ(challenges, 2);
  HTRequest_delete(r);
}

TEST_F(HTProxyTest, Environment) {
  // An empty lower-case variable must not hide the upper-case one set next.
  setenv("http_proxy", "", 1);
  setenv("HTTP_PROXY", "http://envproxy:8080/", 1);
  setenv("WWW_wais_GATEWAY", "http://waisgw/", 1);
  setenv("no_proxy", "local.net, intra.org:8000", 1);
  HTProxy_getEnvVar();
  EXPECT_EQ(Take(HTProxy_find("http://x.com/")), "http://envproxy:8080/");
  EXPECT_EQ(Take(HTProxy_find("http://a.local.net/")), "(null)");
  EXPECT_EQ(Take(HTProxy_find("http://intra.org:8000/")), "(null)");
  // The no_proxy entry names port 8000, so the same host on its default port still goes through
  // the proxy.
  EXPECT_NE(Take(HTProxy_find("http://intra.org/")), "(null)");
  EXPECT_EQ(Take(HTGateway_find("wais://h/")), "http://waisgw/");
  for (const char* name : {"http_proxy", "HTTP_PROXY", "WWW_wais_GATEWAY", "no_proxy"}) unsetenv(name);
}

TEST(HTProtocolTest, TableAndRegistration) {
  HTProtocol* https = HTProtocol_find(nullptr, "https");
  ASSERT_NE(https, nullptr);
  EXPECT_EQ(HTProtocol_transport(https), HT_TP_TLS);
  EXPECT_EQ(HTProtocol_port(https), 443);
  // Scheme names in this table are matched by case, unlike those of the proxy list.
  EXPECT_EQ(HTProtocol_find(nullptr, "HTTPS"), nullptr);
  EXPECT_EQ(HTProtocol_find(nullptr, nullptr), nullptr);
  // WebSocket channels stay open: their reads must never block the dispatch thread.
  EXPECT_EQ(HTProtocol_preemptive(HTProtocol_find(nullptr, "ws")), 0);
  EXPECT_EQ(HTProtocol_preemptive(HTProtocol_find(nullptr, "wss")), 0);
  EXPECT_EQ(HTProtocol_load(HTProtocol_find(nullptr, "http")), nullptr);  // no module yet
  EXPECT_EQ(HTProtocol_setLoad("gopher", [](HTRequest*, HTNet*, int) { return 0; }), 1);
  EXPECT_NE(HTProtocol_load(HTProtocol_find(nullptr, "gopher")), nullptr);
  EXPECT_EQ(HTProtocol_setLoad("telnet", nullptr), 0);
  HTProtocol_deleteAllLoads();
  EXPECT_EQ(HTProtocol_load(HTProtocol_find(nullptr, "gopher")), nullptr);
}

namespace {
// Answers 1 for every code, even one for which it wrote nothing. The size label fills the whole
// buffer without a terminating zero, and the test expects it to come back as an empty string.
int Label(void*, HTRequest*, int code, char* buffer, int size) {
  if (code == HT_LABEL_NAME) snprintf(buffer, size_t(size), "Name");
  if (code == HT_LABEL_SIZE) memset(buffer, 'x', size_t(size));  // no room for its end
  return 1;
}
// Gives the context string as the user name and refuses the proxy prompt by returning 0.
int Prompt(void* context, HTRequest*, int code, char* buffer, int size) {
  if (code == HT_PROMPT_USER) snprintf(buffer, size_t(size), "%s", static_cast<const char*>(context));
  return code != HT_PROMPT_PROXY;
}
}  // namespace

TEST(HTPromptTest, LabelsAndAnswers) {
  // A non-null junk value, never dereferenced, which shows that a failed prompt sets the answer to
  // null.
  char* answer = reinterpret_cast<char*>(1);
  EXPECT_EQ(HTPromptUser(nullptr, HT_PROMPT_USER, &answer), 0);
  EXPECT_EQ(answer, nullptr);
  EXPECT_STREQ(HTGetLabel(nullptr, HT_LABEL_NAME), "");
  // Static because the prompt manager stays installed with this pointer after the test returns.
  static char user[] = "alice";
  HTSetPromptManager(user, Label, nullptr);
  HTSetPromptManager(nullptr, nullptr, Prompt);  // keeps the label function and the context
  EXPECT_STREQ(HTGetLabel(nullptr, HT_LABEL_NAME), "Name");
  EXPECT_STREQ(HTGetLabel(nullptr, HT_LABEL_SIZE), "");
  EXPECT_EQ(HTPromptUser(nullptr, HT_PROMPT_USER, &answer), 1);
  EXPECT_STREQ(answer, "alice");
  EXPECT_EQ(HTPromptUser(nullptr, HT_PROMPT_PROXY, &answer), 0);
  EXPECT_EQ(answer, nullptr);
}

TEST(HTUserTest, ProfileFields) {
  EXPECT_EQ(HTUserProfile_new(nullptr, nullptr), nullptr);
  HTUserProfile* p = HTUserProfile_new("NORVAK_GENERIC_USER", nullptr);
  EXPECT_EQ(HTUserProfile_email(p), nullptr);
  EXPECT_EQ(HTUserProfile_setTmp(p, "/var/tmp"), 1);
  // A missing final slash is added; "/x/" below already has one and stays as it is.
  EXPECT_STREQ(HTUserProfile_tmp(p), "/var/tmp/");
  HTUserProfile_setTmp(p, "/x/");
  EXPECT_STREQ(HTUserProfile_tmp(p), "/x/");
  EXPECT_EQ(HTUserProfile_setEmail(p, nullptr), 0);
  EXPECT_EQ(HTUserProfile_setEmail(nullptr, "a@b"), 0);
  // Overwrites the directory set above: "/x/" becomes "/tmp/".
  EXPECT_EQ(HTUserProfile_localize(p), 1);
  EXPECT_STREQ(HTUserProfile_tmp(p), "/tmp/");
  EXPECT_NE(HTUserProfile_news(p), nullptr);
  EXPECT_EQ(HTUserProfile_delete(p), 1);
  EXPECT_EQ(HTUserProfile_delete(nullptr), 0);
}

TEST(HTUserTest, MachineNames) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::string node = u.nodename;
  // The host name is expected in lower case. The cast matters because tolower is undefined for
  // negative char values.
  for (char& c : node) c = char(tolower(static_cast<unsigned char>(c)));
  std::string host = Take(HTGetHostName());
  if (host != "(null)") {
    // Only the start is compared, since a domain may follow the node name: "box" matches
    // "box.example.org".
    EXPECT_EQ(host.compare(0, node.size(), node), 0) << host;
    EXPECT_NE(host.back(), '.');
    // Linux reports "(none)" as the domain name when none is set.
    EXPECT_EQ(host.find("(none)"), std::string::npos);
  }

  // Copied into strings because the pointers from getenv may not survive the changes below.
  std::string oldLog = getenv("LOGNAME") ? getenv("LOGNAME") : "";
  std::string oldUser = getenv("USER") ? getenv("USER") : "";
  unsetenv("LOGNAME");
  unsetenv("USER");
  std::string mail = Take(HTGetMailAddress());
  // With neither variable set the user part falls back to "norvak"; without a host name nothing
  // follows the "@".
  EXPECT_EQ(mail, "norvak@" + (host == "(null)" ? std::string() : host));
  setenv("USER", "bob", 1);
  EXPECT_EQ(Take(HTGetMailAddress()).compare(0, 4, "bob@"), 0);
  // USER is still "bob" here, so this shows that LOGNAME comes first.
  setenv("LOGNAME", "carol", 1);
  EXPECT_EQ(Take(HTGetMailAddress()).compare(0, 6, "carol@"), 0);
  oldLog.empty() ? unsetenv("LOGNAME") : setenv("LOGNAME", oldLog.c_str(), 1);
  oldUser.empty() ? unsetenv("USER") : setenv("USER", oldUser.c_str(), 1);
}

TEST(HTUserTest, NewsServer) {
  TempDir dir;
  std::string file = dir.path() + "/server";
  // The temporary stream closes at the end of the statement, so the text is in the file before it
  // is read. Only the first word counts, without the leading blanks and in lower case.
  std::ofstream(file) << "  \tNews.Example.ORG extra words\nsecond\n";
  unsetenv("NNTPSERVER");
  HTInet_setNewsServerFile(file.c_str());
  EXPECT_EQ(Take(HTGetNewsServer()), "news.example.org");
  // A file with nothing but blanks gives the default name "news".
  std::ofstream(file) << "   \n";
  EXPECT_EQ(Take(HTGetNewsServer()), "news");
  // The variable wins over the file, which is why it was unset at the start.
  setenv("NNTPSERVER", "NNTP.Host", 1);
  EXPECT_EQ(Take(HTGetNewsServer()), "nntp.host");
  unsetenv("NNTPSERVER");
  HTInet_setNewsServerFile(nullptr);
}

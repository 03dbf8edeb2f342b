// The settings of the global data handed to the network engine and the
// browsing store, and the change flags turned into the engine's commands.
#include "dialogs/Preferences.h"
#include "net/BrowsingStore.h"
#include "net/NetworkEngine.h"
#include "widgets/Globals.h"

void PublishNetworkSettings(NTWK& engine, bool start) {
  NET_PROFILE taken;
  unsigned changes = 0;
  Global.lock.On();
  const GLBL_BLCK& s = Global.settings;
  taken.appName = Global.wideSettings[GLBL_DATA::UserAgent];
  taken.language = s.language;
  taken.documentLanguage = s.pageLanguage;
  taken.useDocumentLanguage = s.requestLanguage != 0;
  taken.online = s.enableNetwork != 0;
  for (int i = 0; i < NET_PROXY_SCHEMES; ++i) {
    taken.proxies[i].enabled = s.useProxy[i] != 0;
    // The engine takes the proxy as an address: a bare host is reached by HTTP.
    const TEXT<char>& host = Global.byteSettings[GLBL_DATA::HttpProxy + i];
    if (host.count && host.Find("://") < 0) taken.proxies[i].host = "http://";
    taken.proxies[i].host.Append(host);
    taken.proxies[i].port = s.proxyPorts[i];
  }
  taken.noProxy = Global.byteSettings[GLBL_DATA::ProxyBypass];
  // "Notify own address when accessing hyperlinks".
  engine.alwaysReferrer = s.sendReferrer != 0;
  if (!start) {
    static const struct {
      int flag;
      unsigned change;
    } flags[] = {{GLBL_DATA::OnlineModeChanged, NET_CHANGED_ONLINE},
                 {GLBL_DATA::CredentialsChanged, NET_CHANGED_CREDENTIALS},
                 {GLBL_DATA::ProxiesChanged, NET_CHANGED_PROXIES},
                 {GLBL_DATA::CertificatesChanged, NET_CHANGED_CERTIFICATES}};
    for (const auto& f : flags)
      if (Global.changeFlags[f.flag]) {
        changes |= f.change;
        Global.changeFlags[f.flag] = 0;
      }
  }
  Global.lock.Off();
  {
    auto hold = engine.LockProfile();
    NET_PROFILE& p = engine.profile;
    p.appName = taken.appName;
    p.language = taken.language;
    p.documentLanguage = taken.documentLanguage;
    p.useDocumentLanguage = taken.useDocumentLanguage;
    p.online = taken.online;
    for (int i = 0; i < NET_PROXY_SCHEMES; ++i) p.proxies[i] = taken.proxies[i];
    p.noProxy = taken.noProxy;
    // A flag whose command found the ring full stays with the engine.
    p.changes |= changes;
  }
  if (!start) engine.UpdateProfile();
}

void PublishCookieSettings(NTWK& engine, SURF_MNGR& store) {
  COOKIE_SETTINGS taken;
  Global.lock.On();
  const GLBL_BLCK& s = Global.settings;
  taken.enabled = s.enableCookies != 0;
  taken.unsolicited = s.cookiesUnsolicited != 0;
  taken.redirected = s.cookiesRedirected != 0;
  taken.keepAfterSession = s.keepCookies != 0;
  taken.filter = s.cookieFilter;
  const TEXT<char>& hosts = Global.byteSettings[GLBL_DATA::SelectedHosts];
  if (hosts.count > 0) taken.selectedHosts.assign(hosts.data, size_t(hosts.count));
  Global.lock.Off();
  store.SetCookieSettings(taken);
  engine.cookiesEnabled = taken.enabled;
}

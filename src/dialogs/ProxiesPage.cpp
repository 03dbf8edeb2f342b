// The Proxies page: a proxy per access scheme and the hosts reached without
// one. Every write-back registers the proxies again.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
enum : int { LiteralCaption = 636, LiteralHttp11 = 637, LiteralBypass = 638, LiteralPort = 639 };
enum : int { Row = 22, HostX = 112, HostWidth = 260, PortX = 392, PortWidth = 150, SecondStandardFont = 1 };
const char16_t* const SchemeNames[PRXY_CLST::Schemes] = {u"HTTP", u"HTTPS", u"FTP", u"Gopher", u"WAIS"};
}  // namespace

// Only the '@' is looked for: "user:word@proxy" is turned down, while "proxy:8080" and an empty
// text pass, so emptying the field clears the stored host.
bool PRXY_CLST::AcceptableHost(const TEXT<char>& host) { return host.Find('@') < 0; }

void PRXY_CLST::Build() {
  Frame(this, frame, 0, PageHeight);
  caption.Configure(0, Literals[LiteralCaption], VRNT(), this, WhFollower);
  if (Global.fonts[SecondStandardFont]) caption.SetFont(Global.fonts[SecondStandardFont], 0);
  AddMember(&caption, 12, 16, 0, 0, 0);
  int y = 16 + 30;
  for (int i = 0; i < Schemes; ++i, y += Row + 12) {
    // Each scheme owns three ids in a row: the switch, the host and the port. HTTPS, at i = 1,
    // gets PrefHttpProxy + 3, + 4 and + 5.
    unsigned base = PrefHttpProxy + 3 * unsigned(i);
    use[i].Configure(base, SchemeNames[i], VRNT(), this, WhCheckStyle);
    AddMember(&use[i], 12, y, HostX - 16, Row, 0);
    hosts[i].Configure(base + 1, nullptr, VRNT(), this, 0);
    AddMember(&hosts[i], HostX, y, HostWidth, Row, 0);
    ports[i].Configure(base + 2, Literals[LiteralPort], VRNT(), this, 0x204000);
    AddMember(&ports[i], PortX, y, PortWidth, Row, 0);
  }
  // The loop has already added the 12 between rows, so this makes the gap 30. With five rows the
  // last one ends at 204 and the next widget starts at 234.
  y += 30 - 12;
  http11.Configure(PrefHttp11, Literals[LiteralHttp11], VRNT(), this, WhCheckStyle);
  AddMember(&http11, 12, y, 554, Row, 0);
  y += 30;
  bypass_label.Configure(0, Literals[LiteralBypass], VRNT(), this, WhFollower);
  AddMember(&bypass_label, 12, y, 0, 0, 0);
  y += 12 + 10;
  bypass.Configure(PrefBypass, nullptr, VRNT(), this, ThMultiLine);
  AddMember(&bypass, 12, y, 566, 80, 0);
}

void PRXY_CLST::Load() {
  GLBL_BLCK& s = Global.settings;
  for (int i = 0; i < Schemes; ++i) {
    use[i].SetSignaled(s.useProxy[i], 0);
    hosts[i].SetValue(ByteValue(Global.byteSettings[GLBL_DATA::HttpProxy + i]), 0);
    // Port 0 means that none is set and leaves the field alone instead of showing a zero.
    if (s.proxyPorts[i]) ports[i].SetValue(NumberValue(u"%2d", s.proxyPorts[i]), 0);
  }
  http11.SetSignaled(s.enableHttp11, 0);
  bypass.SetValue(ByteValue(Global.byteSettings[GLBL_DATA::ProxyBypass]), 0);
}

void PRXY_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  // A refused host leaves the one stored before in place, but the switch and the port of that row
  // are still taken.
  for (int i = 0; i < Schemes; ++i) {
    TEXT<char> host;
    host.Load(hosts[i].text);
    s.useProxy[i] = uint8_t(Signaled(use[i]));
    // A name or password typed into the host would be kept in the clear.
    if (AcceptableHost(host)) Global.byteSettings[GLBL_DATA::HttpProxy + i].Take(host);
    s.proxyPorts[i] = ReadDecimal(ports[i].text);
  }
  s.enableHttp11 = uint8_t(Signaled(http11));
  TEXT<char> list;
  list.Load(bypass.text);
  NormalizeHostList(list);
  Global.byteSettings[GLBL_DATA::ProxyBypass].Take(list);
  // Set on each write-back, even when nothing differs. It stays up until PublishNetworkSettings
  // runs with start false, which turns it into NET_CHANGED_PROXIES and clears it.
  Global.changeFlags[GLBL_DATA::ProxiesChanged] = 1;
}

void PRXY_CLST::AfterDump() { PublishNetworkSettings(PreferencesNetwork()); }

// The about box (form 32).
#include "dialogs/AboutBox.h"

#include "core/Literals.h"
#include "core/Unicode.h"
#include "dialogs/DialogIds.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// Builds the about box in one pass: a picture, four rows of caption and value, an introduction and
// a credits field. Configure gathers the texts, using TrimFolder for the two folder rows and
// ReadCredits for the credits file, then lays the members out from measured sizes. The caption
// height sets the step between rows, and the introduction's height decides how much is left for
// the credits. The three fonts are kept in the form and given back by its destructor.
enum : int {
  LiteralAbout = 114, LiteralVersion = 433, LiteralPlatform = 435, LiteralInstallation = 436,
  LiteralConfiguration = 437
};

// CreditsRoom is shared by the introduction and the credits field. With an introduction of height
// h the column ends at 185 + h + 15 + (235 - h) = 435, which leaves 25 of the 460 below it, the
// same margin as at the left and right (25 + 670 + 25 = 720). Change these numbers together.
enum : int {
  AboutWidth = 720, AboutHeight = 460, DitheredGround = -6, IntroductionInk = 0x252525, CreditsInk = 0x151515,
  CreditsGround = 0xC9F0D5, KeepColour = int(0x80000000u), CaptionX = 180, ValueX = 300, FirstCaptionY = 45,
  RowGap = 5, IntroductionX = 25, IntroductionY = 185, IntroductionWidth = 670, CreditsGap = 15,
  CreditsRoom = 235
};

const char16_t CreditsIntroduction[] =
    u" is built on the work of the people and projects listed below, with thanks for their code, fonts "
    u"and data.";

}  // namespace

VRSN_FORM::~VRSN_FORM() {
  ReleaseFontChain(caption_font);
  ReleaseFontChain(value_font);
  ReleaseFontChain(credits_font);
  // Members are destroyed after this body has run, so the worker is ended while the picture still
  // exists.
  picture.worker.Terminate(3000);
}

void VRSN_FORM::TrimFolder(const TEXT<char16_t>& folder, TEXT<char16_t>& out) {
  long n = folder.count;
  // Stopping at one character keeps the root folder visible: "/opt/app//" gives "/opt/app", while
  // "///" gives "/".
  if (n > 1)
    while (n > 1 && folder.data[n - 1] == u'/') --n;
  out.Clear();
  if (n) out.Load(folder.data, n);
}

void VRSN_FORM::ReadCredits(const char16_t* path, TEXT<char16_t>& out) {
  out.Clear();
  TEXT<char> bytes;
  if (!bytes.FromFile(path) || !bytes.count) return;
  // A failed decode may leave part of the text behind; clearing it means the caller gets the whole
  // text or none.
  if (!UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data), int(bytes.count), out)) out.Clear();
}

int VRSN_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) {
    TEXT<char16_t> title(Literals[LiteralAbout]);
    title.Append(Global.productName);
    SetLabel(title.data, 0);
  }
  // Each font is asked for only while its pointer is null, so a repeated Configure does not take a
  // second grant that the destructor would not give back.
  if (!caption_font) caption_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 7, 12, nullptr);
  if (!value_font) value_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 12, nullptr);
  if (!credits_font) credits_font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 4, 12, nullptr);
  SetArea(AREA(0, 0, AboutWidth, AboutHeight), 0);
  SetColors(NoCoordinate, DitheredGround, NoCoordinate, 0);

  picture.Configure(0, nullptr, VRNT(), this, WhDisabled);
  picture.SetColors(NoCoordinate, DitheredGround, NoCoordinate, 0);
  TEXT<char16_t> picturePath(System.executableFolder);
  // Nothing is put between the folder and "grf/", so executableFolder has to end with '/'. The
  // credits path below relies on the same.
  picturePath.Append(u"grf/").Append(Global.productName).Append(u".png");
  picture.SetImage(picturePath.data, 0);
  AddMember(&picture, 25, 25, 130, 135, 0);

  TEXT<char16_t> shown[Rows];
  shown[0].Format(u"%d.%d.%d", int(VersionMajor), int(VersionMinor), int(VersionPatch));
  shown[1].Load(System.systemName ? System.systemName : u"Linux");
  TrimFolder(System.executableFolder, shown[2]);
  TrimFolder(Global.dataFolder, shown[3]);
  // The order must match that of shown[]: version, platform, installation, configuration.
  static const int captionLiterals[Rows] = {LiteralVersion, LiteralPlatform, LiteralInstallation,
                                            LiteralConfiguration};
  int y = FirstCaptionY;
  for (int i = 0; i < Rows; ++i) {
    WDGT& c = captions[i];
    c.Configure(0, Literals[captionLiterals[i]], VRNT(), this, WhFollower);
    c.SetFont(caption_font, 0);
    c.SetColors(KeepColour, DitheredGround, KeepColour, 0);
    PAIR size;
    c.Planify(size, 0);
    AddMember(&c, CaptionX, y, size.x, size.y, 0);
    WDGT& v = values[i];
    v.Configure(0, shown[i].count ? shown[i].data : u"", VRNT(), this, WhFollower);
    v.SetFont(value_font, 0);
    v.SetColors(KeepColour, DitheredGround, KeepColour, 0);
    // The value takes its top from the member added just before it, so it must directly follow its
    // own caption.
    AddMember(&v, ValueX, 0, 0, 0, MfTopOfPrevious);
    // Only the caption's height counts here. With captions 15 high the rows start at 45, 65, 85
    // and 105.
    y += size.y + RowGap;
  }

  TEXT<char16_t> intro(Global.productName);
  intro.Append(CreditsIntroduction);
  introduction.Configure(0, intro.data, VRNT(), this, WhFollower);
  introduction.SetFont(value_font, 0);
  introduction.SetColors(IntroductionInk, DitheredGround, KeepColour, 0);
  PAIR introSize;
  introduction.Planify(introSize, IntroductionWidth);
  AddMember(&introduction, IntroductionX, IntroductionY, IntroductionWidth, introSize.y, 0);

  credits.Configure(0, nullptr, VRNT(), this, ThMultiLine | WhInitialFocus);
  credits.SetFont(credits_font, 0);
  credits.SetColors(CreditsInk, CreditsGround, KeepColour, 0);
  TEXT<char16_t> creditsPath(System.executableFolder), text;
  creditsPath.Append(u"inf/credits.txt");
  ReadCredits(creditsPath.data, text);
  VRNT creditsValue;
  creditsValue.Assign(text);
  credits.SetValue(creditsValue, 0);
  credits.SetCurrent(0, 0);
  // An introduction 40 high leaves 195 for the credits. Beyond 215 the remainder would drop under
  // 20 or go negative, so 20 is the least height used.
  int creditsHeight = CreditsRoom - introSize.y;
  AddMember(&credits, IntroductionX, CreditsGap, IntroductionWidth, creditsHeight > 20 ? creditsHeight : 20,
            MfBottomOfPrevious);
  return 1;
}

void VRSN_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
}

WDGT_MNGR* MakeAboutBox() { return new VRSN_FORM; }

// The drawing settings.
#include "editor/DrawDesk.h"

#include <unistd.h>
#include <cstring>

#include "core/Serial.h"
#include "core/Unicode.h"
#include "imaging/Channels.h"
#include "imaging/Pixmap.h"
#include "widgets/Globals.h"

namespace {

// Above the maximum gives the maximum, else below the minimum the minimum.
int Clip(int v, int lo, int hi) { return v > hi ? hi : (v < lo ? lo : v); }

// One size fills both width and height. The values are cut to a byte, so they must lie in 0 to
// 255. Style, blur, locked and filterUid are not set here and keep the zeros Init gave them.
void SetTool(TOOL_CASE& t, uint8_t flags, int minSize, int maxSize, int size, int minStep, int maxStep, int step,
             uint8_t filtering) {
  t.flags = flags;
  t.minSize = uint8_t(minSize);
  t.maxSize = uint8_t(maxSize);
  t.width = t.height = uint8_t(size);
  t.minStep = uint8_t(minStep);
  t.maxStep = uint8_t(maxStep);
  t.step = uint8_t(step);
  t.filtering = filtering;
}

}  // namespace

DRAW_DESK DrawDesk;

namespace {

// DrawDesk as the global data's part of the settings file.
class DESK_PART final : public GLBL_PART {
public:
  int Configure(const char16_t* executableFolder) override { return DrawDesk.Configure(executableFolder); }
  void Erase() override { DrawDesk.Erase(); }
  int Serialize(ARCH& stream) override { return DrawDesk.Serialize(stream); }
};

DESK_PART DeskPart;

}  // namespace

void RegisterDrawDesk() { RegisterDrawSettings(&DeskPart); }

// Resets the plain settings only. The three libraries and the folder texts stay as they are, which
// is why Erase clears the libraries itself after calling this.
void DRAW_DESK::Init() {
  ZeroFill(tools, sizeof tools);
  SetTool(tools[1], TOOL_CASE::Sized, 1, 50, 1, 0, 80, 0, 0);
  SetTool(tools[2], 7, 1, 99, 1, 1, 100, 1, 0);
  SetTool(tools[3], 7, 1, 99, 9, 1, 100, 1, 1);
  // Flags 5 are Sized and Filterable without Stepped, so GiveSettings hands this step of 50 out as
  // sprayStep and leaves the plain step at 0.
  SetTool(tools[4], 5, 1, 99, 9, 0, 100, 50, 1);
  SetTool(tools[5], 0, 0, 0, 0, 0, 100, 0, 0);
  SetTool(tools[6], TOOL_CASE::Stepped, 0, 0, 0, 1, 100, 1, 0);
  SetTool(tools[7], 7, 3, 99, 15, 1, 100, 1, 0);
  activeTool = 2;
  figure = 0;
  fill = 1;
  foreColour = 0x000000;
  backColour = 0xFFFFFF;
  gradientUid = patternUid = filterUid = 0;
  touch = 0;
  density = 100;
  folderChanged = 0;
  solidify = refreshing = 0;
}

int DRAW_DESK::Configure(const char16_t* base) {
  static const char16_t* const Sub[3] = {u"grf/rmp/", u"grf/tls/", u"grf/msk/"};
  TEXT<char16_t> folder;
  // A null base counts as empty, which leaves a relative path that SetFolder completes with the
  // working folder.
  folder.Load(base ? base : u"").Append(Sub[0]);
  SetGradientFolder(folder.data);
  folder.Load(base ? base : u"").Append(Sub[1]);
  SetPatternFolder(folder.data);
  folder.Load(base ? base : u"").Append(Sub[2]);
  SetFilterFolder(folder.data);
  // The folders must be set first, since the built-in pattern and filter are read from them.
  InitGradients();
  InitPatterns();
  InitFilters();
  return 1;
}

void DRAW_DESK::Erase() {
  Free();
  Init();
  gradients.Erase();
  patterns.Erase();
  filters.Erase();
}

int DRAW_DESK::SetFolder(TEXT<char16_t>& member, const char16_t* folder, unsigned bit) {
  if (!folder || !*folder) return 0;
  // The same folder still marks the library for loading: the folders read
  // from 'DESK' equal those Configure sets, and only a set bit makes the
  // picker load the saved resources.
  if (member == folder) {
    folderChanged |= bit;
    return 1;
  }
  // Both "/x" and "C:/x" count as absolute. For a one-letter name folder[1] is the closing zero,
  // which stops the test before it reads past the end.
  bool absolute = folder[0] == '/' || (folder[1] == ':' && folder[2] == '/');
  if (absolute) {
    member = folder;
  } else {
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd) && cwd[0]) {
      TEXT<char16_t> path;
      UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(cwd), long(strlen(cwd)), path);
      // With the working folder "/home" the name "grf/tls" becomes "/home/grf/tls" here and gets
      // its last slash below. The root folder already ends in a slash and gets no second one.
      if (path.IsValid() && path.data[path.count - 1] != '/') path.Append('/');
      member = path.Append(folder);
    }
  }
  if (member.IsValid() && member.data[member.count - 1] != '/') member.Append('/');
  folderChanged |= bit;
  return 1;
}

void DRAW_DESK::AdoptFilterStep(unsigned uid) {
  MASK* m = LayFilter(uid);
  TOOL_CASE& t = Tool();
  // A filter with step 0 leaves the tool's step alone. Any other step is clipped to the tool's
  // range, so 150 on tool 2 becomes 100.
  if (!m || m->step == 0 || !(t.flags & TOOL_CASE::Stepped) || t.step == m->step) return;
  t.step = uint8_t(Clip(m->step, t.minStep, t.maxStep));
}

// Steps 4 and 5 of activating a filtering tool.
void DRAW_DESK::TakeFilter() {
  TOOL_CASE& t = Tool();
  // The tool's own filter wins over the desk's, and both agree afterwards. Only a tool that had
  // none adopts the filter's step, so a step set by hand survives a change of tools.
  unsigned u = t.filterUid ? t.filterUid : filterUid;
  filterUid = u;
  if (t.filterUid == u) return;
  t.filterUid = u;
  AdoptFilterStep(u);
}

void DRAW_DESK::SetActiveTool(int tool) {
  if (tool == activeTool || tool < 0 || tool > 15 || tools[tool].locked) return;
  activeTool = tool;
  if (Tool().filtering) TakeFilter();
}

void DRAW_DESK::SetFilterUid(unsigned uid) {
  filterUid = uid;
  TOOL_CASE& t = Tool();
  // The desk's filter has changed by now in either case; the tool takes it over only while it is
  // filtering.
  if (t.filterUid == uid || !t.filtering) return;
  t.filterUid = uid;
  AdoptFilterStep(uid);
}

void DRAW_DESK::SetFiltering(int on) {
  TOOL_CASE& t = Tool();
  // Switching off leaves the tool's filterUid in place, so switching on again brings the same
  // filter back through TakeFilter.
  if (on == t.filtering || !(t.flags & TOOL_CASE::Filterable)) return;
  t.filtering = uint8_t(on);
  if (t.filtering) TakeFilter();
}

void DRAW_DESK::SetToolStep(int v) { Tool().step = uint8_t(Clip(v, Tool().minStep, Tool().maxStep)); }

void DRAW_DESK::SetToolWidth(int v) {
  TOOL_CASE& t = Tool();
  if (!(t.flags & TOOL_CASE::Sized)) return;
  t.width = uint8_t(Clip(v, t.minSize, t.maxSize));
  // Tool 1 keeps width and height equal, and the one set last decides both. TakeSettings sets the
  // width first, so there the height wins.
  if (activeTool == 1) t.height = t.width;
}

void DRAW_DESK::SetToolHeight(int v) {
  TOOL_CASE& t = Tool();
  if (!(t.flags & TOOL_CASE::Sized)) return;
  t.height = uint8_t(Clip(v, t.minSize, t.maxSize));
  if (activeTool == 1) t.width = t.height;
}

void DRAW_DESK::SetToolBlur(int v) { Tool().blur = uint8_t(Clip(v, 0, 50)); }

void DRAW_DESK::SetToolStyle(int v) {
  if (v == 0 || v == 1) Tool().style = uint8_t(v);
}

void DRAW_DESK::SetDensity(int v) { density = Clip(v, 0, 100); }

int DRAW_DESK::GiveSettings(DRAW_CASE& c) const {
  const TOOL_CASE& t = tools[activeTool & 15];
  c.tool = activeTool;
  c.figure = activeTool == 1 ? figure : 0;
  c.style = t.style;
  c.width = t.width;
  c.height = t.height;
  c.blur = t.blur;
  c.filtering = t.filtering;
  // The step leaves by one of four fields, chosen by the tool, and the other three are 0.
  // TakeSettings reads it back from the same field.
  c.figureStep = activeTool == 1 ? tools[1].step : 0;
  c.step = (t.flags & TOOL_CASE::Stepped) ? t.step : 0;
  c.sprayStep = activeTool == 4 ? tools[4].step : 0;
  c.bucketStep = activeTool == 5 ? tools[5].step : 0;
  c.fill = fill;
  c.foreColour = foreColour;
  c.backColour = backColour;
  c.gradientUid = gradientUid;
  c.patternUid = patternUid;
  c.filterUid = filterUid;
  c.touch = touch;
  c.density = density;
  c.solidify = solidify;
  c.refreshing = refreshing;
  return 1;
}

int DRAW_DESK::TakeSettings(const DRAW_CASE& c) {
  // The tool must come first, as the setters below write into the active tool's record. If it is
  // refused, the values go to the tool that stays active.
  SetActiveTool(c.tool);
  figure = c.figure;
  SetToolStyle(c.style);
  SetToolWidth(c.width);
  SetToolHeight(c.height);
  SetToolBlur(c.blur);
  SetFiltering(c.filtering);
  TOOL_CASE& t = Tool();
  int step = t.step;
  if (activeTool == 1)
    step = Clip(c.figureStep, t.minStep, t.maxStep);
  else if (t.flags & TOOL_CASE::Stepped)
    step = Clip(c.step, t.minStep, t.maxStep);
  else if (activeTool == 5)
    step = Clip(c.bucketStep, t.minStep, t.maxStep);
  else if (activeTool == 4)
    step = Clip(c.sprayStep, t.minStep, t.maxStep);
  // Stored after SetFiltering, so the record's step replaces one that a filter brought in there.
  t.step = uint8_t(step);
  fill = c.fill & 0xFF;
  foreColour = c.foreColour;
  backColour = c.backColour;
  // A uid of 0 in the record keeps the current resource.
  if (c.gradientUid) gradientUid = c.gradientUid;
  if (c.patternUid) patternUid = c.patternUid;
  if (c.filterUid && c.filterUid != filterUid) SetFilterUid(c.filterUid);
  SetTouch(c.touch);
  SetDensity(c.density);
  solidify = c.solidify != 0;
  refreshing = c.refreshing != 0;
  return 1;
}

void DRAW_DESK::LayActualToolSize(PAIR& size) {
  TOOL_CASE& t = Tool();
  // A filter that is not found gives way to the tool's own width and height.
  MASK* m = t.filtering ? LayFilter(t.filterUid) : nullptr;
  if (m)
    size.Set(m->width, m->height);
  else
    size.Set(t.width, t.height);
}

int DRAW_DESK::PickColor(PXMP& raster, PAIR point, unsigned modifiers) {
  int colour;
  if (tools[6].style == 0)
    colour = GetPixelValue(raster, point.x, point.y, 0x8000000);
  else if (tools[6].style == 1)
    colour = GetRegionMean(raster, point, tools[6].step);
  else
    return 0;
  if (colour < 0) return 0;
  if (modifiers & (0x2 | 0x400))
    backColour = colour;
  else
    foreColour = colour;
  fill = 1;
  return 1;
}

int DRAW_DESK::Serialize(ARCH& stream) {
  if (!stream.TransferStamp(Stamp)) return 0;
  DRAW_CASE c;
  if (stream.IsWriting()) GiveSettings(c);
  if (!stream.Transfer(&c, sizeof c)) return 0;
  if (!gradientFolder.Serialize(stream) || !patternFolder.Serialize(stream) || !filterFolder.Serialize(stream))
    return 0;
  // Applied only once everything has been read, so a failed read leaves tools and colours alone.
  // The record carries the size, step and blur of the active tool only.
  if (!stream.IsWriting()) TakeSettings(c);
  return 1;
}

// DRAW_DESK: the drawing settings every drawing shares (active tool, the
// sixteen tools' settings, figure, fill, colours, current resources, mix mode
// and density), the libraries of gradients, patterns and filters with their
// folders, and the record 'DESK' it keeps inside "usr.prf".
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "imaging/Resources.h"

class ARCH;
class PXMP;

struct TOOL_CASE {
  enum : uint8_t { Sized = 1, Stepped = 2, Filterable = 4 };
  uint8_t flags;
  uint8_t minSize, maxSize;
  uint8_t minStep, maxStep;
  uint8_t style;
  uint8_t width, height;
  uint8_t step;
  uint8_t blur;
  uint8_t filtering;
  uint8_t locked;
  uint32_t filterUid;
};
static_assert(sizeof(TOOL_CASE) == 16, "a tool record is sixteen bytes");

// The flat settings record (84 bytes, little-endian 32-bit fields).
struct DRAW_CASE {
  int32_t tool, figure, style, width, height, blur, filtering, figureStep, step, sprayStep, bucketStep, fill;
  int32_t foreColour, backColour;
  uint32_t gradientUid, patternUid, filterUid;
  int32_t touch, density, solidify, refreshing;
};
static_assert(sizeof(DRAW_CASE) == 84, "the settings record is 84 bytes");

// Folder-changed bits.
enum : uint32_t { GradientFolderBit = 1, PatternFolderBit = 2, FilterFolderBit = 4 };

class DRAW_DESK {
public:
  enum : uint32_t { Stamp = 0x4445534B };  // 'DESK'

  TOOL_CASE tools[16];
  int32_t activeTool;
  int32_t figure;
  int32_t fill;
  int32_t foreColour, backColour;
  uint32_t gradientUid, patternUid, filterUid;
  int32_t touch;
  int32_t density;
  uint32_t folderChanged;  // 1 gradients, 2 patterns, 4 filters
  uint8_t solidify, refreshing;
  LIST<RAMP> gradients;
  LIST<TILE> patterns;
  LIST<MASK> filters;
  TEXT<char16_t> gradientFolder, patternFolder, filterFolder;

  DRAW_DESK() { Init(); }
  ~DRAW_DESK() { Free(); }
  DRAW_DESK(const DRAW_DESK&) = delete;
  DRAW_DESK& operator=(const DRAW_DESK&) = delete;

  void Init();
  void Free() {}
  int Configure(const char16_t* base);
  void Erase();
  int Serialize(ARCH& stream);

  void SetActiveTool(int tool);
  void SetFigure(int v) { figure = v; }
  void SetFill(int v) { fill = v; }
  void SetForeColor(int v) { foreColour = v; }
  void SetBackColor(int v) { backColour = v; }
  void SetGradientUid(unsigned v) { gradientUid = v; }
  void SetPatternUid(unsigned v) { patternUid = v; }
  void SetFilterUid(unsigned uid);
  void SetToolStep(int v);
  void SetToolWidth(int v);
  void SetToolHeight(int v);
  void SetToolBlur(int v);
  void SetToolStyle(int v);
  void SetFiltering(int on);
  void SetTouch(int v) { if (v >= 0 && v <= 15) touch = v; }
  void SetDensity(int v);
  void SetSolidify(int v) { solidify = v != 0; }
  void SetRefreshing(int v) { refreshing = v != 0; }
  int GiveSettings(DRAW_CASE& c) const;
  int TakeSettings(const DRAW_CASE& c);
  void LayActualToolSize(PAIR& size);
  int PickColor(PXMP& raster, PAIR point, unsigned modifiers);

  // Folders of the resource libraries ('/' added; relative ones resolved
  // against the working folder); 0 for a null or empty folder.
  int SetGradientFolder(const char16_t* folder) { return SetFolder(gradientFolder, folder, GradientFolderBit); }
  int SetPatternFolder(const char16_t* folder) { return SetFolder(patternFolder, folder, PatternFolderBit); }
  int SetFilterFolder(const char16_t* folder) { return SetFolder(filterFolder, folder, FilterFolderBit); }

  // The libraries: rebuilt with their built-in resource only, filled from
  // their folders, grown by saving a resource as a new file.
  void InitGradients();
  void InitPatterns();
  void InitFilters();
  int LoadGradients();
  int LoadPatterns();
  int LoadFilters();
  RAMP* AppendGradient(RAMP& ramp);
  TILE* AppendPattern(TILE& tile);
  MASK* AppendFilter(MASK& mask);

  // Lookups by uid, by 0-based position and by identity (uid 0 and position
  // -1 for a resource that is not a member); each found node becomes the
  // library's cursor.
  RAMP* LayGradient(unsigned uid);
  TILE* LayPattern(unsigned uid);
  MASK* LayFilter(unsigned uid);
  RAMP* LayGradientAt(int index) { return gradients.FindItemAt(index); }
  TILE* LayPatternAt(int index) { return patterns.FindItemAt(index); }
  MASK* LayFilterAt(int index) { return filters.FindItemAt(index); }
  unsigned LayGradientUid(RAMP* r) { return gradients.FindItem(r).Uid(); }
  unsigned LayPatternUid(TILE* t) { return patterns.FindItem(t).Uid(); }
  unsigned LayFilterUid(MASK* m) { return filters.FindItem(m).Uid(); }
  int LayGradientRange(RAMP* r) { return RangeOf(gradients, r); }
  int LayPatternRange(TILE* t) { return RangeOf(patterns, t); }
  int LayFilterRange(MASK* m) { return RangeOf(filters, m); }
  int LayGradientCount() const { return gradients.count; }
  int LayPatternCount() const { return patterns.count; }
  int LayFilterCount() const { return filters.count; }

private:
  TOOL_CASE& Tool() { return tools[activeTool & 15]; }
  void AdoptFilterStep(unsigned uid);
  void TakeFilter();
  int SetFolder(TEXT<char16_t>& member, const char16_t* folder, unsigned bit);
  template<class R> static int RangeOf(LIST<R>& list, R* item) {
    int index = -1;
    list.GetNodeOf(item, &index);
    return index;
  }
};

// The built-in resources, read from the pattern and filter folders.
inline constexpr const char16_t* BuiltinPattern = u"greenfield.tls";
inline constexpr const char16_t* BuiltinFilter = u"disc19.msk";

// The one instance; the global data points at it.
extern DRAW_DESK DrawDesk;

// Makes the global data start, save and end DrawDesk with "usr.prf"; the
// program calls it before Global.Configure.
void RegisterDrawDesk();

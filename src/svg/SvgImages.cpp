// SVG among the image formats: the image readers reach the entry points
// through the hook they declare.
#include "imaging/Readers.h"
#include "svg/SvgEntryPoints.h"

namespace {

bool Extents(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, PAGE* page,
             AREA& extents) {
  return find_svg_extents(path, data, size, element, page, extents);
}

bool Render(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, int width, int height,
            double rotation, double gamma, PAGE* page, PXMP& target, SPWN* worker) {
  return render_svg_image(path, data, size, element, width, height, rotation, gamma, page, target, worker);
}

const SVG_IMAGE_ENTRIES Entries = {Extents, Render};

}  // namespace

void RegisterSvgImages() { RegisterSvgRenderer(&Entries); }

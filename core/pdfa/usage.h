#pragma once
// What the pages of a PDF really use for rendering: the fonts reachable from
// their resources, and whether their content paints in a device colour space.
// Both walks are bounded in depth, visits and decoded bytes.

#include <cstddef>
#include <vector>

#include "core/pdfobject/object.h"

namespace lr {

// Font dictionaries reachable from the resources of the pages (inherited ones
// included), of the form XObjects, tiling patterns and Type 3 fonts they name,
// and of the pages' annotation appearance streams; descendant fonts of Type 0
// fonts follow their parent. Each font once, in the order first met.
std::vector<PdfObject> fonts_in_use(const std::vector<PdfObject>& pages);

enum class PageColour { Empty, Independent, Device };

// Device: the page's content (with the form XObjects and coloured tiling
// patterns it paints) uses a device colour: a device colour operator, a
// device colour space set or used by an image or shading, or painting while
// the colour space is still the initial DeviceGray. Content that cannot be
// decoded counts when its raw bytes hold anything but blanks and comments, and
// content beyond content_limit decoded bytes counts as well. Empty: the
// content holds nothing but blanks and comments.
// used receives the number of decoded bytes the scan looked at.
PageColour page_colour(PdfObject page, std::size_t content_limit, std::size_t& used);

}  // namespace lr

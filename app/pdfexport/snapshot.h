#pragma once
// The print DOM as the window hands it to the printer: a copy of the page
// after it prepared its print container, without scripts, with every style
// element turned into a stylesheet file of its own. The printer serves those
// files under the page's policy, which may forbid inline styles; the raw
// style text is taken because a web view that does not know @page margin
// boxes drops them from its parsed rules.

#include <string>
#include <string_view>

#include "app/pdfexport/export.h"

namespace lr {

// Evaluated in the page (by the window, not subject to the page's policy);
// answers a JSON text {"html": "...", "styles": ["...", ...]}. The html links
// style N as "/__print/style-N.css".
extern const std::string_view kPrintSnapshotScript;

// The page to print from the script's answer: the style texts become files
// of the page; resolve and policy are the window's.
Expected<PrintPage> print_page_from_snapshot(std::string_view snapshot_json,
                                             std::function<std::optional<PrintAsset>(std::string_view)> resolve,
                                             std::string policy);

}  // namespace lr

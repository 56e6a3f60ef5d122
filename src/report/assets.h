// The report's style sheets and page script, embedded from src/report/assets/ at build time.
#pragma once

#include "report/asset.h"

namespace quorvane::report_assets {

// assets/report.css: the shared sheet, also used by the fleet summary page.
Asset report_css();
// assets/viewer.css, the rules of the log viewer dialog and the page's own print rules, then
// assets/print.css, the print sheet shared with the fleet summary page.
Asset viewer_css();
// assets/viewer.js: the log viewer script, loaded in the page's head.
Asset viewer_js();
// assets/viewer_names.js: the end of the log map's script, which hands the viewer's names over.
Asset viewer_names_js();

}  // namespace quorvane::report_assets

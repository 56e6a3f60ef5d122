// The report's style sheets and page script, embedded from src/report/assets/ at build time.
#pragma once

#include "report/asset.h"

namespace quorvane::report_assets {

// assets/report.css: the shared sheet, also used by the fleet summary page.
Asset report_css();
// assets/viewer.css: the rules of the log viewer dialog.
Asset viewer_css();
// assets/viewer.js: the log viewer script.
Asset viewer_js();

}  // namespace quorvane::report_assets

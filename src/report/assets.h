// The report's style sheets and page script, embedded from src/report/assets/ at build time.
#pragma once

#include <string_view>

namespace quorvane::report_assets {

// assets/report.css: the shared sheet, also used by the fleet summary page.
std::string_view report_css();
// assets/viewer.css: the rules of the log viewer dialog.
std::string_view viewer_css();
// assets/viewer.js: the log viewer script.
std::string_view viewer_js();

}  // namespace quorvane::report_assets

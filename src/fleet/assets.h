// The fleet summary page's own rules and sort script, embedded from src/fleet/assets/ at build
// time.
#pragma once

#include "report/asset.h"

namespace quorvane::fleet_assets {

// assets/summary.css, the page's rules, appended to the shared sheet, then the report's
// assets/print.css, the print sheet both pages share.
Asset summary_css();
// assets/summary.js: sortTable, shared by both of the page's tables.
Asset summary_js();
// assets/summary_loading.css: rules for the time the page is still arriving, in a style element
// of their own that the script removes.
Asset summary_loading_css();

}  // namespace quorvane::fleet_assets

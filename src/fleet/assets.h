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

}  // namespace quorvane::fleet_assets

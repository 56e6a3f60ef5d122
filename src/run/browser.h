// How a front end opens the page a run leaves for the user. Both front ends take the opener
// they are given: the programs give the desktop's default browser, tests give one that only
// records, so no test can start a real browser.
#pragma once

#include <filesystem>
#include <functional>

namespace quorvane {

// Hands a written page to a browser. Does not wait for it; a failure to start one is not
// reported.
using BrowserOpener = std::function<void(const std::filesystem::path& page)>;

// The desktop's default web browser: the page's absolute path, links resolved, as a "file:"
// URI (see platform::open_in_browser).
BrowserOpener system_browser();

}  // namespace quorvane

// Opening a page in the desktop's default web browser.
#pragma once

#include <filesystem>
#include <string>

namespace quorvane::cli {

// The "file:" URI of a path: absolute, links resolved, bytes outside the unreserved set and
// "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Hands the page to xdg-open, started without a shell and detached, its output discarded.
// Does not wait; a failure to start is not reported.
void open_in_browser(const std::filesystem::path& page);

}  // namespace quorvane::cli

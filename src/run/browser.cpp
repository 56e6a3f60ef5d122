/*
 * Gives the programs their opener, which passes each page straight to platform::open_in_browser.
 */
#include "run/browser.h"

#include "core/platform.h"

namespace quorvane {

BrowserOpener system_browser() {
  // Captures nothing, so every opener returned acts the same.
  return [](const std::filesystem::path& page) { platform::open_in_browser(page); };
}

}  // namespace quorvane

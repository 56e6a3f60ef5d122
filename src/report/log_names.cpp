/*
 * Builds each file's page name once, then lets code on this thread look names up through a
 * thread-local pointer that PageLogNames sets and restores; without one in scope, names are only
 * decoded.
 */
#include "report/log_names.h"

#include <unordered_set>

#include "core/text.h"

namespace quorvane {
namespace {

thread_local const LogNames* t_page_names = nullptr;

// name with " (k)" before its extension; a leading point does not start an extension.
std::string numbered(const std::string& name, int k) {
  const std::size_t dot = name.rfind('.');
  // With no dot, or only a leading one, the number goes at the end: "a.log" gives "a (2).log", and
  // ".bashrc" gives ".bashrc (2)".
  const std::size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, at) + " (" + std::to_string(k) + ")" + name.substr(at);
}

}  // namespace

LogNames::LogNames(const std::vector<std::string>& files) {
  std::unordered_set<std::string> taken;
  // Valid names are reserved first, so a renamed file can never take a name that a valid file
  // already shows.
  for (const std::string& f : files)
    if (is_valid_utf8(f)) taken.insert(f);
  for (const std::string& f : files) {
    // A repeated undecodable name keeps the page name it got the first time.
    if (is_valid_utf8(f) || renamed_.contains(f)) continue;
    const std::string shown = decode_utf8(f);
    std::string name = shown;
    for (int k = 2; taken.contains(name); ++k) name = numbered(shown, k);
    taken.insert(name);
    renamed_.emplace(f, std::move(name));
  }
}

std::string LogNames::of(std::string_view file) const {
  if (const auto it = renamed_.find(std::string(file)); it != renamed_.end()) return it->second;
  return decode_utf8(file);
}

// Saving the previous pointer lets scopes nest, because the destructor puts it back.
PageLogNames::PageLogNames(const LogNames& names) : previous_(t_page_names) {
  t_page_names = &names;
}

PageLogNames::~PageLogNames() {
  t_page_names = previous_;
}

std::string page_log_name(std::string_view file) {
  return t_page_names ? t_page_names->of(file) : decode_utf8(file);
}

}  // namespace quorvane

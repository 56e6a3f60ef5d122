#include "core/paths.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform.h"
#include "core/text.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

using platform::is_separator;

// The length of the part of a path that names its root: "/" on POSIX systems; on Windows a
// drive ("C:" or "C:\"), a lone separator, or the two separators that begin a network path.
std::size_t root_length(std::string_view s) {
  if constexpr (platform::kWindows) {
    if (s.size() >= 2 && is_alpha(s[0]) && s[1] == ':')
      return s.size() >= 3 && is_separator(s[2]) ? 3 : 2;
    if (s.size() >= 2 && is_separator(s[0]) && is_separator(s[1])) return 2;
  }
  return !s.empty() && is_separator(s[0]) ? 1 : 0;
}

// A path component as it takes part in path order on Windows: lower-cased, and a root's
// separator ("/" or "\\", the same there) written one way.
[[maybe_unused]] std::string order_key(const fs::path& component) {
  std::string key = lower(platform::utf8_of(component));
  std::replace_if(key.begin(), key.end(), is_separator, platform::kSeparator);
  return key;
}

}  // namespace

std::string normal_form(const fs::path& path) {
  const std::string s = platform::utf8_of(path);
  const std::size_t root = root_length(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < root; ++i)
    out.push_back(is_separator(s[i]) ? platform::kSeparator : s[i]);
  std::size_t i = root;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && !is_separator(s[j])) ++j;
    const std::string_view part(s.data() + i, j - i);
    if (!part.empty() && part != ".") {
      if (out.size() > root) out.push_back(platform::kSeparator);
      out.append(part);
    }
    i = j + 1;
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string dir_name_of(const fs::path& path) {
  const std::string n = normal_form(path);
  const std::size_t root = root_length(n);
  if (n == "." || n.size() == root) return "";
  std::size_t start = n.size();
  while (start > root && !is_separator(n[start - 1])) --start;
  return n.substr(start);
}

bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if constexpr (platform::kWindows) {
      const int c = order_key(*ia).compare(order_key(*ib));
      if (c != 0) return c < 0;
    } else {
      // Byte order, which is code point order for UTF-8 names.
      const int c = ia->native().compare(ib->native());
      if (c != 0) return c < 0;
    }
  }
  return ia == a.end() && ib != b.end();
}

bool is_hidden_below(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string s = platform::utf8_of(part);
    if (!s.empty() && s[0] == '.' && s != "." && s != "..") return true;
  }
  return false;
}

bool same_name(std::string_view a, std::string_view b) {
  if constexpr (platform::kNamesIgnoreCase) return a.size() == b.size() && lower(a) == lower(b);
  return a == b;
}

bool name_ends_with(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         same_name(name.substr(name.size() - suffix.size()), suffix);
}

void walk_below(const fs::path& root,
                const std::function<void(const fs::directory_entry&)>& on_entry,
                const std::function<void(const fs::path&, const std::error_code&)>& on_unread) {
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be listed, or fails part way, ends only its own listing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& e = *it;
      on_entry(e);
      std::error_code kind_ec;
      if (e.is_directory(kind_ec) && !platform::is_link(e)) pending.push_back(e.path());
    }
    if (ec && on_unread) on_unread(dir, ec);
  }
}

}  // namespace quorvane

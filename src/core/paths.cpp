#include "core/paths.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace quorvane {
namespace fs = std::filesystem;

std::string normal_form(const fs::path& path) {
  const std::string& s = path.native();
  std::string out;
  out.reserve(s.size());
  if (!s.empty() && s[0] == '/') out.push_back('/');
  const std::size_t root = out.size();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    const std::string_view part(s.data() + i, j - i);
    if (!part.empty() && part != ".") {
      if (out.size() > root) out.push_back('/');
      out.append(part);
    }
    i = j + 1;
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string dir_name_of(const fs::path& path) {
  const std::string n = normal_form(path);
  if (n == "." || n == "/") return "";
  const std::size_t slash = n.rfind('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = ia->native().compare(ib->native());
    if (c != 0) return c < 0;
  }
  return ia == a.end() && ib != b.end();
}

bool is_hidden_below(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && s[0] == '.' && s != "." && s != "..") return true;
  }
  return false;
}

void walk_below(const fs::path& root,
                const std::function<void(const fs::directory_entry&)>& on_entry) {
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
      if (e.is_directory(kind_ec) && !e.is_symlink(kind_ec)) pending.push_back(e.path());
    }
  }
}

}  // namespace quorvane

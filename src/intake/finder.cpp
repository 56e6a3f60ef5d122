#include "intake/finder.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <system_error>

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Entry names of a folder; empty when it cannot be listed.
std::vector<fs::directory_entry> entries_of(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

bool has_log_entry(const fs::path& dir) {
  for (const auto& e : entries_of(dir))
    if (matches_log_pattern(e.path().filename().string())) return true;
  return false;
}

// Every folder below root that directly holds a matching entry, without following links to
// folders and passing over folders that cannot be read.
std::vector<fs::path> deep_search(const fs::path& root) {
  std::set<fs::path, decltype(&path_less)> found(&path_less);
  walk_below(root, [&](const fs::directory_entry& e) {
    const fs::path& p = e.path();
    if (!matches_log_pattern(p.filename().string())) return;
    if (is_hidden_below(p.lexically_relative(root))) return;
    found.insert(p.parent_path());
  });
  return {found.begin(), found.end()};
}

[[noreturn]] void fail_exit(const std::string& message) {
  std::cout.flush();
  std::cerr << "Error: " << message << std::endl;
  std::exit(1);
}

}  // namespace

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

bool is_hidden_below(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && s[0] == '.' && s != "." && s != "..") return true;
  }
  return false;
}

bool matches_log_pattern(const std::string& name) { return name.ends_with(".log"); }

bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = ia->native().compare(ib->native());
    if (c != 0) return c < 0;
  }
  return ia == a.end() && ib != b.end();
}

std::string normal_form(const fs::path& path) {
  const std::string s = path.native();
  if (s.empty()) return ".";
  const bool absolute = s[0] == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string dir_name_of(const fs::path& path) {
  const std::string n = normal_form(path);
  if (n == "." || n == "/") return "";
  const std::size_t slash = n.rfind('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

std::vector<fs::path> find_dgx_directories(const fs::path& path, bool exit_on_error) {
  auto fail = [&](const std::string& message) -> std::vector<fs::path> {
    if (exit_on_error) fail_exit(message);
    throw InputError(message);
  };

  std::error_code ec;
  if (!fs::is_directory(path, ec)) return fail(normal_form(path) + " is not a directory");

  bool top_files = false;
  std::vector<fs::path> subfolders;
  std::vector<fs::directory_entry> entries = entries_of(path);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return path_less(a.path(), b.path()); });
  for (const auto& e : entries) {
    if (matches_log_pattern(e.path().filename().string())) top_files = true;
    std::error_code kind_ec;
    if (fs::is_directory(e.path(), kind_ec) && has_log_entry(e.path()))
      subfolders.push_back(path / e.path().filename());
  }

  std::vector<fs::path> result;
  if (top_files) result.push_back(path);
  result.insert(result.end(), subfolders.begin(), subfolders.end());
  if (!result.empty()) return result;

  result = deep_search(path);
  if (!result.empty()) return result;
  return fail("No .log files found in " + normal_form(path) + " or its subdirectories");
}

}  // namespace quorvane

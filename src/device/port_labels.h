// The switcher's port-label file (LOCALINF.XML): the names given to its video and audio inputs
// and outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace quorvane {

inline constexpr char kPortLabelFile[] = "LOCALINF.XML";

// Port number -> label (never empty), per kind of port. Read by port number only.
struct PortLabels {
  std::map<std::int64_t, std::string> video_in;
  std::map<std::int64_t, std::string> video_out;
  std::map<std::int64_t, std::string> audio_in;
  std::map<std::int64_t, std::string> audio_out;

  bool operator==(const PortLabels&) const = default;
};

// Limits on the document, far above any switcher's label file, that keep a hostile file from
// taking unbounded memory: text handed to the XML parser, and elements open at once. A
// document beyond either counts as malformed.
inline constexpr std::size_t kMaxPortLabelBytes = std::size_t{16} << 20;
inline constexpr int kMaxPortLabelDepth = 1 << 20;

// Reads LOCALINF.XML of the directory. Never fails: a missing or unreadable file, a link that
// leads outside the directory (not followed), or a file that is not a well-formed document,
// gives empty maps. The file is read as a stream in bounded
// memory and reading stops at the first fault. Entity declarations are refused and no
// external DTD or entity is ever loaded.
PortLabels parse_localinf(const std::filesystem::path& dgx_dir);

}  // namespace quorvane

// The shell capture parser over any file: it never fails, every line it cites exists in the
// file, and every text it keeps is valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/text.h"
#include "device/shell_output.h"
#include "fuzz_support.h"

namespace {

// The line count of the current input; cited compares against it, so it must be set before the
// first cited call.
std::int64_t g_lines = 0;

// An absent line passes. A present one must be in 1..g_lines, counting from 1: a three-line file
// allows 1, 2 and 3 and rejects 0 and 4.
void cited(std::optional<std::int64_t> line) {
  if (line)
    quorvane::fuzz::require(*line >= 1 && *line <= g_lines, "a cited line is not in the file");
}

// Passes both the field's value and its spelling as written, e.g. "c.model", so a failure names
// the field.
#define text(field) quorvane::fuzz::kept_text(field, #field)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const std::string_view input = fuzz::as_text(bytes, size);
  const auto& dir = fuzz::write_input(kShellOutputFile, input);
  const ShellConfig c = parse_shell_output(dir);
  // Counted after parsing but before any citation is checked.
  g_lines = fuzz::count_lines(input);
  // The file was just written, so any bytes at all must still give a capture marked present.
  fuzz::require(c.present, "an existing capture is reported missing");
  for (const SourceRef& s : c.forced_bcpu_reboot_sources) {
    cited(s.line);
    fuzz::require(s.file == kShellOutputFile, "a reboot source names another file");
  }
  cited(c.section_lines.power);
  cited(c.section_lines.center_stats);
  cited(c.section_lines.channels);
  cited(c.section_lines.switch_matrix);
  for (const auto& [number, matrix] : c.switch_matrices) {
    cited(matrix.line);
    text(matrix.name);
  }
  for (const auto& w : c.forced_bcpu_reboots) text(w);
  for (const auto& w : c.shell_start_commands) text(w);
  for (const auto& [key, value] : c.network_config) text(value);
  text(c.model);
  text(c.serial);
  text(c.firmware_app);
  text(c.build_date);
  text(c.master_ip);
  // Channels are optional. When they are present, one loop over pointers to both lists checks
  // inputs and outputs alike.
  if (c.channels)
    for (const auto* list : {&c.channels->inputs, &c.channels->outputs})
      for (const auto& ch : *list) {
        text(ch.bcpu);
        text(ch.resolution);
        text(ch.audio);
      }
  return 0;
}

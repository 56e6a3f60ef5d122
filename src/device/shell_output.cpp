#include "device/shell_output.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>

#include "core/line_reader.h"
#include "core/text.h"
#include "device/scan.h"

namespace quorvane {
namespace {

using device::is_digit_or_point;
using device::Scanner;
using device::to_int;

constexpr auto npos = std::string_view::npos;

bool is_word_or_space(char c) {
  return is_word(c) || is_space(c);
}
bool is_not_quote(char c) {
  return c != '\'';
}
bool is_not_close_paren(char c) {
  return c != ')';
}

void append_words(std::string_view text, std::vector<std::string>& out) {
  Scanner s(text);
  for (;;) {
    s.spaces();
    const std::string_view word = s.take_while([](char c) { return !is_space(c); });
    if (word.empty()) return;
    out.emplace_back(word);
  }
}

// Every non-overlapping "reboot\s+-i\s+([\w\s]+?)(?:;|$)" of a start-up command line, left to
// right. The run ends at the first character that is neither a word character nor white
// space; it counts only when that character is ";" or the run reaches the end of the line.
void append_forced_reboots(std::string_view line, std::vector<std::string>& words) {
  std::size_t from = 0;
  while (from < line.size()) {
    const std::size_t at = line.find("reboot", from);
    if (at == npos) return;
    Scanner s(line.substr(at + 6));
    if (s.spaces() > 0 && s.literal("-i")) {
      const std::size_t gap = s.spaces();
      const std::string_view run = s.take_while(is_word_or_space);
      // The lazy group needs one character, which it may take from the blanks before it.
      const bool long_enough = gap >= 1 && gap + run.size() >= 2;
      const bool ends_well = s.at_end() || s.rest().front() == ';';
      if (long_enough && ends_well) {
        append_words(run, words);
        if (s.at_end()) return;
        from = line.size() - s.rest().size() + 1;  // after the ";"
        continue;
      }
    }
    from = at + 1;
  }
}

// The resolution of a channel's signal text: the text after the first "Video:" up to an
// "Audio:" or the end, read as "Video:\s*([^A]+?)(?:\s*Audio:|$)" anchored at that "Video:".
std::optional<std::string> resolution_of(std::string_view signal) {
  const std::size_t video = signal.find("Video:");
  if (video == npos) return std::nullopt;
  const std::string_view rest = signal.substr(video + 6);
  const std::size_t capital_a = rest.find('A');
  const std::string_view before = rest.substr(0, capital_a);
  if (before.empty()) return std::nullopt;
  if (capital_a != npos && !rest.substr(capital_a).starts_with("Audio:")) return std::nullopt;
  return std::string(trim(before));
}

std::optional<std::string> audio_of(std::string_view signal) {
  const std::size_t audio = signal.find("Audio:");
  if (audio == npos) return std::nullopt;
  const std::string_view rest = trim(signal.substr(audio + 6));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// The value of "<prefix>\s*<number><optional unit letter>", prefix and unit in any letter
// case; the value keeps the unit as written.
std::optional<std::string> measured(std::string_view line, std::string_view prefix,
                                    bool (*number_char)(char), char unit) {
  Scanner s(line);
  if (!s.literal_icase(prefix)) return std::nullopt;
  s.spaces();
  const std::string_view number = s.take_while(number_char);
  if (number.empty()) return std::nullopt;
  std::string value(number);
  if (!s.at_end() && to_lower(s.rest().front()) == unit) value += s.rest().front();
  return value;
}

// The rest of the line after a prefix, trimmed; absent when nothing follows.
std::optional<std::string> rest_after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix) || line.size() == prefix.size()) return std::nullopt;
  return std::string(trim(line.substr(prefix.size())));
}

enum class Case { exact, any };

// A hexadecimal counter "<label>\s*<hex>", or "<label>\s*:\s*<hex>" when colon is set.
std::optional<std::int64_t> counter(std::string_view line, std::string_view label, Case letter_case,
                                    bool colon) {
  Scanner s(line);
  if (!(letter_case == Case::exact ? s.literal(label) : s.literal_icase(label)))
    return std::nullopt;
  if (colon) {
    s.spaces();
    if (!s.literal(":")) return std::nullopt;
  }
  s.spaces();
  return to_int(s.take_while(is_hex_digit), 16);
}

class ShellParser {
 public:
  void line(std::string_view text, std::int64_t n);
  ShellConfig config;

 private:
  void startup_commands(std::string_view l, std::int64_t n);
  bool version_body(std::string_view l);
  void settings(std::string_view l);
  void start_power(std::string_view l, std::int64_t n);
  bool power_body(std::string_view l);
  bool center_body(std::string_view l);
  void channel(std::string_view l, std::int64_t n);
  void virtual_matrix(std::string_view l);
  bool switch_command(std::string_view l, std::int64_t n);
  void switch_grid(std::string_view l);

  bool in_version_ = false;
  bool in_power_ = false;
  bool in_center_ = false;
  bool in_switch_ = false;
  // The supply that detail lines go to. When a new "[6:Power System]" replaces the power
  // record, the supply of the old record stays current (its detail lines are still taken up)
  // but no longer belongs to the result; it then lives in replaced_psu_.
  PowerSupply* psu_ = nullptr;
  PowerSupply replaced_psu_;
  CenterStats center_;
  std::int64_t matrix_ = 0;
  std::vector<std::int64_t> outputs_;
};

void ShellParser::line(std::string_view text, std::int64_t n) {
  const std::string_view l = trim(text);
  startup_commands(l, n);
  if (l == "DGX_SHELL> version") {
    in_version_ = true;
    return;
  }
  if (in_version_ && version_body(l)) return;
  settings(l);
  if (l.find("[6:Power System]") != npos) {
    start_power(l, n);
    return;
  }
  if (in_power_ && power_body(l)) return;
  if (l == "CENTER:" && !in_center_) {
    in_center_ = true;
    config.section_lines.center_stats = n;
    center_ = CenterStats{};
    return;
  }
  if (in_center_ && center_body(l)) return;
  channel(l, n);
  virtual_matrix(l);
  if (switch_command(l, n)) return;
  if (in_switch_) switch_grid(l);
}

void ShellParser::startup_commands(std::string_view l, std::int64_t n) {
  if (!l.starts_with("shell_start_cmdstr")) return;
  config.shell_start_commands.emplace_back(l);
  if (l.find("reboot -i") == npos) return;
  append_forced_reboots(l, config.forced_bcpu_reboots);
  config.forced_bcpu_reboot_sources.push_back(SourceRef{kShellOutputFile, n});
}

// The version command's output; true when the line is taken up here.
bool ShellParser::version_body(std::string_view l) {
  if (!config.model && l.starts_with("AMX")) {
    config.model = std::string(l);
    return true;
  }
  Scanner serial(l);
  if (serial.literal("Serial:")) {
    serial.spaces();
    if (const auto digits = serial.digits(); !digits.empty()) {
      config.serial = std::string(digits);
      return true;
    }
  }
  Scanner app(l);
  if (app.literal("Application:")) {
    app.spaces();
    if (const auto run = app.take_while(is_digit_or_point); !run.empty()) {
      config.firmware_app = std::string(run);
      return true;
    }
  }
  if (l.starts_with("DGX_SHELL>")) in_version_ = false;
  return false;
}

// Master address, network settings and build date: lines that may stand anywhere.
void ShellParser::settings(std::string_view l) {
  Scanner ip(l);
  if (ip.literal("master_ip_address[0]")) {
    ip.spaces();
    if (ip.literal("=")) {
      ip.spaces();
      if (const auto run = ip.take_while(is_digit_or_point); !run.empty())
        config.master_ip = std::string(run);
    }
  }

  static constexpr std::pair<std::string_view, std::string_view> kNetwork[] = {
      {"mcpu_eth1_enabled=", "eth1_enabled"},
      {"mcpu_eth1_dhcp_enabled=", "eth1_dhcp"},
      {"mcpu_eth1_ip_address=", "eth1_ip_address"},
      {"mcpu_eth1_hostname=", "eth1_hostname"},
  };
  for (const auto& [prefix, key] : kNetwork) {
    if (l.starts_with(prefix)) {
      config.network_config.set(key, std::string(trim(l.substr(l.find('=') + 1))));
      break;
    }
  }

  if (l.starts_with("[build date]")) {
    const std::string_view rest = trim(l.substr(12));
    if (!rest.empty()) config.build_date = std::string(rest);
  }
}

void ShellParser::start_power(std::string_view l, std::int64_t n) {
  in_power_ = true;
  config.section_lines.power = n;
  if (psu_ != nullptr && psu_ != &replaced_psu_) {
    replaced_psu_ = *psu_;
    psu_ = &replaced_psu_;
  }
  PowerSystem power;
  power.overall_status = "unknown";
  Scanner s(l);
  if (s.literal("[6:Power System]")) {
    s.spaces();
    if (const auto word = s.take_while(is_word); !word.empty())
      power.overall_status = std::string(word);
  }
  config.power_system = std::move(power);
}

// The power command's output; true when the line is taken up here.
bool ShellParser::power_body(std::string_view l) {
  if (l.starts_with("[7:") || l.starts_with("DGX_SHELL>")) {
    in_power_ = false;
    psu_ = nullptr;
    return true;
  }
  PowerSystem& power = *config.power_system;
  if (auto v = measured(l, "[available system power]", is_digit, 'w')) {
    power.available_power = std::move(v);
    return true;
  }
  if (auto v = measured(l, "[required system power]", is_digit, 'w')) {
    power.required_power = std::move(v);
    return true;
  }
  {
    Scanner s(l);
    if (s.literal_icase("[ac power slot ")) {
      const auto slot = to_int(s.digits());
      if (slot && s.literal("]")) {
        s.spaces();
        if (const auto word = s.take_while(is_word); !word.empty()) {
          PowerSupply& supply = power.psus.emplace_back();
          supply.slot = *slot;
          supply.status = std::string(word);
          psu_ = &supply;
          return true;
        }
      }
    }
  }
  if (psu_ == nullptr) return false;
  if (auto v = measured(l, "[output power]", is_digit_or_point, 'w')) {
    psu_->output_power = std::move(v);
    return true;
  }
  if (auto v = measured(l, "[voltage]", is_digit_or_point, 'v')) {
    psu_->voltage = std::move(v);
    return true;
  }
  if (auto v = rest_after(l, "[model #]")) {
    psu_->model = std::move(v);
    return true;
  }
  if (auto v = rest_after(l, "[serial #]")) {
    psu_->serial = std::move(v);
    return true;
  }
  if (contains_icase(l, "[dc controller") || contains_icase(l, "[ac power slot")) psu_ = nullptr;
  return false;
}

// A CENTER block's counters; true when the line is taken up here.
bool ShellParser::center_body(std::string_view l) {
  if (l.starts_with("DGX_SHELL>")) {
    config.center_stats.push_back(center_);
    in_center_ = false;
    return true;
  }
  if (auto v = counter(l, "Reboots:", Case::exact, false)) {
    center_.total_reboots = *v;
    return true;
  }
  if (auto v = counter(l, "Power ON", Case::any, true)) {
    center_.power_on = *v;
    return true;
  }
  if (auto v = counter(l, "hard mclr", Case::any, true)) {
    center_.hard_mclr = *v;
    return true;
  }
  if (auto v = counter(l, "software", Case::any, true)) {
    center_.software = *v;
    return true;
  }
  if (auto v = counter(l, "I2c Reboots received:", Case::any, false)) {
    center_.i2c_reboots = *v;
    config.center_stats.push_back(center_);
    in_center_ = false;
    return true;
  }
  return false;
}

// "Input: 3-1 (BCPU2) Video: 1920x1080p60 Audio: PCM 2ch" and the like.
void ShellParser::channel(std::string_view l, std::int64_t n) {
  const bool input = l.starts_with("Input:");
  if (!input && !l.starts_with("Output:")) return;
  if (!config.channels) {
    config.channels.emplace();
    config.section_lines.channels = n;
  }
  Scanner s(l.substr(input ? 6 : 7));
  s.spaces();
  const auto port = to_int(s.digits());
  if (!port || !s.literal("-") || s.digits().empty()) return;
  s.spaces();
  if (!s.literal("(")) return;
  const std::string_view board = s.take_while(is_not_close_paren);
  if (board.empty() || !s.literal(")")) return;
  const std::string_view signal = trim(s.rest());

  Channel ch;
  ch.port = *port;
  ch.bcpu = std::string(board);
  ch.has_signal = signal.find("No Signal") == npos;
  if (ch.has_signal && !signal.empty()) {
    ch.resolution = resolution_of(signal);
    ch.audio = audio_of(signal);
  }
  ChannelTable& table = *config.channels;
  (input ? table.active_inputs : table.active_outputs) += ch.has_signal ? 1 : 0;
  (input ? table.inputs : table.outputs).push_back(std::move(ch));
}

// "[vm 1] 'Video' 64x64".
void ShellParser::virtual_matrix(std::string_view l) {
  Scanner s(l);
  if (!s.literal("[vm") || s.spaces() == 0) return;
  const auto number = to_int(s.digits());
  if (!number || !s.literal("]") || s.spaces() == 0 || !s.literal("'")) return;
  const std::string_view name = s.take_while(is_not_quote);
  if (name.empty() || !s.literal("'") || s.spaces() == 0) return;
  const auto n_inputs = to_int(s.digits());
  if (!n_inputs || !s.literal("x")) return;
  const auto n_outputs = to_int(s.digits());
  if (!n_outputs) return;
  config.vm_config[*number] =
      VmRecord{.name = std::string(name), .n_inputs = *n_inputs, .n_outputs = *n_outputs};
}

// "DGX_SHELL> switch N" opens a grid for matrix N; true when the line is one.
bool ShellParser::switch_command(std::string_view l, std::int64_t n) {
  Scanner s(l);
  if (!s.literal("DGX_SHELL>")) return false;
  s.spaces();
  if (!s.literal("switch") || s.spaces() == 0) return false;
  const auto number = to_int(s.digits());
  if (!number) return false;
  in_switch_ = true;
  matrix_ = *number;
  outputs_.clear();
  if (!config.switch_matrices.contains(matrix_)) {
    SwitchMatrix m;
    if (const auto vm = config.vm_config.find(matrix_); vm != config.vm_config.end()) {
      m.name = vm->second.name;
      m.n_inputs = vm->second.n_inputs;
      m.n_outputs = vm->second.n_outputs;
    } else {
      m.name = "VM " + std::to_string(matrix_);
    }
    m.line = n;
    config.switch_matrices.emplace(matrix_, std::move(m));
    if (!config.section_lines.switch_matrix) config.section_lines.switch_matrix = n;
  }
  return true;
}

// The grid after a switch command: a header row numbering the outputs ("|  1  2  3"), body
// rows labelled by input ("  2 | .  >< ."), rulers ("---") in between.
void ShellParser::switch_grid(std::string_view l) {
  if (l.starts_with("DGX_SHELL>")) {
    in_switch_ = false;
    return;
  }
  const auto matrix = config.switch_matrices.find(matrix_);
  if (l.starts_with("|") && std::any_of(l.begin(), l.end(), is_digit)) {
    outputs_.clear();
    Scanner s(l);
    while (!s.at_end()) {
      s.take_while([](char c) { return !is_digit(c); });
      const std::string_view run = s.digits();
      if (run.empty()) break;
      const auto number = to_int(run);
      if (!number) {
        // A column number beyond 64 bits: the columns cannot be told apart reliably.
        outputs_.clear();
        return;
      }
      outputs_.push_back(*number);
    }
    if (matrix != config.switch_matrices.end() && !outputs_.empty())
      matrix->second.n_outputs = *std::max_element(outputs_.begin(), outputs_.end());
    return;
  }
  const std::size_t bar = l.find('|');
  if (bar == npos || l.find("---") != npos) return;
  if (matrix == config.switch_matrices.end() || outputs_.empty()) return;
  Scanner head(l.substr(0, bar));
  head.take_while([](char c) { return !is_digit(c); });
  const auto input = to_int(head.digits());
  if (!input) return;
  SwitchMatrix& m = matrix->second;
  m.n_inputs = std::max(m.n_inputs, *input);
  // Cells are the blank- or bar-separated tokens after the first bar, one per output column.
  Scanner cells(l.substr(bar + 1));
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    cells.take_while([](char c) { return is_space(c) || c == '|'; });
    const std::string_view cell = cells.take_while([](char c) { return !is_space(c) && c != '|'; });
    if (cell.empty()) break;
    if (cell == "><") m.connections.emplace(*input, outputs_[k]);
  }
}

}  // namespace

ShellConfig parse_shell_output(const std::filesystem::path& dgx_dir) {
  // A capture that cannot be opened or read: present, but nothing known from it.
  ShellConfig unreadable;
  unreadable.present = true;
  std::error_code ec;
  const std::filesystem::path path = path_within(dgx_dir, kShellOutputFile, ec);
  // A link that leads outside the log folder is not followed: the capture is there but is not
  // read. A link that leads nowhere is a capture that is not there.
  if (ec == outside_folder_error()) return unreadable;
  if (ec || !std::filesystem::exists(path, ec)) return ShellConfig{};
  try {
    ShellParser parser;
    parser.config.present = true;
    for_each_decoded_line(path,
                          [&](std::string_view line, std::int64_t n) { parser.line(line, n); });
    return std::move(parser.config);
  } catch (const std::system_error&) {
    return unreadable;
  }
}

}  // namespace quorvane

#include "device/shell_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

using testing::TempDir;

const std::filesystem::path kFixtures = QUORVANE_DEVICE_FIXTURES;

// Parses a capture made of the given lines.
ShellConfig parse_lines(const std::vector<std::string>& lines) {
  TempDir dir;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  dir.write(kShellOutputFile, text);
  return parse_shell_output(dir.path());
}

using Pairs = std::set<std::pair<std::int64_t, std::int64_t>>;

TEST(ShellOutput, FullCaptureGivesEverySection) {
  const ShellConfig c = parse_shell_output(kFixtures / "full_capture");

  ShellConfig want;
  want.present = true;
  want.forced_bcpu_reboots = {"3", "5", "7"};
  want.forced_bcpu_reboot_sources = {SourceRef{"DGX_SHELL_output.log", 8}};
  want.shell_start_commands = {"shell_start_cmdstr=reboot -i 3 5; reboot -i 7",
                               "shell_start_cmdstr=echo start"};
  want.model = "AMX DGX 32 Enclosure";  // the second "AMX" line does not replace it
  want.serial = "2150123456";           // the later serial line wins
  want.firmware_app = "2.10.4.0";
  want.build_date = "Mon Mar  3 10:12:00 2025";
  want.master_ip = "192.168.1.10";
  // The hostname keeps the place of its first appearance and the value of its last.
  want.network_config = {{"eth1_hostname", "dgx-lab-2"},
                         {"eth1_enabled", "1"},
                         {"eth1_dhcp", "0"},
                         {"eth1_ip_address", "10.0.0.5"}};
  // Slot 1 keeps 12.1v: the DC controller line ended it before "[voltage] 11.9v".
  want.power_system =
      PowerSystem{"GOOD",
                  "2400W",
                  "1150",
                  {PowerSupply{1, "Good", "560.5W", "12.1v", "PSU-1200", "S 123"},
                   PowerSupply{2, "Fault", std::nullopt, std::nullopt, "PSU-1200B", std::nullopt}}};
  want.center_stats = {CenterStats{
      .total_reboots = 0x1A, .power_on = 3, .hard_mclr = 0, .software = 0x1f, .i2c_reboots = 2}};
  ChannelTable channels;
  channels.inputs = {Channel{1, "BCPU1", true, "1920x1080p60", "PCM 2ch"},
                     Channel{2, "BCPU1", false, std::nullopt, std::nullopt}};
  channels.outputs = {Channel{10, "BCPU9", true, std::nullopt, std::nullopt},
                      Channel{9, "BCPU9", true, "3840x2160 HDR", std::nullopt}};
  channels.active_inputs = 1;
  channels.active_outputs = 2;
  want.channels = channels;
  want.vm_config = {{0, VmRecord{"Both", 32, 32}}, {1, VmRecord{"Video only", 32, 64}}};
  // The header of VM 1 numbers 4 outputs, which replaces the declared 64.
  want.switch_matrices = {{1, SwitchMatrix{"Video only", Pairs{{1, 1}, {2, 3}}, 32, 4, 47}},
                          {2, SwitchMatrix{"VM 2", Pairs{{5, 2}}, 5, 2, 52}}};
  want.section_lines = {.power = 18, .center_stats = 33, .channels = 40, .switch_matrix = 47};

  EXPECT_EQ(c.forced_bcpu_reboots, want.forced_bcpu_reboots);
  EXPECT_EQ(c.network_config, want.network_config);
  EXPECT_EQ(c.power_system, want.power_system);
  EXPECT_EQ(c.center_stats, want.center_stats);
  EXPECT_EQ(c.channels, want.channels);
  EXPECT_EQ(c.switch_matrices, want.switch_matrices);
  EXPECT_EQ(c.section_lines, want.section_lines);
  EXPECT_EQ(c, want);  // and everything else
}

TEST(ShellOutput, ForcedRebootRuns) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
    std::size_t sources;
  };
  const Case cases[] = {
      {"shell_start_cmdstr=reboot -i 3 5; reboot -i 7", {"3", "5", "7"}, 1},
      {"shell_start_cmdstr=reboot -i BCPU_4\treboot", {"BCPU_4", "reboot"}, 1},
      // A quote or comma before the end spoils the run; the line is still referenced.
      {"shell_start_cmdstr=\"reboot -i 3\"", {}, 1},
      {"shell_start_cmdstr=reboot -i 3, reboot -i 4", {"4"}, 1},
      {"shell_start_cmdstr=reboot -i", {}, 1},
      {"shell_start_cmdstr=reboot -i  ;reboot -i 9", {"9"}, 1},
      {"shell_start_cmdstr=reboot  -i  8", {}, 0},  // no literal "reboot -i" in the line
      {"  shell_start_cmdstr=reboot -i 2  ", {"2"}, 1},
      {"echo shell_start_cmdstr=reboot -i 3", {}, 0},
  };
  for (const Case& c : cases) {
    const ShellConfig s = parse_lines({"first", c.line});
    EXPECT_EQ(s.forced_bcpu_reboots, c.words) << c.line;
    ASSERT_EQ(s.forced_bcpu_reboot_sources.size(), c.sources) << c.line;
    if (c.sources == 1) {
      EXPECT_EQ(s.forced_bcpu_reboot_sources[0], (SourceRef{"DGX_SHELL_output.log", 2}));
    }
  }
}

TEST(ShellOutput, PromptThatEndsPowerOrCenterOpensNoSwitchSection) {
  const ShellConfig after_power =
      parse_lines({"[6:Power System] OK", "DGX_SHELL> switch 1", "|  1  2", "  1 | >< ."});
  EXPECT_TRUE(after_power.switch_matrices.empty());
  EXPECT_FALSE(after_power.section_lines.switch_matrix);

  const ShellConfig after_center =
      parse_lines({"CENTER:", "Reboots: 2", "DGX_SHELL> switch 1", "|  1  2", "  1 | >< ."});
  EXPECT_TRUE(after_center.switch_matrices.empty());
  ASSERT_EQ(after_center.center_stats.size(), 1u);
  EXPECT_EQ(after_center.center_stats[0].total_reboots, 2);

  // The prompt that ends a version section goes on to the later steps.
  const ShellConfig after_version = parse_lines(
      {"DGX_SHELL> version", "AMX DGX", "DGX_SHELL> switch 1", "|  1  2", "  1 | >< ."});
  ASSERT_TRUE(after_version.switch_matrices.contains(1));
  EXPECT_EQ(after_version.switch_matrices.at(1).connections, (Pairs{{1, 1}}));
  EXPECT_EQ(after_version.model, "AMX DGX");
}

TEST(ShellOutput, OnlyAPromptReachingTheGridClosesIt) {
  // The version command and the prompts that end power and CENTER output are taken up
  // before the grid step, so rows after them still belong to matrix 1.
  const ShellConfig c = parse_lines({
      "DGX_SHELL> switch 1",
      "|  1  2  3",
      "DGX_SHELL> version",
      "  1 | ><  .  .",
      "[6:Power System] OK",
      "DGX_SHELL> x",
      "  2 |  . ><  .",
      "CENTER:",
      "DGX_SHELL> y",
      "  3 |  .  . ><",
      "DGX_SHELL> show",
      "  4 | >< >< ><",
  });
  ASSERT_TRUE(c.switch_matrices.contains(1));
  EXPECT_EQ(c.switch_matrices.at(1).connections, (Pairs{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(c.switch_matrices.at(1).n_inputs, 3);
}

TEST(ShellOutput, CenterBlockCutOffByEndOfFileIsDropped) {
  const ShellConfig c = parse_lines({"CENTER:", "Reboots: 1A", "Power ON: 3"});
  EXPECT_TRUE(c.center_stats.empty());
  EXPECT_EQ(c.section_lines.center_stats, 1);
}

TEST(ShellOutput, CenterBlockCounters) {
  const ShellConfig c = parse_lines({
      "CENTER:", "CENTER:",          // a second CENTER: inside the block starts nothing
      "Reboots:FFFF", "reboots: 5",  // "Reboots:" is case-sensitive
      "power on:  0a", "Hard Mclr : 7", "SOFTWARE:b", "i2c reboots received: 10",
      "Reboots: 3",  // after the block closed
  });
  ASSERT_EQ(c.center_stats.size(), 1u);
  EXPECT_EQ(c.center_stats[0], (CenterStats{"CENTER", 0xFFFF, 0x0a, 7, 0xb, 0x10}));
  EXPECT_EQ(c.section_lines.center_stats, 1);
}

TEST(ShellOutput, ChannelSignalText) {
  struct Case {
    std::string line;
    bool has_signal;
    std::optional<std::string> resolution, audio;
  };
  const Case cases[] = {
      {"Input: 1-1 (BCPU1)", true, std::nullopt, std::nullopt},
      {"Input: 1-1 (BCPU1) No Signal", false, std::nullopt, std::nullopt},
      {"Input: 1-1 (BCPU1) Video: 1080p No Signal", false, std::nullopt, std::nullopt},
      {"Input: 1-1 (BCPU1) Video: 1080p60   Audio:  LPCM", true, "1080p60", "LPCM"},
      {"Input: 1-1 (BCPU1) Video:720p", true, "720p", std::nullopt},
      // A capital A that does not start "Audio:" leaves the resolution out.
      {"Input: 1-1 (BCPU1) Video: 1080p ARC Audio: PCM", true, std::nullopt, "PCM"},
      {"Input: 1-1 (BCPU1) Video: Audio: PCM", true, "", "PCM"},
      {"Input: 1-1 (BCPU1) Video:Audio: PCM", true, std::nullopt, "PCM"},
      {"Input: 1-1 (BCPU1) Audio:", true, std::nullopt, std::nullopt},
      {"Input: 1-1 (BCPU1) signal present", true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ShellConfig s = parse_lines({c.line});
    ASSERT_TRUE(s.channels) << c.line;
    ASSERT_EQ(s.channels->inputs.size(), 1u) << c.line;
    const Channel& ch = s.channels->inputs[0];
    EXPECT_EQ(ch.has_signal, c.has_signal) << c.line;
    EXPECT_EQ(ch.resolution, c.resolution) << c.line;
    EXPECT_EQ(ch.audio, c.audio) << c.line;
    EXPECT_EQ(s.channels->active_inputs, c.has_signal ? 1 : 0) << c.line;
  }
}

TEST(ShellOutput, ChannelLinesOfOtherShapesOnlyOpenTheTable) {
  const ShellConfig c = parse_lines(
      {"x", "Output: status", "Input:12 (BCPU1) Video: 1080p", "Output:3-2(BCPU 4)rest"});
  ASSERT_TRUE(c.channels);
  EXPECT_EQ(c.section_lines.channels, 2);
  EXPECT_TRUE(c.channels->inputs.empty());
  ASSERT_EQ(c.channels->outputs.size(), 1u);
  EXPECT_EQ(c.channels->outputs[0], (Channel{3, "BCPU 4", true, std::nullopt, std::nullopt}));
}

TEST(ShellOutput, HeaderRowsRenumberTheOutputs) {
  const ShellConfig c = parse_lines({
      "[vm 1] 'Video' 64x64",
      "DGX_SHELL> switch 1",
      "|  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16",
      "  1 |  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . ><",
  });
  ASSERT_TRUE(c.switch_matrices.contains(1));
  EXPECT_EQ(c.switch_matrices.at(1).n_outputs, 16);
  EXPECT_EQ(c.switch_matrices.at(1).n_inputs, 64);

  const ShellConfig two_blocks = parse_lines({
      "[vm 1] 'Video' 64x64",
      "DGX_SHELL> switch 1",
      "|  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16",
      "  1 | ><  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .",
      "| 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32",
      "  2 |  . ><  .  .  .  .  .  .  .  .  .  .  .  .  .  .",
  });
  const SwitchMatrix& m = two_blocks.switch_matrices.at(1);
  EXPECT_EQ(m.n_outputs, 32);
  EXPECT_EQ(m.connections, (Pairs{{1, 1}, {2, 18}}));
}

TEST(ShellOutput, GridRows) {
  // Each case: rows after "switch 0" with a header numbering outputs 1 to 3.
  struct Case {
    std::string row;
    Pairs connections;
  };
  const Case cases[] = {
      {"  2 | >< >< ><", {{2, 1}, {2, 2}, {2, 3}}},
      {"  2 | .  .  .  >< ><", {}},              // cells beyond the header are ignored
      {"  2 | >< |  . | ><", {{2, 1}, {2, 3}}},  // bars separate cells too
      {"  2 |  .", {}},                          // a short row
      {"IN2 | . ><", {{2, 2}}},                  // the label is the first digit run
      {"    | >< ><", {}},                       // no label
      {"  2 | >< ---", {}},                      // a ruler
      {"  2 | > < ><", {{2, 3}}},                // tokens, not columns, are counted
  };
  for (const Case& c : cases) {
    const ShellConfig s = parse_lines({"DGX_SHELL> switch 0", "|  1  2  3", c.row});
    ASSERT_TRUE(s.switch_matrices.contains(0)) << c.row;
    EXPECT_EQ(s.switch_matrices.at(0).connections, c.connections) << c.row;
  }
  // Rows before any header add nothing.
  const ShellConfig no_header = parse_lines({"DGX_SHELL> switch 0", "  2 | >< ><"});
  EXPECT_TRUE(no_header.switch_matrices.at(0).connections.empty());
  EXPECT_EQ(no_header.switch_matrices.at(0).n_inputs, 0);
}

TEST(ShellOutput, RepeatedSwitchCommandAddsToTheFirstRecord) {
  const ShellConfig c = parse_lines({
      "DGX_SHELL> switch 1",
      "|  1  2",
      "  1 | >< .",
      "[vm 1] 'Video' 8x8",  // too late to name the matrix
      "DGX_SHELL>switch 1",
      "|  1  2",
      "  2 | . ><",
  });
  ASSERT_EQ(c.switch_matrices.size(), 1u);
  EXPECT_EQ(c.switch_matrices.at(1), (SwitchMatrix{"VM 1", Pairs{{1, 1}, {2, 2}}, 2, 2, 1}));
  EXPECT_EQ(c.section_lines.switch_matrix, 1);
}

TEST(ShellOutput, PowerSystemHeader) {
  EXPECT_EQ(parse_lines({"x [6:Power System] GOOD"}).power_system->overall_status, "unknown");
  EXPECT_EQ(parse_lines({"[6:Power System]"}).power_system->overall_status, "unknown");
  EXPECT_EQ(parse_lines({"[6:Power System]Fault!"}).power_system->overall_status, "Fault");

  // A second power header replaces the record; the supply being read stays current for its
  // detail lines but is not part of the new record.
  const ShellConfig c = parse_lines({
      "[6:Power System] OK",
      "[ac power slot 1] Good",
      "[6:Power System] FAIL",
      "[model #] M1",
      "[ac power slot 2] Bad",
      "[model #] M2",
  });
  ASSERT_TRUE(c.power_system);
  EXPECT_EQ(c.power_system->overall_status, "FAIL");
  EXPECT_EQ(c.section_lines.power, 3);
  ASSERT_EQ(c.power_system->psus.size(), 1u);
  EXPECT_EQ(c.power_system->psus[0],
            (PowerSupply{2, "Bad", std::nullopt, std::nullopt, "M2", std::nullopt}));
}

TEST(ShellOutput, MissingAndUnreadableFiles) {
  TempDir dir;
  EXPECT_EQ(parse_shell_output(dir.path()), ShellConfig{});
  EXPECT_EQ(parse_shell_output(dir.path() / "no such folder"), ShellConfig{});

  // A folder in the file's place exists but cannot be read.
  dir.mkdir(kShellOutputFile);
  ShellConfig unreadable;
  unreadable.present = true;
  EXPECT_EQ(parse_shell_output(dir.path()), unreadable);
}

TEST(ShellOutput, BadBytesAndHugeInput) {
  TempDir dir;
  std::string text = "DGX_SHELL> version\n";
  text += std::string("\x00\xff\xfe\x01junk\r", 9);
  text += "AMX \xC3(bad) \xE2\x82\xAC\n";
  text += "DGX_SHELL> switch 999999999999\n";
  text += "|  1  2\n";
  // A 50 MB body row: only the first two cells can matter.
  std::string row = "  7 | ><";
  row.reserve(50u << 20);
  while (row.size() < (50u << 20)) row += " ><";
  text += row + "\n";
  text += "DGX_SHELL> switch 99999999999999999999999\n";  // beyond 64 bits: no matrix
  text += "|  1\n  1 | ><\n";
  dir.write(kShellOutputFile, text);

  const ShellConfig c = parse_shell_output(dir.path());
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.model, "AMX \xEF\xBF\xBD(bad) \xE2\x82\xAC");
  ASSERT_EQ(c.switch_matrices.size(), 1u);
  const SwitchMatrix& m = c.switch_matrices.at(999999999999);
  EXPECT_EQ(m.name, "VM 999999999999");
  EXPECT_EQ(m.connections, (Pairs{{7, 1}, {7, 2}}));
  EXPECT_EQ(m.n_inputs, 7);
  EXPECT_EQ(m.n_outputs, 2);
}

TEST(ShellOutput, VirtualMatrixLines) {
  const ShellConfig c = parse_lines({
      "[vm 0] 'Audio & Video' 32x16",
      "[vm  2]  'Audio'  8x8 extra",
      "[vm 3] '' 1x1",
      "[vm 4] 'X' 4 x 4",
      "[vm 2] 'Audio 2' 9x9",
  });
  EXPECT_EQ(c.vm_config, (std::map<std::int64_t, VmRecord>{{0, {"Audio & Video", 32, 16}},
                                                           {2, {"Audio 2", 9, 9}}}));
}

}  // namespace
}  // namespace quorvane

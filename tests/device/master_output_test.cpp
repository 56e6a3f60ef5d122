#include "device/master_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

using testing::TempDir;

const std::filesystem::path kFixtures = QUORVANE_DEVICE_FIXTURES;

MasterData parse_lines(const std::vector<std::string>& lines) {
  TempDir dir;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  dir.write(kMasterOutputFile, text);
  return parse_master_output(dir.path());
}

DeviceRecord device(std::string id, std::string model, std::string firmware) {
  DeviceRecord d;
  d.device_id = std::move(id);
  d.model = std::move(model);
  d.manufacturer = "AMX LLC";
  d.firmware = std::move(firmware);
  return d;
}

TEST(MasterOutput, FullCaptureGivesNameAndDevices) {
  const MasterData m = parse_master_output(kFixtures / "full_capture");

  MasterData want;
  want.device_name = "Lab-Room-12";  // the later "Name is" line does not replace it
  want.devices_line = 5;
  DeviceRecord master = device("00000", "NX-3200 Master", "v1.6.201");
  master.serial = "1234567";
  master.address = "IP 192.168.1.2";
  master.port_type = "Master";
  master.sub_versions = {{"Boot", "1.0.5"}, {"App", "v1.6.201"}};
  DeviceRecord switcher = device("05002", "DGX32 Enclosure", "2.10.4");
  switcher.port_type = "Switcher";  // serial N/A is not stored
  DeviceRecord tx = device("45012", "DXLink Twisted Pair Tx", "v1.2.3");
  tx.serial = "TX012";  // the blank serial after it does not replace it
  tx.port_type = "TX";
  tx.port_num = 12;
  // The unindented "(00006)Boot" line is no component line.
  tx.sub_versions = {{"Scaler", "V3.1"}, {"Link", "4.0.2"}};
  DeviceRecord rx = device("46001", "DXLink Rx", "1.0");
  rx.port_type = "RX";
  rx.port_num = 1;
  // The list ends at ">show log"; the device line after it is not read.
  want.devices = {master, switcher, tx, rx};

  ASSERT_EQ(m.devices.size(), want.devices.size());
  for (std::size_t i = 0; i < want.devices.size(); ++i)
    EXPECT_EQ(m.devices[i], want.devices[i]) << want.devices[i].device_id;
  EXPECT_EQ(m, want);
}

TEST(MasterOutput, PortTypesByDeviceNumber) {
  struct Case {
    std::string id;
    std::optional<std::string> port_type;
    std::optional<std::int64_t> port_num;
  };
  const Case cases[] = {
      {"00000", "Master", std::nullopt},
      {"05001", "Controller", std::nullopt},
      {"05002", "Switcher", std::nullopt},
      {"45012", "TX", 12},
      {"46001", "RX", 1},
      {"45000", "TX", 0},
      {"09123", "Mojo", std::nullopt},
      {"33001", "Virtual", std::nullopt},
      {"05003", std::nullopt, std::nullopt},
      {"12345", std::nullopt, std::nullopt},
  };
  std::vector<std::string> lines = {"Show Device"};
  for (const Case& c : cases) lines.push_back(c.id + " (1)Model(2)Maker 3 1.0");
  const MasterData m = parse_lines(lines);
  ASSERT_EQ(m.devices.size(), std::size(cases));
  for (std::size_t i = 0; i < m.devices.size(); ++i) {
    EXPECT_EQ(m.devices[i].device_id, cases[i].id);
    EXPECT_EQ(m.devices[i].port_type, cases[i].port_type) << cases[i].id;
    EXPECT_EQ(m.devices[i].port_num, cases[i].port_num) << cases[i].id;
  }
}

TEST(MasterOutput, DeviceListBoundaries) {
  // A ">sd" inside the list moves devices_line and keeps the current device open; the list
  // ending with the file keeps its last device.
  const MasterData m = parse_lines({
      "00000 (1)Before list(2)AMX 1 1.0",
      ">sd",
      "00000 (1)First(2)AMX 1 1.0",
      ">sd",
      "Serial='S1'",
      "45001 (1)Last(2)AMX 1 v2",
      "Physical Address=",
      "Physical Address= 10.0.0.9 ",
  });
  EXPECT_EQ(m.devices_line, 4);
  ASSERT_EQ(m.devices.size(), 2u);
  EXPECT_EQ(m.devices[0].model, "First");
  EXPECT_EQ(m.devices[0].serial, "S1");
  EXPECT_EQ(m.devices[1].model, "Last");
  EXPECT_EQ(m.devices[1].address, "10.0.0.9");
}

TEST(MasterOutput, DeviceLineShapes) {
  struct Case {
    std::string line;
    bool device;
  };
  const Case cases[] = {
      {"00000 (00369)NX-3200 (00001)AMX LLC 0369 v1.6.201", true},
      {"00000\t(1)M(2)AMX 1 V1", true},
      {"000000 (1)M(2)AMX 1 1.0", false},  // six digits
      {"0000 (1)M(2)AMX 1 1.0", false},    // four digits
      {"00000 (1)M(2)AMX 1 x1.0", false},  // no version
      {"00000 (1)M(2)1 1.0", false},       // no manufacturer
      {"00000 (1)(2)AMX 1 1.0", false},    // no model
      {"00000 (1)M(2)AMX 11.0", false},    // no blank before the version
  };
  for (const Case& c : cases) {
    const MasterData m = parse_lines({">sd", c.line});
    EXPECT_EQ(m.devices.size(), c.device ? 1u : 0u) << c.line;
  }
}

TEST(MasterOutput, SerialAndComponentLines) {
  const MasterData m = parse_lines({
      ">sd",
      "45001 (1)Tx(2)AMX 1 1.0",
      "Serial='A1' Serial='B2'",
      "Serial='N/A'",
      "x Serial='' y Serial='C3'",  // the first quoted serial with text counts
      "  (1)Kernel Image(0) 5 2.6.1",
      "  (2)Unknown Part(0) 5 1.1",
      " (3)Boot(0) 5",  // no version
      "\t(4)FPGA App(0) 5 v7 trailing",
  });
  ASSERT_EQ(m.devices.size(), 1u);
  EXPECT_EQ(m.devices[0].serial, "C3");
  EXPECT_EQ(m.devices[0].sub_versions,
            (OrderedMap<std::string>{{"Kernel", "2.6.1"}, {"App", "v7"}}));
}

TEST(MasterOutput, NameLines) {
  EXPECT_EQ(parse_lines({"Name is Lab", "12 Name is   Room 7 "}).device_name, "Room 7");
  EXPECT_EQ(parse_lines({"12 Name is"}).device_name, std::nullopt);
  EXPECT_EQ(parse_lines({"12 Name isX"}).device_name, std::nullopt);
  // Counted wherever it stands, inside the device list too.
  EXPECT_EQ(parse_lines({">sd", "1 Name is Late"}).device_name, "Late");
}

TEST(MasterOutput, MissingUnreadableAndBadBytes) {
  TempDir dir;
  EXPECT_EQ(parse_master_output(dir.path()), MasterData{});
  dir.mkdir(kMasterOutputFile);
  EXPECT_EQ(parse_master_output(dir.path()), MasterData{});

  TempDir junk;
  std::string text = std::string("\x00\xff>sd\n", 6) + ">sd\r45001 (1)T\xe9x(2)AMX 1 1.0\r\n";
  text += "\tSerial='" + std::string(1 << 20, 'x');  // an unclosed quote on a long line
  junk.write(kMasterOutputFile, text);
  const MasterData m = parse_master_output(junk.path());
  ASSERT_EQ(m.devices.size(), 1u);
  EXPECT_EQ(m.devices[0].model, "T\xEF\xBF\xBDx");
  EXPECT_EQ(m.devices[0].serial, std::nullopt);
}

}  // namespace
}  // namespace quorvane

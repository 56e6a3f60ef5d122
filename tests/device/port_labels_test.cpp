#include "device/port_labels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "support/temp_dir.h"

namespace quorvane {

// Readable failure messages: the four maps as "kind: port=label ...".
void PrintTo(const PortLabels& p, std::ostream* os) {
  const std::pair<const char*, const std::map<std::int64_t, std::string>*> maps[] = {
      {"video_in", &p.video_in},
      {"video_out", &p.video_out},
      {"audio_in", &p.audio_in},
      {"audio_out", &p.audio_out}};
  for (const auto& [name, map] : maps) {
    *os << name << ":";
    for (const auto& [port, label] : *map) *os << " " << port << "=" << label;
    *os << "; ";
  }
}

namespace {

using testing::TempDir;
using Labels = std::map<std::int64_t, std::string>;

const std::filesystem::path kFixtures = QUORVANE_DEVICE_FIXTURES;

PortLabels parse_text(const std::string& text) {
  TempDir dir;
  dir.write(kPortLabelFile, text);
  return parse_localinf(dir.path());
}

const char kOneLabel[] =
    "<localinf><entry vname=\"VideoInName\"><port1>Lectern</port1></entry></localinf>";

TEST(PortLabels, FileWithMarkerAfterTheRoot) {
  const PortLabels p = parse_localinf(kFixtures / "full_capture");
  // Blank text, "portA", text after a child, other or missing vnames and entries below
  // another element add nothing; the declared Latin-1 does not override the UTF-8 reading.
  EXPECT_EQ(
      p.video_in,
      (Labels{
          {1, "Lectern PC"}, {2, "Second"}, {4, "Doc"}, {5, "Camera & Mic"}, {6, "Caf\xC3\xA9"}}));
  EXPECT_EQ(p.audio_in, (Labels{{1, "Mic 1"}}));
  EXPECT_EQ(p.video_out, (Labels{{1, "Projector"}}));
  EXPECT_EQ(p.audio_out, (Labels{{7, "Speakers"}}));
}

TEST(PortLabels, DocumentsThatGiveNothing) {
  const std::string cases[] = {
      // The root is never closed: nothing is cut and the document is malformed.
      "<localinf><entry vname=\"VideoInName\"><port1>Lectern</port1></entry>",
      // Malformed after the labels: nothing counts, not even what came before the fault.
      "<localinf><entry vname=\"VideoInName\"><port1>Lectern</port1></entry><x></localinf>",
      "",
      "not xml at all",
      std::string("<localinf>\x01</localinf>"),
      // An undeclared prefix.
      "<localinf><entry vname=\"VideoInName\"><p:port1>L</p:port1></entry><q:x/></localinf>",
      // The last closing tag of the root comes after the junk.
      std::string(kOneLabel) + " junk & </localinf>",
  };
  for (const std::string& text : cases) EXPECT_EQ(parse_text(text), PortLabels{}) << text;
}

TEST(PortLabels, EntityDeclarationsAreRefused) {
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE localinf [\n<!ENTITY a0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<localinf><entry vname=\"VideoInName\"><port1>&a9;</port1></entry></localinf>\n";

  const std::string external =
      "<!DOCTYPE localinf [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
      "<localinf><entry vname=\"VideoInName\"><port1>L&x;</port1></entry></localinf>";
  const std::string parameter =
      "<!DOCTYPE localinf [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]>"
      "<localinf><entry vname=\"VideoInName\"><port1>L</port1></entry></localinf>";

  for (const std::string& text : {bomb, external, parameter})
    EXPECT_EQ(parse_text(text), PortLabels{}) << text;
}

TEST(PortLabels, ExternalDtdIsNotLoaded) {
  // A document type without declarations of its own is fine; its external subset is never read.
  const PortLabels p =
      parse_text("<?xml version=\"1.0\"?><!DOCTYPE localinf SYSTEM \"/nonexistent/localinf.dtd\">" +
                 std::string(kOneLabel));
  EXPECT_EQ(p.video_in, (Labels{{1, "Lectern"}}));
}

TEST(PortLabels, DeepNestingAndBadBytes) {
  std::string deep = "<localinf><entry vname=\"AudioOutName\"><port3>Out \xff</port3></entry><d>";
  constexpr int kDepth = 200000;
  for (int i = 0; i < kDepth; ++i) deep += "<n>";
  for (int i = 0; i < kDepth; ++i) deep += "</n>";
  deep += "</d></localinf>\r\nSIZE=1";
  const PortLabels p = parse_text(deep);
  EXPECT_EQ(p.audio_out, (Labels{{3, "Out \xEF\xBF\xBD"}}));
}

// The text ends after the last "</name>" of the first element name in it, wherever that
// occurrence lies: an occurrence that is not the root's own closing tag leaves text that is
// not a document.
TEST(PortLabels, WhereTheTextIsCut) {
  const std::string entry = "<entry vname=\"VideoInName\"><port1>Lectern</port1></entry>";
  const Labels lectern{{1, "Lectern"}};
  const struct {
    std::string text;
    Labels video_in;
  } cases[] = {
      {"<localinf>" + entry + "</localinf>SIZE=1 </localinf", lectern},
      {"<localinf>" + entry + "</localinf><!-- </localinf> -->", {}},
      // The root's closing tag written with a blank: only the whole text can be the document.
      {"<localinf>" + entry + "</localinf >\n", lectern},
      {"<localinf>" + entry + "</localinf >SIZE=1", {}},
      {"<!-- </localinf> --><localinf>" + entry + "</localinf >", {}},
      {"<!-- </localinf> --><localinf>" + entry + "</localinf>", lectern},
      // The name is the first "<" and letter anywhere, here the prefix of the root's tag.
      {"<ns:localinf xmlns:ns=\"u\">" + entry + "</ns:localinf>", lectern},
      {"<ns:localinf xmlns:ns=\"u\">" + entry + "</ns:localinf>SIZE=1", {}},
      {"<!-- << --><localinf>" + entry + "</localinf>x", lectern},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text).video_in, c.video_in) << c.text;
}

// Closing tags that straddle the reader's block boundaries (1 MiB) are found like any other.
TEST(PortLabels, ClosingTagAcrossBlocks) {
  const std::string head =
      "<localinf><entry vname=\"VideoInName\"><port1>Lectern</port1></entry><!--";
  std::string text = head + std::string((1 << 20) - head.size() - 9, 'x') + "--></localinf>";
  EXPECT_EQ(parse_text(text).video_in, (Labels{{1, "Lectern"}}));
  text += std::string((2 << 20) - text.size() - 4, '\xFF') + "</localinf>";
  EXPECT_EQ(parse_text(text), PortLabels{});
}

// Reading stops at the first fault: a file of 64 GiB of NUL bytes (sparse, so it takes no
// room) gives empty maps at once instead of being read whole.
TEST(PortLabels, HugeFileStopsAtTheFirstFault) {
  TempDir dir;
  const auto path = dir.write(kPortLabelFile, "");
  // Far beyond the parser's limit and beyond 32-bit sizes, yet small enough that Wine, which
  // refuses a size beyond the disk's free space, can make it on a test machine.
  std::filesystem::resize_file(path, std::uintmax_t{5} << 30);
  EXPECT_EQ(parse_localinf(dir.path()), PortLabels{});
}

TEST(PortLabels, DocumentsBeyondTheLimits) {
  const std::string entry = "<entry vname=\"VideoInName\"><port1>Lectern</port1></entry>";
  const std::string too_deep = "<localinf>" + entry + "<d>" + [] {
    std::string open;
    for (int i = 0; i < kMaxPortLabelDepth; ++i) open += "<n>";
    return open;
  }() + "</d></localinf>";
  EXPECT_EQ(parse_text(too_deep), PortLabels{});
  const std::string too_long =
      "<localinf>" + entry + "<!--" + std::string(kMaxPortLabelBytes, 'x') + "--></localinf>";
  EXPECT_EQ(parse_text(too_long), PortLabels{});
}

TEST(PortLabels, MissingOrUnreadableFile) {
  TempDir dir;
  EXPECT_EQ(parse_localinf(dir.path()), PortLabels{});
  dir.mkdir(kPortLabelFile);
  EXPECT_EQ(parse_localinf(dir.path()), PortLabels{});
}

}  // namespace
}  // namespace quorvane

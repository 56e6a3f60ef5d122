#include "device/port_labels.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/input_file.h"
#include "core/log_text_normalizer.h"
#include "core/text.h"
#include "device/scan.h"

namespace quorvane {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

std::map<std::int64_t, std::string>* map_of(PortLabels& labels, std::string_view vname) {
  if (vname == "VideoInName") return &labels.video_in;
  if (vname == "VideoOutName") return &labels.video_out;
  if (vname == "AudioInName") return &labels.audio_in;
  if (vname == "AudioOutName") return &labels.audio_out;
  return nullptr;
}

// The number of a "port<digits>" tag; absent for any other tag.
std::optional<std::int64_t> port_number(std::string_view tag) {
  if (!tag.starts_with("port") || tag.size() == 4) return std::nullopt;
  const std::string_view digits = tag.substr(4);
  for (const char c : digits)
    if (!is_digit(c)) return std::nullopt;
  return device::to_int(digits);
}

// The switcher appends a size-check marker after the document, which is not XML, so the text
// ends after the root's last closing tag: the root's name is the first "<" followed by a letter
// and then letters, digits, "_" or "-", and the text is cut right after the last occurrence of
// "</" name ">" when there is one. RootCut follows the text as it streams past and tells where
// the occurrences of that closing tag end, keeping only the text that comes before the name
// is complete.
class RootCut {
 public:
  void push(std::string_view text) {
    if (!pattern_.empty()) {
      match(text);
      return;
    }
    const std::size_t from = pending_.size();
    pending_.append(text);
    if (scan_name(from)) flush_pending();
  }

  void finish() {
    if (pattern_.empty() && state_ == kInName) {
      pattern_ = "</" + name_ + ">";
      flush_pending();
    }
  }

  // Bytes of the text from its start to the end of the last occurrence found; -1 for none.
  std::int64_t last_end() const { return last_end_; }
  const std::string& closing_tag() const { return pattern_; }

 private:
  enum State { kSeek, kAfterLt, kInName };

  // Looks for the name in pending_ from position from on; true once it is complete.
  bool scan_name(std::size_t from) {
    for (std::size_t i = from; i < pending_.size(); ++i) {
      const char c = pending_[i];
      switch (state_) {
        case kSeek:
          if (c == '<') state_ = kAfterLt;
          break;
        case kAfterLt:
          if (is_alpha(c)) {
            name_ += c;
            state_ = kInName;
          } else if (c != '<') {
            state_ = kSeek;
          }
          break;
        case kInName:
          if (is_word(c) || c == '-') {
            name_ += c;
          } else {
            pattern_ = "</" + name_ + ">";
            return true;
          }
          break;
      }
    }
    return false;
  }

  void flush_pending() {
    const std::string text = std::move(pending_);
    pending_ = std::string();
    match(text);
  }

  // The closing tag begins with its only "<", so an occurrence can never start inside a
  // partial match: one mismatch sends the match back to the start, or to 1 on a "<".
  void match(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      if (matched_ == 0) {
        const auto* lt =
            static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt) break;
        p = lt;
      }
      const char c = *p++;
      if (c == pattern_[matched_]) {
        if (++matched_ == pattern_.size()) {
          last_end_ = offset_ + (p - text.data());
          matched_ = 0;
        }
      } else {
        matched_ = c == '<' ? 1 : 0;
      }
    }
    offset_ += static_cast<std::int64_t>(text.size());
  }

  State state_ = kSeek;
  std::string name_;
  std::string pending_;  // the text so far, while the name is not complete
  std::string pattern_;  // "</" name ">", once the name is complete
  std::size_t matched_ = 0;
  std::int64_t offset_ = 0;  // bytes of text matched so far
  std::int64_t last_end_ = -1;
};

// Expat callbacks. Depth 1 is the root, 2 its "entry" children, 3 their "port<N>" children.
struct LabelReader {
  XML_Parser parser = nullptr;
  const RootCut* cut = nullptr;
  PortLabels labels;
  int depth = 0;
  std::map<std::int64_t, std::string>* entry = nullptr;  // the map of the open entry
  std::optional<std::int64_t> port;                      // the open port element
  bool port_text_done = false;  // a child element ended the port's own text
  std::string text;
  bool refused = false;  // stopped for a limit or a refused declaration
  // The root's end: where its closing tag ends, and whether that tag is written exactly as
  // the closing tag the cut looks for.
  std::int64_t root_end = -1;
  bool root_end_exact = false;

  static void start(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<LabelReader*>(self)->on_start(name, attrs);
  }
  static void end(void* self, const XML_Char* /*name*/) {
    static_cast<LabelReader*>(self)->on_end();
  }
  static void characters(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<LabelReader*>(self);
    if (r->stopped()) return;
    if (r->port && r->depth == 3 && !r->port_text_done)
      r->text.append(s, static_cast<std::size_t>(len));
  }
  // Entity declarations are refused outright: no document of ours needs one, and refusing
  // them rules out expansion bombs.
  static void entity_declared(void* self, const XML_Char*, int, const XML_Char*, int,
                              const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<LabelReader*>(self)->refuse();
  }

  bool stopped() const { return refused || (root_end >= 0 && root_end_exact); }

  void refuse() {
    refused = true;
    XML_StopParser(parser, XML_FALSE);
  }

  void on_start(std::string_view name, const XML_Char** attrs) {
    if (stopped()) return;
    if (++depth > kMaxDepth) {
      refuse();
      return;
    }
    if (port && depth == 4) port_text_done = true;
    if (depth == 2 && name == "entry") {
      std::string_view vname;
      for (const XML_Char** a = attrs; a[0] != nullptr; a += 2)
        if (std::string_view(a[0]) == "vname") vname = a[1];
      entry = map_of(labels, vname);
    } else if (depth == 3 && entry != nullptr) {
      port = port_number(name);
      port_text_done = false;
      text.clear();
    }
  }

  void on_end() {
    if (stopped()) return;
    if (depth == 3 && port) {
      const std::string_view label = trim(text);
      if (!label.empty()) (*entry)[*port] = std::string(label);
      port.reset();
    } else if (depth == 2) {
      entry = nullptr;
    } else if (depth == 1) {
      close_root();
    }
    --depth;
  }

  // The document proper ends here when its closing tag is the one the cut looks for; the
  // parser then stops, and only a later occurrence of that tag can still spoil the document.
  void close_root() {
    const int count = XML_GetCurrentByteCount(parser);
    root_end = XML_GetCurrentByteIndex(parser) + count;
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(parser, &offset, &size);
    const std::string& closing = cut->closing_tag();
    root_end_exact = context != nullptr && count >= 0 && offset + count <= size &&
                     !closing.empty() &&
                     std::string_view(context + offset, static_cast<std::size_t>(count)) == closing;
    if (root_end_exact) XML_StopParser(parser, XML_FALSE);
  }

  static constexpr int kMaxDepth = kMaxPortLabelDepth;
};

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// The labels of a document handed over in pieces of decoded text. It fails, and stops taking
// text, at the first fault: a parse error, a refused declaration, a limit, or an occurrence of
// the closing tag that makes the cut text malformed.
class LabelStream {
 public:
  LabelStream() : parser_(XML_ParserCreateNS("UTF-8", '}')) {
    // The text is already UTF-8 (decoded with replacement), whatever its declaration says.
    // Namespace processing keeps a prefixed or namespaced "entry" from passing as ours.
    if (!parser_) {
      failed_ = true;
      return;
    }
    reader_.parser = parser_.get();
    reader_.cut = &cut_;
    XML_SetUserData(parser_.get(), &reader_);
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(parser_.get(), &LabelReader::entity_declared);
    XML_SetElementHandler(parser_.get(), &LabelReader::start, &LabelReader::end);
    XML_SetCharacterDataHandler(parser_.get(), &LabelReader::characters);
  }

  bool failed() const { return failed_; }
  // Whether the parser still takes text. Once the document proper is complete, only
  // occurrences of the closing tag matter; those are found in the raw bytes just as well, as
  // they are ASCII and decoding keeps every ASCII byte and turns no other byte into one.
  bool parsing() const { return parsing_; }

  void push_raw(std::string_view bytes) {
    if (failed_) return;
    cut_.push(bytes);
    check_cut();
  }

  void push(std::string_view text) {
    if (failed_) return;
    cut_.push(text);
    if (parsing_) {
      fed_ += text.size();
      if (fed_ > kMaxPortLabelBytes) {
        failed_ = true;
        return;
      }
      parse(text.data(), text.size(), false);
    }
    check_cut();
  }

  PortLabels finish() {
    if (failed_) return {};
    cut_.finish();
    if (parsing_) parse(nullptr, 0, true);
    check_cut();
    if (failed_ || reader_.root_end < 0) return {};
    return std::move(reader_.labels);
  }

 private:
  void parse(const char* data, std::size_t len, bool last) {
    const XML_Status status =
        XML_Parse(parser_.get(), data, static_cast<int>(len), last ? XML_TRUE : XML_FALSE);
    if (reader_.root_end_exact) {
      parsing_ = false;  // the document proper is complete
      return;
    }
    if (status != XML_STATUS_OK || reader_.refused) failed_ = true;
  }

  // The cut text is the document up to the last occurrence of the closing tag. When the root
  // ended with exactly that tag, an occurrence after it would move the cut past the root's end
  // into text that is not XML; when it ended otherwise, any occurrence at all cuts the
  // document short of its end. Without any occurrence the whole text is the document.
  void check_cut() {
    if (reader_.root_end < 0) return;
    if (reader_.root_end_exact ? cut_.last_end() > reader_.root_end : cut_.last_end() >= 0)
      failed_ = true;
  }

  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  RootCut cut_;
  LabelReader reader_;
  bool parsing_ = true;
  bool failed_ = false;
  std::size_t fed_ = 0;
};

}  // namespace

PortLabels parse_localinf(const std::filesystem::path& dgx_dir) {
  try {
    std::error_code ec;
    // A link that leads outside the log folder is not followed: unreadable, like a file that
    // cannot be opened.
    const std::filesystem::path path = path_within(dgx_dir, kPortLabelFile, ec);
    if (ec || !std::filesystem::exists(path, ec)) return {};
    InputFile file(path);
    // A label file is small: a block of its own size, not zero-filled beyond it.
    const std::size_t block = static_cast<std::size_t>(
        std::clamp<std::int64_t>(file.size() + 1, 4096, std::int64_t{kReadBlock}));
    LabelStream labels;
    LogTextNormalizer text([&](std::string_view piece) { labels.push(piece); });
    std::vector<char> raw;
    bool text_done = false;
    while (!labels.failed()) {
      if (!labels.parsing() && !text_done) {
        // Held-back bytes come out as U+FFFD, which no closing tag can span either.
        text.finish();
        text_done = true;
        raw.resize(block);
      }
      char* space = text_done ? raw.data() : text.reserve(block);
      const std::size_t got = file.read(space, block);
      if (got == 0) break;
      if (text_done)
        labels.push_raw(std::string_view(raw.data(), static_cast<std::size_t>(got)));
      else
        text.commit(static_cast<std::size_t>(got));
    }
    if (!text_done) text.finish();
    return labels.finish();
  } catch (const std::system_error&) {
    // The file cannot be opened or read: no labels.
    return {};
  }
}

}  // namespace quorvane

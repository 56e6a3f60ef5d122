// Decoding what the pages embed, for checking it: Base64 and one gzip member.
#pragma once

#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// Inflates one gzip member; fails the test unless the input is exactly one whole member.
inline std::string gunzip(std::string_view gz) {
  inflate_state state;
  isal_inflate_init(&state);
  // ISAL_GZIP makes the inflater read the gzip header and trailer itself and check the CRC, so
  // only the payload lands in out.
  state.crc_flag = ISAL_GZIP;
  state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(gz.data()));
  state.avail_in = static_cast<std::uint32_t>(gz.size());
  std::string out;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    const std::size_t used = out.size();
    out.resize(used + (1 << 16));
    state.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    state.avail_out = 1 << 16;
    const int rc = isal_inflate(&state);
    out.resize(used + (1 << 16) - state.avail_out);
    if (rc != ISAL_DECOMP_OK) {
      ADD_FAILURE() << "isal_inflate failed: " << rc;
      return out;
    }
    // No input left, output room unused, yet no end of stream means no later pass can progress;
    // without this check the loop would spin forever.
    if (state.avail_in == 0 && state.avail_out != 0 && state.block_state != ISAL_BLOCK_FINISH) {
      ADD_FAILURE() << "gzip member is truncated";
      return out;
    }
  }
  // Stopping at the first member's end leaves any following bytes unread in avail_in.
  EXPECT_EQ(state.avail_in, 0u) << "bytes after the first gzip member";
  return out;
}

// Decodes standard Base64 with padding; fails the test on anything else.
inline std::string unbase64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  if (text.size() % 4 != 0) {
    ADD_FAILURE() << "Base64 length " << text.size() << " is not a multiple of 4";
    return out;
  }
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // Padding may only fill the last two places: with length 8, '=' at index 5 fails since 7 <
      // 8.
      if (i + 2 < text.size()) ADD_FAILURE() << "padding inside Base64 text";
      break;
    }
    const std::size_t v = kAlphabet.find(text[i]);
    if (v == std::string_view::npos) {
      ADD_FAILURE() << "not Base64: " << static_cast<int>(text[i]);
      return out;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>((bits >> 8) & 0xff));
      out.push_back(static_cast<char>(bits & 0xff));
      bits = 0;
      count = 0;
    }
  }
  // Two symbols hold 12 bits, the top 8 being one byte; three hold 18 bits, giving two bytes from
  // shifts 10 and 2.
  if (count == 2) out.push_back(static_cast<char>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>((bits >> 2) & 0xff));
  }
  return out;
}

}  // namespace quorvane

#include "report/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Base64 written out bit by bit, as the alphabet defines it.
std::string reference_base64(const std::vector<unsigned char>& bytes) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t bit = 0; bit < bytes.size() * 8; bit += 6) {
    int value = 0;
    for (std::size_t b = bit; b < bit + 6; ++b) {
      const int set = b < bytes.size() * 8 ? (bytes[b / 8] >> (7 - b % 8)) & 1 : 0;
      value = value * 2 + set;
    }
    out += alphabet[value];
  }
  while (out.size() % 4 != 0) out += '=';
  return out;
}

std::string as_text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Inputs of every length from 0 to 120: random bytes, all zero, all 0xFF, and every byte value
// in turn (so that each of the 64 values and each character range shows up in every position).
std::vector<std::vector<unsigned char>> inputs() {
  std::mt19937 rng(64);
  std::vector<std::vector<unsigned char>> out;
  for (std::size_t n = 0; n <= 120; ++n) {
    for (int kind = 0; kind < 6; ++kind) {
      std::vector<unsigned char> bytes(n);
      for (std::size_t i = 0; i < n; ++i) {
        switch (kind) {
          case 0:
            bytes[i] = 0;
            break;
          case 1:
            bytes[i] = 0xFF;
            break;
          case 2:
            bytes[i] = static_cast<unsigned char>(i * 7 + n);
            break;
          default:
            bytes[i] = static_cast<unsigned char>(rng());
        }
      }
      out.push_back(std::move(bytes));
    }
  }
  return out;
}

TEST(Base64, EveryLengthAgainstTheBitwiseReading) {
  for (const auto& bytes : inputs()) {
    std::string out;
    append_base64(out, as_text(bytes));
    ASSERT_EQ(out, reference_base64(bytes)) << bytes.size() << " bytes";
    EXPECT_EQ(out.size(), base64_length(bytes.size()));
  }
  // Longer than the encoder's staging buffer, so that it is filled and appended several times.
  std::mt19937 rng(3);
  std::vector<unsigned char> large(50'001);
  for (auto& b : large) b = static_cast<unsigned char>(rng());
  std::string out;
  append_base64(out, as_text(large));
  EXPECT_EQ(out, reference_base64(large));
}

// Each wide encoder the processor runs gives exactly the scalar encoder's characters, for every
// whole number of groups up to 120 bytes and more. The input sits in a buffer of exactly its
// size, so that a read past its end shows under the address sanitizer.
TEST(Base64, WideEncodersEqualTheScalarOne) {
  const std::pair<const char*, base64_detail::Encoder> wide[] = {
      {"ssse3", base64_detail::encoder_ssse3()},
      {"avx2", base64_detail::encoder_avx2()},
  };
  int checked = 0;
  for (const auto& [name, encode] : wide) {
    if (!encode) continue;
    ++checked;
    for (const auto& input : inputs()) {
      const std::size_t n = input.size() / 3 * 3;
      const std::vector<unsigned char> bytes(input.begin(), input.begin() + static_cast<long>(n));
      std::string expected(n / 3 * 4, '\0'), got(n / 3 * 4, '\0');
      base64_detail::encode_scalar(bytes.data(), n, expected.data());
      encode(bytes.data(), n, got.data());
      ASSERT_EQ(got, expected) << name << ", " << n << " bytes";
    }
  }
  if (checked == 0) GTEST_SKIP() << "this processor runs no wide encoder";
}

}  // namespace
}  // namespace quorvane

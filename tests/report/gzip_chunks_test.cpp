#include "report/gzip_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/base64.h"
#include "support/gzip_text.h"

namespace quorvane {
namespace {

std::string noise(std::size_t n, std::uint64_t seed) {
  std::string out;
  out.reserve(n);
  std::uint64_t x = seed;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.push_back(static_cast<char>('!' + x % 90));  // barely compressible
  }
  return out;
}

TEST(Crc32Combine, EqualsTheCrcOfTheJoinedText) {
  const std::string text = noise(100'000, 5) + "tail";
  const std::uint32_t whole = crc32_update(0, text);
  for (std::size_t cut : {0u, 1u, 2u, 3u, 1000u, 65'537u, 100'003u, 100'004u}) {
    const std::string_view a = std::string_view(text).substr(0, cut);
    const std::string_view b = std::string_view(text).substr(cut);
    EXPECT_EQ(crc32_combine(crc32_update(0, a), crc32_update(0, b), b.size()), whole) << cut;
  }
  EXPECT_EQ(crc32_update(0, "123456789"), 0xCBF43926u);  // the standard check value
}

// A text cut into chunks anywhere: each chunk is whole 3-byte groups, the chunks and the end
// join into one gzip member of the text, and their Base64 texts join into its Base64 text.
TEST(GzipChunks, JoinIntoOneMemberWhereverTheTextIsCut) {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i)
    text += "2024-05-01T08:00:00.000 INFO Mod: line " + std::to_string(i % 977) + "\n";
  text += noise(200'000, 9);  // output larger than the first guess of its size
  const std::vector<std::vector<std::size_t>> cuttings = {
      {}, {1}, {2}, {3}, {70'000}, {40'000, 40'001, 40'002, 290'000}, {310'000, 450'000}};
  GzipChunk gz;  // reused from chunk to chunk, as the embedding does
  for (const auto& cuts : cuttings) {
    std::string member, base64_joined;
    std::uint32_t crc = 0;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (const std::size_t to : ends) {
      const std::string_view chunk = std::string_view(text).substr(from, to - from);
      compress_gzip_chunk(chunk, std::string_view(text).substr(0, from), from == 0, gz);
      EXPECT_EQ(gz.size % 3, 0u);
      crc = crc32_combine(crc, gz.crc, chunk.size());
      member += gz.bytes();
      append_base64(base64_joined, gz.bytes());
      from = to;
    }
    const std::string end = gzip_member_end(crc, text.size(), false);
    member += end;
    append_base64(base64_joined, end);
    EXPECT_TRUE(gunzip(member) == text) << "cut into " << ends.size();
    std::string base64_whole;
    append_base64(base64_whole, member);
    EXPECT_EQ(base64_joined, base64_whole);
  }
}

TEST(GzipChunks, EmptyTextIsAMemberByItsEnd) {
  EXPECT_EQ(gunzip(gzip_member_end(crc32_update(0, ""), 0, true)), "");
  // An empty chunk adds nothing to the text.
  GzipChunk first;
  compress_gzip_chunk("", "", true, first);
  EXPECT_EQ(gunzip(std::string(first.bytes()) + gzip_member_end(0, 0, false)), "");
}

// The history primes the compression: a chunk that repeats it compresses to far less.
TEST(GzipChunks, HistoryIsUsed) {
  const std::string before = noise(20'000, 3);
  GzipChunk cold, primed, head;
  compress_gzip_chunk(before, "", false, cold);
  compress_gzip_chunk(before, before, false, primed);
  compress_gzip_chunk(before, "", true, head);
  EXPECT_LT(primed.size * 10, cold.size);
  EXPECT_EQ(gunzip(std::string(head.bytes()) + std::string(primed.bytes()) +
                   gzip_member_end(crc32_combine(cold.crc, primed.crc, before.size()),
                                   2 * before.size(), false)),
            before + before);
}

}  // namespace
}  // namespace quorvane

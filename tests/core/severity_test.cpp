/*
 * Checks that each severity's upper-case name and lower-case label turn back into it, in rank
 * order; that each lookup takes only its own spelling; and that SeverityCounts tallies adds per
 * severity.
 */
#include "core/severity.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(Severity, BothSpellingsRoundTripInRankOrder) {
  const char* upper[] = {"CRITICAL", "HIGH", "MODERATE", "LOW", "INFO"};
  const char* lower[] = {"critical", "high", "moderate", "low", "info"};
  for (std::size_t i = 0; i < kAllSeverities.size(); ++i) {
    const Severity s = kAllSeverities[i];
    // Rank equals position in kAllSeverities, so the list runs from critical down to info.
    EXPECT_EQ(severity_rank(s), static_cast<int>(i));
    EXPECT_EQ(severity_name(s), upper[i]);
    EXPECT_EQ(severity_label(s), lower[i]);
    EXPECT_EQ(severity_from_name(upper[i]), s);
    EXPECT_EQ(severity_from_label(lower[i]), s);
  }
  // Each spelling belongs to its own side; other texts name nothing.
  for (const char* text : {"critical", "Critical", "URGENT", ""})
    EXPECT_EQ(severity_from_name(text), std::nullopt) << text;
  EXPECT_EQ(severity_from_label("INFO"), std::nullopt);
}

TEST(Severity, CountsAddUpPerSeverity) {
  SeverityCounts counts;
  for (Severity s : {Severity::high, Severity::info, Severity::high, Severity::critical})
    counts.add(s);
  // Fields follow rank order: one critical, two high, no moderate or low, one info.
  EXPECT_EQ(counts, (SeverityCounts{1, 2, 0, 0, 1}));
  EXPECT_EQ(counts.of(Severity::high), 2);
  EXPECT_EQ(counts.of(Severity::moderate), 0);
}

}  // namespace
}  // namespace quorvane

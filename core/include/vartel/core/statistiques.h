#pragma once
// Figures of the journal dashboard and the weekly reminder, grouped by rule key.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vartel/core/journal.h"

namespace vartel::core {

enum class Trend : std::uint8_t { Quiet = 0, Decreasing = 1, Flat = 2, Increasing = 3 };

struct RuleTrend {
  std::string rule;                      // rule text of the first record with this key
  std::array<std::uint32_t, 8> weeks{};  // oldest week first, the current week last
  std::uint32_t count = 0;
  double last = 0.0;
  Trend trend = Trend::Flat;
};

struct WeekGroup {
  std::string rule;
  std::string why;
  std::string before;
  std::string after;
  std::uint32_t count = 0;
};

struct RuleCount {
  std::string rule;
  std::uint32_t count = 0;
};

struct MasterySummary {
  std::uint32_t rules = 0;
  std::uint32_t mastered = 0;
  double share = 0.0;
};

// floor((t + offset) / 86,400), saturated to 64 bits; NaN gives 0.
std::int64_t journal_day(double date, std::int32_t offset);

std::vector<RuleTrend> rule_trends(std::span<const JournalEntry> entrees, double now, std::int32_t offset,
                                   std::size_t limite);
std::vector<WeekGroup> week_groups(std::span<const JournalEntry> entrees, double now);
std::vector<RuleCount> rule_counts(std::span<const JournalEntry> entrees, std::size_t limite);
MasterySummary mastery_summary(std::span<const JournalEntry> entrees, double now, std::int32_t offset = 0);

}  // namespace vartel::core

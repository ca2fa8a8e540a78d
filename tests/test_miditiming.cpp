// SPDX-License-Identifier: MIT
// MidiTempoMap: the time of a tick under a whole tempo map, exact in 64 bits,
// whatever order the changes come in, with both forms of division.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "miditiming.h"

namespace {

using Changes = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

MidiTempoMap mapof(int division, const Changes& changes) {
  MidiTempoMap map(division);
  for (const auto& c : changes) map.settempo(c.first, c.second);
  return map;
}

TEST(MidiTempoMap, TimesAreExactUnderEveryKindOfMap) {
  struct Case {
    const char* name;
    int division;
    Changes changes;
    std::uint64_t tick;
    std::uint64_t want;  // microseconds
  };
  const Case cases[] = {
      // MidiRead::microsec(192, 500000) gives 999936 here.
      {"NoChangeMeans120BeatsPerMinute", 96, {}, 192, 1000000},
      {"ChangeAtTickZeroGovernsFromTheStart", 96, {{0, 1000000}}, 96, 1000000},
      {"ChangeHalfwayHonoured", 96, {{0, 500000}, {96, 1000000}}, 288, 500000 + 2000000},
      {"TickBeforeTheFirstChangeAtTheDefault", 96, {{96, 1000000}}, 48, 250000},
      {"TickOnAChangeEndsTheStretchBefore", 96, {{96, 1000000}}, 96, 500000},
      {"LaterOfTwoChangesAtOneTickCounts", 96, {{0, 250000}, {0, 1000000}}, 96, 1000000},
      {"ChangesOutOfOrderAreSorted", 96, {{192, 250000}, {0, 1000000}, {96, 2000000}}, 240,
       1000000 + 2000000 + 125000},
      {"LaterOfTwoChangesAtOneTickOutOfOrder", 96, {{96, 1}, {0, 250000}, {96, 1000000}}, 192,
       250000 + 1000000},
      {"StretchesRoundDownToTheMicrosecond", 7, {{0, 100}}, 1, 14},
      {"FarTickDoesNotWrap", 96, {}, std::uint64_t{1} << 40, 5726623061333333},
      {"SmpteTicksHaveAFixedLength", 0xE728, {{0, 1000000}}, 1000, 1000000},  // 25 fps, 40 ticks
      {"SmpteFarTickDoesNotWrap", 0xE728, {}, std::uint64_t{1} << 40, 1099511627776000},
      {"SmpteDropFrameRunsAt29Point97", 0xE301, {}, 30, 1001000},  // -29, 1 tick per frame
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapof(c.division, c.changes).microsec(c.tick), c.want) << c.name;
  }
}

TEST(MidiTempoMap, QueriesBetweenChangesSeeEveryChangeSoFar) {
  // As a reader meets them: a query after each change, one change early.
  MidiTempoMap map(96);
  EXPECT_EQ(map.microsec(96), 500000u);
  map.settempo(96, 1000000);
  EXPECT_EQ(map.microsec(192), 1500000u);
  map.settempo(48, 250000);  // from a later track, at an earlier tick
  EXPECT_EQ(map.microsec(192), 250000u + 125000u + 1000000u);
  EXPECT_EQ(map.tempoat(47), MidiTempoMap::defaulttempo);
  EXPECT_EQ(map.tempoat(50), 250000u);
  EXPECT_EQ(map.tempoat(1000), 1000000u);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_DOUBLE_EQ(map.seconds(192), 1.375);
}

TEST(MidiTempoMap, OnlyDivisionsWithALengthOfTickAreTimed) {
  EXPECT_TRUE(MidiTempoMap::timed(96));
  EXPECT_TRUE(MidiTempoMap::timed(0x7FFF));
  EXPECT_TRUE(MidiTempoMap::timed(0xE728));
  EXPECT_FALSE(MidiTempoMap::timed(0));
  EXPECT_FALSE(MidiTempoMap::timed(0xE700));  // SMPTE with no ticks per frame
}

TEST(MidiTempoMapDeathTest, UntimedDivisionFailsItsAssertion) {
  EXPECT_DEATH(MidiTempoMap(0), "Expression timed\\(division\\)");
  EXPECT_DEATH(MidiTempoMap(0xE700), "Expression timed\\(division\\)");
}

}  // namespace

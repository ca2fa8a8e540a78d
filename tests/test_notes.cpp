// SPDX-License-Identifier: MIT
// The notes of a song for the piano rolls: each note in its lane, and a
// reduced grid past a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "notes.h"

namespace {

using Rect = std::tuple<int, int, std::uint64_t, std::uint64_t>;  // lane, pitch, start, end

std::vector<Rect> rects(const quavora::Notes& n) {
  std::vector<Rect> out;
  for (const quavora::Note& r : n.notes) out.emplace_back(r.lane, r.pitch, r.start, r.end);
  std::sort(out.begin(), out.end());
  return out;
}

// Track 1 "Piano" plays C then E on channel 1; track 2 holds G on channel 2,
// struck again at 96 and never released.
Bytes pianosong() {
  return smf(1, 96, {bytes({0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o', 0x00, 0x90, 60, 64, 0x60, 0x80, 60, 64,
                            0x00, 0x90, 64, 64, 0x60, 0x80, 64, 64}) + endoftrack(),
                     bytes({0x00, 0x91, 67, 64, 0x60, 0x91, 67, 64, 0x60, 0x81, 67, 64}) + endoftrack()});
}

TEST(Notes, EachNoteSoundsInItsTrackFromItsNoteOnToItsNoteOffOrNextStroke) {
  TempDir dir;
  const quavora::Notes n = quavora::readnotes(dir.write("piano.mid", pianosong()));
  EXPECT_EQ(n.error, "");
  EXPECT_EQ(n.format, 1);
  EXPECT_EQ(n.division, 96);
  EXPECT_EQ(n.tracks, 2);
  EXPECT_EQ(n.names, (std::vector<std::string>{"", "Piano", ""}));
  EXPECT_EQ(n.sounds, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(n.reduced || n.partial || n.bychannel);
  EXPECT_EQ(n.length, 192u);
  EXPECT_EQ(n.low, 60);
  EXPECT_EQ(n.high, 67);
  EXPECT_EQ(rects(n), (std::vector<Rect>{{1, 60, 0, 96}, {1, 64, 96, 192}, {2, 67, 0, 96}, {2, 67, 96, 192}}));
}

TEST(Notes, AFormat0FilesLanesAreItsChannelsWhenAsked) {
  TempDir dir;
  const std::string path = dir.write(
      "zero.mid", smf(0, 96, {bytes({0x00, 0x90, 60, 64, 0x00, 0x93, 62, 64, 0x60, 0x80, 60, 0, 0x00, 0x83, 62, 0}) +
                              endoftrack()}));
  struct Case {
    bool channels;
    std::vector<Rect> want;
  };
  for (const Case& c : {Case{false, {{1, 60, 0, 96}, {1, 62, 0, 96}}}, Case{true, {{1, 60, 0, 96}, {4, 62, 0, 96}}}}) {
    quavora::NoteLimits limits;
    limits.channellanes = c.channels;
    const quavora::Notes n = quavora::readnotes(path, limits);
    EXPECT_EQ(n.bychannel, c.channels);
    EXPECT_EQ(rects(n), c.want) << c.channels;
  }
}

TEST(Notes, PastTheLimitTheNotesAreAGridAndPastTheEventsTheBeginning) {
  TempDir dir;
  const std::string path = dir.write("piano.mid", pianosong());
  quavora::NoteLimits limits;
  limits.notes = 1;
  limits.columns = 4;
  const quavora::Notes grid = quavora::readnotes(path, limits);
  EXPECT_TRUE(grid.reduced);
  EXPECT_FALSE(grid.partial);
  // Four columns of 64 ticks: each run of cells a lane sounds in, the last lane a cell heard.
  EXPECT_EQ(rects(grid), (std::vector<Rect>{{1, 60, 0, 128}, {1, 64, 64, 192}, {2, 67, 0, 192}}));
  EXPECT_EQ(grid.sounds, (std::vector<bool>{false, true, true}));

  limits = {};
  limits.events = 3;  // the name, C's note-on and G's
  const quavora::Notes beginning = quavora::readnotes(path, limits);
  EXPECT_TRUE(beginning.partial);
  EXPECT_EQ(beginning.length, 0u);
  EXPECT_EQ(rects(beginning), (std::vector<Rect>{{1, 60, 0, 0}, {2, 67, 0, 0}}));
}

TEST(Notes, ADamagedFileGivesTheNotesBeforeTheDamageAndItsReason) {
  TempDir dir;
  // A velocity above 127 at tick 96.
  const Bytes cut = smf(0, 96, {bytes({0x00, 0x90, 60, 64, 0x60, 0x80, 60, 64, 0x00, 0x90, 64, 0xC0, 0x60, 0x80, 64, 64}) +
                                endoftrack()});
  const quavora::Notes n = quavora::readnotes(dir.write("cut.mid", cut));
  EXPECT_NE(n.error, "");
  EXPECT_EQ(rects(n), (std::vector<Rect>{{1, 60, 0, 96}}));
}

}  // namespace

// SPDX-License-Identifier: MIT
// The merge of a file's tracks (MidiMerge), driven as its callers drive it:
// the order of the events, a track's end at its first End of Track (taken or
// not), the song's end, the reasons for a damaged file, and the repairs of
// a cut one. Each case is a good two-track file with some bytes edited.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "midierror.h"
#include "midimerge.h"
#include "midiread.h"

namespace {

// Notes where each track chunk's data begin and end.
class Scan : public MidiRead {
 public:
  Scan(const char* name, bool repair) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | (repair ? opt_repair : 0);
  }
  void track(int, long length, int) override {
    begin.push_back(getcurpos());
    end.push_back(getcurpos() + length);
  }
  std::vector<long> begin, end;
};

// A track's reader, with the conversions' options: names each event it decodes.
class Track : public MidiRead {
 public:
  Track(const char* name, std::FILE* f, bool repair) : MidiRead(name, f) {
    options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex | opt_rawchannel | opt_checkdata | opt_firstend |
               (repair ? opt_repair : 0);
  }
  void message(int status, const unsigned char*) override { hex(status); }
  // Near the file's end a note is decoded: its status is the one in force.
  void noteon(int, int, int) override { hex(lastcode_); }
  void noteoff(int, int, int) override { hex(lastcode_); }
  void meta(int what, int, const unsigned char*) override {
    hex(0xFF);
    decoded += " ";
    hex(what);
  }
  void sysex(int, const unsigned char*) override { hex(0xF0); }
  std::string decoded;

 private:
  void hex(int b) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", b);
    decoded += s;
  }
};

// What the merge of a file gave: "TICK TRACK EVENT" lines, the reason it
// stopped ("" when it did not), the repairs ("KIND TRACK FIRST COUNT") and
// the song's end.
struct Merged {
  std::vector<std::string> events;
  std::string reason;
  std::vector<std::string> mends;
  std::uint64_t songend = 0;
};

Merged merged(const Bytes& file, int options) {
  TempDir dir;
  const std::string path = dir.write("song.mid", file);
  const bool repair = (options & MidiMerge::opt_repair) != 0;
  Scan scan(path.c_str(), repair);
  Merged out;
  try {
    EXPECT_EQ(scan.run(), 1);
  } catch (const MidiTruncated& e) {  // a file cut inside an event of its last chunk, without repair
    out.reason = e.what();
    return out;
  }
  MidiMerge m(scan, scan.begin, scan.end, 1, options);
  try {
    m.start([&](int) { return std::make_unique<Track>(path.c_str(), scan.getf(), repair); });
    while (m.pending()) {
      const int i = m.next();
      Track& r = *m.reader<Track>(i);
      const std::string at = std::to_string(m.time(i)) + " " + std::to_string(i + 1) + " ";
      r.decoded.clear();
      m.take(i, [&] {
        const unsigned char* data;
        if (const int status = r.getmessage(data))
          r.message(status, data);  // the fast path, as the conversion takes it
        else
          m.run(i);
      });
      out.events.push_back(at + r.decoded);
    }
  } catch (const midiio::Error& e) {
    out.reason = e.what();
  }
  for (int i = 0; i < m.count(); ++i) {
    if (const MidiRead* r = m.reader(i)) {
      for (int k = 0; k < r->getmendcount(); ++k) {
        const MidiRead::Mend& e = r->getmend(k);
        out.mends.push_back(std::to_string(e.kind) + " " + std::to_string(e.track) + " " + std::to_string(e.first) +
                            " " + std::to_string(e.count));
      }
    }
  }
  out.songend = m.songend();
  return out;
}

const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
// A text at 0 and 96; notes at 0, 48, 96 and 144, with running status.
const Bytes track1 = Bytes{0x00, 0xFF, 0x03, 0x01, 0x41, 0x60, 0xFF, 0x01, 0x01, 0x42} + eot;
const Bytes track2 = Bytes{0x00, 0x90, 0x3C, 0x40, 0x30, 0x3C, 0x00, 0x30, 0x3E, 0x40, 0x30, 0x3E, 0x00} + eot;
const Bytes good = smf(1, 96, {track1, track2});
// Where track 2's data begin in the file.
constexpr long body2 = 14 + 8 + 14 + 8;

// track2 as `body`, its chunk's length said to be `length` (-1: its own).
Bytes withtrack2(const Bytes& body, long length = -1) {
  Bytes file = smf(1, 96, {track1, body});
  if (length >= 0) {
    for (int k = 0; k < 4; ++k) file[body2 - 4 + k] = static_cast<unsigned char>(length >> (24 - 8 * k));
  }
  return file;
}

TEST(MidiMerge, TicksOrderTheTracksAndTheLowerTrackGoesFirstAmongEqualTicks) {
  // The conversion ends a track at its End of Track without taking it.
  const Merged m = merged(good, 0);
  EXPECT_EQ(m.reason, "");
  EXPECT_EQ(m.events, (std::vector<std::string>{"0 1 FF 03", "0 2 90", "48 2 90", "96 1 FF 01", "96 2 90", "144 2 90"}));
  EXPECT_EQ(m.songend, 144u);
  EXPECT_TRUE(m.mends.empty());
  // The loop takes each End of Track as its track's last event.
  EXPECT_EQ(merged(good, MidiMerge::opt_takeends).events,
            (std::vector<std::string>{"0 1 FF 03", "0 2 90", "48 2 90", "96 1 FF 01", "96 1 FF 2F", "96 2 90",
                                      "144 2 90", "144 2 FF 2F"}));
}

TEST(MidiMerge, SongEndsAtTheLatestEndOfTrack) {
  // Track 1 pauses 500 ticks before its End of Track.
  const Bytes longer = Bytes{0x00, 0xFF, 0x03, 0x01, 0x41, 0x83, 0x74, 0xFF, 0x2F, 0x00};
  const Merged m = merged(smf(1, 96, {longer, track2}), 0);
  EXPECT_EQ(m.events, (std::vector<std::string>{"0 1 FF 03", "0 2 90", "48 2 90", "96 2 90", "144 2 90"}));
  EXPECT_EQ(m.songend, 500u);
}

TEST(MidiMerge, TrackEndsAtItsFirstEndOfTrack) {
  // A second End of Track and a stray byte behind the first are left out
  // and logged, whether the End of Track is taken or not.
  for (int options : {0, int{MidiMerge::opt_takeends}}) {
    const Merged m = merged(withtrack2(track2 + eot + Bytes{0x00}), options);
    EXPECT_EQ(m.reason, "");
    EXPECT_EQ(m.events.back(), options ? "144 2 FF 2F" : "144 2 90");
    const long behind = body2 + static_cast<long>(track2.size());
    EXPECT_EQ(m.mends, (std::vector<std::string>{std::to_string(MidiRead::Mend::behindend) + " 2 " +
                                                 std::to_string(behind) + " 5"}));
  }
  // An End of Track as a track's first event is always taken.
  EXPECT_EQ(merged(smf(1, 96, {eot, track2}), 0).events.front(), "0 1 FF 2F");
}

struct Damage {
  const char* name;
  Bytes file;
  std::string reason;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class Damaged : public ::testing::TestWithParam<Damage> {};

Bytes edited(std::size_t at, unsigned char value) {
  Bytes b = track2;
  b[at] = value;
  return withtrack2(b);
}

const std::string at2 = "track 2, byte offset ";

TEST_P(Damaged, SameReasonTakingEndsOrNot) {
  for (int options : {0, int{MidiMerge::opt_takeends}}) {
    const Merged m = merged(GetParam().file, options);
    EXPECT_EQ(m.reason, GetParam().reason) << "options " << options;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MidiMerge, Damaged,
    ::testing::Values(
        Damage{"UndefinedStatus", edited(1, 0xF4), at2 + std::to_string(body2 + 1) + ": undefined status byte F4"},
        Damage{"DataByteAbove127", edited(3, 0x80),
               at2 + std::to_string(body2 + 1) + ": a channel message has a data byte above 127"},
        Damage{"DeltaTimeWithoutEvent", withtrack2(Bytes{0x00, 0x90, 0x3C, 0x40, 0x30}),
               at2 + std::to_string(body2 + 4) + ": a delta time at the end of the track chunk has no event"},
        Damage{"EventPastItsChunk", withtrack2(Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40}, 7),
               at2 + std::to_string(body2 + 5) + ": the event runs past the end of its track chunk"},
        Damage{"EndOfTrackPastItsChunk",
               withtrack2(Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x05, 0, 0, 0, 0, 0}, 8),
               at2 + std::to_string(body2 + 5) + ": the event runs past the end of its track chunk"},
        Damage{"FileEndsInsideAnEvent", truncated(good, 2),
               "track 2: the chunk claims " + std::to_string(track2.size()) + " bytes; " +
                   std::to_string(track2.size() - 2) + " are left"},
        Damage{"ChunkClaimsBytesBehindItsEndOfTrackThatTheFileLacks",
               withtrack2(track2, static_cast<long>(track2.size()) + 10),
               "track 2: the chunk claims " + std::to_string(track2.size() + 10) + " bytes; " +
                   std::to_string(track2.size()) + " are left"},
        Damage{"LoneEndOfTrackCutByTheFileEnd", truncated(smf(1, 96, {track1, eot}), 1),
               "track 2: the chunk claims " + std::to_string(eot.size()) + " bytes; " +
                   std::to_string(eot.size() - 1) + " are left"}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// Under repair a track cut by the file's end keeps its whole events and
// ends there; the cut event, or a lone delta time, is left out and logged.
struct Cut {
  const char* name;
  std::size_t by;          // bytes cut off the good file's end
  std::size_t events;      // notes of track 2 kept
  std::vector<std::pair<MidiRead::Mend::Kind, long>> mends;  // kind and place within track 2's data
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class Repaired : public ::testing::TestWithParam<Cut> {};

TEST_P(Repaired, KeepsTheWholeEvents) {
  const Cut& c = GetParam();
  const Merged m = merged(truncated(good, c.by), MidiMerge::opt_repair);
  EXPECT_EQ(m.reason, "");
  const std::vector<std::string> notes = {"0 2 90", "48 2 90", "96 2 90", "144 2 90"};
  std::vector<std::string> track2events;
  for (const std::string& e : m.events)
    if (e.compare(e.find(' '), 3, " 2 ") == 0) track2events.push_back(e);
  EXPECT_EQ(track2events, std::vector<std::string>(notes.begin(), notes.begin() + c.events));
  std::vector<std::string> want;
  for (const auto& [kind, at] : c.mends)
    want.push_back(std::to_string(kind) + " 2 " + std::to_string(body2 + at) + " 1");
  EXPECT_EQ(m.mends, want);
  // Without repair the same file is damaged.
  EXPECT_NE(merged(truncated(good, c.by), 0).reason, "");
}

using Mend = MidiRead::Mend;

INSTANTIATE_TEST_SUITE_P(
    MidiMerge, Repaired,
    ::testing::Values(Cut{"InsideTheEndOfTrack", 1, 4, {{Mend::noend, 14}}},
                      Cut{"InsideTheEndOfTracksType", 2, 4, {{Mend::noend, 14}}},
                      Cut{"BehindTheEndOfTracksDeltaTime", 3, 4, {{Mend::lonedelta, 13}, {Mend::noend, 14}}},
                      Cut{"BehindAWholeEvent", 4, 4, {{Mend::noend, 13}}},
                      Cut{"InsideANote", 5, 3, {{Mend::noend, 11}}},
                      Cut{"BehindANotesDeltaTime", 6, 3, {{Mend::lonedelta, 10}, {Mend::noend, 11}}}),
    [](const ::testing::TestParamInfo<Cut>& i) { return std::string(i.param.name); });

// What the merge mends behind a delta time under repair, before the event:
// data bytes with no status byte to use go, and the event behind them takes
// the delta time written right before its status byte; a meta event of a
// fixed length cut by its chunk's end goes with its delta time and ends the
// track. Without repair the same file is damaged.
struct Ahead {
  const char* name;
  Bytes track;                                // track 2's data
  std::vector<std::string> events;            // track 2's events under repair
  std::vector<std::pair<MidiRead::Mend::Kind, std::pair<long, long>>> mends;  // kind, place in track 2's data, count
};

// Track 2's events but its End of Track, which opt_takeends gives.
std::vector<std::string> eventsof2(const Merged& m) {
  std::vector<std::string> events;
  for (const std::string& e : m.events)
    if (e.compare(e.find(' '), 3, " 2 ") == 0 && e.compare(e.size() - 5, 5, "FF 2F") != 0) events.push_back(e);
  return events;
}

void PrintTo(const Ahead& a, std::ostream* os) { *os << a.name; }

class MendedAhead : public ::testing::TestWithParam<Ahead> {};

TEST_P(MendedAhead, TheEventBehindKeepsItsTime) {
  const Ahead& c = GetParam();
  for (int options : {int{MidiMerge::opt_repair}, MidiMerge::opt_repair | MidiMerge::opt_takeends}) {
    const Merged m = merged(withtrack2(c.track), options);
    EXPECT_EQ(m.reason, "") << "options " << options;
    EXPECT_EQ(eventsof2(m), c.events) << "options " << options;
    std::vector<std::string> want;
    for (const auto& [kind, place] : c.mends)
      want.push_back(std::to_string(kind) + " 2 " + std::to_string(body2 + place.first) + " " +
                     std::to_string(place.second));
    EXPECT_EQ(m.mends, want) << "options " << options;
    EXPECT_NE(merged(withtrack2(c.track), options & ~MidiMerge::opt_repair).reason, "") << "options " << options;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MidiMerge, MendedAhead,
    ::testing::Values(
        // 3C 40 stand where an event should; the note behind them is at 48,
        // the delta time written before it, not at 5 + 48.
        Ahead{"DataBytesWithNoStatus",
              Bytes{0x05, 0x3C, 0x40, 0x30, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40} + eot,
              {"48 2 90", "96 2 80"},
              {{Mend::orphandata, {0, 3}}}},
        // A tempo whose chunk ends inside its data.
        Ahead{"FixedLengthMetaCut", Bytes{0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07},
              {"0 2 90", "48 2 80"},
              {{Mend::cutfixed, {9, 1}}, {Mend::noend, {13, 1}}}}),
    [](const ::testing::TestParamInfo<Ahead>& i) { return std::string(i.param.name); });

TEST(MidiMerge, TrackWithoutEndOfTrackEndsBehindItsLastEventAndIsNoted) {
  // Noted with or without repair, the End of Track taken or not.
  const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40};
  for (int options : {0, int{MidiMerge::opt_repair}, int{MidiMerge::opt_takeends}}) {
    const Merged m = merged(withtrack2(notes), options);
    EXPECT_EQ(m.reason, "") << "options " << options;
    EXPECT_EQ(eventsof2(m).back(), "48 2 80") << "options " << options;
    EXPECT_EQ(m.mends, (std::vector<std::string>{std::to_string(Mend::noend) + " 2 " + std::to_string(body2 + 8) + " 1"}))
        << "options " << options;
  }
}

TEST(MidiMerge, EmptyChunksHoldNoEvents) {
  const Merged m = merged(smf(1, 96, {{}, track2, {}}), 0);
  EXPECT_EQ(m.reason, "");
  EXPECT_EQ(m.events, (std::vector<std::string>{"0 2 90", "48 2 90", "96 2 90", "144 2 90"}));
}

}  // namespace

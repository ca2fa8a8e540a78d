// SPDX-License-Identifier: MIT
// Damaged files and readings that are no damage: each case is one track body
// edited from a good one, taken as track 2 of a format 1 file (the merge) and
// as the track of a format 0 file (the split), and copied. Without repair the
// file is refused as before (or, for a reading that is no damage, converted);
// with repair it is converted, each repair said with its track and byte
// offset, and the output must be what the independent cross-check finds in
// the file as repaired ("fixed"), well formed on its bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "convertjob.h"
#include "eventlines.h"
#include "fixtures.h"
#include "job.h"
#include "paths.h"

using quavora::Outcome;

namespace {

const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
const Bytes good = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;

// Where the body of the track under test begins: behind the header, and in
// a merge's input behind the good first track too.
constexpr long splitbody = 14 + 8;
const long mergebody = 14 + 8 + static_cast<long>(good.size()) + 8;

// A report line with "{track}" and "{at}" standing for the track and for the
// byte offset `at` within the body.
struct Line {
  const char* text;
  long at;
};

struct RepairCase {
  const char* name;
  Bytes bad;             // the damaged track body
  std::size_t cut;       // bytes cut off the end of the file (a cut download)
  const char* refused;   // part of the reason without repair; "" when it converts without
  std::vector<Line> plainnotes;  // the report lines without repair, when it converts
  std::vector<Line> notes;       // the report lines with repair
  Bytes fixed;           // the track body as the repaired file holds it
  friend void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::string> lines(const std::vector<Line>& ls, int track, long base) {
  std::vector<std::string> out;
  for (const Line& l : ls) {
    std::string s = l.text;
    for (std::size_t p; (p = s.find("{track}")) != std::string::npos;) s.replace(p, 7, std::to_string(track));
    for (std::size_t p; (p = s.find("{at}")) != std::string::npos;) s.replace(p, 4, std::to_string(base + l.at));
    out.push_back(s);
  }
  return out;
}

const RepairCase cases[] = {
    {"PitchBendFirstByteAbove127", Bytes{0x00, 0xE0, 0xE7, 0x2D} + eot, 0,
     "a channel message has a data byte above 127", {},
     {{"track {track}: 1 data byte above 127 clipped to 127 (at byte offset {at})", 1}},
     Bytes{0x00, 0xE0, 0x7F, 0x2D} + eot},
    {"DataBytesAbove127Counted", Bytes{0x00, 0xB0, 0x07, 0xFF, 0x00, 0x90, 0x3C, 0xC0, 0x10, 0x80, 0x3C, 0x40} + eot, 0,
     "a channel message has a data byte above 127", {},
     {{"track {track}: 2 data bytes above 127 clipped to 127 (first at byte offset {at})", 1}},
     Bytes{0x00, 0xB0, 0x07, 0x7F, 0x00, 0x90, 0x3C, 0x7F, 0x10, 0x80, 0x3C, 0x40} + eot},
    {"TimeCodeLeftOutWithItsDataByte", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF1, 0x21, 0x10, 0x80, 0x3C, 0x40} + eot, 0,
     "F1 (MIDI time code) is not allowed in a file", {},
     {{"track {track}: left out 1 status byte that a file cannot hold (F1, F4, F5, F9, FD), with its data (at byte "
       "offset {at})",
       5}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot},
    {"UndefinedStatusLeftOutRunningStatusKept", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4, 0x10, 0x3C, 0x00} + eot, 0,
     "undefined status byte F4", {},
     {{"track {track}: left out 1 status byte that a file cannot hold (F1, F4, F5, F9, FD), with its data (at byte "
       "offset {at})",
       5}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x90, 0x3C, 0x00} + eot},
    // Data bytes with no status byte to use are left out up to the next
    // status byte, whose event takes the delta time written right before it:
    // what was read as a delta time in front of them is damage too.
    {"TrackStartingWithDataBytes", Bytes{0x00, 0x3C, 0x40, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot, 0,
     "data byte without running status", {},
     {{"track {track}: left out 2 data bytes with no status byte to use (first at byte offset {at})", 0}},
     Bytes{0x40, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot},
    // A note-on that lost its status byte: the note-off keeps its tick.
    {"StatusByteLostAtTheTrackStart", Bytes{0x00, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot, 0,
     "data byte without running status", {},
     {{"track {track}: left out 3 data bytes with no status byte to use (first at byte offset {at})", 0}},
     Bytes{0x60, 0x80, 0x3C, 0x40} + eot},
    // The length field says 2 where the text has 3 letters: the third is
    // read as a delta time, and the byte behind it has no status to use.
    {"BytesBehindAMetaEventWithTooShortALength",
     Bytes{0x00, 0xFF, 0x03, 0x02, 'A', 'B', 'C', 0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot, 0,
     "data byte without running status", {},
     {{"track {track}: left out 1 data byte with no status byte to use (at byte offset {at})", 6}},
     Bytes{0x00, 0xFF, 0x03, 0x02, 'A', 'B', 0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot},
    // A track name that claims 10 bytes for "Synth Brass 2": "s" (115 ticks)
    // would be read as a delta time; every event stays at its tick.
    {"TrackNameLongerThanItsLengthKeepsTheTiming",
     Bytes{0x00, 0xFF, 0x03, 0x0A, 'S', 'y', 'n', 't', 'h', ' ', 'B', 'r', 'a', 's', 's', ' ', '2', 0x00, 0xC0, 0x3E, 0x00,
           0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} +
         eot,
     0, "data byte without running status", {},
     {{"track {track}: left out 3 data bytes with no status byte to use (first at byte offset {at})", 14}},
     Bytes{0x00, 0xFF, 0x03, 0x0A, 'S', 'y', 'n', 't', 'h', ' ', 'B', 'r', 'a', 's', 0x00, 0xC0, 0x3E, 0x00, 0x90, 0x3C,
           0x40, 0x60, 0x80, 0x3C, 0x40} +
         eot},
    // The delta time behind the damage has two bytes; 83 cannot begin a
    // note-off there, since a byte above 127 follows the one behind it.
    {"LongDeltaTimeBehindTheDamage", Bytes{0x00, 0xFF, 0x03, 0x01, 'a', 'b', 'c', 0x83, 0x60, 0x90, 0x3C, 0x40} + eot, 0,
     "data byte without running status", {},
     {{"track {track}: left out 2 data bytes with no status byte to use (first at byte offset {at})", 5}},
     Bytes{0x00, 0xFF, 0x03, 0x01, 'a', 0x83, 0x60, 0x90, 0x3C, 0x40} + eot},
    // Up to the chunk's end: no event, and no delta time, behind the name.
    {"DataBytesUpToTheChunksEnd", Bytes{0x00, 0xFF, 0x03, 0x01, 'a', 'b', 'c'}, 0, "data byte without running status", {},
     {{"track {track}: left out 2 data bytes with no status byte to use (first at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0xFF, 0x03, 0x01, 'a'} + eot},
    {"MetaEventPastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x10, 'a', 'b', 'c'}, 0,
     "the file ends early", {},
     {{"track {track}: cut 1 meta event that ran past the track chunk at its end (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'} + eot},
    // A meta event of a fixed length cut short would mean something else: it
    // is left out with its delta time.
    {"TempoPastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x51, 0x03, 0x07, 0xA1}, 0, "the file ends early", {},
     {{"track {track}: left out 1 meta event of a fixed length that ran past the track chunk (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40} + eot},
    {"TimeSignaturePastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x58, 0x04, 0x04}, 0, "the file ends early",
     {},
     {{"track {track}: left out 1 meta event of a fixed length that ran past the track chunk (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40} + eot},
    {"KeySignatureCutInItsLengthField", Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x59}, 0, "the file ends early", {},
     {{"track {track}: left out 1 meta event of a fixed length that ran past the track chunk (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40} + eot},
    // A cut download that ends inside a tempo.
    {"FileCutInsideATempo", Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + eot, 7,
     "the chunk claims", {},
     {{"track {track}: the file ends 7 bytes short of the track chunk's end: its whole events kept, ended there with "
       "an End of Track",
       0},
      {"track {track}: left out 1 meta event of a fixed length that ran past the track chunk (at byte offset {at})", 5}},
     Bytes{0x00, 0x90, 0x3C, 0x40} + eot},
    // A cut message gets its closing F7, so that no device waits for it.
    {"SystemExclusivePastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x10, 0x43, 0x12}, 0,
     "system exclusive message runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive message that ran past the track chunk at its end, closed with F7 (at "
       "byte offset {at})",
       5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7} + eot},
    {"SystemExclusiveCutBehindItsF7", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x10, 0x43, 0x12, 0xF7}, 0,
     "system exclusive message runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive event that ran past the track chunk at its end (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7} + eot},
    {"SystemExclusiveCutInItsLengthField", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x10}, 0,
     "system exclusive message runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive message that ran past the track chunk at its end, closed with F7 (at "
       "byte offset {at})",
       5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7} + eot},
    // An F7 event may be an escape, which has no F7 to close it.
    {"EscapePastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x10, 0x43, 0x12}, 0,
     "F7 event runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive event that ran past the track chunk at its end (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x02, 0x43, 0x12} + eot},
    // Longer than the reader's window: streamed, with the rewritten length.
    {"LongSystemExclusivePastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0} + vlq(3000) + fill(1500, 0x11), 0,
     "system exclusive message runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive message that ran past the track chunk at its end, closed with F7 (at "
       "byte offset {at})",
       5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0} + vlq(1501) + fill(1500, 0x11) + Bytes{0xF7} + eot},
    // A cut download: the file ends inside the last note-on, which is left
    // out with its delta time; the End of Track follows the last whole event.
    {"TrackCutByTheEndOfTheFile", Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x40} + eot, 5,
     "the chunk claims", {},
     {{"track {track}: the file ends 5 bytes short of the track chunk's end: its whole events kept, ended there with "
       "an End of Track",
       0}},
     good},
    // The chunk's length claims bytes behind its End of Track that the file
    // does not have: a cut file, whose music is whole.
    {"ChunkCutBehindItsEndOfTrack", good + fill(10, 0x00), 10, "the chunk claims", {},
     {{"track {track}: the file ends 10 bytes short of the track chunk's end: its whole events kept, ended there with "
       "an End of Track",
       0}},
     good},
    // Converted without repair too, and said.
    {"NoEndOfTrack", Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40}, 0, "",
     {{"track {track}: no End of Track: one added at its last event", 0}},
     {{"track {track}: no End of Track: one added at its last event", 0}}, good},
    // Readings that are no damage: converted with or without repair.
    {"StrayByteBehindTheEndOfTrack", good + Bytes{0x00}, 0, "",
     {{"track {track}: left out 1 byte behind its End of Track", 0}},
     {{"track {track}: left out 1 byte behind its End of Track", 0}}, good},
    {"TwoEndsOfTrack", good + Bytes{0x40, 0xFF, 0x2F, 0x00}, 0, "",
     {{"track {track}: left out 4 bytes behind its End of Track", 0}},
     {{"track {track}: left out 4 bytes behind its End of Track", 0}}, good},
};

class Repairs : public ::testing::TestWithParam<RepairCase> {};

// Converts `file` without and with repair and checks both outcomes; `what` is
// the conversion ("merge" or "split"), `fixed` the file as repaired.
void expectrepaired(const RepairCase& c, const Bytes& file, const Bytes& fixed, const char* what, int track, long base) {
  const char* sub = std::string(what) == "merge" ? "FORMAT0" : "FORMAT1";
  {
    convertjob::Job job;
    const Outcome o = job.convert("song.mid", file);
    if (*c.refused) {
      EXPECT_EQ(o.kind, Outcome::failed);
      EXPECT_NE(o.reason.find(c.refused), std::string::npos) << o.reason;
      EXPECT_EQ(job.dir.list(std::string("root/") + sub), std::vector<std::string>{});
    } else {
      ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
      EXPECT_EQ(o.notes, lines(c.plainnotes, track, base));
    }
  }
  convertjob::Job job;
  job.settings.repair = true;
  const Outcome o = job.convert("song.mid", file);
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(o.notes, lines(c.notes, track, base));
  writefile(job.dir.file("fixed.mid"), fixed);
  std::string report;
  EXPECT_EQ(convertjob::crosscheck(what, job.dir.file("fixed.mid"), o.output, &report), 0) << report;
}

TEST_P(Repairs, Merge) {
  const RepairCase& c = GetParam();
  expectrepaired(c, truncated(smf(1, 96, {good, c.bad}), c.cut), smf(1, 96, {good, c.fixed}), "merge", 2, mergebody);
}

TEST_P(Repairs, Split) {
  const RepairCase& c = GetParam();
  expectrepaired(c, truncated(smf(0, 96, {c.bad}), c.cut), smf(0, 96, {c.fixed}), "split", 1, splitbody);
}

// The damaged track first, another chunk behind it: what a repair reads or
// adds at its chunk's end comes from the chunk, not from the next one.
TEST_P(Repairs, MergeWithATrackBehind) {
  const RepairCase& c = GetParam();
  if (c.cut > 0) GTEST_SKIP() << "cut by the file's end, which the last track reaches";
  convertjob::Job job;
  job.settings.repair = true;
  const Outcome o = job.convert("song.mid", smf(1, 96, {c.bad, good}));
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(o.notes, lines(c.notes, 1, splitbody));
  writefile(job.dir.file("fixed.mid"), smf(1, 96, {c.fixed, good}));
  std::string report;
  EXPECT_EQ(convertjob::crosscheck("merge", job.dir.file("fixed.mid"), o.output, &report), 0) << report;
}

// The events in a loop read as the conversions read: without repair they
// stop where the conversions refuse, and with repair give the events of the
// file as repaired (a missing End of Track is added by the conversions, not
// the loop).
TEST_P(Repairs, Loop) {
  const RepairCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.write("in.mid", truncated(smf(1, 96, {good, c.bad}), c.cut));
  const std::string fixed = dir.write("fixed.mid", smf(1, 96, {good, c.fixed}));
  std::string reason;
  try {
    pulled(in);
  } catch (const midiio::Error& e) {
    reason = e.what();
  }
  if (*c.refused)
    EXPECT_NE(reason.find(c.refused), std::string::npos) << reason;
  else
    EXPECT_EQ(reason, "");
  EXPECT_EQ(withoutends(pulled(in, 0, midiio::Events::defaults | MidiRead::opt_repair)), withoutends(pulled(fixed)));
}

// The copy refuses what the conversions refuse, and repairs it with --repair:
// in its own format, each track as repaired.
TEST_P(Repairs, Copy) {
  const RepairCase& c = GetParam();
  TempDir dir;
  dir.write("in.mid", truncated(smf(1, 96, {good, c.bad}), c.cut));
  dir.write("fixed.mid", smf(1, 96, {good, c.fixed}));
  const clirun::CliRun plain = clirun::cli(dir.path(), "copy in.mid out.mid");
  if (*c.refused) {
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find(c.refused), std::string::npos) << plain.err;
    EXPECT_FALSE(exists(dir.file("out.mid")));
  } else {
    EXPECT_EQ(plain.status, 0) << plain.err;
  }
  const clirun::CliRun r = clirun::cli(dir.path(), "copy --repair in.mid out.mid");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = "in.mid: copied: out.mid\n";
  for (const std::string& l : lines(c.notes, 2, mergebody)) want += "in.mid: " + l + "\n";
  EXPECT_EQ(r.out, want);
  const std::string command = std::string(testpaths::python()) + " '" + testpaths::source("tests/tools/copycheck.py") +
                              "' '" + dir.file("fixed.mid") + "' '" + dir.file("out.mid") + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repairs, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// The well-formedness check itself finds what a repair must mend.
TEST(Repair, CrossCheckFindsDamageInAnOutput) {
  TempDir dir;
  for (const RepairCase& c : cases) {
    if (!*c.refused && c.plainnotes.empty()) continue;  // no damage a file may not hold
    const std::string path = dir.write("bad.mid", truncated(smf(1, 96, {good, c.bad}), c.cut));
    std::string report;
    EXPECT_EQ(convertjob::crosscheck("wellformed", path, "", &report), 1) << c.name;
    const std::string fixed = dir.write("fixed.mid", smf(1, 96, {good, c.fixed}));
    EXPECT_EQ(convertjob::crosscheck("wellformed", fixed, "", &report), 0) << c.name << ": " << report;
  }
}

// The copy under a channel map refuses a data byte above 127 rather than
// write it into the output.
TEST(Repair, CopyUnderAMapRefusesADataByteAbove127) {
  TempDir dir;
  dir.write("in.mid", smf(1, 96, {good, Bytes{0x00, 0xB0, 0x07, 0xFF} + eot}));
  const clirun::CliRun r = clirun::cli(dir.path(), "copy --map 1=2 in.mid out.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("track 2, byte offset 43: a channel message has a data byte above 127"), std::string::npos)
      << r.err;
  EXPECT_FALSE(exists(dir.file("out.mid")));
  const clirun::CliRun fixed = clirun::cli(dir.path(), "copy --repair --map 1=2 in.mid out.mid");
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(readfile(dir.file("out.mid")), smf(1, 96, {Bytes{0x00, 0x91, 0x3C, 0x40, 0x60, 0x81, 0x3C, 0x40} + eot,
                                                      Bytes{0x00, 0xB1, 0x07, 0x7F} + eot}));
}

// A track chunk beyond the header's count whose events do not decode (the
// data a sequencer keeps for itself) is left out and said; the announced
// tracks are converted.
TEST(Repair, UndecodableExtraChunkIsLeftOut) {
  const Bytes extra = Bytes{0x00, 0xF4, 0x55, 0x66} + eot;
  {
    convertjob::Job job;
    const Outcome o = job.convert("x.mid", mthd(1, 1, 96) + mtrk(good) + mtrk(extra));
    ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
    EXPECT_EQ(o.notes, std::vector<std::string>{"left out track chunk 2, which the header does not announce and whose "
                                                "events cannot be decoded (byte offset 43: undefined status byte F4)"});
    EXPECT_EQ(job.result("FORMAT0", "x.mid"), smf(0, 96, {good}));
  }
  {
    convertjob::Job job;
    const Outcome o = job.convert("x.mid", mthd(0, 1, 96) + mtrk(good) + mtrk(extra));
    ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
    EXPECT_EQ(o.notes.size(), 1u);
    writefile(job.dir.file("fixed.mid"), smf(0, 96, {good}));
    std::string report;
    EXPECT_EQ(convertjob::crosscheck("split", job.dir.file("fixed.mid"), o.output, &report), 0) << report;
  }
}

// One at the end of the file whose last event runs past it (and past the
// file), though its length fits the file, is such a chunk, not a cut file.
TEST(Repair, ExtraChunkWhoseEventRunsPastItIsLeftOut) {
  const Bytes extra = {0x00, 0xFF, 0x7F, 0x08, 0x01, 0x02, 0x03, 0x04};  // 8 bytes claimed, 4 there
  for (const int format : {1, 0}) {
    convertjob::Job job;
    const Outcome o = job.convert("x.mid", mthd(format, 1, 96) + mtrk(good) + mtrk(extra));
    ASSERT_EQ(o.kind, Outcome::converted) << format << ": " << o.reason;
    EXPECT_EQ(o.notes, std::vector<std::string>{"left out track chunk 2, which the header does not announce and whose "
                                                "events cannot be decoded (byte offset 43: the event runs past the end "
                                                "of its track chunk)"})
        << format;
  }
  // Cut by the file's end, the same chunk is a cut track.
  convertjob::Job job;
  const Bytes cut = mthd(1, 1, 96) + mtrk(good) + truncated(mtrk(good), 2);
  EXPECT_EQ(job.convert("c.mid", cut).kind, Outcome::failed);
}

// One that decodes is converted as before: the merge takes it, the split
// refuses a second track.
TEST(Repair, DecodableExtraChunkIsConvertedAsBefore) {
  convertjob::Job job;
  const Outcome o = job.convert("x.mid", mthd(1, 1, 96) + mtrk(good) + mtrk(good));
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(o.notes, std::vector<std::string>{"the header announces 1 track, the file holds 2: all 2 converted"});
  EXPECT_EQ(job.convert("y.mid", mthd(0, 1, 96) + mtrk(good) + mtrk(good)).kind, Outcome::failed);
}

// Under repair a format 0 file of several track chunks is the format 1 file
// it is, and is merged.
TEST(Repair, FormatZeroWithSeveralTracksIsMergedUnderRepair) {
  convertjob::Job job;
  const Bytes second = Bytes{0x30, 0x91, 0x40, 0x40} + eot;
  const Bytes file = mthd(0, 1, 96) + mtrk(good) + mtrk(second);
  EXPECT_EQ(job.convert("s.mid", file).kind, Outcome::failed);
  job.settings.repair = true;
  const Outcome o = job.convert("s.mid", file);
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(o.output, job.root() + "/FORMAT0/s.mid");
  EXPECT_EQ(o.notes, (std::vector<std::string>{"the header says format 0, but the file holds 2 track chunks: read as format 1",
                                               "the header announces 1 track, the file holds 2: all 2 converted"}));
  writefile(job.dir.file("f1.mid"), smf(1, 96, {good, second}));
  std::string report;
  EXPECT_EQ(convertjob::crosscheck("merge", job.dir.file("f1.mid"), o.output, &report), 0) << report;
}

struct RefusedCase {
  const char* name;
  Bytes file;
  const char* reason;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

Bytes renamed(Bytes b, std::size_t at) {
  b[at] = 'X';
  return b;
}

// What cannot be repaired stays refused, with or without repair, and says
// precisely why.
class Unrepairable : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Unrepairable, IsRefusedWithItsReason) {
  for (bool on : {false, true}) {
    convertjob::Job job;
    job.settings.repair = on;
    const Outcome o = job.convert("u.mid", GetParam().file);
    EXPECT_EQ(o.kind, Outcome::failed) << on;
    EXPECT_EQ(o.reason, GetParam().reason) << on;
  }
}

// A line break turned into CR LF inside track 1 shifts the next chunk's head.
Bytes textmode() {
  Bytes b = smf(1, 96, {good, good});
  const std::size_t second = 14 + 8 + good.size();
  b.insert(b.begin() + static_cast<long>(second), {0x0D, 0x0A});
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unrepairable,
    ::testing::Values(
        RefusedCase{"OnlyTrackChunkRenamed", renamed(smf(0, 96, {good}), 14),
                    "the header announces 1 track, but the file holds no track chunk: there is nothing to convert"},
        RefusedCase{"HeaderCutShort", truncated(mthd(1, 1, 96), 3),
                    "the file ends early: 6 bytes needed at byte offset 8, but the file has only 11 bytes"},
        RefusedCase{"ChunkLengthShiftedByATextModeTransfer", textmode(),
                    "byte offset 34: chunk 2 ('0x0D0A4D54') claims 1,919,614,976 bytes; 14 are left"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Every LF byte turned into CR LF, as a text-mode transfer does.
Bytes crlf(const Bytes& b) {
  Bytes out;
  for (unsigned char c : b) {
    if (c == 0x0A) out.push_back(0x0D);
    out.push_back(c);
  }
  return out;
}

// A real song and a format 0 file with a line break in each place a byte can
// hold one (a delta time, a note, a velocity, a length, a text, a division).
struct TextModeCase {
  const char* name;
  Bytes song;
  friend void PrintTo(const TextModeCase& c, std::ostream* os) { *os << c.name; }
};

class TextMode : public ::testing::TestWithParam<TextModeCase> {};

// A format 0 file with a line break in each kind of place a byte can hold
// one: the division, the track chunk's length (266, 01 0A), a delta time, a
// note, a velocity, a text and its length, a system exclusive message.
Bytes linebreaks() {
  const Bytes body = Bytes{0x0A, 0x9A, 0x0A, 0x0A, 0x0A, 0x8A, 0x0A, 0x40, 0x00, 0xF0, 0x03, 0x0A, 0x0A, 0xF7, 0x00, 0xFF,
                           0x01, 0x0A} +
                     fill(10, 0x0A) + Bytes{0x00, 0xFF, 0x01} + vlq(229) + fill(229, 'x') + eot;
  return smf(0, 0x0A0A, {body});
}

const std::string textmodeline = "damaged by a text-mode transfer: every LF became CR LF";

// A file whose chunk lengths fit once every CR LF is read back as LF is
// refused with that reason (info says the same), and repaired into the
// original bytes: the conversions and the copy write what the undamaged song
// gives.
TEST_P(TextMode, IsSaidAndUndoneUnderRepair) {
  const Bytes& song = GetParam().song;
  const Bytes damaged = crlf(song);
  ASSERT_NE(damaged, song);
  TempDir dir;
  dir.write("crlf.mid", damaged);
  dir.write("song.mid", song);
  convertjob::Job good;
  const Outcome want = good.convert("crlf.mid", song);
  ASSERT_EQ(want.kind, Outcome::converted) << want.reason;
  const std::string sub = want.change == Outcome::merged ? "FORMAT0" : "FORMAT1";
  {
    convertjob::Job job;
    const Outcome o = job.convert("crlf.mid", damaged);
    EXPECT_EQ(o.kind, Outcome::failed);
    EXPECT_EQ(o.reason, textmodeline);
  }
  convertjob::Job job;
  job.settings.repair = true;
  const Outcome o = job.convert("crlf.mid", damaged);
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  const long pairs = static_cast<long>(damaged.size() - song.size());
  std::vector<std::string> notes = {textmodeline + "; undone: " + std::to_string(pairs) + " CR LF pair" +
                                    (pairs == 1 ? "" : "s") + " read back as LF"};
  notes.insert(notes.end(), want.notes.begin(), want.notes.end());
  EXPECT_EQ(o.notes, notes);
  EXPECT_EQ(job.result(sub, "crlf.mid"), good.result(sub, "crlf.mid"));
  // Bytes held in memory are undone the same way, into the same output.
  const Outcome held = quavora::convert(quavora::Source::memory(damaged.data(), damaged.size(), "crlf.mid"),
                                        quavora::Target::inmemory(), job.settings);
  ASSERT_EQ(held.kind, Outcome::converted) << held.reason;
  EXPECT_EQ(held.notes, notes);
  EXPECT_TRUE(held.data == good.result(sub, "crlf.mid"));

  const clirun::CliRun info = clirun::cli(dir.path(), "info crlf.mid");
  EXPECT_NE(info.out.find("  conversion: would fail: " + textmodeline + "\n"), std::string::npos) << info.out;
  const clirun::CliRun plain = clirun::cli(dir.path(), "copy crlf.mid out.mid");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find(textmodeline), std::string::npos) << plain.err;
  const clirun::CliRun r = clirun::cli(dir.path(), "copy --repair crlf.mid out.mid");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("crlf.mid: copied: out.mid\ncrlf.mid: " + notes[0] + "\n", 0), 0u) << r.out;
  ASSERT_EQ(clirun::cli(dir.path(), "copy song.mid want.mid").status, 0);
  EXPECT_EQ(readfile(dir.file("out.mid")), readfile(dir.file("want.mid")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextMode,
    ::testing::Values(TextModeCase{"RealSong", readfile(testpaths::source("examples/song-format1.mid"))},
                      TextModeCase{"LineBreaksEverywhere", linebreaks()}),
    [](const ::testing::TestParamInfo<TextModeCase>& info) { return std::string(info.param.name); });

// --check with --repair says what would be repaired, and writes nothing.
TEST(Repair, CheckSaysWhatWouldBeRepaired) {
  TempDir dir;
  dir.write("d.mid", smf(1, 96, {good, Bytes{0x00, 0xE0, 0xE7, 0x2D} + eot}));
  const clirun::CliRun r = clirun::cli(dir.path(), "--root root --check --repair d.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("d.mid: would be converted: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("d.mid: track 2: 1 data byte above 127 clipped to 127 (at byte offset 43)\n"), std::string::npos)
      << r.out;
  EXPECT_FALSE(exists(dir.file("root")));
  const clirun::CliRun plain = clirun::cli(dir.path(), "--root root --check d.mid");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("would fail: track 2, byte offset 43: a channel message has a data byte above 127"),
            std::string::npos)
      << plain.err;
}

// The workers of a batch convert with the repair switch of the parent.
TEST(Repair, BatchWorkersRepairToo) {
  TempDir dir;
  ::mkdir(dir.file("in").c_str(), 0777);
  for (int i = 0; i < 4; ++i)
    dir.write("in/d" + std::to_string(i) + ".mid", smf(1, 96, {good, Bytes{0x00, 0xE0, 0xE7, 0x2D} + eot}));
  const clirun::CliRun r = clirun::cli(dir.path(), "--root root --repair -j 2 -r in");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.list("root/FORMAT0").size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(r.out.find("d" + std::to_string(i) + ".mid: track 2: 1 data byte above 127 clipped to 127"),
              std::string::npos)
        << r.out;
}

}  // namespace

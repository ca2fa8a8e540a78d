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
    {"TrackStartingWithDataBytes", Bytes{0x00, 0x3C, 0x40, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot, 0,
     "data byte without running status", {},
     {{"track {track}: left out 2 data bytes with no status byte to use (first at byte offset {at})", 1}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot},
    // The length field says 2 where the text has 3 letters: the third is
    // read as a delta time, and the byte behind it has no status to use.
    {"BytesBehindAMetaEventWithTooShortALength",
     Bytes{0x00, 0xFF, 0x03, 0x02, 'A', 'B', 'C', 0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot, 0,
     "data byte without running status", {},
     {{"track {track}: left out 1 data byte with no status byte to use (at byte offset {at})", 7}},
     Bytes{0x00, 0xFF, 0x03, 0x02, 'A', 'B', 'C', 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + eot},
    {"MetaEventPastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x10, 'a', 'b', 'c'}, 0,
     "the file ends early", {},
     {{"track {track}: cut 1 meta event that ran past the track chunk at its end (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'} + eot},
    {"SystemExclusivePastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x10, 0x43, 0x12}, 0,
     "system exclusive message runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive event that ran past the track chunk at its end (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x02, 0x43, 0x12} + eot},
    // Longer than the reader's window: streamed, with the rewritten length.
    {"LongSystemExclusivePastItsChunk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0} + vlq(3000) + fill(1500, 0x11), 0,
     "system exclusive message runs past the end of its track chunk", {},
     {{"track {track}: cut 1 system exclusive event that ran past the track chunk at its end (at byte offset {at})", 5},
      {"track {track}: no End of Track: one added at its last event", 0}},
     Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0} + vlq(1500) + fill(1500, 0x11) + eot},
    // A cut download: the file ends inside the last note-on, which is left
    // out with its delta time; the End of Track follows the last whole event.
    {"TrackCutByTheEndOfTheFile", Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x40} + eot, 5,
     "the file ends early", {},
     {{"track {track}: the file ends 5 bytes short of the track chunk's end: its whole events kept, ended there with "
       "an End of Track",
       0}},
     good},
    // The chunk's length claims bytes behind its End of Track that the file
    // does not have: a cut file, whose music is whole.
    {"ChunkCutBehindItsEndOfTrack", good + fill(10, 0x00), 10, "the file ends early", {},
     {{"track {track}: the file ends 10 bytes short of the track chunk's end: its whole events kept, ended there with "
       "an End of Track",
       0}},
     good},
    {"NoEndOfTrack", Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40}, 0, "", {},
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
    if (!*c.refused && c.plainnotes.empty()) continue;  // no damage a file may not hold (a missing End of Track is one)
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

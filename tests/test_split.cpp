// SPDX-License-Identifier: MIT
// The format 0 to format 1 split: the first track, one track per channel in
// ascending order, times kept, End of Track placement, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "convertjob.h"
#include "fixtures.h"
#include "spill.h"

using quavora::Outcome;

namespace {

// Builds small MIDI files in memory, converts them and compares the written format 1 file byte for
// byte with one put together by the same helpers. The plain tests and the refusals go through a
// job that owns a temporary folder and records notices; the tests of progress and stopping call
// the converter directly, with a notifier that can ask to stop. Real files and tracks too large to
// spell out are checked by an independent parser instead. The last part also looks at the
// process's open descriptors, so that a spill left behind by success or failure shows.
const Bytes eot = endoftrack();

// Adds no End of Track of its own, so a caller appends eot or leaves it out on purpose. The events
// start at byte 22 of the file, behind a 14-byte header chunk and the 8-byte head of the track
// chunk; the offsets in the refusal messages below count from there.
Bytes source(const Bytes& events) { return smf(0, 96, {events}); }

TEST(Split, SourceWithoutChannelMessagesGivesOneTrack) {
  convertjob::Job job;
  // Title and tempo at tick 0, a text at tick 96 and the End of Track with it: no event belongs to
  // a channel.
  const Bytes events = Bytes{0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                             0x60, 0xFF, 0x01, 0x01, 'x'} + eot;
  const Outcome o = job.convert("meta.mid", source(events));
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(o.output, job.root() + "/FORMAT1/meta.mid");
  // Only the format number in the header changes. A channel without messages gets no empty track,
  // so the count stays at 1.
  EXPECT_EQ(job.result("FORMAT1", "meta.mid"), smf(1, 96, {events}));
  // A success gives one notice, a pair of title and text. The size is asserted first because the
  // next lines index into it.
  ASSERT_EQ(job.notifier.notices.size(), 1u);
  EXPECT_EQ(job.notifier.notices[0].first, "Quavora 0 to 1");
  EXPECT_EQ(job.notifier.notices[0].second, "The converted Midi File is in the \\FORMAT1 directory");
}

TEST(Split, SixteenChannelsGiveSeventeenTracksInChannelOrder) {
  convertjob::Job job;
  Bytes events;
  // The channels come in falling order, 15 down to 0, so a split that numbered its tracks by first
  // appearance would fail here.
  for (int c = 15; c >= 0; --c) events = events + Bytes{0x00, static_cast<unsigned char>(0x90 | c), 0x3C, 0x40};
  // The End of Track stands 96 ticks after the notes, and each of the seventeen tracks has to end
  // at that same tick.
  events = events + Bytes{0x60, 0xFF, 0x2F, 0x00};
  ASSERT_EQ(job.convert("all.mid", source(events)).kind, Outcome::converted);
  // The first track is written even though nothing but the end falls to it, which makes 1 + 16 =
  // 17 tracks in the header.
  Bytes want = mthd(1, 17, 96) + mtrk({0x60, 0xFF, 0x2F, 0x00});
  for (int c = 0; c < 16; ++c)
    want = want + mtrk({0x00, static_cast<unsigned char>(0x90 | c), 0x3C, 0x40, 0x60, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(job.result("FORMAT1", "all.mid"), want);
}

TEST(Split, EveryEventKeepsItsAbsoluteTime) {
  convertjob::Job job;
  // A note on channel 0 ended by a note-on of velocity 0, a program change
  // on channel 1 in between, and the End of Track at tick 128.
  const Bytes events = {0x00, 0x90, 0x3C, 0x40, 0x10, 0xC1, 0x05, 0x50, 0x90, 0x3C, 0x00, 0x20, 0xFF, 0x2F, 0x00};
  // Source ticks are 0, 0 + 16 = 16, 16 + 80 = 96 and 96 + 32 = 128.
  ASSERT_EQ(job.convert("t.mid", source(events)).kind, Outcome::converted);
  // Deltas are counted anew in each track. The first track waits 128 ticks, which takes two bytes,
  // 81 00. Channel 0 goes from 0 to 96 (0x60) and then 32 more; its second note-on loses the 0x90
  // because running status covers it. Channel 1 starts at 16 and ends 112 (0x70) later, again at
  // 128.
  EXPECT_EQ(job.result("FORMAT1", "t.mid"),
            mthd(1, 3, 96) + mtrk({0x81, 0x00, 0xFF, 0x2F, 0x00}) +
                mtrk({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x20, 0xFF, 0x2F, 0x00}) +
                mtrk({0x10, 0xC1, 0x05, 0x70, 0xFF, 0x2F, 0x00}));
}

TEST(Split, NonChannelEventsStandInTheFirstTrackOnly) {
  convertjob::Job job;
  // Tempo, note, sysex and time signature all stand at tick 0, so only their order tells them
  // apart; the note-off follows at tick 96.
  const Bytes events = Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x43,
                             0x12, 0xF7, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x60, 0x80, 0x3C, 0x40} + eot;
  ASSERT_EQ(job.convert("mixed.mid", source(events)).kind, Outcome::converted);
  // The three events without a channel keep their order with the note taken out from between them.
  // The note-off stays a real 0x80 with its velocity 0x40, and is not turned into a note-on of
  // velocity 0.
  EXPECT_EQ(job.result("FORMAT1", "mixed.mid"),
            mthd(1, 2, 96) +
                mtrk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0xFF,
                            0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x60, 0xFF, 0x2F, 0x00}) +
                mtrk({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(Split, SourceWithoutEndOfTrackGivesWellFormedTracks) {
  convertjob::Job job;
  // The last event, at tick 96, stands in for the missing end.
  ASSERT_EQ(job.convert("open.mid", source({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40})).kind,
            Outcome::converted);
  // Both tracks get an End of Track at tick 96: a delta of 0x60 in the empty first track, and 0
  // behind the note-off in the channel's own.
  EXPECT_EQ(job.result("FORMAT1", "open.mid"),
            mthd(1, 2, 96) + mtrk({0x60, 0xFF, 0x2F, 0x00}) +
                mtrk({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
}

// Nothing to split, as a format 1 file without a track holds nothing to merge.
TEST(Split, SourceWithoutTracksFailsAsTheMergeDoes) {
  convertjob::Job job;
  const Outcome zero = job.convert("none.mid", mthd(0, 0, 96));
  EXPECT_EQ(zero.kind, Outcome::failed);
  EXPECT_EQ(zero.reason, "the file announces no track: there is nothing to convert");
  EXPECT_FALSE(exists(job.dir.file("root/FORMAT1/none.mid")));
  // This file is format 1 and so takes the other direction; both have to give the same words.
  EXPECT_EQ(job.convert("one.mid", mthd(1, 0, 96)).reason, zero.reason);
}

TEST(Split, SecondFileGetsOnlyItsOwnChannels) {
  convertjob::Job job;
  // Channel 5 here and channel 2 in the next file, through one job: state kept from the first
  // conversion would show as a third track in b.mid.
  ASSERT_EQ(job.convert("a.mid", source(Bytes{0x00, 0x95, 0x3C, 0x40} + eot)).kind, Outcome::converted);
  ASSERT_EQ(job.convert("b.mid", source(Bytes{0x00, 0x92, 0x3C, 0x40} + eot)).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT1", "b.mid"),
            mthd(1, 2, 96) + mtrk(eot) + mtrk(Bytes{0x00, 0x92, 0x3C, 0x40} + eot));
}

TEST(Split, MetaLongerThanTheReadersWindowIsCarriedWhole) {
  convertjob::Job job;
  Bytes data(5000);
  // The pattern repeats every 251 bytes, which does not line up with a buffer of a power of two,
  // so a block dropped, doubled or swapped at a window's edge changes the bytes. Values of 128 and
  // more occur too, so the data must be taken by its length and not read as events.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251);
  const Bytes meta = Bytes{0x00, 0xFF, 0x01} + vlq(data.size()) + data;
  ASSERT_EQ(job.convert("long.mid", source(meta + Bytes{0x00, 0x90, 0x3C, 0x40} + eot)).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT1", "long.mid"),
            mthd(1, 2, 96) + mtrk(meta + eot) + mtrk(Bytes{0x00, 0x90, 0x3C, 0x40} + eot));
}

// Carries no delta time: the case that uses it puts a 0x00 in front, in the source and in the
// expected track alike.
const Bytes longsysex = sysexevent(70000);
// Two chunks with different names and lengths, so that a change of order or a cut body is seen.
const Bytes xfih = chunk("XFIH", {'h', 'e', 'a', 'd'});
const Bytes xfkm = chunk("XFKM", {0x01, 0x02, 0x03});
// The body is 15 bytes long, an odd length, which RIFF follows with a pad byte that the length
// does not count.
const Bytes list = riffchunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 0x03, 0x00, 0x00, 0x00, 'S', 'o', 0x00});

// A message in three packets at ticks 0, 10 and 20, with a note on channel 0
// and a program change on channel 1 between them, and how they are split.
const Bytes packets = {0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x05, 0x90, 0x3C, 0x40, 0x05, 0xF7, 0x02, 0x01, 0x02,
                       0x05, 0xC1, 0x05, 0x05, 0xF7, 0x02, 0x03, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
// Track chunks only: each case adds the header in front and any other chunks around them. The
// first track holds the packets at 0, 10 and 20, hence the deltas 0, 0x0A and 0x0A. The note at 5
// is followed by an end 15 later, the program change at 15 by one 5 later, so all three tracks end
// at tick 20.
const Bytes packetsplit = mtrk({0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x01, 0x02, 0x0A, 0xF7, 0x02,
                                0x03, 0xF7, 0x00, 0xFF, 0x2F, 0x00}) +
                          mtrk({0x05, 0x90, 0x3C, 0x40, 0x0F, 0xFF, 0x2F, 0x00}) +
                          mtrk({0x0F, 0xC1, 0x05, 0x05, 0xFF, 0x2F, 0x00});

using convertjob::CarriedCase;

// Adds nothing to the gtest base; it gives the cases below a suite name and a parameter type.
class SplitCarries : public ::testing::TestWithParam<CarriedCase> {};

// Each file converts, byte for byte as expected, with its report lines, and
// the independent parser agrees.
TEST_P(SplitCarries, EveryEventAndChunk) { convertjob::expectcarried(GetParam(), "FORMAT1", "split"); }

// Each case gives a name, a file name, the source, the expected output and the report lines; an
// empty list means none are expected. XFIH stands before the track in its source but behind all
// tracks in the output, still ahead of XFKM. A header that announces 2 tracks over a single chunk
// is converted with a report line, whereas two tracks really present are refused further down.
INSTANTIATE_TEST_SUITE_P(
    ValidFiles, SplitCarries,
    ::testing::Values(
        CarriedCase{"PacketsAndEscapesGoToTheFirstTrackInOrder", "p.mid", source(packets), mthd(1, 3, 96) + packetsplit,
                    {}},
        CarriedCase{"LongSysexAmongEvents", "l.mid",
                    source(Bytes{0x00, 0x90, 0x3C, 0x40, 0x00} + longsysex + Bytes{0x10, 0x80, 0x3C, 0x40} + eot),
                    mthd(1, 2, 96) + mtrk(Bytes{0x00} + longsysex + Bytes{0x10, 0xFF, 0x2F, 0x00}) +
                        mtrk({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}),
                    {}},
        CarriedCase{"UnknownChunksGoBehindTheTracks", "x.mid", mthd(0, 1, 96) + xfih + mtrk(packets) + xfkm,
                    mthd(1, 3, 96) + packetsplit + xfih + xfkm, {"carried 2 unknown chunks (XFIH, XFKM)"}},
        CarriedCase{"RmidKeepsItsWrapper", "karaoke.rmi", rmid(source(packets) + xfkm, {}, {list}),
                    rmid(mthd(1, 3, 96) + packetsplit + xfkm, {}, {list}), {"carried 1 unknown chunk (XFKM)"}},
        CarriedCase{"FewerTracksThanAnnounced", "fewer.mid", mthd(0, 2, 96) + mtrk(packets), mthd(1, 3, 96) + packetsplit,
                    {"the header announces 2 tracks, the file holds 1: it is converted"}}),
    [](const ::testing::TestParamInfo<CarriedCase>& info) { return std::string(info.param.name); });

// The reason is a part of the message, not the whole, so a case can name just the words that
// matter to it.
struct RefusedCase {
  const char* name;
  Bytes file;
  const char* reason;
  // gtest finds this by argument-dependent lookup and prints the name for a failed case, where it
  // would otherwise dump the file's bytes.
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class SplitRefuses : public ::testing::TestWithParam<RefusedCase> {};

// Runs each damaged file through a fresh job, so an empty folder and an empty list of notices can
// only speak of that one conversion.
TEST_P(SplitRefuses, NamingWhatIsWrongAndWritingNothing) {
  convertjob::Job job;
  const Outcome o = job.convert("bad.mid", GetParam().file);
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_NE(o.reason.find(GetParam().reason), std::string::npos) << o.reason;
  EXPECT_TRUE(job.notifier.notices.empty());
  EXPECT_EQ(job.dir.list("root/FORMAT1"), std::vector<std::string>{});
}

// The largest delta that four bytes can hold. Two of them in a row make 0x1FFFFFFE ticks, which no
// single delta can express.
const Bytes big = {0xFF, 0xFF, 0xFF, 0x7F};  // 0x0FFFFFFF ticks

// Offsets follow from the start at byte 22: the stray 0xFD comes after a 4-byte note and a delta,
// so 22 + 5 = 27. For a bad data byte the message names the event's status byte, 22 + 1 = 23, and
// not the byte itself. In the last case each source delta is valid, but channel 1's events leave
// channel 0 with a gap of two full deltas once it has a track alone.
INSTANTIATE_TEST_SUITE_P(
    DamagedInputs, SplitRefuses,
    ::testing::Values(
        RefusedCase{"MoreThanOneTrack", smf(0, 96, {eot, eot}), "holds one track, but this one announces 2"},
        RefusedCase{"UndefinedStatus", source(Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFD} + eot),
                    "track 1, byte offset 27: undefined status byte"},
        RefusedCase{"DataByteWithoutStatus", source(Bytes{0x00, 0x3C, 0x40} + eot),
                    "track 1, byte offset 23: data byte without running status"},
        RefusedCase{"EscapePastTrackEnd", source(Bytes{0x00, 0xF7, 0x09, 0x43, 0x12} + eot),
                    "track 1, byte offset 23: F7 event runs past the end of its track chunk"},
        RefusedCase{"SecondTrackChunk", mthd(0, 1, 96) + mtrk(eot) + mtrk(eot),
                    "a format 0 file holds one track, but this one holds more than one track chunk"},
        RefusedCase{"EndsEarly", truncated(mthd(0, 1, 96) + mtrk(Bytes{0x00, 0x90, 0x3C, 0x40}), 1),
                    "the chunk claims"},
        // A pitch bend byte with bit 7 set makes a value beyond 14 bits,
        // which the writer would cut to other bytes.
        RefusedCase{"PitchBendByteAbove127", source(Bytes{0x00, 0xE0, 0x7F, 0xFF} + eot),
                    "track 1, byte offset 23: a channel message has a data byte above 127"},
        RefusedCase{"SongPositionByteAbove127", source(Bytes{0x00, 0xF2, 0x00, 0x80} + eot),
                    "track 1, byte offset 23: a song position has a data byte above 127"},
        RefusedCase{"PauseTooLongForOneDelta",
                    source(Bytes{0x00, 0x90, 0x3C, 0x40} + big + Bytes{0xC1, 0x05} + big + Bytes{0xC1, 0x06, 0x00, 0x80,
                                                                                               0x3C, 0x40} + eot),
                    "pause between two events is longer"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A format 0 version of every MIDI file Debian ships in openttd-openmsx and
// mma, made by mido, is split and checked event by event by mido.
TEST(Split, ShippedFilesMatchAnIndependentParser) {
  const std::vector<std::string> files = convertjob::shippedfiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx and mma are not installed";
  convertjob::Job job;
  int split = 0;
  for (const std::string& file : files) {
    // The running count doubles as the file name, s0.mid, s1.mid and so on, so sources with equal
    // names cannot overwrite each other in the one job folder.
    const std::string name = "s" + std::to_string(split) + ".mid";
    std::string report;
    // The parser writes the format 0 version into the job's folder first; the conversion below is
    // then given only the name and reads that file.
    ASSERT_EQ(convertjob::crosscheck("format0", file, job.dir.file(name), &report), 0) << file << ": " << report;
    const Outcome o = job.convert(name);
    ASSERT_EQ(o.kind, Outcome::converted) << file << ": " << o.reason;
    EXPECT_EQ(convertjob::crosscheck("split", job.dir.file(name), o.output, &report), 0) << file << ": " << report;
    ++split;
  }
  // Keeps the test from passing on a handful of files when the packages are there but the search
  // finds little.
  EXPECT_GT(split, 20);
}

// --- One pass, spills, progress ---------------------------------------------------

// The descriptors this process holds on files without a name in an output
// folder: the split's spill files while they live.
std::vector<std::string> openunnamedfiles() {
  std::vector<std::string> found;
  // Each entry is a link whose target is the path of an open file. The listing holds a descriptor
  // itself, and one may be gone by the time it is read, so a failed read is passed over through
  // the error code.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    // Linux puts this behind the target of an open file whose name is gone, and behind that of a
    // memory file. The length is compared before the subtraction below, which would wrap around
    // for a shorter target.
    const std::string deleted = " (deleted)";
    if (!ec && (target.find("/FORMAT1/") != std::string::npos || target.find("/memfd:") == 0) &&
        target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
      found.push_back(target);
  }
  return found;
}

// A source of `pairs` notes on each of the sixteen channels, the channels
// taking turns, and the End of Track.
Bytes sixteenchannels(int pairs) {
  Bytes events;
  // A pair takes two ticks and a round of the channels 32, so in its own track a channel has
  // deltas of 1 and 31. The status changes between 0x90 and 0x80 each time, so running status
  // saves nothing and a pair stays at 8 bytes there.
  for (int i = 0; i < pairs; ++i)
    for (int c = 0; c < 16; ++c)
      events.insert(events.end(), {0x01, static_cast<unsigned char>(0x90 | c), 0x3C, 0x40, 0x01,
                                   static_cast<unsigned char>(0x80 | c), 0x3C, 0x40});
  return events + eot;
}

// Enough notes that every channel's track outgrows the spill's memory and
// moves to a file on disk midway.
constexpr int pastmemory = 20000;
// 20000 pairs of 8 bytes make 160000 bytes for each channel. If the spill's memory limit is raised
// past that, this stops the build, and pastmemory has to grow with it.
static_assert(pastmemory * 8 > quavora::TrackSpill::inmemory, "each channel's body must outgrow memory");

// Asks to stop once the conversion has reported `at` percent.
class StoppingNotifier : public convertjob::RecordingNotifier {
 public:
  explicit StoppingNotifier(int at) : at_(at) {}
  void progress(int percent) override { seen.push_back(percent); }
  // Before the first report there is nothing to compare, and back() on an empty vector would be
  // undefined, hence the test for empty first. With a limit of 101 the answer stays no, as reports
  // end at 100.
  bool cancelled() override { return !seen.empty() && seen.back() >= at_; }
  std::vector<int> seen;

 private:
  int at_;
};

TEST(Split, ReportsOneRiseFrom0To100) {
  convertjob::Job job;
  writefile(job.dir.file("p.mid"), source(sixteenchannels(200)));
  // Used here only to record the percentages, not to stop.
  StoppingNotifier notifier(101);
  const Outcome o = quavora::convert(quavora::Source::file(job.dir.file("p.mid")), quavora::Target::infolder(job.root()), {}, &notifier);
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  ASSERT_GT(notifier.seen.size(), 50u);
  EXPECT_EQ(notifier.seen.front(), 0);
  EXPECT_EQ(notifier.seen.back(), 100);
  // Equal neighbours are allowed but no step back, so reading the source and joining the tracks
  // have to share one scale instead of each running from 0 to 100.
  EXPECT_TRUE(std::is_sorted(notifier.seen.begin(), notifier.seen.end()));
}

struct StopCase {
  const char* name;
  Bytes file;
  int cancelat;  // percent at which the face asks to stop; above 100 for never
  const char* reason;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class SplitStopped : public ::testing::TestWithParam<StopCase> {};

// Whatever stops a split once the spills hold data, they go with it: no file
// is left in the output directory, none stays open, and an older output of
// the same name is as it was.
TEST_P(SplitStopped, LeavesNoSpillAndTheOlderOutput) {
  convertjob::Job job;
  const std::string older = "an older output\n";
  // The folder is made by hand because the older output must be there before the first conversion.
  std::filesystem::create_directories(job.root() + "/FORMAT1");
  writefile(job.root() + "/FORMAT1/song.mid", Bytes(older.begin(), older.end()));
  writefile(job.dir.file("song.mid"), GetParam().file);
  StoppingNotifier notifier(GetParam().cancelat);
  // Called directly and not through the job, whose own notifier would not ask to stop.
  const Outcome o = quavora::convert(quavora::Source::file(job.dir.file("song.mid")), quavora::Target::infolder(job.root()), {}, &notifier);
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_NE(o.reason.find(GetParam().reason), std::string::npos) << o.reason;
  EXPECT_EQ(job.dir.list("root/FORMAT1"), std::vector<std::string>{"song.mid"});
  EXPECT_EQ(job.result("FORMAT1", "song.mid"), Bytes(older.begin(), older.end()));
  // Looked at after the conversion has returned, so a descriptor still listed has outlived it.
  EXPECT_EQ(openunnamedfiles(), std::vector<std::string>{});
  EXPECT_TRUE(notifier.notices.empty());
}

// The two cancelled cases differ in size: 1600 bytes for each channel against 160000, the latter
// past the spill's memory. The damaged case cuts off the 4 bytes of End of Track, adds a note
// whose velocity byte is 0xC0, and closes the track again, so the fault comes after all the valid
// notes. A limit of 101 leaves the stop to the data.
INSTANTIATE_TEST_SUITE_P(
    Split, SplitStopped,
    ::testing::Values(
        StopCase{"CancelledHalfway", source(sixteenchannels(200)), 50, "cancelled"},
        StopCase{"CancelledAfterTheSpillsMovedToDisk", source(sixteenchannels(pastmemory)), 90, "cancelled"},
        StopCase{"DamagedAtTheEnd", source(truncated(sixteenchannels(200), 4) + Bytes{0x00, 0x90, 0x3C, 0xC0} + eot),
                 101, "a channel message has a data byte above 127"},
        StopCase{"PauseTooLongInAChannelTrack",
                 source(Bytes{0x00, 0x90, 0x3C, 0x40} + big + Bytes{0xC1, 0x05} + big + Bytes{0xC1, 0x06, 0x00, 0x80,
                                                                                            0x3C, 0x40} + eot),
                 101, "pause between two events is longer"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Channel tracks that outgrow the spill's memory go on in a file on disk:
// every event is still where the independent parser expects it.
TEST(Split, ChannelTracksPastTheSpillsMemoryKeepEveryEvent) {
  convertjob::Job job;
  const Outcome o = job.convert("big.mid", source(sixteenchannels(pastmemory)));
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  std::string report;
  // Checked by the parser against the source, as the expected bytes would be too many to spell
  // out.
  EXPECT_EQ(convertjob::crosscheck("split", job.dir.file("big.mid"), o.output, &report), 0) << report;
  EXPECT_EQ(job.dir.list("root/FORMAT1"), std::vector<std::string>{"big.mid"});
  EXPECT_EQ(openunnamedfiles(), std::vector<std::string>{});
}

TEST(Split, SucceedingLeavesNoSpillOpen) {
  convertjob::Job job;
  // 20 pairs give each channel only 160 bytes, so descriptors are checked for small tracks as well
  // as for the large ones above.
  ASSERT_EQ(job.convert("s.mid", source(sixteenchannels(20))).kind, Outcome::converted);
  EXPECT_EQ(job.dir.list("root/FORMAT1"), std::vector<std::string>{"s.mid"});
  EXPECT_EQ(openunnamedfiles(), std::vector<std::string>{});
}

}  // namespace

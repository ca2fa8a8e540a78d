// SPDX-License-Identifier: MIT
// A conversion as a value: each kind of source and target, the directions,
// the fields of an outcome.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convertjob.h"
#include "fixtures.h"
#include "job.h"
#include "quavora.h"

using quavora::Direction;
using quavora::Outcome;
using quavora::Settings;
using quavora::Source;
using quavora::Target;

namespace {

// Runs quavora::convert on small songs and checks both the Outcome and the bytes produced. The
// constants here serve the two parameterized suites: format1 must merge to mergedone and format0
// must split to splitzero. Further tests cover a damaged track, the settings, and Format1or0(),
// which works through globals, the current directory and an environment variable. The thread tests
// hold two conversions together at the halfway mark with a shared Meeting and compare them with
// the same conversions run alone.
const Bytes eot = endoftrack();
// Key 3C sounds on channel 1 from tick 0; the delta of 60 hex puts its note-off at tick 96, one
// quarter note at the division of 96 used below.
const Bytes notes = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;
const Bytes format1 = smf(1, 96, {notes, Bytes{0x00, 0x91, 0x40, 0x50, 0x60, 0x81, 0x40, 0x50} + eot});
const Bytes format0 = smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x40, 0x50, 0x60, 0x80, 0x3C, 0x40, 0x00,
                                        0x81, 0x40, 0x50} + eot});
// What each gives: the merge of format1 and the split of format0.
const Bytes mergedone = smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x40, 0x50, 0x60, 0x80, 0x3C, 0x40, 0x00,
                                          0x81, 0x40, 0x50} + eot});
// The split puts an End of Track alone in the first track, at delta 60 hex so that it still ends
// at tick 96, and then gives each of the two channels a track of its own.
const Bytes splitzero = smf(1, 96, {Bytes{0x60, 0xFF, 0x2F, 0x00}, Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot,
                                    Bytes{0x00, 0x91, 0x40, 0x50, 0x60, 0x81, 0x40, 0x50} + eot});

// Where a test's source comes from.
enum class From { path, memory };

struct TargetCase {
  const char* name;
  From from;
  Target::Kind to;
  bool check;
  friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

class Kinds : public ::testing::TestWithParam<TargetCase> {};

// Every source reaches every target with the same bytes; a check writes
// nothing and says where it would.
TEST_P(Kinds, ConvertTheSameBytes) {
  const TargetCase& c = GetParam();
  TempDir dir;
  // Both directions run in each case and share one TempDir, so song.mid is rewritten for the
  // second round and the stream gets a file name of its own in each.
  for (const bool one : {true, false}) {
    const Bytes& in = one ? format1 : format0;
    const Bytes& want = one ? mergedone : splitzero;
    const std::string sub = one ? "FORMAT0" : "FORMAT1";
    const std::string path = dir.write("song.mid", in);
    const Source source = c.from == From::path ? Source::file(path) : Source::memory(in.data(), in.size(), "song.mid");
    Target target;
    std::string where;
    std::string streamed;  // the file behind a stream's descriptor
    int fd = -1;
    switch (c.to) {
      case Target::folder:
        // The second argument is a folder path below the format's own folder: with root and a/b, a
        // merge is expected at root/FORMAT0/a/b/song.mid.
        target = Target::infolder(dir.file("root"), "a/b");
        where = dir.file("root/" + sub + "/a/b/song.mid");
        break;
      case Target::file:
        target = Target::tofile(dir.file("out.mid"));
        where = dir.file("out.mid");
        break;
      case Target::stream:
        streamed = dir.file(one ? "stream1" : "stream0");
        // Created empty before the conversion, so a check that writes even one byte shows up as a
        // non-empty file. The test opens this descriptor and closes it itself at the end of the
        // round.
        fd = ::open(streamed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        target = Target::tostream(fd, "the stream");
        where = "the stream";
        break;
      case Target::memory:
      case Target::none:
        target = Target::inmemory();
        break;
    }
    // Wrapped only after the target is built, so the outcome must still name the place where the
    // real conversion would write.
    if (c.check) target = Target::check(target);
    convertjob::RecordingNotifier notifier;
    const Outcome o = quavora::convert(source, target, {}, &notifier);
    ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
    EXPECT_EQ(o.change, one ? Outcome::merged : Outcome::split);
    EXPECT_EQ(o.file, c.from == From::path ? path : "song.mid");
    EXPECT_EQ(o.output, where);
    EXPECT_EQ(o.check, c.check);
    EXPECT_EQ(o.caption, one ? "Quavora 1 to 0" : "Quavora 0 to 1");
    EXPECT_EQ(o.text, "The converted Midi File is in the \\" + sub + " directory");
    EXPECT_TRUE(o.notes.empty());
    EXPECT_EQ(notifier.notices.size(), c.check ? 0u : 1u);
    if (c.check) {
      EXPECT_TRUE(o.data.empty());
      if (!where.empty()) {
        EXPECT_FALSE(exists(where));
      }
      EXPECT_EQ(quavora::describe(o).find(o.file + ": would be converted: "), 0u) << quavora::describe(o);
    } else if (c.to == Target::memory) {
      EXPECT_TRUE(o.data == want) << "the bytes in memory differ";
    } else if (c.to == Target::stream) {
      EXPECT_TRUE(o.data.empty());
      EXPECT_TRUE(readfile(streamed) == want) << "the bytes written to the stream differ";
      EXPECT_EQ(quavora::describe(o), o.file + ": converted: the stream");
    } else {
      EXPECT_TRUE(o.data.empty());
      EXPECT_TRUE(readfile(where) == want) << "the output differs";
      EXPECT_EQ(quavora::describe(o), o.file + ": converted: " + where);
    }
    EXPECT_TRUE(readfile(path) == in) << "the source was changed";
    if (fd >= 0) {
      if (c.check) EXPECT_TRUE(readfile(streamed).empty()) << "a check wrote to the stream";
      ::close(fd);
    }
  }
}

// Twelve cases, each run for both formats. The last argument turns a case's name into the test's
// suffix, so the names have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SourcesAndTargets, Kinds,
    ::testing::Values(TargetCase{"PathToFolder", From::path, Target::folder, false},
                      TargetCase{"PathToFile", From::path, Target::file, false},
                      TargetCase{"PathToMemory", From::path, Target::memory, false},
                      TargetCase{"PathToStream", From::path, Target::stream, false},
                      TargetCase{"MemoryToStream", From::memory, Target::stream, false},
                      TargetCase{"PathCheckedForAStream", From::path, Target::stream, true},
                      TargetCase{"PathChecked", From::path, Target::folder, true},
                      TargetCase{"MemoryToFolder", From::memory, Target::folder, false},
                      TargetCase{"MemoryToFile", From::memory, Target::file, false},
                      TargetCase{"MemoryToMemory", From::memory, Target::memory, false},
                      TargetCase{"MemoryCheckedForAFile", From::memory, Target::file, true},
                      TargetCase{"MemoryCheckedForMemory", From::memory, Target::memory, true}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

struct DirectionCase {
  const char* name;
  Direction to;
  Outcome::Kind format1, format0;  // what becomes of each
  const char* reason1;
  const char* reason0;
  friend void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }
};

class Directions : public ::testing::TestWithParam<DirectionCase> {};

// Under toformat0 a format 0 file is already what was asked for, so it is left alone with a
// reason, no change and no data; the same goes for format 1 under toformat1. Only byformat
// converts both inputs.
TEST_P(Directions, LeaveTheOtherFormatAlone) {
  const DirectionCase& c = GetParam();
  Settings settings;
  settings.to = c.to;
  for (const bool one : {true, false}) {
    const Bytes& in = one ? format1 : format0;
    const Outcome o = quavora::convert(Source::memory(in.data(), in.size()), Target::inmemory(), settings);
    EXPECT_EQ(o.kind, one ? c.format1 : c.format0) << o.reason;
    EXPECT_EQ(o.reason, one ? c.reason1 : c.reason0);
    if (o.kind == Outcome::converted) {
      EXPECT_EQ(o.change, one ? Outcome::merged : Outcome::split);
      EXPECT_TRUE(o.data == (one ? mergedone : splitzero));
    } else {
      EXPECT_EQ(o.change, Outcome::none);
      EXPECT_TRUE(o.data.empty());
      EXPECT_EQ(quavora::describe(o), std::string("song.mid: left alone: ") + o.reason);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, Directions,
    ::testing::Values(
        DirectionCase{"ByFormat", Direction::byformat, Outcome::converted, Outcome::converted, "", ""},
        DirectionCase{"ToFormat0", Direction::toformat0, Outcome::converted, Outcome::leftalone, "", "already format 0"},
        DirectionCase{"ToFormat1", Direction::toformat1, Outcome::leftalone, Outcome::converted, "already format 1", ""}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.name); });

// A failure says why, keeps its direction, and leaves nothing behind.
TEST(Conversion, AFailureKeepsItsChangeAndWritesNothing) {
  // The header is that of a format 1 file, which means a merge, and the first track is sound; the
  // second opens with F4, an undefined status byte. So change is expected to be merged although
  // nothing was converted.
  const Bytes damaged = smf(1, 96, {notes, Bytes{0x00, 0xF4} + eot});
  TempDir dir;
  const Outcome o = quavora::convert(Source::memory(damaged.data(), damaged.size(), "bad.mid"),
                                     Target::infolder(dir.file("root")));
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_EQ(o.change, Outcome::merged);
  EXPECT_EQ(o.file, "bad.mid");
  EXPECT_TRUE(o.output.empty());
  EXPECT_FALSE(o.reason.empty());
  EXPECT_EQ(quavora::describe(o), "bad.mid: failed: " + o.reason);
  EXPECT_EQ(dir.list("root/FORMAT0"), std::vector<std::string>{});
}

// Settings reach the conversion: with keeplength the merge ends at the
// latest End of Track; the report lines of a repair come in its notes.
TEST(Conversion, SettingsAreTheConversionsOwn) {
  // The note-on is at tick 10. The bytes 83 60 are one delta time, 3 * 128 + 96 = 480, which puts
  // this End of Track at tick 490.
  const Bytes late = {0x0A, 0x90, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00};
  const Bytes file = smf(1, 96, {late, eot});
  Settings keep;
  keep.keeplength = true;
  const Outcome plain = quavora::convert(Source::memory(file.data(), file.size()), Target::inmemory());
  const Outcome kept = quavora::convert(Source::memory(file.data(), file.size()), Target::inmemory(), keep);
  // By default the end moves up to the last event, so its delta becomes 0 and the song ends at
  // tick 10. The kept version ends at tick 490, the later of the two tracks' ends.
  EXPECT_TRUE(plain.data == smf(0, 96, {Bytes{0x0A, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}));
  EXPECT_TRUE(kept.data == smf(0, 96, {late}));

  const Bytes clipped = smf(1, 96, {Bytes{0x00, 0x90, 0x3C, 0xC0} + eot});
  Settings repair;
  repair.repair = true;
  EXPECT_EQ(quavora::convert(Source::memory(clipped.data(), clipped.size()), Target::inmemory()).kind, Outcome::failed);
  const Outcome mended = quavora::convert(Source::memory(clipped.data(), clipped.size()), Target::inmemory(), repair);
  ASSERT_EQ(mended.kind, Outcome::converted) << mended.reason;
  // Offset 23 is where the event starts: 14 bytes of header chunk, 8 of track chunk head and 1 of
  // delta time. The clipped velocity, C0 hex or 192, stands two bytes further on, at 25.
  EXPECT_EQ(mended.notes, std::vector<std::string>{"track 1: 1 data byte above 127 clipped to 127 (at byte offset 23)"});
  EXPECT_TRUE(mended.data == smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x7F} + eot}));
}

}  // namespace

namespace {

// The entry point of a program that hands over a file title: `input` and the
// current directory in, the output under the root's FORMAT0 or FORMAT1 out.
TEST(Conversion, AFileTitleInTheCurrentDirectoryIsConvertedByFormat1or0) {
  TempDir dir;
  dir.write("song.mid", format1);
  char here[4096];
  // The working directory and the environment belong to the whole process, so both are noted first
  // and put back before the results are compared.
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  const char* before = std::getenv("QUAVORA_ROOT");
  // Copied because setenv may change the string getenv points to; afterwards the pointer only
  // tells whether the variable was set at all.
  const std::string was = before ? before : "";
  ASSERT_EQ(::setenv("QUAVORA_ROOT", dir.file("root").c_str(), 1), 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  quavora::input = "song.mid";
  EXPECT_NO_THROW(quavora::Format1or0());
  const std::string title = "missing.mid";
  quavora::input = title.c_str();
  // Taken before the second call, which fails and leaves output null. The test for null is needed
  // because std::string cannot be built from a null pointer.
  const std::string dirname = quavora::dirname ? quavora::dirname : "";
  const std::string output = quavora::output ? quavora::output : "";
  EXPECT_THROW(quavora::Format1or0(), quavora::ConvertError);
  EXPECT_EQ(quavora::output, nullptr);
  ASSERT_EQ(::chdir(here), 0);
  if (before)
    ::setenv("QUAVORA_ROOT", was.c_str(), 1);
  else
    ::unsetenv("QUAVORA_ROOT");
  EXPECT_EQ(dirname, dir.file("root/FORMAT0"));
  EXPECT_EQ(output, dir.file("root/FORMAT0/song.mid"));
  EXPECT_TRUE(readfile(dir.file("root/FORMAT0/song.mid")) == mergedone);
}

}  // namespace

namespace {

// Where two conversions meet: each waits halfway through its input until
// the other has come as far or has ended, so that the two run at once
// whatever the machine's speed.
class Meeting {
 public:
  // One of the two has arrived; with `wait`, it waits for the other.
  void arrive(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts everyone who has come, halfway or only at the end, while halfway_ counts those that
    // stopped in the middle. If one conversion ends early, arrived_ still reaches 2 and frees the
    // other, but halfway_ stays at 1 and together() is false.
    ++arrived_;
    if (wait) ++halfway_;
    ready_.notify_all();
    // The second to come finds arrived_ at 2 and passes straight through; a stray wake-up sends
    // the first back to waiting. Each side must arrive just once, or one alone could make up the
    // two.
    if (wait) ready_.wait(lock, [&] { return arrived_ >= 2; });
  }
  // Both were halfway through at the same moment.
  bool together() {
    std::lock_guard<std::mutex> lock(mutex_);
    return halfway_ == 2;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  int arrived_ = 0;
  int halfway_ = 0;
};

// Ties one conversion to the Meeting through its progress reports. Each conversion needs a
// notifier of its own, because met_ records that this one has arrived.
class MeetingNotifier : public quavora::Notifier {
 public:
  explicit MeetingNotifier(Meeting& meeting) : meeting_(meeting) {}
  void progress(int percent) override {
    // A report need not be exactly 50, hence the comparison with >=. The first one that far
    // arrives; later ones pass without waiting.
    if (percent >= 50 && !met_) arrive(true);
  }
  // After the conversion: one that never came halfway holds nobody up.
  void ended() {
    if (!met_) arrive(false);
  }

 private:
  void arrive(bool wait) {
    met_ = true;
    meeting_.arrive(wait);
  }
  Meeting& meeting_;
  bool met_ = false;
};

struct Job {
  Source source;
  Target target;
};

// Runs `a` and `b` at once, each on a thread of its own, meeting halfway.
std::pair<Outcome, Outcome> together(const Job& a, const Job& b) {
  Meeting meeting;
  Outcome oa, ob;
  // The body of both threads. Each has its own notifier and its own Outcome, so of the things they
  // write to here they share just the Meeting, which has its mutex.
  auto run = [&meeting](const Job& job, Outcome& o) {
    MeetingNotifier notifier(meeting);
    o = quavora::convert(job.source, job.target, {}, &notifier);
    // Has to follow the conversion: if one failed before halfway, the other would otherwise wait
    // in arrive() for good.
    notifier.ended();
  };
  // std::thread copies its arguments, so the references are wrapped. The two outcomes are read
  // only after both joins.
  std::thread ta(run, std::cref(a), std::ref(oa));
  std::thread tb(run, std::cref(b), std::ref(ob));
  ta.join();
  tb.join();
  EXPECT_TRUE(meeting.together()) << "the two conversions did not run at once";
  return {oa, ob};
}

// A merge and a split at once write what each writes alone.
TEST(Threads, AMergeAndASplitAtOnceAreTheSameAsOneAfterTheOther) {
  TempDir dir;
  const std::string merged = dir.write("merged.mid", song(1, 3 << 20, 24, 1));
  const std::string split = dir.write("split.mid", song(0, 3 << 20, 1, 2));
  // The reference results, made before any thread starts. They go to another root than the
  // threaded run, so neither overwrites the other.
  const Outcome m1 = quavora::convert(Source::file(merged), Target::infolder(dir.file("alone")));
  const Outcome s1 = quavora::convert(Source::file(split), Target::infolder(dir.file("alone")));
  ASSERT_EQ(m1.kind, Outcome::converted) << m1.reason;
  ASSERT_EQ(s1.kind, Outcome::converted) << s1.reason;
  const auto [m2, s2] = together({Source::file(merged), Target::infolder(dir.file("both"))},
                                 {Source::file(split), Target::infolder(dir.file("both"))});
  ASSERT_EQ(m2.kind, Outcome::converted) << m2.reason;
  ASSERT_EQ(s2.kind, Outcome::converted) << s2.reason;
  EXPECT_EQ(m2.change, Outcome::merged);
  EXPECT_EQ(s2.change, Outcome::split);
  EXPECT_EQ(m2.notes, m1.notes);
  EXPECT_EQ(s2.notes, s1.notes);
  EXPECT_TRUE(readfile(m2.output) == readfile(m1.output)) << "the merge differs";
  EXPECT_TRUE(readfile(s2.output) == readfile(s1.output)) << "the split differs";
  EXPECT_EQ(m2.output, dir.file("both/FORMAT0/merged.mid"));
  EXPECT_EQ(s2.output, dir.file("both/FORMAT1/split.mid"));
}

// One file into two roots at once: the same bytes in both, as alone; the
// same, from bytes in memory into memory.
TEST(Threads, OneFileIntoTwoRootsAtOnceIsTheSameAsAlone) {
  TempDir dir;
  for (const int format : {0, 1}) {
    const Bytes bytes = song(format, 2 << 20, 16, 3 + format);
    const std::string path = dir.write("song.mid", bytes);
    const Outcome alone = quavora::convert(Source::file(path), Target::inmemory());
    ASSERT_EQ(alone.kind, Outcome::converted) << alone.reason;
    const auto [a, b] = together({Source::file(path), Target::infolder(dir.file("a"))},
                                 {Source::file(path), Target::infolder(dir.file("b"))});
    ASSERT_EQ(a.kind, Outcome::converted) << a.reason;
    ASSERT_EQ(b.kind, Outcome::converted) << b.reason;
    EXPECT_TRUE(readfile(a.output) == alone.data) << "format " << format << ": the first root differs";
    EXPECT_TRUE(readfile(b.output) == alone.data) << "format " << format << ": the second root differs";
    // Both sources point at the same bytes, which stay alive because together() joins its threads
    // before it returns.
    const auto [c, d] = together({Source::memory(bytes.data(), bytes.size()), Target::inmemory()},
                                 {Source::memory(bytes.data(), bytes.size()), Target::inmemory()});
    EXPECT_TRUE(c.data == alone.data) << "format " << format << ": the first in memory differs";
    EXPECT_TRUE(d.data == alone.data) << "format " << format << ": the second in memory differs";
  }
}

}  // namespace

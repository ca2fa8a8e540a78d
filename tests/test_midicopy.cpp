// SPDX-License-Identifier: MIT
// The copy filter: forwarding of every kind of event, the channel map, the
// times of dropped events, the End of Track of every track, long meta events,
// attaching and detaching the writer, and the misuse its assertions catch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "midicopy.h"
#include "midierror.h"
#include "midiwrite.h"
#include "paths.h"
#include "recorder.h"

namespace {

// Copies `source` through a filter of type `Copy` into a fresh writer; `setup`
// sees the filter after the writer is attached, before the run, and `after`
// once the run is over. Returns the bytes of the finished output.
template <typename Copy = MidiCopy>
Bytes copyof(const Bytes& source, const std::function<void(Copy&)>& setup = {},
             const std::function<void(Copy&)>& after = {}) {
  TempDir dir;
  const std::string in = dir.write("in.mid", source);
  const std::string out = dir.file("out.mid");
  {
    MidiWrite writer(out.c_str());
    Copy copy(in.c_str(), nullptr);
    copy.setoutput(&writer);
    if (setup) setup(copy);
    EXPECT_EQ(copy.run(), 1) << (copy.failure() ? copy.failure() : "");
    EXPECT_TRUE(writer.exact()) << "the writer had to shorten or leave out something";
    if (after) after(copy);
  }
  return readfile(out);
}

Bytes copyof(const Bytes& source, const std::function<void(MidiCopy&)>& setup) {
  return copyof<MidiCopy>(source, setup);
}

Bytes format0(const Bytes& body) { return smf(0, 96, {body}); }

// Every event operation of a file, as the recorder writes them down; the
// chunk lengths (which re-encoding changes) and the progress are left out.
std::vector<std::string> events(const std::string& path) {
  MidiRecorder r(path.c_str());
  r.ignore = {"percent", "track"};
  EXPECT_EQ(r.run(), 1) << path;
  return r.calls;
}

// Runs the mido check of tests/tools/copycheck.py; its exit status, and in
// `report` what it printed.
int copycheck(const std::string& source, const std::string& output, const std::string& map, std::string* report) {
  const std::string command = std::string(testpaths::python()) + " '" + testpaths::source("tests/tools/copycheck.py") +
                              "' '" + source + "' '" + output + "' " + map + " 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) report->append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The MIDI files of Debian's openttd-openmsx, sorted; empty when it is not
// installed.
std::vector<std::string> openmsxfiles() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/games/openttd/baseset/openmsx", ec)) {
    if (e.path().extension() == ".mid") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// --- Copies of whole files -------------------------------------------------------

TEST(MidiCopy, ShippedFilesAreCopiedEventForEvent) {
  const std::vector<std::string> files = openmsxfiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
  for (const std::string& file : files) {
    TempDir dir;
    const std::string out = dir.file("out.mid");
    {
      MidiWrite writer(out.c_str());
      MidiCopy copy(file.c_str(), nullptr);
      copy.setoutput(&writer);
      ASSERT_EQ(copy.run(), 1) << file;
      EXPECT_TRUE(writer.exact()) << file;
    }
    EXPECT_EQ(events(out), events(file)) << file;
    std::string report;
    EXPECT_EQ(copycheck(file, out, "", &report), 0) << file << ": " << report;
  }
}

TEST(MidiCopy, ShippedFilesWithChannelsMovedAndDroppedMatchMido) {
  const std::vector<std::string> files = openmsxfiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
  for (const std::string& file : files) {
    TempDir dir;
    const std::string out = dir.file("out.mid");
    {
      MidiWrite writer(out.c_str());
      MidiCopy copy(file.c_str(), nullptr);
      copy.setoutput(&writer);
      copy.mapchannel(9, 3);
      copy.mapchannel(3, 5);
      copy.ignorechannel(1);
      ASSERT_EQ(copy.run(), 1) << file;
    }
    std::string report;
    EXPECT_EQ(copycheck(file, out, "0,-1,2,5,4,5,6,7,8,3,10,11,12,13,14,15", &report), 0) << file << ": " << report;
  }
}

TEST(MidiCopy, EveryEventKindIsCopiedByteForByte) {
  // Written as the writer writes, so that the copy must equal it.
  const Bytes body = bytes({
      0x00, 0xFF, 0x00, 0x02, 0x12, 0x34,                                      // seqnumber
      0x00, 0xFF, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o',                         // text
      0x00, 0xFF, 0x01, 0x00,                                                  // empty text
      0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g',                              // trackname
      0x00, 0xFF, 0x0A, 0x01, 0x41,                                            // text type 10
      0x00, 0xFF, 0x20, 0x01, 0x03,                                            // prefixchannel
      0x00, 0xFF, 0x21, 0x01, 0x01,                                            // prefixport
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                                // tempo
      0x00, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05,                    // smpteofs
      0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,                          // tact
      0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,                                      // key
      0x00, 0xFF, 0x59, 0x02, 0x08, 0x00,                                      // key out of range: meta
      0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41,                                // sequencer specific: meta
      0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,                          // gmreset
      0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,  // gsreset
      0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7,  // gsexit
      0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7,                                      // sysex
      0x00, 0xF2, 0x34, 0x24,                                                  // songpos
      0x00, 0xF3, 0x05,                                                        // songselect
      0x00, 0xF6, 0x00, 0xF8, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE,  // system messages
      0x00, 0xC1, 0x05,                                                        // program
      0x00, 0xD1, 0x40,                                                        // aftertouch
      0x00, 0xA1, 0x3C, 0x20,                                                  // polyaftertouch
      0x00, 0xE1, 0x7F, 0x7F,                                                  // pitchbend
      0x00, 0xB1, 0x07, 0x64,                                                  // volume
      0x00, 0xB1, 0x4A, 0x10,                                                  // unnamed controller
      0x00, 0x91, 0x3C, 0x40,                                                  // noteon
      0x60, 0x81, 0x3C, 0x40,                                                  // noteoff with velocity
      0x00, 0x91, 0x3E, 0x40, 0x10, 0x3E, 0x00,                                // release under running status
      0x00, 0xFF, 0x2F, 0x00,
  });
  EXPECT_EQ(copyof(format0(body)), format0(body));
}

TEST(MidiCopy, HeaderKeepsFormatDivisionAndTrackCount) {
  const Bytes track = cat(bytes({0x00, 0x90, 0x3C, 0x40}), endoftrack());
  for (int division : {96, 480, 0xE728}) {
    const Bytes source = smf(1, division, {track, track, track});
    EXPECT_EQ(copyof(source), source) << division;
  }
}

// --- End of Track --------------------------------------------------------------

TEST(MidiCopy, EveryTrackEndsWithExactlyOneEndOfTrackLast) {
  const Bytes normal = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x30, 0xFF, 0x2F, 0x00});
  struct Case {
    const char* name;
    Bytes source;
    Bytes copy;
  };
  const Case cases[] = {
      {"EndOfTrackAfterAPause", normal, normal},
      {"EndOfTrackOnly", bytes({0x20, 0xFF, 0x2F, 0x00}), bytes({0x20, 0xFF, 0x2F, 0x00})},
      {"NoEndOfTrack", bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40}),
       bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
      // Events behind an End of Track are kept, and the one End of Track
      // follows them.
      {"EventsBehindEndOfTrack", bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x2F, 0x00, 0x20, 0x80, 0x3C, 0x40}),
       bytes({0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
      {"TwoEndsOfTrack", bytes({0x10, 0xFF, 0x2F, 0x00, 0x10, 0xFF, 0x2F, 0x00}), bytes({0x20, 0xFF, 0x2F, 0x00})},
  };
  // The writer's End of Track depends on the format last given to any
  // writer, which a format 2 header leaves as it was.
  for (int format : {0, 1, 2}) {
    for (std::int16_t before : {0, 1}) {
      for (const Case& c : cases) {
        midiio::passa = before;
        EXPECT_EQ(copyof(smf(format, 96, {c.source, c.source})), smf(format, 96, {c.copy, c.copy}))
            << c.name << ", format " << format << ", passa " << before;
      }
    }
  }
}

// A filter that takes every meta event raw, End of Track included.
class RawMetaCopy : public MidiCopy {
 public:
  RawMetaCopy(const char* name, std::FILE* f) : MidiCopy(name, f) { options_ = opt_rawmeta; }
};

TEST(MidiCopy, RawEndOfTrackIsNotWrittenTwice) {
  const Bytes track = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x10, 0xFF, 0x2F, 0x00, 0x20, 0xFF, 0x01,
                             0x01, 'x', 0x30, 0xFF, 0x2F, 0x00});
  const Bytes once = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x30, 0xFF, 0x01, 0x01, 'x', 0x30, 0xFF, 0x2F,
                            0x00});
  EXPECT_EQ(copyof<RawMetaCopy>(smf(1, 96, {track, track})), smf(1, 96, {once, once}));
}

// --- The channel map ---------------------------------------------------------------

TEST(MidiCopy, MapMovesMessagesWithASingleLookup) {
  const Bytes source = format0(bytes({
      0x00, 0x99, 0x24, 0x64,  // noteon(9, 36, 100)
      0x00, 0xC3, 0x05,        // program(3, 5)
      0x10, 0xB9, 0x07, 0x50,  // volume(9, 80)
      0x10, 0xE9, 0x00, 0x40,  // pitchbend(9, 8192)
      0x10, 0x89, 0x24, 0x00,  // noteoff(9, 36, 0)
      0x00, 0xFF, 0x2F, 0x00,
  }));
  const Bytes want = format0(bytes({
      0x00, 0x93, 0x24, 0x64,  // 9 goes to 3 ...
      0x00, 0xC5, 0x05,        // ... and 3 to 5, not on to 5
      0x10, 0xB3, 0x07, 0x50,
      0x10, 0xE3, 0x00, 0x40,
      0x10, 0x83, 0x24, 0x00,
      0x00, 0xFF, 0x2F, 0x00,
  }));
  EXPECT_EQ(copyof(source, [](MidiCopy& c) {
              c.mapchannel(9, 3);
              c.mapchannel(3, 5);
            }),
            want);
}

TEST(MidiCopy, ChannelsMappedTogetherShareOneInFileOrder) {
  const Bytes source = format0(bytes({0x00, 0x99, 0x24, 0x64, 0x10, 0x93, 0x3C, 0x40, 0x10, 0x89, 0x24, 0x00, 0x10,
                                      0x83, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  // After a note-on, a silent release is written as a note-on of velocity 0.
  const Bytes want = format0(
      bytes({0x00, 0x93, 0x24, 0x64, 0x10, 0x3C, 0x40, 0x10, 0x24, 0x00, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(copyof(source, [](MidiCopy& c) { c.mapchannel(9, 3); }), want);
}

const Bytes channelfive = format0(bytes({
    0x00, 0x90, 0x3C, 0x40,        // kept
    0x10, 0x95, 0x3C, 0x40,        // noteon
    0x10, 0xC5, 0x01,              // program
    0x10, 0xB5, 0x07, 0x10,        // volume
    0x10, 0xB5, 0x4A, 0x10,        // unnamed controller
    0x10, 0xE5, 0x00, 0x40,        // pitchbend
    0x10, 0xD5, 0x10,              // aftertouch
    0x10, 0xA5, 0x3C, 0x10,        // polyaftertouch
    0x10, 0xFF, 0x20, 0x01, 0x05,  // prefix naming channel 5
    0x10, 0x85, 0x3C, 0x40,        // noteoff
    0x10, 0x80, 0x3C, 0x40,        // kept, at tick 160
    0x00, 0xFF, 0x2F, 0x00,
}));

TEST(MidiCopy, IgnoredChannelIsDroppedAndLaterEventsKeepTheirTimes) {
  const Bytes want = format0(bytes({0x00, 0x90, 0x3C, 0x40, 0x81, 0x20, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(copyof(channelfive, [](MidiCopy& c) { c.ignorechannel(5); }), want);
}

TEST(MidiCopy, MappingAnIgnoredChannelBringsItBack) {
  EXPECT_EQ(copyof(channelfive, [](MidiCopy& c) {
              c.ignorechannel(5);
              c.mapchannel(5, 5);
            }),
            channelfive);
}

TEST(MidiCopy, ChannelPrefix) {
  struct Case {
    const char* name;
    std::function<void(MidiCopy&)> setup;
    int prefix;
    int written;  // -1: left out
  };
  const auto ignoreall = [](MidiCopy& c) {
    for (int ch = 0; ch < 16; ++ch) c.ignorechannel(ch);
  };
  const Case cases[] = {
      {"IdentityKeepsIt", {}, 3, 3},
      {"IgnoredChannelDropsIt", [](MidiCopy& c) { c.ignorechannel(5); }, 5, -1},
      {"MappedChannelRewritesIt", [](MidiCopy& c) { c.mapchannel(5, 9); }, 5, 9},
      {"OtherChannelIgnoredKeepsIt", [](MidiCopy& c) { c.ignorechannel(4); }, 5, 5},
      // A byte above 15 names no channel of the map and is passed unchanged.
      {"SixteenIsPassed", ignoreall, 16, 16},
      {"ByteFFIsPassed", ignoreall, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    const Bytes tail = bytes({0x10, 0xFF, 0x01, 0x01, 'x', 0x00, 0xFF, 0x2F, 0x00});
    const Bytes source = format0(cat(bytes({0x00, 0xFF, 0x20, 0x01, c.prefix}), tail));
    const Bytes want = c.written < 0 ? format0(tail) : format0(cat(bytes({0x00, 0xFF, 0x20, 0x01, c.written}), tail));
    EXPECT_EQ(copyof(source, c.setup), want) << c.name;
  }
}

// --- Controllers -------------------------------------------------------------

class CountingCopy : public MidiCopy {
 public:
  using MidiCopy::MidiCopy;
  void breath(int channel, int val) override {
    ++breaths;
    MidiCopy::breath(channel, val);
  }
  void pitchbendrange(int channel, int halfnotes) override {
    ++ranges;
    MidiCopy::pitchbendrange(channel, halfnotes);
  }
  int breaths = 0;
  int ranges = 0;
};

TEST(MidiCopy, EveryControllerKeepsItsNumberOnTheMappedChannel) {
  // The named ones (2 arrives at breath()), one without a name, and 100 and
  // 101 on their own.
  const int numbers[] = {0, 1, 2, 4, 5, 6, 7, 10, 11, 32, 64, 91, 93, 96, 97, 74, 100, 101};
  Bytes source, want;
  for (int n : numbers) {
    source = cat(source, bytes({0x00, 0xB0, n, 0x40}));
    want = cat(want, bytes({0x00, 0xB4, n, 0x40}));
  }
  int breaths = 0;
  EXPECT_EQ(copyof<CountingCopy>(
                format0(cat(source, endoftrack())), [](CountingCopy& c) { c.mapchannel(0, 4); },
                [&](CountingCopy& c) { breaths = c.breaths; }),
            format0(cat(want, endoftrack())));
  EXPECT_EQ(breaths, 1);
}

TEST(MidiCopy, PitchBendRangeComesOutAsThreeControllersOnTheMappedChannel) {
  const Bytes source = format0(bytes({0x20, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C, 0x00,
                                      0xFF, 0x2F, 0x00}));
  const Bytes want = format0(bytes({0x20, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C, 0x00,
                                    0xFF, 0x2F, 0x00}));
  int ranges = 0;
  EXPECT_EQ(copyof<CountingCopy>(
                source, [](CountingCopy& c) { c.mapchannel(0, 2); }, [&](CountingCopy& c) { ranges = c.ranges; }),
            want);
  EXPECT_EQ(ranges, 1);  // the sequence took the pitch bend range path
}

TEST(MidiCopy, OtherRegisteredParameterKeepsItsNumber) {
  // Controller 101 carrying 5 selects parameter 5/0, not the pitch bend
  // range: the three events are copied as they are.
  const Bytes source = format0(bytes({0x20, 0xB0, 0x65, 0x05, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C, 0x00,
                                      0xFF, 0x2F, 0x00}));
  EXPECT_EQ(copyof(source), source);
}

// --- Meta events the reader's window cannot hold -------------------------------------

Bytes pattern(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 7 + i / 128);
  return out;
}

TEST(MidiCopy, LongMetaAndTextEventsAreStreamedWhole) {
  const Bytes source = format0(cat(cat(cat(cat(bytes({0x00, 0xFF, 0x7F}), vlq(2000)), pattern(2000)),
                                       cat(cat(bytes({0x10, 0xFF, 0x01}), vlq(1500)), pattern(1500))),
                                   cat(bytes({0x00, 0x90, 0x3C, 0x40}), endoftrack())));
  EXPECT_EQ(copyof(source), source);
}

TEST(MidiCopy, LongMetaOrSysexCutShortThrowsTruncated) {
  for (const Bytes& event : {cat(cat(bytes({0x00, 0xFF, 0x7F}), vlq(3000)), pattern(3000)), cat(bytes({0x00}), sysexevent(5000))}) {
    Bytes source = format0(event);
    source.resize(source.size() - 100);
    TempDir dir;
    const std::string in = dir.write("in.mid", source);
    MidiWrite writer(dir.file("out.mid").c_str());
    MidiCopy copy(in.c_str(), nullptr);
    copy.setoutput(&writer);
    EXPECT_THROW(copy.run(), MidiTruncated);
  }
}

struct CarriedCase {
  const char* name;
  Bytes source;
  Bytes want;  // the whole copy
  friend void PrintTo(const CarriedCase& c, std::ostream* os) { *os << c.name; }
};

class MidiCopyCarries : public testing::TestWithParam<CarriedCase> {};

// F0 and F7 events of any length as they stand, chunks of unknown type behind
// the tracks, the RIFF wrapper; the independent parser agrees.
TEST_P(MidiCopyCarries, EveryEventAndChunk) {
  const CarriedCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.write("in.mid", c.source);
  const std::string out = dir.file("out.mid");
  {
    MidiWrite writer(out.c_str());
    MidiCopy copy(in.c_str(), nullptr);
    copy.setoutput(&writer);
    ASSERT_EQ(copy.run(), 1) << (copy.failure() ? copy.failure() : "");
    EXPECT_TRUE(writer.exact());
  }
  EXPECT_TRUE(readfile(out) == c.want) << "the copy differs";
  std::string report;
  EXPECT_EQ(copycheck(in, out, "", &report), 0) << report;
}

const Bytes packets = cat(bytes({0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x01, 0x02, 0x0A, 0xF7,
                                 0x02, 0x03, 0xF7, 0x00, 0xF7, 0x02, 0xF3, 0x01}),
                          endoftrack());
const Bytes notes = cat(bytes({0x05, 0x90, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40}), endoftrack());
const Bytes xfih = chunk("XFIH", bytes({'h', 'e', 'a', 'd'}));
const Bytes xfkm = chunk("XFKM", bytes({0x01, 0x02, 0x03}));

INSTANTIATE_TEST_SUITE_P(
    ValidFiles, MidiCopyCarries,
    testing::Values(
        CarriedCase{"PacketsAndEscapes", smf(1, 96, {packets, notes}), smf(1, 96, {packets, notes})},
        CarriedCase{"LongSysex", format0(cat(cat(bytes({0x00}), sysexevent(70000)), notes)),
                    format0(cat(cat(bytes({0x00}), sysexevent(70000)), notes))},
        CarriedCase{"UnknownChunksGoBehindTheTracks", mthd(1, 2, 96) + mtrk(packets) + xfih + mtrk(notes) + xfkm,
                    smf(1, 96, {packets, notes}) + xfih + xfkm},
        CarriedCase{"Rmid",
                    rmid(smf(1, 96, {notes}) + xfkm, {riffchunk("DISP", bytes({1, 0, 0, 0, 'x'}))},
                         {riffchunk("LIST", bytes({'I', 'N', 'F', 'O'}))}),
                    rmid(smf(1, 96, {notes}) + xfkm, {riffchunk("DISP", bytes({1, 0, 0, 0, 'x'}))},
                         {riffchunk("LIST", bytes({'I', 'N', 'F', 'O'}))})},
        CarriedCase{"HeaderCountFromTheFile", mthd(1, 3, 96) + mtrk(notes) + mtrk(packets), smf(1, 96, {notes, packets})},
        CarriedCase{"LongerHeader",
                    bytes({'M', 'T', 'h', 'd', 0, 0, 0, 7, 0, 0, 0, 1, 0, 96, 0x55}) + mtrk(notes), format0(notes)}),
    [](const testing::TestParamInfo<CarriedCase>& i) { return std::string(i.param.name); });

TEST(MidiCopy, TimeSignatureBeyondTheWritersNoteValuesKeepsItsExponent) {
  const Bytes source = format0(cat(bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x09, 0x18, 0x08}), endoftrack()));
  EXPECT_EQ(copyof(source), source);
}

// --- Attaching and detaching -----------------------------------------------------

TEST(MidiCopy, NothingIsWrittenBeforeSetoutput) {
  TempDir dir;
  const std::string in = dir.write("in.mid", channelfive);
  const std::string out = dir.file("out.mid");
  {
    MidiWrite writer(out.c_str());
    MidiCopy copy(in.c_str(), nullptr);
    EXPECT_EQ(copy.getoutput(), nullptr);
    ASSERT_EQ(copy.run(), 1);
  }
  EXPECT_TRUE(readfile(out).empty());
}

// Detaches its writer at the note-on of note 62.
class StoppingCopy : public MidiCopy {
 public:
  using MidiCopy::MidiCopy;
  void noteon(int channel, int note, int vel) override {
    if (note == 62) stopoutput();
    MidiCopy::noteon(channel, note, vel);
  }
};

TEST(MidiCopy, StopoutputMidRunWritesNothingMoreAndCountsNoMoreTime) {
  const Bytes source = format0(bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x40, 0x20,
                                      0x80, 0x3E, 0x40, 0x30, 0xFF, 0x2F, 0x00}));
  const Bytes out = copyof<StoppingCopy>(source);
  // The delta in front of the note-on was handed over before it; the writer
  // closes the track at that time when it is destroyed.
  EXPECT_EQ(out, format0(bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x10, 0xFF, 0x2F, 0x00})));
}

TEST(MidiCopy, SetoutputReplacesTheWriterAndStopoutputLeavesItOpen) {
  TempDir dir;
  const std::string in = dir.write("in.mid", channelfive);
  {
    MidiWrite first(dir.file("a.mid").c_str());
    MidiWrite second(dir.file("b.mid").c_str());
    MidiCopy copy(in.c_str(), nullptr);
    copy.setoutput(&first);
    copy.setoutput(&second);
    EXPECT_EQ(copy.getoutput(), &second);
    ASSERT_EQ(copy.run(), 1);
    copy.stopoutput();
    EXPECT_EQ(copy.getoutput(), nullptr);
    EXPECT_NE(second.getf(), nullptr);  // still open: its user completes it
  }
  EXPECT_TRUE(readfile(dir.file("a.mid")).empty());
  EXPECT_EQ(readfile(dir.file("b.mid")), channelfive);
}

// --- Misuse -------------------------------------------------------------------

TEST(MidiCopyDeathTest, MisuseFailsItsAssertion) {
  TempDir dir;
  MidiCopy copy(dir.write("in.mid", channelfive).c_str(), nullptr);
  EXPECT_DEATH(copy.mapchannel(16, 0), "Expression channel >= 0 && channel < 16, File .*midicopy.cpp");
  EXPECT_DEATH(copy.mapchannel(-1, 0), "channel >= 0 && channel < 16");
  EXPECT_DEATH(copy.mapchannel(0, 16), "newchannel >= 0 && newchannel < 16");
  EXPECT_DEATH(copy.mapchannel(0, -1), "newchannel >= 0 && newchannel < 16");
  EXPECT_DEATH(copy.ignorechannel(-1), "channel >= 0 && channel < 16");
  EXPECT_DEATH(copy.ignorechannel(16), "channel >= 0 && channel < 16");
  EXPECT_DEATH(copy.setoutput(nullptr), "dest != NULL && dest->getf\\(\\) != NULL");
  MidiWrite nofile(nullptr);
  EXPECT_DEATH(copy.setoutput(&nofile), "dest != NULL && dest->getf\\(\\) != NULL");
}

}  // namespace

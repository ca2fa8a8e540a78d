// SPDX-License-Identifier: MIT
// The events of a file in a loop (midiio::events): the same events as the
// callback reader gives and as mido reads, in the merge's order; the same
// reasons as the conversions for a damaged file; long data streamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "convertjob.h"
#include "eventlines.h"
#include "fixtures.h"
#include "midierror.h"
#include "midievents.h"
#include "midiread.h"

namespace {

using midiio::Event;

// The callback reader's view of the same file: every event with its
// absolute tick and track, in the lines of eventline().
class Lines : public MidiRead {
 public:
  explicit Lines(const char* name) : MidiRead(name, nullptr) { options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex; }
  struct Entry {
    std::uint64_t tick;
    int track;
    std::size_t order;
    std::string text;
  };
  std::vector<Entry> entries;

  void add(const std::string& bytes) {
    entries.push_back({getcurtime(), trackno_, entries.size(),
                       std::to_string(getcurtime()) + " " + std::to_string(trackno_) + " " + bytes});
  }
  void channel2(int a, int b) { add(hexbyte(lastcode_) + " " + hexbyte(a) + " " + hexbyte(b)); }
  void noteon(int, int n, int v) override { channel2(n, v); }
  void noteoff(int, int n, int v) override { channel2(n, v); }
  void polyaftertouch(int, int n, int v) override { channel2(n, v); }
  void control(int, int c, int v) override { channel2(c, v); }
  void pitchbend(int, int v) override { channel2(v & 0x7F, v >> 7); }
  void program(int, int p) override { add(hexbyte(lastcode_) + " " + hexbyte(p)); }
  void aftertouch(int, int v) override { add(hexbyte(lastcode_) + " " + hexbyte(v)); }
  void meta(int what, int len, const unsigned char* data) override {
    add("FF " + hexbyte(what) + lengthfield(static_cast<std::uint32_t>(len)) + rest(data, len));
  }
  void sysex(int len, const unsigned char* data) override { add("F0" + rest(data, len)); }
  void escape(int len, const unsigned char* data) override { add("F7" + rest(data, len)); }
  void songpos(unsigned p) override { add("F2 " + hexbyte(p & 0x7F) + " " + hexbyte(p >> 7)); }
  void songselect(unsigned char s) override { add("F3 " + hexbyte(s)); }
  void tunerequest() override { add("F6"); }
  void timingclock() override { add("F8"); }
  void start() override { add("FA"); }
  void cont() override { add("FB"); }
  void stop() override { add("FC"); }
  void activesense() override { add("FE"); }

  // The data in the window, or longer data streamed with get().
  std::string rest(const unsigned char* data, int len) {
    if (data != nullptr || len == 0) return hexbytes(data, static_cast<std::size_t>(len));
    std::string s;
    for (int left = len; left > 0;) {
      const int n = std::min(left, static_cast<int>(bufsize));
      s += hexbytes(get(n), static_cast<std::size_t>(n));
      left -= n;
    }
    return s;
  }

  // The lines of track `track` (0: all, sorted by tick and then track).
  std::vector<std::string> lines(int track = 0) const {
    std::vector<Entry> e;
    for (const Entry& x : entries)
      if (track == 0 || x.track == track) e.push_back(x);
    std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
      return std::tie(a.tick, a.track, a.order) < std::tie(b.tick, b.track, b.order);
    });
    std::vector<std::string> out;
    for (const Entry& x : e) out.push_back(x.text);
    return out;
  }
};

std::vector<std::string> called(const std::string& path, int track = 0) {
  Lines r(path.c_str());
  EXPECT_EQ(r.run(), 1) << path << ": " << (r.failure() ? r.failure() : "");
  return r.lines(track);
}

// The reason midiio::events() gives for the file, "" when it reads it through.
std::string pullreason(const std::string& path) {
  try {
    for (const Event& e : midiio::events(path)) eventline(e);
  } catch (const midiio::Error& e) {
    return e.what();
  }
  return "";
}

const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};

// Three tracks that meet at the same ticks, with running status, a note-on
// with velocity 0, an F7 event and a system message.
const Bytes tempotrack = Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x60, 0xFF, 0x06, 0x01, 0x4D} + eot;
const Bytes melody = Bytes{0x00, 0x90, 0x3C, 0x40, 0x30, 0x3C, 0x00, 0x30, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x00} + eot;
const Bytes bass = Bytes{0x30, 0xC1, 0x05, 0x30, 0xF7, 0x02, 0x01, 0x02, 0x30, 0xE1, 0x00, 0x40, 0x00, 0xF8} + eot;

TEST(Events, TicksOrderTracksAmongEqualTicks) {
  TempDir dir;
  const std::string f = dir.write("song.mid", smf(1, 96, {tempotrack, melody, bass}));
  // Written out in the order the merge takes the events: tick first, then
  // the lower track, each track's events in their file order.
  EXPECT_EQ(pulled(f), (std::vector<std::string>{
                           "0 1 FF 51 03 07 A1 20",
                           "0 2 90 3C 40",
                           "48 2 90 3C 00",
                           "48 3 C1 05",
                           "96 1 FF 06 01 4D",
                           "96 1 FF 2F 00",
                           "96 2 90 3E 40",
                           "96 3 F7 02 01 02",
                           "144 3 E1 00 40",
                           "144 3 F8",
                           "144 3 FF 2F 00",
                           "192 2 80 3E 00",
                           "192 2 FF 2F 00",
                       }));
  EXPECT_EQ(pulled(f), called(f));
}

TEST(Events, ATrackEndsAtItsFirstEndOfTrack) {
  TempDir dir;
  // A second End of Track and a stray byte behind the first, as some
  // sequencers write: the merge ends the track at the first, and so does the loop.
  const std::string f = dir.write("song.mid", smf(1, 96, {tempotrack, melody + eot + Bytes{0x00}}));
  const std::vector<std::string> events = pulled(f);
  EXPECT_EQ(std::count(events.begin(), events.end(), "192 2 FF 2F 00"), 1);
  EXPECT_EQ(events.back(), "192 2 FF 2F 00");
  EXPECT_EQ(events.size(), 8u);
}

TEST(Events, OneTrackAlone) {
  TempDir dir;
  const std::string f = dir.write("song.mid", smf(1, 96, {tempotrack, melody, bass}));
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(pulled(f, t), called(f, t)) << "track " << t;
  EXPECT_EQ(pulled(f, 3).front(), "48 3 C1 05");
  midiio::Events one(f, 2);
  EXPECT_EQ(one.format(), 1);
  EXPECT_EQ(one.division(), 96);
  EXPECT_EQ(one.trackchunks(), 3);
  EXPECT_THROW(midiio::events(f, 4), midiio::Error);
  EXPECT_THROW(midiio::events(f, -1), midiio::Error);
}

TEST(Events, EmptyTrackChunksAndNoTracksGiveNoEvents) {
  TempDir dir;
  const std::string f = dir.write("empty.mid", smf(1, 96, {{}, {}}));
  EXPECT_TRUE(pulled(f).empty());
  const std::string none = dir.write("none.mid", mthd(1, 0, 96));
  EXPECT_TRUE(pulled(none).empty());
  midiio::Events e(none);
  EXPECT_EQ(e.begin(), e.end());
}

TEST(Events, FileThatCannotBeOpenedNamesItself) {
  TempDir dir;
  const std::string f = dir.file("missing.mid");
  try {
    midiio::events(f);
    FAIL() << "no exception";
  } catch (const midiio::Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open " + f + ": No such file or directory");
    EXPECT_EQ(e.track(), 0);
    EXPECT_EQ(e.offset(), -1);
  }
  const std::string text = dir.write("text.mid", Bytes(40, 'x'));
  EXPECT_EQ(pullreason(text), "not a Standard MIDI File (no MThd header)");
}

// A system exclusive message and a meta event longer than the window are
// streamed; short ones are views. Whatever the program reads of them, the
// loop goes on behind them.
TEST(Events, DataLongerThanTheWindowIsStreamed) {
  Bytes sx = sysexevent(3000);
  for (std::size_t i = 3; i + 1 < sx.size(); ++i) sx[i] = static_cast<unsigned char>(i % 127);
  Bytes meta = {0xFF, 0x7F};
  meta = meta + vlq(5000);
  for (int i = 0; i < 5000; ++i) meta.push_back(static_cast<unsigned char>(i * 7));
  const Bytes body = Bytes{0x00} + sx + Bytes{0x10, 0xFF, 0x01, 0x02, 0x68, 0x69, 0x00} + meta + Bytes{0x00, 0x90, 0x3C, 0x40} + eot;
  TempDir dir;
  const std::string f = dir.write("long.mid", smf(0, 96, {body}));
  EXPECT_EQ(pulled(f), called(f));

  midiio::Events events(f);
  auto it = events.begin();
  ASSERT_NE(it, events.end());
  const Event first = *it;  // a copy reads like the original while it is current
  EXPECT_EQ(first.kind(), Event::Kind::sysex);
  EXPECT_TRUE(first.streamed());
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(first.size(), 3000u);
  unsigned char part[10];
  ASSERT_EQ(first.read(part, 10), 10u);
  EXPECT_EQ(Bytes(part, part + 10), Bytes(sx.begin() + 3, sx.begin() + 13));  // behind F0 and the length field
  ++it;
  EXPECT_EQ(first.read(part, 10), 0u) << "the loop has moved on";
  EXPECT_EQ(it->kind(), Event::Kind::meta);
  EXPECT_FALSE(it->streamed());
  ASSERT_NE(it->data(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(it->data()), it->size()), "hi");
  EXPECT_EQ(it->tick(), 16u);
  ++it;
  EXPECT_EQ(it->type(), 0x7F);
  EXPECT_TRUE(it->streamed());
  EXPECT_EQ(it->size(), 5000u);
  ++it;  // none of it read
  EXPECT_TRUE(it->isnoteon());
  EXPECT_EQ(it->channel(), 0);
  EXPECT_EQ(it->tick(), 16u);
  ++it;
  EXPECT_EQ(it->type(), 0x2F);
  ++it;
  EXPECT_EQ(it, events.end());
}

// Many tracks whose events straddle their readers' windows and read-ahead
// blocks: the same as the callback reader.
TEST(Events, ManyLongTracksMatchTheCallbackReader) {
  std::vector<Bytes> tracks;
  for (int t = 0; t < 40; ++t) {
    Bytes body;
    for (int i = 0; i < 3000; ++i) {
      body = body + vlq(static_cast<std::uint32_t>((i * 7 + t) % 5 * 30));
      if (i % 100 == 7) {
        body = body + Bytes{0xF0} + vlq(40 + t);
        for (int k = 0; k < 39 + t; ++k) body.push_back(static_cast<unsigned char>(k));
        body.push_back(0xF7);
      } else {
        body = body + Bytes{static_cast<unsigned char>(0x90 | (t % 16)), static_cast<unsigned char>(i % 128), 0x40};
      }
    }
    tracks.push_back(body + eot);
  }
  TempDir dir;
  const std::string f = dir.write("many.mid", smf(1, 480, tracks));
  EXPECT_EQ(pulled(f), called(f));
}

// Damaged files: the loop stops with the reason the merge gives for the same
// file, naming the track and the byte offset.
struct Damage {
  const char* name;
  Bytes file;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedFile : public ::testing::TestWithParam<Damage> {};

const Bytes track1 = Bytes{0x00, 0xFF, 0x03, 0x01, 0x41, 0x60, 0xFF, 0x01, 0x01, 0x42} + eot;
const Bytes track2 = Bytes{0x00, 0x90, 0x3C, 0x40, 0x30, 0x3C, 0x00, 0x30, 0x3E, 0x40, 0x30, 0x3E, 0x00} + eot;

// track2 with its byte `at` (from the body's start) set to `value`.
Bytes edited(std::size_t at, unsigned char value) {
  Bytes b = track2;
  b[at] = value;
  return smf(1, 96, {track1, b});
}

// A meta event of `len` bytes of data and type `type` behind track1.
Bytes longmeta(int type, std::uint32_t len) {
  Bytes meta = {0x00, 0xFF, static_cast<unsigned char>(type)};
  return meta + vlq(len) + fill(len, 0x11);
}

// track1 and a second track `body` whose chunk says it holds only 100
// bytes: the rest of the body stands behind the chunk, as trailing bytes.
Bytes shortchunk(const Bytes& body) {
  Bytes file = smf(1, 96, {track1, body});
  const std::size_t at = 14 + 8 + track1.size() + 4;
  file[at] = 0, file[at + 1] = 0, file[at + 2] = 0, file[at + 3] = 100;
  return file;
}

Bytes longmetacut() {
  Bytes meta = {0x00, 0xFF, 0x7F};
  meta = meta + vlq(3000) + fill(3000, 0x11);
  return truncated(smf(1, 96, {track1, meta + eot}), 1200);
}

TEST_P(DamagedFile, SameReasonAsTheMerge) {
  convertjob::Job job;
  const quavora::Outcome o = job.convert("bad.mid", GetParam().file);
  ASSERT_EQ(o.kind, quavora::Outcome::failed);
  ASSERT_FALSE(o.reason.empty());
  EXPECT_EQ(pullreason(job.dir.file("bad.mid")), o.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Events, DamagedFile,
    ::testing::Values(
        Damage{"UndefinedStatus", edited(1, 0xF4)},
        Damage{"DataByteWithoutRunningStatus", smf(1, 96, {track1, Bytes{0x00, 0x3C, 0x40} + eot})},
        Damage{"DataByteAbove127", edited(3, 0x80)},
        Damage{"FileEndsInsideATrack", truncated(smf(1, 96, {track1, track2}), 5)},
        Damage{"DeltaTimeWithoutEvent", smf(1, 96, {track1, Bytes{0x00, 0x90, 0x3C, 0x40, 0x30}})},
        Damage{"MetaRunsPastItsTrackChunk", smf(1, 96, {track1, Bytes{0x00, 0xFF, 0x01, 0x09, 0x41}})},
        Damage{"SysexRunsPastItsTrackChunk", smf(1, 96, {track1, Bytes{0x00, 0xF0, 0x09, 0x41}})},
        Damage{"SongPositionDataAbove127", smf(1, 96, {track1, Bytes{0x00, 0xF2, 0x01, 0x90} + eot})},
        Damage{"LongMetaCutByTheFileEnd", longmetacut()},
        Damage{"ClosingEndOfTrackCutByTheFileEnd", truncated(smf(1, 96, {track1, track2}), 1)},
        Damage{"LoneEndOfTrackCutByTheFileEnd", truncated(smf(1, 96, {track1, eot}), 1)},
        Damage{"LongEndOfTrackPastItsTrackChunk", shortchunk(longmeta(0x2F, 2000))},
        Damage{"NoTrackChunkWhereOneIsAnnounced", cat(mthd(1, 2, 96), mtrk(track1)) + Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// A meta event longer than the window that runs past its track chunk, in a
// file that goes on behind it: the loop names the damage as it does for a
// short one. (The merge reads it through a track reader's read-ahead, which
// holds no more than the track, and says the file ends early.)
TEST(Events, LongMetaPastItsTrackChunkIsNamedSo) {
  TempDir dir;
  const std::size_t event = 14 + 8 + track1.size() + 8 + 1;  // behind track 2's chunk head and first delta
  EXPECT_EQ(pullreason(dir.write("cut.mid", shortchunk(longmeta(0x01, 2000) + eot))),
            "track 2, byte offset " + std::to_string(event) + ": the event runs past the end of its track chunk");
}

// The options of the loop are the callback reader's: a data byte above 127
// is damage by default, clipped under repair, and without opt_checkdata
// given as the file holds it, as the callback reader gives it.
TEST(Events, DataByteAbove127ByTheOptions) {
  TempDir dir;
  // A note-on with velocity 160, a pitch bend and a song position with a data byte above 127.
  const Bytes body = Bytes{0x00, 0x90, 0x3C, 0xA0, 0x30, 0x80, 0x3C, 0x40, 0x00, 0xE1, 0xE7, 0x2D, 0x00, 0xF2, 0x01, 0x90} + eot;
  const std::string f = dir.write("loud.mid", smf(1, 96, {track1, body}));
  const std::string at = "track 2, byte offset " + std::to_string(14 + 8 + track1.size() + 8 + 1);
  EXPECT_EQ(pullreason(f), at + ": a channel message has a data byte above 127");
  Lines plain(f.c_str());
  EXPECT_EQ(plain.run(), 1);
  const int firstend = MidiRead::opt_firstend;
  const std::vector<std::string> asheld = pulled(f, 2, firstend);
  EXPECT_EQ(asheld, (std::vector<std::string>{"0 2 90 3C A0", "48 2 80 3C 40", "48 2 E1 E7 2D", "48 2 F2 01 90",
                                              "48 2 FF 2F 00"}));
  EXPECT_EQ(asheld.front(), plain.lines(2).front());  // the callback reader's velocity 160
  EXPECT_EQ(pulled(f, 2, midiio::Events::defaults | MidiRead::opt_repair),
            (std::vector<std::string>{"0 2 90 3C 7F", "48 2 80 3C 40", "48 2 E1 7F 2D", "48 2 F2 01 7F",
                                      "48 2 FF 2F 00"}));
}

// Without opt_firstend a track goes on to its chunk's end, every End of
// Track in it given, as the callback reader reads it.
TEST(Events, WithoutFirstEndATrackGoesOnToItsChunksEnd) {
  TempDir dir;
  const std::string f = dir.write("two.mid", smf(1, 96, {tempotrack, melody + Bytes{0x10, 0x90, 0x40, 0x40} + eot}));
  const std::vector<std::string> all = pulled(f, 0, MidiRead::opt_checkdata);
  EXPECT_EQ(all, called(f));
  EXPECT_EQ(std::count(all.begin(), all.end(), "192 2 FF 2F 00"), 1);
  EXPECT_EQ(all.end()[-2], "208 2 90 40 40");
  EXPECT_EQ(all.back(), "208 2 FF 2F 00");
  // By default the track ends at its first End of Track.
  EXPECT_EQ(pulled(f).back(), "192 2 FF 2F 00");
}

// Under repair the loop gives the events the merge converts: a cut download
// keeps its whole events; data bytes with no status byte go, and the note
// behind them keeps the delta time written before it.
TEST(Events, RepairGivesWhatTheMergeConverts) {
  const Bytes orphans = Bytes{0x00, 0xFF, 0x03, 0x01, 0x41, 0x42, 0x43, 0x30, 0x90, 0x3C, 0x40} + eot;
  const int repair = midiio::Events::defaults | MidiRead::opt_repair;
  for (const Bytes& file : {truncated(smf(1, 96, {track1, track2}), 5), smf(1, 96, {track1, orphans})}) {
    convertjob::Job job;
    job.settings.repair = true;
    const quavora::Outcome o = job.convert("bad.mid", file);
    ASSERT_EQ(o.kind, quavora::Outcome::converted) << o.reason;
    EXPECT_NE(pullreason(job.dir.file("bad.mid")), "");
    // The merge's one track against the loop's tracks: ticks and bytes, End
    // of Track apart.
    const auto untracked = [](const std::vector<std::string>& lines) {
      std::vector<std::string> out;
      for (const std::string& l : withoutends(lines)) out.push_back(l.substr(0, l.find(' ')) + l.substr(l.find(' ', l.find(' ') + 1)));
      return out;
    };
    EXPECT_EQ(untracked(pulled(job.dir.file("bad.mid"), 0, repair)), untracked(pulled(o.output)));
  }
}

// After the loop has thrown, the range is at its end.
TEST(Events, DamageEndsThePass) {
  TempDir dir;
  const std::string f = dir.write("bad.mid", edited(1, 0xF4));
  midiio::Events events(f);
  auto it = events.begin();
  ASSERT_NE(it, events.end());
  EXPECT_EQ(it->track(), 1);
  try {
    for (;;) ++it;
  } catch (const midiio::Error& e) {
    EXPECT_EQ(e.track(), 2);
    EXPECT_EQ(e.offset(), 14 + 22 + 8 + 1);  // the header, track 1, track 2's chunk head and first delta
  }
  EXPECT_EQ(it, events.end());
}

// Every MIDI file that Debian ships in openttd-openmsx and mma: the same
// events as the callback reader, in time order and track by track, and the
// same as mido reads them.
TEST(Events, ShippedFilesMatchTheCallbackReaderAndAnIndependentParser) {
  const std::vector<std::string> files = convertjob::shippedfiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx and mma are not installed";
  TempDir dir;
  int checked = 0;
  for (const std::string& file : files) {
    const std::vector<std::string> got = pulled(file);
    ASSERT_EQ(got, called(file)) << file;
    const int tracks = midiio::events(file).trackchunks();
    for (int t = 1; t <= tracks; ++t) ASSERT_EQ(pulled(file, t), called(file, t)) << file << " track " << t;
    const std::string dump = dir.file("dump" + std::to_string(checked) + ".txt");
    {
      std::FILE* out = std::fopen(dump.c_str(), "w");
      ASSERT_NE(out, nullptr);
      for (const std::string& l : got) std::fprintf(out, "%s\n", l.c_str());
      std::fclose(out);
    }
    std::string report;
    EXPECT_EQ(convertjob::crosscheck("events", file, dump, &report), 0) << file << ": " << report;
    ++checked;
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// Ports (meta FF 21) and channel prefixes (meta FF 20) through the merge and
// the split: every event stays on its own track's port and under its prefix,
// byte for byte and by the independent cross-check, and a port-aware player
// (Debian's timidity) plays each two-port song the same before and after.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "convertjob.h"
#include "fixtures.h"
#include "job.h"

using convertjob::CarriedCase;
using quavora::Outcome;

namespace {

const Bytes eot = endoftrack();

// A port and a prefix event, without their delta time.
Bytes port(int p) { return {0xFF, 0x21, 0x01, static_cast<unsigned char>(p)}; }
Bytes prefix(int channel) { return {0xFF, 0x20, 0x01, static_cast<unsigned char>(channel)}; }
// A one-letter text event of type `what`, without its delta time.
Bytes text(int what, char c) { return {0xFF, static_cast<unsigned char>(what), 0x01, static_cast<unsigned char>(c)}; }
const Bytes d0 = {0x00};
const Bytes d96 = {0x60};
// A note on channel 0 at tick 0, 96 ticks long.
const Bytes note0 = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40};

Bytes merged(const Bytes& events) { return smf(0, 96, {events}); }

class MergePorts : public ::testing::TestWithParam<CarriedCase> {};

// Each file merges byte for byte as expected, and mido agrees event by event
// that every event has its own track's port and prefix.
TEST_P(MergePorts, EveryEventKeepsItsPortAndPrefix) { convertjob::expectcarried(GetParam(), "FORMAT0", "merge"); }

INSTANTIATE_TEST_SUITE_P(
    Files, MergePorts,
    ::testing::Values(
        // Two tracks on two ports, both playing channel 0: each note goes out
        // behind its own track's port, written again where the other track's
        // event stands between.
        CarriedCase{"TwoPortsAlternate", "two.mid",
                    smf(1, 96,
                        {d0 + port(0) + note0 + eot,
                         d0 + port(1) + note0 + eot}),
                    merged(d0 + port(0) + Bytes{0x00, 0x90, 0x3C, 0x40} + d0 + port(1) + Bytes{0x00, 0x90, 0x3C, 0x40} +
                           d96 + port(0) + Bytes{0x00, 0x80, 0x3C, 0x40} + d0 + port(1) + Bytes{0x00, 0x80, 0x3C, 0x40} +
                           eot),
                    {}},
        // A track without a port event plays on port 0, as players take it:
        // behind a port-1 track's event, port 0 is written for it.
        CarriedCase{"TrackWithoutPortIsOnPort0", "portless.mid",
                    smf(1, 96,
                        {d0 + port(1) + note0 + eot,
                         Bytes{0x00, 0x91, 0x40, 0x40, 0x60, 0x81, 0x40, 0x40} + eot}),
                    merged(d0 + port(1) + Bytes{0x00, 0x90, 0x3C, 0x40} + d0 + port(0) + Bytes{0x00, 0x91, 0x40, 0x40} +
                           d96 + port(1) + Bytes{0x00, 0x80, 0x3C, 0x40} + d0 + port(0) + Bytes{0x00, 0x81, 0x40, 0x40} +
                           eot),
                    {}},
        // Where both tracks are on the same port, nothing is added.
        CarriedCase{"SamePortAddsNothing", "same.mid",
                    smf(1, 96,
                        {d0 + port(2) + note0 + eot,
                         d0 + port(2) + Bytes{0x00, 0x91, 0x40, 0x40, 0x60, 0x81, 0x40, 0x40} + eot}),
                    merged(d0 + port(2) + Bytes{0x00, 0x90, 0x3C, 0x40} + d0 + port(2) +
                           Bytes{0x00, 0x91, 0x40, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x81, 0x40, 0x40} + eot),
                    {}},
        // A prefix is written again in front of its track's meta events, not
        // in front of its channel messages, which carry their own channel.
        CarriedCase{"PrefixBeforeTheMetaEventsOfItsTrack", "prefix.mid",
                    smf(1, 96,
                        {d0 + prefix(0) + d0 + text(3, 'A') + Bytes{0x00, 0x90, 0x3C, 0x40} + d96 + text(1, 'x') +
                             Bytes{0x00, 0x80, 0x3C, 0x40} + eot,
                         d0 + prefix(1) + d0 + text(3, 'B') + Bytes{0x00, 0x91, 0x3C, 0x40} + d96 + text(1, 'y') +
                             Bytes{0x00, 0x81, 0x3C, 0x40} + eot}),
                    merged(d0 + prefix(0) + d0 + text(3, 'A') + Bytes{0x00, 0x90, 0x3C, 0x40} + d0 + prefix(1) + d0 +
                           text(3, 'B') + Bytes{0x00, 0x91, 0x3C, 0x40} + d96 + prefix(0) + d0 + text(1, 'x') +
                           Bytes{0x00, 0x80, 0x3C, 0x40} + d0 + prefix(1) + d0 + text(1, 'y') +
                           Bytes{0x00, 0x81, 0x3C, 0x40} + eot),
                    {}},
        // A system exclusive message goes to a device and carries no channel:
        // it needs both its track's port and its prefix.
        CarriedCase{"PortAndPrefixBeforeASysex", "sysex.mid",
                    smf(1, 96,
                        {d0 + port(1) + d0 + prefix(3) + Bytes{0x10, 0xF0, 0x03, 0x43, 0x10, 0xF7} + eot,
                         d0 + port(0) + d0 + prefix(5) + Bytes{0x05, 0x90, 0x3C, 0x40} + eot}),
                    merged(d0 + port(1) + d0 + prefix(3) + d0 + port(0) + d0 + prefix(5) + Bytes{0x05, 0x90, 0x3C, 0x40} +
                           Bytes{0x0B} + port(1) + d0 + prefix(3) + Bytes{0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7} + eot),
                    {}},
        // A track without a prefix has none, and no event takes a prefix back:
        // its meta events follow whatever prefix is in force.
        CarriedCase{"TrackWithoutPrefixAddsNothing", "noprefix.mid",
                    smf(1, 96, {d96 + text(1, 'x') + eot, d0 + prefix(2) + d0 + text(3, 'B') + eot}),
                    merged(d0 + prefix(2) + d0 + text(3, 'B') + d96 + text(1, 'x') + eot), {}}),
    [](const ::testing::TestParamInfo<CarriedCase>& info) { return std::string(info.param.name); });

class SplitPorts : public ::testing::TestWithParam<CarriedCase> {};

// Each file splits byte for byte as expected, and mido agrees.
TEST_P(SplitPorts, PartsOnTwoPortsStayApart) { convertjob::expectcarried(GetParam(), "FORMAT1", "split"); }

INSTANTIATE_TEST_SUITE_P(
    Files, SplitPorts,
    ::testing::Values(
        // Channel 0 on port 0 and on port 1 are two parts: one track per port
        // and channel, in port and then channel order, each starting with its
        // port; the port events themselves stay in the first track.
        CarriedCase{"TwoPortsGiveATrackPerPortAndChannel", "two.mid",
                    smf(0, 96,
                        {d0 + port(0) + Bytes{0x00, 0xC0, 0x00, 0x00, 0x91, 0x40, 0x40} + d0 + port(1) +
                         Bytes{0x00, 0xC0, 0x28, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + d0 + port(0) +
                         Bytes{0x00, 0x90, 0x43, 0x40, 0x00, 0x81, 0x40, 0x40, 0x60, 0x80, 0x43, 0x40} + eot}),
                    mthd(1, 4, 96) +
                        mtrk(d0 + port(0) + d0 + port(1) + d96 + port(0) + Bytes{0x60, 0xFF, 0x2F, 0x00}) +
                        mtrk(d0 + port(0) + Bytes{0x00, 0xC0, 0x00, 0x60, 0x90, 0x43, 0x40, 0x60, 0x80, 0x43, 0x40} +
                             eot) +
                        mtrk(d0 + port(0) +
                             Bytes{0x00, 0x91, 0x40, 0x40, 0x60, 0x81, 0x40, 0x40, 0x60, 0xFF, 0x2F, 0x00}) +
                        mtrk(d0 + port(1) +
                             Bytes{0x00, 0xC0, 0x28, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x60, 0xFF, 0x2F,
                                   0x00}),
                    {}},
        // A song on port 1 alone: its track says so.
        CarriedCase{"OnePortBeyond0", "one.mid", smf(0, 96, {d0 + port(1) + note0 + eot}),
                    mthd(1, 2, 96) + mtrk(d0 + port(1) + Bytes{0x60, 0xFF, 0x2F, 0x00}) +
                        mtrk(d0 + port(1) + note0 + eot),
                    {}},
        // Everything on port 0: split as a file without port events.
        CarriedCase{"Port0AloneSplitsByChannel", "zero.mid",
                    smf(0, 96, {d0 + port(0) + note0 + eot}),
                    mthd(1, 2, 96) + mtrk(d0 + port(0) + Bytes{0x60, 0xFF, 0x2F, 0x00}) +
                        mtrk(note0 + eot),
                    {}},
        // Prefixes stay in the first track in front of the meta events they
        // tie to a channel.
        CarriedCase{"PrefixStaysWithItsMetaEvents", "prefix.mid",
                    smf(0, 96,
                        {d0 + prefix(1) + d0 + text(3, 'B') + Bytes{0x00, 0x91, 0x3C, 0x40} + d96 + prefix(0) + d0 +
                         text(1, 'x') + Bytes{0x00, 0x81, 0x3C, 0x40} + eot}),
                    mthd(1, 2, 96) +
                        mtrk(d0 + prefix(1) + d0 + text(3, 'B') + d96 + prefix(0) + d0 + text(1, 'x') + eot) +
                        mtrk(Bytes{0x00, 0x91, 0x3C, 0x40, 0x60, 0x81, 0x3C, 0x40} + eot),
                    {}}),
    [](const ::testing::TestParamInfo<CarriedCase>& info) { return std::string(info.param.name); });

// --- Rendered by a port-aware player ------------------------------------------

// The PCM that Debian's timidity renders of `path` with the freepats patches,
// the same for the same file on every run (--realtime-load); fails the test
// when timidity does not run.
Bytes render(const std::string& path) {
  const std::string pcm = path + ".pcm";
  const std::string command = "timidity -c /etc/timidity/freepats.cfg --realtime-load -Or -o '" + pcm + "' '" + path +
                              "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return readfile(pcm);
}

// Where two renders first differ, for the failure message.
std::string firstdifference(const Bytes& a, const Bytes& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "the renders (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         " bytes) first differ at byte " + std::to_string(i);
}

// The parts of the test songs, all playing at once: piano on channel 0 of
// port 0, violin on channel 0 of port 1, guitar on channel 1 of port 0 and
// flute on channel 1 of port 1, each two notes of 192 ticks.
struct Part {
  int port, channel, program, note;
};
const Part parts[] = {{0, 0, 0, 60}, {1, 0, 40, 67}, {0, 1, 24, 48}, {1, 1, 73, 72}};
const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

unsigned char byte(int value) { return static_cast<unsigned char>(value); }

// The song in format 1: a conductor track, then one track per part; the
// guitar's track has no port event, so it plays on port 0.
Bytes twoportsong() {
  std::vector<Bytes> tracks = {tempo + eot};
  for (const Part& p : parts) {
    const int on = 0x90 | p.channel, off = 0x80 | p.channel;
    Bytes t = p.port == 0 && p.channel == 1 ? Bytes{} : d0 + port(p.port);
    t = t + Bytes{0x00, byte(0xC0 | p.channel), byte(p.program)};
    for (int n : {p.note, p.note + 4})
      t = t + Bytes{0x00, byte(on), byte(n), 0x50, 0x81, 0x40, byte(off), byte(n), 0x40};
    tracks.push_back(t + eot);
  }
  return smf(1, 96, tracks);
}

// The song in format 0, as a sequencer writes it: a port event wherever the
// next event is for the other port.
Bytes twoportsong0() {
  Bytes t = tempo;
  int now = -1;
  // Appends `event` `delta` after the last one, behind a port event where the port changes.
  auto put = [&](int portno, const Bytes& delta, const Bytes& event) {
    if (portno != now) {
      t = t + delta + port(portno) + d0 + event;
      now = portno;
    } else {
      t = t + delta + event;
    }
  };
  for (const Part& p : parts) put(p.port, d0, {byte(0xC0 | p.channel), byte(p.program)});
  for (int n = 0; n < 8; n += 4) {
    for (const Part& p : parts) put(p.port, d0, {byte(0x90 | p.channel), byte(p.note + n), 0x50});
    Bytes delta = {0x81, 0x40};  // 192 ticks
    for (const Part& p : parts) {
      put(p.port, delta, {byte(0x80 | p.channel), byte(p.note + n), 0x40});
      delta = d0;
    }
  }
  return smf(0, 96, {t + eot});
}

// `song` with its first port-1 event saying port 0: the violin's, which
// then shares the piano's channel.
Bytes violinonport0(Bytes song) {
  const Bytes p1 = port(1);
  const auto at = std::search(song.begin(), song.end(), p1.begin(), p1.end());
  EXPECT_NE(at, song.end());
  if (at != song.end()) at[3] = 0;
  return song;
}

// The songs are told apart by their ports: with the violin on port 0, the
// player renders another sound. So the renders below test the ports.
TEST(Ports, PortsGiveTheTestSongsTheirSound) {
  convertjob::Job job;
  for (const Bytes& song : {twoportsong(), twoportsong0()}) {
    const Bytes right = render(job.dir.write("song.mid", song));
    const Bytes oneport = render(job.dir.write("oneport.mid", violinonport0(song)));
    ASSERT_GT(right.size(), 100000u);
    EXPECT_NE(right, oneport) << "the player does not tell the ports apart";
  }
}

// What info says a split gives is what the split gives.
TEST(Ports, InfoCountsTheTracksOfTheSplit) {
  convertjob::Job job;
  job.dir.write("song.mid", twoportsong0());
  const clirun::CliRun r = clirun::cli(job.dir.path(), "info song.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("conversion: split into 5 tracks (format 1): the other events, then one track per port and "
                       "channel\n"),
            std::string::npos)
      << r.out;
  const Outcome o = job.convert("song.mid");
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  const Bytes out = readfile(o.output);
  ASSERT_GT(out.size(), 14u);
  EXPECT_EQ(out[10] << 8 | out[11], 5);
}

TEST(Ports, MergedSongSoundsTheSame) {
  convertjob::Job job;
  const Outcome o = job.convert("song.mid", twoportsong());
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  const Bytes before = render(job.dir.file("song.mid"));
  const Bytes after = render(o.output);
  ASSERT_GT(before.size(), 100000u);
  EXPECT_TRUE(before == after) << firstdifference(before, after);
  std::string report;
  EXPECT_EQ(convertjob::crosscheck("merge", job.dir.file("song.mid"), o.output, &report), 0) << report;
}

TEST(Ports, SplitSongSoundsTheSame) {
  convertjob::Job job;
  const Outcome o = job.convert("song.mid", twoportsong0());
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  const Bytes before = render(job.dir.file("song.mid"));
  const Bytes after = render(o.output);
  ASSERT_GT(before.size(), 100000u);
  EXPECT_TRUE(before == after) << firstdifference(before, after);
  std::string report;
  EXPECT_EQ(convertjob::crosscheck("split", job.dir.file("song.mid"), o.output, &report), 0) << report;
}

}  // namespace

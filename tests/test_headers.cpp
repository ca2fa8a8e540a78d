// SPDX-License-Identifier: MIT
// The library's headers next to those of zlib, the C library and POSIX: a
// program that includes them all compiles, and each name means what its
// owner says. That this file builds is the first half of the test.
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include <midiio.h>

#include "fixtures.h"

namespace {

TEST(Headers, ZlibCompressIsZlibsAndTheSwitchIsTheLibrarys) {
  // zlib's global compress() round-trips a block ...
  const char text[] = "MThd MTrk MTrk MTrk MTrk MTrk MTrk MTrk";
  Bytef packed[128];
  uLongf packedlen = sizeof packed;
  ASSERT_EQ(compress(packed, &packedlen, reinterpret_cast<const Bytef*>(text), sizeof text), Z_OK);
  Bytef unpacked[sizeof text];
  uLongf unpackedlen = sizeof unpacked;
  ASSERT_EQ(uncompress(unpacked, &unpackedlen, packed, packedlen), Z_OK);
  EXPECT_EQ(unpackedlen, sizeof text);
  EXPECT_EQ(std::memcmp(unpacked, text, sizeof text), 0);
  // ... and the writer's running-status switch and format flag are the
  // library's own, with their usual values.
  EXPECT_EQ(midiio::compress, 1);
  midiio::passa = 0;
  TempDir dir;
  {
    MidiWrite w(dir.file("zero.mid").c_str());
    w.head(0, 1, 96);
    EXPECT_EQ(midiio::passa, 1);
  }
}

TEST(Headers, SystemNamesKeepTheirMeaningBesideTheReader) {
  // A reader subclass has operations called time, start, stop and data;
  // the C library's functions of those names stay reachable by ::.
  class Clock : public MidiRead {
   public:
    using MidiRead::MidiRead;
    void time(std::uint32_t ticks) override { total += ticks; }
    std::time_t now() const { return ::time(nullptr); }
    std::uint64_t total = 0;
  };
  TempDir dir;
  const std::string path = dir.write("t.mid", smf(0, 96, {bytes({0x60, 0x90, 0x3C, 0x40}) + endoftrack()}));
  Clock c(path.c_str(), nullptr);
  ASSERT_EQ(c.run(), 1);
  EXPECT_EQ(c.total, 0x60u);
  EXPECT_GT(c.now(), 0);
  EXPECT_EQ(::write(-1, "", 0), -1);  // POSIX write(2), not a library name
}

}  // namespace

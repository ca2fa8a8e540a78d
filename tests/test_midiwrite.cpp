// SPDX-License-Identifier: MIT
// MidiWrite: the exact bytes of the files it writes, its window, and how it
// copes with data it cannot write, a full disk and a missing file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "midiwrite.h"
#include "paths.h"
#include "recorder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// "4D 54 68 64" -> the bytes.
Bytes hex(const std::string& text) {
  // Extraction skips any run of blanks, so the double spaces that group chunks in the expected
  // strings carry no meaning. Each byte needs its own token: "4D54" would be read as one number
  // and cut to 0x54. A token that doesn't start as a hex number makes std::stoul throw, which
  // fails the test.
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
  return out;
}

// The left operand is taken by value, so shared constants such as header0 can start a sum without
// being changed.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A file that can't be opened gives the same empty result as an empty file, so a comparison with
// Bytes{} alone doesn't show that the file exists.
Bytes readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A block whose bytes differ from their neighbours, so that a shifted or
// repeated piece shows.
Bytes pattern(long n) {
  Bytes b(static_cast<std::size_t>(n));
  // The i / 251 term breaks the 256-byte period that i * 7 alone would have. Byte 0 is 0 and byte
  // 256 is 1793 cut to 1, not 0 again. Without it, a block displaced by a whole window of 1024
  // bytes would look the same as the right one.
  for (long i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 7 + i / 251);
  return b;
}

// A writer that keeps the warnings it is given.
class WarnWriter : public MidiWrite {
 public:
  using MidiWrite::MidiWrite;
  // The text is copied, so it outlives the caller's buffer. A warning raised inside the base class
  // destructor doesn't arrive here, because this part of the object is gone by then; cases
  // therefore check the warnings while the writer still exists.
  void warning(const char* msg) override { warnings.emplace_back(msg); }
  std::vector<std::string> warnings;
};

using Ops = std::function<void(WarnWriter&)>;

// What `expected` covers depends on the test: the whole file in WholeFiles, the body of the single
// track in EventBytes, and in Numbers a file that holds nothing but the number.
struct Case {
  const char* name;
  Ops ops;
  Bytes expected;
};

// Gives each test a directory of its own, so tests can share the name out.mid. It doesn't cover
// midiio::compress, which is global: a test that changes it has to set it back itself.
class MidiWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to be a writable array, since mkdtemp replaces the six X characters in place and
    // the result is then read from the same buffer.
    char templ[] = "/tmp/test_midiwrite.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The default name is shared by writefile(), ondisk() and the tests that open a writer
  // themselves. An empty name gives the directory with a trailing slash, which one test uses as a
  // name that can't be created.
  std::string path(const char* name = "out.mid") const { return dir_ + "/" + name; }

  // Runs `ops` on a new writer, destroys it and returns the file.
  Bytes writefile(const Ops& ops) {
    const std::string p = path();
    {
      // The inner scope ends the writer before the file is read. Until then the last bytes may
      // still be in its window, and a track the operations left open hasn't been closed.
      WarnWriter w(p.c_str());
      // An EXPECT and not an ASSERT, because ASSERT macros return without a value and can't be
      // used in a function that returns Bytes.
      EXPECT_NE(w.getf(), nullptr);
      ops(w);
    }
    return readfile(p);
  }

  // Bytes on disk now, while the writer still holds the file.
  Bytes ondisk(MidiWrite& w) {
    // The flush empties only the stream's buffer, not the writer's own window. What is read back
    // is therefore exactly what the writer has handed to the stream so far, which is how the
    // window tests see when it is written out.
    std::fflush(w.getf());
    return readfile(path());
  }

  std::string dir_;
};

// MThd, a length of 6, format 0, one track and division 0x60, which is 96. Cases that call head(0,
// 0, 96) and then open one track end up with these bytes too, because the count is filled in from
// the tracks written.
const Bytes header0 = hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60");

// --- Files -----------------------------------------------------------------------

TEST_F(MidiWriteTest, WholeFiles) {
  // The shortest track chunk that ends properly: MTrk, length 4, delta time 0 and the End of Track
  // event FF 2F 00.
  const Bytes eot = hex("4D 54 72 6B 00 00 00 04 00 FF 2F 00");
  const Case cases[] = {
      {"Format0SingleTrack", [](WarnWriter& w) { w.head(0, 1, 96); w.track(); w.endtrack(); },
       header0 + eot},
      {"DestructionClosesOpenTrack", [](WarnWriter& w) { w.head(0, 1, 96); w.track(); }, header0 + eot},
      {"SecondEndtrackWritesNothing",
       [](WarnWriter& w) { w.head(0, 1, 96); w.track(); w.endtrack(); w.endtrack(); }, header0 + eot},
      {"Format1FirstTrackWithoutEndOfTrack",
       [](WarnWriter& w) {
         // In format 1 the writer adds no End of Track to the first track, so that chunk stays
         // empty with length 0, while the second gets one. The count of 0 given to head() becomes
         // 2.
         w.head(1, 0, 96);
         w.track();
         w.endtrack();
         w.track();
         w.endtrack();
       },
       hex("4D 54 68 64 00 00 00 06 00 01 00 02 00 60  4D 54 72 6B 00 00 00 00") + eot},
      {"Format1FirstTrackEndedByUser",
       [](WarnWriter& w) {
         // The first track of a format 1 file is ended by an ordinary meta event, which carries
         // the pending time like any other: delta 05, then FF 2F 00, four bytes in all.
         w.head(1, 0, 96);
         w.track();
         w.time(5);
         w.meta(0x2F, 0, nullptr);
         w.endtrack();
       },
       hex("4D 54 68 64 00 00 00 06 00 01 00 01 00 60  4D 54 72 6B 00 00 00 04 05 FF 2F 00")},
      {"TrackWhileOpenClosesIt",
       [](WarnWriter& w) {
         // The second track() ends the first track before starting its own. The pending 7 ticks go
         // to the End of Track added there, so the first chunk has 4 + 4 = 8 bytes and the second
         // starts again at delta 0.
         w.head(0, 0, 96);
         w.track();
         w.noteon(0, 60, 100);
         w.time(7);
         w.track();
       },
       hex("4D 54 68 64 00 00 00 06 00 00 00 02 00 60"
           "  4D 54 72 6B 00 00 00 08 00 90 3C 64 07 FF 2F 00"
           "  4D 54 72 6B 00 00 00 04 00 FF 2F 00")},
      {"HeadWithoutTrackKeepsCount", [](WarnWriter& w) { w.head(1, 5, 96); },
       hex("4D 54 68 64 00 00 00 06 00 01 00 05 00 60")},
      {"NothingCalledLeavesEmptyFile", [](WarnWriter&) {}, Bytes{}},
      // RIFF sizes are little-endian; the data chunk of 26 bytes needs no pad.
      {"RiffWrapper",
       [](WarnWriter& w) {
         // The DISP chunk is put before riffdata(), so it stands outside the data chunk but inside
         // the RIFF size: 4 for RMID, 10 for DISP, 8 for the data head and 26 of data make 48, or
         // 0x30.
         static const unsigned char disp[] = {'D', 'I', 'S', 'P', 1, 0, 0, 0, 'x', 0};
         w.riff();
         w.put(10, disp);
         w.riffdata();
         w.head(0, 0, 96);
         w.track();
       },
       hex("52 49 46 46 30 00 00 00 52 4D 49 44  44 49 53 50 01 00 00 00 78 00  64 61 74 61 1A 00 00 00"
           "  4D 54 68 64 00 00 00 06 00 00 00 01 00 60  4D 54 72 6B 00 00 00 04 00 FF 2F 00")},
      // An odd data chunk gets a pad byte, outside its size; chunks follow it.
      {"RiffDataOfOddLengthIsPadded",
       [](WarnWriter& w) {
         // The MIDI data is 14 + 8 + 7 = 29 bytes, or 0x1D, with the End of Track that
         // endriffdata() adds to the open track. The RIFF size does count the pad: 4 + 8 + 29 + 1
         // + 10 = 52, or 0x34.
         static const unsigned char list[] = {'L', 'I', 'S', 'T', 1, 0, 0, 0, 'y', 0};
         w.riff();
         w.riffdata();
         w.head(0, 0, 96);
         w.track();
         w.time(1);
         w.songselect(5);
         w.endriffdata();
         w.put(10, list);
       },
       hex("52 49 46 46 34 00 00 00 52 4D 49 44  64 61 74 61 1D 00 00 00"
           "  4D 54 68 64 00 00 00 06 00 00 00 01 00 60  4D 54 72 6B 00 00 00 07 01 F3 05 00 FF 2F 00 00"
           "  4C 49 53 54 01 00 00 00 79 00")},
      {"AppendClosesTheTrackForWholeChunks",
       [](WarnWriter& w) {
         // append() has to end the open track first, or these eight bytes would fall inside the
         // track chunk. The chunk put behind it isn't counted as a track: the header still says
         // one.
         static const unsigned char xf[] = {'X', 'F', 'I', 'H', 0, 0, 0, 0};
         w.head(0, 0, 96);
         w.track();
         w.append();
         w.put(8, xf);
       },
       header0 + eot + hex("58 46 49 48 00 00 00 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writefile(c.ops), c.expected);
  }
}

TEST_F(MidiWriteTest, DestructionEqualsEndtrackFirst) {
  // Leaves the track open with 33 ticks pending, so both ways of ending it must put them on the
  // End of Track (21 FF 2F 00). The 480 ticks before the release take two bytes, 3 * 128 + 96,
  // written 83 60.
  const auto events = [](WarnWriter& w) {
    w.head(0, 1, 480);
    w.track();
    w.noteon(3, 64, 90);
    w.time(480);
    w.noteoff(3, 64, 0);
    w.time(33);
  };
  const Bytes open = writefile(events);
  const Bytes closed = writefile([&](WarnWriter& w) { events(w); w.endtrack(); });
  EXPECT_EQ(open, closed);
  EXPECT_EQ(open, hex("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0  4D 54 72 6B 00 00 00 0C"
                      "  00 93 40 5A 83 60 40 00 21 FF 2F 00"));
}

// --- Events, behind head(1, 1, 96) and track() ----------------------------------------

// The track's bytes behind its 8-byte head, after checking that the chunk's
// length counts exactly them.
Bytes trackbody(const Bytes& file) {
  // 22 bytes are the 14 of the file header plus the 8 of the chunk head. A shorter file gives an
  // empty body, so the caller's comparison fails instead of the lines below reading past the end.
  if (file.size() < 22) return {};
  // The length is big-endian. The top byte is widened before its shift so that a value of 0x80 or
  // more doesn't shift into the sign of an int.
  const unsigned long length = static_cast<unsigned long>(file[18]) << 24 | file[19] << 16 | file[20] << 8 | file[21];
  // This holds only when the track is the last thing in the file, so use the function for files
  // with a single track and no chunk behind it.
  EXPECT_EQ(length, file.size() - 22);
  return Bytes(file.begin() + 22, file.end());
}

TEST_F(MidiWriteTest, EventBytes) {
  static const unsigned char hello[] = {0x68, 0x65, 0x6C, 0x6C, 0x6F};
  // The block for sysex() starts with its own length byte: 05 counts the five bytes behind it, the
  // closing F7 included. The writer adds just the delta time and F0.
  static const unsigned char gm[] = {0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const Bytes long200 = pattern(200);
  // Each event starts with its delta time, 00 where the case hasn't called time(). A missing 90
  // behind a delta is running status, which the writer uses for note messages but not for
  // controllers and the other channel messages.
  const Case cases[] = {
      {"NoteOffBecomesRunningNoteOn",
       [](WarnWriter& w) { w.noteon(0, 60, 100); w.time(96); w.noteoff(0, 60, 0); },
       hex("00 90 3C 64 60 3C 00")},
      {"NoteOffWithVelocityKeepsIt",
       [](WarnWriter& w) { w.noteon(0, 60, 100); w.time(96); w.noteoff(0, 60, 64); },
       hex("00 90 3C 64 60 80 3C 40")},
      {"NoteOffAfterNoteOnOfOtherChannel", [](WarnWriter& w) { w.noteon(1, 60, 100); w.noteoff(0, 60, 0); },
       hex("00 91 3C 64 00 90 3C 00")},
      {"NoteOffAsFirstEvent", [](WarnWriter& w) { w.noteoff(0, 60, 0); }, hex("00 80 3C 00")},
      {"NoteOffAfterNoteOff", [](WarnWriter& w) { w.noteoff(0, 60, 64); w.noteoff(0, 61, 0); },
       hex("00 80 3C 40 00 3D 00")},
      {"NoteOnRunningStatus", [](WarnWriter& w) { w.noteon(0, 60, 100); w.noteon(0, 62, 100); },
       hex("00 90 3C 64 00 3E 64")},
      {"ControllersNeverRunningStatus", [](WarnWriter& w) { w.control(0, 7, 100); w.control(0, 7, 100); },
       hex("00 B0 07 64 00 B0 07 64")},
      {"NoteAfterControllerCarriesStatus",
       [](WarnWriter& w) { w.noteon(0, 60, 100); w.volume(0, 90); w.noteon(0, 62, 100); },
       hex("00 90 3C 64 00 B0 07 5A 00 90 3E 64")},
      {"MetaEndsRunningStatus",
       [](WarnWriter& w) { w.noteon(0, 60, 100); w.tempo(500000); w.noteon(0, 62, 100); },
       hex("00 90 3C 64 00 FF 51 03 07 A1 20 00 90 3E 64")},
      {"TimeAccumulates", [](WarnWriter& w) { w.time(100); w.time(28); w.noteon(0, 60, 100); },
       hex("81 00 90 3C 64")},
      {"CleardeltaTakesTimeBack",
       [](WarnWriter& w) {
         // cleardelta() drops only time that no event has taken yet. The 20 ticks written with the
         // program change (14 C0 05) stay in the total, the 50 behind them go, and the note comes
         // out at delta 0.
         w.time(20);
         w.program(0, 5);
         w.time(50);
         w.cleardelta();
         EXPECT_EQ(w.getcurtime(), 20u);
         w.noteon(0, 60, 100);
       },
       hex("14 C0 05 00 90 3C 64")},
      {"OtherChannelMessagesNeverRunningStatus",
       [](WarnWriter& w) {
         // Each message is sent twice in a row, which is where running status would be allowed, so
         // the repeated status byte shows that it isn't used. The bend 0x81 is 129 = 1 + 1 * 128,
         // hence the data bytes 01 01.
         w.polyaftertouch(15, 60, 33);
         w.polyaftertouch(15, 60, 33);
         w.aftertouch(4, 100);
         w.aftertouch(4, 100);
         w.program(9, 0x71);
         w.program(9, 0x71);
         w.pitchbend(9, 0x81);
         w.pitchbend(9, 0x81);
       },
       hex("00 AF 3C 21 00 AF 3C 21  00 D4 64 00 D4 64  00 C9 71 00 C9 71  00 E9 01 01 00 E9 01 01")},
      {"PitchbendCentre", [](WarnWriter& w) { w.pitchbend(2, 8192); }, hex("00 E2 00 40")},
      {"PitchbendLowest", [](WarnWriter& w) { w.pitchbend(2, 0); }, hex("00 E2 00 00")},
      {"PitchbendHighest", [](WarnWriter& w) { w.pitchbend(2, 16383); }, hex("00 E2 7F 7F")},
      {"PitchbendRange", [](WarnWriter& w) { w.pitchbendrange(0, 12); },
       hex("00 B0 65 00 00 B0 64 00 00 B0 06 0C")},
      {"NamedControllers",
       [](WarnWriter& w) {
         // The values count up from 1 to 17, so each triple shows which call wrote it. For
         // example, balance() has value 8 and comes out as controller 0A, and reverb() has value
         // 12 and comes out as 5B 0C.
         w.highbank(1, 1);
         w.wheel(1, 2);
         w.breath(1, 3);
         w.foot(1, 4);
         w.portamentotime(1, 5);
         w.data(1, 6);
         w.volume(1, 7);
         w.balance(1, 8);
         w.expression(1, 9);
         w.lowbank(1, 10);
         w.hold(1, 11);
         w.reverb(1, 12);
         w.chorus(1, 13);
         w.datainc(1, 14);
         w.datadec(1, 15);
         w.lowrpn(1, 16);
         w.highrpn(1, 17);
       },
       hex("00 B1 00 01 00 B1 01 02 00 B1 02 03 00 B1 04 04 00 B1 05 05 00 B1 06 06"
           " 00 B1 07 07 00 B1 0A 08 00 B1 0B 09 00 B1 20 0A 00 B1 40 0B 00 B1 5B 0C"
           " 00 B1 5D 0D 00 B1 60 0E 00 B1 61 0F 00 B1 64 10 00 B1 65 11")},
      {"TactSixEight", [](WarnWriter& w) { w.tact(6, 8, 24, 8); }, hex("00 FF 58 04 06 03 18 08")},
      {"TactLargestNoteValue", [](WarnWriter& w) { w.tact(2, 256, 24, 8); }, hex("00 FF 58 04 02 08 18 08")},
      {"TactDenominatorThreeFallsBack",
       [](WarnWriter& w) {
         // The event stores the note value as a power of two: 8 is written as 03 and 256 as 08. 3
         // is no power of two, so the writer puts 02, a quarter, warns once and reports through
         // exact() that the file differs from what was asked.
         w.tact(3, 3, 24, 8);
         EXPECT_EQ(w.warnings.size(), 1u);
         EXPECT_FALSE(w.exact());
       },
       hex("00 FF 58 04 03 02 18 08")},
      {"Key", [](WarnWriter& w) { w.key(-3, 1); }, hex("00 FF 59 02 FD 01")},
      {"Smpteofs", [](WarnWriter& w) { w.smpteofs(1, 2, 3, 4, 5); }, hex("00 FF 54 05 01 02 03 04 05")},
      {"Seqnumber", [](WarnWriter& w) { w.seqnumber(0x1234); }, hex("00 FF 00 02 12 34")},
      {"Prefixchannel", [](WarnWriter& w) { w.prefixchannel(9); }, hex("00 FF 20 01 09")},
      {"Prefixport", [](WarnWriter& w) { w.prefixport(1); }, hex("00 FF 21 01 01")},
      {"Meta", [](WarnWriter& w) { w.meta(1, 5, hello); }, hex("00 FF 01 05 68 65 6C 6C 6F")},
      {"Meta200HasTwoLengthBytes", [&](WarnWriter& w) { w.meta(1, 200, long200.data()); },
       hex("00 FF 01 81 48") + long200},
      {"MetaEmpty", [](WarnWriter& w) { w.meta(0x7F, 0, nullptr); }, hex("00 FF 7F 00")},
      {"MetaheadStreamedInPieces",
       [](WarnWriter& w) {
         // metahead() writes the delta time, type and length, and the caller then owes exactly
         // that many bytes through put(). Fewer or more would make a reader take event bytes for
         // data or the reverse.
         w.metahead(1, 5);
         w.put(2, hello);
         w.put(3, hello + 2);
       },
       hex("00 FF 01 05 68 65 6C 6C 6F")},
      {"TextAsMeta", [](WarnWriter& w) { w.text(1, 5, hello); }, hex("00 FF 01 05 68 65 6C 6C 6F")},
      {"TextNegativeLengthWritesNothing",
       [](WarnWriter& w) {
         // Here a negative length counts as nothing to write, not as an error: no warning, and the
         // 10 ticks wait for the note (0A). meta() with a negative length does warn, as
         // EventThatCannotBeWrittenIsLeftOutWhole checks.
         w.time(10);
         w.text(1, -1, hello);
         w.noteon(0, 60, 100);
         EXPECT_TRUE(w.warnings.empty());
         EXPECT_TRUE(w.exact());
       },
       hex("0A 90 3C 64")},
      {"Sysex", [](WarnWriter& w) { w.sysex(6, gm); }, hex("00 F0 05 7E 7F 09 01 F7")},
      {"EscapeIsAnF7Event",
       [](WarnWriter& w) {
         // The first byte, 02, is the length of the packet, and the F7 at its end is data. The
         // escape also ends running status, so the note behind it carries 90 again.
         static const unsigned char packet[] = {0x02, 0x01, 0xF7};
         w.noteon(0, 60, 100);
         w.time(10);
         w.escape(3, packet);
         w.noteon(0, 62, 100);
       },
       hex("00 90 3C 64 0A F7 02 01 F7 00 90 3E 64")},
      {"SysheadThenBytes",
       [](WarnWriter& w) {
         // syshead() writes only the delta time and the status. The length byte is the caller's
         // first put(), and 04 has to count everything that follows over all pieces: 43 12 00 F7.
         static const unsigned char first[] = {0x04, 0x43};
         static const unsigned char rest[] = {0x12, 0x00, 0xF7};
         w.time(3);
         w.syshead(0xF0);
         w.put(2, first);
         w.put(3, rest);
       },
       hex("03 F0 04 43 12 00 F7")},
      {"Gmreset", [](WarnWriter& w) { w.gmreset(); }, hex("00 F0 05 7E 7F 09 01 F7")},
      {"Gsreset", [](WarnWriter& w) { w.gsreset(); }, hex("00 F0 0A 41 10 42 12 40 00 7F 00 41 F7")},
      {"Gsexit", [](WarnWriter& w) { w.gsexit(); }, hex("00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7")},
      {"SysexEndsRunningStatus",
       [](WarnWriter& w) { w.noteon(0, 60, 100); w.gmreset(); w.noteon(0, 62, 100); },
       hex("00 90 3C 64 00 F0 05 7E 7F 09 01 F7 00 90 3E 64")},
      {"Songpos", [](WarnWriter& w) { w.songpos(0x1234); }, hex("00 F2 34 24")},
      {"Timingclock", [](WarnWriter& w) { w.timingclock(); }, hex("00 F8")},
      {"SystemMessages",
       [](WarnWriter& w) {
         w.songselect(3);
         w.tunerequest();
         w.start();
         w.cont();
         w.stop();
         w.activesense();
       },
       hex("00 F3 03 00 F6 00 FA 00 FB 00 FC 00 FE")},
      {"EventUnderRunningStatus",
       [](WarnWriter& w) {
         // The status 0x90 equals that of the note before it, so only the delta and the two data
         // bytes are written. F6 has no data, and a null block is accepted with length 0.
         static const unsigned char note[] = {0x3E, 0x50};
         w.noteon(0, 60, 100);
         w.event(0x190, 2, note);  // the low 8 bits are the status
         w.event(0xF6, 0, nullptr);
       },
       hex("00 90 3C 64 00 3E 50 00 F6")},
      {"LargePauseWarnsOnce",
       [](WarnWriter& w) {
         // The limit for the warning lies between these two values and applies to the time
         // pending. Without cleardelta() the second call would add to the first.
         w.time(0x00FFFFFF);
         w.cleardelta();
         EXPECT_TRUE(w.warnings.empty());
         w.time(0x01000000);
         // The ASSERT protects the index below. On failure it leaves only this lambda, and the
         // file is still finished and compared.
         ASSERT_EQ(w.warnings.size(), 1u);
         EXPECT_EQ(w.warnings[0], "generating unrealistic large pause");
         // Writing the event gives no second warning, and the file stays exact, since the pause
         // still fits a delta time: 0x1000000 is 8 * 128^3, written 88 80 80 00.
         w.noteon(0, 60, 100);
         EXPECT_EQ(w.warnings.size(), 1u);
         EXPECT_TRUE(w.exact());
       },
       hex("88 80 80 00 90 3C 64")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = writefile([&](WarnWriter& w) {
      // Format 1 with a single track is chosen because the writer adds no End of Track there, so
      // the body holds just the bytes that the case itself produced.
      w.head(1, 1, 96);
      w.track();
      c.ops(w);
    });
    EXPECT_EQ(trackbody(file), c.expected);
  }
}

TEST_F(MidiWriteTest, RunningStatusOffWritesEveryStatus) {
  // The setting is global and the other tests expect running status, so it is put back before
  // anything is checked. Switching it off changes only the status byte: a release with velocity 0
  // still becomes a note-on, 90 3C 00.
  midiio::compress = 0;
  const Bytes file = writefile([](WarnWriter& w) {
    w.head(1, 1, 96);
    w.track();
    w.noteon(0, 60, 100);
    w.noteoff(0, 60, 0);
  });
  midiio::compress = 1;
  EXPECT_EQ(trackbody(file), hex("00 90 3C 64 00 90 3C 00"));
}

// A channel message given whole to message() comes out as the operation of
// its kind writes it: running status, the form of a silent release, delta
// times of every length, with running status on and off.
TEST_F(MidiWriteTest, MessageWritesWhatTheOperationOfItsKindWrites) {
  struct Message {
    std::uint32_t delta;
    Bytes bytes;  // status and data
  };
  // The delta times sit on both sides of the points where their encoding grows: 127 and 128, 16383
  // and 16384, then 0x200000 and the largest, 0x0FFFFFFF. Silent releases follow a note-on of
  // their own channel, one of another channel, a release and a controller, since what comes before
  // decides their form.
  const std::vector<Message> song = {
      {0, hex("90 3C 64")},   {96, hex("90 3C 00")},     {0, hex("91 3C 64")},   {127, hex("80 3C 00")},
      {128, hex("80 3C 40")}, {16383, hex("80 3D 00")},  {16384, hex("B0 07 64")}, {0, hex("80 3C 00")},
      {1, hex("C5 10")},      {2, hex("D2 40")},         {0x0FFFFFFF, hex("E3 7F 7F")}, {0, hex("A1 3C 20")},
      {3, hex("9F 3C 00")},   {0x200000, hex("9F 40 01")}, {0, hex("8F 40 00")},   {0, hex("C0 00")}};
  // The operation of each kind, as a reader hands the message over.
  const auto byoperation = [](MidiWrite& w, const Bytes& m) {
    const int channel = m[0] & 0x0F;
    switch (m[0] & 0xF0) {
      case 0x80: w.noteoff(channel, m[1], m[2]); break;
      // A note-on with velocity 0 means a release, and the reader reports it as noteoff with
      // velocity 0, so the same call is made here.
      case 0x90: m[2] == 0 ? w.noteoff(channel, m[1], 0) : w.noteon(channel, m[1], m[2]); break;
      case 0xA0: w.polyaftertouch(channel, m[1], m[2]); break;
      case 0xB0: w.control(channel, m[1], m[2]); break;
      case 0xC0: w.program(channel, m[1]); break;
      case 0xD0: w.aftertouch(channel, m[1]); break;
      // Only E0 to EF get here, as the song holds channel messages alone. The low seven bits come
      // first: 7F 7F is 127 + (127 << 7) = 16383.
      default: w.pitchbend(channel, m[1] + (m[2] << 7)); break;
    }
  };
  for (const int running : {1, 0}) {
    midiio::compress = static_cast<std::int16_t>(running);
    const auto play = [&](bool whole) {
      return trackbody(writefile([&](WarnWriter& w) {
        w.head(0, 1, 96);
        w.track();
        for (const Message& m : song) {
          w.time(m.delta);
          // message() is given no length, so the number of data bytes has to follow from the
          // status: one for C5 10, two for 90 3C 64.
          if (whole)
            w.message(m.bytes[0], m.bytes.data() + 1);
          else
            byoperation(w, m.bytes);
        }
      }));
    };
    const Bytes want = play(false);
    EXPECT_EQ(play(true), want) << "running status " << running;
    // Guards the comparison above: trackbody() gives an empty body for a file that is too short,
    // and two empty bodies would be equal.
    EXPECT_GT(want.size(), 40u);
  }
  midiio::compress = 1;
}

// --- Numbers ----------------------------------------------------------------------------

TEST_F(MidiWriteTest, Numbers) {
  // No head() or track() comes first, so destruction has no track to end or count to fill in, and
  // the file is the number alone. Delta times carry seven bits per byte, with the top bit set on
  // all but the last: 8191 is 63 * 128 + 127, written BF 7F.
  const Case cases[] = {
      {"Delta0", [](WarnWriter& w) { w.putdelta(0); }, hex("00")},
      {"Delta127", [](WarnWriter& w) { w.putdelta(127); }, hex("7F")},
      {"Delta128", [](WarnWriter& w) { w.putdelta(128); }, hex("81 00")},
      {"Delta8191", [](WarnWriter& w) { w.putdelta(8191); }, hex("BF 7F")},
      {"Delta16383", [](WarnWriter& w) { w.putdelta(16383); }, hex("FF 7F")},
      {"Delta16384", [](WarnWriter& w) { w.putdelta(16384); }, hex("81 80 00")},
      {"Delta2097152", [](WarnWriter& w) { w.putdelta(0x200000); }, hex("81 80 80 00")},
      {"DeltaLargest", [](WarnWriter& w) { w.putdelta(0x0FFFFFFF); }, hex("FF FF FF 7F")},
      {"Word", [](WarnWriter& w) { w.putword(0x1234); }, hex("12 34")},
      {"TriDropsTopByte", [](WarnWriter& w) { w.puttri(0xAB07A120); }, hex("07 A1 20")},
      {"Tri500000", [](WarnWriter& w) { w.puttri(500000); }, hex("07 A1 20")},
      {"Long6", [](WarnWriter& w) { w.putlong(6); }, hex("00 00 00 06")},
      {"LongAllBytes", [](WarnWriter& w) { w.putlong(0x89ABCDEF); }, hex("89 AB CD EF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = writefile([&](WarnWriter& w) {
      c.ops(w);
      EXPECT_TRUE(w.warnings.empty());
      EXPECT_TRUE(w.exact());
    });
    EXPECT_EQ(file, c.expected);
  }
}

// --- The window ---------------------------------------------------------------------------

TEST_F(MidiWriteTest, BlockOf1024StaysInWindow) {
  // The size is exactly that of the window: the block fills it without causing a write, and a
  // single further byte pushes it out.
  const Bytes block = pattern(1024);
  {
    MidiWrite w(path().c_str());
    w.put(1024, block.data());
    EXPECT_EQ(ondisk(w), Bytes{});
    w.putbyte(0xAA);  // does not fit behind the full window
    EXPECT_EQ(ondisk(w), block);
  }
  EXPECT_EQ(readfile(path()), block + hex("AA"));
}

TEST_F(MidiWriteTest, BlockThatDoesNotFitFlushesFirst) {
  const Bytes a = pattern(1000), b = pattern(100);
  {
    MidiWrite w(path().c_str());
    w.put(1000, a.data());
    EXPECT_EQ(ondisk(w), Bytes{});
    w.put(100, b.data());
    EXPECT_EQ(ondisk(w), a);
    // The position counts bytes still in the window: 1000 are on disk and 100 are not.
    EXPECT_EQ(w.getcurpos(), 1100);
  }
  EXPECT_EQ(readfile(path()), a + b);
}

TEST_F(MidiWriteTest, LongBlockWrittenWhole) {
  // All three are longer than the window, the first by one byte. The byte put before shows that
  // the window is written ahead of the block, and the one after it that the window can be used
  // again.
  for (long n : {1025L, 1500L, 5000L}) {
    SCOPED_TRACE(n);
    const Bytes block = pattern(n);
    const Bytes file = writefile([&](WarnWriter& w) {
      w.putbyte(0xAA);
      w.put(n, block.data());
      EXPECT_EQ(w.getcurpos(), n + 1);
      w.putbyte(0xBB);
      EXPECT_TRUE(w.good());
    });
    EXPECT_EQ(file, hex("AA") + block + hex("BB"));
  }
}

TEST_F(MidiWriteTest, SmallFileReachesDiskOnlyAtDestruction) {
  // The length and count fill-ins of a small file happen inside the window.
  MidiWrite w(path().c_str());
  w.head(0, 1, 96);
  w.track();
  w.noteon(0, 60, 100);
  w.endtrack();
  EXPECT_EQ(ondisk(w), Bytes{});
}

TEST_F(MidiWriteTest, LengthFilledInBehindLongTrack) {
  // 1000 notes of 3 or 4 bytes push the chunk's length field out of the window,
  // and a 2000-byte meta event is written past it.
  const Bytes big = pattern(2000);
  Bytes expected;
  const Bytes file = writefile([&](WarnWriter& w) {
    w.head(0, 1, 96);
    w.track();
    for (int i = 0; i < 1000; ++i) {
      w.noteon(0, i % 128, 100);
      w.time(1);
    }
    // The length 2000 is 15 * 128 + 80, written 8F 50. This event also takes the tick left by the
    // last note, so it starts with 01.
    w.meta(0x7F, 2000, big.data());
    w.endtrack();
  });
  expected = hex("00 90 00 64");
  // Only the first note carries a status byte and delta 0. Every later one has three bytes, and
  // its delta is the tick added after the note before it.
  for (int i = 1; i < 1000; ++i) expected = expected + Bytes{0x01, static_cast<unsigned char>(i % 128), 0x64};
  expected = expected + hex("01 FF 7F 8F 50") + big + hex("00 FF 2F 00");
  ASSERT_GE(file.size(), 14u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 14), header0);
  EXPECT_EQ(trackbody(file), expected);
}

TEST_F(MidiWriteTest, SeekOutsideFileFails) {
  MidiWrite w(path().c_str());
  // Four bytes make 4 the last position allowed, the end of the file, so 5 is the first one
  // refused. The death tests run their statement in a child process, so this writer isn't
  // affected, and they match the text of the condition, which must change here if it changes in
  // the writer.
  w.putlong(0);
  EXPECT_DEATH(w.seek(5), "pos >= 0 && pos <= filesize_");
  EXPECT_DEATH(w.seek(-1), "pos >= 0 && pos <= filesize_");
}

TEST_F(MidiWriteTest, BadChannelAndStatusFail) {
  MidiWrite w(path().c_str());
  w.head(1, 1, 96);
  w.track();
  // 16 and -1 are the nearest values outside the range. A wrong channel stops the program, while a
  // data value that is too large only costs the event and a warning.
  EXPECT_DEATH(w.noteon(16, 60, 100), "channel >= 0 && channel < 16");
  EXPECT_DEATH(w.control(-1, 7, 100), "channel >= 0 && channel < 16");
  EXPECT_DEATH(w.event(0x40, 0, nullptr), "code >= 0x80");
}

// --- Data the writer cannot write ------------------------------------------------------------

// An event without its data, or with a value that does not fit its data byte
// (note 200 would write C8, a status byte, where a data byte belongs), is
// left out whole, and the pending time goes to the next event.
TEST_F(MidiWriteTest, EventThatCannotBeWrittenIsLeftOutWhole) {
  // Just three bytes, although one case announces 0x10000000 of them, one more than a length can
  // express. The refusal therefore has to come before the block is read.
  static const unsigned char some[] = {1, 2, 3};
  const char* const nodata = nullptr;  // one of the refusals of a data block
  const char* const toolarge = "data value outside 0 to 127, event left out";
  // The second note has delta 0A and no status byte. This shows both that the refused event left
  // its 10 ticks pending and that it didn't disturb the running status of the first note.
  const Bytes kept = hex("00 90 3C 64 0A 3E 64");
  const struct {
    const char* name;
    Ops ops;
    const char* warning;  // nullptr: any one warning
    Bytes body;
  } cases[] = {
      {"MetaNullBlock", [](WarnWriter& w) { w.meta(1, 5, nullptr); }, nodata, kept},
      {"TextNullBlock", [](WarnWriter& w) { w.text(3, 5, nullptr); }, nodata, kept},
      {"SysexNullBlock", [](WarnWriter& w) { w.sysex(6, nullptr); }, nodata, kept},
      {"SysexWithoutBytes", [](WarnWriter& w) { w.sysex(0, some); }, nodata, kept},
      {"EscapeNullBlock", [](WarnWriter& w) { w.escape(2, nullptr); }, nodata, kept},
      {"EscapeWithoutBytes", [](WarnWriter& w) { w.escape(0, some); }, nodata, kept},
      {"EventNullBlock", [](WarnWriter& w) { w.event(0xF0, 3, nullptr); }, nodata, kept},
      {"MetaNegativeLength", [](WarnWriter& w) { w.meta(1, -2, some); }, nodata, kept},
      {"EventNegativeLength", [](WarnWriter& w) { w.event(0x90, -1, some); }, nodata, kept},
      {"MetaLongerThanAnyLength", [](WarnWriter& w) { w.meta(1, 0x10000000L, some); }, nodata, kept},
      {"NoteOnNote", [](WarnWriter& w) { w.noteon(0, 200, 100); }, toolarge, kept},
      {"NoteOnVelocity", [](WarnWriter& w) { w.noteon(0, 60, 128); }, toolarge, kept},
      {"NoteOffVelocity", [](WarnWriter& w) { w.noteoff(0, 60, 300); }, toolarge, kept},
      {"SilentNoteOffNote", [](WarnWriter& w) { w.noteoff(0, 128, 0); }, toolarge, kept},
      {"NegativeNote", [](WarnWriter& w) { w.noteon(0, -1, 100); }, toolarge, kept},
      {"PolyAftertouch", [](WarnWriter& w) { w.polyaftertouch(0, 60, 255); }, toolarge, kept},
      {"ControlValue", [](WarnWriter& w) { w.control(0, 7, 300); }, toolarge, kept},
      {"ControlNumber", [](WarnWriter& w) { w.control(0, 128, 1); }, toolarge, kept},
      {"Volume", [](WarnWriter& w) { w.volume(0, 160); }, toolarge, kept},
      {"Program", [](WarnWriter& w) { w.program(0, 128); }, toolarge, kept},
      {"Aftertouch", [](WarnWriter& w) { w.aftertouch(0, -5); }, toolarge, kept},
      {"PitchBendAboveHighest", [](WarnWriter& w) { w.pitchbend(0, 16384); }, toolarge, kept},
      {"NegativePitchBend", [](WarnWriter& w) { w.pitchbend(0, -1); }, toolarge, kept},
      // Its parameter number is written; its data entry is refused.
      {"PitchBendRange", [](WarnWriter& w) { w.pitchbendrange(0, 200); }, toolarge,
       hex("00 90 3C 64 0A B0 65 00 00 B0 64 00 00 90 3E 64")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = writefile([&](WarnWriter& w) {
      w.head(1, 1, 96);
      w.track();
      w.noteon(0, 60, 100);
      w.time(10);
      c.ops(w);
      // A failure here leaves only the lambda, so the second note is missing and the comparison of
      // the body fails as well.
      ASSERT_EQ(w.warnings.size(), 1u);
      if (c.warning) EXPECT_EQ(w.warnings[0], c.warning);
      EXPECT_FALSE(w.exact());
      w.noteon(0, 62, 100);  // carries the pending time, under running status where due
    });
    // In PitchBendRange the first controller takes the 10 ticks and ends running status, so there
    // the last note has delta 00 and its status 90.
    EXPECT_EQ(trackbody(file), c.body);
  }
}

TEST_F(MidiWriteTest, DeltaAboveLargestIsClamped) {
  const Bytes file = writefile([](WarnWriter& w) {
    w.head(1, 1, 96);
    w.track();
    w.time(0x0FFFFFFF);
    // The sum is 0x10000000, one above the largest delta time. time() only adds it up; the cut
    // happens when an event is written, so exact() still holds until the first note.
    w.time(1);
    ASSERT_EQ(w.warnings.size(), 1u);  // the large pause
    EXPECT_TRUE(w.exact());
    w.noteon(0, 60, 100);
    ASSERT_EQ(w.warnings.size(), 2u);
    EXPECT_NE(w.warnings[1], w.warnings[0]);
    EXPECT_FALSE(w.exact());
    w.noteon(0, 62, 100);  // the excess is not carried on
  });
  EXPECT_EQ(trackbody(file), hex("FF FF FF 7F 90 3C 64 00 3E 64"));
}

TEST_F(MidiWriteTest, PutdeltaAboveLargestIsClamped) {
  // The first value too large and the largest a uint32 can hold. Both give the four bytes of
  // 0x0FFFFFFF.
  for (std::uint32_t v : {0x10000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(v);
    const Bytes file = writefile([&](WarnWriter& w) {
      w.putdelta(v);
      EXPECT_EQ(w.warnings.size(), 1u);
      EXPECT_FALSE(w.exact());
    });
    EXPECT_EQ(file, hex("FF FF FF 7F"));
  }
}

TEST_F(MidiWriteTest, PendingTimeDoesNotWrap) {
  WarnWriter w(path().c_str());
  w.head(1, 1, 96);
  w.track();
  w.time(0xFFFFFFFF);
  w.time(0xFFFFFFFF);
  // The sum needs 33 bits, so the pending time has to be kept wider than the argument of time().
  // No event has taken any of it, which is why cleardelta() brings the total to 0.
  EXPECT_EQ(w.getcurtime(), 0x1FFFFFFFEull);
  w.cleardelta();
  EXPECT_EQ(w.getcurtime(), 0u);
}

// --- Failing files ---------------------------------------------------------------------------------

TEST_F(MidiWriteTest, WriteFailureKeepsWriterRunning) {
  // On Linux this device can be opened like a file, but each write to it fails with ENOSPC, so the
  // constructor succeeds and the failure comes later.
  WarnWriter w("/dev/full");
  ASSERT_NE(w.getf(), nullptr);
  EXPECT_TRUE(w.good());
  // A smaller block could rest in the stream's buffer, and good() would have nothing to report
  // until the close.
  const Bytes big = pattern(2 * MidiWrite::streambuffer);  // larger than the stream's own buffer
  w.head(0, 1, 96);
  w.track();
  w.meta(0x7F, static_cast<long>(big.size()), big.data());
  EXPECT_FALSE(w.good());
  // Calls after the failure have to be harmless, and enough notes follow to fill the window
  // several times.
  for (int i = 0; i < 3000; ++i) {
    w.noteon(0, 60, 100);
    w.time(1);
  }
  w.endtrack();
  EXPECT_FALSE(w.good());
  // The failure seen earlier also decides the result of close(). The stream is given up all the
  // same, and the reason stays available.
  EXPECT_FALSE(w.close());
  EXPECT_EQ(w.getf(), nullptr);
  EXPECT_EQ(w.errnum(), ENOSPC);  // the device's own reason, for the user's message
}

TEST_F(MidiWriteTest, WindowWriteFailureSeenByGood) {
  WarnWriter w("/dev/full");
  ASSERT_NE(w.getf(), nullptr);
  // setvbuf has to come before the first output on the stream, so it stands ahead of head().
  ASSERT_EQ(std::setvbuf(w.getf(), nullptr, _IONBF, 0), 0);  // every write reaches the device
  w.head(0, 1, 96);
  w.track();
  // With running status these take 4 + 399 * 3 = 1201 bytes, more than the 1024 of the window, so
  // at least one write reaches the device before good() is asked.
  for (int i = 0; i < 400; ++i) w.noteon(0, 60, 100);  // more than one window
  EXPECT_FALSE(w.good());
}

TEST_F(MidiWriteTest, CloseFailureReported) {
  WarnWriter w("/dev/full");
  ASSERT_NE(w.getf(), nullptr);
  // A large stream buffer keeps every write in memory until the close.
  ASSERT_EQ(std::setvbuf(w.getf(), nullptr, _IOFBF, 1 << 16), 0);
  w.head(0, 1, 96);
  w.track();
  w.noteon(0, 60, 100);
  w.endtrack();
  // Nothing has reached the device yet, so there is no failure to see. Only the result of close()
  // tells a caller that the file is complete.
  EXPECT_TRUE(w.good());
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.good());
}

TEST_F(MidiWriteTest, CloseCompletesFileOnce) {
  {
    WarnWriter w(path().c_str());
    w.head(0, 1, 96);
    w.track();
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.getf(), nullptr);
    EXPECT_EQ(readfile(path()), header0 + hex("4D 54 72 6B 00 00 00 04 00 FF 2F 00"));
    // The call is accepted without a file. The second close() returns false although the first
    // succeeded, so a caller must keep the first result, and destruction afterwards adds nothing.
    w.noteon(0, 60, 100);  // no file any more: nothing reaches the disk
    EXPECT_FALSE(w.close());
  }
  EXPECT_EQ(readfile(path()), header0 + hex("4D 54 72 6B 00 00 00 04 00 FF 2F 00"));
}

TEST_F(MidiWriteTest, WriterWithoutFileTakesEveryCall) {
  const std::string missing = path("no/such/dir/out.mid");
  // Two ways to have no file: no name at all and a directory that doesn't exist. The cast gives
  // both entries of the list the same type.
  for (const char* name : {static_cast<const char*>(nullptr), missing.c_str()}) {
    SCOPED_TRACE(name ? name : "null name");
    WarnWriter w(name);
    EXPECT_EQ(w.getf(), nullptr);
    EXPECT_FALSE(w.good());
    const Bytes big = pattern(3000);
    w.head(0, 1, 96);
    w.track();
    // Enough notes to fill the window, so the path that empties it also runs without a stream.
    for (int i = 0; i < 600; ++i) w.noteon(0, 60, 100);
    w.meta(0x7F, 3000, big.data());
    w.gsreset();
    w.endtrack();
    // Position 10 passes the range check of seek() only because the writer goes on counting its
    // size without a file.
    w.seek(10);
    EXPECT_EQ(w.getf(), nullptr);
    EXPECT_FALSE(w.close());
  }
  EXPECT_FALSE(std::filesystem::exists(path("no")));
}

// A file that cannot be created keeps the system's reason, for the caller's
// message; a writer given no name has none.
TEST_F(MidiWriteTest, FileThatCannotBeCreatedKeepsItsReason) {
  const std::string missing = path("no/such/dir/out.mid"), folder = path("");
  // The second name is the test's own directory, which exists but can't be opened for writing as a
  // file.
  const std::pair<const char*, int> cases[] = {{missing.c_str(), ENOENT}, {folder.c_str(), EISDIR}, {nullptr, 0}};
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name ? name : "null name");
    WarnWriter w(name);
    EXPECT_EQ(w.errnum(), reason);
    w.noteon(0, 60, 100);
    EXPECT_FALSE(w.close());
    // The reason from the constructor must outlast later calls and a failed close(), and it stays
    // 0 where no open was tried.
    EXPECT_EQ(w.errnum(), reason);
  }
}

// A writer over a descriptor writes the file as one that opened it by name
// does, and leaves the caller's descriptor open; one that cannot be written
// leaves the writer without a file and with a reason.
TEST_F(MidiWriteTest, WriterOverADescriptorLeavesItOpen) {
  const Bytes expected = header0 + hex("4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00");
  // Opened for reading too, so that the test can read the result back through the same descriptor.
  const int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  {
    WarnWriter w(path().c_str(), fd);
    ASSERT_NE(w.getf(), nullptr);
    w.head(0, 1, 96);
    w.track();
    w.noteon(0, 60, 100);
    EXPECT_TRUE(w.close());
  }
  // One byte more than expected, so that a file that is too long shows in the count pread returns.
  // pread takes its own offset, so it doesn't matter where the writer left the file position.
  Bytes back(expected.size() + 1);
  EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(expected.size()));
  back.resize(expected.size());
  EXPECT_EQ(back, expected);
  // Success here shows that the writer's close() and destruction didn't close the caller's
  // descriptor.
  EXPECT_EQ(::close(fd), 0);
  const int readonly = ::open(path().c_str(), O_RDONLY);
  ASSERT_GE(readonly, 0);
  // One descriptor is no descriptor at all, and the other is open but not for writing. Both have
  // to be refused at construction, with a reason.
  for (const int bad : {-1, readonly}) {
    SCOPED_TRACE(bad);
    WarnWriter w(path().c_str(), bad);
    EXPECT_EQ(w.getf(), nullptr);
    EXPECT_NE(w.errnum(), 0);
    w.noteon(0, 60, 100);
    EXPECT_FALSE(w.close());
  }
  ::close(readonly);
  // The refused writers were given the name as well, and must not have opened or emptied the file
  // through it.
  EXPECT_EQ(readfile(path()), expected);
}

// --- An independent reader --------------------------------------------------------------------------

TEST_F(MidiWriteTest, MidoReadsWrittenFile) {
  static const unsigned char sx[] = {0x03, 0x43, 0x12, 0xF7};
  const Bytes big = pattern(1500);
  writefile([&](WarnWriter& w) {
    w.head(1, 0, 96);
    w.track();
    w.tempo(500000);
    w.tact(6, 8, 24, 8);
    w.key(-3, 1);
    // The writer adds no End of Track to the first track of a format 1 file, so it is written here
    // for the reader to find one in each track.
    w.meta(0x2F, 0, nullptr);
    w.track();
    w.program(2, 19);
    w.pitchbendrange(2, 12);
    w.noteon(2, 60, 100);
    w.time(96);
    w.noteon(2, 64, 90);
    w.time(200);
    // Both releases appear in the dump as note-ons with velocity 0, 92 3C 00 and 92 40 00. The
    // reader restores the status byte that running status left out of the file.
    w.noteoff(2, 60, 0);
    w.noteoff(2, 64, 0);
    w.sysex(4, sx);
    w.meta(0x7F, 1500, big.data());
    w.time(20000);
    w.pitchbend(2, 16383);
    // These ticks have no event of their own and show up as the time of the last end_of_track.
    w.time(5);
  });
  const std::string script = path("dump.py");
  {
    std::ofstream py(script);
    // Data blocks are reduced to their length, which keeps the 1500 bytes out of the expected
    // text. Other meta fields are sorted by name, so the output doesn't depend on their order in
    // the dictionary.
    py << "import sys, mido\n"
          "f = mido.MidiFile(sys.argv[1])\n"
          "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
          "for t in f.tracks:\n"
          "    print('track')\n"
          "    for m in t:\n"
          "        if m.is_meta:\n"
          "            d = m.dict(); d.pop('time'); kind = d.pop('type')\n"
          "            if 'data' in d: d['data'] = len(d['data'])\n"
          "            print(m.time, kind, sorted(d.items()))\n"
          "        else:\n"
          "            print(m.time, m.hex())\n";
  }
  const std::string out = path("dump.txt");
  const std::string cmd = std::string(testpaths::python()) + " " + script + " " + path() + " > " + out;
  // Any nonzero status stops the test here, including that of an interpreter without the mido
  // module, before an incomplete dump is compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dump,
            "1 96 2\n"
            "track\n"
            "0 set_tempo [('tempo', 500000)]\n"
            "0 time_signature [('clocks_per_click', 24), ('denominator', 8), ('notated_32nd_notes_per_beat', 8), "
            "('numerator', 6)]\n"
            "0 key_signature [('key', 'Cm')]\n"
            "0 end_of_track []\n"
            "track\n"
            "0 C2 13\n"
            "0 B2 65 00\n"
            "0 B2 64 00\n"
            "0 B2 06 0C\n"
            "0 92 3C 64\n"
            "96 92 40 5A\n"
            "200 92 3C 00\n"
            "0 92 40 00\n"
            "0 F0 43 12 F7\n"
            "0 sequencer_specific [('data', 1500)]\n"
            "20000 E2 7F 7F\n"
            "5 end_of_track []\n");
}

// --- Round trip through the reader --------------------------------------------------------------

// One event: how it is written, and what the reader reports for it (the
// reader's forwarding defaults included).
struct Trip {
  // One write may lead to several calls on the reading side: volume() is reported as itself and
  // then as control(3,7,100).
  Ops write;
  std::vector<std::string> read;
};

TEST_F(MidiWriteTest, ReaderGetsBackEventsAndTimes) {
  static const unsigned char hello[] = {0x68, 0x65, 0x6C, 0x6C, 0x6F};
  static const unsigned char three[] = {1, 2, 3};
  static const unsigned char sx[] = {0x03, 0x43, 0x12, 0xF7};
  const Bytes big = pattern(2000);
  const std::vector<Trip> first = {
      {[](WarnWriter& w) { w.seqnumber(0x1234); }, {"seqnumber(4660)"}},
      {[](WarnWriter& w) { w.text(3, 5, hello); }, {"text(3,5,trackname,68 65 6C 6C 6F)"}},
      {[](WarnWriter& w) { w.tempo(500000); }, {"tempo(500000)"}},
      {[](WarnWriter& w) { w.tact(6, 8, 24, 8); }, {"tact(6,8,24,8)"}},
      {[](WarnWriter& w) { w.key(-3, 1); }, {"key(-3,1)"}},
      {[](WarnWriter& w) { w.smpteofs(1, 2, 3, 4, 5); }, {"smpteofs(1,2,3,4,5)"}},
      {[](WarnWriter& w) { w.meta(0x2F, 0, nullptr); }, {"end()"}},  // the user's End of Track
  };
  const std::vector<Trip> second = {
      {[](WarnWriter& w) { w.prefixchannel(9); }, {"prefixchannel(9)"}},
      {[](WarnWriter& w) { w.prefixport(1); }, {"prefixport(1)"}},
      {[](WarnWriter& w) { w.noteon(0, 60, 100); }, {"noteon(0,60,100)"}},
      {[](WarnWriter& w) { w.noteoff(0, 60, 0); }, {"noteoff(0,60,0)"}},
      {[](WarnWriter& w) { w.noteoff(1, 61, 64); }, {"noteoff(1,61,64)"}},
      {[](WarnWriter& w) { w.polyaftertouch(2, 60, 33); }, {"polyaftertouch(2,60,33)"}},
      {[](WarnWriter& w) { w.control(5, 20, 5); }, {"control(5,20,5)"}},
      {[](WarnWriter& w) { w.volume(3, 100); }, {"volume(3,100)", "control(3,7,100)"}},
      {[](WarnWriter& w) { w.program(9, 19); }, {"program(9,19)"}},
      {[](WarnWriter& w) { w.aftertouch(4, 90); }, {"aftertouch(4,90)"}},
      {[](WarnWriter& w) { w.pitchbend(2, 16383); }, {"pitchbend(2,16383)"}},
      {[](WarnWriter& w) { w.pitchbendrange(4, 12); },
       {"pitchbendrange(4,12)", "highrpn(4,0)", "control(4,101,0)", "time(0)", "lowrpn(4,0)", "control(4,100,0)",
        "time(0)", "data(4,12)", "control(4,6,12)"}},
      {[](WarnWriter& w) { w.meta(0x7F, 3, three); }, {"meta(127,3,01 02 03)"}},
      {[&](WarnWriter& w) { w.meta(0x7F, 2000, big.data()); },
       {"warning(midi event larger than internal bufsize ignored)", "meta(127,2000,null)"}},
      {[&](WarnWriter& w) {
         // The three pieces of 500 make up the announced 1500 bytes. That is more than the reader
         // keeps, so it warns and reports the text with null data, as it does for the 2000-byte
         // event above.
         w.metahead(0x01, 1500);
         for (int i = 0; i < 3; ++i) w.put(500, big.data() + 500 * i);
       },
       {"warning(midi event larger than internal bufsize ignored)", "text(1,1500,text,null)"}},
      {[](WarnWriter& w) { w.sysex(4, sx); }, {"sysex(4,03 43 12 F7)"}},
      {[](WarnWriter& w) { w.gmreset(); }, {"gmreset()"}},
      {[](WarnWriter& w) { w.gsreset(); }, {"gsreset()"}},
      {[](WarnWriter& w) { w.gsexit(); }, {"gsexit()"}},
      {[](WarnWriter& w) { w.songpos(0x1234); }, {"songpos(4660)"}},
      {[](WarnWriter& w) { w.songselect(3); }, {"songselect(3)"}},
      {[](WarnWriter& w) { w.tunerequest(); }, {"tunerequest()"}},
      {[](WarnWriter& w) { w.timingclock(); }, {"timingclock()"}},
      {[](WarnWriter& w) { w.start(); }, {"start()"}},
      {[](WarnWriter& w) { w.cont(); }, {"cont()"}},
      {[](WarnWriter& w) { w.stop(); }, {"stop()"}},
      {[](WarnWriter& w) { w.activesense(); }, {"activesense()"}},
      {[](WarnWriter& w) { w.noteon(15, 127, 1); }, {"noteon(15,127,1)"}},
  };
  // Taken in turn over both tracks: the first has seven events, so the second starts at 20000. All
  // of them stay under the limit of the large-pause warning, so the check for no warnings holds.
  const std::uint32_t deltas[] = {0, 1, 127, 128, 96, 16383, 16384, 20000, 0x1FFFFF, 0x200000};

  // The reader reports two tracks although head() is given 0, which shows that the count was
  // filled in.
  std::vector<std::string> expected = {"head(1,2,96)"};
  int n = 0;
  const auto play = [&](WarnWriter& w, const std::vector<Trip>& trips) {
    for (const Trip& t : trips) {
      const std::uint32_t d = deltas[n++ % std::size(deltas)];
      w.time(d);
      // The pending time has to be added first, as the event takes it when written. The expected
      // calls are collected in the same order, with the time ahead of the event.
      t.write(w);
      expected.push_back("time(" + std::to_string(d) + ")");
      expected.insert(expected.end(), t.read.begin(), t.read.end());
    }
  };
  writefile([&](WarnWriter& w) {
    w.head(1, 0, 96);
    w.track();
    play(w, first);
    expected.push_back("endtrack(1)");
    w.track();
    play(w, second);
    w.time(77);  // carried by the End of Track the writer adds
    EXPECT_TRUE(w.warnings.empty());
    EXPECT_TRUE(w.exact());
  });
  // Appended after writefile() returns, because this End of Track comes only with the writer's
  // destruction.
  expected.insert(expected.end(), {"time(77)", "end()", "endtrack(2)"});

  MidiRecorder r(path().c_str());
  // These calls are left out of the record and have to be named before run(), so the comparison
  // says nothing about them.
  r.ignore = {"track", "percent", "endmidi"};
  ASSERT_EQ(r.run(), 1);
  EXPECT_EQ(r.calls, expected);
}

}  // namespace

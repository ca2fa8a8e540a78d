// SPDX-License-Identifier: MIT
// The reader: its window and primitive readers, the traversal of files and
// tracks, and the decoding of every kind of event.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "midierror.h"
#include "midiread.h"
#include "paths.h"
#include "recorder.h"

namespace {

using Calls = std::vector<std::string>;

// A recorder that lets the tests look at the window.
class Window : public MidiRecorder {
 public:
  using MidiRecorder::MidiRecorder;
  using MidiRead::need;
  // These accessors open the reader's protected window state to the tests. They only read it, so
  // looking at the window between two calls cannot change what the next call does.
  int bufpos() const { return bufpos_; }
  int buflen() const { return buflen_; }
  long filesize() const { return filesize_; }
  const unsigned char* buf() const { return buf_; }
};

// A snapshot of where the reader stands: curpos is the offset in the file, bufpos the index of the
// next unread byte in the window, and buflen the number of unread bytes from there on. After 1000
// of 1010 bytes are read it is {1000, 1000, 10}. Comparing two snapshots shows whether a call
// consumed or moved anything.
struct State {
  long curpos;
  int bufpos;
  int buflen;
  bool operator==(const State& o) const { return curpos == o.curpos && bufpos == o.bufpos && buflen == o.buflen; }
};

State state(const Window& w) { return {w.getcurpos(), w.bufpos(), w.buflen()}; }

// googletest prints a State through this operator when a comparison fails; without it the message
// would show raw object bytes.
std::ostream& operator<<(std::ostream& os, const State& s) {
  return os << "{curpos " << s.curpos << ", bufpos " << s.bufpos << ", buflen " << s.buflen << "}";
}

// Bytes whose value tells their position apart from nearby positions.
Bytes pattern(std::size_t n) {
  Bytes out(n);
  // 131 is odd, so 256 bytes in a row all differ. The second term shifts each block of 256 against
  // the one before: byte 0 is 0, but byte 256 is 7. A read that is off by a few bytes, or by
  // exactly 256, therefore gives wrong values and fails the comparison.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 131 + i / 256 * 7);
  return out;
}

// The recorder's line for a request or event that does not fit the window of 1024 bytes. It is
// kept in one place because the window, traversal and single event tests all compare against it.
const char* const bigevent = "warning(midi event larger than internal bufsize ignored)";

// --- Window and primitive readers ---------------------------------------------

TEST(MidiReadWindow, NeedZeroAndGetZeroReturnNull) {
  TempDir dir;
  const std::string path = dir.write("a.bin", pattern(100));
  Window w(path.c_str());
  EXPECT_EQ(w.need(0), nullptr);
  EXPECT_EQ(w.get(0), nullptr);
  EXPECT_EQ(w.getcurpos(), 0);
  EXPECT_TRUE(w.calls.empty());
  // Byte 0 is still the next one, so the two empty requests have consumed nothing.
  EXPECT_EQ(w.getbyte(), pattern(100)[0]);

  // A reader without a file throws MidiTruncated on a real read, as UnopenableNameGivesNoFile
  // shows. An empty request has to be answered before the file is looked at.
  Window nofile(nullptr);
  EXPECT_EQ(nofile.get(0), nullptr);  // no exception for an empty request
  EXPECT_TRUE(nofile.calls.empty());
}

TEST(MidiReadWindow, GetAbove1024WarnsOnceAndConsumesNothing) {
  TempDir dir;
  const Bytes data = pattern(3000);
  const std::string path = dir.write("a.bin", data);
  Window w(path.c_str());
  // Moves the reader off offset 0, so that a refused request that reset or advanced the position
  // would show in the snapshot.
  w.get(10);
  const State before = state(w);
  EXPECT_EQ(w.get(1025), nullptr);
  EXPECT_EQ(w.calls, Calls{bigevent});
  EXPECT_EQ(state(w), before);
  EXPECT_EQ(w.getbyte(), data[10]);
  // 1024 bytes still fit the window.
  const unsigned char* p = w.get(1024);
  // Ten bytes went to get(10) and one to getbyte(), so the block starts at offset 11. It ends past
  // the first 1024 bytes of the file, which means that the window has to be refilled and moved for
  // it.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, std::memcmp(p, data.data() + 11, 1024));
}

TEST(MidiReadWindow, RefillMovesUnreadBytesToFront) {
  // 1010 bytes at first: reading 1000 leaves bufpos_ 1000 and buflen_ 10.
  const Bytes data = pattern(3000);
  // The stream is short at first so that the window is filled with 1010 bytes and no more. After
  // 1000 are read, 10 unread bytes remain at its far end, the situation in which they have to be
  // moved.
  CountingStream s(Bytes(data.begin(), data.begin() + 1010));
  Window w("stream", s.file());
  ASSERT_NE(w.get(1000), nullptr);
  ASSERT_EQ(state(w), (State{1000, 1000, 10}));

  // The file grows; a request of 100 does not fit behind bufpos_.
  s.data() = data;
  // The counters are cleared here so that they describe the refill alone and not the first filling
  // of the window.
  s.reads = 0;
  s.sizes.clear();
  s.positions.clear();
  const unsigned char* p = w.need(100);
  ASSERT_NE(p, nullptr);
  // need() makes bytes available without consuming them, so curpos stays at 1000. Index 1000 plus
  // 100 bytes would pass the window's end at 1024; the unread bytes therefore go to index 0 and
  // the rest of the window is filled up behind them.
  EXPECT_EQ(state(w), (State{1000, 0, 1024}));
  EXPECT_EQ(p, w.buf());
  EXPECT_EQ(0, std::memcmp(w.buf(), data.data() + 1000, 1024));
  // Only the missing bytes were read, from behind the 10 kept ones.
  ASSERT_FALSE(s.positions.empty());
  EXPECT_EQ(s.positions.front(), 1010);
  // The refill may come in more than one read, so the sizes are added up: 1024 bytes of window
  // less the 10 kept ones make 1014.
  std::size_t asked = 0;
  for (std::size_t n : s.sizes) asked += n;
  EXPECT_EQ(asked, 1014u);
}

// One variable-length quantity. The input must hold at least one byte behind the quantity, because
// the test reads the byte at index consumed to prove that getdelta() stopped in the right place.
struct DeltaCase {
  const char* name;
  Bytes in;
  std::uint32_t value;
  long consumed;
};

// googletest finds this overload by argument lookup and prints the case's name instead of dumping
// the bytes of the structure. The other parameter types below have one for the same purpose.
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class MidiReadDelta : public testing::TestWithParam<DeltaCase> {};

TEST_P(MidiReadDelta, ReadsQuantity) {
  const DeltaCase& c = GetParam();
  TempDir dir;
  // Alone at the end of the file, and with more bytes behind it in the window.
  for (const Bytes& in : {c.in, cat(c.in, fill(8, 0x55))}) {
    SCOPED_TRACE(in.size());
    const std::string path = dir.write("d.bin", in);
    Window w(path.c_str());
    // Brings the whole input into the window first, so that getdelta() starts with all the bytes
    // of the file at hand.
    w.need(static_cast<int>(in.size()));
    EXPECT_EQ(w.getdelta(), c.value);
    EXPECT_EQ(w.getcurpos(), c.consumed);
    EXPECT_EQ(w.getbyte(), in[static_cast<std::size_t>(c.consumed)]);
  }
}

// Each byte gives seven bits, the highest first: 81 00 is 1 * 128 + 0 = 128. Four bytes are the
// limit, so 81 80 80 80 ends at the fourth although its bit 7 is set; the value is 1 shifted left
// by 21, 0x200000, and the 00 behind it is left for the next read.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiReadDelta,
    testing::Values(DeltaCase{"Zero", bytes({0x00, 0x55}), 0, 1},
                    DeltaCase{"OneByteMaximum", bytes({0x7F, 0x55}), 127, 1},
                    DeltaCase{"TwoBytes", bytes({0x81, 0x00, 0x55}), 128, 2},
                    DeltaCase{"LargestFourBytes", bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x55}), 0x0FFFFFFF, 4},
                    DeltaCase{"FourthByteEndsQuantity", bytes({0x81, 0x80, 0x80, 0x80, 0x00}), 0x200000, 4}),
    [](const testing::TestParamInfo<DeltaCase>& i) { return std::string(i.param.name); });

TEST(MidiReadNumbers, BigEndianWordsTriplesAndLongs) {
  TempDir dir;
  const std::string path = dir.write(
      "n.bin", bytes({0x01, 0xE0, 0x07, 0xA1, 0x20, 0x4D, 0x54, 0x68, 0x64, 0xFF, 0xFE, 0xFF, 0xFE, 0xFD, 0xFF,
                      0xFE, 0xFD, 0xFC, 0x80}));
  // The reads follow each other without a seek, so a wrong width in one shifts the ones after it.
  // The widths 2, 3, 4, 2, 3, 4 and 1 add up to the 19 bytes checked at the end.
  Window w(path.c_str());
  EXPECT_EQ(w.getword(), 480u);
  EXPECT_EQ(w.gettri(), 500000u);
  EXPECT_EQ(w.getlong(), 0x4D546864u);
  // Bytes with bit 7 set are not sign-extended.
  EXPECT_EQ(w.getword(), 0xFFFEu);
  EXPECT_EQ(w.gettri(), 0xFFFEFDu);
  EXPECT_EQ(w.getlong(), 0xFFFEFDFCu);
  EXPECT_EQ(w.getbyte(), 0x80);
  EXPECT_EQ(w.getcurpos(), 19);
}

TEST(MidiReadSeek, NegativeOrCurrentPositionChangesNothing) {
  TempDir dir;
  const std::string path = dir.write("a.bin", pattern(2000));
  Window w(path.c_str());
  // Seven bytes are consumed first because at offset 0 a seek to -1 that was clamped to the start
  // would look the same as one that was ignored.
  w.get(7);
  const State before = state(w);
  w.seek(-1);
  EXPECT_EQ(state(w), before);
  w.seek(w.getcurpos());
  EXPECT_EQ(state(w), before);
}

TEST(MidiReadSeek, InsideWindowRereadsWithoutFileAccess) {
  const Bytes data = pattern(3000);
  CountingStream s(data);
  Window w("stream", s.file());
  w.get(500);
  const unsigned char* p = w.get(3);
  ASSERT_NE(p, nullptr);
  const Bytes first(p, p + 3);
  // The counts are taken after the window is filled. Only 503 bytes have been read by then, so the
  // window still begins at offset 0 and covers every offset up to 1023, consumed bytes included.
  const int reads = s.reads, seeks = s.seeks;

  // Going back is possible because consumed bytes stay in the window until a refill. Had the
  // reader dropped them, this would need the file and the read count would rise.
  w.seek(w.getcurpos() - 3);
  EXPECT_EQ(w.getcurpos(), 500);
  p = w.get(3);
  EXPECT_EQ(Bytes(p, p + 3), first);
  w.seek(0);  // the start of the window
  EXPECT_EQ(w.getbyte(), data[0]);
  w.seek(1023);  // its last byte
  EXPECT_EQ(w.getbyte(), data[1023]);
  EXPECT_EQ(s.reads, reads);
  EXPECT_EQ(s.seeks, seeks);

  // Outside the window the bytes come from the file, at the new position.
  w.seek(2500);
  EXPECT_EQ(w.getbyte(), data[2500]);
  EXPECT_GT(s.reads, reads);
}

// A file of `n` pattern bytes and one stream open on it, for readers to share.
struct SharedFile {
  // The members are initialised in the order they are declared: the directory, the bytes, the path
  // that is written with them, and last the stream that opens the path. Changing that order would
  // use one before it exists. fopen() may return null, so each test checks f before it builds
  // readers on it.
  explicit SharedFile(std::size_t n)
      : data(pattern(n)), path(dir.write("shared.bin", data)), f(std::fopen(path.c_str(), "rb")) {}
  ~SharedFile() {
    // The stream belongs to this structure, not to the readers that borrow it. The tests keep
    // their readers in an inner block, so they are gone before the stream is closed.
    if (f) std::fclose(f);
  }
  TempDir dir;
  const Bytes data;
  const std::string path;
  std::FILE* const f;
};

TEST(MidiReadStream, TwoReadersShareOneStream) {
  const SharedFile file(20000);
  const Bytes& data = file.data;
  std::FILE* f = file.f;
  ASSERT_NE(f, nullptr);
  {
    Window a(file.path.c_str(), f);
    Window b(file.path.c_str(), f);
    b.seek(9000);
    // The offsets each reader should have reached are tracked apart from the readers. Sixty rounds
    // take a to 5820 and b from 9000 to 15060, both inside the 20000 bytes, so no read meets the
    // end of the file.
    long pa = 0, pb = 9000;
    for (int i = 0; i < 60; ++i) {
      // Someone else moves the stream between the reads.
      std::fseek(f, (i * 7919) % 20000, SEEK_SET);
      // 97 and 101 do not divide the window size, so the two readers refill in different rounds
      // and at changing places. A reader that trusted the stream's position instead of its own
      // offset would get bytes from wherever fseek() had just gone.
      const unsigned char* p = a.get(97);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(0, std::memcmp(p, data.data() + pa, 97)) << "reader a at " << pa;
      pa += 97;
      // Moves the stream once more between the two readers, so b cannot profit from a position
      // that a left behind.
      std::fgetc(f);
      p = b.get(101);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(0, std::memcmp(p, data.data() + pb, 101)) << "reader b at " << pb;
      pb += 101;
    }
    EXPECT_EQ(a.getcurpos(), pa);
    EXPECT_EQ(b.getcurpos(), pb);
  }
}

}  // namespace

// Counts the positioned reads the readers make, standing between them and
// the C library.
namespace {
// Counts calls from all readers together. A test that wants the reads of one reader sets it to 0
// right before that reader's call and takes the value right after.
int preads = 0;
}  // namespace

// A definition in the test program comes before the C library's in the dynamic linker's search, so
// calls from the reader's code arrive here. The unnamed namespace is closed around it because a
// function inside one has internal linkage and would replace nothing.
extern "C" ssize_t pread(int fd, void* buf, std::size_t n, off_t at) {
  using Read = ssize_t (*)(int, void*, std::size_t, off_t);
  // RTLD_NEXT finds the next definition after this one, the C library's; a plain lookup by name
  // could return this function and recurse without end. The static keeps the address, so the
  // lookup is done once.
  static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread"));
  ++preads;
  return real(fd, buf, n, at);
}

namespace {

// A reader of a shared stream with read-ahead reads the same bytes as one
// without, in a few large reads instead of one per window; seeks backwards
// and past the block are served from the right place.
TEST(MidiReadStream, ReadAheadOfASharedStreamTakesFewReads) {
  const SharedFile file(200000);
  const Bytes& data = file.data;
  ASSERT_NE(file.f, nullptr);
  {
    Window ahead(file.path.c_str(), file.f);
    Window plain(file.path.c_str(), file.f);
    // 65536 bytes a block need four reads for the 200000 bytes of the file; the limit of 8 below
    // leaves some room. The plain reader gets 200 requests of 997 bytes with a window of 1024,
    // which holds one request and 27 bytes over, so nearly each request costs it a read.
    ahead.setreadahead(65536);
    int aheadreads = 0, plainreads = 0;
    for (long at = 0; at + 997 <= 200000; at += 997) {
      // Reset before each single call, since both readers add to the same counter.
      preads = 0;
      const unsigned char* p = ahead.get(997);
      aheadreads += preads;
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(0, std::memcmp(p, data.data() + at, 997)) << "with read-ahead at " << at;
      preads = 0;
      p = plain.get(997);
      plainreads += preads;
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(0, std::memcmp(p, data.data() + at, 997)) << "without read-ahead at " << at;
    }
    EXPECT_LE(aheadreads, 8);
    EXPECT_GE(plainreads, 190);
    // After the loop the reader stands at 199400, so the first offset lies far behind it, the next
    // ahead, then one behind again. The last request ends exactly at the file's last byte, where a
    // block can no longer be filled to its full size.
    for (const long at : {100L, 150000L, 70000L, 199000L}) {
      ahead.seek(at);
      const unsigned char* p = ahead.get(1000);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(0, std::memcmp(p, data.data() + at, 1000)) << "after a seek to " << at;
    }
  }
}

TEST(MidiReadStream, BorrowedStreamStaysOpen) {
  TempDir dir;
  const std::string path = dir.write("a.bin", pattern(10));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  {
    // A stream that is passed in is borrowed: the reader uses it and leaves closing it to the
    // caller.
    Window w(path.c_str(), f);
    EXPECT_EQ(w.getf(), f);
    w.getbyte();
  }
  // This must hold before the stream is touched again, because using a FILE after it has been
  // closed is undefined. Hence an assertion that ends the test and not an expectation.
  ASSERT_TRUE(isopen(path));
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(std::fgetc(f), pattern(10)[3]);
  EXPECT_EQ(std::fclose(f), 0);
}

TEST(MidiReadStream, OwnFileIsClosedOnDestruction) {
  TempDir dir;
  const std::string path = dir.write("a.bin", pattern(10));
  {
    Window w(path.c_str());
    // Opened by name, the file belongs to the reader, and the end of this block is what closes it.
    ASSERT_NE(w.getf(), nullptr);
    EXPECT_TRUE(isopen(path));
    EXPECT_EQ(w.filesize(), 10);
  }
  EXPECT_FALSE(isopen(path));
}

TEST(MidiReadStream, UnopenableNameGivesNoFile) {
  TempDir dir;
  Window w(dir.file("missing.mid").c_str());
  EXPECT_EQ(w.getf(), nullptr);
  EXPECT_EQ(w.filesize(), 0);
  // A missing file is reported in two ways: run() returns 0 and gives a reason through failure(),
  // while a primitive read such as getbyte() throws. The constructor itself reports nothing, so a
  // caller can ask getf() for null before going on.
  EXPECT_EQ(w.run(), 0);
  EXPECT_STREQ(w.failure(), "no file");
  EXPECT_TRUE(w.calls.empty());
  EXPECT_THROW(w.getbyte(), MidiTruncated);
}

TEST(MidiReadTruncated, ShortReadThrowsAndConsumesNothing) {
  TempDir dir;
  const std::string path = dir.write("three.bin", bytes({0x4D, 0x54, 0x68}));
  Window w(path.c_str());
  try {
    // getlong() wants four bytes and the file has three. The exception's offset is 0, where the
    // read began, and not 3, where the file ends.
    w.getlong();
    FAIL() << "no exception";
  } catch (const MidiTruncated& e) {
    EXPECT_EQ(e.offset(), 0);
    EXPECT_NE(std::string(e.what()).find("byte offset 0"), std::string::npos) << e.what();
  }
  // The failed read has taken none of the three bytes, so a caller may catch the exception and try
  // a shorter read from the same place.
  EXPECT_EQ(w.getcurpos(), 0);
  EXPECT_EQ(w.getword(), 0x4D54u);  // the bytes that are there are still readable
}

TEST(MidiReadTruncated, FileEndingInsideAnEventThrowsWithItsOffset) {
  // Header 14 bytes, chunk head 8, delta 00, status 90: the data bytes
  // begin at 24 and only one of them is there.
  const Bytes good = smf(0, 96, {cat(bytes({0x00, 0x90, 0x3C, 0x40}), endoftrack())});
  // 25 bytes are the 14 of the header, the 8 of the chunk head, the delta, the status and 3C. The
  // note-on needs two data bytes from offset 24, so 24 is the offset reported, one less than the
  // file's size.
  const Bytes cut(good.begin(), good.begin() + 25);
  TempDir dir;
  const std::string path = dir.write("cut.mid", cut);
  Window w(path.c_str());
  try {
    w.run();
    FAIL() << "no exception";
  } catch (const MidiTruncated& e) {
    EXPECT_EQ(e.offset(), 24);
    EXPECT_NE(std::string(e.what()).find("byte offset 24"), std::string::npos) << e.what();
  }
}

// --- Traversal ------------------------------------------------------------------

struct Played {
  // Everything a run leaves behind, by value. The recorder and its directory end with play(), so
  // the failure text is copied into a string; an empty one stands for no failure.
  int result;
  Calls calls;
  std::string failure;
};

Played play(const Bytes& file, int options = 0, std::set<std::string> ignore = {}) {
  TempDir dir;
  const std::string path = dir.write("t.mid", file);
  // The recorder opens the file by name, so the directory must outlive it. It does, being declared
  // first in this function. An exception from run() passes through to the caller, which the test
  // with the cut track relies on.
  MidiRecorder r(path.c_str(), nullptr, options);
  // Names in this set are left out of the recorded calls. Tests use it to drop calls that are not
  // their subject, such as percent(), so that the expected lists stay short.
  r.ignore = std::move(ignore);
  const int result = r.run();
  return {result, r.calls, r.failure() != nullptr ? r.failure() : ""};
}

std::string trackcall(int n, const Bytes& body, int channel) {
  // The length is the size of the chunk's body without its eight-byte head, and the track number
  // counts from 1. The channel is 0 to 15, -1 for a track without channel messages, or -2 when
  // more than one channel is found.
  return "track(" + std::to_string(n) + "," + std::to_string(body.size()) + "," + std::to_string(channel) + ")";
}

TEST(MidiReadRun, FileWithoutTracks) {
  const Played p = play(mthd(1, 0, 96));
  // A header that announces no tracks is a complete file: progress goes to 100 and endmidi() still
  // comes last.
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.calls, (Calls{"head(1,0,96)", "percent(100)", "endmidi()"}));
  EXPECT_EQ(p.failure, "");
}

struct HeaderCase {
  const char* name;
  int offset;  // byte of a good header to replace
  int value;
  const char* failure;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class MidiReadBadHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(MidiReadBadHeader, FailsWithoutCalls) {
  const HeaderCase& c = GetParam();
  // A good file in which one byte is replaced, so each failure has a single cause. Offsets 0 to 3
  // hold the type and 4 to 7 the length, highest byte first. Setting offset 7 to 5 makes the
  // header one byte too short, while a 1 at offset 4 makes its length 16777222, far more than the
  // file holds.
  Bytes file = cat(smf(0, 96, {endoftrack()}), fill(2, 0));
  file[static_cast<std::size_t>(c.offset)] = static_cast<unsigned char>(c.value);
  const Played p = play(file);
  EXPECT_EQ(p.result, 0);
  // Not even head() may be reported, since the header is checked before the first call goes out.
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(p.failure, c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiReadBadHeader,
    testing::Values(HeaderCase{"LengthFive", 7, 5, "not a Standard MIDI File (header chunk shorter than 6 bytes)"},
                    HeaderCase{"LengthSixPlusTwoToThe24", 4, 1,
                               "not a Standard MIDI File (header chunk longer than the file)"},
                    HeaderCase{"NotMThd", 3, 'h', "not a Standard MIDI File (no MThd header)"},
                    HeaderCase{"FirstByteWrong", 0, 'R', "not a Standard MIDI File (no MThd header)"}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST(MidiReadRun, ConductorAndChannelThreeTrack) {
  const Bytes conductor = cat(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x03, 0x01, 'C'}),
                              endoftrack());
  const Bytes three =
      cat(bytes({0x00, 0xC3, 0x05, 0x00, 0x93, 0x3C, 0x40, 0x60, 0x83, 0x3C, 0x00}), endoftrack());
  const Played p = play(smf(1, 96, {conductor, three}), 0, {"time", "percent"});
  EXPECT_EQ(p.result, 1);
  // track() comes before the events of its chunk and already carries the channel. The reader must
  // therefore look through the events once to find it and then return to the first one. The
  // conductor track has meta events alone and gives -1; the other uses channel 3 throughout.
  EXPECT_EQ(p.calls, (Calls{"head(1,2,96)", trackcall(1, conductor, -1), "tempo(500000)",
                            "text(3,1,trackname,43)", "end()", "endtrack(1)", trackcall(2, three, 3),
                            "program(3,5)", "noteon(3,60,64)", "noteoff(3,60,0)", "end()", "endtrack(2)",
                            "endmidi()"}));
}

struct ChannelCase {
  const char* name;
  Bytes body;
  int channel;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class MidiReadTrackChannel : public testing::TestWithParam<ChannelCase> {};

TEST_P(MidiReadTrackChannel, ReportedToTrack) {
  const ChannelCase& c = GetParam();
  // A second track on channel 7 right behind: the scan must stay inside its own track.
  const Bytes other = cat(bytes({0x00, 0x97, 0x3C, 0x40}), endoftrack());
  // With the same channel in both tracks, a scan that ran into the next chunk could go unnoticed.
  // On channel 7 it would turn a 3 into -2, or a -1 into 7.
  const Played p = play(smf(1, 96, {c.body, other}));
  EXPECT_EQ(p.result, 1) << p.failure;
  std::vector<std::string> tracks;
  for (const std::string& call : p.calls)
    if (call.rfind("track(", 0) == 0) tracks.push_back(call);
  EXPECT_EQ(tracks, (Calls{trackcall(1, c.body, c.channel), trackcall(2, other, 7)}));
}

// The scan examines the beginning of a long track, not the whole of it. In
// SecondChannelAfterByte512 the text takes 600 bytes (84 58 is 4 * 128 + 88), which puts the
// status byte of the second note-on at offset 610 of the track; the answer is 0 and not -2. A
// caller must not take a single channel as proof for the rest of a long track. In
// LongMetaDataIsNotScanned the note-on behind 1200 bytes of data is likewise out of reach, which
// gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiReadTrackChannel,
    testing::Values(
        ChannelCase{"MetaEventsOnly", cat(bytes({0x00, 0xFF, 0x03, 0x01, 'A'}), endoftrack()), -1},
        ChannelCase{"OneChannel",
                    cat(bytes({0x00, 0x93, 0x3C, 0x40, 0x10, 0x83, 0x3C, 0x00, 0x00, 0xB3, 0x07, 0x64}),
                        endoftrack()),
                    3},
        ChannelCase{"TwoChannelsWithin512Bytes",
                    cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0x99, 0x24, 0x40}), endoftrack()), -2},
        ChannelCase{"SecondChannelAfterByte512",
                    cat(cat(cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x84, 0x58}), fill(600, 'a')),
                            bytes({0x00, 0x99, 0x24, 0x40})),
                        endoftrack()),
                    0},
        ChannelCase{"RunningStatusAfterFirstStatus",
                    cat(bytes({0x00, 0x91, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0x40, 0x40}), endoftrack()), 1},
        ChannelCase{"PastSysexMetaAndRealTime",
                    cat(bytes({0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0xF8,
                               0x00, 0xF2, 0x01, 0x02, 0x00, 0xC4, 0x05, 0x00, 0xD4, 0x10}),
                        endoftrack()),
                    4},
        // A meta event longer than the window begins the track; the bytes
        // it carries look like channel messages but are not events.
        ChannelCase{"LongMetaDataIsNotScanned",
                    [] {
                      Bytes data;
                      for (int i = 0; i < 400; ++i) data = cat(data, bytes({0x95, 0x3C, 0x40}));
                      return cat(cat(cat(bytes({0x00, 0xFF, 0x7F}), vlq(1200)), data),
                                 cat(bytes({0x00, 0x93, 0x3C, 0x40}), endoftrack()));
                    }(),
                    -1}),
    [](const testing::TestParamInfo<ChannelCase>& i) { return std::string(i.param.name); });

// A reader that scans each track again, as it begins, with a window of
// `maxlen` bytes of its own.
class Rescan : public MidiRead {
 public:
  Rescan(const char* filename, std::uint32_t maxlen) : MidiRead(filename, nullptr), maxlen_(maxlen) {}
  // track() is called with the reader at the chunk's first event, which is where scanchannel() has
  // to start. The scan must also put the position back, or the walk that follows would begin in
  // the wrong place and run() would not return 1.
  void track(int, long, int) override { found.push_back(scanchannel(maxlen_)); }
  std::vector<int> found;

 private:
  std::uint32_t maxlen_;
};

// maxlen counts bytes from the start of the track body. The channel is what the scan should answer
// for a window of that size, with -1 and -2 as in the channel cases above.
struct WindowCase {
  const char* name;
  Bytes body;
  std::uint32_t maxlen;
  int channel;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class MidiReadScanWindow : public testing::TestWithParam<WindowCase> {};

// An event whose delta time begins inside the window is examined whole,
// however short the window; only a delta time at the track's very end has
// no event behind it.
TEST_P(MidiReadScanWindow, ExaminesEveryEventBegunInside) {
  const WindowCase& c = GetParam();
  TempDir dir;
  // A second track on channel 7 behind it: the scan of the first stays in its track.
  const std::string path = dir.write("t.mid", smf(1, 96, {c.body, cat(bytes({0x00, 0x97, 0x3C, 0x40}), endoftrack())}));
  Rescan r(path.c_str(), c.maxlen);
  EXPECT_EQ(r.run(), 1) << (r.failure() ? r.failure() : "");
  // Only the first entry is of interest. The second belongs to the track on channel 7, which is
  // there to catch a scan that leaves its own chunk.
  ASSERT_FALSE(r.found.empty());
  EXPECT_EQ(r.found[0], c.channel);
}

// The first event takes bytes 0 to 3; the second has its delta time at byte 4 and its status at
// byte 5. With a window of 5 the delta time lies inside, so the event counts and the answer is -2.
// With a window of 4 it begins outside, and the answer is channel 0.
const Bytes twochannels = bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0x95, 0x3C, 0x40});

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiReadScanWindow,
    testing::Values(WindowCase{"StatusJustPastTheWindow", cat(twochannels, endoftrack()), 5, -2},
                    WindowCase{"DeltaTimeAcrossTheWindowsEnd",
                               cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x81, 0x00, 0x95, 0x3C, 0x40}), endoftrack()), 5,
                               -2},
                    WindowCase{"WindowEndingWithAnEvent", cat(twochannels, endoftrack()), 4, 0},
                    WindowCase{"WholeTrack", cat(twochannels, endoftrack()), 12, -2},
                    WindowCase{"StrayByteBehindTheEndOfTrack",
                               cat(cat(bytes({0x00, 0x93, 0x3C, 0x40}), endoftrack()), bytes({0x00})), 9, 3}),
    [](const testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

TEST(MidiReadRun, LongMetaEventWarnsOnce) {
  // The 1200 data bytes are all 0x95, which as a status byte would be a note-on for channel 5. A
  // reader that did not skip the event by its length would report notes.
  const Bytes body = cat(cat(cat(bytes({0x00, 0xFF, 0x7F}), vlq(1200)), fill(1200, 0x95)), endoftrack());
  const Played p = play(smf(0, 96, {body}), 0, {"head", "track", "percent", "endmidi", "time"});
  EXPECT_EQ(p.result, 1);
  // Both the search for the channel and the walk pass over this event, but one warning is
  // expected, so the search stays silent. The meta call keeps the true length of 1200, with null
  // in place of data that does not fit the window. Handlers must check the pointer and not the
  // length.
  EXPECT_EQ(p.calls, (Calls{bigevent, "meta(127,1200,null)", "end()", "endtrack(1)"}));
}

// The calls of a failed walk are listed as well: what was reported before the failure stands, and
// neither endtrack() nor anything after it follows.
struct TrackCase {
  const char* name;
  std::vector<Bytes> tracks;
  int options;
  int result;
  Calls calls;  // without head, track, percent and endmidi
  const char* failure;
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class MidiReadTrackEvents : public testing::TestWithParam<TrackCase> {};

TEST_P(MidiReadTrackEvents, RecordedCalls) {
  const TrackCase& c = GetParam();
  const Played p = play(smf(1, 96, c.tracks), c.options, {"head", "track", "percent", "endmidi"});
  EXPECT_EQ(p.result, c.result);
  // play() keeps the calls up to the failure, so this comparison also pins how far a failing track
  // is read.
  EXPECT_EQ(p.calls, c.calls);
  EXPECT_EQ(p.failure, c.failure);
}

// Three control changes on channel 0: parameter 101 and parameter 100 set to 0, then data entry
// 12, which together set the pitch bend range to 12. The reader recognises them as a unit when
// each has its own status byte, all on the same channel, with zero delta times between them.
// pitchbendrange() then comes first and the single events are still reported behind it.
const Bytes pbrsequence = bytes({0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C});

// time() goes out before the event is decoded, so a failing event still leaves its time() in the
// list. Five delta bytes show it: 81 81 81 81 gives 2097152 + 16384 + 128 + 1 = 2113665, and then
// the fifth byte is refused. The pause warning starts at 88 80 80 00, which is 8 shifted left by
// 21, or 16777216; one tick less passes in silence. The length given to sysex() and escape()
// includes the length field: 03 43 12 00 counts as 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiReadTrackEvents,
    testing::Values(
        TrackCase{"PitchBendRangeSequence",
                  {cat(pbrsequence, endoftrack())},
                  0,
                  1,
                  {"time(0)", "pitchbendrange(0,12)", "highrpn(0,0)", "control(0,101,0)", "time(0)",
                   "lowrpn(0,0)", "control(0,100,0)", "time(0)", "data(0,12)", "control(0,6,12)", "time(0)",
                   "end()", "endtrack(1)"},
                  ""},
        TrackCase{"PitchBendRangeWithRunningStatusIsThreeEvents",
                  {cat(bytes({0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C}), endoftrack())},
                  0,
                  1,
                  {"time(0)", "highrpn(0,0)", "control(0,101,0)", "time(0)", "lowrpn(0,0)", "control(0,100,0)",
                   "time(0)", "data(0,12)", "control(0,6,12)", "time(0)", "end()", "endtrack(1)"},
                  ""},
        // Parameter MSB 5 is not the pitch bend range; its value must survive.
        TrackCase{"OtherParameterMsbIsNotPitchBendRange",
                  {cat(bytes({0x00, 0xB0, 0x65, 0x05, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}),
                       endoftrack())},
                  0,
                  1,
                  {"time(0)", "highrpn(0,5)", "control(0,101,5)", "time(0)", "lowrpn(0,0)", "control(0,100,0)",
                   "time(0)", "data(0,12)", "control(0,6,12)", "time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"PitchBendRangeNeedsZeroDeltas",
                  {cat(bytes({0x00, 0xB0, 0x65, 0x00, 0x01, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}),
                       endoftrack())},
                  0,
                  1,
                  {"time(0)", "highrpn(0,0)", "control(0,101,0)", "time(1)", "lowrpn(0,0)", "control(0,100,0)",
                   "time(0)", "data(0,12)", "control(0,6,12)", "time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"PitchBendRangeNeedsSameStatus",
                  {cat(bytes({0x00, 0xB0, 0x65, 0x00, 0x00, 0xB1, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}),
                       endoftrack())},
                  0,
                  1,
                  {"time(0)", "highrpn(0,0)", "control(0,101,0)", "time(0)", "lowrpn(1,0)", "control(1,100,0)",
                   "time(0)", "data(0,12)", "control(0,6,12)", "time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"PitchBendRangeUnderRawControl",
                  {cat(pbrsequence, endoftrack())},
                  MidiRead::opt_rawcontrol,
                  1,
                  {"time(0)", "control(0,101,0)", "time(0)", "control(0,100,0)", "time(0)", "control(0,6,12)",
                   "time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"EventAfterEndOfTrackInsideChunk",
                  {bytes({0x00, 0xFF, 0x2F, 0x00, 0x05, 0x90, 0x3C, 0x40})},
                  0,
                  1,
                  {"time(0)", "end()", "time(5)", "noteon(0,60,64)", "endtrack(1)"},
                  ""},
        TrackCase{"FirstEndOfTrackEndsTheTrackUnderFirstEnd",
                  {bytes({0x00, 0xFF, 0x2F, 0x00, 0x05, 0x90, 0x3C, 0x40})},
                  MidiRead::opt_firstend,
                  1,
                  {"time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"DeltaWithoutEventLeftOutUnderRepair",
                  {bytes({0x00, 0x90, 0x3C, 0x40, 0x10})},
                  MidiRead::opt_repair,
                  1,
                  {"time(0)", "noteon(0,60,64)", "endtrack(1)"},
                  ""},
        TrackCase{"PauseOf0x1000000Warns",
                  {cat(bytes({0x88, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40}), endoftrack())},
                  0,
                  1,
                  {"warning(Unrealistic large pause found)", "time(16777216)", "noteon(0,60,64)", "time(0)", "end()",
                   "endtrack(1)"},
                  ""},
        TrackCase{"PauseOf0xFFFFFFDoesNotWarn",
                  {cat(bytes({0x87, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}), endoftrack())},
                  0,
                  1,
                  {"time(16777215)", "noteon(0,60,64)", "time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"RunningStatusClearedAtTrackStart",
                  {cat(bytes({0x00, 0x90, 0x3C, 0x40}), endoftrack()), bytes({0x00, 0x3C, 0x00})},
                  0,
                  0,
                  {"time(0)", "noteon(0,60,64)", "time(0)", "end()", "endtrack(1)", "time(0)"},
                  "data byte without running status"},
        // Four bytes with bit 7 set and a fifth: no data byte, but a delta time too long.
        TrackCase{"DeltaTimeOfFiveBytesIsNamed",
                  {cat(bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40}), endoftrack())},
                  0,
                  0,
                  {"time(2113665)"},
                  "a delta time longer than four bytes"},
        TrackCase{"UndefinedStatusFailsTrack",
                  {cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4}), endoftrack())},
                  0,
                  0,
                  {"time(0)", "noteon(0,60,64)", "time(0)"},
                  "undefined status byte F4"},
        // The length field says 5 bytes, the chunk has 4 behind it.
        TrackCase{"SysexPastTrackEnd",
                  {bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01}), cat(bytes({0x00, 0xF7, 0x00}), endoftrack())},
                  0,
                  0,
                  {"time(0)"},
                  "system exclusive message runs past the end of its track chunk"},
        TrackCase{"EscapePastTrackEnd",
                  {bytes({0x00, 0xF7, 0x03, 0xF8, 0xFA})},
                  0,
                  0,
                  {"time(0)"},
                  "F7 event runs past the end of its track chunk"},
        // A message sent in packets: the first without F7, continuations as
        // F7 events at later ticks, an escape with real-time bytes between.
        TrackCase{"SysexInPacketsAndAnEscape",
                  {cat(bytes({0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x10, 0xF7, 0x02, 0x01, 0x02, 0x05, 0xF7, 0x01,
                              0xFA, 0x10, 0xF7, 0x02, 0x03, 0xF7}),
                       endoftrack())},
                  0,
                  1,
                  {"time(0)", "sysex(4,03 43 12 00)", "time(16)", "escape(3,02 01 02)", "time(5)", "escape(2,01 FA)",
                   "time(16)", "escape(3,02 03 F7)", "time(0)", "end()", "endtrack(1)"},
                  ""},
        TrackCase{"SysexEndingAtTrackEnd",
                  {cat(bytes({0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7}), endoftrack())},
                  0,
                  1,
                  {"time(0)", "sysex(4,03 43 12 F7)", "time(0)", "end()", "endtrack(1)"},
                  ""}),
    [](const testing::TestParamInfo<TrackCase>& i) { return std::string(i.param.name); });

TEST(MidiReadRun, BytesThatAreNoChunkFailWhereATrackIsAnnounced) {
  Bytes file = smf(1, 96, {endoftrack(), endoftrack()});
  // The second chunk begins at 14 + 12 = 26, so this replaces the last letter of its type. The
  // header announces two tracks and one has been read, which is why these bytes are an error here,
  // whereas bytes behind the last announced track are counted as trailing.
  file[14 + 8 + 4 + 3] = 0x01;  // "MTr\x01": no chunk type
  TempDir dir;
  const std::string path = dir.write("x.mid", file);
  MidiRecorder r(path.c_str());
  r.ignore = {"percent"};
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.calls, (Calls{"head(1,2,96)", "track(1,4,-1)", "time(0)", "end()", "endtrack(1)"}));
  EXPECT_STREQ(r.failure(), "chunk is not a track chunk (MTrk)");
  // The track number has already moved on to the chunk that failed, and the event position points
  // at the start of its head. A message to the user can therefore name the place even though no
  // event was read.
  EXPECT_EQ(r.trackno_, 2);
  EXPECT_EQ(r.geteventpos(), 14 + 12);
}

TEST(MidiReadRun, FailedEventIsLocated) {
  const Bytes file = smf(1, 96, {endoftrack(), cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFD}), endoftrack())});
  TempDir dir;
  const std::string path = dir.write("x.mid", file);
  MidiRecorder r(path.c_str());
  EXPECT_EQ(r.run(), 0);
  EXPECT_STREQ(r.failure(), "undefined status byte FD");
  EXPECT_EQ(r.trackno_, 2);
  // Header, first chunk, second chunk's head, the note on with its delta, the delta.
  EXPECT_EQ(r.geteventpos(), 14 + 12 + 8 + 4 + 1);
  // endtrack() and endmidi() are signs of success: a failed track gets neither, so a subclass
  // cannot depend on them to release what it set up in track().
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "endtrack(2)"), 0);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "endmidi()"), 0);
}

TEST(MidiReadRun, SkipEventsReadsOnlyChunkHeads) {
  const Bytes conductor = cat(bytes({0x00, 0xFF, 0x03, 0x01, 'C'}), endoftrack());
  const Bytes three = cat(bytes({0x00, 0x93, 0x3C, 0x40, 0x60, 0x83, 0x3C, 0x00}), endoftrack());
  const Played p = play(smf(1, 96, {conductor, three}), MidiRead::opt_skipevents);
  EXPECT_EQ(p.result, 1);
  // The channel of the second track is still found, so track() has the same arguments as in a full
  // run. Only the events between track() and endtrack() are left out, and progress goes straight
  // to 100.
  EXPECT_EQ(p.calls, (Calls{"head(1,2,96)", trackcall(1, conductor, -1), "endtrack(1)", trackcall(2, three, 3),
                            "endtrack(2)", "percent(100)", "endmidi()"}));
}

TEST(MidiReadRun, TrailingBytesAfterTracksSuppressFullProgress) {
  // The nine bytes begin with zeros, which cannot be a chunk type. As the announced track has been
  // read, they are accepted and counted by gettrailing() instead of failing the run.
  const Bytes file = cat(smf(0, 96, {endoftrack()}), bytes({0x00, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00}));
  TempDir dir;
  MidiRecorder r(dir.write("x.mid", file).c_str());
  EXPECT_EQ(r.run(), 1);
  // Progress of 100 is held back because the walk did not reach the end of the file. A progress
  // display that waits for 100 has to take endmidi() as the end instead.
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "percent(100)"), 0);
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls.back(), "endmidi()");
  EXPECT_EQ(r.gettrailing(), 9);
  EXPECT_EQ(r.gettrackchunks(), 1);
}

// Chunks of unknown type, between and behind the tracks, are reported and
// skipped by their length; every track chunk is read, whatever the header
// announces.
TEST(MidiReadRun, UnknownChunksAreReportedAndEveryTrackIsRead) {
  const Bytes xfih = bytes({'X', 'F', 'I', 'H', 0, 0, 0, 3, 'a', 'b', 'c'});
  const Bytes xfkm = bytes({'X', 'F', 'K', 'M', 0, 0, 0, 1, 0x90});
  // The header announces one track and the file has two. The second comes after an unknown chunk,
  // so a reader that stopped at the announced number, or at the first foreign type, would miss it.
  const Bytes file = mthd(1, 1, 96) + mtrk(endoftrack()) + xfih + mtrk(endoftrack()) + xfkm;
  TempDir dir;
  MidiRecorder r(dir.write("x.mid", file).c_str());
  r.ignore = {"percent", "time"};
  EXPECT_EQ(r.run(), 1);
  EXPECT_EQ(r.calls, (Calls{"head(1,1,96)", "track(1,4,-1)", "end()", "endtrack(1)", "chunk(XFIH,3)", "track(2,4,-1)",
                            "end()", "endtrack(2)", "chunk(XFKM,1)", "endmidi()"}));
  EXPECT_EQ(r.gettrackchunks(), 2);
  EXPECT_EQ(r.getotherchunks(), 2);
  // The last chunk ends with the file, so nothing counts as trailing: a known length is enough for
  // a chunk to be accounted for.
  EXPECT_EQ(r.gettrailing(), 0);
}

TEST(MidiReadRun, LongerHeaderIsSkippedByItsLength) {
  // The length of 9 covers the three fields of two bytes and three more bytes with no meaning to
  // the reader. The first track chunk is therefore at 8 + 9 = 17, not at the usual 14.
  const Bytes file = bytes({'M', 'T', 'h', 'd', 0, 0, 0, 9, 0, 1, 0, 1, 0, 96, 0xAA, 0xBB, 0xCC}) + mtrk(endoftrack());
  TempDir dir;
  MidiRecorder r(dir.write("x.mid", file).c_str());
  r.ignore = {"percent", "time"};
  EXPECT_EQ(r.run(), 1);
  EXPECT_EQ(r.calls, (Calls{"head(1,1,96)", "track(1,4,-1)", "end()", "endtrack(1)", "endmidi()"}));
  EXPECT_EQ(r.getfirstchunk(), 17);
}

// An RMID file: the Standard MIDI File is the RIFF "data" chunk, which
// another chunk may precede; what follows it is no part of the file.
TEST(MidiReadRun, RiffWrapperIsUnwrapped) {
  const Bytes song = smf(0, 96, {endoftrack()});
  // RIFF stores its lengths with the lowest byte first, the reverse of the chunks inside the MIDI
  // file. The last shift needs no mask because the value has 32 bits.
  auto le = [](std::uint32_t n) { return bytes({int(n & 0xFF), int(n >> 8 & 0xFF), int(n >> 16 & 0xFF), int(n >> 24)}); };
  // The length says 3, but RIFF pads a chunk to an even size, so the body takes 4 bytes and the
  // whole chunk 12. A reader that skipped 3 would look for the next chunk one byte too early.
  const Bytes disp = bytes({'D', 'I', 'S', 'P'}) + le(3) + bytes({1, 2, 3, 0});  // padded
  const Bytes list = bytes({'L', 'I', 'S', 'T'}) + le(4) + bytes({'I', 'N', 'F', 'O'});
  const Bytes body = bytes({'R', 'M', 'I', 'D'}) + disp + bytes({'d', 'a', 't', 'a'}) + le(song.size()) + song + list;
  const Bytes file = bytes({'R', 'I', 'F', 'F'}) + le(body.size()) + body;
  TempDir dir;
  MidiRecorder r(dir.write("x.rmi", file).c_str());
  r.ignore = {"percent", "time"};
  EXPECT_EQ(r.run(), 1);
  EXPECT_EQ(r.calls, (Calls{"head(0,1,96)", "track(1,4,-1)", "end()", "endtrack(1)", "endmidi()"}));
  EXPECT_TRUE(r.isriff());
  // 12 bytes of RIFF head with the form type, 12 for the padded chunk, and 8 for the head of the
  // data chunk. The end lies where the song ends, so the LIST chunk behind it is not counted as
  // trailing MIDI data.
  EXPECT_EQ(r.getsmfstart(), 12 + 12 + 8);
  EXPECT_EQ(r.getsmfend(), 12 + 12 + 8 + static_cast<long>(song.size()));
}

TEST(MidiReadRun, ProgressIsReportedWhenItChanges) {
  // Events begin at 22, 505, 510 (exactly 51 %) and 996 of a 1000-byte file.
  const Bytes first = cat(cat(bytes({0x00, 0xFF, 0x01}), vlq(478)), fill(478, 'a'));
  const Bytes second = bytes({0x00, 0xFF, 0x01, 0x01, 'b'});
  const Bytes third = cat(cat(bytes({0x00, 0xFF, 0x01}), vlq(481)), fill(481, 'c'));
  const Bytes file = smf(0, 96, {cat(cat(cat(first, second), third), endoftrack())});
  ASSERT_EQ(file.size(), 1000u);
  ASSERT_EQ(14 + 8 + first.size(), 505u);
  const Played p = play(file);
  EXPECT_EQ(p.result, 1);
  Calls percents;
  for (const std::string& c : p.calls)
    if (c.rfind("percent(", 0) == 0) percents.push_back(c);
  // Progress is taken at the start of each event and rounded down: 22 gives 2, 505 gives 50, 510
  // gives 51 and 996 gives 99. The 100 at the end comes from the finished run.
  EXPECT_EQ(percents, (Calls{"percent(2)", "percent(50)", "percent(51)", "percent(99)", "percent(100)"}));
}

// Found by fuzzing: a meta event longer than the rest of the file moved the
// position past its end, and the next event's progress was reported as 117 %.
TEST(MidiReadRun, MetaPastTheFileEndReportsNoProgressAbove100) {
  const Bytes track = cat(cat(bytes({0x00, 0xFF, 0x7F}), vlq(1500)), fill(200, 'x'));
  Bytes file = smf(1, 96, {track});
  // Offsets 18 to 21 hold the chunk's length, and 0x05E9 is 1513: the event's 3 + 2 + 1500 bytes
  // and 8 more. Those 8 make the walk try another event behind the long one, at a position the
  // file does not have. The claimed length goes with them, as the file itself has just 205 bytes
  // of track.
  file[21] = 0xE9;  // the chunk claims 1513 bytes, as the event needs
  file[20] = 0x05;
  TempDir dir;
  const std::string path = dir.write("short.mid", file);
  MidiRecorder r(path.c_str());
  EXPECT_THROW(r.run(), MidiTruncated);
  // "percent(" has eight characters, so the number starts at index 8, and stoi() stops at the
  // closing parenthesis.
  for (const std::string& c : r.only({"percent"})) EXPECT_LE(std::stoi(c.substr(8)), 100) << c;
}

TEST(MidiReadRun, RunTwiceGivesTheSameCalls) {
  // The second track opens with a data byte and relies on there being no status left from the
  // first. A second run must also start from scratch: position, running status and the failure of
  // the first run may not carry over, or the calls would differ.
  const Bytes file = smf(1, 96,
                         {cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00}), endoftrack()),
                          cat(bytes({0x00, 0x3C, 0x00}), endoftrack())});
  TempDir dir;
  const std::string path = dir.write("twice.mid", file);
  MidiRecorder r(path.c_str());
  EXPECT_EQ(r.run(), 0);  // the second track starts with a data byte
  const Calls first = r.calls;
  // The recorder keeps adding to its list across runs, so it is emptied here and the second run is
  // compared alone.
  r.calls.clear();
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.calls, first);
  EXPECT_STREQ(r.failure(), "data byte without running status");
}

// Positions beyond 4 GiB: 17 meta events of 0x0FFFFFFF bytes each, in a sparse
// file. Progress and track ends must not wrap.
TEST(MidiReadRun, HugeSparseFile) {
  TempDir dir;
  const std::string path = dir.file("huge.mid");
  const std::uint32_t big = 0x0FFFFFFF;
  const Bytes metahead = cat(bytes({0x00, 0xFF, 0x7F}), vlq(big));
  const long metasize = static_cast<long>(metahead.size()) + big;
  const Bytes tail = cat(bytes({0x00, 0x90, 0x3C, 0x40}), endoftrack());
  // A chunk length has 32 bits. Fifteen events of 268435462 bytes and the End of Track make
  // 4026531934, which still fits; a sixteenth would pass 4294967296. That is why the other two go
  // into a second chunk, which brings the file beyond 4 GiB.
  const std::uint32_t len1 = static_cast<std::uint32_t>(15 * metasize + 4);
  const std::uint32_t len2 = static_cast<std::uint32_t>(2 * metasize + static_cast<long>(tail.size()));

  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Seeks past the current end and writes a few bytes there. The gap becomes a hole that takes
  // little or no disk space and reads as zeros, so the big events have real heads and lengths but
  // no stored data.
  auto put = [&](long at, const Bytes& b) {
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(b.data(), 1, b.size(), f) == b.size();
  };
  auto chunkhead = [](std::uint32_t n) {
    return bytes({'M', 'T', 'r', 'k', static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                  static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
  };
  bool ok = put(0, cat(mthd(1, 2, 96), chunkhead(len1)));
  // The offsets are noted while the file is written and later serve to work out the expected
  // progress calls, so layout and expectation come from one loop.
  std::vector<long> eventstarts;  // where each delta time begins
  long at = 22;
  for (int i = 0; i < 15; ++i, at += metasize) {
    ok = ok && put(at, metahead);
    eventstarts.push_back(at);
  }
  ok = ok && put(at, endoftrack());
  eventstarts.push_back(at);
  at += 4;
  ok = ok && put(at, chunkhead(len2));
  at += 8;
  for (int i = 0; i < 2; ++i, at += metasize) {
    ok = ok && put(at, metahead);
    eventstarts.push_back(at);
  }
  ok = ok && put(at, tail);
  eventstarts.push_back(at);
  eventstarts.push_back(at + 4);
  const long size = at + static_cast<long>(tail.size());
  // fclose() stands first so that the file is closed even when an earlier write failed. It can
  // also report a write that failed late, and that counts as a failure of the setup.
  ok = std::fclose(f) == 0 && ok;
  // A file system without room or support for such a file says nothing about the reader, so the
  // test is skipped and not failed.
  if (!ok) GTEST_SKIP() << "cannot write a sparse file of " << size << " bytes under /tmp";
  ASSERT_GT(size, 0x100000000L);

  MidiRecorder r(path.c_str());
  r.ignore = {"meta", "warning", "time"};
  EXPECT_EQ(r.run(), 1) << r.failure();
  Calls want{"head(1,2,96)", "track(1," + std::to_string(len1) + ",-1)"};
  int last = -1;
  // The entries 0 to 14 are the big events of track 1 and 15 is its End of Track. 16 and 17 are
  // the big events of track 2, 18 is the note-on and 19 the last End of Track. The track change is
  // therefore put in front of entry 16.
  for (std::size_t i = 0; i < eventstarts.size(); ++i) {
    if (i == 16) {
      want.push_back("endtrack(1)");
      want.push_back("track(2," + std::to_string(len2) + ",-1)");
    }
    // The product with 100 is taken in long, which has to have 64 bits here: offsets above 4 GiB
    // times 100 are far beyond 32 bits.
    const int perc = static_cast<int>(eventstarts[i] * 100 / size);
    // last starts at -1 so that the 0 of the very first event counts as a change and is expected
    // too.
    if (perc != last) want.push_back("percent(" + std::to_string(perc) + ")");
    last = perc;
    if (i == 15 || i == 19) want.push_back("end()");
    if (i == 18) want.push_back("noteon(0,60,64)");
  }
  want.insert(want.end(), {"endtrack(2)", "percent(100)", "endmidi()"});
  EXPECT_EQ(r.calls, want);
  // The walk must end exactly at the end of the file, which a position kept in 32 bits could not
  // express.
  EXPECT_EQ(r.getcurpos(), size);
}

// --- Decoding of single events ------------------------------------------------------

struct EventCase {
  const char* name;
  Bytes in;  // events back to back, no delta times
  int options;
  // An entry is the number of bytes the event took, or 0 for failure, after which nothing more is
  // read. The lengths let the test check that each event ends where the next begins.
  std::vector<int> results;  // of each runevent() until the data ends or one fails
  Calls calls;
  const char* failure;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class MidiReadEvent : public testing::TestWithParam<EventCase> {};

TEST_P(MidiReadEvent, Decodes) {
  const EventCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.write("e.bin", c.in);
  MidiRecorder r(path.c_str(), nullptr, c.options);
  const long end = static_cast<long>(c.in.size());
  std::vector<int> results;
  // The whole input plays the part of one track chunk, and its size is the limit given to
  // runevent(). A message that claims more bytes than are left is checked against this limit.
  while (r.getcurpos() < end) {
    const long before = r.getcurpos();
    results.push_back(r.runevent(end));
    EXPECT_EQ(r.geteventpos(), before);
    // A failed event returns 0, and the loop would then try the same place for ever.
    if (results.back() == 0) break;
    // The return value and the distance moved have to agree, including for bytes that a repair
    // leaves out and for the three events of a pitch bend range taken in one call.
    EXPECT_EQ(r.getcurpos() - before, results.back());
  }
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(r.calls, c.calls);
  EXPECT_STREQ(r.failure() != nullptr ? r.failure() : "", c.failure);
  // runevent() handles the event and not its delta time, so the clock stays at 0 when the caller
  // reads no delta times.
  EXPECT_EQ(r.getcurtime(), 0u);
}

Bytes longmeta() {
  // 8F 50 is 15 * 128 + 80 = 2000, and with type and length field the event takes 2004 bytes. The
  // filler 0x90 would be read as note-ons if the skip were short; the real note-on behind it
  // proves that the next event is found.
  return cat(cat(bytes({0xFF, 0x7F, 0x8F, 0x50}), fill(2000, 0x90)), bytes({0x90, 0x3C, 0x40}));
}

// F0, a length field of 1999 (two bytes), 1999 bytes, then a note-on.
Bytes longsysex() {
  return cat(cat(bytes({0xF0, 0x8F, 0x4F}), fill(1999, 0x11)), bytes({0x90, 0x3C, 0x40}));
}

Bytes sysexwithoutf7within1024() {
  // The length field says 8, although the F7 comes 1100 bytes later. The message therefore ends
  // after ten bytes, and the next byte, 01, is a data byte without a status to belong to.
  // Searching for the F7 instead would give one long message and no failure.
  return cat(cat(bytes({0xF0, 0x08}), fill(1100, 0x01)), bytes({0xF7}));
}

// A pitch bend has its low seven bits first: 00 40 is 64 * 128 = 8192. In E7 2D the set bit 7
// counts as 16384, which gives 16384 + 5760 + 103 = 22247; a repair clips E7 to 127 and gets 5760
// + 127 = 5887. The denominator of a time signature is a power of two: 02 means 4 and 1E means
// 1073741824, while 1F would exceed an int and stays a plain meta event. The 16 of 16 * 128 + 7
// style sums applies to song positions as well: 01 02 is 2 * 128 + 1 = 257.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiReadEvent,
    testing::Values(
        EventCase{"NoteOnThenRunningStatusNoteOff", bytes({0x90, 0x3C, 0x40, 0x3C, 0x00}), 0, {3, 2},
                  {"noteon(0,60,64)", "noteoff(0,60,0)"}, ""},
        EventCase{"NoteOffKeepsReleaseVelocity", bytes({0x80, 0x3C, 0x40}), 0, {3}, {"noteoff(0,60,64)"}, ""},
        EventCase{"RunningStatusSurvivesMeta", bytes({0x91, 0x3C, 0x40, 0xFF, 0x01, 0x00, 0x3C, 0x00}), 0,
                  {3, 3, 2}, {"noteon(1,60,64)", "text(1,0,text,null)", "noteoff(1,60,0)"}, ""},
        EventCase{"RunningStatusSurvivesSysexAndRealTime",
                  bytes({0x92, 0x3C, 0x40, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0xF8, 0x3C, 0x00}), 0, {3, 5, 1, 2},
                  {"noteon(2,60,64)", "sysex(4,03 43 12 F7)", "timingclock()", "noteoff(2,60,0)"}, ""},
        EventCase{"DataByteWithoutRunningStatus", bytes({0x3C, 0x40}), 0, {0}, {},
                  "data byte without running status"},
        EventCase{"OtherChannelMessages",
                  bytes({0xA1, 0x3C, 0x20, 0xC5, 0x10, 0xD2, 0x40, 0xE0, 0x00, 0x40, 0xE3, 0x7F, 0x7F}), 0,
                  {3, 2, 2, 3, 3},
                  {"polyaftertouch(1,60,32)", "program(5,16)", "aftertouch(2,64)", "pitchbend(0,8192)",
                   "pitchbend(3,16383)"},
                  ""},
        EventCase{"NamedControllers",
                  bytes({0xB0, 0x00, 1, 0x01, 2, 0x02, 3, 0x03, 4, 0x04, 5, 0x05, 6, 0x06, 7, 0x07, 8, 0x0A, 9,
                         0x0B, 10, 0x20, 11, 0x40, 12, 0x5B, 13, 0x5D, 14, 0x60, 15, 0x61, 16, 0x64, 17, 0x65, 18}),
                  0, {3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                  {"highbank(0,1)",       "control(0,0,1)",    "wheel(0,2)",        "control(0,1,2)",
                   "breath(0,3)",         "control(0,2,3)",    "control(0,3,4)",    "foot(0,5)",
                   "control(0,4,5)",      "portamentotime(0,6)", "control(0,5,6)",  "data(0,7)",
                   "control(0,6,7)",      "volume(0,8)",       "control(0,7,8)",    "balance(0,9)",
                   "control(0,10,9)",     "expression(0,10)",  "control(0,11,10)",  "lowbank(0,11)",
                   "control(0,32,11)",    "hold(0,12)",        "control(0,64,12)",  "reverb(0,13)",
                   "control(0,91,13)",    "chorus(0,14)",      "control(0,93,14)",  "datainc(0,15)",
                   "control(0,96,15)",    "datadec(0,16)",     "control(0,97,16)",  "lowrpn(0,17)",
                   "control(0,100,17)",   "highrpn(0,18)",     "control(0,101,18)"},
                  ""},
        EventCase{"VolumeUnderRawControl", bytes({0xB0, 0x07, 0x64}), MidiRead::opt_rawcontrol, {3},
                  {"control(0,7,100)"}, ""},
        // Under opt_rawchannel, channel messages arrive undecoded, running
        // status applied, a silent note-on as it stands.
        EventCase{"RawChannelMessagesArriveWhole",
                  bytes({0x90, 0x3C, 0x40, 0x3C, 0x00, 0xC5, 0x10, 0xE0, 0x00, 0x40, 0xB1, 0x07, 0x64, 0xF8, 0x07, 0x00,
                         0xD2, 0x40, 0xFF, 0x2F, 0x00}),
                  MidiRead::opt_rawchannel, {3, 2, 2, 3, 3, 1, 2, 2, 3},
                  {"message(90,3C 40)", "message(90,3C 00)", "message(C5,10)", "message(E0,00 40)",
                   "message(B1,07 64)", "timingclock()", "message(B1,07 00)", "message(D2,40)", "end()"},
                  ""},
        // What is left to the ordinary decoding: a data byte above 127, and
        // a message with fewer than three bytes left in the window.
        EventCase{"RawChannelLeavesBadDataAndTheLastBytesToDecoding",
                  bytes({0x90, 0x3C, 0xC0, 0x80, 0x3C, 0x40, 0x3C, 0x00}), MidiRead::opt_rawchannel, {3, 3, 2},
                  {"noteon(0,60,192)", "message(80,3C 40)", "noteoff(0,60,0)"}, ""},
        EventCase{"PitchBendRangeTakesElevenBytes",
                  bytes({0xB3, 0x65, 0x00, 0x00, 0xB3, 0x64, 0x00, 0x00, 0xB3, 0x06, 0x02}), 0, {11},
                  {"pitchbendrange(3,2)", "highrpn(3,0)", "control(3,101,0)", "time(0)", "lowrpn(3,0)",
                   "control(3,100,0)", "time(0)", "data(3,2)", "control(3,6,2)"},
                  ""},
        EventCase{"GmReset", bytes({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), 0, {7}, {"gmreset()"}, ""},
        EventCase{"GmResetUnderRawSysex", bytes({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                  MidiRead::opt_rawsysex, {7}, {"sysex(6,05 7E 7F 09 01 F7)"}, ""},
        EventCase{"GsResetAndGsExit",
                  bytes({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0xF0, 0x0A, 0x41,
                         0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}),
                  0, {12, 12}, {"gsreset()", "gsexit()"}, ""},
        EventCase{"GmResetForOneDeviceIsPlainSysex", bytes({0xF0, 0x05, 0x7E, 0x10, 0x09, 0x01, 0xF7}), 0, {7},
                  {"sysex(6,05 7E 10 09 01 F7)"}, ""},
        EventCase{"GmResetWithExtraByteIsPlainSysex", bytes({0xF0, 0x06, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7}), 0,
                  {8}, {"sysex(7,06 7E 7F 09 01 00 F7)"}, ""},
        EventCase{"UnknownSysex", bytes({0xF0, 0x03, 0x43, 0x12, 0xF7}), 0, {5}, {"sysex(4,03 43 12 F7)"}, ""},
        EventCase{"SysexPastTheEnd", bytes({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01}), 0, {0}, {},
                  "system exclusive message runs past the end of its track chunk"},
        // The length field, not an F7, ends the message: here after 8 bytes.
        EventCase{"SysexEndsByItsLength", sysexwithoutf7within1024(), 0, {10, 0}, {"sysex(9,08 01 01 01 01 01 01 01 01)"},
                  "data byte without running status"},
        EventCase{"FirstPacketWithoutF7", bytes({0xF0, 0x02, 0x43, 0x12, 0xF8}), 0, {4, 1},
                  {"sysex(3,02 43 12)", "timingclock()"}, ""},
        EventCase{"SysexLongerThanTheWindow", longsysex(), 0, {1 + 2 + 2000 - 1, 3},
                  {"warning(midi event larger than internal bufsize ignored)", "sysex(2001,null)", "noteon(0,60,64)"},
                  ""},
        EventCase{"Tempo", bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), 0, {6}, {"tempo(500000)"}, ""},
        EventCase{"TempoLongerThanThreeBytes", bytes({0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x99, 0xFA}), 0,
                  {7, 1}, {"tempo(500000)", "start()"}, ""},
        EventCase{"TempoShorterThanThreeBytesStaysMeta", bytes({0xFF, 0x51, 0x02, 0x07, 0xA1, 0xFA}), 0, {5, 1},
                  {"meta(81,2,07 A1)", "start()"}, ""},
        EventCase{"TimeSignature", bytes({0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}), 0, {7},
                  {"tact(4,4,24,8)"}, ""},
        EventCase{"TimeSignatureLargestDenominator", bytes({0xFF, 0x58, 0x04, 0x03, 0x1E, 0x18, 0x08}), 0, {7},
                  {"tact(3,1073741824,24,8)"}, ""},
        EventCase{"TimeSignatureDenominatorBeyondIntStaysMeta", bytes({0xFF, 0x58, 0x04, 0x03, 0x1F, 0x18, 0x08}),
                  0, {7}, {"meta(88,4,03 1F 18 08)"}, ""},
        EventCase{"TimeSignatureOfOtherLength", bytes({0xFF, 0x58, 0x03, 0x04, 0x02, 0x18}), 0, {6},
                  {"meta(88,3,04 02 18)"}, ""},
        EventCase{"KeySignatures",
                  bytes({0xFF, 0x59, 0x02, 0xF9, 0x00, 0xFF, 0x59, 0x02, 0x07, 0x01, 0xFF, 0x59, 0x02, 0x08, 0x00,
                         0xFF, 0x59, 0x02, 0x00, 0x02, 0xFF, 0x59, 0x02, 0xF8, 0x01}),
                  0, {5, 5, 5, 5, 5},
                  {"key(-7,0)", "key(7,1)", "meta(89,2,08 00)", "meta(89,2,00 02)", "meta(89,2,F8 01)"}, ""},
        EventCase{"TextNames",
                  bytes({0xFF, 0x01, 0x01, 'a', 0xFF, 0x02, 0x01, 'b', 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o',
                         0xFF, 0x04, 0x01, 'd', 0xFF, 0x05, 0x01, 'e', 0xFF, 0x06, 0x01, 'f', 0xFF, 0x07, 0x01, 'g',
                         0xFF, 0x08, 0x01, 'h', 0xFF, 0x0A, 0x01, 0x41, 0xFF, 0x0F, 0x00}),
                  0, {4, 4, 8, 4, 4, 4, 4, 4, 4, 3},
                  {"text(1,1,text,61)", "text(2,1,copyright,62)", "text(3,5,trackname,50 69 61 6E 6F)",
                   "text(4,1,instrument,64)", "text(5,1,lyric,65)", "text(6,1,marker,66)", "text(7,1,cuepoint,67)",
                   "text(8,1,null,68)", "text(10,1,null,41)", "text(15,0,null,null)"},
                  ""},
        EventCase{"EndOfTrack", bytes({0xFF, 0x2F, 0x00}), 0, {3}, {"end()"}, ""},
        EventCase{"EndOfTrackWithDataIsSkippedWhole", bytes({0xFF, 0x2F, 0x01, 0x00, 0xFA}), 0, {4, 1},
                  {"end()", "start()"}, ""},
        EventCase{"EmptyText", bytes({0xFF, 0x01, 0x00}), 0, {3}, {"text(1,0,text,null)"}, ""},
        EventCase{"MetaLongerThanWindow", longmeta(), 0, {2004, 3},
                  {bigevent, "meta(127,2000,null)", "noteon(0,60,64)"}, ""},
        EventCase{"FixedLengthMetas",
                  bytes({0xFF, 0x00, 0x02, 0x01, 0x02, 0xFF, 0x00, 0x00, 0xFF, 0x20, 0x01, 0x05, 0xFF, 0x20, 0x02,
                         0x00, 0x00, 0xFF, 0x21, 0x01, 0x02, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05}),
                  0, {5, 3, 4, 5, 4, 8},
                  {"seqnumber(258)", "meta(0,0,null)", "prefixchannel(5)", "meta(32,2,00 00)", "prefixport(2)",
                   "smpteofs(97,2,3,4,5)"},
                  ""},
        EventCase{"MetasUnderRawMeta",
                  bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0xFF, 0x03, 0x01, 'x', 0xFF, 0x2F, 0x00}),
                  MidiRead::opt_rawmeta, {6, 4, 3}, {"meta(81,3,07 A1 20)", "meta(3,1,78)", "meta(47,0,null)"}, ""},
        EventCase{"SystemCommonAndRealTime",
                  bytes({0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE}), 0,
                  {3, 2, 1, 1, 1, 1, 1, 1},
                  {"songpos(257)", "songselect(5)", "tunerequest()", "timingclock()", "start()", "cont()", "stop()",
                   "activesense()"},
                  ""},
        EventCase{"StartTakesOneByte", bytes({0xFA}), 0, {1}, {"start()"}, ""},
        EventCase{"EmptyEscape", bytes({0xF7, 0x00}), 0, {2}, {"escape(1,00)"}, ""},
        EventCase{"EscapeCarriesAnyBytes", bytes({0xF7, 0x03, 0xF0, 0x7E, 0xF7, 0x90, 0x3C, 0x40}), 0, {5, 3},
                  {"escape(4,03 F0 7E F7)", "noteon(0,60,64)"}, ""},
        EventCase{"F1Fails", bytes({0xF1, 0x00}), 0, {0}, {}, "F1 (MIDI time code) is not allowed in a file"},
        EventCase{"F5Fails", bytes({0xF5}), 0, {0}, {}, "undefined status byte F5"},
        EventCase{"F9Fails", bytes({0xF9}), 0, {0}, {}, "undefined status byte F9"},
        // A first data byte above 127 gives a pitch bend above 16383, never another bend.
        EventCase{"PitchBendFirstByteAbove127", bytes({0xE0, 0xE7, 0x2D}), 0, {3}, {"pitchbend(0,22247)"}, ""},
        EventCase{"DataByteAbove127UnderCheckData", bytes({0xE0, 0xE7, 0x2D}), MidiRead::opt_checkdata, {0}, {},
                  "a channel message has a data byte above 127"},
        EventCase{"SongPositionAbove127UnderCheckData", bytes({0xF2, 0x80, 0x00}), MidiRead::opt_checkdata, {0}, {},
                  "a song position has a data byte above 127"},
        EventCase{"DataBytesAbove127Clipped", bytes({0xB0, 0x07, 0xFF, 0xE0, 0xE7, 0x2D, 0xF3, 0x90}),
                  MidiRead::opt_rawcontrol | MidiRead::opt_repair, {3, 3, 2},
                  {"control(0,7,127)", "pitchbend(0,5887)", "songselect(127)"}, ""},
        EventCase{"RawChannelLeavesBadBytesToTheRepair", bytes({0x90, 0x3C, 0xC0, 0x3C, 0x40, 0x3C, 0x00}),
                  MidiRead::opt_rawchannel | MidiRead::opt_repair, {3, 2, 2},
                  {"noteon(0,60,127)", "message(90,3C 40)", "noteoff(0,60,0)"}, ""},
        EventCase{"StatusBytesAFileCannotHoldLeftOut", bytes({0xF4, 0xF1, 0x21, 0xFD, 0xFA}), MidiRead::opt_repair,
                  {1, 2, 1, 1}, {"start()"}, ""},
        EventCase{"DataBytesWithoutStatusLeftOutToTheNextStatus", bytes({0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40}),
                  MidiRead::opt_repair, {6}, {"noteon(0,60,64)"}, ""},
        EventCase{"MetaEventCutAtTheChunkEnd", bytes({0xFF, 0x01, 0x10, 'a', 'b'}), MidiRead::opt_repair, {5},
                  {"text(1,2,text,61 62)"}, ""},
        // The length field keeps its width: 81 00 (128) becomes 80 03, the
        // message closed with an F7 that the file does not hold.
        EventCase{"SysexCutAtTheChunkEndWithItsLengthRewritten", bytes({0xF0, 0x81, 0x00, 0x43, 0x12}),
                  MidiRead::opt_repair | MidiRead::opt_rawsysex, {5}, {"sysex(5,80 03 43 12 F7)"}, ""},
        // Its own F7 within the chunk: nothing to close.
        EventCase{"SysexCutBehindItsF7", bytes({0xF0, 0x10, 0x43, 0xF7}), MidiRead::opt_repair | MidiRead::opt_rawsysex,
                  {4}, {"sysex(3,02 43 F7)"}, ""},
        // An F7 event may be an escape: cut, not closed.
        EventCase{"EscapeCutAtTheChunkEnd", bytes({0xF7, 0x10, 0x43, 0x12}), MidiRead::opt_repair, {4},
                  {"escape(3,02 43 12)"}, ""},
        // A meta event of a fixed length means nothing cut short: left out.
        EventCase{"TempoCutAtTheChunkEndLeftOut", bytes({0xFF, 0x51, 0x03, 0x07, 0xA1}), MidiRead::opt_repair, {5}, {},
                  ""}),
    [](const testing::TestParamInfo<EventCase>& i) { return std::string(i.param.name); });

// --- Real files, cross-checked with mido --------------------------------------------

// Every event as one line, in the form tests/tools/midocount.py writes. With
// raw controllers, meta events and system exclusive messages every event is
// exactly one operation.
class EventLines : public MidiRead {
 public:
  explicit EventLines(const char* name) : MidiRead(name, nullptr) {
    // Set after the base constructor has run and before run() is called. Without these flags one
    // event could cause several calls, as volume() and control() do, and the lines could no longer
    // be compared one to one.
    options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex;
  }

  std::vector<Calls> tracks;
  std::vector<int> times;  // time() calls per track
  std::vector<std::uint64_t> ticks;

  // Opens a new entry in all three lists, so they stay of equal length. time() and endtrack()
  // write to the last entry and depend on this call having come first.
  void track(int, long, int) override {
    tracks.emplace_back();
    times.push_back(0);
    ticks.push_back(0);
  }
  // The clock at the end of a track is the sum of its delta times. It is taken here because the
  // next track starts its own count.
  void endtrack(int) override { ticks.back() = getcurtime(); }
  // The delta time arrives ahead of its event, so it is kept until add() puts it at the front of
  // the event's line.
  void time(std::uint32_t t) override {
    pending_ = t;
    ++times.back();
  }
  void noteon(int c, int n, int v) override { add("noteon", {c, n, v}); }
  void noteoff(int c, int n, int v) override { add("noteoff", {c, n, v}); }
  void polyaftertouch(int c, int n, int v) override { add("polyaftertouch", {c, n, v}); }
  void control(int c, int w, int v) override { add("control", {c, w, v}); }
  void program(int c, int p) override { add("program", {c, p}); }
  void aftertouch(int c, int v) override { add("aftertouch", {c, v}); }
  void pitchbend(int c, int v) override { add("pitchbend", {c, v}); }
  void songpos(unsigned p) override { add("songpos", {static_cast<int>(p)}); }
  void songselect(unsigned char s) override { add("songselect", {s}); }
  void tunerequest() override { add("tunerequest", {}); }
  void timingclock() override { add("timingclock", {}); }
  void start() override { add("start", {}); }
  void cont() override { add("cont", {}); }
  void stop() override { add("stop", {}); }
  void activesense() override { add("activesense", {}); }
  void meta(int what, int len, const unsigned char* d) override {
    // Data is turned into text only when there is some, as the pointer for an empty event may be
    // null.
    add("meta", {what}, len > 0 ? MidiRecorder::hex(d, len) : "");
  }
  void sysex(int len, const unsigned char* d) override {
    // The bytes after F0 hold the length quantity, the body and F7.
    int skip = 0;
    while (skip < len && (d[skip] & 0x80) != 0) ++skip;
    ++skip;
    add("sysex", {}, MidiRecorder::hex(d + skip, len - skip - 1));
  }
  // Never reached under these options; a call shows up as a mismatch.
  void text(int, int, const char*, const unsigned char*) override { add("unexpected-text", {}); }
  void end() override { add("unexpected-end", {}); }
  void tempo(std::uint32_t) override { add("unexpected-tempo", {}); }
  void gmreset() override { add("unexpected-gmreset", {}); }
  void pitchbendrange(int, int) override { add("unexpected-pitchbendrange", {}); }
  void volume(int, int) override { add("unexpected-volume", {}); }

 private:
  // Builds a line such as "96 noteon 0 60 64": the delta time, the kind, the numbers, and then any
  // data in hex. The spacing must match the other program's output exactly, as the lines are
  // compared as plain text.
  void add(const char* kind, std::initializer_list<int> args, const std::string& tail = "") {
    std::string line = std::to_string(pending_) + " " + kind;
    for (int a : args) line += " " + std::to_string(a);
    if (!tail.empty()) line += " " + tail;
    // back() on an empty vector is undefined, so an event that arrives without a track() call gets
    // a track of its own.
    if (tracks.empty()) tracks.emplace_back();
    tracks.back().push_back(line);
  }
  std::uint32_t pending_ = 0;
};

struct MidoTrack {
  int count = 0;
  std::uint64_t ticks = 0;
  Calls lines;
};

// Runs the Python script on one file and parses its output: a line starting with "track " gives
// number, event count and ticks, and the lines up to the next one are that track's events. The
// result is empty when the script cannot be started or fails, which the caller sees as a wrong
// number of tracks.
std::vector<MidoTrack> midotracks(const std::string& file) {
  const std::string cmd =
      std::string(testpaths::python()) + " " + testpaths::source("tests/tools/midocount.py") + " --events '" + file + "'";
  std::vector<MidoTrack> out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The exit status is known only after the pipe has been read to its end. Output from a script
  // that failed half way is thrown away, since a partial list would look like a difference in the
  // events.
  if (pclose(p) != 0) return {};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Event lines start with a delta time, a number, so they cannot be taken for the head of a
    // track.
    if (line.rfind("track ", 0) == 0) {
      std::istringstream fields(line.substr(6));
      int no;
      out.emplace_back();
      // The number is read to get past it; the tracks are kept in the order in which they are
      // printed.
      fields >> no >> out.back().count >> out.back().ticks;
    } else if (!out.empty()) {
      out.back().lines.push_back(line);
    }
  }
  return out;
}

TEST(MidiReadRealFiles, OpenmsxFilesMatchMido) {
  const std::filesystem::path dir = "/usr/share/games/openttd/baseset/openmsx";
  if (!std::filesystem::is_directory(dir))
    GTEST_SKIP() << dir << " is missing: install the Debian package openttd-openmsx";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".mid") files.push_back(e.path().string());
  // A directory is listed in no fixed order. Sorting makes each run go through the files, and
  // report failures, in the same order.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no .mid files in " << dir;

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // A first pass with the ordinary decoding, which EventLines switches off. It checks that the
    // whole file is read without failure, and the most frequent calls are dropped to keep the
    // record small.
    MidiRecorder plain(file.c_str());
    plain.ignore = {"time", "noteon", "noteoff", "control", "pitchbend", "percent"};
    EXPECT_EQ(plain.run(), 1) << plain.failure();

    EventLines ours(file.c_str());
    ASSERT_EQ(ours.run(), 1) << ours.failure();
    const std::vector<MidoTrack> mido = midotracks(file);
    // This has to stop the test when it fails, because the loop below uses the same index for both
    // lists of tracks.
    ASSERT_EQ(mido.size(), ours.tracks.size()) << "mido could not read the file or counts other tracks";
    for (std::size_t t = 0; t < mido.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      EXPECT_EQ(static_cast<int>(ours.tracks[t].size()), mido[t].count);
      // One time() call for each event: a delta time reported twice or left out shows here even
      // when the lines agree.
      EXPECT_EQ(ours.times[t], mido[t].count);
      EXPECT_EQ(ours.ticks[t], mido[t].ticks);
      // Given both ends, mismatch() also stops where the shorter list is used up. A track with
      // events missing at its end is then found as a difference and not read past.
      const auto diff = std::mismatch(ours.tracks[t].begin(), ours.tracks[t].end(), mido[t].lines.begin(),
                                      mido[t].lines.end());
      if (diff.first != ours.tracks[t].end() || diff.second != mido[t].lines.end()) {
        // Only the first difference is shown, as one extra event would make all lines after it
        // differ. The side that has run out is printed as "(none)", because its iterator must not
        // be dereferenced.
        ADD_FAILURE() << "event " << (diff.first - ours.tracks[t].begin()) << ": ours \""
                      << (diff.first != ours.tracks[t].end() ? *diff.first : "(none)") << "\", mido \""
                      << (diff.second != mido[t].lines.end() ? *diff.second : "(none)") << "\"";
      }
    }
  }
}

}  // namespace

// The repair log: one entry per kind and track, the first offset kept and
// repeats counted; run() empties it.
TEST(MidiReadRepairLog, CountsEachKindPerTrack) {
  // The body begins at offset 22. The control changes at 23 and 29 both have a value above 127 and
  // share one entry with count 2, located at 23. The undefined F4 at 27 gets its own. In the
  // second track, which begins at 44, the note-on at 45 is clipped, and the two zeros at 52 lie
  // behind the End of Track.
  const Bytes one = cat(bytes({0x00, 0xB0, 0x07, 0xFF, 0x00, 0xF4, 0x00, 0xB0, 0x0A, 0x80}), endoftrack());
  const Bytes two = cat(cat(bytes({0x00, 0x90, 0x3C, 0xC0}), endoftrack()), bytes({0x00, 0x00}));
  const Bytes file = smf(1, 96, {one, two});
  TempDir dir;
  const std::string path = dir.write("r.mid", file);
  MidiRecorder r(path.c_str(), nullptr, MidiRead::opt_repair | MidiRead::opt_firstend);
  // The second pass expects the same four entries. A log that was not emptied would have more of
  // them or doubled counts.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(r.run(), 1) << r.failure();
    ASSERT_EQ(r.getmendcount(), 4);
    using Mend = MidiRead::Mend;
    const struct {
      Mend::Kind kind;
      int track;
      long first, count;
    } want[] = {{Mend::clipped, 1, 23, 2}, {Mend::straystatus, 1, 27, 1}, {Mend::clipped, 2, 45, 1},
                {Mend::behindend, 2, 52, 2}};
    // The order is part of the check: entries appear in the order in which their first damage is
    // met, so clipped stands twice, once for each track.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.getmend(i).kind, want[i].kind) << i;
      EXPECT_EQ(r.getmend(i).track, want[i].track) << i;
      EXPECT_EQ(r.getmend(i).first, want[i].first) << i;
      EXPECT_EQ(r.getmend(i).count, want[i].count) << i;
    }
    EXPECT_EQ(r.getmendsuncounted(), 0);
  }
}

// Data bytes with no status byte to use are left out with what was read as
// the delta time in front of them; the event behind them takes the delta time
// written right before its status byte.
TEST(MidiReadRepairLog, DamageTakesTheDeltaTimeReadInFrontOfIt) {
  const Bytes body = cat(bytes({0x00, 0xFF, 0x03, 0x02, 'A', 'B', 'C', 0x20, 0x00, 0x90, 0x3C, 0x40}), endoftrack());
  const Bytes file = smf(0, 96, {body});
  TempDir dir;
  const std::string path = dir.write("r.mid", file);
  MidiRecorder r(path.c_str(), nullptr, MidiRead::opt_repair);
  r.ignore = {"head", "percent", "endmidi", "track", "endtrack"};
  ASSERT_EQ(r.run(), 1) << r.failure();
  // The 'C' at offset 28 is taken for a delta time of 67, and the 20 behind it is a data byte
  // without a status. Both are left out, and the note-on gets the 00 written right before its
  // status. Keeping the 67 would move all the events behind it.
  EXPECT_EQ(r.calls, (Calls{"time(0)", "text(3,2,trackname,41 42)", "time(0)", "noteon(0,60,64)", "time(0)", "end()"}));
  ASSERT_EQ(r.getmendcount(), 1);
  EXPECT_EQ(r.getmend(0).kind, MidiRead::Mend::orphandata);
  EXPECT_EQ(r.getmend(0).first, 22 + 6);
  EXPECT_EQ(r.getmend(0).count, 2);
  // A caller that reads the delta times itself has the same from mendahead().
  MidiRecorder events(path.c_str(), nullptr, MidiRead::opt_repair);
  // The position is that of the stray 'C', where a caller reading delta times itself would arrive
  // after the text event.
  events.seek(22 + 6);
  std::uint32_t delta = events.getdelta();
  EXPECT_EQ(delta, static_cast<std::uint32_t>('C'));
  // mendahead() takes where the delta time began, the end of the chunk and the delta time itself,
  // which it replaces. It returns true here and leaves the reader at offset 31, on the status
  // byte, ready for runevent().
  EXPECT_TRUE(events.mendahead(22 + 6, static_cast<long>(file.size()), delta));
  EXPECT_EQ(delta, 0u);
  EXPECT_EQ(events.getcurpos(), 22 + 9);
}

// A text-mode transfer turns every LF byte into CR LF. The reader tells such
// a file exactly (its chunks fit only with every CR LF read back as LF) and
// gives its bytes back as they were.
TEST(MidiReadTextMode, IsToldExactlyAndReadBack) {
  const Bytes song = readfile(testpaths::source("examples/song-format1.mid"));
  Bytes damaged;
  for (unsigned char c : song) {
    if (c == 0x0A) damaged.push_back(0x0D);
    damaged.push_back(c);
  }
  // A song without an LF byte would come out unchanged and the test would prove nothing.
  ASSERT_NE(damaged, song);
  Bytes once = smf(1, 96, {endoftrack(), endoftrack()});  // one CR LF, before the second chunk: no fit either way
  // Two extra bytes between the chunks: as stored, the second chunk head is not where the first
  // length puts it, and with CR LF read as LF one extra byte is still there. Looking for a CR LF
  // alone would wrongly answer true here and for the text that contains one.
  once.insert(once.begin() + 14 + 12, {0x0D, 0x0A});
  const struct {
    const char* name;
    Bytes file;
    bool textmode;
  } cases[] = {
      {"the damaged song", damaged, true},
      {"the song", song, false},
      {"a CR LF inside a text, where it belongs", smf(0, 96, {cat(bytes({0x00, 0xFF, 0x01, 0x02, 0x0D, 0x0A}), endoftrack())}), false},
      {"a CR LF that fits neither way", once, false},
      {"no MIDI file", bytes({'a', 0x0D, 0x0A, 'b'}), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.write("t.mid", c.file);
    // Each round writes the same name again. The reader is local to the loop body, so it has
    // closed the old file before the next one is written.
    MidiRead reader(path.c_str(), nullptr);
    EXPECT_EQ(reader.textmode(), c.textmode) << c.name;
  }
  const std::string path = dir.write("crlf.mid", damaged);
  MidiRead reader(path.c_str(), nullptr);
  reader.seek(0);
  Bytes back;
  // getlf() returns a byte as 0 to 255, with CR LF folded into LF, or a negative number at the
  // end. The int keeps a byte of FF apart from the end; it is narrowed only when it is stored.
  for (int b; (b = reader.getlf()) >= 0;) back.push_back(static_cast<unsigned char>(b));
  EXPECT_EQ(back, song);
}

// The F7 that closes a cut message is no byte of the file: the chunk behind
// the message reads as the file holds it.
TEST(MidiReadRepairLog, TheCloseOfACutMessageIsNoByteOfTheFile) {
  const Bytes file = cat(bytes({0xF0, 0x10, 0x43, 0x12}), bytes({'M', 'T', 'r', 'k'}));
  TempDir dir;
  const std::string path = dir.write("s.bin", file);
  MidiRecorder r(path.c_str(), nullptr, MidiRead::opt_repair | MidiRead::opt_rawsysex);
  // The limit of 4 ends the chunk behind 12, while the length asks for 16 bytes. The message is
  // cut to its two data bytes and gets an F7, so the length field becomes 03 and the call has four
  // bytes.
  EXPECT_EQ(r.runevent(4), 4);
  EXPECT_EQ(r.calls, Calls{"sysex(4,03 43 12 F7)"});
  EXPECT_EQ(r.getcurpos(), 4);
  const unsigned char* next = r.get(4);
  ASSERT_NE(next, nullptr);
  // An F7 written into the window at offset 4 would have replaced the 'M' here. The added byte
  // must not show in the position or in the bytes that follow.
  EXPECT_EQ(Bytes(next, next + 4), bytes({'M', 'T', 'r', 'k'}));
  ASSERT_EQ(r.getmendcount(), 1);
  EXPECT_EQ(r.getmend(0).kind, MidiRead::Mend::closedsysex);
}

// A track without End of Track is noted with or without repair.
TEST(MidiReadRepairLog, NoEndOfTrackNotedWithoutRepair) {
  const Bytes file = smf(0, 96, {bytes({0x00, 0x90, 0x3C, 0x40})});
  TempDir dir;
  const std::string path = dir.write("r.mid", file);
  MidiRecorder r(path.c_str(), nullptr, 0);
  // The missing End of Track does not fail the walk: the chunk's length already says where the
  // track ends, so the run succeeds and the log alone tells of it.
  ASSERT_EQ(r.run(), 1) << r.failure();
  ASSERT_EQ(r.getmendcount(), 1);
  EXPECT_EQ(r.getmend(0).kind, MidiRead::Mend::noend);
  EXPECT_EQ(r.getmend(0).track, 1);
}

// Without opt_repair nothing is mended: the first damage fails the walk.
TEST(MidiReadRepairLog, NothingWithoutRepair) {
  const Bytes file = smf(1, 96, {cat(bytes({0x00, 0xF4}), endoftrack())});
  TempDir dir;
  const std::string path = dir.write("r.mid", file);
  MidiRecorder r(path.c_str(), nullptr, 0);
  EXPECT_EQ(r.run(), 0);
  // A failure is reported through failure() and the return value, not through the log, so the log
  // stays empty.
  EXPECT_EQ(r.getmendcount(), 0);
}

// A track chunk that runs past the end of the file ends there under opt_repair:
// its whole events are reported, the cut one is not, and no End of Track.
TEST(MidiReadRepairLog, TrackCutByTheFileEndsAfterItsLastWholeEvent) {
  // The body has 12 bytes and the last 5 are cut away, which leaves the first note-on, the delta
  // time 10 and two bytes of the note-off.
  const Bytes file = truncated(smf(0, 96, {cat(bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}), endoftrack())}), 5);
  EXPECT_THROW(play(file), MidiTruncated);
  const Played p = play(file, MidiRead::opt_repair, {"head", "percent", "endmidi"});
  EXPECT_EQ(p.result, 1) << p.failure;
  // The delta time of 16 belongs to the cut event, so it is not reported either; a time() without
  // an event would lengthen the track. The header and chunk head still claim 12 bytes, but track()
  // is told 7.
  EXPECT_EQ(p.calls, (Calls{"track(1,7,0)", "time(0)", "noteon(0,60,64)", "endtrack(1)"}));  // the length the file holds
}

// --- The list of operations --------------------------------------------------

namespace {

// What an operation is handed in the test below: zero, a terminated
// four-letter text, or four data bytes.
template <typename T>
T sample() {
  return T{};
}
template <>
const char* sample<const char*>() {
  // The text needs its terminator, since an operation given a plain char pointer has no length to
  // go by.
  return "MTrk";
}
template <>
const unsigned char* sample<const unsigned char*>() {
  // Static, so that the pointer stays valid after the return. The lengths passed along with it are
  // 0, because the general version gives zero for an integer.
  static const unsigned char bytes[4] = {0x40, 0x40, 0x40, 0x40};
  return bytes;
}

// Calls `op` of `r` through the reader's interface and returns the name of
// the first call the recorder wrote down for it.
template <typename... Args>
std::string firstcall(MidiRecorder& r, void (MidiRead::*op)(Args...)) {
  // The size before the call marks where the new entries begin, so one recorder can serve for all
  // the operations in turn. The cast to the base sends the call through the virtual function, as
  // the reader itself does, and the parameter types taken from op choose one sample value each. An
  // operation that the recorder does not override gives "nothing".
  const std::size_t before = r.calls.size();
  (static_cast<MidiRead&>(r).*op)(sample<Args>()...);
  if (r.calls.size() == before) return "nothing";
  return r.calls[before].substr(0, r.calls[before].find('('));
}

}  // namespace

// The list (midiops.h) names every virtual operation midiread.h declares and
// no other; that each listed one has the declared parameters is checked
// where the library is compiled.
TEST(MidiReadOperations, TheListNamesEveryDeclaredOperation) {
  // The macro turns each entry of the list into a quoted name with a comma, so the include fills
  // the braces of the set. An entry that is listed twice would not show here, as a set keeps one.
  const std::set<std::string> listed = {
#define MIDIREAD_OP(name, params, args) #name,
#include "midiops.h"
  };
  const Bytes header = readfile(testpaths::source("lib/midiread.h"));
  const std::string text(header.begin(), header.end());
  std::set<std::string> declared;
  // Takes the word in front of the first parenthesis after "virtual", so "virtual void noteon(int"
  // gives noteon; the lookahead leaves out a destructor. It works on the plain text of the header,
  // so a declaration has to use the word virtual itself to be found, and the same pattern in a
  // comment would count too.
  const std::regex virtualop(R"(\bvirtual\s+(?!~)[^;(]*?(\w+)\s*\()");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), virtualop); m != std::sregex_iterator(); ++m) {
    declared.insert((*m)[1]);
  }
  // Comparing the sets finds errors both ways: an operation added to the header but not to the
  // list, and a listed one that the header no longer has.
  EXPECT_EQ(listed, declared);
}

// The recorder the tests watch the reader through writes down every listed
// operation under its own name.
TEST(MidiReadOperations, TheRecorderWritesDownEveryListedOperation) {
  // No file is needed, as the operations are called directly and nothing is read.
  MidiRecorder r("");
// Here the same list expands into one check per operation. A name the recorder writes differently
// fails, and so does an operation that it does not write down.
#define MIDIREAD_OP(name, params, args) EXPECT_EQ(firstcall(r, &MidiRead::name), #name);
#include "midiops.h"
}

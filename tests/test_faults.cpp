// SPDX-License-Identifier: MIT
// Fault injection: the command line program under failures of what surrounds
// it. An output directory that cannot be made, a write refused by a file-size
// limit or by a full disk, an input that cannot be read or that vanishes
// before the conversion opens it, an output directory without write
// permission, a report that cannot be printed, and a kill in the middle of a
// large conversion. In every case the program must say which file failed and
// why (exit status 1), must leave no partial output under the final name, and
// must leave an older output of that name as it was.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convertjob.h"
#include "paths.h"
#include "fixtures.h"
#include "hold.h"

using clirun::Hold;
using quavora::Outcome;

// The input that the next fopen() of `vanishing` removes, when armed: the test
// stands between the program and the C library, so that the file is really
// gone when the conversion opens it again after the probe.
namespace {
std::string vanishing;
int vanishat = 0;  // the open (counted from 1) before which the file goes
int opens = 0;
}  // namespace

extern "C" std::FILE* fopen(const char* path, const char* mode) {
  using Open = std::FILE* (*)(const char*, const char*);
  static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "fopen"));
  if (!vanishing.empty() && path && vanishing == path && ++opens == vanishat) ::unlink(path);
  return real(path, mode);
}

namespace {

const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
const Bytes notes = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;
const std::string older = "an older output of the same name\n";

std::string quoted(const std::string& s) { return "'" + s + "'"; }
std::string cli() { return quoted(testpaths::binary("app/quavora-cli")); }

// A track of `pairs` notes on `channel`, the note-offs as running status.
Bytes longtrack(int channel, int pairs, int delta) {
  Bytes t = {0x00, static_cast<unsigned char>(0x90 | channel), 0x3C, 0x40};
  t.reserve(static_cast<std::size_t>(pairs) * 6 + 8);
  for (int i = 0; i < pairs; ++i) {
    const unsigned char d = static_cast<unsigned char>(delta);
    t.insert(t.end(), {d, 0x3C, 0x00, d, 0x3C, 0x40});
  }
  return t + eot;
}

// A file whose converted output is far larger than `bytes`, for either direction.
Bytes larger(int format, std::size_t bytes) {
  const int pairs = static_cast<int>(bytes / 6) + 1;
  if (format == 0) return smf(0, 96, {longtrack(0, pairs, 1)});
  return smf(1, 96, {longtrack(0, pairs / 2, 1), longtrack(1, pairs / 2, 2)});
}

struct Ran {
  int status = -1;  // exit status, -1 when a signal ended the program
  int signal = 0;
  std::string out, err;
};

// Runs the shell command `command` in `dir`, standard output and error caught.
Ran shell(const std::string& dir, const std::string& command) {
  const std::string out = dir + "/.out", err = dir + "/.err";
  const std::string line = "cd " + quoted(dir) + " && { " + command + "; } >" + quoted(out) + " 2>" + quoted(err) +
                           " </dev/null";
  const int w = std::system(line.c_str());
  Ran r;
  if (WIFEXITED(w)) r.status = WEXITSTATUS(w);
  if (WIFSIGNALED(w)) r.signal = WTERMSIG(w);
  const Bytes o = readfile(out), e = readfile(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

// The output directory `sub` under `root`, with an older output song.mid.
void placeolder(const std::string& root, const std::string& sub) {
  ::mkdir(root.c_str(), 0777);
  ::mkdir((root + "/" + sub).c_str(), 0777);
  writefile(root + "/" + sub + "/song.mid", Bytes(older.begin(), older.end()));
}

// The older output is all there is in root/sub, and it is as it was.
void expectolder(const TempDir& dir, const std::string& rootname, const std::string& sub) {
  EXPECT_EQ(dir.list(rootname + "/" + sub), std::vector<std::string>{"song.mid"});
  const Bytes now = readfile(dir.file(rootname) + "/" + sub + "/song.mid");
  EXPECT_EQ(std::string(now.begin(), now.end()), older);
}

// --- The output directory --------------------------------------------------------

struct BlockedCase {
  const char* name;
  const char* root;     // the --root given
  const char* file;     // the file in the way, relative to the scratch directory
  const char* blocked;  // the directory that cannot be made
  friend void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }
};

class OutputDirectory : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(OutputDirectory, BlockedByAFileIsReported) {
  TempDir dir;
  writefile(dir.file("song.mid"), smf(1, 96, {notes}));
  ::mkdir((dir.file("root")).c_str(), 0777);
  writefile(dir.file(GetParam().file), Bytes{'x'});
  const Ran r = shell(dir.path(), cli() + " --root " + GetParam().root + " song.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: cannot make the output directory " + dir.file(GetParam().blocked) +
                       ": Not a directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readfile(dir.file(GetParam().file)), Bytes{'x'});
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputDirectory,
                         ::testing::Values(BlockedCase{"FormatDirectoryIsAFile", "root", "root/FORMAT0", "root/FORMAT0"},
                                           BlockedCase{"RootIsAFile", "root/file", "root/file", "root/file"}),
                         [](const ::testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

// --- Writes that fail ------------------------------------------------------------

// A 64 KiB tmpfs mounted at `at` (made if missing) for the life of the object.
// Mounting needs root with CAP_SYS_ADMIN; where it is refused, mounted() is
// false and the tests that need a disk of their own are skipped.
class Tmpfs {
 public:
  explicit Tmpfs(std::string at) : at_(std::move(at)) {
    ::mkdir(at_.c_str(), 0777);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Makes the disk read-only; false when that fails.
  bool readonly() const { return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options) == 0; }

 private:
  static constexpr const char* options = "size=64k";
  std::string at_;
  bool mounted_ = false;
  std::string why_;
};

struct Direction {
  const char* name;
  int format;       // of the input
  const char* sub;  // where its output goes
  friend void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }
};

const auto directions = ::testing::Values(Direction{"Merge", 1, "FORMAT0"}, Direction{"Split", 0, "FORMAT1"});
std::string directionname(const ::testing::TestParamInfo<Direction>& info) { return info.param.name; }

class WriteFails : public ::testing::TestWithParam<Direction> {};

// With a file-size limit of 16 KiB the write past it fails with EFBIG: the
// program ignores SIGXFSZ, which would otherwise end it without a word.
TEST_P(WriteFails, BeyondTheFileSizeLimit) {
  TempDir dir;
  writefile(dir.file("song.mid"), larger(GetParam().format, 64 * 1024));
  placeolder(dir.file("root"), GetParam().sub);
  const Ran r = shell(dir.path(), "ulimit -f 16 && " + cli() + " --root root song.mid");
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: cannot write " + dir.file("root/") + GetParam().sub +
                       "/song.mid: File too large\n");
  expectolder(dir, "root", GetParam().sub);
}

// A real full disk: the root is a 64 KiB tmpfs (mounting needs root with
// CAP_SYS_ADMIN; elsewhere the case is skipped, and the file-size limit above
// covers the same path through the program).
TEST_P(WriteFails, OnAFullDisk) {
  TempDir dir;
  const std::string root = dir.file("root");
  const Tmpfs disk(root);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
  writefile(dir.file("song.mid"), larger(GetParam().format, 256 * 1024));
  placeolder(root, GetParam().sub);
  const Ran r = shell(dir.path(), cli() + " --root root song.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: cannot write " + root + "/" + GetParam().sub +
                       "/song.mid: No space left on device\n");
  expectolder(dir, "root", GetParam().sub);
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFails, directions, directionname);

// A read-only disk refuses root too: the root is a tmpfs remounted read-only
// after the older output was put on it.
TEST(Faults, OutputOnAReadOnlyDiskIsReported) {
  TempDir dir;
  const std::string root = dir.file("root");
  const Tmpfs disk(root);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
  placeolder(root, "FORMAT0");
  ASSERT_TRUE(disk.readonly()) << std::strerror(errno);
  writefile(dir.file("song.mid"), smf(1, 96, {notes}));
  const Ran r = shell(dir.path(), cli() + " --root root song.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: cannot create a file in " + root + "/FORMAT0: Read-only file system\n");
  expectolder(dir, "root", "FORMAT0");
}

// The report of the conversion is part of what the user gets; a full
// standard output fails the run, though the file itself was converted.
TEST(Faults, ReportThatCannotBePrintedFailsTheRun) {
  TempDir dir;
  writefile(dir.file("song.mid"), smf(1, 96, {notes}));
  const Ran r = shell(dir.path(), cli() + " --root root song.mid >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: cannot write the report to standard output: No space left on device\n");
  EXPECT_EQ(readfile(dir.file("root/FORMAT0/song.mid")), smf(0, 96, {notes}));
}

// --- Permissions -----------------------------------------------------------------

// The prefix that runs a command as a user without privileges. Root passes
// every permission check, so as root the program runs as nobody; the empty
// text when the tests do not run as root. Null when nobody cannot run it
// (the build tree is not open to other users).
const char* unprivileged() {
  if (::geteuid() != 0) return "";
  static const char* const prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  static const bool works = std::system((prefix + cli() + " --version >/dev/null 2>&1").c_str()) == 0;
  return works ? prefix : nullptr;
}

TEST(Faults, InputThatCannotBeReadIsReported) {
  const char* as = unprivileged();
  if (!as) GTEST_SKIP() << "cannot run the program without root's privileges here (setpriv to nobody failed)";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writefile(dir.file("song.mid"), smf(1, 96, {notes}));
  ::chmod((dir.file("song.mid")).c_str(), 0);
  placeolder(dir.file("root"), "FORMAT0");
  const Ran r = shell(dir.path(), as + cli() + " --root root song.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: cannot open song.mid: Permission denied\n");
  expectolder(dir, "root", "FORMAT0");
}

TEST(Faults, OutputDirectoryWithoutWritePermissionIsReported) {
  const char* as = unprivileged();
  if (!as) GTEST_SKIP() << "cannot run the program without root's privileges here (setpriv to nobody failed)";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writefile(dir.file("song.mid"), smf(1, 96, {notes}));
  placeolder(dir.file("root"), "FORMAT0");
  ::chmod((dir.file("root/FORMAT0")).c_str(), 0555);
  const Ran r = shell(dir.path(), as + cli() + " --root root song.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: cannot create a file in " + dir.file("root/FORMAT0") +
                       ": Permission denied\n");
  expectolder(dir, "root", "FORMAT0");
}

// --- The input vanishes ----------------------------------------------------------

struct VanishCase {
  const char* name;
  int format;
  const char* sub;
  int at;  // the open it vanishes before: 1 is the probe's, 2 the conversion's first
  friend void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }
};

class InputVanishes : public ::testing::TestWithParam<VanishCase> {};

// The probe has read the header; the file is gone when the conversion opens
// it by name. In process, since from outside the moment cannot be hit.
TEST_P(InputVanishes, BeforeTheConversionOpensIt) {
  const VanishCase& c = GetParam();
  convertjob::Job job;
  placeolder(job.root(), c.sub);
  const Bytes input = c.format == 1 ? smf(1, 96, {notes, notes})
                                    : smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40} + eot});
  writefile(job.dir.file("song.mid"), input);
  vanishing = job.dir.file("song.mid");
  vanishat = c.at;
  opens = 0;
  const Outcome o = job.convert("song.mid");
  vanishing.clear();
  EXPECT_EQ(opens, c.at);
  EXPECT_EQ(o.kind, Outcome::failed);
  const std::string path = job.dir.file("song.mid");
  EXPECT_EQ(o.reason, "cannot open " + path + ": No such file or directory");
  EXPECT_EQ(quavora::describe(o), path + ": failed: cannot open " + path + ": No such file or directory");
  EXPECT_TRUE(job.notifier.notices.empty());
  expectolder(job.dir, "root", c.sub);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InputVanishes,
    ::testing::Values(VanishCase{"BeforeTheMergeScans", 1, "FORMAT0", 2},
                      VanishCase{"BeforeTheSplitReadsIt", 0, "FORMAT1", 2}),
    [](const ::testing::TestParamInfo<VanishCase>& info) { return std::string(info.param.name); });

// The split reads its source in one pass, so once it has opened the source
// a file that vanishes can no longer fail it: the probe and the split are
// the only two opens, whatever the number of channels.
TEST(Faults, SplitOpensItsSourceOnceForAllChannels) {
  convertjob::Job job;
  Bytes events;
  for (int c = 0; c < 16; ++c) events = events + Bytes{0x00, static_cast<unsigned char>(0x90 | c), 0x3C, 0x40};
  writefile(job.dir.file("song.mid"), smf(0, 96, {events + eot}));
  vanishing = job.dir.file("song.mid");
  vanishat = 3;  // an open after the split's own would find the file gone
  opens = 0;
  const Outcome o = job.convert("song.mid");
  vanishing.clear();
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(o.kind, Outcome::converted) << o.reason;
}

// --- Killed --------------------------------------------------------------------

// SIGKILL cannot be caught, but the final name is only ever given to a
// complete file, so the older output stays; the worker that was converting
// notices that the program is gone and removes its temporary file.
TEST(Faults, KillInTheMiddleOfALargeConversionLeavesTheOlderOutput) {
  TempDir dir;
  {
    // About 30 MB in 100 tracks: half way through, its output is megabytes.
    Bytes file = mthd(1, 100, 96);
    for (int k = 0; k < 100; ++k) {
      const Bytes t = mtrk(longtrack(k % 16, 50000, 1 + k % 7));
      file.insert(file.end(), t.begin(), t.end());
    }
    writefile(dir.file("song.mid"), file);
  }
  placeolder(dir.file("root"), "FORMAT0");

  const std::string binary = testpaths::binary("app/quavora-cli");
  const std::string root = dir.file("root"), input = dir.file("song.mid");
  std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("--root"),
                             const_cast<char*>(root.c_str()), const_cast<char*>("-q"),
                             const_cast<char*>(input.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Hold hold(dir.file(".hold"));
  std::string held = hold.env();
  std::vector<char*> env = {held.data()};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Killed once the worker is half way through, its temporary file holding
  // a megabyte or more of the output.
  const Hold::Held worker = hold.next();
  ASSERT_GT(worker.pid, 0) << "the conversion never came half way";
  const std::vector<std::string> writing = dir.list("root/FORMAT0");
  ASSERT_EQ(writing.size(), 2u);
  struct stat st;
  ASSERT_EQ(::stat((root + "/FORMAT0/" + writing[0]).c_str(), &st), 0);
  EXPECT_EQ(writing[0].rfind(".quavora-", 0), 0u);
  EXPECT_GT(st.st_size, 1 << 20);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(Hold::ended(worker.pid)) << "the worker outlived its program";

  const Bytes now = readfile(root + "/FORMAT0/song.mid");
  EXPECT_EQ(std::string(now.begin(), now.end()), older);
  EXPECT_EQ(dir.list("root/FORMAT0"), std::vector<std::string>{"song.mid"});
  EXPECT_EQ(std::string(now.begin(), now.end()), older);
}

}  // namespace

// SPDX-License-Identifier: MIT
// SafeOutput: where a replaced output goes when its name is a link, what it
// refuses to replace, the permissions it keeps, and an output on a stream.
#include "safeoutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fileinfo.h"
#include "fixtures.h"
#include "job.h"
#include "midiwrite.h"

namespace {

using quavora::SafeOutput;

// A small complete file through `out`'s temporary file.
void writesong(SafeOutput& out) {
  auto writer = std::make_unique<MidiWrite>(out.temppath());
  writer->head(0, 1, 96);
  writer->track();
  writer->noteon(0, 60, 64);
  writer->endtrack();
  out.commit(writer);
}

const Bytes song = [] {
  TempDir dir;
  SafeOutput out(dir.file("song.mid"), nullptr);
  writesong(out);
  return readfile(dir.file("song.mid"));
}();

// A chain of links, relative to each one's folder, is followed to its end:
// the file there is replaced (its permissions kept), the links stay, and the
// temporary file was made beside it.
TEST(SafeOutput, AChainOfLinksIsFollowedToTheFileItNames) {
  TempDir dir;
  ::mkdir(dir.file("a").c_str(), 0777);
  ::mkdir(dir.file("b").c_str(), 0777);
  writefile(dir.file("b/song.mid"), {'o', 'l', 'd'});
  ::chmod(dir.file("b/song.mid").c_str(), 0604);
  ASSERT_EQ(::symlink("a/first", dir.file("out.mid").c_str()), 0);
  ASSERT_EQ(::symlink("../b/song.mid", dir.file("a/first").c_str()), 0);
  {
    SafeOutput out(dir.file("out.mid"), nullptr);
    EXPECT_EQ(out.directory(), dir.file("a/../b"));
    EXPECT_EQ(std::string(out.temppath()).rfind(dir.file("a/../b/.quavora-"), 0), 0u) << out.temppath();
    writesong(out);
  }
  EXPECT_EQ(readfile(dir.file("b/song.mid")), song);
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("out.mid").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(dir.file("a/first").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(dir.file("b/song.mid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(dir.list("b"), std::vector<std::string>{"song.mid"});
}

// What cannot be replaced is refused before any file is made, in a check too.
TEST(SafeOutput, RefusesBeforeMakingAnything) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  ::mkdir(dir.file("folder").c_str(), 0777);
  for (const bool dry : {false, true}) {
    const std::string fifo = dir.file("fifo"), folder = dir.file("folder");
    for (const auto& [path, why] : {std::pair{fifo, fifo + ": not a regular file (a pipe)"},
                                    {folder, "the output " + folder + " is a folder, not a file name"},
                                    {std::string("/dev/null"), std::string("/dev/null: not a regular file (a device)")}}) {
      try {
        SafeOutput out(path, nullptr, dry);
        ADD_FAILURE() << path << " was taken";
      } catch (const quavora::ConvertError& e) {
        EXPECT_EQ(std::string(e.what()), why) << dry;
      }
    }
  }
  EXPECT_EQ(dir.list(""), (std::vector<std::string>{"fifo", "folder"}));
  try {
    SafeOutput out(dir.file("none/x.mid"), nullptr);
    ADD_FAILURE() << "a missing folder was taken";
  } catch (const quavora::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "no such folder: " + dir.file("none"));
  }
}

// An output on a stream reaches it whole at commit(), and not at all when
// it is not committed.
TEST(SafeOutput, AStreamGetsTheWholeFileOrNothing) {
  TempDir dir;
  for (const bool commit : {true, false}) {
    const std::string sink = dir.file(commit ? "committed" : "dropped");
    const int fd = ::open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
      SafeOutput out(SafeOutput::Stream{dir.path(), fd, "the sink"});
      EXPECT_EQ(out.name(), "the sink");
      if (commit) {
        writesong(out);
      } else {
        auto writer = std::make_unique<MidiWrite>(out.temppath());
        writer->head(0, 1, 96);
      }
    }
    ::close(fd);
    EXPECT_EQ(readfile(sink), commit ? song : Bytes()) << commit;
  }
  EXPECT_EQ(dir.list(""), (std::vector<std::string>{"committed", "dropped"}));  // no temporary file left
}

// The faces that describe a file ask before a reader opens it, which would
// wait for a pipe's writer.
TEST(SafeOutput, AnInputThatIsNoFileIsNamedWithoutOpeningIt) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("f.mid").c_str(), 0666), 0);
  writefile(dir.file("song.mid"), song);
  EXPECT_EQ(quavora::notdescribable(dir.file("f.mid"), "f.mid"), std::string("f.mid") + ": not a regular file (a pipe or a device)");
  EXPECT_EQ(quavora::notdescribable(dir.path(), dir.path()), dir.path() + ": is a folder");
  EXPECT_EQ(quavora::notdescribable(dir.file("song.mid"), "song.mid"), "");
  EXPECT_EQ(quavora::notdescribable(dir.file("missing.mid"), "missing.mid"), "");  // opening it says why
}

}  // namespace

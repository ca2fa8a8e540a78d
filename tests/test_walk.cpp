// SPDX-License-Identifier: MIT
// The walk of a folder for MIDI files, on real folders on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "batch.h"
#include "walk.h"

namespace {

using quavora::Found;

// (path below the walked folder, subdir) of each file found.
std::vector<std::pair<std::string, std::string>> walk(const TempDir& dir, const std::string& top,
                                                      std::vector<std::string>& problems) {
  // Kept in the order the walk returned them and not sorted here, so the comparisons in the tests
  // also check the order.
  std::vector<std::pair<std::string, std::string>> got;
  // With the slash included, what is left of a path starts with a name: top/b/two.midi becomes
  // b/two.midi. This also keeps the random name of the temporary folder out of the expected
  // values.
  const std::string prefix = dir.file(top) + "/";
  for (const Found& f : quavora::midifiles(dir.file(top), problems)) {
    EXPECT_EQ(f.path.compare(0, prefix.size(), prefix), 0) << f.path;
    got.emplace_back(f.path.substr(prefix.size()), f.subdir);
  }
  return got;
}

void mkdirs(const TempDir& dir, std::initializer_list<const char*> names) {
  // mkdir makes one level only, so the lists name a parent before its children. A failed ASSERT
  // leaves this helper but not the test that called it.
  for (const char* n : names) ASSERT_EQ(::mkdir(dir.file(n).c_str(), 0777), 0) << n;
}

void touch(const TempDir& dir, std::initializer_list<const char*> names) {
  // One byte is no valid MIDI file, and it is enough: the walk chooses by name and kind of file,
  // not by content.
  for (const char* n : names) writefile(dir.file(n), Bytes{0x4D});
}

struct NameCase {
  const char* name;
  bool midi;
};

TEST(Walk, MidiNamesGoByTheirExtensionInAnyCase) {
  // The first entry spells out NameCase because the list's type is deduced from it; the braces
  // after it could not give one. The false cases cover a longer extension, one that is not last,
  // one without a dot, and a name that is nothing but the extension.
  for (const NameCase& c : {NameCase{"a.mid", true}, {"A.MID", true}, {"b.Midi", true}, {"c.kar", true},
                            {"D.KAR", true}, {"e.rmi", true}, {"f.RmI", true}, {"g.smf", true}, {"H.SMF", true}, {"a.smfx", false}, {"song.mid.txt", false},
                            {"mid", false}, {".mid", false}, {"a.mi", false}, {"a.midx", false},
                            {"a.", false}, {"a_mid", false}, {"x.tar.MIDI", true}}) {
    EXPECT_EQ(quavora::ismidiname(c.name), c.midi) << c.name;
  }
}

TEST(Walk, NestedFoldersAreWalkedSortedByPath) {
  TempDir dir;
  mkdirs(dir, {"top", "top/b", "top/b/deep", "top/a", "top/a.x"});
  // Made in no particular order, with two files among them whose names do not match.
  touch(dir, {"top/z.mid", "top/B.MID", "top/b/deep/one.kar", "top/b/two.midi", "top/a/three.RMI", "top/a.x/four.mid",
              "top/a.mid", "top/notes.txt", "top/b/readme"});
  std::vector<std::string> problems;
  const auto got = walk(dir, "top", problems);
  // The order goes name by name along the path, not by the bytes of the whole string: a/three.RMI
  // comes before a.mid although '.' sorts before '/', because the folder name a is shorter than
  // a.mid. Upper case sorts first, so B.MID leads.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"B.MID", ""},          {"a/three.RMI", "a"},        {"a.mid", ""},          {"a.x/four.mid", "a.x"},
      {"b/deep/one.kar", "b/deep"}, {"b/two.midi", "b"}, {"z.mid", ""}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(problems.empty());
}

TEST(Walk, HiddenFilesAndFoldersAreSkipped) {
  TempDir dir;
  mkdirs(dir, {"top", "top/.cache", "top/seen"});
  // inside.mid has an ordinary name and is left out only because its folder is hidden.
  touch(dir, {"top/.hidden.mid", "top/.cache/inside.mid", "top/seen/.quavora-abc123", "top/seen/ok.mid"});
  std::vector<std::string> problems;
  const auto got = walk(dir, "top", problems);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"seen/ok.mid", "seen"}}));
}

// A link back up the tree would walk forever; each folder is walked once.
TEST(Walk, ASymlinkLoopEndsAndLinksToFilesAreFollowed) {
  TempDir dir;
  mkdirs(dir, {"top", "top/sub"});
  touch(dir, {"top/sub/song.mid", "outside.mid"});
  // A link's target is relative to the folder the link is in, so this one leads from top/sub back
  // to top.
  ASSERT_EQ(::symlink("..", dir.file("top/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.file("top/loop").c_str()), 0);  // a link to itself
  ASSERT_EQ(::symlink("gone.mid", dir.file("top/broken.mid").c_str()), 0);
  ASSERT_EQ(::symlink("../outside.mid", dir.file("top/linked.mid").c_str()), 0);
  std::vector<std::string> problems;
  const auto got = walk(dir, "top", problems);
  // The song is listed once, by its direct path, and nothing appears below sub/up. The linked file
  // goes by the link's name and not its target's; the link to itself and the broken one give no
  // entry.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"linked.mid", ""}, {"sub/song.mid", "sub"}}));
}

// A link to a folder outside is walked, under the link's name.
TEST(Walk, ALinkToAFolderOutsideIsWalkedUnderItsName) {
  TempDir dir;
  mkdirs(dir, {"top", "elsewhere"});
  touch(dir, {"elsewhere/far.mid"});
  ASSERT_EQ(::symlink("../elsewhere", dir.file("top/there").c_str()), 0);
  std::vector<std::string> problems;
  // Both the path and the subdir use the link's name, there, and not the folder it resolves to.
  EXPECT_EQ(walk(dir, "top", problems), (std::vector<std::pair<std::string, std::string>>{{"there/far.mid", "there"}}));
}

TEST(Walk, AFolderNamedLikeAMidiFileIsAFolderAndAFifoIsNoFile) {
  TempDir dir;
  mkdirs(dir, {"top", "top/album.mid"});
  touch(dir, {"top/album.mid/track.mid"});
  // The name would pass as a MIDI file's, so only the kind of file can keep it out of the result.
  ASSERT_EQ(::mkfifo(dir.file("top/pipe.mid").c_str(), 0666), 0);
  std::vector<std::string> problems;
  EXPECT_EQ(walk(dir, "top", problems),
            (std::vector<std::pair<std::string, std::string>>{{"album.mid/track.mid", "album.mid"}}));
}

TEST(Walk, AFolderThatCannotBeReadIsNamedAndTheRestWalked) {
  // Permission bits do not hold root back, so the folder would be read and no problem reported.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  mkdirs(dir, {"top", "top/locked", "top/open"});
  touch(dir, {"top/locked/x.mid", "top/open/y.mid"});
  ASSERT_EQ(::chmod(dir.file("top/locked").c_str(), 0), 0);
  std::vector<std::string> problems;
  // The walk runs while the folder is locked, and its mode is restored before any check that could
  // end the test early.
  const auto got = walk(dir, "top", problems);
  ::chmod(dir.file("top/locked").c_str(), 0755);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"open/y.mid", "open"}}));
  // Asserted, as the next line indexes into the list; exactly one also means that the readable
  // folder raised no complaint.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "cannot read " + dir.file("top/locked") + ": Permission denied");
}

TEST(Walk, AMissingFolderIsAProblem) {
  TempDir dir;
  std::vector<std::string> problems;
  // A top folder that cannot be opened gives an empty result and an entry in problems, not an
  // exception.
  EXPECT_TRUE(quavora::midifiles(dir.file("nothing"), problems).empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "cannot read " + dir.file("nothing") + ": No such file or directory");
}

TEST(Walk, AGivenFolderWithATrailingSlashGivesCleanPaths) {
  TempDir dir;
  mkdirs(dir, {"top", "top/s"});
  touch(dir, {"top/s/a.mid"});
  std::vector<std::string> problems;
  // Called without the helper above, which would pass the folder without its slash. The result
  // must have neither a doubled slash in the path nor a subdir that starts with one.
  const std::vector<Found> found = quavora::midifiles(dir.file("top") + "/", problems);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir.file("top/s/a.mid"));
  EXPECT_EQ(found[0].subdir, "s");
}

}  // namespace

namespace {

// The batch as both faces get it: each item's subdir below FORMAT0 or
// FORMAT1 and, for one that would write an earlier one's output, its clash.
TEST(Walk, ABatchOfSeveralFoldersGivesEachItsOwnPlaceAndNamesClashes) {
  TempDir dir;
  mkdirs(dir, {"A", "A/sub", "B", "C", "C/A"});
  const Bytes format1 = smf(1, 96, {Bytes{0x00, 0xFF, 0x2F, 0x00}});
  for (const char* n : {"A/x.mid", "A/sub/y.mid", "B/x.mid", "C/A/x.mid", "z.mid"}) writefile(dir.file(n), format1);
  // Only a name to build output paths from; this test does not create the folder.
  const std::string root = dir.file("out");
  // path is relative to the temporary folder, while clash is the full message, empty for an item
  // whose output nobody else writes.
  struct Want {
    const char* path;
    const char* subdir;
    std::string clash;
  };
  // Each call fills a new batch, so no clash carries over from the call before. The items must
  // come in the order expected: arguments as given, and sorted within a folder. A failed ASSERT
  // ends only this lambda, and the calls after it still run.
  const auto check = [&](const std::vector<std::string>& args, const std::vector<Want>& want) {
    quavora::Batch batch;
    std::string error;
    ASSERT_TRUE(quavora::makebatch(args, true, root, batch, error)) << error;
    ASSERT_EQ(batch.items.size(), want.size()) << args[0];
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(batch.items[i].path, dir.file(want[i].path));
      EXPECT_EQ(batch.items[i].subdir, want[i].subdir) << want[i].path;
      // With A and C/A given, both folders are placed below the name A, so their x.mid would both
      // become FORMAT0/A/x.mid. The first keeps its place and the second carries the message with
      // the first one's path; A/sub/y.mid has no rival and stays empty.
      EXPECT_EQ(batch.items[i].clash, want[i].clash) << want[i].path;
    }
    EXPECT_TRUE(batch.problems.empty());
  };
  // One folder: its places at the top.
  check({dir.file("A")}, {{"A/sub/y.mid", "sub", ""}, {"A/x.mid", "", ""}});
  // Several, and a file beside them: each folder below its own name.
  check({dir.file("A"), dir.file("B"), dir.file("z.mid")},
        {{"A/sub/y.mid", "A/sub", ""}, {"A/x.mid", "A", ""}, {"B/x.mid", "B", ""}, {"z.mid", "", ""}});
  // Two folders of one name: the later file clashes, naming the earlier.
  check({dir.file("A"), dir.file("C/A")},
        {{"A/sub/y.mid", "A/sub", ""},
         {"A/x.mid", "A", ""},
         {"C/A/x.mid", "A", "same output as " + dir.file("A/x.mid") + ": " + root + "/FORMAT0/A/x.mid"}});
}

}  // namespace

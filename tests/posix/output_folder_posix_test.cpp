// ombrix-convert -o DIR: the bitmaps go into DIR, a folder walked mirrored below it, and every
// promise holds there as it does beside the reliefs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "convert/preview_conversion.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class OutputFolderTest : public testing::Test {
 protected:
  test::ScratchFolder folder_;

  // Runs in the scratch folder, so that relative paths name files there.
  test::CommandOutcome Convert(const std::string& arguments) {
    return test::RunInFolder(test::ShellQuoted(OMBRIX_CONVERT) + " " + arguments, folder_);
  }
  // A relief whose bitmap tells it from those of other greys.
  void Relief(const std::string& name, std::uint8_t grey) {
    fs::create_directories(fs::path(folder_ / name).parent_path());
    test::WriteFile(folder_ / name, test::MakeRelief(test::BlockOf({grey, 250})));
  }
  static Bytes Bitmap(std::uint8_t grey) { return test::ModelBitmap(test::BlockOf({grey, 250})); }
  // An empty output folder `name`.
  void FreshFolder(const std::string& name) {
    fs::remove_all(folder_ / name);
    fs::create_directory(folder_ / name);
  }
  // The files below `name` (links too, not followed), by their paths from the scratch folder.
  std::vector<std::string> FilesBelow(const std::string& name) const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder_ / name))
      if (!entry.is_directory() || entry.is_symlink())
        files.push_back(entry.path().string().substr(folder_.path().size() + 1));
    std::sort(files.begin(), files.end());
    return files;
  }
  static struct stat Status(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
  }
};

// A folder given with -r is copied as cp -r copies it into a folder that exists: by its last name,
// or its contents straight in for "." and ".."; a file named goes in by its name. Nothing is
// written beside the reliefs.
TEST_F(OutputFolderTest, MirrorsFoldersAsCpDoesAndTakesFilesByName) {
  Relief("lib/models/a/x.rlf", 10);
  Relief("lib/models/b/y.RLF", 20);
  Relief("lib/models/z.rlf", 30);
  Relief("lib/top.rlf", 40);
  Relief("loose/p.rlf", 50);
  Relief("loose/q.rlf", 60);
  const std::vector<std::string> sources = FilesBelow("lib");
  const std::vector<std::pair<std::string, std::uint8_t>> models = {
      {"out/models/a/x.bmp", 10}, {"out/models/b/y.bmp", 20}, {"out/models/z.bmp", 30}};
  const std::vector<std::pair<std::string, std::uint8_t>> contents = {
      {"out/a/x.bmp", 10}, {"out/b/y.bmp", 20}, {"out/z.bmp", 30}};
  struct Case {
    std::string arguments;
    std::vector<std::pair<std::string, std::uint8_t>> bitmaps;  // sorted by name
  } const cases[] = {
      {"-r -o out lib/models", models},
      {"-r -o out/ lib/models/", models},
      {"-r --output-dir=out " + test::ShellQuoted(folder_ / "lib/models"), models},
      {"-r --output-dir out lib/models/.", contents},
      {"-r -oout lib/models/a/..", contents},
      {"-r -o out lib",
       {{"out/lib/models/a/x.bmp", 10},
        {"out/lib/models/b/y.bmp", 20},
        {"out/lib/models/z.bmp", 30},
        {"out/lib/top.bmp", 40}}},
      {"-o out loose/p.rlf lib/top.rlf", {{"out/p.bmp", 50}, {"out/top.bmp", 40}}},
      {"-o out loose/*.rlf", {{"out/p.bmp", 50}, {"out/q.bmp", 60}}},
      {"-r -o out lib/models/a loose/q.rlf", {{"out/a/x.bmp", 10}, {"out/q.bmp", 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    FreshFolder("out");
    const test::CommandOutcome run = Convert(c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> names;
    for (const auto& [name, grey] : c.bitmaps) {
      names.push_back(name);
      if (!test::Exists(folder_ / name)) continue;
      EXPECT_EQ(test::ReadFile(folder_ / name), Bitmap(grey)) << name;
    }
    EXPECT_EQ(FilesBelow("out"), names);
    EXPECT_EQ(FilesBelow("lib"), sources);
    EXPECT_EQ(FilesBelow("loose"), (std::vector<std::string>{"loose/p.rlf", "loose/q.rlf"}));
  }
}

// Two reliefs that would give one bitmap in the output folder: two folders of one name, two loose
// files of one name, a.rlf and a.RLF in one folder. The later one fails in its place, with the
// same message and the same stop whatever the workers; the earlier one's bitmap stays.
TEST_F(OutputFolderTest, TwoReliefsGivingOneBitmapFailInTurnWhateverTheWorkers) {
  for (int k = 0; k < 12; ++k) {
    Relief("one/models/f" + std::to_string(k) + ".rlf", static_cast<std::uint8_t>(k));
    Relief("two/models/g" + std::to_string(k) + ".rlf", static_cast<std::uint8_t>(k));
  }
  Relief("one/models/m.rlf", 100);
  Relief("two/models/m.rlf", 200);
  Relief("two/models/sub/n.rlf", 210);
  Relief("case/k.RLF", 110);
  Relief("case/k.rlf", 220);
  const std::string same = "An earlier relief gives the same bitmap; not written.\n";
  struct Case {
    const char* arguments;
    const char* failing;          // the later relief
    const char* shared;           // the bitmap both give, which keeps the earlier relief's
    std::uint8_t grey;            // the earlier relief's
    std::size_t written_stopped;  // bitmaps in place when the failure ends the batch
  } const cases[] = {
      {"-r one/models two/models", "two/models/m.rlf", "out/models/m.bmp", 100, 13 + 12},
      {"one/models/m.rlf one/models/f1.rlf two/models/m.rlf two/models/g1.rlf", "two/models/m.rlf",
       "out/m.bmp", 100, 2},
      {"-r case", "case/k.rlf", "out/case/k.bmp", 110, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::vector<std::string> in_turn_files;
    for (const char* workers : {"-j 1", "-j 4", ""}) {
      for (const char* keep_going : {"", "-k"}) {
        SCOPED_TRACE(std::string(workers) + " " + keep_going);
        FreshFolder("out");
        const test::CommandOutcome run =
            Convert(std::string(workers) + " " + keep_going + " -o out " + c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ombrix-convert: " + std::string(c.failing) + ": " + same);
        EXPECT_EQ(test::ReadFile(folder_ / c.shared), Bitmap(c.grey));
        const std::vector<std::string> files = FilesBelow("out");
        if (*keep_going == '\0') {
          EXPECT_EQ(files.size(), c.written_stopped);
        }
        if (std::string(workers) == "-j 1" && *keep_going != '\0') in_turn_files = files;
        if (*keep_going != '\0') {
          EXPECT_EQ(files, in_turn_files);
        }
      }
    }
  }
}

// A library on a share that may not be written: -o converts it, as an ordinary user, and the
// bitmaps are as readable as their reliefs.
TEST_F(OutputFolderTest, AReadOnlySourceTreeIsConverted) {
  Relief("lib/a.rlf", 10);
  Relief("lib/sub/b.rlf", 20);
  fs::create_directory(folder_ / "out");
  fs::permissions(folder_ / "out", fs::perms::all);
  // The ordinary user may not enter the build tree: the program runs from a copy beside it.
  const std::string program = folder_ / "ombrix-convert";
  fs::copy_file(OMBRIX_CONVERT, program);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  for (const char* file : {"lib/a.rlf", "lib/sub/b.rlf"})
    fs::permissions(folder_ / file,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const char* folder : {"lib/sub", "lib"})
    fs::permissions(folder_ / folder, fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  const std::string command = "cd " + test::ShellQuoted(folder_.path()) + " && " +
                              test::ShellQuoted(program) + " -r -o out lib 2>err";
  EXPECT_EQ(test::RunAsOrdinaryUser([&] { return std::system(command.c_str()) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(test::ReadText(folder_ / "err"), "");
  EXPECT_EQ(FilesBelow("lib"), (std::vector<std::string>{"lib/a.rlf", "lib/sub/b.rlf"}));
  EXPECT_EQ(test::ReadFile(folder_ / "out/lib/sub/b.bmp"), Bitmap(20));
  fs::permissions(folder_ / "lib", fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(folder_ / "lib/sub", fs::perms::owner_all, fs::perm_options::add);

  // A relief only its owner may read gives a bitmap in the output folder only its owner may read.
  Relief("private.rlf", 30);
  fs::permissions(folder_ / "private.rlf", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Convert("-o out private.rlf").err, "");
  EXPECT_EQ(Status(folder_ / "out/private.bmp").st_mode & 077, 0u);
}

// A bitmap already right in the output folder stays the same file with its times; -u compares
// each relief with its bitmap there: a changed relief is converted, a touched one gives its time
// to its bitmap, and nothing is written beside the reliefs.
TEST_F(OutputFolderTest, AlreadyRightAndUpdateLookAtTheBitmapInTheOutputFolder) {
  Relief("lib/a.rlf", 10);
  Relief("lib/sub/b.rlf", 20);
  Relief("lib/sub/c.rlf", 30);
  fs::create_directory(folder_ / "out");
  ASSERT_EQ(Convert("-r -o out lib").err, "");
  const std::vector<std::string> bitmaps = {"out/lib/a.bmp", "out/lib/sub/b.bmp",
                                            "out/lib/sub/c.bmp"};
  const auto inodes = [&] {
    std::vector<ino_t> inodes;
    for (const std::string& bitmap : bitmaps) inodes.push_back(Status(folder_ / bitmap).st_ino);
    return inodes;
  };
  const std::vector<ino_t> first = inodes();
  const auto a_time = fs::last_write_time(folder_ / "out/lib/a.bmp");

  for (const char* options : {"-r", "-r -u", "-r -j 1", "-r -u -j 1"}) {
    SCOPED_TRACE(options);
    const test::CommandOutcome run = Convert(std::string(options) + " -o out lib");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(inodes(), first);
    EXPECT_EQ(fs::last_write_time(folder_ / "out/lib/a.bmp"), a_time);
  }

  // b changes, c is only touched: -u writes b's bitmap alone and gives c's bitmap c's time.
  const auto later = fs::last_write_time(folder_ / "out/lib/sub/c.bmp") + std::chrono::seconds(5);
  Relief("lib/sub/b.rlf", 21);
  fs::last_write_time(folder_ / "lib/sub/b.rlf", later);
  fs::last_write_time(folder_ / "lib/sub/c.rlf", later);
  const test::CommandOutcome run = Convert("-r -u -o out lib");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<ino_t> after = inodes();
  EXPECT_EQ(after[0], first[0]);
  EXPECT_NE(after[1], first[1]);
  EXPECT_EQ(after[2], first[2]);
  EXPECT_EQ(test::ReadFile(folder_ / "out/lib/sub/b.bmp"), Bitmap(21));
  EXPECT_EQ(fs::last_write_time(folder_ / "out/lib/sub/c.bmp"), later);
  EXPECT_EQ(FilesBelow("lib"),
            (std::vector<std::string>{"lib/a.rlf", "lib/sub/b.rlf", "lib/sub/c.rlf"}));
}

// What is the user's in the output folder is kept: a picture at a bitmap's name (unless --force),
// a link at a bitmap's name, and anything but a folder at a mirrored folder's name, a link to a
// folder elsewhere above all: no bitmap goes through it.
TEST_F(OutputFolderTest, TheUsersFilesAndLinksInTheOutputFolderAreKept) {
  Relief("own.rlf", 10);
  Relief("linked.rlf", 20);
  Relief("good.rlf", 30);
  Relief("lib/in.rlf", 40);
  Relief("lib/deep/in2.rlf", 50);
  fs::create_directories(folder_ / "out");
  fs::create_directories(folder_ / "elsewhere");
  const Bytes own(5'000, 0x42);
  test::WriteFile(folder_ / "out/own.bmp", own);
  fs::create_symlink(folder_ / "elsewhere/linked.bmp", folder_ / "out/linked.bmp");
  const std::string taken =
      "A file or a link has the name of the bitmap's folder; left as it is.\n";
  struct Case {
    const char* in_the_way;  // what is at out/lib: a link to a folder elsewhere, or a file
    const char* options;
    bool own_kept;
  } const cases[] = {
      {"link", "-k", true},
      {"file", "-k -j 1", true},
      {"link", "-k --force", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in_the_way) + " " + c.options);
    test::WriteFile(folder_ / "out/own.bmp", own);
    fs::remove(folder_ / "out/lib");
    if (std::string(c.in_the_way) == "link")
      fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "out/lib");
    else
      test::WriteFile(folder_ / "out/lib", Bytes(10, 1));
    const test::CommandOutcome run =
        Convert(std::string(c.options) + " -r -o out own.rlf linked.rlf good.rlf lib");
    EXPECT_EQ(run.status, 1);
    std::string expected;
    if (c.own_kept)
      expected += "ombrix-convert: out/own.bmp: Not a bitmap that Ombrix wrote; left as it is.\n";
    expected += "ombrix-convert: out/linked.bmp: A link at the bitmap's name; left as it is.\n";
    expected += "ombrix-convert: out/lib: " + taken + "ombrix-convert: out/lib: " + taken;
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(test::ReadFile(folder_ / "out/own.bmp").size(),
              c.own_kept ? own.size() : kBitmapFileSize);
    EXPECT_TRUE(fs::is_symlink(folder_ / "out/linked.bmp"));
    EXPECT_EQ(test::ReadFile(folder_ / "out/good.bmp"), Bitmap(30));
    EXPECT_EQ(FilesBelow("elsewhere"), std::vector<std::string>{});
  }
}

// The output folder is the user's to make: missing, not a folder or not given, it is wrong usage
// and nothing is made.
TEST_F(OutputFolderTest, AMissingOutputFolderIsWrongUsage) {
  Relief("a.rlf", 10);
  struct Case {
    const char* arguments;
    const char* complaint;
  } const cases[] = {
      {"-o nope a.rlf", "output folder 'nope' does not exist"},
      {"-r --output-dir=nope/deeper .", "output folder 'nope/deeper' does not exist"},
      {"-o a.rlf a.rlf", "output folder 'a.rlf' is not a folder"},
      {"a.rlf -o", "option '-o' needs a folder"},
      {"a.rlf --output-dir", "option '--output-dir' needs a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandOutcome run = Convert(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ombrix-convert: " + std::string(c.complaint) +
                           "\nTry 'ombrix-convert --help' for more information.\n");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"a.rlf"});
  }
}

}  // namespace
}  // namespace ombrix

// The thumbnail as a file manager gets it: the picture a viewer shows of the bitmap, scaled down
// only; failures that leave nothing behind; and the installed files that tell a file manager
// about the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "convert/preview_conversion.h"
#include "convert/preview_thumbnail.h"
#include "platform/file_faults.h"
#include "platform/in_out_error.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

using test::ShellQuoted;
using Outcome = test::CommandOutcome;

// Runs a shell command line with nothing in the environment, as a sandboxed file manager may,
// and gives up on it after a while instead of hanging the tests.
Outcome RunBare(const std::string& command_line, const test::ScratchFolder& folder) {
  return test::RunInFolder("timeout 20 env -i sh -c " + ShellQuoted(command_line), folder);
}

Outcome RunThumbnailer(const std::string& arguments, const test::ScratchFolder& folder) {
  return RunBare(ShellQuoted(OMBRIX_THUMBNAILER) + " " + arguments, folder);
}

// A picture as 8-bit grey rows, top row first, decoded by Qt's readers.
struct Picture {
  int width = 0;
  int height = 0;
  bool grey_file = false;  // stored as 8-bit grey, not turned into it here
  Bytes pixels;
};

Picture Decode(const std::string& path) {
  const QImage image(QString::fromStdString(path));
  Picture picture{image.width(), image.height(), image.format() == QImage::Format_Grayscale8, {}};
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  for (int row = 0; row < grey.height(); ++row)
    picture.pixels.insert(picture.pixels.end(), grey.constScanLine(row),
                          grey.constScanLine(row) + grey.width());
  return picture;
}

class ThumbnailerTest : public testing::Test {
 protected:
  test::ScratchFolder folder_;
  const std::string relief_ = folder_ / "part.rlf";
  const std::string png_ = folder_ / "part.png";

  void TearDown() override { file_faults::Clear(); }
};

TEST_F(ThumbnailerTest, AtFullSizeEveryPixelIsTheBitmapsAsAViewerShowsIt) {
  for (const bool bright : {true, false}) {
    SCOPED_TRACE(bright ? "copied block" : "stretched block");
    test::WriteFile(relief_, test::MakeRelief(test::AsymmetricBlock(bright), 333));
    ConvertReliefPreview(relief_, folder_ / "part.bmp");
    const Picture bitmap = Decode(folder_ / "part.bmp");
    ASSERT_EQ(bitmap.width, kPreviewSide);

    for (const char* size : {"120", "128", "256", "0099999999999999999999"}) {
      SCOPED_TRACE(size);
      const Outcome run = RunThumbnailer(std::string("-s ") + size + " part.rlf part.png", folder_);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const Picture thumbnail = Decode(png_);
      EXPECT_TRUE(thumbnail.grey_file);
      EXPECT_EQ(thumbnail.width, kPreviewSide);
      EXPECT_EQ(thumbnail.height, kPreviewSide);
      EXPECT_EQ(thumbnail.pixels, bitmap.pixels);
    }
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"part.bmp", "part.png", "part.rlf"}));
}

TEST_F(ThumbnailerTest, SmallerSizesFitAndAreScaledDown) {
  const Bytes block = test::AsymmetricBlock(true);
  test::WriteFile(relief_, test::MakeRelief(block));
  const Bytes bitmap = test::ModelPixels(block);
  const char* const spellings[] = {"--size=", "-s ", "-s", "--size "};
  int run_count = 0;
  for (const int size : {1, 48, 64, 100, 119}) {
    SCOPED_TRACE(size);
    // Every spelling of the option, and an existing thumbnail replaced.
    const std::string option = spellings[run_count++ % 4];
    const Outcome run =
        RunThumbnailer(option + std::to_string(size) + " part.rlf part.png", folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture thumbnail = Decode(png_);
    EXPECT_EQ(thumbnail.width, size);
    EXPECT_EQ(thumbnail.height, size);
    EXPECT_EQ(thumbnail.pixels, ThumbnailPixels(PreviewPixels(bitmap.data(), kPreviewSize), size));
  }
}

// Every failure: exit status 1, one line naming the file, and the folder exactly as before,
// an older thumbnail included.
TEST(ThumbnailerFailureTest, BadReliefsAndOutputsLeaveNothingBehind) {
  using Make = std::function<void(const test::ScratchFolder&)>;
  const Make relief = [](const test::ScratchFolder& folder) {
    test::WriteFile(folder / "part.rlf", test::MakeRelief(test::BlockOf({1, 2})));
  };
  struct Case {
    const char* name;
    Make make;
    const char* output;
    const char* message;
  } const cases[] = {
      {"missing relief", [](const test::ScratchFolder&) {}, "part.png", "part.rlf: File not found"},
      {"one byte too short",
       [](const test::ScratchFolder& folder) {
         test::WriteFile(folder / "part.rlf", Bytes(14403));
       },
       "part.png", "part.rlf: I/O error 131"},
      {"folder",
       [](const test::ScratchFolder& folder) {
         ASSERT_EQ(::mkdir((folder / "part.rlf").c_str(), 0755), 0);
       },
       "part.png", "part.rlf: File access denied"},
      // Nobody writes to the FIFO: waiting on it would end in the timeout.
      {"FIFO",
       [](const test::ScratchFolder& folder) {
         ASSERT_EQ(::mkfifo((folder / "part.rlf").c_str(), 0644), 0);
       },
       "part.png", "part.rlf: File access denied"},
      {"output over the relief", relief, "part.rlf",
       "part.rlf: Thumbnail would overwrite its relief file"},
      {"output in a missing folder", relief, "gone/part.png", "gone/part.png: Invalid filename"},
      {"output is a folder",
       [&](const test::ScratchFolder& folder) {
         relief(folder);
         ASSERT_EQ(::mkdir((folder / "part.png").c_str(), 0755), 0);
       },
       "part.png", "part.png: File access denied"},
  };
  const Bytes old_png = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    for (const bool png_exists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (png_exists ? ", over an older thumbnail" : ""));
      test::ScratchFolder folder;
      c.make(folder);
      const bool replaceable =
          std::string(c.output) == "part.png" && !test::Exists(folder / "part.png");
      if (png_exists && !replaceable) continue;
      if (png_exists) test::WriteFile(folder / "part.png", old_png);
      const std::vector<std::string> before = folder.Names();

      const Outcome run = RunThumbnailer(std::string("-s 128 part.rlf ") + c.output, folder);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.rfind(std::string("ombrix-thumbnailer: ") + c.message + ".", 0), 0u)
          << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line";
      EXPECT_EQ(folder.Names(), before);
      if (png_exists) {
        EXPECT_EQ(test::ReadFile(folder / "part.png"), old_png);
      }
    }
  }
}

ino_t InodeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each file step fails in turn, over an older thumbnail and into an empty OUTPUT that a
// thumbnail service made: the message names the file, the older thumbnail stays, an empty
// OUTPUT is left empty and is still the same file, and no temporary file is left.
TEST_F(ThumbnailerTest, AFailingStepLeavesTheOutputAsItWas) {
  enum Outputs { kOlder = 1, kEmpty = 2, kBoth = kOlder | kEmpty };
  struct Case {
    FileStep step;
    int error;
    int occurrence;
    bool in_relief;
    const char* message;
    int outputs;  // the kinds of OUTPUT the step is taken for
  } const cases[] = {
      {FileStep::Read, EIO, 1, true, ": I/O error 1005", kBoth},
      {FileStep::Close, EIO, 1, true, ": I/O error 1005", kOlder},
      {FileStep::Open, EACCES, 2, false, ": File access denied", kEmpty},
      {FileStep::Create, ENOSPC, 1, false, ": Disk full", kOlder},
      {FileStep::Write, ENOSPC, 1, false, ": Disk full", kBoth},
      {FileStep::Write, 0, 1, false, ": Disk full", kBoth},
      {FileStep::Close, EIO, 2, false, ": I/O error 1005", kBoth},
      {FileStep::Rename, EACCES, 1, false, ": File access denied", kOlder},
  };
  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({9, 8, 7})));
  for (const Outputs output : {kOlder, kEmpty}) {
    SCOPED_TRACE(output == kOlder ? "over an older thumbnail" : "into an empty OUTPUT");
    const Bytes old_png = output == kOlder ? Bytes(50, 0x33) : Bytes{};
    test::WriteFile(png_, old_png);
    const ino_t inode = InodeOf(png_);
    for (const Case& c : cases) {
      if ((c.outputs & output) == 0) continue;
      const std::string expected = (c.in_relief ? relief_ : png_) + c.message;
      SCOPED_TRACE(expected);
      file_faults::FailStep(c.step, c.error, c.occurrence);
      const EInOutError error = test::RefusalOf([&] { WriteReliefThumbnail(relief_, png_, 128); });
      file_faults::Clear();
      EXPECT_EQ(std::string(error.what()), expected);
      EXPECT_EQ(test::ReadFile(png_), old_png);
      if (output == kEmpty) {
        EXPECT_EQ(InodeOf(png_), inode);
      }
      EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"part.png", "part.rlf"}));
    }
  }
}

// A thumbnail service that made OUTPUT empty and keeps it open reads the picture through its own
// descriptor: it must land in that very file.
TEST_F(ThumbnailerTest, AnEmptyOutputHeldOpenIsFilledInPlace) {
  test::WriteFile(relief_, test::MakeRelief(test::AsymmetricBlock(false)));
  ConvertReliefPreview(relief_, folder_ / "part.bmp");
  test::WriteFile(png_, {});
  const ino_t inode = InodeOf(png_);
  const int held = ::open(png_.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  const Outcome run = RunThumbnailer("-s 256 part.rlf part.png", folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  Bytes seen(64 * 1024);
  const ssize_t count = ::pread(held, seen.data(), seen.size(), 0);
  ::close(held);
  ASSERT_GT(count, 0);
  seen.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(seen, test::ReadFile(png_));
  EXPECT_EQ(InodeOf(png_), inode);
  EXPECT_EQ(Decode(png_).pixels, Decode(folder_ / "part.bmp").pixels);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"part.bmp", "part.png", "part.rlf"}));
}

// From the command line: a relief one byte too short leaves an empty OUTPUT empty.
TEST_F(ThumbnailerTest, AShortReliefLeavesAnEmptyOutputEmpty) {
  test::WriteFile(png_, {});
  const ino_t inode = InodeOf(png_);
  test::WriteFile(relief_, Bytes(14403));
  const Outcome run = RunThumbnailer("-s 128 part.rlf part.png", folder_);
  EXPECT_EQ(run.status, 1);
  // The code as it is, and what it means in plain words after it.
  EXPECT_EQ(run.err,
            "ombrix-thumbnailer: part.rlf: I/O error 131. The file is too short to hold a preview: "
            "it is not a relief file, or it was cut short (copy it again).\n");
  EXPECT_EQ(test::ReadFile(png_), Bytes{});
  EXPECT_EQ(InodeOf(png_), inode);
}

TEST_F(ThumbnailerTest, WrongUsageWritesNothing) {
  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({1})));
  for (const char* arguments :
       {"", "part.rlf part.png", "-s part.rlf part.png", "-s 0 part.rlf part.png",
        "-s -64 part.rlf part.png", "-s +64 part.rlf part.png", "-s 64x part.rlf part.png",
        "-s '' part.rlf part.png", "--size= part.rlf part.png", "-s 64 part.rlf",
        "-s 64 part.rlf part.png extra", "-s 64 -q part.rlf part.png", "-s"}) {
    SCOPED_TRACE(arguments);
    const Outcome run = RunThumbnailer(arguments, folder_);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("ombrix-thumbnailer: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Try 'ombrix-thumbnailer --help'"), std::string::npos);
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"part.rlf"}));
  }
}

// A preview that does not compress: its thumbnail is larger than a few KiB.
Bytes NoisyBlock() {
  Bytes block(kPreviewSize);
  std::uint32_t state = 12345;
  for (auto& b : block) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
  return block;
}

// File managers end a thumbnailer that takes too long; whatever it was doing, nothing of it
// stays, and the older thumbnail is kept.
TEST_F(ThumbnailerTest, EndedFromOutsideOrByTheSizeLimitItLeavesNothingBehind) {
  test::WriteFile(relief_, test::MakeRelief(NoisyBlock()));
  const Bytes old_png(50, 0x44);
  test::WriteFile(png_, old_png);
  const std::string thumbnailer = ShellQuoted(OMBRIX_THUMBNAILER) + " -s 128 part.rlf part.png";

  // 4 blocks are 2 or 4 KiB, depending on the shell: less than this thumbnail either way.
  Outcome run = RunBare("ulimit -f 4; " + thumbnailer, folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrix-thumbnailer: part.png: Disk full. " +
                         std::string(PlainWords(EInOutError(kDiskFull))) + "\n");
  EXPECT_EQ(test::ReadFile(png_), old_png);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"part.png", "part.rlf"}));

  const std::string strace = test::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // Any signal whose default action ends the program, over an older thumbnail and over an empty
  // OUTPUT being filled in place, which is empty again.
  const std::pair<const char*, int> endings[] = {{"SIGTERM", 143}, {"SIGINT", 130},
                                                 {"SIGHUP", 129},  {"SIGUSR1", 138},
                                                 {"SIGALRM", 142}, {"SIGXCPU", 152}};
  for (const Bytes& older : {old_png, Bytes()}) {
    test::WriteFile(png_, older);
    for (const auto& [signal, status] : endings) {
      SCOPED_TRACE(testing::Message() << signal << (older.empty() ? ", in place" : ""));
      run = RunBare(
          "ulimit -c 0; " + ShellQuoted(strace) + " -f -qq -o /dev/null -e trace=write,writev -e " +
              "inject=write,writev:signal=" + signal + ":when=1 " + thumbnailer + "; echo $?",
          folder_);
      EXPECT_EQ(run.out, std::to_string(status) + "\n") << run.err;
      EXPECT_EQ(test::ReadFile(png_), older);
      EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"part.png", "part.rlf"}));
    }
  }
}

// Replaced or filled in place (when empty), an OUTPUT whose bits let nobody write it is kept.
TEST_F(ThumbnailerTest, AThumbnailNobodyMayWriteIsKeptEvenFromRoot) {
  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({3})));
  for (const Bytes& old_png : {Bytes(50, 0x55), Bytes()}) {
    SCOPED_TRACE(old_png.size());
    std::remove(png_.c_str());
    test::WriteFile(png_, old_png);
    ASSERT_EQ(::chmod(png_.c_str(), 0444), 0);
    const Outcome run = RunThumbnailer("-s 64 part.rlf part.png", folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrix-thumbnailer: part.png: File access denied.\n");
    EXPECT_EQ(test::ReadFile(png_), old_png);
  }
}

TEST_F(ThumbnailerTest, MessagesShowNamesEscapedAndReportLostOutput) {
  Outcome run = RunThumbnailer("-s 64 " + ShellQuoted("\x1B]0;x\a\n.rlf") + " out.png", folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrix-thumbnailer: $'\\033]0;x\\a\\n.rlf': File not found.\n");

  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({3})));
  run = RunThumbnailer("-s 64 part.rlf " + ShellQuoted("\xFF/out.png"), folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrix-thumbnailer: $'\\377/out.png': Invalid filename. " +
                         std::string(PlainWords(EInOutError(kInvalidFilename))) + "\n");

  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    run = RunBare(ShellQuoted(OMBRIX_THUMBNAILER) + " " + option + " >/dev/full", folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrix-thumbnailer: write error: No space left on device\n");
  }
}

// A key file's groups and keys: {"[Group]" -> {key -> value}}.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

KeyFile ParseKeyFile(const std::string& path) {
  KeyFile file;
  std::istringstream lines(test::ReadText(path));
  std::string line, group;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      EXPECT_EQ(line.back(), ']') << line;
      group = line;
      EXPECT_EQ(file.count(group), 0u) << "group twice: " << line;
      file[group];
      continue;
    }
    const auto equals = line.find('=');
    EXPECT_FALSE(group.empty()) << "key before any group: " << line;
    EXPECT_NE(equals, std::string::npos) << "not a key: " << line;
    if (equals == std::string::npos) continue;
    EXPECT_TRUE(file[group].emplace(line.substr(0, equals), line.substr(equals + 1)).second)
        << "key twice: " << line;
  }
  return file;
}

// Splits an Exec value into words, honouring double quotes (the only quoting it uses).
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (const char c : exec) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// cmake --install into a prefix with a space in its name, then everything a file manager reads
// from there, read the way it reads it.
TEST(ThumbnailerInstallTest, InstalledFilesParseAndNameEachOther) {
  test::ScratchFolder folder;
  const std::string prefix = folder / "a prefix";
  const std::string install = ShellQuoted(OMBRIX_CMAKE) + " --install " +
                              ShellQuoted(OMBRIX_BUILD_DIR) + " --prefix " + ShellQuoted(prefix) +
                              " >" + ShellQuoted(folder / "log") + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << test::ReadText(folder / "log");

  const std::string program = prefix + "/bin/ombrix-thumbnailer";
  const std::string entry = prefix + "/share/thumbnailers/ombrix.thumbnailer";
  const std::string mime_xml = prefix + "/share/mime/packages/ombrix-relief.xml";
  const std::string desktop = prefix + "/share/applications/ombrix.desktop";
  for (const std::string& path : {program, entry, mime_xml, desktop})
    ASSERT_TRUE(test::Exists(path)) << path;
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);

  // The MIME type: well-formed XML declaring one type for *.rlf.
  std::vector<std::string> types, globs;
  {
    QXmlStreamReader xml(QByteArray::fromStdString(test::ReadText(mime_xml)));
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == QLatin1String("mime-type"))
        types.push_back(xml.attributes().value("type").toString().toStdString());
      if (xml.name() == QLatin1String("glob"))
        globs.push_back(xml.attributes().value("pattern").toString().toStdString());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  }
  ASSERT_EQ(types.size(), 1u);
  const std::string mime_type = types[0];
  EXPECT_EQ(globs, std::vector<std::string>{"*.rlf"});

  // The MIME database tool takes the file and files *.rlf under the type.
  const std::string update = "update-mime-database " + ShellQuoted(prefix + "/share/mime") + " >" +
                             ShellQuoted(folder / "log") + " 2>&1";
  ASSERT_EQ(std::system(update.c_str()), 0) << test::ReadText(folder / "log");
  EXPECT_TRUE(test::Exists(prefix + "/share/mime/" + mime_type + ".xml"));
  EXPECT_NE(test::ReadText(prefix + "/share/mime/globs").find(mime_type + ":*.rlf"),
            std::string::npos);

  // The thumbnailer entry names the installed program and the type; so does the desktop entry.
  KeyFile thumbnailer = ParseKeyFile(entry);
  ASSERT_EQ(thumbnailer.count("[Thumbnailer Entry]"), 1u);
  auto& keys = thumbnailer["[Thumbnailer Entry]"];
  EXPECT_EQ(keys["TryExec"], program);
  EXPECT_EQ(keys["MimeType"], mime_type + ";");
  const std::vector<std::string> exec = ExecWords(keys["Exec"]);
  EXPECT_EQ(exec, (std::vector<std::string>{program, "-s", "%s", "%i", "%o"}));
  KeyFile application = ParseKeyFile(desktop);
  // Opens reliefs only: an entry for folders would make Ombrix the program that opens every
  // folder on a desktop where nothing ranks higher.
  EXPECT_EQ(application["[Desktop Entry]"]["MimeType"], mime_type + ";");
  // "Open with" hands the chosen files to the window.
  EXPECT_EQ(ExecWords(application["[Desktop Entry]"]["Exec"]),
            (std::vector<std::string>{"ombrix", "%F"}));

  // The file managers' menu entries, each where and how its file manager reads it: offered on
  // reliefs and folders, handing the selection to the window as "Open with" does.
  struct MenuEntry {
    std::string path, group, types_key, exec_group;
  };
  const MenuEntry menu_entries[] = {
      {"/share/kio/servicemenus/ombrix.desktop", "[Desktop Entry]", "MimeType",
       "[Desktop Action ombrixConvert]"},
      {"/share/file-manager/actions/ombrix.desktop", "[X-Action-Profile reliefs_and_folders]",
       "MimeTypes", "[X-Action-Profile reliefs_and_folders]"},
      {"/share/nemo/actions/ombrix.nemo_action", "[Nemo Action]", "Mimetypes", "[Nemo Action]"},
  };
  for (const MenuEntry& menu : menu_entries) {
    SCOPED_TRACE(menu.path);
    ASSERT_TRUE(test::Exists(prefix + menu.path));
    KeyFile keys = ParseKeyFile(prefix + menu.path);
    EXPECT_EQ(keys[menu.group][menu.types_key], mime_type + ";inode/directory;");
    EXPECT_EQ(ExecWords(keys[menu.exec_group]["Exec"]), (std::vector<std::string>{"ombrix", "%F"}));
  }

  // And run as a file manager runs it: the Exec line with the size and files put in.
  test::WriteFile(folder / "shown.rlf", test::MakeRelief(test::AsymmetricBlock(true)));
  std::string command = ShellQuoted(exec[0]);
  for (std::size_t i = 1; i < exec.size(); ++i) {
    const std::map<std::string, std::string> fields = {
        {"%s", "256"}, {"%i", folder / "shown.rlf"}, {"%o", folder / "shown.png"}};
    command += " " + ShellQuoted(fields.count(exec[i]) ? fields.at(exec[i]) : exec[i]);
  }
  const Outcome run = RunBare(command, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  ConvertReliefPreview(folder / "shown.rlf", folder / "shown.bmp");
  EXPECT_EQ(Decode(folder / "shown.png").pixels, Decode(folder / "shown.bmp").pixels);
}

}  // namespace
}  // namespace ombrix

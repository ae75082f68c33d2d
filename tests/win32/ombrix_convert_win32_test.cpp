// ombrix-convert.exe as a Windows user runs it: names in UTF-16 on the command line, messages in
// UTF-8 on a redirected output, and Ctrl+C in the middle of a batch.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

std::wstring Wide(const std::string& text) {
  return test::FsPath(text).wstring();
}

// One argument as the C runtime's parser reads it back (no argument here holds a quote).
std::wstring Quoted(const std::string& argument) {
  return L"\"" + Wide(argument) + L"\"";
}

class InheritedFile {
 public:
  explicit InheritedFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    handle_ = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~InheritedFile() { ::CloseHandle(handle_); }
  InheritedFile(const InheritedFile&) = delete;
  InheritedFile& operator=(const InheritedFile&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A running ombrix-convert.exe in `folder`, its output and errors going to files there.
class Conversion {
 public:
  Conversion(const test::ScratchFolder& folder, const std::vector<std::string>& arguments,
             DWORD flags = 0)
      : Conversion(folder, CommandLine(arguments), flags) {}
  // Any command line, run in `folder` with the same output files.
  Conversion(const test::ScratchFolder& folder, std::wstring command_line, DWORD flags = 0)
      : folder_(folder) {
    const InheritedFile out(folder / ".out"), err(folder / ".err");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    const std::wstring folder_name = Wide(folder.path());
    started_ = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                                nullptr, folder_name.c_str(), &startup, &process_);
  }
  ~Conversion() {
    if (!started_) return;
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  static std::wstring CommandLine(const std::vector<std::string>& arguments) {
    std::wstring command_line = Quoted(OMBRIX_CONVERT);
    for (const std::string& argument : arguments) command_line += L" " + Quoted(argument);
    return command_line;
  }

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }
  bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // Waits for the end; the exit status, what it wrote on its output and on its errors.
  test::CommandOutcome Finish() {
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process_.hProcess, &status);
    test::CommandOutcome outcome{static_cast<int>(status), test::ReadText(folder_ / ".out"),
                                 test::ReadText(folder_ / ".err")};
    ::DeleteFileW(Wide(folder_ / ".out").c_str());
    ::DeleteFileW(Wide(folder_ / ".err").c_str());
    return outcome;
  }

 private:
  const test::ScratchFolder& folder_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

test::CommandOutcome Convert(const test::ScratchFolder& folder,
                             const std::vector<std::string>& arguments) {
  Conversion conversion(folder, arguments);
  EXPECT_TRUE(conversion.started());
  return conversion.Finish();
}

TEST(OmbrixConvertWin32Test, TakesNamesBeyondAsciiAndReportsThemInUtf8) {
  test::ScratchFolder folder;
  const std::string cafe = "caf\xC3\xA9.rlf", model = "\xE6\xA8\xA1\xE5\x9E\x8B.rlf";
  const std::string bear = "\xF0\x9F\x90\xBB.rlf";  // missing
  test::WriteFile(folder / cafe, test::MakeRelief(test::BlockOf({10, 20})));
  test::WriteFile(folder / model, test::MakeRelief(test::BlockOf({200})));

  const test::CommandOutcome run = Convert(folder, {"-k", cafe, bear, model});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Redirected output is text in UTF-8, with the system's line ends.
  EXPECT_EQ(run.err, "ombrix-convert: " + bear + ": File not found.\r\n");
  EXPECT_EQ(test::ReadFile(folder / "caf\xC3\xA9.bmp"), test::ModelBitmap(test::BlockOf({10, 20})));
  EXPECT_EQ(test::ReadFile(folder / "\xE6\xA8\xA1\xE5\x9E\x8B.bmp"),
            test::ModelBitmap(test::BlockOf({200})));
}

TEST(OmbrixConvertWin32Test, OptionsAndExitStatusAsOnLinux) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "a.rlf", test::MakeRelief(test::BlockOf({1})));
  EXPECT_EQ(Convert(folder, {"--", "a.rlf"}).status, 0);
  EXPECT_TRUE(test::Exists(folder / "a.bmp"));
  test::WriteFile(folder / "a.bmp", test::OldBitmap(3));
  EXPECT_EQ(Convert(folder, {"a.rlf"}).status, 0)
      << "a bitmap named without its folder is replaced";
  EXPECT_EQ(test::ReadFile(folder / "a.bmp"), test::ModelBitmap(test::BlockOf({1})));

  const test::CommandOutcome version = Convert(folder, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ombrix-convert ") + OMBRIX_VERSION + "\r\n");
  // Help as Windows' own programs are asked for it too.
  for (const char* option : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(option);
    const test::CommandOutcome help = Convert(folder, {option, "a.rlf"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("Usage: ombrix-convert"), 0u);
  }
  for (const auto& arguments : {std::vector<std::string>{}, {"-k"}, {"--bogus", "a.rlf"}}) {
    const test::CommandOutcome wrong = Convert(folder, arguments);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err.find("ombrix-convert: "), 0u);
    EXPECT_NE(wrong.err.find("\r\nTry 'ombrix-convert --help' for more information.\r\n"),
              std::string::npos);
    EXPECT_EQ(wrong.err.find("Usage:"), std::string::npos);
  }
}

// cmd.exe passes wildcards on as typed: the program expands them as console programs do, each
// pattern's matches sorted by name whatever their letter case.
TEST(OmbrixConvertWin32Test, ExpandsWildcardsTypedInCmd) {
  test::ScratchFolder folder;
  ASSERT_TRUE(::CreateDirectoryW(Wide(folder / "sub").c_str(), nullptr));
  for (const char* relief : {"good.rlf", "sub/e.rlf"})
    test::WriteFile(folder / relief, test::MakeRelief(test::BlockOf({80})));
  const std::string kTooShort =
      "I/O error 131. The file is too short to hold a preview: it is not a relief file, or it "
      "was cut short (copy it again).\r\n";
  for (const char* broken : {"c.rlf", "B.rlf", "a.rlf", "d.txt"})
    test::WriteFile(folder / broken, {1});

  Conversion conversion(folder, L"cmd.exe /c \"" + Quoted(OMBRIX_CONVERT) +
                                    L" -k *.rlf ?.txt *.xyz sub\\*.rlf sub\"");
  ASSERT_TRUE(conversion.started());
  const test::CommandOutcome run = conversion.Finish();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "ombrix-convert: a.rlf: " + kTooShort + "ombrix-convert: B.rlf: " + kTooShort +
                "ombrix-convert: c.rlf: " + kTooShort + "ombrix-convert: d.txt: " + kTooShort +
                "ombrix-convert: *.xyz: No file matches this pattern.\r\n"
                "ombrix-convert: sub: Is a folder; give -r to convert the reliefs inside.\r\n");
  EXPECT_TRUE(test::Exists(folder / "good.bmp"));
  EXPECT_TRUE(test::Exists(folder / "sub/e.bmp"));
}

// Refusals whose message alone does not say what to do are followed by plain words: a quote
// after a backslash that took the rest of the line into one name, and a read-only bitmap.
TEST(OmbrixConvertWin32Test, ExplainsRefusalsInPlainWords) {
  test::ScratchFolder folder;
  ASSERT_TRUE(::CreateDirectoryW(Wide(folder / "sub").c_str(), nullptr));
  test::WriteFile(folder / "a.rlf", test::MakeRelief(test::BlockOf({80})));
  test::WriteFile(folder / "ro.rlf", test::MakeRelief(test::BlockOf({80})));
  test::WriteFile(folder / "ro.bmp", test::OldBitmap(7));
  ASSERT_TRUE(::SetFileAttributesW(Wide(folder / "ro.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* name;
    std::wstring arguments;  // as typed after the program's name
    std::string err;
  } const cases[] = {
      {"a quote after a backslash", L"\"sub\\\" a.rlf",
       "ombrix-convert: sub\" a.rlf: I/O error 123. Windows does not allow the name: it holds one "
       "of \" * ? < > | or a : out of place. On a command line a quote right after a backslash "
       "(\"C:\\dir\\\" next.rlf) is taken into the name, and the rest of the line with it: leave "
       "that backslash out.\r\n"},
      {"a read-only bitmap", L"ro.rlf",
       "ombrix-convert: ro.bmp: File access denied. The file is read-only: clear \"Read-only\" in "
       "its Properties (or delete it) and try again.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion conversion(folder, Quoted(OMBRIX_CONVERT) + L" " + c.arguments);
    ASSERT_TRUE(conversion.started());
    const test::CommandOutcome run = conversion.Finish();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(test::Exists(folder / "a.bmp"));
  EXPECT_EQ(test::ReadFile(folder / "ro.bmp"), test::OldBitmap(7));
  ::SetFileAttributesW(Wide(folder / "ro.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The files below `name` in `folder`, by their paths from it with "/" between folders.
std::vector<std::string> FilesBelow(const test::ScratchFolder& folder, const std::string& name) {
  std::vector<std::string> files;
  const std::filesystem::path top = test::FsPath(folder.path());
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(test::FsPath(folder / name)))
    if (!entry.is_directory()) {
      const std::u8string name = entry.path().lexically_relative(top).generic_u8string();
      files.emplace_back(name.begin(), name.end());
    }
  std::sort(files.begin(), files.end());
  return files;
}

// -o DIR: a folder given with -r is mirrored below DIR by its last name (its contents straight
// in for "."), files named or matched by a pattern go in by their names, and nothing is written
// beside the reliefs.
TEST(OmbrixConvertWin32Test, PutsBitmapsIntoTheOutputFolder) {
  test::ScratchFolder folder;
  for (const char* name : {"lib", "lib/models", "lib/models/a", "loose"})
    ASSERT_TRUE(::CreateDirectoryW(Wide(folder / name).c_str(), nullptr));
  for (const char* relief :
       {"lib/models/a/x.rlf", "lib/models/z.RLF", "loose/p.rlf", "loose/q.rlf"})
    test::WriteFile(folder / relief, test::MakeRelief(test::BlockOf({80, 250})));
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> bitmaps;
  } const cases[] = {
      {{"-r", "-o", "out", "lib\\models"}, {"out/models/a/x.bmp", "out/models/z.bmp"}},
      {{"-r", "--output-dir=out/", "lib/models/."}, {"out/a/x.bmp", "out/z.bmp"}},
      {{"-o", "out", "loose\\*.rlf"}, {"out/p.bmp", "out/q.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::filesystem::remove_all(test::FsPath(folder / "out"));
    ASSERT_TRUE(::CreateDirectoryW(Wide(folder / "out").c_str(), nullptr));
    const test::CommandOutcome run = Convert(folder, c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesBelow(folder, "out"), c.bitmaps);
    EXPECT_EQ(test::ReadFile(folder / c.bitmaps[0]), test::ModelBitmap(test::BlockOf({80, 250})));
  }
  EXPECT_EQ(FilesBelow(folder, "lib"),
            (std::vector<std::string>{"lib/models/a/x.rlf", "lib/models/z.RLF"}));
}

// Names that differ only in letter case give one bitmap in the output folder: the later relief
// fails in its place, with the same message and stop whatever the workers, and the earlier one's
// bitmap stays.
TEST(OmbrixConvertWin32Test, ReliefsGivingOneBitmapInTheOutputFolderFailInTurn) {
  test::ScratchFolder folder;
  for (const char* name : {"one", "one/Models", "two", "two/models"})
    ASSERT_TRUE(::CreateDirectoryW(Wide(folder / name).c_str(), nullptr));
  for (int k = 0; k < 10; ++k) {
    test::WriteFile(folder / ("one/Models/f" + std::to_string(k) + ".rlf"),
                    test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k), 250})));
    test::WriteFile(folder / ("two/models/g" + std::to_string(k) + ".rlf"),
                    test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k), 250})));
  }
  test::WriteFile(folder / "one/Models/m.rlf", test::MakeRelief(test::BlockOf({100, 250})));
  test::WriteFile(folder / "two/models/M.RLF", test::MakeRelief(test::BlockOf({200, 250})));
  test::WriteFile(folder / "two/models/n.rlf", test::MakeRelief(test::BlockOf({210, 250})));
  std::vector<std::string> in_turn[2];  // by -k
  for (const char* workers : {"-j1", "-j4", ""}) {
    for (const bool keep_going : {false, true}) {
      SCOPED_TRACE(std::string(workers) + (keep_going ? " -k" : ""));
      std::filesystem::remove_all(test::FsPath(folder / "out"));
      ASSERT_TRUE(::CreateDirectoryW(Wide(folder / "out").c_str(), nullptr));
      std::vector<std::string> arguments = {"-r", "-o", "out", "one\\Models", "two\\models"};
      if (*workers != '\0') arguments.insert(arguments.begin(), workers);
      if (keep_going) arguments.insert(arguments.begin(), "-k");
      const test::CommandOutcome run = Convert(folder, arguments);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "ombrix-convert: two\\models\\M.RLF: An earlier relief gives the same bitmap; not "
                "written.\r\n");
      EXPECT_EQ(test::ReadFile(folder / "out/Models/m.bmp"),
                test::ModelBitmap(test::BlockOf({100, 250})));
      // Without -k the batch ends there: n.rlf comes after M.RLF.
      const std::vector<std::string> files = FilesBelow(folder, "out");
      EXPECT_EQ(files.size(), keep_going ? 22u : 21u);
      if (std::string(workers) == "-j1") in_turn[keep_going] = files;
      EXPECT_EQ(files, in_turn[keep_going]);
    }
  }
}

// In the output folder as beside the reliefs: a bitmap already right stays the same file with
// its time, also with -u; a picture of the user's own is kept; a file at the name of a folder to
// be mirrored fails the reliefs that would go through it. A missing output folder is wrong usage.
TEST(OmbrixConvertWin32Test, TheOutputFolderKeepsWhatIsRightAndWhatIsTheUsers) {
  test::ScratchFolder folder;
  for (const char* name : {"lib", "out"})
    ASSERT_TRUE(::CreateDirectoryW(Wide(folder / name).c_str(), nullptr));
  test::WriteFile(folder / "lib/a.rlf", test::MakeRelief(test::BlockOf({80, 250})));
  test::WriteFile(folder / "own.rlf", test::MakeRelief(test::BlockOf({90, 250})));
  ASSERT_EQ(Convert(folder, {"-o", "out", "lib\\a.rlf"}).err, "");
  const auto identity = [&](const std::string& path) {
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    return std::make_tuple(information.nFileIndexHigh, information.nFileIndexLow,
                           information.ftLastWriteTime.dwHighDateTime,
                           information.ftLastWriteTime.dwLowDateTime);
  };
  const auto first = identity(folder / "out/a.bmp");
  for (const char* update : {"-k", "-u"}) {
    SCOPED_TRACE(update);
    const test::CommandOutcome run = Convert(folder, {update, "-o", "out", "lib\\a.rlf"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(identity(folder / "out/a.bmp"), first);
  }

  const Bytes own(5'000, 0x42);
  test::WriteFile(folder / "out/own.bmp", own);
  test::WriteFile(folder / "out/lib", {1});
  const test::CommandOutcome run = Convert(folder, {"-k", "-r", "-o", "out", "own.rlf", "lib"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "ombrix-convert: out\\own.bmp: Not a bitmap that Ombrix wrote; left as it is.\r\n"
            "ombrix-convert: out\\lib: A file or a link has the name of the bitmap's folder; left "
            "as it is.\r\n");
  EXPECT_EQ(test::ReadFile(folder / "out/own.bmp"), own);
  EXPECT_EQ(FilesBelow(folder, "lib"), std::vector<std::string>{"lib/a.rlf"});

  for (const char* missing : {"nope", "out\\lib"}) {
    SCOPED_TRACE(missing);
    const test::CommandOutcome wrong = Convert(folder, {"-o", missing, "own.rlf"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err.find("ombrix-convert: output folder '" + std::string(missing) + "' "), 0u)
        << wrong.err;
  }
  EXPECT_FALSE(test::Exists(folder / "nope"));
}

// On a console the message is UTF-16 text: the name reads right whatever the code page.
TEST(OmbrixConvertWin32Test, ShowsNamesBeyondAsciiOnTheConsole) {
  test::ScratchFolder folder;
  // A batch long enough for this test to join the program's console while it runs, ending in
  // a missing file.
  std::wstring command_line = Quoted(OMBRIX_CONVERT) + L" -k";
  test::WriteFile(folder / "r0.rlf", test::MakeRelief(test::BlockOf({1})));
  for (int i = 1; i < 100; ++i) {
    const std::string name = "r" + std::to_string(i) + ".rlf";
    ASSERT_TRUE(
        ::CreateHardLinkW(Wide(folder / name).c_str(), Wide(folder / "r0.rlf").c_str(), nullptr));
    command_line += L" " + Wide(name);
  }
  const std::string bear = "\xF0\x9F\x90\xBB-caf\xC3\xA9.rlf";
  command_line += L" " + Quoted(bear);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const std::wstring folder_name = Wide(folder.path());
  // Its own console, without a window; read once the program has ended.
  ASSERT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, folder_name.c_str(), &startup, &process));
  ::FreeConsole();
  bool attached = false;
  while (!(attached = ::AttachConsole(process.dwProcessId)) &&
         ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
    ::Sleep(1);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_TRUE(attached);
  EXPECT_EQ(status, 1u);

  const HANDLE screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO information;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &information));
  std::wstring line(static_cast<std::size_t>(information.dwSize.X), L' ');
  DWORD read = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                            COORD{0, 0}, &read));
  ::CloseHandle(screen);
  ::FreeConsole();
  line.resize(read);
  line.erase(line.find_last_not_of(L' ') + 1);
  EXPECT_EQ(line, L"ombrix-convert: " + Wide(bear) + L": File not found.");
}

// Ctrl+C ends the program at once, in the middle of a batch; the temporary file of the bitmap
// in hand must go with it.
TEST(OmbrixConvertWin32Test, CtrlCInTheMiddleOfABatchLeavesNoTemporaryFile) {
  // The event reaches the processes of one console: the program gets one of its own (without a
  // window), and this test joins it to press Ctrl+C there, ignoring the event itself (only once
  // the program has started: it would inherit that).
  constexpr int kReliefs = 300;
  int temporaries_seen = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test::ScratchFolder folder;
    std::vector<std::string> reliefs = {"r0.rlf"};
    test::WriteFile(folder / reliefs[0], test::MakeRelief(test::BlockOf({7, 9})));
    for (int i = 1; i < kReliefs; ++i) {  // links: quick to make, and each a relief of its own
      reliefs.push_back("r" + std::to_string(i) + ".rlf");
      ASSERT_TRUE(::CreateHardLinkW(Wide(folder / reliefs.back()).c_str(),
                                    Wide(folder / reliefs[0]).c_str(), nullptr));
    }
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    Conversion conversion(folder, reliefs, CREATE_NO_WINDOW);
    ASSERT_TRUE(conversion.started());
    ::FreeConsole();
    while (!::AttachConsole(conversion.id()) && conversion.Running()) ::Sleep(1);
    ::SetConsoleCtrlHandler(nullptr, TRUE);

    // Strike as soon as a temporary file is seen, or after the tenth bitmap at the latest.
    const std::wstring pattern = Wide(folder.path()) + L"\\*";
    bool struck = false;
    while (!struck && conversion.Running()) {
      WIN32_FIND_DATAW found;
      const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
      int bitmaps = 0;
      bool temporary = false;
      if (search != INVALID_HANDLE_VALUE) {
        do {
          const std::wstring name = found.cFileName;
          temporary = temporary || name.starts_with(L".ombrix-");
          bitmaps += name.ends_with(L".bmp");
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
      }
      if (temporary || bitmaps >= 10) {
        temporaries_seen += temporary;
        struck = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        ASSERT_TRUE(struck) << ::GetLastError();
      }
    }
    const test::CommandOutcome run = conversion.Finish();
    ::FreeConsole();
    EXPECT_EQ(static_cast<DWORD>(run.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    int bitmaps = 0;
    for (const std::string& name : folder.Names()) {
      EXPECT_FALSE(name.starts_with(".ombrix-")) << name << " was left behind";
      bitmaps += name.ends_with(".bmp");
    }
    EXPECT_LT(bitmaps, kReliefs) << "the batch was over before Ctrl+C";
  }
  // How often a temporary file was in sight when Ctrl+C came: 1 to 3 of 3 in runs here.
  RecordProperty("temporary_files_seen_of_3", temporaries_seen);
}

}  // namespace
}  // namespace ombrix

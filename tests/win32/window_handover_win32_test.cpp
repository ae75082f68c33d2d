// ombrix.exe started as Explorer, "Open with" and cmd.exe start it, once per file or all at once,
// and Explorer's command handing a list over: one window per desktop session, every file
// converted.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session/window_handover_win32.h"
#include "tests/test_support.h"

namespace {

namespace test = ombrix::test;
using namespace std::chrono_literals;

// The program's window class, as windows are counted by it.
constexpr wchar_t kWindowClass[] = L"TMainForm";
// Starts on a loaded machine under Wine take seconds each, and a window's first batch waits
// for all of them: the waits are generous, and end as soon as what they wait for is there.
constexpr auto kPatience = 180s;

std::wstring Wide(const std::string& text) {
  return test::FsPath(text).wstring();
}

// ombrix.exe, beside this test program.
std::wstring Program() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"ombrix.exe";
}

// Handles this thread's messages (a stand-in window is asked from other processes) until `done`
// holds; false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

std::wstring ImageOf(DWORD process_id) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return {};
  wchar_t image[MAX_PATH];
  DWORD length = MAX_PATH;
  const bool known = QueryFullProcessImageNameW(process, 0, image, &length);
  CloseHandle(process);
  return known ? std::wstring(image, length) : std::wstring();
}

// The top-level windows of the program's class that ombrix.exe processes show.
std::vector<HWND> ProgramWindows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM found) {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (std::wstring(name) == kWindowClass && process != GetCurrentProcessId()) {
          const std::wstring image = ImageOf(process);
          if (_wcsicmp(image.substr(image.find_last_of(L'\\') + 1).c_str(), L"ombrix.exe") == 0)
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Closes `window` as its user would, and waits for its program's end (ending it if it will not).
void CloseProgramWindow(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_id);
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (!process) return;
  if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

// The next test starts with no window in the session.
void CloseProgramWindows() {
  for (HWND window : ProgramWindows()) CloseProgramWindow(window);
}

// A running ombrix.exe with `arguments`, started in `folder` (as Explorer and cmd.exe start it,
// with names relative to it); created suspended when asked, so that many can start at once, or
// with no standard streams at all, as from the Run box or a shortcut.
class Started {
 public:
  enum class Streams { kInherited, kNone };

  Started(const test::ScratchFolder& folder, const std::vector<std::string>& arguments,
          bool suspended = false, Streams streams = Streams::kInherited) {
    std::wstring command_line = L"\"" + Program() + L"\"";
    for (const std::string& argument : arguments) command_line += L" \"" + Wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (streams == Streams::kNone) startup.dwFlags = STARTF_USESTDHANDLES;  // all of them null
    const std::wstring folder_name = Wide(folder.path());
    started_ = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                              suspended ? CREATE_SUSPENDED : 0, nullptr, folder_name.c_str(),
                              &startup, &process_);
  }
  ~Started() {
    if (!started_) return;
    for (HWND window : ProgramWindows()) {
      DWORD process_id = 0;
      GetWindowThreadProcessId(window, &process_id);
      if (process_id == id()) CloseProgramWindow(window);
    }
    if (Running()) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }
  void Resume() const { ResumeThread(process_.hThread); }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit status once the program has ended within `patience`.
  std::optional<DWORD> Ended(std::chrono::milliseconds patience) const {
    if (!WaitUntil([this] { return !Running(); }, patience)) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// Reliefs made in a folder, each with a picture of its own, and the bitmaps they must give.
class Reliefs {
 public:
  explicit Reliefs(const test::ScratchFolder& folder) : folder_(folder) {}

  // Writes the relief `name` (a path in the folder, its folders made as needed).
  void Add(const std::string& name) {
    const auto shade = static_cast<std::uint8_t>(7 * expected_.size() + 1);
    const test::Bytes block = test::BlockOf({shade, 60, 200, 255});
    std::filesystem::create_directories(test::FsPath(folder_ / name).parent_path());
    test::WriteFile(folder_ / name, test::MakeRelief(block));
    expected_[name.substr(0, name.rfind('.')) + ".bmp"] = test::ModelBitmap(block);
  }

  // Waits until every bitmap is there, written in full and exactly as the model says.
  ::testing::AssertionResult AllConverted() const {
    std::string missing;
    const bool all = WaitUntil([&] {
      missing.clear();
      for (const auto& [bitmap, bytes] : expected_) {
        if (!Holds(folder_ / bitmap, bytes)) missing += " " + bitmap;
      }
      return missing.empty();
    });
    if (all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not converted as the model says:" << missing;
  }

 private:
  // A bitmap still being written may not be open to others yet.
  static bool Holds(const std::string& path, const test::Bytes& bytes) {
    try {
      return test::Exists(path) && test::ReadFile(path) == bytes;
    } catch (const std::exception&) {
      return false;
    }
  }

  const test::ScratchFolder& folder_;
  std::map<std::string, test::Bytes> expected_;
};

class WindowHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseProgramWindows(); }
  void TearDown() override { CloseProgramWindows(); }

  test::ScratchFolder folder;  // first: the programs working in it end before it goes
  Reliefs reliefs{folder};
};

TEST_F(WindowHandoverTest, ASecondStartHandsItsFilesAndAFolderToTheRunningWindow) {
  for (const char* name : {"a.rlf", "b c.rlf", "lib/c.RLF", "lib/deep/d.rlf", "lib/deep/er/e.rlf"})
    reliefs.Add(name);
  test::WriteFile(folder / "lib/notes.txt", {1, 2, 3});
  const Started first(folder, {"a.rlf"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitUntil([&] { return test::Exists(folder / "a.bmp"); }));

  // Names relative to the folder it starts in, one with a space (quoted on its command line).
  const Started second(folder, {"b c.rlf", "lib"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.Ended(60s), 0u) << "the second start did not hand its files over";
  EXPECT_TRUE(reliefs.AllConverted());
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(ProgramWindows().size(), 1u);
  EXPECT_FALSE(test::Exists(folder / "lib/notes.bmp"));
}

TEST_F(WindowHandoverTest, FifteenStartsAtOnceEndInOneWindowWithEveryFileConverted) {
  // As Explorer starts its command for fifteen selected items: fourteen with two files each and
  // one with a folder tree, all let go at the same moment.
  std::vector<std::vector<std::string>> arguments;
  for (int start = 0; start < 14; ++start) {
    const std::string name = "s" + std::to_string(start);
    reliefs.Add(name + "a.rlf");
    reliefs.Add(name + "b.RLF");
    arguments.push_back({name + "a.rlf", name + "b.RLF"});
  }
  for (const char* name : {"tree/t.rlf", "tree/one/u.rlf", "tree/one/two/v.rlf"}) reliefs.Add(name);
  arguments.insert(arguments.begin() + 7, std::vector<std::string>{"tree"});

  std::vector<std::unique_ptr<Started>> starts;
  for (const auto& start_arguments : arguments) {
    starts.push_back(std::make_unique<Started>(folder, start_arguments, true));
    ASSERT_TRUE(starts.back()->started());
  }
  for (const auto& start : starts) start->Resume();

  EXPECT_TRUE(reliefs.AllConverted());
  const auto running = [&] {
    return std::count_if(starts.begin(), starts.end(),
                         [](const auto& start) { return start->Running(); });
  };
  EXPECT_TRUE(WaitUntil([&] { return running() <= 1; })) << running() << " still run";
  EXPECT_EQ(running(), 1);
  for (std::size_t index = 0; index < starts.size(); ++index) {
    SCOPED_TRACE(index);
    if (!starts[index]->Running()) {
      EXPECT_EQ(starts[index]->Ended(0s), 0u);
    }
  }
  EXPECT_EQ(ProgramWindows().size(), 1u);
}

// Stands in for the session's window from an earlier start that is gone, closing or hung: it
// is registered as the window, and takes no files.
class EarlierWindow {
 public:
  enum class State { kGone, kClosing, kHung };

  explicit EarlierWindow(State state) {
    if (state == State::kHung) {
      // Made on a thread of its own that then handles no message: the system calls it hung.
      HWND made = nullptr;
      const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      hung_ = std::thread([&made, ready, this] {
        made = Make();
        SetEvent(ready);
        WaitForSingleObject(release_, INFINITE);
        DestroyWindow(made);
      });
      WaitForSingleObject(ready, INFINITE);
      CloseHandle(ready);
      window_ = made;
      handover_.HandOver({});
      handover_.Register(window_);
      return;
    }
    window_ = Make();
    handover_.HandOver({});
    handover_.Register(window_);
    if (state == State::kGone) DestroyWindow(window_);
  }
  ~EarlierWindow() {
    if (hung_.joinable()) {
      SetEvent(release_);
      hung_.join();
      CloseHandle(release_);
    } else if (IsWindow(window_)) {
      DestroyWindow(window_);
    }
  }
  EarlierWindow(const EarlierWindow&) = delete;
  EarlierWindow& operator=(const EarlierWindow&) = delete;

 private:
  static HWND Make() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_COPYDATA) return LRESULT{FALSE};
      return DefWindowProcW(window, message, wParam, lParam);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"EarlierWindow";
    RegisterClassW(&window_class);
    return CreateWindowExW(0, L"EarlierWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }

  TWindowHandover handover_;  // keeps the session's objects, and the window in them
  HWND window_ = nullptr;
  std::thread hung_;
  HANDLE release_ = nullptr;
};

TEST_F(WindowHandoverTest, AStartWhoseWindowClosedOrHungConvertsItsFilesAndTakesItsPlace) {
  reliefs.Add("b.rlf");
  reliefs.Add("c.rlf");
  const std::pair<EarlierWindow::State, const char*> states[] = {
      {EarlierWindow::State::kGone, "gone"},
      {EarlierWindow::State::kClosing, "closing"},
      {EarlierWindow::State::kHung, "hung"}};
  for (const auto& [state, name] : states) {
    SCOPED_TRACE(name);
    for (const char* bitmap : {"b.bmp", "c.bmp"})
      std::filesystem::remove(test::FsPath(folder / bitmap));
    const EarlierWindow earlier(state);
    const Started start(folder, {"b.rlf"});
    ASSERT_TRUE(start.started());
    ASSERT_TRUE(WaitUntil([&] { return test::Exists(folder / "b.bmp") || !start.Running(); }));
    EXPECT_TRUE(start.Running()) << "the start handed its files to a window that took none";

    // Its window is the session's now.
    const Started later(folder, {"c.rlf"});
    EXPECT_EQ(later.Ended(60s), 0u);
    EXPECT_TRUE(reliefs.AllConverted());
    EXPECT_EQ(ProgramWindows().size(), 1u);
    CloseProgramWindows();
  }
}

// Someone else's objects under the session's names: each start keeps a window of its own and
// converts its files there.
TEST_F(WindowHandoverTest, NamesTakenBySomethingElseLeaveEachStartItsOwnWindow) {
  reliefs.Add("b.rlf");
  reliefs.Add("c.rlf");
  const std::wstring name = TWindowHandover::ObjectName();
  ASSERT_FALSE(name.empty());
  struct Case {
    const char* name;
    std::function<HANDLE()> squat;
  } const cases[] = {
      {"an event as the turn",
       [&] { return CreateEventW(nullptr, TRUE, FALSE, (name + L"-turn").c_str()); }},
      {"a mutex as the handle", [&] { return CreateMutexW(nullptr, FALSE, name.c_str()); }},
      // The right kind, open to everyone, but another owner's: what it holds could send the
      // files anywhere.
      {"the handle's memory of another owner",
       [&] {
         PSECURITY_DESCRIPTOR descriptor = nullptr;
         if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                 L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
           return HANDLE{};
         SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
         const HANDLE memory = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE,
                                                  0, 64, name.c_str());
         LocalFree(descriptor);
         return memory;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* bitmap : {"b.bmp", "c.bmp"})
      std::filesystem::remove(test::FsPath(folder / bitmap));
    const HANDLE squatter = c.squat();
    ASSERT_NE(squatter, nullptr);
    {
      const Started first(folder, {"b.rlf"});
      const Started second(folder, {"c.rlf"});
      EXPECT_TRUE(reliefs.AllConverted());
      EXPECT_TRUE(first.Running());
      EXPECT_TRUE(second.Running());
    }
    CloseHandle(squatter);
  }
}

TEST_F(WindowHandoverTest, ExplorersHandoverStartsTheWindowWhenNoneRunsThenHandsToIt) {
  for (const char* name : {"a.rlf", "lib/b.rlf", "lib/deep/c.Rlf", "d.rlf"}) reliefs.Add(name);
  const std::wstring absent = Wide(folder / "absent.exe");
  // With no window running, a program that does not start, or ends without a window (the
  // command-line converter, which wants arguments), takes nothing; the caller learns it without
  // waiting for the window's whole patience.
  const std::wstring windowless =
      Program().substr(0, Program().find_last_of(L'\\') + 1) + L"ombrix-convert.exe";
  for (const std::wstring& program : {absent, windowless}) {
    SCOPED_TRACE(test::Utf8(program));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(HandToSessionWindow({Wide(folder / "a.rlf")}, program));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 40s);
  }
  EXPECT_FALSE(test::Exists(folder / "a.bmp"));

  ASSERT_TRUE(HandToSessionWindow({Wide(folder / "a.rlf"), Wide(folder / "lib")}, Program()));
  const std::vector<HWND> windows = ProgramWindows();
  EXPECT_EQ(windows.size(), 1u);
  // The running window takes the next list, even when the program named cannot start.
  EXPECT_TRUE(HandToSessionWindow({Wide(folder / "d.rlf")}, absent));
  EXPECT_TRUE(reliefs.AllConverted());
  EXPECT_EQ(ProgramWindows(), windows);
}

// Explorer's command finding the session's window out of reach (hung; an elevated one is alike,
// but Wine runs every program with one token): the window it starts takes the place, and the
// selection.
TEST_F(WindowHandoverTest, ExplorersHandoverStartsAWindowInThePlaceOfOneOutOfReach) {
  reliefs.Add("a.rlf");
  const EarlierWindow hung(EarlierWindow::State::kHung);
  ASSERT_TRUE(HandToSessionWindow({Wide(folder / "a.rlf")}, Program()));
  EXPECT_TRUE(reliefs.AllConverted());
  EXPECT_EQ(ProgramWindows().size(), 1u);
}

// What another start sends: full paths only, by the system's own rule (either slash), so that no
// name is looked up in the window's own folder.
TEST(WindowHandoverMessageTest, AListIsTakenOnlyWhenEveryNameIsAFullPath) {
  struct Case {
    std::wstring name;
    bool full;
  } const cases[] = {
      {L"C:\\lib\\a.rlf", true},
      {L"c:/lib/a.rlf", true},
      {L"\\\\server\\share\\a.rlf", true},
      {L"//server/share/a.rlf", true},
      {L"\\\\?\\C:\\a.rlf", true},
      {L"a.rlf", false},
      {L"C:a.rlf", false},
      {L"\\a.rlf", false},
      {L"/a.rlf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::Utf8(c.name));
    const std::wstring list = L"C:\\first.rlf" + std::wstring(1, L'\0') + c.name + L'\0';
    const COPYDATASTRUCT data{TWindowHandover::kFilesTag,
                              static_cast<DWORD>(list.size() * sizeof(wchar_t)),
                              const_cast<wchar_t*>(list.data())};
    const std::vector<std::wstring> files = TWindowHandover::FilesIn(data);
    EXPECT_EQ(files.size(), c.full ? 2u : 0u);
  }
}

// A finished run of `arguments`: its exit status and what it wrote on each stream.
struct FinishedRun {
  std::optional<DWORD> status;
  std::string out;
  std::string err;
};

// Runs ombrix.exe with `arguments` as a console runs it with its output sent to files (a
// window program's output reaches a console only so).
FinishedRun RunWithOutput(const test::ScratchFolder& folder, const std::string& arguments) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const auto open = [&](const char* name) {
    return CreateFileW(Wide(folder / name).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = open("out.txt");
  const HANDLE err = open("err.txt");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring command_line = L"\"" + Program() + L"\" " + Wide(arguments);
  PROCESS_INFORMATION process{};
  FinishedRun run;
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     Wide(folder.path()).c_str(), &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
      DWORD status = 0;
      GetExitCodeProcess(process.hProcess, &status);
      run.status = status;
    } else {
      TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  run.out = test::ReadText(folder / "out.txt");
  run.err = test::ReadText(folder / "err.txt");
  return run;
}

// Options as the other programs take them: answered and ended, never taken for file names.
TEST_F(WindowHandoverTest, OptionsAreAnsweredNotTakenForFiles) {
  struct Case {
    const char* arguments;
    DWORD status;
    const char* out;  // the start of what is written on standard output
    const char* err;  // the start of what is written on standard error
  } const cases[] = {
      {"--help", 0, "Usage: ombrix [FILE...]\r\n", ""},
      {"/?", 0, "Usage: ombrix [FILE...]\r\n", ""},
      {"-h a.rlf", 0, "Usage: ombrix [FILE...]\r\n", ""},
      {"--version", 0, "ombrix 1.0.0\r\n", ""},
      {"-k a.rlf", 2, "", "ombrix: unknown option '-k'\r\nTry 'ombrix --help'"},
      {"a.rlf --bogus", 2, "", "ombrix: unknown option '--bogus'\r\n"},
  };
  reliefs.Add("a.rlf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const FinishedRun run = RunWithOutput(folder, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, std::string(c.out).size()), c.out);
    EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err);
    EXPECT_TRUE(ProgramWindows().empty());
  }
  EXPECT_FALSE(test::Exists(folder / "a.bmp"));
}

// The text of the message box that the process `id` shows, once it shows one with its text, which
// is then closed; "" after the patience.
std::wstring MessageBoxText(DWORD id) {
  std::wstring text;
  std::pair<DWORD, std::wstring*> wanted(id, &text);
  WaitUntil([&] {
    EnumWindows(
        [](HWND window, LPARAM found) {
          const auto* wanted = reinterpret_cast<std::pair<DWORD, std::wstring*>*>(found);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          if (process != wanted->first || std::wstring(name) != L"#32770") return TRUE;
          wchar_t shown[2048] = {};
          GetDlgItemTextW(window, 0xFFFF, shown, 2048);  // the box's text
          // A box still being built has no text yet: it is looked at again, not closed.
          if (shown[0] == L'\0') return TRUE;
          *wanted->second = shown;
          PostMessageW(window, WM_COMMAND, IDOK, 0);
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&wanted));
    return !text.empty();
  });
  return text;
}

// Started from the Run box or a shortcut, with nowhere to write: the answer is shown in a box.
TEST_F(WindowHandoverTest, OptionsWithNowhereToWriteAreAnsweredInAMessageBox) {
  const Started help(folder, {"/?"}, false, Started::Streams::kNone);
  ASSERT_TRUE(help.started());
  EXPECT_EQ(MessageBoxText(help.id()).substr(0, 20), L"Usage: ombrix [FILE.");
  EXPECT_EQ(help.Ended(60s), 0u);
  EXPECT_TRUE(ProgramWindows().empty());
}

}  // namespace

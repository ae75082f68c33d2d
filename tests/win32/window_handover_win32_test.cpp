// ombrix.exe started as Explorer and cmd.exe start it, once per file: one window per session.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

std::wstring Wide(const std::string& text) {
  return test::FsPath(text).wstring();
}

// A running ombrix.exe, started in `folder`; ended by the test if it is still running.
class Started {
 public:
  Started(const test::ScratchFolder& folder, const std::vector<std::string>& arguments) {
    std::wstring command_line = L"\"" + Wide(OMBRIX_WINDOW) + L"\"";
    for (const std::string& argument : arguments) command_line += L" \"" + Wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const std::wstring folder_name = Wide(folder.path());
    started_ = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder_name.c_str(), &startup, &process_);
  }
  ~Started() {
    if (!started_) return;
    if (Running()) {
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool started() const { return started_; }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit status once the program has ended within `patience`, or -1.
  int Ended(std::chrono::milliseconds patience) const {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count())) !=
        WAIT_OBJECT_0)
      return -1;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

bool AllExist(const test::ScratchFolder& folder, const std::vector<std::string>& names) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    bool all = true;
    for (const std::string& name : names) all = all && test::Exists(folder / name);
    if (all) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(100ms);
  }
}

void WriteReliefs(const test::ScratchFolder& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    test::WriteFile(folder / name, test::MakeRelief(test::BlockOf({90})));
}

TEST(WindowHandoverTest, ASecondStartHandsItsFilesAndAFolderToTheRunningWindow) {
  test::ScratchFolder folder;
  std::filesystem::create_directories(test::FsPath(folder / "lib/deep"));
  WriteReliefs(folder, {"a.rlf", "b.rlf", "lib/c.RLF", "lib/deep/d.rlf"});
  Started first(folder, {"a.rlf"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(AllExist(folder, {"a.bmp"}));

  const Started second(folder, {"b.rlf", "lib"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.Ended(20s), 0) << "the second start did not hand its files over";
  EXPECT_TRUE(AllExist(folder, {"b.bmp", "lib/c.bmp", "lib/deep/d.bmp"}));
  EXPECT_TRUE(first.Running());
}

TEST(WindowHandoverTest, FifteenStartsAtOnceEndInOneWindow) {
  test::ScratchFolder folder;
  std::vector<std::string> reliefs, bitmaps;
  for (int i = 0; i < 15; ++i) {
    reliefs.push_back("f" + std::to_string(i) + ".rlf");
    bitmaps.push_back("f" + std::to_string(i) + ".bmp");
  }
  WriteReliefs(folder, reliefs);
  std::vector<std::unique_ptr<Started>> starts;
  for (const std::string& relief : reliefs)
    starts.push_back(std::make_unique<Started>(folder, std::vector<std::string>{relief}));
  ASSERT_TRUE(AllExist(folder, bitmaps));
  int running = 0;
  for (const auto& start : starts) {
    const int status = start->Ended(20s);
    if (status == -1)
      ++running;
    else
      EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(running, 1);
}

}  // namespace
}  // namespace ombrix

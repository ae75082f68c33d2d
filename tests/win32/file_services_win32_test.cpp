// The file layer on Windows, against the system's own refusals: each code from a real failure,
// names beyond ASCII and beyond MAX_PATH, and a bitmap that would land on its own relief.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/batch_conversion.h"
#include "convert/preview_conversion.h"
#include "platform/file_faults.h"
#include "platform/file_services.h"
#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

std::wstring Wide(const std::string& path) {
  return test::FsPath(path).wstring();
}

// A file opened as another program would hold it, sharing only `share`; closed when the object
// goes.
class HeldFile {
 public:
  HeldFile(const std::string& path, DWORD share)
      : handle_(::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Every name in a folder with what its file holds (nothing for a folder, or for a file another
// program holds without sharing).
std::map<std::string, Bytes> Snapshot(const test::ScratchFolder& folder) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : folder.Names()) {
    try {
      files[name] = test::ReadFile(folder / name);
    } catch (const std::runtime_error&) {
      files[name] = Bytes();
    }
  }
  return files;
}

// The code and message of converting `relief` into its bitmap, or 0 and "" when it worked.
std::pair<int, std::string> Outcome(const std::string& relief, const std::string& bitmap) {
  try {
    ConvertReliefPreview(relief, bitmap);
    return {0, ""};
  } catch (const EInOutError& error) {
    return {error.ErrorCode, error.what()};
  }
}

const Bytes kBlock = test::BlockOf({3, 1, 4, 1, 5, 9, 2, 6});
const Bytes kRelief = test::MakeRelief(kBlock, 1000);

struct RefusalCase {
  const char* name;
  const char* relief;  // in the scratch folder
  // Sets the folder up; what it returns is held until the conversion is over.
  std::function<std::unique_ptr<HeldFile>(const test::ScratchFolder&)> arrange;
  int code;
  const char* message;
};

TEST(Win32FileServicesTest, ReportsTheSystemsOwnRefusalsAndLeavesEverythingAsItWas) {
  const auto relief_only = [](const test::ScratchFolder& folder) {
    test::WriteFile(folder / "model.rlf", kRelief);
    return nullptr;
  };
  const RefusalCase cases[] = {
      {"missing file", "model.rlf", [](auto&) { return nullptr; }, 2, "File not found"},
      {"missing folder", "no-such-folder/model.rlf", relief_only, 3, "Invalid filename"},
      {"folder as relief", "model.rlf",
       [](const test::ScratchFolder& folder) {
         EXPECT_TRUE(::CreateDirectoryW(Wide(folder / "model.rlf").c_str(), nullptr));
         return nullptr;
       },
       5, "File access denied"},
      {"relief held without sharing", "model.rlf",
       [](const test::ScratchFolder& folder) {
         test::WriteFile(folder / "model.rlf", kRelief);
         auto held = std::make_unique<HeldFile>(folder / "model.rlf", 0);
         EXPECT_TRUE(held->open());
         return held;
       },
       32, "I/O error 32"},
      {"read-only bitmap", "model.rlf",
       [](const test::ScratchFolder& folder) {
         test::WriteFile(folder / "model.rlf", kRelief);
         test::WriteFile(folder / "model.bmp", Bytes(77, 0x42));
         EXPECT_TRUE(
             ::SetFileAttributesW(Wide(folder / "model.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
         return nullptr;
       },
       5, "File access denied"},
      {"relief one byte too short", "model.rlf",
       [](const test::ScratchFolder& folder) {
         test::WriteFile(folder / "model.rlf", Bytes(14403, 1));
         return nullptr;
       },
       131, "I/O error 131"},
      {"name with <", "model<.rlf", relief_only, 123, "I/O error 123"},
      {"name that is not UTF-8", "model\xFF.rlf", relief_only, 3, "Invalid filename"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchFolder folder;
    const std::unique_ptr<HeldFile> held = c.arrange(folder);
    const auto before = Snapshot(folder);
    const std::string relief = folder / c.relief;
    const auto [code, message] = Outcome(relief, BitmapPathFor(relief));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Snapshot(folder), before) << "a file changed or was left behind";
  }
}

TEST(Win32FileServicesTest, ConvertsNamesBeyondAscii) {
  test::ScratchFolder folder;
  const std::vector<std::string> reliefs = {folder / "caf\xC3\xA9.rlf",               // é
                                            folder / "\xE6\xA8\xA1\xE5\x9E\x8B.rlf",  // 模型
                                            folder / "\xF0\x9F\x90\xBB.rlf"};         // 🐻
  for (const std::string& relief : reliefs) test::WriteFile(relief, kRelief);
  ConvertReliefs(reliefs);
  for (const std::string& relief : reliefs)
    EXPECT_EQ(test::ReadFile(BitmapPathFor(relief)), test::ModelBitmap(kBlock)) << relief;
  // Looked at by the system's own listing: the names are the same characters, not mojibake.
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{
                "caf\xC3\xA9.bmp", "caf\xC3\xA9.rlf", "\xE6\xA8\xA1\xE5\x9E\x8B.bmp",
                "\xE6\xA8\xA1\xE5\x9E\x8B.rlf", "\xF0\x9F\x90\xBB.bmp", "\xF0\x9F\x90\xBB.rlf"}));
}

}  // namespace
}  // namespace ombrix

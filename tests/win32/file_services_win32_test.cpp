// The file layer on Windows, against the system's own refusals: each code from a real failure,
// names beyond ASCII and beyond MAX_PATH, and a bitmap that would land on its own relief.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/batch_conversion.h"
#include "convert/bitmap_name.h"
#include "convert/preview_conversion.h"
#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/replacement_file.h"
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
         test::WriteFile(folder / "model.bmp", test::OldBitmap(0x42));
         EXPECT_TRUE(
             ::SetFileAttributesW(Wide(folder / "model.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
         return nullptr;
       },
       6009, "File access denied"},
      {"relief one byte too short", "model.rlf",
       [](const test::ScratchFolder& folder) {
         test::WriteFile(folder / "model.rlf", Bytes(14403, 1));
         return nullptr;
       },
       131, "I/O error 131"},
      {"name with <", "model<.rlf", relief_only, 123, "I/O error 123"},
      {"name that is not UTF-8", "model\xFF.rlf", relief_only, 3, "Invalid filename"},
      // Names the system takes for devices, in any folder and with any extension.
      {"device CON", "CON", relief_only, 5, "File access denied"},
      {"device NUL", "NUL", relief_only, 5, "File access denied"},
      {"device aux.rlf", "aux.rlf", relief_only, 5, "File access denied"},
      {"device COM1.rlf", "COM1.rlf", relief_only, 5, "File access denied"},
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

TEST(Win32FileServicesTest, NeverWritesOverItsOwnRelief) {
  test::ScratchFolder folder;
  // A hard link under the bitmap's name, and a relief whose bitmap differs from it only in
  // letter case: the volume ignores case, so both name the relief itself.
  const std::string relief = folder / "model.rlf";
  test::WriteFile(relief, kRelief);
  ASSERT_TRUE(::CreateHardLinkW(Wide(folder / "link.bmp").c_str(), Wide(relief).c_str(), nullptr));
  const std::string upper = folder / "PART.BMP";
  test::WriteFile(upper, kRelief);
  const struct {
    std::string relief, bitmap;
  } cases[] = {{relief, folder / "link.bmp"}, {upper, BitmapPathFor(upper)}};
  ASSERT_EQ(cases[1].bitmap, folder / "PART.bmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitmap);
    const auto before = Snapshot(folder);
    const auto [code, message] = Outcome(c.relief, c.bitmap);
    EXPECT_EQ(code, kFileAccessDenied);
    EXPECT_EQ(message, "Bitmap would overwrite its relief file");
    EXPECT_EQ(Snapshot(folder), before);
  }
}

TEST(Win32FileServicesTest, ConvertsPathsLongerThanMaxPath) {
  test::ScratchFolder folder;
  // Folders of 60 characters, five deep: the relief's path is well past 260 characters.
  std::string path = folder.path();
  for (int depth = 0; depth < 5; ++depth) {
    path += "\\" + std::string(59, static_cast<char>('a' + depth)) + "\xC3\xA9";
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + Wide(path)).c_str(), nullptr));
  }
  const std::string relief = path + "\\model.rlf";
  ASSERT_GT(relief.size(), 300u);
  {
    const HANDLE file = ::CreateFileW((L"\\\\?\\" + Wide(relief)).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file, kRelief.data(), static_cast<DWORD>(kRelief.size()), &written, nullptr));
    ::CloseHandle(file);
  }
  for (int round = 0; round < 2; ++round) {  // a new bitmap, then one replaced
    ConvertReliefs(std::vector<std::string>{relief});
    const HANDLE file =
        ::CreateFileW((L"\\\\?\\" + Wide(path + "\\model.bmp")).c_str(), GENERIC_READ,
                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Bytes bitmap(kBitmapFileSize + 1);
    DWORD read = 0;
    ::ReadFile(file, bitmap.data(), static_cast<DWORD>(bitmap.size()), &read, nullptr);
    ::CloseHandle(file);
    bitmap.resize(read);
    EXPECT_EQ(bitmap, test::ModelBitmap(kBlock));
  }
  // Nothing but the relief and its bitmap in the deepest folder.
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((L"\\\\?\\" + Wide(path) + L"\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> names;
  do {
    names.push_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"model.bmp", L"model.rlf"}));
}

TEST(Win32FileServicesTest, AReplacedBitmapKeepsItsAttributes) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "model.rlf", kRelief);
  test::WriteFile(folder / "model.bmp", test::OldBitmap(1));
  ASSERT_TRUE(::SetFileAttributesW(Wide(folder / "model.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ConvertReliefPreview(folder / "model.rlf", folder / "model.bmp");
  EXPECT_EQ(test::ReadFile(folder / "model.bmp"), test::ModelBitmap(kBlock));
  EXPECT_TRUE(::GetFileAttributesW(Wide(folder / "model.bmp").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"model.bmp", "model.rlf"}));
}

TEST(Win32FileServicesTest, ABitmapHeldByAnotherProgramStaysAsItWas) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "model.rlf", kRelief);
  test::WriteFile(folder / "model.bmp", test::OldBitmap(1));
  const auto before = Snapshot(folder);
  {
    const HeldFile held(folder / "model.bmp", FILE_SHARE_READ);
    ASSERT_TRUE(held.open());
    const auto [code, message] = Outcome(folder / "model.rlf", folder / "model.bmp");
    EXPECT_EQ(code, 32);
    EXPECT_EQ(message, "I/O error 32");
  }
  EXPECT_EQ(Snapshot(folder), before);
}

}  // namespace
}  // namespace ombrix

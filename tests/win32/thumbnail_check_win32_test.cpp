// ombrix-thumbnail-check.exe as a user runs it from a console, with each condition it reports
// planted in the registry (the user's keys, set by the test and removed after it) or in the file
// it is given.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/test_support.h"
#include "tests/win32/shell_dll.h"

namespace ombrix {
namespace {

using test::Bytes;
using test::Dll;

// Runs the check program as a child process and compares its exit status and printed lines with
// what each condition should give. The fixture loads the DLL, registers it for the whole machine
// and writes one good relief before each test; a test then plants a registry value or picks
// another file, calls Check and searches the returned text. The registry is shared by all of these
// tests and by the child process, so a condition left behind would change the next result. Planted
// and WineShare therefore undo their work in their destructors, and their scope decides how long a
// condition holds.
constexpr wchar_t kOurs[] = L"{7F05FA03-6CEB-4173-86AF-CC86B13738F4}";
constexpr wchar_t kOther[] = L"{5A1C0E3B-9D7F-4E21-8C44-0B3F6E2D9A17}";
// Has no leading backslash: callers join it to ".rlf\" or to a file type's name, since a handler
// can be set at either place.
constexpr wchar_t kSlot[] = L"ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
constexpr wchar_t kUserClasses[] = L"Software\\Classes\\";
constexpr wchar_t kPolicies[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr wchar_t kAdvanced[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

std::string Utf8(const std::wstring& text) {
  return test::Utf8(std::filesystem::path(text));
}

// A value set under HKCU for the length of a test: the key it made (or only the value, in a key
// that was there before) goes again at the end.
class Planted {
 public:
  // The byte count includes the terminating null, which REG_SZ data must carry: "Other.Relief" has
  // 12 characters, so (12 + 1) * 2 = 26 bytes are written.
  Planted(const std::wstring& key, const wchar_t* name, const std::wstring& text)
      : Planted(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t)) {}
  Planted(const std::wstring& key, const wchar_t* name, DWORD number)
      : Planted(key, name, REG_DWORD, &number, sizeof number) {}
  // Deleting from top_ downwards also takes the intermediate keys that RegSetKeyValueW made on the
  // way, so no empty key is left for the next test to trip over.
  ~Planted() {
    if (made_) {
      RegDeleteTreeW(HKEY_CURRENT_USER, top_.c_str());
    } else {
      // The key was there before, so it and its other values stay. A null name_ means the key's
      // default value.
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_);
    }
  }
  Planted(const Planted&) = delete;
  Planted& operator=(const Planted&) = delete;

 private:
  Planted(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
          std::size_t size)
      : key_(key), name_(name) {
    // The first key on the way that is not there yet is the one to remove.
    for (std::size_t at = 0; at != std::wstring::npos && top_.empty();) {
      // Tests ever longer prefixes of the key. For "Software\Classes\.rlf" these are "Software",
      // "Software\Classes" and then the whole key, because the last find gives npos and substr
      // then takes everything. The loop ends at the first missing prefix, or after the whole key
      // when nothing is missing.
      at = key.find(L'\\', at + 1);
      const std::wstring part = key.substr(0, at);
      if (!test::KeyExists(HKEY_CURRENT_USER, part)) top_ = part;
    }
    // Must be settled before the value is set: RegSetKeyValueW creates missing keys, after which
    // every prefix would exist.
    made_ = !top_.empty();
    EXPECT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, data, static_cast<DWORD>(size)),
        ERROR_SUCCESS);
  }

  // top_ is the highest key this object brought into being, and stays empty when the whole path
  // was already there.
  std::wstring key_, top_;
  // Kept as a pointer and used again in the destructor, so the name must outlive the object; the
  // callers pass literals or null.
  const wchar_t* name_;
  bool made_ = false;
};

// What one run left: its exit status, and its standard output followed by its standard error as a
// single text.
struct Outcome {
  int status;
  std::string out;
};

// Runs the check beside this test program on `arguments`, each given as one word.
Outcome Check(const test::ScratchFolder& folder, const std::vector<std::string>& arguments) {
  // Quotes keep a path with spaces together as one argument. Quotes inside an argument are not
  // escaped, so arguments must not contain any.
  std::string line = "\"" + Utf8(test::ProgramFolder()) + "ombrix-thumbnail-check.exe\"";
  for (const std::string& argument : arguments) line += " \"" + argument + "\"";
  const test::CommandOutcome outcome = test::RunInFolder(line, folder);
  // Lines end as text files' do on Windows; the expectations here end them in "\n".
  std::string text = outcome.out + outcome.err;
  // Without this an expectation such as the DLL's path followed by "\n" would miss, as "\r" would
  // stand between them.
  std::erase(text, '\r');
  return {outcome.status, text};
}

// Gives each test a machine-wide registration and a relief that draws, so that whatever stops the
// thumbnail comes from the test itself.
class ThumbnailCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a DLL to call.
    ASSERT_NE(dll_.module, nullptr);
    ASSERT_EQ(dll_.Register(), S_OK);
    test::WriteFile(relief_, test::MakeRelief(test::BlockOf({7, 200, 255}), 30));
  }
  void TearDown() override { EXPECT_EQ(dll_.Unregister(), S_OK); }

  Dll dll_;
  // Declared before relief_, whose initialiser builds a path inside this folder; members are
  // initialised in the order of declaration.
  test::ScratchFolder folder_;
  const std::string relief_ = folder_ / "part.rlf";
  const std::string dll_path_ = Utf8(test::DllPath());
};

TEST_F(ThumbnailCheckTest, ARegisteredHandlerThatDrawsTheFileShowsItsThumbnail) {
  const Outcome outcome = Check(folder_, {relief_});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  // The "\n" after the DLL's path pins the end of that line: a remark added behind the path, such
  // as the one about a per-user registration taking precedence, would make the search fail.
  for (const std::string& line : std::vector<std::string>{
           "ok     name: it ends in .rlf",
           "note   handler (per user): not registered",
           "ok     handler (per machine): registered: " + dll_path_ + "\n",
           "ok     .rlf thumbnails: Explorer asks Ombrix's handler "
           "(HKLM\\Software\\Classes\\SystemFileAssociations\\.rlf\\ShellEx\\{e357fccd-a995-4576-"
           "b01f-234630154e96})",
           "ok     drawing: the handler draws a thumbnail of this file, 120 x 120 pixels",
           "ok     policy: no policy turns thumbnails off",
           "ok     network folders: the file is on this computer",
           "ok     icons only: \"Always show icons, never thumbnails\" is off",
           "Verdict: the thumbnail should appear.\n",
       })
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
  // The lines above are searched one by one, so this catches a stopping condition they do not
  // name.
  EXPECT_EQ(outcome.out.find("STOPS"), std::string::npos) << outcome.out;
}

// Each case plants one condition that stops the thumbnail, and names the line that must say so.
TEST_F(ThumbnailCheckTest, EachConditionThatStopsTheThumbnailIsNamed) {
  // The default value of this key is the other handler's display name. The first case plants it
  // and expects the name before the CLSID; the second leaves it out and expects the CLSID alone.
  const std::wstring other_class = std::wstring(kUserClasses) + L"CLSID\\" + kOther;
  // A server planted here is a per-user registration beside the good per-machine one, which shows
  // that the check does not fall back to the machine's when the user's is broken.
  const std::wstring our_server =
      std::wstring(kUserClasses) + L"CLSID\\" + kOurs + L"\\InprocServer32";
  struct Case {
    const char* name;
    // A function rather than the planted values themselves: building the table must not touch the
    // registry, or all conditions would hold at once during every case.
    std::function<std::vector<std::unique_ptr<Planted>>()> plant;
    std::string file;
    std::string line;
    bool drawn;  // the drawing line says the handler drew it
  };
  // Makes one Planted per tuple, from left to right, and an empty vector when given none. The type
  // of the third element picks the constructor: a wstring is stored as REG_SZ, a DWORD as
  // REG_DWORD. The unique_ptr is needed because Planted cannot be copied or moved.
  const auto plant = [](auto... values) {
    std::vector<std::unique_ptr<Planted>> planted;
    (planted.push_back(
         std::make_unique<Planted>(std::get<0>(values), std::get<1>(values), std::get<2>(values))),
     ...);
    return planted;
  };
  using Value = std::tuple<std::wstring, const wchar_t*, std::wstring>;
  using Number = std::tuple<std::wstring, const wchar_t*, DWORD>;
  const std::string short_file = folder_ / "short.rlf";
  test::WriteFile(short_file, Bytes(100, 9));
  const std::string other_name = folder_ / "part.bmp";
  // The same bytes as the good relief, so the name is the one thing wrong and the drawing must
  // still succeed.
  test::WriteFile(other_name, test::ReadFile(relief_));

  const Case cases[] = {
      {"another handler on .rlf itself",
       [&] {
         return plant(Value{std::wstring(kUserClasses) + L".rlf\\" + kSlot, nullptr, kOther},
                      Value{other_class, nullptr, L"Someone's previews"});
       },
       relief_,
       "STOPS  .rlf thumbnails: another program's handler, \"Someone's previews\" " + Utf8(kOther) +
           ", takes .rlf thumbnails in HKCU\\Software\\Classes\\.rlf\\ShellEx\\" +
           "{e357fccd-a995-4576-b01f-234630154e96}, ahead of Ombrix's",
       true},
      {"another handler through the file type .rlf names",
       [&] {
         // Two steps lead to the handler: the default value of .rlf names the type Other.Relief,
         // and the slot below that type holds the CLSID.
         return plant(
             Value{std::wstring(kUserClasses) + L".rlf", nullptr, L"Other.Relief"},
             Value{std::wstring(kUserClasses) + L"Other.Relief\\" + kSlot, nullptr, kOther});
       },
       relief_,
       "STOPS  .rlf thumbnails: another program's handler, " + Utf8(kOther) +
           ", takes .rlf thumbnails in HKCU\\Software\\Classes\\Other.Relief\\ShellEx\\",
       true},
      {"a per-user registration naming a DLL that is not there",
       [&] {
         return plant(Value{our_server, nullptr, L"C:\\nowhere\\ombrix-thumbnails.dll"});
       },
       relief_,
       "STOPS  handler (per user): registered, naming C:\\nowhere\\ombrix-thumbnails.dll, which "
       "does not exist",
       false},
      {"a file too short to be a relief", [&] { return plant(); }, short_file,
       "STOPS  drawing: this is not a relief: it holds 100 bytes, fewer than the 14404", false},
      {"a name without .rlf", [&] { return plant(); }, other_name,
       "STOPS  name: Explorer asks Ombrix's handler only about files ending in .rlf", true},
      {"the policy that turns thumbnails off",
       [&] {
         return plant(Number{kPolicies, L"DisableThumbnails", 1});
       },
       relief_,
       "STOPS  policy: the policy \"Turn off the display of thumbnails and only display icons\" "
       "is on (HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\"
       "DisableThumbnails)",
       true},
      {"always icons, never thumbnails",
       [&] {
         return plant(Number{kAdvanced, L"IconsOnly", 1});
       },
       relief_, "STOPS  icons only: Explorer is set to \"Always show icons, never thumbnails\"",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives to the end of this pass, so the condition holds while Check runs and is gone before
    // the next case plants its own.
    const auto planted = c.plant();
    const Outcome outcome = Check(folder_, {c.file});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    EXPECT_NE(outcome.out.find(c.line), std::string::npos) << c.line << "\n" << outcome.out;
    // Compares "was the line found" with the case's flag, so a drawing reported where none is
    // possible fails as surely as a missing one. Policies and rival handlers leave drawing intact;
    // a missing DLL or a short file does not.
    EXPECT_EQ(outcome.out.find("ok     drawing: the handler draws") != std::string::npos, c.drawn)
        << outcome.out;
    EXPECT_NE(outcome.out.find("Verdict: something above (STOPS) keeps the thumbnail from "
                               "showing.\n"),
              std::string::npos)
        << outcome.out;
  }
}

TEST_F(ThumbnailCheckTest, WithoutRegistrationNothingIsDrawnAndTheSetupIsNamed) {
  // Takes away what SetUp registered, leaving neither a per-user nor a per-machine handler.
  ASSERT_EQ(dll_.Unregister(), S_OK);
  const Outcome outcome = Check(folder_, {relief_});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  for (const char* line :
       {"note   handler (per machine): not registered",
        "STOPS  handler: Ombrix's thumbnail handler is registered neither for this user nor for "
        "the machine: install Ombrix with its setup program",
        "STOPS  .rlf thumbnails: no thumbnail handler is set for .rlf files"})
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
  // No drawing line of either kind, "ok" or "STOPS", may appear: with no handler registered there
  // is nothing to try.
  EXPECT_EQ(outcome.out.find("drawing"), std::string::npos) << outcome.out;
  // Puts back the state SetUp left, which TearDown then removes.
  ASSERT_EQ(dll_.Register(), S_OK);
}

// Registered for the user too, the user's registration is the one COM loads. (Wine's COM reads
// the machine's classes only, so what the user's registration draws is not asked here.)
TEST_F(ThumbnailCheckTest, APerUserRegistrationComesBeforeThePerMachineOne) {
  // Adds the user's registration on top of the machine's from SetUp, so both exist while the check
  // runs.
  ASSERT_EQ(dll_.Install(TRUE, L"user"), S_OK);
  const Outcome outcome = Check(folder_, {relief_});
  // Undone as soon as the output is captured; a per-user registration left behind would break the
  // tests that expect "not registered" for the user.
  EXPECT_EQ(dll_.Install(FALSE, L"user"), S_OK);
  for (const std::string& line : std::vector<std::string>{
           "ok     handler (per user): registered: " + dll_path_ + "\n",
           "note   handler (per machine): registered: " + dll_path_ +
               " (the per-user one above is used)",
           std::string("ok     .rlf thumbnails: Explorer asks Ombrix's handler "
                       "(HKCU\\Software\\Classes\\SystemFileAssociations\\.rlf\\ShellEx\\")})
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
}

// A share as Wine serves one: \\HOST\SHARE is the folder dosdevices\unc\HOST\SHARE of the prefix.
// Made for the test and removed with it.
class WineShare {
 public:
  WineShare() {
    wchar_t prefix[4096];
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, 4096);
    // The call gives 0 when the variable is unset or empty, and the size it needs when the buffer
    // is too small. Returning here leaves host_ empty, so ready() is false and the destructor has
    // nothing to remove.
    if (length == 0 || length >= 4096) return;
    // The process id keeps two runs at the same time from using, and removing, each other's host
    // folder.
    host_ = L"ombrix-test-" + std::to_wstring(GetCurrentProcessId());
    // Wine's drive Z: is the root of the Linux file system.
    std::wstring folder = L"Z:" + std::wstring(prefix, length) + L"/dosdevices/unc";
    for (auto& c : folder)
      if (c == L'/') c = L'\\';
    // Parents come first, because CreateDirectoryW makes a single level. A folder that already
    // exists, as unc may, just makes its call fail.
    for (const std::wstring& part :
         {folder, folder + L"\\" + host_, folder + L"\\" + host_ + L"\\reliefs"}) {
      CreateDirectoryW(part.c_str(), nullptr);
      // Inserting at the front leaves the deepest folder first (reliefs, host, unc), the order in
      // which they can be removed.
      made_.insert(made_.begin(), part);
    }
    made_.pop_back();  // the prefix's own unc folder stays
  }
  ~WineShare() {
    // Files go before folders, as RemoveDirectoryW removes empty folders only.
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    for (const std::wstring& folder : made_) RemoveDirectoryW(folder.c_str());
  }
  WineShare(const WineShare&) = delete;
  WineShare& operator=(const WineShare&) = delete;

  // False when no prefix was found; Name and Put make sense only when this is true.
  bool ready() const { return !host_.empty(); }
  // The share as a UNC path names it: \\HOST\SHARE.
  std::string Name() const { return Utf8(L"\\\\" + host_ + L"\\reliefs"); }
  // A file `name` on the share, holding `bytes`, by its UNC path.
  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::wstring path = test::FsPath(Name() + "\\" + name).wstring();
    // Noted before the write, so a file that was only partly written is removed too.
    files_.push_back(path);
    test::WriteFile(Utf8(path), bytes);
    return Utf8(path);
  }

 private:
  std::wstring host_;
  std::vector<std::wstring> made_, files_;
};

TEST_F(ThumbnailCheckTest, ThePolicyForNetworkFoldersStopsOnlyFilesOnAShare) {
  WineShare share;
  if (!share.ready()) GTEST_SKIP() << "no Wine prefix named in WINEPREFIX to serve a share from";
  const std::string shared = share.Put("part.rlf", test::ReadFile(relief_));
  // Proves that the share really serves the file by its UNC path; otherwise the cases below would
  // fail for a reason that has nothing to do with the policy.
  ASSERT_EQ(test::ReadFile(shared), test::ReadFile(relief_));
  const std::string on_share = "the file is on a network share (" + share.Name() + ")";

  struct Case {
    std::string file;
    bool policy;
    int status;
    std::string line;
  };
  // The policy must matter only together with a share: the shared file passes without it and stops
  // with it, while the local file passes even with it on. The third case spells the same file in
  // long form: substr(2) drops the leading "\\", so \\HOST\reliefs\part.rlf becomes
  // \\?\UNC\HOST\reliefs\part.rlf, and the share must still be reported by its short name.
  for (const Case& c : {
           Case{shared, false, 0, "ok     network folders: " + on_share + ", and no policy"},
           Case{shared, true, 1,
                "STOPS  network folders: " + on_share +
                    ", and the policy \"Turn off the display of thumbnails and only display "
                    "icons on network folders\" is on (HKCU\\Software\\Microsoft\\Windows\\"
                    "CurrentVersion\\Policies\\Explorer\\DisableThumbnailsOnNetworkFolders)"},
           Case{"\\\\?\\UNC\\" + shared.substr(2), true, 1,
                "STOPS  network folders: " + on_share + ", and the policy"},
           Case{relief_, true, 0,
                "note   network folders: thumbnails are turned off on network folders "
                "(HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\"
                "DisableThumbnailsOnNetworkFolders), but this file is on this computer"},
       }) {
    SCOPED_TRACE(testing::Message() << c.file << ", policy " << c.policy);
    // Stays null when the case has no policy; otherwise the value is removed at the end of the
    // pass, before the next case.
    std::unique_ptr<Planted> planted;
    if (c.policy)
      planted = std::make_unique<Planted>(kPolicies, L"DisableThumbnailsOnNetworkFolders", 1);
    const Outcome outcome = Check(folder_, {c.file});
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    EXPECT_NE(outcome.out.find(c.line), std::string::npos) << c.line << "\n" << outcome.out;
    // The policy concerns what Explorer shows, so the handler itself draws the file in every case.
    EXPECT_NE(outcome.out.find("ok     drawing: the handler draws"), std::string::npos)
        << outcome.out;
  }
}

TEST_F(ThumbnailCheckTest, WrongUsageAndAMissingFile) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  };
  const std::string missing = folder_ / "gone.rlf";
  // Status 2 marks a wrong command line, while a well-formed one naming a missing file gives 1,
  // like any other condition that stops the thumbnail. Asking for help counts as success.
  for (const Case& c : {
           Case{{}, 2, "ombrix-thumbnail-check: give exactly one FILE"},
           Case{{relief_, relief_}, 2, "ombrix-thumbnail-check: give exactly one FILE"},
           Case{{"--size"}, 2, "--size"},
           Case{{"--help"}, 0, "Usage: ombrix-thumbnail-check FILE"},
           Case{{missing}, 1, "STOPS  file: "},
       }) {
    SCOPED_TRACE(c.says);
    const Outcome outcome = Check(folder_, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
  }
}

}  // namespace
}  // namespace ombrix

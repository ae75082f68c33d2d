// What stands between a relief and its thumbnail in Explorer: the handler's registration, per
// user and per machine, and which handler Explorer picks for .rlf files; whether the handler
// draws this file when Windows loads it; the policies that turn thumbnails off, everywhere or
// on network folders; and Explorer's own "Always show icons, never thumbnails".

#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/thumbnail_check.h"
#include "cli/thumbnail_check_report.h"
#include "convert/preview_conversion.h"
#include "platform/wide_text_win32.h"
#include "shell/class_ids.h"

namespace ombrix::cli {
namespace {

constexpr wchar_t kExtension[] = L".rlf";
constexpr wchar_t kClasses[] = L"Software\\Classes\\";
constexpr wchar_t kPolicies[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr wchar_t kExplorerAdvanced[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
constexpr wchar_t kUserChoice[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.rlf\\UserChoice";

// A registry root as the report names it. Explorer reads the classes of both, the user's first:
// a key the user has wins over the same key of the machine.
struct Root {
  HKEY key;
  const char* name;
  const char* whose;
};
const Root kRoots[] = {{HKEY_CURRENT_USER, "HKCU", "per user"},
                       {HKEY_LOCAL_MACHINE, "HKLM", "per machine"}};

std::string Utf8(const std::wstring& text) {
  return Utf8FromWide(text);
}

std::string KeyName(const Root& root, const std::wstring& key) {
  return std::string(root.name) + "\\" + Utf8(key);
}

// A text value (an expandable one expanded), or nothing when the key or the value is missing.
std::optional<std::wstring> Text(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.resize(std::wcslen(value.c_str()));
  return value;
}

// A switch kept as a DWORD: on when it is there and not 0.
bool SwitchedOn(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  return RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
         value != 0;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The system's words for a failure, and its number.
std::string SystemMessage(HRESULT result) {
  const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                : static_cast<DWORD>(result);
  wchar_t* words = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring text = length != 0 ? std::wstring(words, length) : std::wstring();
  LocalFree(words);
  if (text.empty() && result == REGDB_E_CLASSNOTREG) text = L"Class not registered";
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                           text.back() == L' '))
    text.pop_back();
  std::array<char, 16> number{};
  std::snprintf(number.data(), number.size(), "0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string("error ") + number.data()
                      : Utf8(text) + " (" + number.data() + ")";
}

std::wstring ClassText(const CLSID& clsid) {
  std::array<wchar_t, 39> text{};
  StringFromGUID2(clsid, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// The first of the classes' `key` values, the user's before the machine's, and where it is.
struct Found {
  std::wstring value;
  std::string where;
};

std::optional<Found> FirstOf(const std::wstring& key, const wchar_t* name = nullptr) {
  for (const Root& root : kRoots)
    if (auto value = Text(root.key, kClasses + key, name))
      return Found{*value, KeyName(root, kClasses + key)};
  return std::nullopt;
}

// The handler's class, registered per user and per machine: the first one there is the one COM
// loads. Returns whether a DLL that exists is registered to be loaded.
bool CheckRegistration(CheckReport& report) {
  const std::wstring server =
      L"CLSID\\" + ClassText(kReliefThumbnailProviderClsid) + L"\\InprocServer32";
  bool loaded_one_found = false, any = false;
  for (const Root& root : kRoots) {
    const std::string condition = std::string("handler (") + root.whose + ")";
    const std::optional<std::wstring> dll = Text(root.key, kClasses + server, nullptr);
    if (!dll) {
      report.Note(condition, "not registered (no " + KeyName(root, kClasses + server) + ")");
      continue;
    }
    const bool used = !any;
    any = true;
    if (!FileExists(*dll)) {
      const std::string words = "registered, naming " + Utf8(*dll) + ", which does not exist";
      if (used)
        report.Stops(condition, words + ": install Ombrix again with its setup program");
      else
        report.Note(condition, words + " (the per-user one above is the one used)");
    } else if (used) {
      report.Fine(condition, "registered: " + Utf8(*dll));
      loaded_one_found = true;
    } else {
      report.Note(condition, "registered: " + Utf8(*dll) + " (the per-user one above is used)");
    }
  }
  if (!any)
    report.Stops("handler",
                 "Ombrix's thumbnail handler is registered neither for this user nor for the "
                 "machine: install Ombrix with its setup program");
  return loaded_one_found;
}

// Which handler Explorer asks for .rlf thumbnails: the first slot set, in the order Explorer
// reads a file's associations: the file type the user chose, the file type .rlf names, .rlf
// itself, then SystemFileAssociations\.rlf, where Ombrix registers.
void CheckChosenHandler(CheckReport& report) {
  std::vector<std::wstring> places;
  if (auto chosen = Text(HKEY_CURRENT_USER, kUserChoice, L"ProgId")) places.push_back(*chosen);
  if (auto type = FirstOf(kExtension)) places.push_back(type->value);
  places.push_back(kExtension);
  places.push_back(std::wstring(L"SystemFileAssociations\\") + kExtension);

  const std::wstring ours = ClassText(kReliefThumbnailProviderClsid);
  std::optional<Found> first;
  bool ours_set = false;
  for (const std::wstring& place : places) {
    if (place.empty()) continue;
    const auto slot = FirstOf(place + L"\\ShellEx\\" + kThumbnailHandlerSlot);
    if (!slot) continue;
    if (!first) first = slot;
    ours_set = ours_set || _wcsicmp(slot->value.c_str(), ours.c_str()) == 0;
  }
  constexpr char kCondition[] = ".rlf thumbnails";
  if (!first) {
    report.Stops(kCondition,
                 "no thumbnail handler is set for .rlf files (ShellEx\\" +
                     Utf8(kThumbnailHandlerSlot) +
                     " under SystemFileAssociations\\.rlf): install Ombrix again with its setup "
                     "program");
  } else if (_wcsicmp(first->value.c_str(), ours.c_str()) == 0) {
    report.Fine(kCondition, "Explorer asks Ombrix's handler (" + first->where + ")");
  } else {
    const std::wstring other = L"CLSID\\" + first->value;
    const auto name = FirstOf(other);
    const auto dll = FirstOf(other + L"\\InprocServer32");
    std::string who = Utf8(first->value);
    if (name && !name->value.empty()) who = "\"" + Utf8(name->value) + "\" " + who;
    if (dll) who += " (" + Utf8(dll->value) + ")";
    report.Stops(kCondition, "another program's handler, " + who + ", takes .rlf thumbnails in " +
                                 first->where +
                                 (ours_set ? ", ahead of Ombrix's" : "; Ombrix's is set nowhere") +
                                 ": remove that program, or that key");
  }
}

// A COM object's reference, and a bitmap, let go of with their owners.
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using ComReference = std::unique_ptr<Interface, ComRelease>;

struct BitmapDelete {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDelete>;

// COM on this thread, in a single-threaded apartment as in Explorer's, for as long as it lives.
class Apartment {
 public:
  Apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  HRESULT result_;
};

// Loads the handler as Explorer does (COM creates it from the registry and hands it a stream on
// the file) and asks it for a thumbnail of Explorer's largest common size.
void CheckDrawing(const std::wstring& path, ULONGLONG size, CheckReport& report) {
  constexpr char kCondition[] = "drawing";
  const Apartment apartment;
  IInitializeWithStream* made = nullptr;
  HRESULT result = CoCreateInstance(kReliefThumbnailProviderClsid, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&made));
  const ComReference<IInitializeWithStream> handler(made);
  if (FAILED(result)) {
    report.Stops(kCondition, "Windows could not load the handler: " + SystemMessage(result));
    return;
  }
  IStream* opened = nullptr;
  result = SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                  FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &opened);
  const ComReference<IStream> stream(opened);
  if (FAILED(result)) {
    report.Stops(kCondition, "the file cannot be read: " + SystemMessage(result));
    return;
  }
  IThumbnailProvider* asked = nullptr;
  HBITMAP drawn = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  result = handler->Initialize(stream.get(), STGM_READ);
  if (SUCCEEDED(result)) result = handler->QueryInterface(IID_PPV_ARGS(&asked));
  const ComReference<IThumbnailProvider> thumbnails(asked);
  if (SUCCEEDED(result)) result = thumbnails->GetThumbnail(256, &drawn, &alpha);
  const Bitmap bitmap(drawn);

  BITMAP shape{};
  if (SUCCEEDED(result) && bitmap && GetObjectW(bitmap.get(), sizeof shape, &shape) != 0) {
    report.Fine(kCondition, "the handler draws a thumbnail of this file, " +
                                std::to_string(shape.bmWidth) + " x " +
                                std::to_string(shape.bmHeight) + " pixels");
  } else if (result == HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK)) {
    // The handler reads the preview from where it lies before the end, as the conversion does.
    report.Stops(kCondition, "this is not a relief: it holds " + std::to_string(size) +
                                 " bytes, fewer than the " + std::to_string(kPreviewOffsetFromEnd) +
                                 " a relief's preview takes, so Explorer shows its plain icon");
  } else {
    report.Stops(kCondition, "the handler draws no thumbnail of this file: " +
                                 SystemMessage(FAILED(result) ? result : E_FAIL));
  }
}

// The share a file lies on, as the report names it, or nothing for a file of this computer:
// a UNC path, or a drive letter mapped to a share.
std::optional<std::string> Share(std::wstring path) {
  // A path in the long form names a share as \\?\UNC\SERVER\SHARE, a drive as \\?\X:.
  if (path.starts_with(L"\\\\?\\UNC\\"))
    path = L"\\" + path.substr(7);
  else if (path.starts_with(L"\\\\?\\"))
    path.erase(0, 4);
  if (PathIsUNCW(path.c_str()))
    return "a network share (" + Utf8(path.substr(0, path.find(L'\\', path.find(L'\\', 2) + 1))) +
           ")";
  if (path.size() >= 3 && path[1] == L':') {
    const std::wstring drive = path.substr(0, 2) + L"\\";
    if (GetDriveTypeW(drive.c_str()) == DRIVE_REMOTE)
      return "drive " + Utf8(path.substr(0, 2)) + ", which is mapped to a network share";
  }
  return std::nullopt;
}

// The policies of "File Explorer" in the administrative templates (Thumbnails.admx): set for the
// user or for the whole machine, each turns thumbnails off.
std::optional<std::string> PolicyOn(const wchar_t* name) {
  for (const Root& root : kRoots)
    if (SwitchedOn(root.key, kPolicies, name)) return KeyName(root, kPolicies) + "\\" + Utf8(name);
  return std::nullopt;
}

void CheckPolicies(const std::wstring& path, CheckReport& report) {
  if (const auto everywhere = PolicyOn(L"DisableThumbnails"))
    report.Stops("policy",
                 "the policy \"Turn off the display of thumbnails and only display icons\" is on "
                 "(" +
                     *everywhere +
                     "): Explorer shows icons only; it is set by whoever manages this computer "
                     "(Group Policy: User Configuration > Administrative Templates > Windows "
                     "Components > File Explorer)");
  else
    report.Fine("policy", "no policy turns thumbnails off");

  constexpr char kCondition[] = "network folders";
  const std::optional<std::string> share = Share(path);
  const auto on_shares = PolicyOn(L"DisableThumbnailsOnNetworkFolders");
  if (share && on_shares)
    report.Stops(kCondition,
                 "the file is on " + *share +
                     ", and the policy \"Turn off the display of thumbnails and only display "
                     "icons on network folders\" is on (" +
                     *on_shares +
                     "): copy the reliefs to this computer, or ask whoever manages it");
  else if (share)
    report.Fine(kCondition, "the file is on " + *share +
                                ", and no policy turns thumbnails off on network folders");
  else if (on_shares)
    report.Note(kCondition, "thumbnails are turned off on network folders (" + *on_shares +
                                "), but this file is on this computer");
  else
    report.Fine(kCondition, "the file is on this computer; no policy for network folders");
}

void CheckIconsOnly(CheckReport& report) {
  if (SwitchedOn(HKEY_CURRENT_USER, kExplorerAdvanced, L"IconsOnly"))
    report.Stops("icons only",
                 "Explorer is set to \"Always show icons, never thumbnails\": untick it in File "
                 "Explorer Options > View (HKCU\\" +
                     Utf8(kExplorerAdvanced) + "\\IconsOnly)");
  else
    report.Fine("icons only", "\"Always show icons, never thumbnails\" is off");
}

}  // namespace

bool CheckThumbnail(const std::string& file, std::FILE* out) {
  CheckReport report(out);
  const std::wstring given = ShownWide(file);
  std::wstring path(32768, L'\0');
  const DWORD length =
      GetFullPathNameW(given.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
  path.resize(length < path.size() ? length : 0);
  WIN32_FILE_ATTRIBUTE_DATA status{};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &status)) {
    report.Stops("file", file + ": " + SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
  } else if (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    report.Stops("file", file + " is a folder: Explorer draws folders' thumbnails itself");
  } else {
    const ULONGLONG size = (ULONGLONG{status.nFileSizeHigh} << 32) | status.nFileSizeLow;
    const wchar_t* extension = PathFindExtensionW(path.c_str());
    if (_wcsicmp(extension, kExtension) == 0)
      report.Fine("name", "it ends in .rlf, the files Explorer asks Ombrix's handler about");
    else
      report.Stops("name", "Explorer asks Ombrix's handler only about files ending in .rlf");
    const bool loadable = CheckRegistration(report);
    CheckChosenHandler(report);
    if (loadable) CheckDrawing(path, size, report);
    CheckPolicies(path, report);
    CheckIconsOnly(report);
  }
  return report.Verdict();
}

}  // namespace ombrix::cli

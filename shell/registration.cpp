#include "shell/registration.h"

#include <objbase.h>

#include <array>
#include <cwchar>
#include <vector>

#include "shell/module.h"

namespace {

constexpr wchar_t kThumbnailDescription[] = L"Ombrix relief thumbnails";
constexpr wchar_t kVerbDescription[] = L"Ombrix conversion of the selected reliefs";
constexpr wchar_t kReliefKey[] = L"SystemFileAssociations\\.rlf";
constexpr wchar_t kShellExKey[] = L"SystemFileAssociations\\.rlf\\ShellEx";
// The thumbnail handler's slot.
const std::wstring kThumbnailSlotKey = std::wstring(kShellExKey) + L"\\" + kThumbnailHandlerSlot;
// The verb beside whatever opens reliefs and folders: their default verbs stay theirs.
constexpr wchar_t kReliefVerbsKey[] = L"SystemFileAssociations\\.rlf\\shell";
constexpr wchar_t kFolderKey[] = L"Directory";
constexpr wchar_t kFolderVerbsKey[] = L"Directory\\shell";
constexpr wchar_t kVerbName[] = L"OmbrixConvertToBmp";

std::wstring ClassText(const CLSID& clsid) {
  std::array<wchar_t, 39> text{};
  StringFromGUID2(clsid, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// Creates `subkey` below `parent` if need be and sets its value `name` (nullptr: the default).
HRESULT SetText(HKEY parent, const std::wstring& subkey, const wchar_t* name,
                const std::wstring& value) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(parent, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

// The default value of `subkey`, or an empty text when there is none.
std::wstring DefaultText(HKEY parent, const wchar_t* subkey) {
  std::array<wchar_t, 64> value{};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(parent, subkey, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  return value.data();
}

// Deletes `subkey` when it holds no subkeys and no values: other programs' entries stay.
HRESULT DeleteIfEmpty(HKEY parent, const wchar_t* subkey) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(parent, subkey, 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  DWORD subkeys = 0, values = 0;
  status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                            nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  if (subkeys != 0 || values != 0) return S_OK;
  status = RegDeleteKeyW(parent, subkey);
  return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

// One key of the registration, written and removed by the same walk of the table below.
struct Entry {
  enum Removal {
    kTree,        // ours alone: removed with everything below it
    kWithParent,  // goes with the key above it
    kIfOurs,      // a slot others may take: removed only while its value is still ours
    kIfEmpty,     // shared with other programs: removed once nothing is left in it
  };
  std::wstring key;
  const wchar_t* name;  // the value's name; nullptr: the key's default value
  std::wstring value;   // nothing to write for a key that only holds others
  Removal removal;
  bool needs_window = false;  // written only where ombrix.exe is beside the DLL
};

HRESULT Remove(HKEY classes, const Entry& entry);

HRESULT Register(HKEY classes, const Entry& entry) {
  if (entry.removal == Entry::kIfEmpty) return S_OK;  // made with the keys below it
  // A key of ours alone starts afresh: nothing an earlier version wrote in it stays.
  if (entry.removal == Entry::kTree) {
    const HRESULT result = Remove(classes, entry);
    if (FAILED(result)) return result;
  }
  return SetText(classes, entry.key, entry.name, entry.value);
}

HRESULT Remove(HKEY classes, const Entry& entry) {
  LSTATUS status = ERROR_SUCCESS;
  switch (entry.removal) {
    case Entry::kWithParent:
      return S_OK;
    case Entry::kIfEmpty:
      return DeleteIfEmpty(classes, entry.key.c_str());
    case Entry::kIfOurs:
      // Another handler may have taken the slot since: only ours is removed.
      if (_wcsicmp(DefaultText(classes, entry.key.c_str()).c_str(), entry.value.c_str()) != 0)
        return S_OK;
      [[fallthrough]];
    case Entry::kTree:
      status = RegDeleteTreeW(classes, entry.key.c_str());
      break;
  }
  return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

// A COM class served by this DLL on Explorer's single-threaded apartments.
void AddClass(std::vector<Entry>& entries, const CLSID& clsid, const wchar_t* description,
              const std::wstring& dll_path, bool needs_window) {
  const std::wstring class_key = L"CLSID\\" + ClassText(clsid);
  const std::wstring server_key = class_key + L"\\InprocServer32";
  entries.push_back({class_key, nullptr, description, Entry::kTree, needs_window});
  entries.push_back({server_key, nullptr, dll_path, Entry::kWithParent, needs_window});
  entries.push_back(
      {server_key, L"ThreadingModel", L"Apartment", Entry::kWithParent, needs_window});
}

// The verb `kVerbName` under `verbs_key`, reached through IDropTarget: Explorer hands such a verb
// the whole selection at once and offers it for any number of items ("Player").
void AddVerb(std::vector<Entry>& entries, const std::wstring& verbs_key, const wchar_t* caption,
             const std::wstring& dll_path) {
  const std::wstring verb_key = verbs_key + L"\\" + kVerbName;
  entries.push_back({verb_key, nullptr, caption, Entry::kTree, true});
  entries.push_back({verb_key, L"MUIVerb", caption, Entry::kWithParent, true});
  entries.push_back(
      {verb_key, L"Icon", WindowProgramBeside(dll_path) + L",0", Entry::kWithParent, true});
  entries.push_back({verb_key, L"MultiSelectModel", L"Player", Entry::kWithParent, true});
  entries.push_back({verb_key + L"\\DropTarget", L"CLSID", ClassText(kReliefConvertVerbClsid),
                     Entry::kWithParent, true});
}

// The whole registration, outer keys before the keys inside them and shared keys after them;
// `dll_path` is needed only to register.
std::vector<Entry> Entries(const std::wstring& dll_path) {
  std::vector<Entry> entries;
  AddClass(entries, kReliefThumbnailProviderClsid, kThumbnailDescription, dll_path, false);
  entries.push_back(
      {kThumbnailSlotKey, nullptr, ClassText(kReliefThumbnailProviderClsid), Entry::kIfOurs});
  entries.push_back({kShellExKey, nullptr, {}, Entry::kIfEmpty});

  AddClass(entries, kReliefConvertVerbClsid, kVerbDescription, dll_path, true);
  AddVerb(entries, kReliefVerbsKey, L"Convert to BMP with Ombrix", dll_path);
  entries.push_back({kReliefVerbsKey, nullptr, {}, Entry::kIfEmpty, true});
  entries.push_back({kReliefKey, nullptr, {}, Entry::kIfEmpty});
  AddVerb(entries, kFolderVerbsKey, L"Convert the reliefs inside to BMP with Ombrix", dll_path);
  entries.push_back({kFolderVerbsKey, nullptr, {}, Entry::kIfEmpty, true});
  entries.push_back({kFolderKey, nullptr, {}, Entry::kIfEmpty, true});
  return entries;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Registers or removes every entry in turn, stopping at the first failure. The verb starts the
// window: without ombrix.exe beside the DLL its keys are removed instead of written, so that
// Explorer offers no command that could only fail.
HRESULT Walk(HKEY classes, const std::wstring& dll_path, bool registering) {
  const bool with_window = registering && FileExists(WindowProgramBeside(dll_path));
  for (const Entry& entry : Entries(dll_path)) {
    const HRESULT result = registering && (with_window || !entry.needs_window)
                               ? Register(classes, entry)
                               : Remove(classes, entry);
    if (FAILED(result)) return result;
  }
  return S_OK;
}

}  // namespace

HRESULT RegisterShellHandlers(HKEY classes, const std::wstring& dll_path) {
  return Walk(classes, dll_path, true);
}

HRESULT UnregisterShellHandlers(HKEY classes) {
  return Walk(classes, {}, false);
}

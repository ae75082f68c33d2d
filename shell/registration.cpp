#include "shell/registration.h"

#include <objbase.h>

#include <array>
#include <cwchar>

#include "shell/module.h"

namespace {

constexpr wchar_t kDescription[] = L"Ombrix relief thumbnails";
constexpr wchar_t kReliefKey[] = L"SystemFileAssociations\\.rlf";
constexpr wchar_t kShellExKey[] = L"SystemFileAssociations\\.rlf\\ShellEx";
// The thumbnail handler's slot: the IID of IThumbnailProvider.
constexpr wchar_t kThumbnailSlotKey[] =
    L"SystemFileAssociations\\.rlf\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

std::wstring ClassText() {
  std::array<wchar_t, 39> text{};
  StringFromGUID2(kReliefThumbnailProviderClsid, text.data(), static_cast<int>(text.size()));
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

}  // namespace

HRESULT RegisterThumbnailProvider(HKEY classes, const std::wstring& dll_path) {
  const std::wstring class_key = L"CLSID\\" + ClassText();
  const std::wstring server_key = class_key + L"\\InprocServer32";
  HRESULT result = SetText(classes, class_key, nullptr, kDescription);
  if (SUCCEEDED(result)) result = SetText(classes, server_key, nullptr, dll_path);
  // Explorer creates and calls thumbnail handlers on single-threaded apartments.
  if (SUCCEEDED(result)) result = SetText(classes, server_key, L"ThreadingModel", L"Apartment");
  if (SUCCEEDED(result)) result = SetText(classes, kThumbnailSlotKey, nullptr, ClassText());
  return result;
}

HRESULT UnregisterThumbnailProvider(HKEY classes) {
  const std::wstring class_key = L"CLSID\\" + ClassText();
  LSTATUS status = RegDeleteTreeW(classes, class_key.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
  // Another handler may have taken the slot since: only ours is removed.
  if (_wcsicmp(DefaultText(classes, kThumbnailSlotKey).c_str(), ClassText().c_str()) == 0) {
    status = RegDeleteTreeW(classes, kThumbnailSlotKey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return HRESULT_FROM_WIN32(status);
  }
  HRESULT result = DeleteIfEmpty(classes, kShellExKey);
  if (SUCCEEDED(result)) result = DeleteIfEmpty(classes, kReliefKey);
  return result;
}

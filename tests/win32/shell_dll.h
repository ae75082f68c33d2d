#pragma once

// What the tests of the shell DLL share: the DLL built beside them, reached as regsvr32 reaches
// it, and the registry read back as Explorer reads it.

#include <objbase.h>
#include <windows.h>

#include <array>
#include <cwctype>
#include <string>

namespace ombrix::test {

// The folder this test program was started from, with its trailing backslash.
inline std::wstring ProgramFolder() {
  std::array<wchar_t, 4096> path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), path.size());
  const std::wstring program(path.data(), length);
  return program.substr(0, program.find_last_of(L'\\') + 1);
}

// The DLL is built beside this program.
inline std::wstring DllPath() {
  return ProgramFolder() + L"ombrix-thumbnails.dll";
}

// The DLL's entry points, as regsvr32 reaches them.
struct Dll {
  explicit Dll(const std::wstring& path = DllPath()) : module(LoadLibraryW(path.c_str())) {}
  ~Dll() { FreeLibrary(module); }
  Dll(const Dll&) = delete;
  Dll& operator=(const Dll&) = delete;
  template <class Function>
  Function* Entry(const char* name) const {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  HRESULT Register() const { return Entry<HRESULT()>("DllRegisterServer")(); }
  HRESULT Unregister() const { return Entry<HRESULT()>("DllUnregisterServer")(); }
  HRESULT Install(BOOL install, const wchar_t* line) const {
    return Entry<HRESULT(BOOL, PCWSTR)>("DllInstall")(install, line);
  }
  HRESULT CanUnloadNow() const { return Entry<HRESULT()>("DllCanUnloadNow")(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) const {
    return Entry<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject")(clsid, riid, object);
  }
  HMODULE module;
};

// A registry text value, or "<none>" when the key or the value is missing.
inline std::wstring Text(HKEY root, const std::wstring& key, const wchar_t* name = nullptr) {
  std::array<wchar_t, 1024> value{};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return L"<none>";
  return value.data();
}

inline bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

inline std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

class Key {
 public:
  Key(HKEY root, const wchar_t* path) {
    RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~Key() { RegCloseKey(key_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

class ComApartment {
 public:
  ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace ombrix::test

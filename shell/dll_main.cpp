// ombrix-thumbnails.dll: the in-process COM server behind Explorer's thumbnails of relief files
// and its command that converts the selected reliefs and folders.
// Every entry point returns an HRESULT; nothing thrown inside ever leaves through one of them.

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "shell/class_factory.h"
#include "shell/convert_verb.h"
#include "shell/module.h"
#include "shell/registration.h"
#include "shell/thumbnail_provider.h"

namespace {

HINSTANCE module_instance = nullptr;
std::atomic<long> module_references{0};

// HKLM\Software\Classes (every user) or HKCU\Software\Classes (only the one registering).
HRESULT WithClasses(bool per_user, HRESULT (*change)(HKEY classes)) {
  HKEY classes = nullptr;
  const LSTATUS status = RegCreateKeyExW(per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                         L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &classes, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  const HRESULT result = change(classes);
  RegCloseKey(classes);
  // Explorer reads handlers anew only when told that associations changed.
  if (SUCCEEDED(result)) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return result;
}

HRESULT Register(bool per_user) {
  try {
    return WithClasses(per_user, [](HKEY classes) {
      const std::wstring path = ModulePath();
      if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
      return RegisterShellHandlers(classes, path);
    });
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Unregister(bool per_user) {
  try {
    return WithClasses(per_user, UnregisterShellHandlers);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HINSTANCE ModuleInstance() {
  return module_instance;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(module_instance, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring WindowProgramBeside(const std::wstring& dll_path) {
  return dll_path.substr(0, dll_path.find_last_of(L'\\') + 1) + L"ombrix.exe";
}

void AddModuleReference() {
  ++module_references;
}

void ReleaseModuleReference() {
  --module_references;
}

bool ModuleInUse() {
  return module_references != 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    module_instance = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsEqualCLSID(clsid, kReliefThumbnailProviderClsid))
    return ClassFactory::Create(ReliefThumbnailProvider::Create, riid, object);
  if (IsEqualCLSID(clsid, kReliefConvertVerbClsid))
    return ClassFactory::Create(ReliefConvertVerb::Create, riid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  return ModuleInUse() ? S_FALSE : S_OK;
}

// `regsvr32 ombrix-thumbnails.dll`: for every user of the machine.
STDAPI DllRegisterServer() {
  return Register(false);
}

STDAPI DllUnregisterServer() {
  return Unregister(false);
}

// `regsvr32 /n /i:user ombrix-thumbnails.dll` (and with /u): for the user registering only, as a
// per-user installation does without administrator rights. Any other command line: per machine.
STDAPI DllInstall(BOOL install, PCWSTR command_line) {
  const bool per_user = command_line && _wcsicmp(command_line, L"user") == 0;
  return install ? Register(per_user) : Unregister(per_user);
}

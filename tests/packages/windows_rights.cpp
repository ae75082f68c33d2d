// Whose rights a window runs with, printed for the package checks:
//
//   windows_rights.exe started-by WINDOW_CLASS
//
// prints the program that started the process owning a window of that class ("started-by
// explorer.exe") and whether that process's token is elevated ("elevated no"). Exit status 1
// when there is no such window. Built by scripts/test-windows-packages with the cross compiler.
#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The parent's process id and the image name of a process, from one snapshot.
struct ProcessEntry {
  DWORD parent = 0;
  std::wstring image;
};

bool FindProcess(DWORD id, ProcessEntry& found) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool seen = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !seen;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != id) continue;
    found = {entry.th32ParentProcessID, entry.szExeFile};
    seen = true;
  }
  CloseHandle(snapshot);
  return seen;
}

int StartedBy(const wchar_t* window_class) {
  const HWND window = FindWindowW(window_class, nullptr);
  if (!window) {
    std::fwprintf(stderr, L"no window of class %ls\n", window_class);
    return 1;
  }
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  ProcessEntry own, parent;
  if (!FindProcess(id, own)) return 1;
  const wchar_t* parent_image = FindProcess(own.parent, parent) ? parent.image.c_str() : L"?";

  const char* elevated = "unknown";
  if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
      TOKEN_ELEVATION elevation{};
      DWORD size = 0;
      if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
        elevated = elevation.TokenIsElevated ? "yes" : "no";
      CloseHandle(token);
    }
    CloseHandle(process);
  }
  std::wprintf(L"started-by %ls\nelevated %hs\n", parent_image, elevated);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"started-by") == 0) return StartedBy(argv[2]);
  std::fwprintf(stderr, L"usage: windows_rights.exe started-by WINDOW_CLASS\n");
  return 2;
}

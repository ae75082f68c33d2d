#include "shell/session_window_stub.h"

#include <windows.h>

// Starts `program` with the paths on its command line: enough for short selections.
bool HandToSessionWindow(const std::vector<std::wstring>& paths, const std::wstring& program) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& path : paths) line += L" \"" + path + L"\"";
  if (line.size() >= 32767) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

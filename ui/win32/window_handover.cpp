#include "ui/win32/window_handover.h"

#include <cstring>

namespace {

// Marks a WM_COPYDATA message as a list of files from a later start.
constexpr ULONG_PTR kFilesData = 0x4F4D4258;  // "OMBX"
// A window that is busy showing a failure box still answers, from the box's own loop.
constexpr UINT kAnswerMs = 10000;
// A window made at the same moment as this start may not have written its handle yet: a
// window starting on a busy machine (under Wine, fifteen at once) can take many seconds.
constexpr int kFindAttempts = 600;
constexpr DWORD kFindPauseMs = 50;

// The session's named object, one per user: Local\ names are the session's own.
std::wstring ObjectName() {
  wchar_t user[256] = L"";
  DWORD size = ARRAYSIZE(user);
  if (!GetUserNameW(user, &size)) user[0] = L'\0';
  return std::wstring(L"Local\\Ombrix-window-") + user;
}

}  // namespace

TWindowHandover::TWindowHandover() {
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64),
                                ObjectName().c_str());
  first_ = mapping_ && GetLastError() != ERROR_ALREADY_EXISTS;
}

TWindowHandover::~TWindowHandover() {
  if (mapping_) CloseHandle(mapping_);
}

bool TWindowHandover::HandOver(const std::vector<std::wstring>& files) {
  if (!mapping_ || first_ || files.empty()) return false;
  auto* shared =
      static_cast<volatile LONG64*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, sizeof(LONG64)));
  if (!shared) return false;
  HWND window = nullptr;
  for (int attempt = 0; attempt < kFindAttempts && !window; ++attempt) {
    window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(*shared));
    if (!window) Sleep(kFindPauseMs);
  }
  UnmapViewOfFile(const_cast<LONG64*>(shared));
  if (!window || !IsWindow(window)) return false;

  std::wstring list;
  for (const std::wstring& file : files) list += file + L'\0';
  COPYDATASTRUCT data{kFilesData, static_cast<DWORD>(list.size() * sizeof(wchar_t)), list.data()};
  // The window may come to the front: this start is the one the user just made.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  AllowSetForegroundWindow(process);
  DWORD_PTR taken = FALSE;
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, kAnswerMs, &taken) &&
         taken == TRUE;
}

void TWindowHandover::Register(HWND window) {
  if (!first_) return;
  auto* shared =
      static_cast<volatile LONG64*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
  if (!shared) return;
  *shared = reinterpret_cast<LONG_PTR>(window);
  UnmapViewOfFile(const_cast<LONG64*>(shared));
}

std::vector<std::wstring> TWindowHandover::FilesIn(const COPYDATASTRUCT& data) {
  std::vector<std::wstring> files;
  if (data.dwData != kFilesData || data.cbData % sizeof(wchar_t) != 0) return files;
  const auto* text = static_cast<const wchar_t*>(data.lpData);
  const std::size_t length = data.cbData / sizeof(wchar_t);
  std::size_t start = 0;
  for (std::size_t at = 0; at < length; ++at) {
    if (text[at] != L'\0') continue;
    if (at > start) files.emplace_back(text + start, at - start);
    start = at + 1;
  }
  return files;
}

// Interruption over the console's events: one handler removes the temporary files in flight and
// ends the process.

#include "platform/interrupt_cleanup_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_name_win32.h"
#include "platform/interrupt_cleanup.h"
#include "platform/pending_names.h"
#include "platform/wide_text_win32.h"

namespace ombrix {
namespace {

std::atomic<bool> ending{false};
std::atomic<int> operations_under_way{0};
thread_local int operation_depth = 0;
// Columns of standard error's line to blank when the process ends (BlankLineOnInterrupt).
std::atomic<std::size_t> line_to_blank{0};

// The files are open with FILE_SHARE_DELETE: each goes when the ending process closes it.
void RemoveName(const char* path) {
  if (!WideFromUtf8(path)) return;  // never made: its name was refused
  ::DeleteFileW(SystemPath(path).c_str());
}

// Nothing taken from the heap: a worker may hold its lock.
void BlankLine() {
  std::size_t columns = line_to_blank.exchange(0);
  if (columns == 0) return;
  static constexpr char kSpaces[] =
      "\r                                                               ";
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  ::WriteFile(error, kSpaces, 1, &written, nullptr);
  while (columns > 0) {
    const std::size_t part = std::min(columns, sizeof kSpaces - 2);
    if (!::WriteFile(error, kSpaces + 1, static_cast<DWORD>(part), &written, nullptr)) return;
    columns -= part;
  }
  ::WriteFile(error, kSpaces, 1, &written, nullptr);
}

BOOL WINAPI RemoveFilesInFlight(DWORD) {
  ending.store(true);
  // The one wait for work in flight: every file call under way, a file being made or taking its
  // place among them, is waited for (a while, not for ever: should the system run this handler
  // on the very thread that makes one, the process must still end).
  const int mine = operation_depth > 0 ? 1 : 0;  // should it run on a thread in an operation
  for (int waited = 0; waited < 2000 && operations_under_way.load() > mine; ++waited) ::Sleep(1);
  pending_names::RemoveAll(RemoveName, {});
  BlankLine();
  // Ended here rather than by the next handler: none may keep the process going, and the status
  // is that of Ctrl+C whatever the event (Wine's own handler exits with 0). Terminated, not
  // exited: a batch's other workers may hold the heap's or the C runtime's locks, which the exit
  // path would wait for.
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

FileOperation::FileOperation() {
  if (operation_depth++ > 0) return;
  // Counted before looking: either the handler sees this operation and waits for it, or this
  // thread sees the process ending and goes no further.
  operations_under_way.fetch_add(1);
  if (!ending.load()) return;
  operations_under_way.fetch_sub(1);
  for (;;) ::Sleep(INFINITE);
}

FileOperation::~FileOperation() {
  if (--operation_depth == 0) operations_under_way.fetch_sub(1);
}

void InstallInterruptCleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(RemoveFilesInFlight, TRUE); });
}

void BlankLineOnInterrupt(std::size_t columns) {
  line_to_blank.store(columns);
}

}  // namespace ombrix

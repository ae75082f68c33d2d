// Interruption over the console's events: one handler removes the temporary files in flight and
// ends the process.

#include "platform/interrupt_cleanup_win32.h"

#include <windows.h>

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

// The files are open with FILE_SHARE_DELETE: each goes when the ending process closes it.
void RemoveName(const char* path) {
  if (!WideFromUtf8(path)) return;  // never made: its name was refused
  ::DeleteFileW(SystemPath(path).c_str());
}

BOOL WINAPI RemoveFilesInFlight(DWORD) {
  ending.store(true);
  // The one wait for work in flight: every file call under way, a file being made or taking its
  // place among them, is waited for (a while, not for ever: should the system run this handler
  // on the very thread that makes one, the process must still end).
  const int mine = operation_depth > 0 ? 1 : 0;  // should it run on a thread in an operation
  for (int waited = 0; waited < 2000 && operations_under_way.load() > mine; ++waited) ::Sleep(1);
  pending_names::RemoveAll(RemoveName, {});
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

}  // namespace ombrix

// The command line on Windows: arguments arrive in UTF-16, and a console shows only UTF-16
// text correctly whatever its code page; pipes and files get UTF-8.

#include <windows.h>
// shellapi.h needs what windows.h declares
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/wide_text_win32.h"

namespace ombrix {
namespace {

// The standard streams the program was started without (by descriptor number).
bool started_without[3] = {false, false, false};

// Whether the program is a window program, which Windows starts without a console: from
// Explorer, or from a console that does not wait for it.
bool IsWindowProgram() {
  const auto* image = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

// The program's file name without ".exe": the title of what it shows.
std::wstring ProgramTitle() {
  wchar_t path[MAX_PATH] = {};
  const std::wstring image(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
  const std::wstring name = image.substr(image.find_last_of(L"\\/") + 1);
  return name.substr(0, name.rfind(L'.'));
}

}  // namespace

void OpenStandardStreams() {
  // Files are opened as handles, which never take a C runtime number; but a program started
  // without a console (the window, or one started with its standard handles closed) has no
  // standard descriptors, and whatever the C runtime opened next would take their numbers.
  for (const int descriptor : {0, 1, 2}) {
    if (::_get_osfhandle(descriptor) >= 0) continue;
    started_without[descriptor] = true;
    const int opened = ::_wopen(L"NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) continue;
    if (opened != descriptor) {
      ::_dup2(opened, descriptor);
      ::_close(opened);
    }
  }
}

bool IsSystemHelpOption(std::string_view argument) {
  return argument == "/?";
}

void UseUtf8Arguments(int& argc, char**& argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return;  // keep what the C runtime made of it
  arguments.clear();
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  pointers.clear();
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

int StandardErrorTerminalWidth() {
  // A console answers with its window; a file, a pipe or NUL does not.
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &information)) return 0;
  return information.srWindow.Right - information.srWindow.Left + 1;
}

void Print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);

  // A window program with nowhere to write (its help asked for from the Run box, a shortcut or
  // a console that does not wait for it) shows the text in a message box, as Windows' own
  // window programs answer /?.
  const int descriptor = stream == stderr ? 2 : stream == stdout ? 1 : 0;
  if (descriptor != 0 && started_without[descriptor] && IsWindowProgram()) {
    ::MessageBoxW(nullptr, ShownWide(text).c_str(), ProgramTitle().c_str(),
                  MB_OK | (descriptor == 2 ? MB_ICONERROR : MB_ICONINFORMATION));
    return;
  }
  const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  const HANDLE console = ::GetStdHandle(which);
  DWORD mode = 0;
  if ((stream == stdout || stream == stderr) && ::GetConsoleMode(console, &mode)) {
    // What the stream still holds goes first, so that the order stays as written.
    std::fflush(stream);
    const std::wstring wide = ShownWide(text);
    DWORD written = 0;
    ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace ombrix

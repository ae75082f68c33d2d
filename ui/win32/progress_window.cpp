/*
 * Builds and drives a small window with two lines of text, a bar and a Cancel button. The
 * constructor scales a layout drawn for 96 dots per inch, creates the controls and shows the
 * window; Show and ShowWalk then write to the same controls, so the latest call replaces what was
 * there. The button and the close box both lead to Cancel, which only passes the request to the
 * callback. Nothing here closes the window before the destructor does.
 */
#include "ui/win32/progress_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include "convert/background_batch.h"
#include "ui/win32/application.h"
#include "ui/win32/screen_density.h"

namespace {

const wchar_t kClassName[] = L"OmbrixProgress";

// Designed at 96 dots per inch, like the main window.
constexpr int kClientWidth = 320;
constexpr int kClientHeight = 104;
// Left, top, right, bottom inside the client area: 308 leaves a margin of 12 on the right of 320,
// as on the left.
constexpr RECT kCountPlace{12, 10, 308, 26};
constexpr RECT kCurrentPlace{12, 28, 308, 44};
constexpr RECT kBarPlace{12, 50, 308, 66};
constexpr RECT kCancelPlace{233, 74, 308, 97};

void RegisterClassOnce(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  // A window class belongs to the whole process, so a second progress window finds it here and
  // skips the registration.
  if (GetClassInfoExW(instance, kClassName, &window_class)) return;
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows takes a system colour plus one as a brush; without the one, colour 0 would look like
  // no brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);
}

HWND MakeChild(HWND parent, const wchar_t* window_class, DWORD style, RECT place, HFONT font,
               int id = 0) {
  // For a child window the menu argument carries the control's id, which comes back in WM_COMMAND.
  HWND child = CreateWindowExW(0, window_class, L"", WS_CHILD | WS_VISIBLE | style, place.left,
                               place.top, place.right - place.left, place.bottom - place.top,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetWindowInstance(parent), nullptr);
  SetWindowFont(child, font, FALSE);
  return child;
}

}  // namespace

TProgressWindow::TProgressWindow(HWND owner, const TFormScale& scale,
                                 std::function<void()> on_cancel)
    : on_cancel_(std::move(on_cancel)), font_(FormFont(scale.dpi)) {
  HINSTANCE instance = GetWindowInstance(owner);
  RegisterClassOnce(instance, WindowProc);
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const RECT frame = FrameFor({0, 0, scale(kClientWidth), scale(kClientHeight)}, style, false,
                              WS_EX_DLGMODALFRAME, scale.dpi);
  RECT over{};
  GetWindowRect(owner, &over);
  // The client area starts at 0, 0, so the frame's left and top can be negative; only the
  // differences give its size.
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  Handle = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName,
                           TApplication::kTitle, style, (over.left + over.right - width) / 2,
                           over.bottom, width, height, owner, nullptr, instance, this);
  Count = MakeChild(Handle, WC_STATICW, SS_LEFT | SS_NOPREFIX, scale(kCountPlace), font_.get());
  Current = MakeChild(Handle, WC_STATICW, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                      scale(kCurrentPlace), font_.get());
  Bar = MakeChild(Handle, PROGRESS_CLASSW, 0, scale(kBarPlace), font_.get());
  // The range ends at kBarEnd, so Show and ShowWalk can send `bar` as it is.
  SendMessageW(Bar, PBM_SETRANGE32, 0, ombrix::BackgroundBatch::Progress::kBarEnd);
  CancelButton = MakeChild(Handle, WC_BUTTONW, WS_TABSTOP | BS_DEFPUSHBUTTON, scale(kCancelPlace),
                           font_.get(), IDCANCEL);
  SetWindowTextW(CancelButton, L"Cancel");
  // Shown without being activated, so the window the user is typing in keeps the keyboard.
  ShowWindow(Handle, SW_SHOWNOACTIVATE);
}

TProgressWindow::~TProgressWindow() {
  // Destroying the window takes its controls along. This runs before the members are destroyed, so
  // font_ outlives the controls that draw with it.
  if (Handle) DestroyWindow(Handle);
}

void TProgressWindow::Show(std::size_t done, std::size_t total, unsigned bar,
                           const std::wstring& current, bool catalogue) {
  // The noun follows the total, not the files done: "1 of 3 files converted", but "0 of 1 file
  // converted".
  const wchar_t* what = catalogue ? (total == 1 ? L" relief added to the catalogue"
                                                : L" reliefs added to the catalogue")
                                  : (total == 1 ? L" file converted" : L" files converted");
  const std::wstring count = std::to_wstring(done) + L" of " + std::to_wstring(total) + what;
  SetWindowTextW(Count, count.c_str());
  SetWindowTextW(Current, current.c_str());
  SendMessageW(Bar, PBM_SETPOS, bar, 0);
}

void TProgressWindow::ShowWalk(unsigned bar, std::size_t found, const std::wstring& folder) {
  const std::wstring count = L"Looking for reliefs in (" + std::to_wstring(found) + L" found)";
  SetWindowTextW(Count, count.c_str());
  SetWindowTextW(Current, folder.c_str());
  SendMessageW(Bar, PBM_SETPOS, bar, 0);
}

void TProgressWindow::Cancel() {
  // Disabled before the callback runs, so the button shows that the request was taken and accepts
  // no further clicks.
  EnableWindow(CancelButton, FALSE);
  if (on_cancel_) on_cancel_();
}

void TProgressWindow::OnCommand(HWND, int id, HWND, UINT) {
  if (id == IDCANCEL) Cancel();
}

void TProgressWindow::OnClose(HWND) {
  // WM_CLOSE is not passed on to DefWindowProcW, which would destroy the window while the batch
  // may still be reporting to it.
  Cancel();
}

LRESULT TProgressWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    HANDLE_MSG(hwnd, WM_COMMAND, OnCommand);
    HANDLE_MSG(hwnd, WM_CLOSE, OnClose);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

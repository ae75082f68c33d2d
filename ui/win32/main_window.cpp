#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "convert/batch_workers.h"
#include "convert/failure_details.h"
#include "platform/wide_text_win32.h"
#include "ui/win32/application.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/screen_density.h"

namespace {

// Window classes carry the design's class names.
const wchar_t kFormClass[] = L"TMainForm";
const wchar_t kPanelClass[] = L"TPanel";

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

// Designed places at 96 dots per inch, in the parent's client area.
constexpr RECT kSpeedBarPlace{0, 0, TMainForm::kClientWidth, 49};
constexpr RECT kSpeedButton1Place{8, 4, 48, 44};
constexpr RECT kSpeedButton2Place{134, 4, 174, 44};
constexpr int kPictureSide = 36;

// Posted by the batch's thread when it has news; only the window's thread touches windows.
constexpr UINT kBatchNews = WM_APP + 1;
constexpr UINT_PTR kProgressTimer = 1;
// Sent by Windows 10 (1703 and later) before a move to a screen of another density; the
// headers declare it only for builds that require that system.
constexpr UINT kGetDpiScaledSize = 0x02E4;

HINSTANCE Instance() {
  return Application() ? Application()->Instance() : GetModuleHandleW(nullptr);
}

BitmapHandle LoadPicture(int id) {
  return BitmapHandle(static_cast<HBITMAP>(
      LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

// SpeedBar: a raised one-pixel bevel on button face. Its buttons' notifications belong to the
// form.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_NOTIFY:
      return SendMessageW(GetParent(hwnd), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT edge;
      GetClientRect(hwnd, &edge);
      FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
      EndPaint(hwnd, &paint);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterClasses(HINSTANCE instance, WNDPROC form_procedure) {
  WNDCLASSEXW window_class{};
  if (GetClassInfoExW(instance, kFormClass, &window_class)) return;
  window_class.cbSize = sizeof window_class;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);

  window_class.lpfnWndProc = PanelProc;
  window_class.lpszClassName = kPanelClass;
  RegisterClassExW(&window_class);

  window_class.lpfnWndProc = form_procedure;
  window_class.lpszClassName = kFormClass;
  window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_OMBRIX),
                                                     IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                     GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDI_OMBRIX), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  RegisterClassExW(&window_class);
}

// Where a window of `size` goes when asked for `place`: there, unless that would leave part of
// it off the screen's work area (a small screen, or a large text scale).
POINT PlaceOnScreen(POINT place, SIZE size) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(place, MONITOR_DEFAULTTONEAREST), &monitor)) return place;
  const RECT& work = monitor.rcWork;
  place.x = std::max(work.left, std::min(place.x, work.right - size.cx));
  place.y = std::max(work.top, std::min(place.y, work.bottom - size.cy));
  return place;
}

// A dropped list, given back to the system on every path.
struct DropDeleter {
  void operator()(HDROP drop) const { DragFinish(drop); }
};

}  // namespace

TMainForm::TMainForm(std::unique_ptr<TOpenDialog> dialog, BatchRunner run_batch)
    : OpenDialog(dialog ? std::move(dialog) : std::make_unique<TFileOpenDialog>()),
      CatalogueDialog(std::make_unique<TFileCatalogueDialog>()),
      batch_(
          [this] { PostMessageW(Handle, kBatchNews, 0, 0); },
          [this](const ombrix::BackgroundBatch::Progress& progress) { OnBatchProgress(progress); },
          [this](ombrix::BackgroundBatch::Ending ending) { OnBatchEnded(std::move(ending)); },
          std::move(run_batch)) {
  if (!Application()) throw std::logic_error("The main window needs the application object");
  RegisterClasses(Instance(), WindowProc);
  MakeComponents();
  Handle = nullptr;
  CreateWindowExW(kFormExStyle, kFormClass, TApplication::kTitle, kFormStyle, kDesignedPlace.x,
                  kDesignedPlace.y, kClientWidth, kClientHeight, nullptr, MainMenu, Instance(),
                  this);
  if (!Handle) throw std::runtime_error("The main window could not be created");
  if (!Application()->MainWindow) Application()->MainWindow = Handle;

  // Placed by Layout.
  SpeedBar = CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                             0, Handle, nullptr, Instance(), nullptr);
  const auto make_button = [this](UINT command, const wchar_t* name) {
    HWND button = CreateWindowExW(
        0, WC_BUTTONW, name, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 0, 0, SpeedBar,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(command)), Instance(), nullptr);
    SetWindowSubclass(button, SpeedButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return button;
  };
  // The names are only for screen readers: the buttons show pictures alone.
  SpeedButton1 = make_button(kSpeedButton1, L"Open");
  SpeedButton2 = make_button(kSpeedButton2, L"Exit");

  ToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, Handle, nullptr, Instance(), nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = SpeedBar;
  tool.uId = reinterpret_cast<UINT_PTR>(SpeedButton1);
  tool.lpszText = const_cast<wchar_t*>(kHint);
  SendMessageW(ToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

  DragAcceptFiles(Handle, TRUE);
  Layout(DpiOf(Handle));
  const SIZE size = WindowSizeFor(scale_);
  const POINT place = PlaceOnScreen(kDesignedPlace, size);
  SetWindowPos(Handle, nullptr, place.x, place.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

TMainForm::~TMainForm() {
  batch_.Stop();
  if (Handle) DestroyWindow(Handle);
}

void TMainForm::MakeComponents() {
  MainMenu = CreateMenu();
  FileMenu = CreatePopupMenu();
  AppendMenuW(FileMenu, MF_STRING, kFileNewItem, L"&Open");
  AppendMenuW(FileMenu, MF_STRING, kFileCatalogueItem, L"&Catalogue\u2026");
  AppendMenuW(FileMenu, MF_SEPARATOR, kN4, nullptr);
  AppendMenuW(FileMenu, MF_STRING, kFileExitItem, L"E&xit");
  AppendMenuW(MainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(FileMenu), L"&File");

  open_picture_ = LoadPicture(IDB_OPEN);
  exit_picture_ = LoadPicture(IDB_EXIT);
  open_picture_2x_ = LoadPicture(IDB_OPEN_2X);
  exit_picture_2x_ = LoadPicture(IDB_EXIT_2X);
}

void TMainForm::Show(int show_command) {
  ShowWindow(Handle, show_command);
  UpdateWindow(Handle);
}

// Each component goes where its designed edges fall once scaled, the same rule as the progress
// window's: scaling a left edge and a width apart would round them apart, so that a button's
// far edge would move off its designed line by a pixel at some text heights.
void TMainForm::Layout(UINT dpi) {
  scale_ = TFormScale::For(dpi);
  const auto place = [this](HWND component, RECT designed) {
    const RECT scaled = scale_(designed);
    SetWindowPos(component, nullptr, scaled.left, scaled.top, scaled.right - scaled.left,
                 scaled.bottom - scaled.top, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(SpeedBar, kSpeedBarPlace);
  place(SpeedButton1, kSpeedButton1Place);
  place(SpeedButton2, kSpeedButton2Place);
}

SIZE TMainForm::WindowSizeFor(const TFormScale& scale) const {
  const RECT frame = FrameFor({0, 0, scale(kClientWidth), scale(kClientHeight)}, kFormStyle, true,
                              kFormExStyle, scale.dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void TMainForm::FileOpen(UINT /*Sender*/) {
  if (Busy() || !OpenDialog->Execute(Handle)) return;
  ConvertFiles(OpenDialog->Files);
}

void TMainForm::FileCatalogue(UINT /*Sender*/) {
  if (Busy() || !CatalogueDialog->Execute(Handle)) return;
  MakeCatalogue(CatalogueDialog->Files, CatalogueDialog->Output);
}

void TMainForm::MakeCatalogue(const std::vector<std::wstring>& files, const std::wstring& output) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const std::wstring& file : files) paths.push_back(ombrix::Utf8FromWide(file));
  if (paths.empty()) return;
  // Letter where the user's settings measure in inches, A4 elsewhere.
  wchar_t measure[2] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, measure, 2);
  const ombrix::Paper paper = measure[0] == L'1' ? ombrix::Paper::Letter : ombrix::Paper::A4;
  ombrix::BackgroundBatch::Job job =
      ombrix::CatalogueJob(paths, ombrix::Utf8FromWide(output), paper);
  Queue(std::move(paths), std::move(job));
}

void TMainForm::FileExit(UINT /*Sender*/) {
  SendMessageW(Handle, WM_CLOSE, 0, 0);
}

void TMainForm::ConvertFiles(std::vector<std::wstring> files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const std::wstring& file : files) paths.push_back(ombrix::Utf8FromWide(file));
  ConvertFiles(std::move(paths));
}

void TMainForm::ConvertFiles(std::vector<std::string> paths) {
  Queue(std::move(paths));
}

void TMainForm::Queue(std::vector<std::string> paths, ombrix::BackgroundBatch::Job job) {
  if (paths.empty()) return;
  if (!Busy()) {
    progress_ = {.walking = true, .output = job.output};
    SetOpenEnabled(false);
    SetTimer(Handle, kProgressTimer, kProgressDelayMs, nullptr);
  }
  batch_.Add(std::move(paths), std::move(job));
}

void TMainForm::SetOpenEnabled(bool enabled) {
  for (const UINT item : {kFileNewItem, kFileCatalogueItem})
    EnableMenuItem(FileMenu, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  EnableWindow(SpeedButton1, enabled);
}

void TMainForm::OnBatchProgress(const ombrix::BackgroundBatch::Progress& progress) {
  progress_ = progress;
  if (!ProgressWindow) return;
  // A folder being walked, with the reliefs found so far; the bar stays where it is.
  if (progress_.walking)
    ProgressWindow->ShowWalk(progress_.bar, progress_.total, ombrix::ShownWide(progress_.current));
  else
    ProgressWindow->Show(progress_.done, progress_.total, progress_.bar,
                         ombrix::ShownWide(progress_.current), !progress_.output.empty());
}

void TMainForm::OnTimer(HWND hwnd, UINT id) {
  if (id != kProgressTimer) return;
  KillTimer(hwnd, kProgressTimer);
  if (!Busy() || ProgressWindow) return;
  ProgressWindow = std::make_unique<TProgressWindow>(hwnd, scale_, [this] { batch_.Cancel(); });
  OnBatchProgress(progress_);
}

void TMainForm::OnBatchEnded(ombrix::BackgroundBatch::Ending ending) {
  if (ending.last) {
    KillTimer(Handle, kProgressTimer);
    ProgressWindow.reset();
    SetOpenEnabled(true);
  }
  if (ending.error) {
    Application()->HandleEvent([&] { std::rethrow_exception(ending.error); });
  } else if (!ending.output.empty()) {
    // A catalogue with unreadable reliefs is still written: their tiles say why.
    if (!ending.outcome.cancelled)
      Application()->ShowNotice(
          ombrix::kCatalogueWritten,
          ombrix::CatalogueDetails(ending.output, ending.outcome.converted, ending.total));
  } else if (const auto& failure = ending.outcome.failure) {
    Application()->ShowFailure(
        failure->error.what(),
        ombrix::FailureDetails(*failure, ending.outcome.converted, ending.total));
  }
  // A Cancel is told too, so that no file goes unconverted without a word.
  if ((ending.outcome.cancelled && !ending.outcome.failure) || !ending.dropped.empty()) {
    Application()->ShowNotice(
        ombrix::kCancelled,
        ombrix::CancelDetails(ending.so_far.done, ending.so_far.total, ending.dropped));
  }
}

void TMainForm::OnCommand(HWND, int id, HWND, UINT notification) {
  if (notification != BN_CLICKED) return;
  switch (id) {
    case kFileNewItem:
    case kSpeedButton1:
      FileOpen(id);
      break;
    case kFileCatalogueItem:
      FileCatalogue(id);
      break;
    case kFileExitItem:
    case kSpeedButton2:
      FileExit(id);
      break;
  }
}

void TMainForm::OnDropFiles(HWND, HDROP dropped) {
  const std::unique_ptr<std::remove_pointer_t<HDROP>, DropDeleter> drop(dropped);
  std::vector<std::wstring> files(DragQueryFileW(drop.get(), 0xFFFFFFFF, nullptr, 0));
  for (UINT index = 0; index < files.size(); ++index) {
    files[index].resize(DragQueryFileW(drop.get(), index, nullptr, 0));
    DragQueryFileW(drop.get(), index, files[index].data(),
                   static_cast<UINT>(files[index].size() + 1));
  }
  ConvertFiles(std::move(files));
}

// Files that a later start of the program handed over: queued after those converting, and the
// window comes to the front. The answer tells that start whether its files were taken: a window
// that is closing takes none, and the start then converts them in a window of its own.
LRESULT TMainForm::OnCopyData(HWND hwnd, const COPYDATASTRUCT* data) {
  if (closing_) return FALSE;
  std::vector<std::wstring> files = TWindowHandover::FilesIn(*data);
  if (files.empty()) return FALSE;
  ConvertFiles(std::move(files));
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  // A failure box the window is showing comes up with it, not behind it.
  SetForegroundWindow(GetLastActivePopup(hwnd));
  return TRUE;
}

void TMainForm::TakeHandovers(TWindowHandover& handover) {
  handover_ = &handover;
  handover.Register(Handle);
}

void TMainForm::StopTakingHandovers(HWND hwnd) {
  closing_ = true;
  if (handover_) handover_->Unregister(hwnd);
  handover_ = nullptr;
}

void TMainForm::OnClose(HWND hwnd) {
  // First: from here on, later starts open a window of their own.
  StopTakingHandovers(hwnd);
  batch_.Stop();
  KillTimer(hwnd, kProgressTimer);
  ProgressWindow.reset();
  DestroyWindow(hwnd);
}

void TMainForm::OnDestroy(HWND hwnd) {
  StopTakingHandovers(hwnd);
  if (Application()->MainWindow == hwnd) {
    Application()->MainWindow = nullptr;
    PostQuitMessage(0);
  }
}

LRESULT TMainForm::OnDpiChanged(HWND hwnd, UINT dpi, const RECT* suggested) {
  Layout(dpi);
  const SIZE size = WindowSizeFor(scale_);
  SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

LRESULT TMainForm::OnGetDpiScaledSize(UINT dpi, SIZE* size) {
  *size = WindowSizeFor(TFormScale::For(dpi));
  return TRUE;
}

TMainForm::ButtonPicture TMainForm::PictureFor(UINT command, int button_side) const {
  // The largest whole multiple of the designed side that fits inside the button's bevel: art is
  // only ever drawn at a whole multiple of its own size, so that every pixel of it stays sharp.
  const int times = std::max(1, (button_side - 2) / kPictureSide);
  const BitmapHandle& once = command == kSpeedButton1 ? open_picture_ : exit_picture_;
  const BitmapHandle& twice = command == kSpeedButton1 ? open_picture_2x_ : exit_picture_2x_;
  return {times % 2 == 0 && twice ? twice.get() : once.get(), kPictureSide * times};
}

void TMainForm::DrawPicture(HDC dc, ButtonPicture picture, RECT button, bool pressed,
                            bool enabled) const {
  BITMAP info{};
  if (!picture.art || !GetObjectW(picture.art, sizeof info, &info)) return;
  const int side = picture.side;
  const int offset = pressed ? 1 : 0;
  const int left = (button.left + button.right - side) / 2 + offset;
  const int top = (button.top + button.bottom - side) / 2 + offset;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(source, picture.art);
  // The see-through colour is the one in the bottom-left corner.
  const COLORREF see_through = GetPixel(source, 0, info.bmHeight - 1);
  // GDI's own blends: MSIMG32, which only forwards to them, is no known DLL, so the loader
  // would look for it beside the program first.
  GdiTransparentBlt(dc, left, top, side, side, source, 0, 0, info.bmWidth, info.bmHeight,
                    see_through);
  SelectObject(source, previous);
  if (!enabled) {
    // Faded into the button face, as a disabled command looks.
    BitmapHandle face(CreateCompatibleBitmap(dc, 1, 1));
    previous = SelectObject(source, face.get());
    SetPixel(source, 0, 0, GetSysColor(COLOR_BTNFACE));
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 176, 0};
    GdiAlphaBlend(dc, left, top, side, side, source, 0, 0, 1, 1, blend);
    SelectObject(source, previous);
  }
  DeleteDC(source);
}

void TMainForm::OnDrawItem(HWND, const DRAWITEMSTRUCT* item) {
  RECT button = item->rcItem;
  FillRect(item->hDC, &button, GetSysColorBrush(COLOR_BTNFACE));
  const bool enabled = !(item->itemState & ODS_DISABLED);
  const bool pressed = enabled && (item->itemState & ODS_SELECTED);
  // Flat until the mouse is over it.
  if (pressed)
    DrawEdge(item->hDC, &button, BDR_SUNKENOUTER, BF_RECT);
  else if (enabled && item->hwndItem == hot_button_)
    DrawEdge(item->hDC, &button, BDR_RAISEDINNER, BF_RECT);
  DrawPicture(item->hDC, PictureFor(item->CtlID, std::min(button.right, button.bottom)), button,
              pressed, enabled);
}

LRESULT CALLBACK TMainForm::SpeedButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR, DWORD_PTR form_data) {
  auto* form = reinterpret_cast<TMainForm*>(form_data);
  switch (message) {
    case WM_MOUSEMOVE:
      if (form->hot_button_ != button) {
        if (form->hot_button_) InvalidateRect(form->hot_button_, nullptr, FALSE);
        form->hot_button_ = button;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
        TrackMouseEvent(&track);
        InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      if (form->hot_button_ == button) form->hot_button_ = nullptr;
      InvalidateRect(button, nullptr, FALSE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(button, SpeedButtonProc, 0);
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

LRESULT TMainForm::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    HANDLE_MSG(hwnd, WM_COMMAND, OnCommand);
    HANDLE_MSG(hwnd, WM_DRAWITEM, OnDrawItem);
    HANDLE_MSG(hwnd, WM_TIMER, OnTimer);
    HANDLE_MSG(hwnd, WM_DROPFILES, OnDropFiles);
    HANDLE_MSG(hwnd, WM_CLOSE, OnClose);
    HANDLE_MSG(hwnd, WM_DESTROY, OnDestroy);
    case WM_DPICHANGED:
      return OnDpiChanged(hwnd, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
    // Not through windowsx.h's cracker, which drops the handler's answer.
    case WM_COPYDATA:
      return OnCopyData(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case kGetDpiScaledSize:
      return OnGetDpiScaledSize(static_cast<UINT>(wParam), reinterpret_cast<SIZE*>(lParam));
    case kBatchNews:
      batch_.Deliver();
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The Windows main window as a user meets it: the real window, driven in this process through
// the messages that the system would send it.

#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/file_name.h"
#include "platform/wide_text_win32.h"
#include "session/window_handover_win32.h"
#include "tests/batch_source.h"
#include "tests/test_support.h"
#include "ui/win32/application.h"
#include "ui/win32/catalogue_dialog.h"
#include "ui/win32/form_scale.h"
#include "ui/win32/main_window.h"
#include "ui/win32/open_dialog.h"
#include "ui/win32/resource_ids.h"

namespace {

namespace test = ombrix::test;
using namespace std::chrono_literals;

std::wstring Wide(const std::string& text) {
  return test::FsPath(text).wstring();
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)), L'\0');
  GetWindowTextW(window, text.data(), static_cast<int>(text.size() + 1));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// A child's place in its parent's client area.
RECT PlaceOf(HWND child) {
  RECT place;
  GetWindowRect(child, &place);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

bool Same(const RECT& a, const RECT& b) {
  return EqualRect(&a, &b) != FALSE;
}

// Handles this thread's messages until `done` holds; false after `limit`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

// Calls `act` on each dialog-class window (message box, file dialog) that becomes active on
// this thread while the watcher lives, as a user would answer it: a moment later, once the
// dialog has filled itself in.
class DialogWatcher {
 public:
  explicit DialogWatcher(std::function<void(HWND)> act) : act_(std::move(act)) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
  }
  ~DialogWatcher() {
    UnhookWindowsHookEx(hook_);
    if (timer_) KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  int seen() const { return seen_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const auto window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && current_ && ClassOf(window) == L"#32770" &&
        window != current_->last_) {
      current_->last_ = window;
      ++current_->seen_;
      current_->timer_ = SetTimer(nullptr, 0, 100, Answer);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static void CALLBACK Answer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (!current_ || current_->timer_ != timer) return;
    current_->timer_ = 0;
    if (IsWindow(current_->last_)) current_->act_(current_->last_);
  }

  static inline DialogWatcher* current_ = nullptr;
  std::function<void(HWND)> act_;
  HHOOK hook_;
  HWND last_ = nullptr;
  UINT_PTR timer_ = 0;
  int seen_ = 0;
};

// What a message box showed, read as it opened; it is then closed with its OK button.
struct ShownBox {
  std::wstring caption;
  std::wstring text;
  std::vector<int> buttons;
  bool error_icon = false;
  HWND owner = nullptr;
  bool owner_enabled = true;
};

ShownBox ReadBox(HWND box) {
  ShownBox shown;
  shown.caption = WindowText(box);
  shown.owner = GetWindow(box, GW_OWNER);
  shown.owner_enabled = shown.owner && IsWindowEnabled(shown.owner);
  const HICON error_icon = LoadIconW(nullptr, IDI_ERROR);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::wstring kind = ClassOf(child);
    if (_wcsicmp(kind.c_str(), L"Button") == 0) shown.buttons.push_back(GetDlgCtrlID(child));
    if (_wcsicmp(kind.c_str(), L"Static") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      shown.error_icon =
          reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == error_icon;
    else if (!WindowText(child).empty())
      shown.text = WindowText(child);
  }
  return shown;
}

// Reads each message box as it opens, then closes it with its OK button.
class BoxReader {
 public:
  BoxReader()
      : watcher_([this](HWND box) {
          boxes.push_back(ReadBox(box));
          PostMessageW(box, WM_COMMAND, IDOK, 0);
        }) {}

  std::vector<ShownBox> boxes;

 private:
  DialogWatcher watcher_;
};

// The tests' windows live on a desktop of their own: they never meet the user's windows, and
// under Wine that desktop is a window of its own, so no window manager is waited for.
class OwnDesktop : public ::testing::Environment {
 public:
  static constexpr wchar_t kName[] = L"ombrix-tests";

  void SetUp() override {
    // Wine draws a desktop as a window of its own when it knows the desktop's size.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
      const wchar_t size[] = L"1024x768";
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", kName, REG_SZ, size,
                      sizeof size);
    }
    desktop_ = CreateDesktopW(kName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop_, nullptr);
    ASSERT_TRUE(SetThreadDesktop(desktop_));
    // Under Wine the desktop is drawn by a process of its own, started when the desktop's window
    // is first needed and handed the standard error of the process that needed it. It keeps that
    // open for as long as the desktop is in use, which may be long after this program has ended;
    // whoever reads this program's output would wait for it. The desktop's window is made here,
    // with nothing to hand on.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nowhere);
    GetDesktopWindow();
    SetStdHandle(STD_ERROR_HANDLE, error);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
  }

 private:
  HDESK desktop_ = nullptr;
};
[[maybe_unused]] auto* const own_desktop = ::testing::AddGlobalTestEnvironment(new OwnDesktop);

// Stands in for the file-open dialog: gives each answer in turn, then cancels.
class StandInDialog : public TOpenDialog {
 public:
  bool Execute(HWND owner) override {
    ++shown;
    this->owner = owner;
    if (answers.empty()) return false;
    Files = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<std::vector<std::wstring>> answers;
  int shown = 0;
  HWND owner = nullptr;
};

// The batches the window started, each run by the real engine.
struct BatchLog {
  std::vector<std::vector<std::string>> batches;
  unsigned workers = 0;

  TMainForm::BatchRunner Runner() {
    return [this](ombrix::BatchSource& source, const ombrix::BatchOptions& options) {
      batches.emplace_back();
      workers = options.workers;
      ombrix::test::RecordingSource recorded(source, batches.back());
      return ombrix::RunBatch(recorded, options);
    };
  }
};

// A batch that takes `per_file` for each file and reports as the engine does, without touching
// any file: long enough to see the progress window and to cancel.
TMainForm::BatchRunner SlowBatch(std::chrono::milliseconds per_file,
                                 std::atomic<bool>* cancel_seen = nullptr) {
  return [=](ombrix::BatchSource& source, const ombrix::BatchOptions& options) {
    const std::vector<std::string> paths = ombrix::test::EntriesOf(source);
    ombrix::BatchOutcome outcome;
    for (std::size_t index = 0; index < paths.size(); ++index) {
      if (options.cancel && *options.cancel) {
        if (cancel_seen) *cancel_seen = true;
        outcome.cancelled = true;
        break;
      }
      options.on_progress({index, paths.size(), &paths[index]});
      std::this_thread::sleep_for(per_file);
      ++outcome.converted;
    }
    options.on_progress({outcome.converted, paths.size(), nullptr});
    return outcome;
  };
}

class MainFormTest : public ::testing::Test {
 protected:
  ~MainFormTest() override {
    // The window's end posts the end of the loop; no later test should see it.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // The form with a stand-in dialog, shown as the program shows it.
  std::unique_ptr<TMainForm> MakeForm(TMainForm::BatchRunner runner = nullptr) {
    auto stand_in = std::make_unique<StandInDialog>();
    dialog = stand_in.get();
    auto form = std::make_unique<TMainForm>(std::move(stand_in), std::move(runner));
    form->Show(SW_SHOWNOACTIVATE);
    return form;
  }

  // Relief files in the scratch folder, by name.
  std::vector<std::wstring> Reliefs(std::initializer_list<const char*> names) {
    std::vector<std::wstring> paths;
    for (const char* name : names) {
      test::WriteFile(folder / name, test::MakeRelief(test::BlockOf({0, 60, 120, 255})));
      paths.push_back(Wide(folder / name));
    }
    return paths;
  }

  bool Converted(const char* name) { return test::Exists(folder / name); }

  static void Command(const TMainForm& form, UINT command) {
    SendMessageW(form.Handle, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  }

  TApplication application{GetModuleHandleW(nullptr)};
  test::ScratchFolder folder;
  StandInDialog* dialog = nullptr;
};

TEST_F(MainFormTest, FrameIsAFixedDialogFrameWithTheDesignedClientArea) {
  const auto form = MakeForm();
  EXPECT_EQ(WindowText(form->Handle), L"Ombrix");
  EXPECT_EQ(ClassOf(form->Handle), L"TMainForm");
  EXPECT_EQ(application.MainWindow, form->Handle);

  RECT client;
  GetClientRect(form->Handle, &client);
  EXPECT_EQ(client.right, TMainForm::kClientWidth);
  EXPECT_EQ(client.bottom, TMainForm::kClientHeight);
  RECT frame;
  GetWindowRect(form->Handle, &frame);
  EXPECT_EQ(frame.left, 449);
  EXPECT_EQ(frame.top, 234);

  const LONG style = GetWindowLongW(form->Handle, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(GetWindowLongW(form->Handle, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  EXPECT_EQ(GetClassLongPtrW(form->Handle, GCLP_HBRBACKGROUND), ULONG_PTR{COLOR_BTNFACE + 1});
}

TEST_F(MainFormTest, MenuHasFileWithOpenCatalogueSeparatorAndExitWithoutShortcuts) {
  const auto form = MakeForm();
  ASSERT_EQ(GetMenu(form->Handle), form->MainMenu);
  ASSERT_EQ(GetMenuItemCount(form->MainMenu), 1);
  EXPECT_EQ(GetSubMenu(form->MainMenu, 0), form->FileMenu);

  const auto text_of = [](HMENU menu, UINT position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
    return std::wstring(text);
  };
  EXPECT_EQ(text_of(form->MainMenu, 0), L"&File");
  ASSERT_EQ(GetMenuItemCount(form->FileMenu), 4);
  struct Item {
    UINT id;
    const wchar_t* text;
    bool separator;
  } const items[] = {{form->FileNewItem, L"&Open", false},
                     {form->FileCatalogueItem, L"&Catalogue\u2026", false},
                     {form->N4, L"", true},
                     {form->FileExitItem, L"E&xit", false}};
  for (UINT position = 0; position < 4; ++position) {
    SCOPED_TRACE(position);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(form->FileMenu, position, TRUE, &info));
    EXPECT_EQ(info.wID, items[position].id);
    EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, items[position].separator);
    // No tab in the text: no shortcut key is shown or meant.
    EXPECT_EQ(text_of(form->FileMenu, position), items[position].text);
    if (!items[position].separator) {
      EXPECT_FALSE(info.fState & MFS_DISABLED);
    }
  }
}

TEST_F(MainFormTest, SpeedBarAndButtonsSitWhereDesigned) {
  const auto form = MakeForm();
  EXPECT_EQ(GetParent(form->SpeedBar), form->Handle);
  EXPECT_TRUE(Same(PlaceOf(form->SpeedBar), RECT{0, 0, 184, 49}));
  EXPECT_EQ(GetParent(form->SpeedButton1), form->SpeedBar);
  EXPECT_EQ(GetParent(form->SpeedButton2), form->SpeedBar);
  EXPECT_TRUE(Same(PlaceOf(form->SpeedButton1), RECT{8, 4, 48, 44}));
  EXPECT_TRUE(Same(PlaceOf(form->SpeedButton2), RECT{134, 4, 174, 44}));
  // Pictures only: the button draws itself; its name is for screen readers.
  EXPECT_TRUE(GetWindowLongW(form->SpeedButton1, GWL_STYLE) & BS_OWNERDRAW);
}

// The program's resources, as the build put them in (the tests carry the same ones).
TEST(Resources, HoldPicturesAtTwoSizesTheIconSizesTheVersionAndTheManifest) {
  const HMODULE self = GetModuleHandleW(nullptr);
  struct Picture {
    int id;
    int side;
  } const pictures[] = {{IDB_OPEN, 36}, {IDB_EXIT, 36}, {IDB_OPEN_2X, 72}, {IDB_EXIT_2X, 72}};
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.id);
    const BitmapHandle bitmap(static_cast<HBITMAP>(
        LoadImageW(self, MAKEINTRESOURCEW(picture.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    ASSERT_TRUE(bitmap);
    DIBSECTION info{};
    GetObjectW(bitmap.get(), sizeof info, &info);
    EXPECT_EQ(info.dsBm.bmWidth, picture.side);
    EXPECT_EQ(info.dsBm.bmHeight, picture.side);
    EXPECT_EQ(info.dsBm.bmBitsPixel, 24);
  }

  // The icon group lists its images: 16, 32, 40, 48 and 256 (stored as 0) pixels.
  const HRSRC group = FindResourceW(self, MAKEINTRESOURCEW(IDI_OMBRIX), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(self, group)));
  const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
  std::vector<int> sides;
  for (WORD index = 0; index < count; ++index) sides.push_back(directory[6 + 14 * index]);
  EXPECT_EQ(sides, (std::vector<int>{16, 32, 40, 48, 0}));

  EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr);
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(self, path, MAX_PATH);
  std::vector<BYTE> version(GetFileVersionInfoSizeW(path, nullptr));
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(version.size()), version.data()));
  wchar_t* product = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                             reinterpret_cast<void**>(&product), &length));
  EXPECT_EQ(std::wstring(product), L"Ombrix");
}

TEST_F(MainFormTest, OnlySpeedButton1HasATooltip) {
  const auto form = MakeForm();
  ASSERT_EQ(SendMessageW(form->ToolTip, TTM_GETTOOLCOUNT, 0, 0), 1);
  wchar_t text[128] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.lpszText = text;
  ASSERT_TRUE(SendMessageW(form->ToolTip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(reinterpret_cast<HWND>(tool.uId), form->SpeedButton1);
  EXPECT_TRUE(tool.uFlags & TTF_IDISHWND);
  EXPECT_EQ(std::wstring(text), L"Open multiple Reliefs and convert to BMP");
}

// Every component's designed edges scale alike, whatever face the system gives the form's font:
// the densities include ratios of text heights at which a scaled left edge plus a scaled width
// misses the scaled right edge by a pixel.
TEST_F(MainFormTest, DensityChangeScalesBarAndButtonsByTheTextHeight) {
  const auto form = MakeForm();
  for (const UINT dpi : {120u, 144u, 168u, 192u, 216u, 240u, 288u}) {
    SCOPED_TRACE(dpi);
    const TFormScale scale = TFormScale::For(dpi);
    ASSERT_GT(scale.text_height, scale.design_text_height);
    RECT suggested;
    GetWindowRect(form->Handle, &suggested);
    SendMessageW(form->Handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_TRUE(Same(PlaceOf(form->SpeedBar), scale(RECT{0, 0, 184, 49})));
    EXPECT_TRUE(Same(PlaceOf(form->SpeedButton1), scale(RECT{8, 4, 48, 44})));
    EXPECT_TRUE(Same(PlaceOf(form->SpeedButton2), scale(RECT{134, 4, 174, 44})));
  }
}

// The pixels of a button as it draws itself, top row first, as 0x00RRGGBB.
std::vector<std::uint32_t> ButtonPixels(HWND button, int& width, int& height) {
  RECT client;
  GetClientRect(button, &client);
  width = client.right;
  height = client.bottom;
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, canvas);
  SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  GdiFlush();
  const auto* first = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(first, first + width * height);
  SelectObject(dc, previous);
  DeleteObject(canvas);
  DeleteDC(dc);
  for (auto& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// A picture resource's pixels, top row first, as 0x00RRGGBB.
std::vector<std::uint32_t> ArtPixels(int id, int& side) {
  HBITMAP art = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP info{};
  GetObjectW(art, sizeof info, &info);
  side = info.bmWidth;
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side * side));
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, art, 0, static_cast<UINT>(side), pixels.data(), &format, DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(art);
  for (auto& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// At every density each button shows its art pixel for pixel, at a whole multiple of the art's
// size: the 72-pixel art itself at 200 %, never a stretched copy with stray colours.
TEST_F(MainFormTest, ButtonPicturesAreTheArtPixelForPixelAtEveryDensity) {
  const auto form = MakeForm();
  for (const UINT dpi : {96u, 120u, 144u, 192u, 240u, 288u}) {
    SCOPED_TRACE(dpi);
    RECT suggested;
    GetWindowRect(form->Handle, &suggested);
    SendMessageW(form->Handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    int width = 0, height = 0;
    const std::vector<std::uint32_t> drawn = ButtonPixels(form->SpeedButton1, width, height);
    const int times = std::max(1, (std::min(width, height) - 2) / 36);
    if (dpi == 192) {
      EXPECT_EQ(times, 2) << "the 72-pixel art at its own size";
    }
    int art_side = 0;
    const std::vector<std::uint32_t> art =
        ArtPixels(times % 2 == 0 ? IDB_OPEN_2X : IDB_OPEN, art_side);
    const int side = 36 * times, factor = side / art_side;
    ASSERT_EQ(side % art_side, 0);
    const int left = (width - side) / 2, top = (height - side) / 2;
    const std::uint32_t see_through = art[static_cast<std::size_t>(art_side * (art_side - 1))];
    int differing = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const std::uint32_t want =
            art[static_cast<std::size_t>(y / factor * art_side + x / factor)];
        const std::uint32_t got = drawn[static_cast<std::size_t>((top + y) * width + left + x)];
        if (want != see_through && got != want) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << side << " pixels a side in a button of " << width;
  }
}

TEST(OpenDialogSettings, AreTheDesignedOnes) {
  TFileOpenDialog dialog;
  dialog.FileName = L"C:\\jobs\\a.rlf";
  std::vector<wchar_t> answer;
  const OPENFILENAMEW settings = dialog.Settings(reinterpret_cast<HWND>(0x1234), answer);
  EXPECT_EQ(settings.Flags,
            DWORD{OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING});
  // Typed names need not exist: neither flag that would refuse them is set.
  EXPECT_FALSE(settings.Flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST));
  ASSERT_NE(settings.lpstrFilter, nullptr);
  const wchar_t expected_filter[] = L"Carvex Relief *.rlf\0*.rlf\0";
  EXPECT_EQ(std::memcmp(settings.lpstrFilter, expected_filter, sizeof expected_filter), 0);
  EXPECT_EQ(settings.nFilterIndex, 1u);
  EXPECT_EQ(settings.lpstrTitle, nullptr);
  EXPECT_EQ(settings.lpstrInitialDir, nullptr);
  EXPECT_EQ(settings.lpstrDefExt, nullptr);
  EXPECT_EQ(settings.hwndOwner, reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(std::wstring(settings.lpstrFile), L"C:\\jobs\\a.rlf");
  EXPECT_GE(settings.nMaxFile, 32768u);
}

TEST(OpenDialogAnswer, BecomesFullPathsInTheDialogsOrder) {
  struct Case {
    const char* name;
    std::wstring answer;  // with its inner terminators
    std::vector<std::wstring> files;
  } const cases[] = {
      {"one file", std::wstring(L"C:\\jobs\\a.rlf\0", 14), {L"C:\\jobs\\a.rlf"}},
      {"several",
       std::wstring(L"C:\\jobs\0b.rlf\0a.rlf\0", 20),
       {L"C:\\jobs\\b.rlf", L"C:\\jobs\\a.rlf"}},
      {"in a drive's root",
       std::wstring(L"C:\\\0a.rlf\0b.rlf\0", 16),
       {L"C:\\a.rlf", L"C:\\b.rlf"}},
      {"a name already full",
       std::wstring(L"C:\\jobs\0a.rlf\0D:\\x.rlf\0\\\\host\\s\\y.rlf\0", 38),
       {L"C:\\jobs\\a.rlf", L"D:\\x.rlf", L"\\\\host\\s\\y.rlf"}},
      {"nothing", std::wstring(L"\0", 1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring answer = c.answer + L'\0';
    EXPECT_EQ(SelectedFiles(answer.c_str()), c.files);
  }
}

TEST_F(MainFormTest, OpenConvertsThePickedFilesInTheDialogsOrder) {
  for (const UINT command : {TMainForm::kFileNewItem, TMainForm::kSpeedButton1}) {
    SCOPED_TRACE(command);
    BatchLog log;
    const auto form = MakeForm(log.Runner());
    dialog->answers = {Reliefs({"c.rlf", "a.rlf", "b.rlf"})};
    BoxReader reader;
    Command(*form, command);
    ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
    EXPECT_EQ(dialog->shown, 1);
    EXPECT_EQ(dialog->owner, form->Handle);
    ASSERT_EQ(log.batches.size(), 1u);
    const std::vector<std::string> order = {folder / "c.rlf", folder / "a.rlf", folder / "b.rlf"};
    for (std::size_t index = 0; index < order.size(); ++index)
      EXPECT_EQ(test::FsPath(log.batches[0][index]), test::FsPath(order[index]));
    // The window converts with the default number of workers, as ombrix-convert does.
    EXPECT_EQ(log.workers, test::PromisedWorkers());
    EXPECT_TRUE(Converted("a.bmp") && Converted("b.bmp") && Converted("c.bmp"));
    EXPECT_TRUE(reader.boxes.empty());
    EXPECT_EQ(form->ProgressWindow, nullptr);
  }
}

TEST_F(MainFormTest, CancellingTheDialogDoesNothing) {
  BatchLog log;
  const auto form = MakeForm(log.Runner());
  BoxReader reader;
  Command(*form, TMainForm::kFileNewItem);
  PumpFor(50ms);
  EXPECT_EQ(dialog->shown, 1);
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(log.batches.empty());
  EXPECT_TRUE(reader.boxes.empty());
}

TEST_F(MainFormTest, FailureShowsOneBoxAndTheWindowStaysUsable) {
  const auto form = MakeForm();
  std::vector<std::wstring> picked = Reliefs({"a.rlf"});
  picked.push_back(Wide(folder / "missing.rlf"));
  const std::vector<std::wstring> last = Reliefs({"c.rlf"});
  picked.insert(picked.end(), last.begin(), last.end());
  dialog->answers = {picked, Reliefs({"d.rlf"})};

  BoxReader reader;
  Command(*form, TMainForm::kSpeedButton1);
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy() && !reader.boxes.empty(); }));
  ASSERT_EQ(reader.boxes.size(), 1u);
  const ShownBox& box = reader.boxes[0];
  EXPECT_EQ(box.caption, L"Ombrix");
  EXPECT_EQ(box.text, L"File not found.\n\n" + Wide(folder / "missing.rlf") +
                          L"\n1 of 3 files was converted before it.");
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  EXPECT_TRUE(box.error_icon);
  EXPECT_EQ(box.owner, form->Handle);
  EXPECT_FALSE(box.owner_enabled);
  EXPECT_TRUE(Converted("a.bmp"));
  EXPECT_FALSE(Converted("c.bmp"));

  // Still there and still working.
  ASSERT_TRUE(IsWindow(form->Handle));
  EXPECT_TRUE(IsWindowEnabled(form->SpeedButton1));
  Command(*form, TMainForm::kFileNewItem);
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
  EXPECT_TRUE(Converted("d.bmp"));
  EXPECT_EQ(reader.boxes.size(), 1u);
}

// When the bitmap is what was refused, the box names the bitmap, after the plain words where the
// message needs them; a batch of one has no count.
TEST_F(MainFormTest, AFailureOfTheBitmapNamesTheBitmap) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> reliefs;
    const char* refused;  // the last relief's bitmap
    bool read_only;       // else a picture of the user's own
    const wchar_t* text;  // before the bitmap's path
    const wchar_t* count;
  } const cases[] = {
      {"read-only bitmap, one file",
       {"ro.rlf"},
       "ro.bmp",
       true,
       L"File access denied.\n\nThe file is read-only: clear \"Read-only\" in its Properties (or "
       L"delete it) and try again.\n",
       L""},
      {"a picture of the user's own",
       {"first.rlf", "own.rlf"},
       "own.bmp",
       false,
       L"Not a bitmap that Ombrix wrote; left as it is.\n\n",
       L"\n1 of 2 files was converted before it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = MakeForm();
    const std::vector<std::wstring> picked = Reliefs(c.reliefs);
    const std::string bitmap = folder / c.refused;
    test::WriteFile(bitmap, c.read_only ? test::OldBitmap(1) : test::Bytes(5'000, 1));
    if (c.read_only) {
      ASSERT_TRUE(SetFileAttributesW(Wide(bitmap).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const test::Bytes before = test::ReadFile(bitmap);
    dialog->answers = {picked};
    BoxReader reader;
    Command(*form, TMainForm::kSpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return !form->Busy() && !reader.boxes.empty(); }));
    ASSERT_EQ(reader.boxes.size(), 1u);
    EXPECT_EQ(reader.boxes[0].text, c.text + Wide(bitmap) + c.count);
    EXPECT_EQ(test::ReadFile(bitmap), before);
    SetFileAttributesW(Wide(bitmap).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(MainFormTest, AnyExceptionLeavingAHandlerIsShownWithTheFullStopRule) {
  struct Case {
    const char* thrown;
    const wchar_t* shown;
  } const cases[] = {{"Disk on fire", L"Disk on fire."}, {"Done!", L"Done!"}, {"", L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thrown);
    const std::string thrown = c.thrown;
    const auto form = MakeForm(
        [thrown](ombrix::BatchSource&, const ombrix::BatchOptions&) -> ombrix::BatchOutcome {
          throw std::runtime_error(thrown);
        });
    dialog->answers = {{L"C:\\x.rlf"}};
    BoxReader reader;
    Command(*form, TMainForm::kFileNewItem);
    ASSERT_TRUE(PumpUntil([&] { return !form->Busy() && !reader.boxes.empty(); }));
    ASSERT_EQ(reader.boxes.size(), 1u);
    EXPECT_EQ(reader.boxes[0].caption, L"Ombrix");
    EXPECT_EQ(reader.boxes[0].text, c.shown);
  }
}

TEST_F(MainFormTest, EveryWayOutEndsTheMessageLoop) {
  struct Case {
    const char* name;
    std::function<void(TMainForm&)> leave;
  } const cases[] = {
      {"File > Exit", [](TMainForm& form) { Command(form, form.FileExitItem); }},
      {"SpeedButton2", [](TMainForm& form) { SendMessageW(form.SpeedButton2, BM_CLICK, 0, 0); }},
      {"close box", [](TMainForm& form) { PostMessageW(form.Handle, WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = MakeForm();
    form->Show(SW_SHOWNORMAL);
    c.leave(*form);
    // Should the loop not end, this ends it with another code.
    const UINT_PTR guard =
        SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
    EXPECT_EQ(application.Run(), 0);
    KillTimer(nullptr, guard);
    EXPECT_EQ(form->Handle, nullptr);
  }
}

// The command line's names, made full from the folder the program was started in (ombrix.exe
// started as cmd.exe starts it: window_handover_win32_test.cpp).
TEST_F(MainFormTest, FilesOnTheCommandLineAreConvertedAsIfPicked) {
  SetCurrentDirectoryW(Wide(folder.path()).c_str());
  Reliefs({"a.rlf", "b c.rlf"});
  const std::vector<std::string> files = {ombrix::FullPath("a.rlf"), ombrix::FullPath("b c.rlf")};
  SetCurrentDirectoryW(L"C:\\");
  EXPECT_EQ(std::filesystem::path(Wide(files[0])), std::filesystem::path(Wide(folder / "a.rlf")));
  EXPECT_EQ(std::filesystem::path(Wide(files[1])), std::filesystem::path(Wide(folder / "b c.rlf")));

  const auto form = MakeForm();
  form->ConvertFiles(files);
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
  EXPECT_TRUE(Converted("a.bmp"));
  EXPECT_TRUE(Converted("b c.bmp"));
}

// Wildcards and folders on the command line, as cmd.exe and Explorer pass them.
TEST_F(MainFormTest, CommandLineWildcardsAndFoldersStandForTheirReliefs) {
  ASSERT_TRUE(CreateDirectoryW(Wide(folder / "lib").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Wide(folder / "lib/deep").c_str(), nullptr));
  Reliefs({"a.rlf", "B.RLF", "c.txt", "lib/x.rlf", "lib/deep/y.Rlf"});
  SetCurrentDirectoryW(Wide(folder.path()).c_str());
  BatchLog log;
  const auto form = MakeForm(log.Runner());
  form->ConvertFiles({ombrix::FullPath("*.rlf"), ombrix::FullPath("lib")});
  SetCurrentDirectoryW(L"C:\\");
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
  ASSERT_EQ(log.batches.size(), 1u);
  // In the scratch folder, sorted ignoring case; the folder's tree after the pattern's matches.
  const std::vector<std::string> ends = {"\\a.rlf", "\\B.RLF", "\\lib\\x.rlf",
                                         "\\lib\\deep\\y.Rlf"};
  ASSERT_EQ(log.batches[0].size(), ends.size());
  for (std::size_t k = 0; k < ends.size(); ++k)
    EXPECT_TRUE(log.batches[0][k].ends_with(ends[k])) << log.batches[0][k];
  for (const char* bitmap : {"a.bmp", "B.bmp", "lib/x.bmp", "lib/deep/y.bmp"})
    EXPECT_TRUE(Converted(bitmap)) << bitmap;
}

TEST_F(MainFormTest, DroppedFilesAreConvertedAsIfPicked) {
  const auto form = MakeForm();
  EXPECT_TRUE(GetWindowLongW(form->Handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  std::wstring list;
  for (const std::wstring& path : Reliefs({"a.rlf", "b.rlf"})) list += path + L'\0';
  list += L'\0';
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(drop + 1, list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  // The window gives the list back to the system.
  SendMessageW(form->Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
  EXPECT_TRUE(Converted("a.bmp"));
  EXPECT_TRUE(Converted("b.bmp"));
}

// What another start of the program hands over (session/window_handover_win32): a list of full
// paths, each ended by a NUL, under the program's own tag. The window answers TRUE once it has
// queued the list after the batch in hand, and FALSE, queuing nothing, to anything else.
TEST_F(MainFormTest, AListHandedOverIsQueuedAfterTheBatchInHandAndAnythingElseRefused) {
  const std::vector<std::wstring> picked = Reliefs({"a.rlf"});
  const std::vector<std::wstring> handed = Reliefs({"b.rlf", "c d.rlf"});
  const std::wstring list = handed[0] + L'\0' + handed[1] + L'\0';
  const auto bytes = [](const std::wstring& text) {
    return static_cast<DWORD>(text.size() * sizeof(wchar_t));
  };
  struct Case {
    const char* name;
    ULONG_PTR tag;
    std::wstring text;
    DWORD size;
    bool taken;
  } const cases[] = {
      {"a list", TWindowHandover::kFilesTag, list, bytes(list), true},
      {"another tag", 1, list, bytes(list), false},
      {"half a character", TWindowHandover::kFilesTag, list, bytes(list) - 1, false},
      {"no NUL at the end", TWindowHandover::kFilesTag, list, bytes(list) - 2, false},
      {"a relative name", TWindowHandover::kFilesTag, handed[0] + L'\0' + L"c d.rlf" + L'\0',
       bytes(handed[0]) + 2 + bytes(L"c d.rlf") + 2, false},
      {"no name", TWindowHandover::kFilesTag, std::wstring(2, L'\0'), 4, false},
      {"nothing", TWindowHandover::kFilesTag, L"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchLog log;
    const auto form = MakeForm(log.Runner());
    form->ConvertFiles(picked);
    std::wstring text = c.text;
    COPYDATASTRUCT data{c.tag, c.size, text.data()};
    EXPECT_EQ(SendMessageW(form->Handle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)),
              c.taken ? TRUE : FALSE);
    ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
    std::vector<std::vector<std::string>> expected = {{ombrix::Utf8FromWide(picked[0])}};
    if (c.taken)
      expected.push_back({ombrix::Utf8FromWide(handed[0]), ombrix::Utf8FromWide(handed[1])});
    EXPECT_EQ(log.batches, expected);
    EXPECT_EQ(Converted("c d.bmp"), c.taken);
    std::filesystem::remove(test::FsPath(folder / "c d.bmp"));
  }
}

// Cancel ends the batch after the file in hand and drops the lists handed over meanwhile; a box
// (no failure's) says how many were converted, that the rest were not, and what was dropped.
TEST_F(MainFormTest, LongBatchShowsProgressAndCancelSaysWhatWasNotConverted) {
  std::atomic<bool> cancel_seen{false};
  const auto form = MakeForm(SlowBatch(100ms, &cancel_seen));
  std::vector<std::wstring> many;
  for (int index = 0; index < 100; ++index)
    many.push_back(L"C:\\jobs\\part" + std::to_wstring(index) + L".rlf");
  dialog->answers = {many};
  BoxReader reader;
  Command(*form, TMainForm::kSpeedButton1);

  // The open command rests while the batch runs; nothing shows at first.
  PumpFor(150ms);
  ASSERT_TRUE(form->Busy());
  EXPECT_FALSE(IsWindowEnabled(form->SpeedButton1));
  EXPECT_TRUE(GetMenuState(form->FileMenu, form->FileNewItem, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetWindowLongW(form->Handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
      << "a drop while a batch runs waits its turn";
  EXPECT_EQ(form->ProgressWindow, nullptr);

  ASSERT_TRUE(PumpUntil([&] { return form->ProgressWindow != nullptr; }, 2s));
  PumpFor(250ms);
  const TProgressWindow& progress = *form->ProgressWindow;
  EXPECT_TRUE(IsWindowVisible(progress.Handle));
  EXPECT_EQ(GetWindow(progress.Handle, GW_OWNER), form->Handle);
  EXPECT_EQ(WindowText(progress.Handle), L"Ombrix");
  const std::wstring count = WindowText(progress.Count);
  EXPECT_NE(count.find(L" of 100 files converted"), std::wstring::npos) << count;
  EXPECT_EQ(WindowText(progress.Current).rfind(L"C:\\jobs\\part", 0), 0u);
  EXPECT_EQ(WindowText(progress.CancelButton), L"Cancel");

  form->ConvertFiles({L"C:\\jobs\\late1.rlf", L"C:\\jobs\\late2.rlf", L"C:\\jobs\\late3.rlf"});
  SendMessageW(progress.CancelButton, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy() && !reader.boxes.empty(); }, 5s));
  EXPECT_TRUE(cancel_seen);
  EXPECT_EQ(form->ProgressWindow, nullptr);
  ASSERT_EQ(reader.boxes.size(), 1u);
  const std::wstring& text = reader.boxes[0].text;
  EXPECT_EQ(text.rfind(L"Cancelled.\n\n", 0), 0u) << text;
  const std::wstring tail =
      L" of 100 files were converted; the rest were not.\n"
      L"3 files handed over meanwhile were not converted.";
  EXPECT_TRUE(text.size() > tail.size() && text.ends_with(tail)) << text;
  EXPECT_FALSE(reader.boxes[0].error_icon);
  EXPECT_TRUE(IsWindowEnabled(form->SpeedButton1));
  EXPECT_FALSE(GetMenuState(form->FileMenu, form->FileNewItem, MF_BYCOMMAND) & MF_GRAYED);
}

// A failed list and the one after it end before the window hears of either, while a third
// runs: each ending is handled, the failure is shown once, and the window comes back to rest.
TEST_F(MainFormTest, ListsThatEndTogetherAreAllTakenAfterAFailure) {
  std::atomic<bool> go{false};
  std::promise<void> third_taken;
  std::vector<std::string> taken;
  const auto form = MakeForm([&](ombrix::BatchSource& source, const ombrix::BatchOptions&) {
    const std::vector<std::string> entries = ombrix::test::EntriesOf(source);
    ombrix::BatchOutcome outcome;
    taken.push_back(entries.front());
    if (entries.front() == "C:\\a.rlf")
      outcome.failure.emplace(0, entries.front(), ombrix::EInOutError(ombrix::kFileNotFound));
    if (entries.front() == "C:\\c.rlf") {
      third_taken.set_value();
      while (!go) std::this_thread::sleep_for(1ms);
    }
    return outcome;
  });
  BoxReader reader;
  form->ConvertFiles({L"C:\\a.rlf"});
  form->ConvertFiles({L"C:\\b.rlf"});
  form->ConvertFiles({L"C:\\c.rlf"});
  third_taken.get_future().wait();
  go = true;
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy() && !reader.boxes.empty(); }));
  PumpFor(std::chrono::milliseconds(TMainForm::kProgressDelayMs + 100));
  EXPECT_EQ(taken, (std::vector<std::string>{"C:\\a.rlf", "C:\\b.rlf", "C:\\c.rlf"}));
  ASSERT_EQ(reader.boxes.size(), 1u);
  EXPECT_EQ(reader.boxes[0].text, L"File not found.\n\nC:\\a.rlf");
  EXPECT_EQ(form->ProgressWindow, nullptr);
  EXPECT_TRUE(IsWindowEnabled(form->SpeedButton1));
  EXPECT_FALSE(GetMenuState(form->FileMenu, form->FileNewItem, MF_BYCOMMAND) & MF_GRAYED);
}

// Stands in for the catalogue's questions: either confirms `files` and `output` or cancels.
class StandInCatalogueDialog : public TCatalogueDialog {
 public:
  bool Execute(HWND owner) override {
    ++shown;
    this->owner = owner;
    if (!confirm) return false;
    Files = files;
    Output = output;
    return true;
  }
  bool confirm = true;
  std::vector<std::wstring> files;
  std::wstring output;
  int shown = 0;
  HWND owner = nullptr;
};

// File > Catalogue…: the folder's reliefs go into the chosen PDF in the batch's turn, a broken
// one as a tile that says why; nothing is written beside them, Open rests meanwhile, and a box
// (no failure's) says where the file is. Cancelled at the questions, nothing happens.
TEST_F(MainFormTest, CatalogueWritesTheChosenPdfAndSaysWhere) {
  const auto form = MakeForm();
  auto questions = std::make_unique<StandInCatalogueDialog>();
  StandInCatalogueDialog& catalogue = *questions;
  form->CatalogueDialog = std::move(questions);
  ASSERT_TRUE(CreateDirectoryW(Wide(folder / "lib").c_str(), nullptr));
  Reliefs({"lib/a.rlf", "lib/b.rlf"});
  test::WriteFile(folder / "lib/broken.rlf", test::Bytes(50, 1));
  const std::wstring pdf = Wide(folder / "catalogue.pdf");
  catalogue.files = {Wide(folder / "lib")};
  catalogue.output = pdf;
  BoxReader reader;

  Command(*form, form->FileCatalogueItem);
  EXPECT_EQ(catalogue.owner, form->Handle);
  EXPECT_TRUE(GetMenuState(form->FileMenu, form->FileCatalogueItem, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(IsWindowEnabled(form->SpeedButton1));
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy() && !reader.boxes.empty(); }));
  ASSERT_EQ(reader.boxes.size(), 1u);
  EXPECT_EQ(reader.boxes[0].text, L"The catalogue is written.\n\n" + pdf +
                                      L"\n1 of 3 reliefs could not be read: their tiles say why.");
  EXPECT_FALSE(reader.boxes[0].error_icon);
  EXPECT_TRUE(ombrix::IsCatalogue(ombrix::Utf8FromWide(pdf)));
  EXPECT_GT(test::ReadFile(folder / "catalogue.pdf").size(), 1000u);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"catalogue.pdf", "lib"}));
  EXPECT_FALSE(Converted("lib/a.bmp"));
  EXPECT_FALSE(GetMenuState(form->FileMenu, form->FileCatalogueItem, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(dialog->shown, 0);

  catalogue.confirm = false;
  Command(*form, form->FileCatalogueItem);
  PumpFor(50ms);
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(catalogue.shown, 2);
  EXPECT_EQ(reader.boxes.size(), 1u);
}

// The progress window says what is being done to the files: converted, or added to a catalogue.
TEST_F(MainFormTest, ProgressCountsFilesConvertedOrReliefsAddedToTheCatalogue) {
  struct Case {
    std::size_t done, total;
    bool catalogue;
    const wchar_t* count;
  } const cases[] = {
      {0, 1, false, L"0 of 1 file converted"},
      {3, 40, false, L"3 of 40 files converted"},
      {0, 1, true, L"0 of 1 relief added to the catalogue"},
      {3, 40, true, L"3 of 40 reliefs added to the catalogue"},
  };
  const auto form = MakeForm();
  TProgressWindow progress(form->Handle, TFormScale::For(96), [] {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    progress.Show(c.done, c.total, 0, L"C:\\jobs\\a.rlf", c.catalogue);
    EXPECT_EQ(WindowText(progress.Count), c.count);
    EXPECT_EQ(WindowText(progress.Current), L"C:\\jobs\\a.rlf");
  }
}

TEST_F(MainFormTest, ShortBatchShowsNothing) {
  const auto form = MakeForm(SlowBatch(10ms));
  dialog->answers = {{L"C:\\a.rlf", L"C:\\b.rlf"}};
  BoxReader reader;
  Command(*form, TMainForm::kFileNewItem);
  ASSERT_TRUE(PumpUntil([&] { return !form->Busy(); }));
  PumpFor(std::chrono::milliseconds(TMainForm::kProgressDelayMs + 100));
  EXPECT_EQ(form->ProgressWindow, nullptr);
  EXPECT_EQ(reader.boxes.size(), 0u);
}

TEST_F(MainFormTest, ClosingDuringABatchCancelsItFirst) {
  std::atomic<bool> cancel_seen{false};
  const auto form = MakeForm(SlowBatch(50ms, &cancel_seen));
  dialog->answers = {std::vector<std::wstring>(100, L"C:\\a.rlf")};
  Command(*form, TMainForm::kFileNewItem);
  PumpFor(100ms);
  ASSERT_TRUE(form->Busy());
  Command(*form, form->FileExitItem);
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(cancel_seen);
  EXPECT_EQ(form->Handle, nullptr);
}

// The system's own dialog, once: a typed name that does not exist is taken as it is, reaches
// the conversion, and is reported there.
TEST_F(MainFormTest, RealDialogTakesATypedMissingNameThatTheBatchThenReports) {
  const TFileOpenDialog* real = nullptr;
  auto dialog_itself = std::make_unique<TFileOpenDialog>();
  real = dialog_itself.get();
  TMainForm form(std::move(dialog_itself));
  form.Show(SW_SHOWNORMAL);
  // Typed as a user types it, with the system's separator.
  const std::wstring typed = Wide(folder.path()) + L"\\typed.rlf";

  std::wstring filter, title;
  bool read_only_shown = true;
  std::vector<ShownBox> boxes;
  DialogWatcher watcher([&](HWND window) {
    if (GetDlgItem(window, cmb1) || GetDlgItem(window, edt1) || GetDlgItem(window, cmb13)) {
      wchar_t text[256] = {};
      GetDlgItemTextW(window, cmb1, text, 256);
      filter = text;
      title = WindowText(window);
      const HWND read_only = GetDlgItem(window, chx1);
      read_only_shown = read_only && IsWindowVisible(read_only);
      SetDlgItemTextW(window, GetDlgItem(window, cmb13) ? cmb13 : edt1, typed.c_str());
      PostMessageW(window, WM_COMMAND, IDOK, 0);
    } else {
      boxes.push_back(ReadBox(window));
      PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
  });
  Command(form, TMainForm::kFileNewItem);
  ASSERT_TRUE(PumpUntil([&] { return !form.Busy() && !boxes.empty(); }));
  EXPECT_EQ(watcher.seen(), 2);
  EXPECT_EQ(filter, L"Carvex Relief *.rlf");
  EXPECT_EQ(title, L"Open");
  EXPECT_FALSE(read_only_shown);
  ASSERT_EQ(real->Files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(real->Files[0]), std::filesystem::path(typed));
  // Offered again next time.
  EXPECT_EQ(real->FileName, real->Files[0]);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Ombrix");
  EXPECT_EQ(boxes[0].text, L"File not found.\n\n" + real->Files[0]);
}

}  // namespace

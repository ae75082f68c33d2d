#pragma once

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/background_batch.h"
#include "session/window_handover_win32.h"
#include "ui/win32/base_window.h"
#include "ui/win32/catalogue_dialog.h"
#include "ui/win32/form_scale.h"
#include "ui/win32/open_dialog.h"
#include "ui/win32/progress_window.h"

// Ombrix's only window: a File menu and two picture buttons, open-and-convert and exit.
class TMainForm : public BaseWindow<TMainForm> {
 public:
  // Client area below the menu bar, and where the window first appears, at 96 dots per inch.
  static constexpr int kClientWidth = 184;
  static constexpr int kClientHeight = 53;
  static constexpr POINT kDesignedPlace{449, 234};
  static constexpr wchar_t kHint[] = L"Open multiple Reliefs and convert to BMP";
  // How long a batch runs unseen before the progress window appears.
  static constexpr UINT kProgressDelayMs = 500;

  // Converts a walked list on the batch's thread: ombrix::RunBatch unless a test slows it down.
  using BatchRunner = ombrix::BackgroundBatch::Runner;

  // `dialog` stands in for the file-open dialog; by default the system's one is used.
  explicit TMainForm(std::unique_ptr<TOpenDialog> dialog = nullptr,
                     BatchRunner run_batch = nullptr);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  void Show(int show_command = SW_SHOWNORMAL);

  // Lets the user pick relief files and converts them, each to a bitmap beside it. `Sender` is
  // the command that asked: SpeedButton1's or FileNewItem's.
  void FileOpen(UINT Sender);
  // Lets the user pick reliefs or a folder and a PDF file, and writes their catalogue there.
  void FileCatalogue(UINT Sender);
  // Closes the window, which ends the program.
  void FileExit(UINT Sender);

  // Converts files given by full path as if they had been picked in the dialog: those on the
  // command line and those dropped on the window. A folder stands for the reliefs of its tree,
  // and a name with wildcards for the names that match it. While a batch runs they wait their
  // turn. The names are UTF-8 or, as the system gives them, UTF-16.
  void ConvertFiles(std::vector<std::string> paths);
  void ConvertFiles(std::vector<std::wstring> files);
  // Writes the catalogue of `files` (as ConvertFiles takes them) to `output` in the batch's turn.
  void MakeCatalogue(const std::vector<std::wstring>& files, const std::wstring& output);
  // From the start of a batch until the end of the last one has been shown.
  bool Busy() const { return batch_.Busy(); }

  // Makes this window the one that later starts of the session hand their files to, unless
  // one runs already (see TWindowHandover::Register). `handover` outlives the window.
  void TakeHandovers(TWindowHandover& handover);

  // Command numbers, as WM_COMMAND reports them.
  static constexpr UINT kFileNewItem = 101;
  static constexpr UINT kN4 = 102;
  static constexpr UINT kFileExitItem = 103;
  static constexpr UINT kFileCatalogueItem = 104;
  static constexpr UINT kSpeedButton1 = 111;
  static constexpr UINT kSpeedButton2 = 112;

  HWND SpeedBar = nullptr;
  HWND SpeedButton1 = nullptr;
  HWND SpeedButton2 = nullptr;
  HWND ToolTip = nullptr;
  HMENU MainMenu = nullptr;
  HMENU FileMenu = nullptr;
  const UINT FileNewItem = kFileNewItem;
  const UINT FileCatalogueItem = kFileCatalogueItem;
  const UINT N4 = kN4;
  const UINT FileExitItem = kFileExitItem;
  std::unique_ptr<TOpenDialog> OpenDialog;
  std::unique_ptr<TCatalogueDialog> CatalogueDialog;  // tests put a stand-in here
  // Only while a long batch runs.
  std::unique_ptr<TProgressWindow> ProgressWindow;

 private:
  friend class BaseWindow<TMainForm>;
  struct BatchState;

  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(HWND hwnd, int id, HWND control, UINT notification);
  void OnDrawItem(HWND hwnd, const DRAWITEMSTRUCT* item);
  void OnTimer(HWND hwnd, UINT id);
  void OnDropFiles(HWND hwnd, HDROP drop);
  LRESULT OnCopyData(HWND hwnd, const COPYDATASTRUCT* data);
  void OnClose(HWND hwnd);
  void OnDestroy(HWND hwnd);
  LRESULT OnDpiChanged(HWND hwnd, UINT dpi, const RECT* suggested);
  LRESULT OnGetDpiScaledSize(UINT dpi, SIZE* size);
  void OnBatchProgress(const ombrix::BackgroundBatch::Progress& progress);
  void OnBatchEnded(ombrix::BackgroundBatch::Ending ending);

  void MakeComponents();
  void Layout(UINT dpi);
  SIZE WindowSizeFor(const TFormScale& scale) const;
  // Queues `paths` for the batch, and starts the wait before progress shows when it was idle.
  void Queue(std::vector<std::string> paths, ombrix::BackgroundBatch::Job job = {});
  void SetOpenEnabled(bool enabled);
  void StopTakingHandovers(HWND hwnd);
  struct ButtonPicture {
    HBITMAP art;
    int side;  // drawn size, a whole multiple of the art's own
  };
  ButtonPicture PictureFor(UINT command, int button_side) const;
  void DrawPicture(HDC dc, ButtonPicture picture, RECT button, bool pressed, bool enabled) const;
  static LRESULT CALLBACK SpeedButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR form);

  TFormScale scale_;
  BitmapHandle open_picture_, exit_picture_, open_picture_2x_, exit_picture_2x_;
  HWND hot_button_ = nullptr;
  TWindowHandover* handover_ = nullptr;  // while this window is the session's
  bool closing_ = false;                 // takes no more files

  ombrix::BackgroundBatch::Progress progress_;  // the latest report of the running batch
  // Last: stopped before anything it reports to goes.
  ombrix::BackgroundBatch batch_;
};

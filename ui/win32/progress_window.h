#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

#include "ui/win32/base_window.h"
#include "ui/win32/form_scale.h"

// Shown over the main window while a long batch runs: how far it got, the file in hand, and
// Cancel. Cancel (or its close box, or Esc) asks once; the batch's end closes the window.
class TProgressWindow : public BaseWindow<TProgressWindow> {
 public:
  TProgressWindow(HWND owner, const TFormScale& scale, std::function<void()> on_cancel);
  ~TProgressWindow();
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;

  // `bar` is how far the bar is filled, 0 to BackgroundBatch::Progress::kBarEnd. The files are
  // converted, or added to a catalogue.
  void Show(std::size_t done, std::size_t total, unsigned bar, const std::wstring& current,
            bool catalogue);
  // While a folder is walked: the reliefs found so far, the bar where the files done put it.
  void ShowWalk(unsigned bar, std::size_t found, const std::wstring& folder);

  HWND Count = nullptr;
  HWND Current = nullptr;
  HWND Bar = nullptr;
  HWND CancelButton = nullptr;

 private:
  friend class BaseWindow<TProgressWindow>;

  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(HWND hwnd, int id, HWND control, UINT notification);
  void OnClose(HWND hwnd);
  void Cancel();

  std::function<void()> on_cancel_;
  FontHandle font_;
};

#pragma once

#include <windows.h>
// after windows.h
#include <commdlg.h>

#include <string>
#include <vector>

// The file-open dialog as the main window uses it. The window only asks it to run and then
// reads the chosen paths, so a test can put a stand-in in its place.
class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;

  // Shows the dialog over `owner` until the user is done; false when they cancelled.
  virtual bool Execute(HWND owner) = 0;

  // After a confirmed Execute: the chosen files as full paths, in the dialog's order.
  std::vector<std::wstring> Files;
};

// The system's dialog: relief files, several at a time, typed names welcome even when no such
// file exists. After a confirmed selection it offers the first chosen file again the next time
// it opens.
class TFileOpenDialog final : public TOpenDialog {
 public:
  // One entry, pairs of description and pattern, ended by an empty description.
  static constexpr wchar_t kFilter[] = L"Carvex Relief *.rlf\0*.rlf\0";
  static constexpr DWORD kOptions =
      OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  // Room for the names of a selection of thousands of files.
  static constexpr std::size_t kAnswerSize = 1 << 18;

  bool Execute(HWND owner) override;

  // What the dialog is shown with; the answer is written into `answer`, which starts with
  // FileName.
  OPENFILENAMEW Settings(HWND owner, std::vector<wchar_t>& answer) const;

  std::wstring FileName;
  // The dialog's title; the system's own ("Open") when none is given.
  const wchar_t* Title = nullptr;
};

// The dialog's answer as full paths: a single path, or a folder followed by names, each joined
// to the folder with one "\" unless it is already a full path.
std::vector<std::wstring> SelectedFiles(const wchar_t* answer);

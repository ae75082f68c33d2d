#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/win32/open_dialog.h"

// What the window asks before it makes a catalogue: which reliefs (or a folder of them), then
// where the PDF goes. The window only asks it to run and then reads the answers, so a test can
// put a stand-in in its place.
class TCatalogueDialog {
 public:
  virtual ~TCatalogueDialog() = default;

  // Asks over `owner` until the user is done; false when they cancelled at any step.
  virtual bool Execute(HWND owner) = 0;

  // After a confirmed Execute: the chosen reliefs or folder as full paths, and the PDF's path.
  std::vector<std::wstring> Files;
  std::wstring Output;
};

// The real questions, in the system's dialogs: reliefs or a folder (a task dialog's two
// buttons), the reliefs in the file-open dialog or the folder in the folder picker, then a PDF
// file to save, offered as catalogue.pdf beside them (the save dialog asks before it replaces
// a file).
class TFileCatalogueDialog final : public TCatalogueDialog {
 public:
  // The first question's buttons.
  static constexpr int kReliefsButton = 1001;
  static constexpr int kFolderButton = 1002;
  static constexpr wchar_t kQuestion[] = L"Make a catalogue of:";
  static constexpr wchar_t kPdfFilter[] = L"PDF *.pdf\0*.pdf\0";

  bool Execute(HWND owner) override;

 private:
  bool PickFolder(HWND owner);
  bool PickOutput(HWND owner);

  TFileOpenDialog reliefs_;
};

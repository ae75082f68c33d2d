/*
 * Runs three steps in order: a task dialog picks the branch, the file-open or folder dialog fills
 * Files, and the save dialog fills Output. A cancel at any step ends the run with false, while a
 * dialog that fails throws, so callers can tell the two apart. The save step reads the first entry
 * of Files to choose its starting folder, so it must come after a successful pick.
 */
#include "ui/win32/catalogue_dialog.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ui/win32/application.h"

namespace {

// A COM interface pointer, released on every path.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  Interface* operator->() const { return pointer_; }
  // For out parameters only: a pointer already held would be overwritten without a Release, so
  // each object receives once.
  Interface** Receive() { return &pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// COM on this thread for as long as it lives, when it was not there already.
class ComApartment {
 public:
  // A thread already in this mode answers S_FALSE, which counts as success and still needs its own
  // CoUninitialize. A thread in another mode makes the call fail, and then nothing is undone.
  ComApartment()
      : started_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComApartment() {
    if (started_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool started_;
};

// Turns a failing result into an exception; S_FALSE passes as success. E_FAIL, for example, ends
// the message with "failed (error 0x80004005)": eight digits and a null, well within the 16
// characters.
void Check(HRESULT result, const char* what) {
  if (SUCCEEDED(result)) return;
  char code[16];
  std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
  throw std::runtime_error(std::string(what) + " failed (error 0x" + code + ")");
}

// Which of the two the user wants a catalogue of: kReliefsButton, kFolderButton, or IDCANCEL.
int AskWhat(HWND owner) {
  const TASKDIALOG_BUTTON buttons[] = {
      {TFileCatalogueDialog::kReliefsButton, L"&Reliefs\u2026"},
      {TFileCatalogueDialog::kFolderButton, L"&Folder\u2026"},
  };
  TASKDIALOGCONFIG question{};
  question.cbSize = sizeof question;
  question.hwndParent = owner;
  question.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  question.dwCommonButtons = TDCBF_CANCEL_BUTTON;
  question.pszWindowTitle = TApplication::kTitle;
  question.pszMainInstruction = TFileCatalogueDialog::kQuestion;
  question.cButtons = ARRAYSIZE(buttons);
  question.pButtons = buttons;
  question.nDefaultButton = TFileCatalogueDialog::kFolderButton;
  int pressed = IDCANCEL;
  Check(TaskDialogIndirect(&question, &pressed, nullptr, nullptr), "The catalogue's question");
  return pressed;
}

}  // namespace

bool TFileCatalogueDialog::Execute(HWND owner) {
  Files.clear();
  switch (AskWhat(owner)) {
    case kReliefsButton:
      reliefs_.Title = L"Reliefs for the catalogue";
      if (!reliefs_.Execute(owner)) return false;
      Files = reliefs_.Files;
      break;
    case kFolderButton:
      if (!PickFolder(owner)) return false;
      break;
    default:
      return false;
  }
  return !Files.empty() && PickOutput(owner);
}

bool TFileCatalogueDialog::PickFolder(HWND owner) {
  // Declared before the interface pointers, so it is destroyed after them: they must be released
  // while COM is still up.
  const ComApartment apartment;
  ComPointer<IFileOpenDialog> dialog;
  Check(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                         IID_PPV_ARGS(dialog.Receive())),
        "The folder dialog");
  FILEOPENDIALOGOPTIONS options = 0;
  Check(dialog->GetOptions(&options), "The folder dialog");
  // Added to the dialog's default options rather than replacing them. FOS_FORCEFILESYSTEM keeps
  // out items with no file system path, which the path query below needs.
  Check(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM), "The folder dialog");
  dialog->SetTitle(L"Folder for the catalogue");
  const HRESULT shown = dialog->Show(owner);
  // A cancel arrives as a failing HRESULT, so it is picked out before Check would throw on it.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return false;
  Check(shown, "The folder dialog");
  ComPointer<IShellItem> folder;
  Check(dialog->GetResult(folder.Receive()), "The folder dialog");
  wchar_t* path = nullptr;
  Check(folder->GetDisplayName(SIGDN_FILESYSPATH, &path), "The folder dialog");
  Files = {path};
  CoTaskMemFree(path);
  return true;
}

bool TFileCatalogueDialog::PickOutput(HWND owner) {
  // Offered beside what was chosen (a folder's catalogue beside the folder), not in it.
  const std::wstring beside = std::filesystem::path(Files.front()).parent_path().wstring();
  // 2080 characters, all null, so the name copied in next is already terminated.
  std::wstring answer(MAX_PATH * 8, L'\0');
  const std::wstring offered = L"catalogue.pdf";
  offered.copy(answer.data(), offered.size());
  OPENFILENAMEW settings{};
  settings.lStructSize = sizeof settings;
  settings.hwndOwner = owner;
  settings.lpstrFilter = kPdfFilter;
  settings.nFilterIndex = 1;
  settings.lpstrFile = answer.data();
  settings.nMaxFile = static_cast<DWORD>(answer.size());
  settings.lpstrInitialDir = beside.c_str();
  settings.lpstrTitle = L"Save the catalogue";
  settings.lpstrDefExt = L"pdf";
  settings.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                   OFN_NOREADONLYRETURN | OFN_ENABLESIZING;
  if (!GetSaveFileNameW(&settings)) {
    // The save dialog returns FALSE for a cancel and for an error alike; only a cancel leaves this
    // code at zero.
    const DWORD error = CommDlgExtendedError();
    if (error == 0) return false;
    throw std::runtime_error("The save dialog failed (error " + std::to_string(error) + ")");
  }
  // Copies up to the first null, leaving out the buffer's unused tail.
  Output = answer.c_str();
  return true;
}

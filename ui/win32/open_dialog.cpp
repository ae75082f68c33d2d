/*
 * Runs the system's open dialog and turns its answer into full paths. Execute lets Settings
 * prepare the buffer and the structure that points into it, shows the dialog, then has
 * SelectedFiles split the buffer. The vector must outlive the structure and keep its size, because
 * lpstrFile points at its data.
 */
#include "ui/win32/open_dialog.h"

#include <cderr.h>

#include <stdexcept>
#include <string>

#include "platform/file_name_win32.h"

OPENFILENAMEW TFileOpenDialog::Settings(HWND owner, std::vector<wchar_t>& answer) const {
  answer.assign(kAnswerSize, L'\0');
  // copy writes no terminator; stopping one short keeps the last zero from assign.
  FileName.copy(answer.data(), answer.size() - 1);
  OPENFILENAMEW settings{};
  settings.lStructSize = sizeof settings;
  settings.hwndOwner = owner;
  settings.lpstrFilter = kFilter;
  settings.nFilterIndex = 1;
  settings.lpstrFile = answer.data();
  settings.nMaxFile = static_cast<DWORD>(answer.size());
  settings.Flags = kOptions;
  settings.lpstrTitle = Title;
  return settings;
}

bool TFileOpenDialog::Execute(HWND owner) {
  std::vector<wchar_t> answer;
  OPENFILENAMEW settings = Settings(owner, answer);
  if (!GetOpenFileNameW(&settings)) {
    const DWORD error = CommDlgExtendedError();
    // Zero means the user closed or cancelled the dialog, so it is not thrown as a failure.
    if (error == 0) return false;
    if (error == FNERR_BUFFERTOOSMALL) throw std::runtime_error("Too many files selected");
    throw std::runtime_error("The file dialog failed (error " + std::to_string(error) + ")");
  }
  Files = SelectedFiles(answer.data());
  if (!Files.empty()) FileName = Files.front();
  return true;
}

std::vector<std::wstring> SelectedFiles(const wchar_t* answer) {
  std::vector<std::wstring> files;
  const std::wstring folder = answer;
  const wchar_t* name = answer + folder.size() + 1;
  if (folder.empty()) return files;
  // A second zero right after the first string means that string is the one chosen path, not a
  // folder.
  if (*name == L'\0') {
    files.push_back(folder);
    return files;
  }
  // A drive root already ends in a backslash: `C:\` and `a.rlf` give `C:\a.rlf`.
  const std::wstring prefix = folder.ends_with(L'\\') ? folder : folder + L'\\';
  for (; *name != L'\0'; name += wcslen(name) + 1)
    files.push_back(ombrix::IsFullPath(std::wstring_view(name)) ? std::wstring(name)
                                                                : prefix + name);
  return files;
}

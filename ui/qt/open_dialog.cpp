/*
 * Runs one reused file picker and copies its selection into Files, carrying the first path over to
 * the next run in FileName.
 */
#include "ui/qt/open_dialog.h"

const char TFileOpenDialog::kFilter[] = "Carvex Relief *.rlf (*.rlf)";

QFileDialog& TFileOpenDialog::Dialog(QWidget* owner) {
  // The QPointer turns null when the owner destroys the dialog, so the next call builds a new one.
  if (!dialog_) {
    dialog_ = new QFileDialog(owner);
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    dialog_->setFileMode(QFileDialog::ExistingFiles);
    dialog_->setNameFilter(kFilter);
    // The filter reads "Carvex Relief *.rlf"; its pattern is not repeated after it.
    dialog_->setOption(QFileDialog::HideNameFilterDetails);
    dialog_->setSizeGripEnabled(true);
  }
  return *dialog_;
}

bool TFileOpenDialog::Execute(QWidget* owner) {
  QFileDialog& dialog = Dialog(owner);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  if (dialog.exec() != QDialog::Accepted) return false;
  Files = dialog.selectedFiles();
  if (!Files.isEmpty()) FileName = Files.first();
  return true;
}

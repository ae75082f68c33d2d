/*
 * Asks for the kind of source, then the source, then the output path, and gives up at the first
 * question cancelled. A false return can leave Files already overwritten, so callers read the
 * answers only after true.
 */
#include "ui/qt/catalogue_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "ui/qt/open_dialog.h"

bool TFileCatalogueDialog::Execute(QWidget* owner) {
  QMessageBox choice(QMessageBox::Question, "Ombrix", "Make a catalogue of:", QMessageBox::Cancel,
                     owner);
  QPushButton* reliefs = choice.addButton("&Reliefs…", QMessageBox::AcceptRole);
  QPushButton* folder = choice.addButton("&Folder…", QMessageBox::AcceptRole);
  choice.setDefaultButton(folder);
  choice.exec();
  if (choice.clickedButton() == reliefs) {
    Files = QFileDialog::getOpenFileNames(owner, "Reliefs for the catalogue", QString(),
                                          TFileOpenDialog::kFilter);
  } else if (choice.clickedButton() == folder) {
    const QString chosen = QFileDialog::getExistingDirectory(owner, "Folder for the catalogue");
    Files = chosen.isEmpty() ? QStringList() : QStringList{chosen};
  } else {
    return false;
  }
  // A cancelled picker gives an empty list; returning here also keeps Files.first() below from
  // running on one.
  if (Files.isEmpty()) return false;
  // Offered beside what was chosen (a folder's catalogue beside the folder), not in it.
  const QDir beside = QFileInfo(Files.first()).absoluteDir();
  // For the chosen folder /work/reliefs, the path offered is /work/catalogue.pdf.
  Output = QFileDialog::getSaveFileName(owner, "Save the catalogue",
                                        beside.filePath("catalogue.pdf"), "PDF (*.pdf)");
  return !Output.isEmpty();
}

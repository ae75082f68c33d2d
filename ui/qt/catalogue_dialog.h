#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// What the window asks before it makes a catalogue: which reliefs (or a folder of them), then
// where the PDF goes. The window only asks it to run and then reads the answers, so a test can
// put a stand-in in its place.
class TCatalogueDialog {
 public:
  virtual ~TCatalogueDialog() = default;

  // Asks over `owner` until the user is done; false when they cancelled at any step.
  virtual bool Execute(QWidget* owner) = 0;

  // After a confirmed Execute: the chosen reliefs or folder as full paths, and the PDF's path.
  QStringList Files;
  QString Output;
};

// The real questions: reliefs or a folder, picked in the system's dialogs, then a PDF file to
// save (the save dialog asks before it replaces one), offered as catalogue.pdf beside them.
class TFileCatalogueDialog final : public TCatalogueDialog {
 public:
  bool Execute(QWidget* owner) override;
};

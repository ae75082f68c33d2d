#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

// The file-open dialog as the main window uses it. The window only asks it to run and then
// reads the chosen paths, so a test can put a stand-in in its place.
class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;

  // Shows the dialog over `owner` until the user is done; false when they cancelled.
  virtual bool Execute(QWidget* owner) = 0;

  // After a confirmed Execute: the chosen files as full paths, in the dialog's order.
  QStringList Files;
};

// The real dialog: relief files, several at a time. After a confirmed selection it offers the
// first chosen file again the next time it opens.
class TFileOpenDialog final : public TOpenDialog {
 public:
  static const char kFilter[];

  bool Execute(QWidget* owner) override;

  // The toolkit dialog, made on first use and kept, so that it also remembers its folder.
  QFileDialog& Dialog(QWidget* owner);

  QString FileName;

 private:
  QPointer<QFileDialog> dialog_;
};

#pragma once

#include <QAction>
#include <QFrame>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "convert/background_batch.h"
#include "ui/qt/catalogue_dialog.h"
#include "ui/qt/open_dialog.h"

// Ombrix's only window: a File menu and two picture buttons, open-and-convert and exit. A batch
// runs beside the window, which keeps answering; files can also be dropped on it.
class TMainForm : public QMainWindow {
 public:
  // Client area below the menu bar, and where the window first appears.
  static constexpr int kClientWidth = 184;
  static constexpr int kClientHeight = 53;
  static constexpr QPoint kDesignedPlace{449, 234};
  // A batch that ends sooner shows no progress at all.
  static constexpr int kProgressDelayMs = 500;

  // `dialog` stands in for the file-open dialog; by default the real one is used.
  explicit TMainForm(std::unique_ptr<TOpenDialog> dialog = nullptr);

  // Lets the user pick relief files and converts them, each to a bitmap beside it.
  void FileOpen(QObject* Sender);
  // Lets the user pick reliefs or a folder and a PDF file, and writes their catalogue there.
  void FileCatalogue(QObject* Sender);
  // Closes the window, which ends the program; a running batch stops first.
  void FileExit(QObject* Sender);

  // Converts `paths` (full paths in the system's encoding; folders stand for the reliefs of
  // their trees) in order, after whatever is being converted. A failure is shown when its
  // batch ends.
  void ConvertFiles(std::vector<std::string> paths);
  void ConvertFiles(const QStringList& files);
  // Writes the catalogue of `files` (as ConvertFiles takes them) to `output` in the batch's turn.
  void MakeCatalogue(const QStringList& files, const QString& output);
  // True from the start of a batch until the end of the last one has been shown.
  bool Busy() const { return batch_.Busy(); }

  QFrame* SpeedBar;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QMenuBar* MainMenu;
  QMenu* FileMenu;
  QAction* FileNewItem;
  QAction* FileCatalogueItem;
  QAction* N4;
  QAction* FileExitItem;
  std::unique_ptr<TOpenDialog> OpenDialog;
  std::unique_ptr<TCatalogueDialog> CatalogueDialog;  // tests put a stand-in here
  // Made when a batch first runs long enough to need it.
  QPointer<QProgressDialog> ProgressDialog;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* MakeSpeedButton(const char* name, int left, const QString& picture,
                               const QString& picture_2x);
  using Handler = void (TMainForm::*)(QObject* Sender);
  // Runs `handler` for `sender` through the application object, which shows any failure.
  void Run(Handler handler, QObject* sender);

  void ShowProgressDialog();
  void ShowProgress(const ombrix::BackgroundBatch::Progress& progress);
  void UpdateProgressDialog();
  QString ProgressText() const;
  void BatchEnded(ombrix::BackgroundBatch::Ending ending);
  void CatalogueMade(const ombrix::BackgroundBatch::Ending& ending);
  void SetBusy(bool busy);

  ombrix::BackgroundBatch::Progress progress_;  // the latest report of the running batch
  QTimer progress_delay_;
  bool closing_ = false;  // the user asked to leave while a batch ran
  // Last: stopped before anything it reports to goes.
  ombrix::BackgroundBatch batch_;
};

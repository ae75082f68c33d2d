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

#include "ui/qt/batch_job.h"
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
  // Closes the window, which ends the program; a running batch stops first.
  void FileExit(QObject* Sender);

  // Starts a batch over `paths` (full paths in the system's encoding), in order, unless one is
  // running already. A failure is shown when the batch ends.
  void ConvertFiles(std::vector<std::string> paths);
  void ConvertFiles(const QStringList& files);
  // True from the start of a batch until its end has been shown.
  bool Busy() const { return job_ != nullptr; }

  QFrame* SpeedBar;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QMenuBar* MainMenu;
  QMenu* FileMenu;
  QAction* FileNewItem;
  QAction* N4;
  QAction* FileExitItem;
  std::unique_ptr<TOpenDialog> OpenDialog;
  // Made when a batch first runs long enough to need it.
  QPointer<QProgressDialog> ProgressDialog;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QToolButton* MakeSpeedButton(const char* name, int left, const QString& picture,
                               const QString& picture_2x);
  using Handler = void (TMainForm::*)(QObject* Sender);
  // Runs `handler` for `sender` through the application object, which shows any failure.
  void Run(Handler handler, QObject* sender);

  void ShowProgressDialog();
  void ShowProgress(const TBatchJob::Progress& progress);
  QString ProgressText() const;
  void BatchEnded(TBatchJob::Ending ending);
  void SetBusy(bool busy);

  std::unique_ptr<TBatchJob> job_;
  TBatchJob::Progress progress_;  // the latest report of the running batch
  QTimer progress_delay_;
  bool closing_ = false;  // the user asked to leave while a batch ran
};

#include "ui/qt/main_window.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <exception>
#include <utility>

#include "catalogue/catalogue.h"
#include "convert/batch_conversion.h"
#include "convert/failure_details.h"
#include "ui/qt/application.h"

namespace {

using Progress = ombrix::BackgroundBatch::Progress;

constexpr int kSpeedBarHeight = 49;
constexpr int kButtonTop = 4;
constexpr int kButtonSide = 40;
constexpr int kPictureSide = 36;
// Room for the current file's name in the progress dialog; longer names are cut in the middle.
constexpr int kProgressNameWidth = 320;

// A 24-bit bitmap whose bottom-left colour (black) is see-through.
QPixmap SeeThroughPicture(const QString& path) {
  const QImage image(path);
  QPixmap picture = QPixmap::fromImage(image);
  picture.setMask(
      picture.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
  return picture;
}

// A button picture drawn twice, so that a screen scaled by two gets pixels of its own instead
// of the 1x picture blown up.
QIcon ButtonPicture(const QString& path, const QString& path_2x) {
  QIcon icon;
  icon.addPixmap(SeeThroughPicture(path));
  icon.addPixmap(SeeThroughPicture(path_2x));
  return icon;
}

// The local files among dropped items, in their order; web addresses and the like are left out.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.append(url.toLocalFile());
  }
  return files;
}

// The design's font, or the nearest sans-serif face at its size where it is not installed.
QFont FormFont() {
  QFont font("MS Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

TMainForm::TMainForm(std::unique_ptr<TOpenDialog> dialog)
    : OpenDialog(dialog ? std::move(dialog) : std::make_unique<TFileOpenDialog>()),
      batch_(
          [this] {
            QMetaObject::invokeMethod(
                this, [this] { batch_.Deliver(); }, Qt::QueuedConnection);
          },
          [this](const ombrix::BackgroundBatch::Progress& progress) { ShowProgress(progress); },
          [this](ombrix::BackgroundBatch::Ending ending) { BatchEnded(std::move(ending)); }) {
  setObjectName("MainForm");
  setWindowTitle("Ombrix");
  // A dialog-style frame: a close box and nothing to minimise, maximise or resize.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(FormFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  MainMenu = menuBar();
  MainMenu->setObjectName("MainMenu");
  FileMenu = MainMenu->addMenu("&File");
  FileMenu->setObjectName("FileMenu");
  FileNewItem = FileMenu->addAction("&Open");
  FileNewItem->setObjectName("FileNewItem");
  FileCatalogueItem = FileMenu->addAction("&Catalogue…");
  FileCatalogueItem->setObjectName("FileCatalogueItem");
  CatalogueDialog = std::make_unique<TFileCatalogueDialog>();
  N4 = FileMenu->addSeparator();
  N4->setObjectName("N4");
  FileExitItem = FileMenu->addAction("E&xit");
  FileExitItem->setObjectName("FileExitItem");

  auto* client = new QWidget(this);
  client->setObjectName("Client");
  setCentralWidget(client);
  SpeedBar = new QFrame(client);
  SpeedBar->setObjectName("SpeedBar");
  SpeedBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
  SpeedBar->setLineWidth(1);
  SpeedBar->setGeometry(0, 0, kClientWidth, kSpeedBarHeight);
  SpeedBar->setBackgroundRole(QPalette::Button);
  SpeedBar->setAutoFillBackground(true);

  SpeedButton1 = MakeSpeedButton("SpeedButton1", 8, ":/ombrix/open.bmp", ":/ombrix/open@2x.bmp");
  SpeedButton1->setToolTip("Open multiple Reliefs and convert to BMP");
  SpeedButton1->setAccessibleName("Open");
  SpeedButton2 = MakeSpeedButton("SpeedButton2", 134, ":/ombrix/exit.bmp", ":/ombrix/exit@2x.bmp");
  SpeedButton2->setAccessibleName("Exit");

  connect(FileNewItem, &QAction::triggered, this,
          [this] { Run(&TMainForm::FileOpen, FileNewItem); });
  connect(SpeedButton1, &QToolButton::clicked, this,
          [this] { Run(&TMainForm::FileOpen, SpeedButton1); });
  connect(FileCatalogueItem, &QAction::triggered, this,
          [this] { Run(&TMainForm::FileCatalogue, FileCatalogueItem); });
  connect(FileExitItem, &QAction::triggered, this,
          [this] { Run(&TMainForm::FileExit, FileExitItem); });
  connect(SpeedButton2, &QToolButton::clicked, this,
          [this] { Run(&TMainForm::FileExit, SpeedButton2); });

  setFixedSize(kClientWidth, MainMenu->sizeHint().height() + kClientHeight);
  move(kDesignedPlace);

  setAcceptDrops(true);
  progress_delay_.setSingleShot(true);
  progress_delay_.setInterval(kProgressDelayMs);
  connect(&progress_delay_, &QTimer::timeout, this, [this] { ShowProgressDialog(); });
}

QToolButton* TMainForm::MakeSpeedButton(const char* name, int left, const QString& picture,
                                        const QString& picture_2x) {
  auto* button = new QToolButton(SpeedBar);
  button->setObjectName(name);
  button->setGeometry(left, kButtonTop, kButtonSide, kButtonSide);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setIcon(ButtonPicture(picture, picture_2x));
  button->setIconSize(QSize(kPictureSide, kPictureSide));
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void TMainForm::Run(Handler handler, QObject* sender) {
  Application()->HandleEvent([&] { (this->*handler)(sender); });
}

void TMainForm::FileOpen(QObject* /*Sender*/) {
  if (Busy() || !OpenDialog->Execute(this)) return;
  ConvertFiles(OpenDialog->Files);
}

void TMainForm::FileCatalogue(QObject* /*Sender*/) {
  if (Busy() || !CatalogueDialog->Execute(this)) return;
  MakeCatalogue(CatalogueDialog->Files, CatalogueDialog->Output);
}

void TMainForm::MakeCatalogue(const QStringList& files, const QString& output) {
  std::vector<std::string> paths;
  for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
  if (paths.empty()) return;
  // Letter where the user's locale measures in inches, A4 elsewhere.
  const ombrix::Paper paper = QLocale().measurementSystem() == QLocale::ImperialUSSystem
                                  ? ombrix::Paper::Letter
                                  : ombrix::Paper::A4;
  ombrix::BackgroundBatch::Job job =
      ombrix::CatalogueJob(paths, QFile::encodeName(output).toStdString(), paper);
  if (!Busy()) {
    progress_ = {.walking = true, .current = paths.front(), .output = job.output};
    SetBusy(true);
    progress_delay_.start();
  }
  batch_.Add(std::move(paths), std::move(job));
}

void TMainForm::FileExit(QObject* /*Sender*/) {
  close();
}

void TMainForm::ConvertFiles(const QStringList& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
  ConvertFiles(std::move(paths));
}

void TMainForm::ConvertFiles(std::vector<std::string> paths) {
  if (paths.empty()) return;
  if (!Busy()) {
    progress_ = {.walking = true};
    SetBusy(true);
    progress_delay_.start();
  }
  batch_.Add(std::move(paths));
}

void TMainForm::SetBusy(bool busy) {
  SpeedButton1->setEnabled(!busy);
  FileNewItem->setEnabled(!busy);
  FileCatalogueItem->setEnabled(!busy);
  // The window still answers, so the pointer says "working" rather than "wait".
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void TMainForm::ShowProgressDialog() {
  if (!Busy()) return;
  if (!ProgressDialog) {
    ProgressDialog = new QProgressDialog(this);
    ProgressDialog->setObjectName("ProgressDialog");
    // A file name is never markup.
    auto* label = new QLabel(ProgressDialog);
    label->setTextFormat(Qt::PlainText);
    ProgressDialog->setLabel(label);
    ProgressDialog->setWindowTitle("Ombrix");
    // The window stays usable behind it: Exit and the close box stop the batch as well.
    ProgressDialog->setWindowModality(Qt::NonModal);
    ProgressDialog->setAutoReset(false);
    ProgressDialog->setAutoClose(false);
    ProgressDialog->setMinimumDuration(0);
    // It never takes the keyboard from the program the user is in, and takes no key at all:
    // only a click on Cancel (or its close box) cancels, never a Return or Esc meant for
    // another window.
    ProgressDialog->setAttribute(Qt::WA_ShowWithoutActivating);
    ProgressDialog->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    ProgressDialog->installEventFilter(this);
    auto* cancel = new QPushButton("Cancel", ProgressDialog);
    cancel->setObjectName("CancelButton");
    cancel->setAutoDefault(false);
    cancel->setFocusPolicy(Qt::NoFocus);
    ProgressDialog->setCancelButton(cancel);
    ProgressDialog->setMinimumWidth(kProgressNameWidth + 40);
    connect(ProgressDialog, &QProgressDialog::canceled, this, [this] { batch_.Cancel(); });
  }
  UpdateProgressDialog();
  // Below the window rather than over it, which is small: both stay in sight. Its frame is not
  // known before it is shown; the window's own title bar is as tall.
  ProgressDialog->adjustSize();
  const QRect window = frameGeometry();
  const int title_bar = geometry().top() - window.top();
  ProgressDialog->move(window.center().x() - ProgressDialog->width() / 2,
                       window.bottom() + 8 + title_bar);
  ProgressDialog->show();
}

void TMainForm::ShowProgress(const ombrix::BackgroundBatch::Progress& progress) {
  progress_ = progress;
  if (ProgressDialog && ProgressDialog->isVisible()) UpdateProgressDialog();
}

void TMainForm::UpdateProgressDialog() {
  // While folders are still to be listed, how far the work has got is not known: the bar only
  // shows that work goes on.
  const bool counted = !progress_.listing && (!progress_.walking || progress_.total > 0);
  ProgressDialog->setRange(0, counted ? static_cast<int>(Progress::kBarEnd) : 0);
  ProgressDialog->setLabelText(ProgressText());
  ProgressDialog->setValue(static_cast<int>(progress_.bar));
}

QString TMainForm::ProgressText() const {
  const QString name =
      QFileInfo(QFile::decodeName(QByteArray::fromStdString(progress_.current))).fileName();
  const QString shown_name =
      QFontMetrics(ProgressDialog->font()).elidedText(name, Qt::ElideMiddle, kProgressNameWidth);
  if (progress_.walking)
    return QString("Looking for reliefs in (%1 found):\n%2").arg(progress_.total).arg(shown_name);
  const char* doing = progress_.output.empty() ? "Converting file %1 of %2:\n%3"
                                               : "Adding relief %1 of %2 to the catalogue:\n%3";
  return QString(doing).arg(progress_.done + 1).arg(progress_.total).arg(shown_name);
}

void TMainForm::BatchEnded(ombrix::BackgroundBatch::Ending ending) {
  if (ending.last) {
    progress_delay_.stop();
    if (ProgressDialog) {
      ProgressDialog->hide();
      ProgressDialog->reset();  // forgets a Cancel, ready for the next batch
    }
    SetBusy(false);
  }
  // The user asked to leave: the program ends without a box, even if the file in hand failed.
  if (closing_) {
    if (!ending.last) return;
    closing_ = false;
    close();
    return;
  }
  if (ending.error) {
    Application()->HandleEvent([&] { std::rethrow_exception(ending.error); });
  } else if (!ending.output.empty()) {
    if (!ending.outcome.cancelled) CatalogueMade(ending);
  } else if (const auto& failure = ending.outcome.failure) {
    Application()->ShowFailure(
        failure->error.what(),
        ombrix::FailureDetails(*failure, ending.outcome.converted, ending.total), this);
  }
  // A Cancel is told too, so that no file goes unconverted without a word.
  if ((ending.outcome.cancelled && !ending.outcome.failure) || !ending.dropped.empty()) {
    Application()->ShowNotice(
        ombrix::kCancelled,
        ombrix::CancelDetails(ending.so_far.done, ending.so_far.total, ending.dropped), this);
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ProgressDialog &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
    return true;
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::CatalogueMade(const ombrix::BackgroundBatch::Ending& ending) {
  QMessageBox box(QMessageBox::Information, "Ombrix", ombrix::kCatalogueWritten, QMessageBox::Ok,
                  this);
  box.setInformativeText(QFile::decodeName(QByteArray::fromStdString(
      ombrix::CatalogueDetails(ending.output, ending.outcome.converted, ending.total))));
  // A file name is never markup.
  box.setTextFormat(Qt::PlainText);
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
    label->setTextFormat(Qt::PlainText);
  box.exec();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (Busy()) {
    // The file in hand is finished first; the window closes when the batch has ended.
    closing_ = true;
    batch_.Cancel();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Copy, never move: a file manager that is told "moved" may delete the relief.
  // A drop while a batch runs waits its turn.
  if ((event->possibleActions() & Qt::CopyAction) && !LocalFiles(event->mimeData()).isEmpty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (event->possibleActions() & Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  ConvertFiles(files);
}

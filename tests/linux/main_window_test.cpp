// The main window as a user meets it, run on Qt's offscreen platform.

#include "ui/qt/main_window.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "catalogue/catalogue.h"
#include "platform/file_faults_posix.h"
#include "tests/test_support.h"
#include "ui/qt/application.h"

namespace {

using ombrix::test::Bytes;
namespace test = ombrix::test;

// Stands in for the file-open dialog: either confirms `choice` or cancels.
class FakeOpenDialog : public TOpenDialog {
 public:
  bool Execute(QWidget* /*owner*/) override {
    ++executed;
    if (!confirm) return false;
    Files = choice;
    return true;
  }
  bool confirm = true;
  QStringList choice;
  int executed = 0;
};

// Calls `act` on each modal window that opens while the caller's code runs, as a user would
// answer it; returns how many there were when the caller asks.
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last_) return;
      ++seen_;
      act_(modal);
      // A dialog shown again later counts again.
      last_ = modal->isVisible() ? modal : nullptr;
    });
    timer_.start();
  }
  int seen() const { return seen_; }

 private:
  std::function<void(QWidget*)> act_;
  QTimer timer_;
  QWidget* last_ = nullptr;
  int seen_ = 0;
};

// Runs the event loop, as the program's own would, until `done` or a generous time limit.
bool ProcessEventsUntil(const std::function<bool()>& done, int limit_ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// Counts progress dialogs as they appear on screen, whoever made them.
class ProgressDialogsShown : public QObject {
 public:
  ProgressDialogsShown() { qApp->installEventFilter(this); }
  ~ProgressDialogsShown() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) ++count;
    return false;
  }
};

// Dropped data: each text a local path or an address.
std::unique_ptr<QMimeData> DroppedItems(const QList<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

class MainFormTest : public testing::Test {
 protected:
  // Neither the drag entering the window nor the drop itself is accepted.
  void ExpectDropRefused(const QList<QUrl>& urls) {
    const auto items = DroppedItems(urls);
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, items.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop({10, 10}, Qt::CopyAction, items.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());
  }

  // Drags `urls` over the window and drops them; whether both were accepted.
  bool Drop(const QList<QUrl>& urls) {
    const auto items = DroppedItems(urls);
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, items.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QDropEvent drop({10, 10}, Qt::CopyAction, items.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    return enter.isAccepted() && drop.isAccepted();
  }

  MainFormTest() {
    auto dialog = std::make_unique<FakeOpenDialog>();
    dialog_ = dialog.get();
    form_ = std::make_unique<TMainForm>(std::move(dialog));
    form_->show();
  }
  ~MainFormTest() override { ombrix::file_faults::Clear(); }

  QString Relief(const std::string& name, std::uint8_t grey) {
    test::WriteFile(folder_ / name, test::MakeRelief(test::BlockOf({grey})));
    return QString::fromStdString(folder_ / name);
  }

  // `count` reliefs r00.rlf, r01.rlf, ... in that order.
  QStringList Reliefs(int count) {
    QStringList files;
    for (int i = 0; i < count; ++i)
      files.append(Relief("r" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".rlf",
                          static_cast<std::uint8_t>(i)));
    return files;
  }

  // How many of `files` have their bitmap, after checking that those are the first ones: a
  // batch that stopped early leaves a prefix of the list converted and nothing else.
  std::size_t ConvertedPrefix(const QStringList& files) {
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(files.size()) &&
           test::Exists(BitmapOf(files[static_cast<int>(done)])))
      ++done;
    for (auto i = static_cast<int>(done); i < files.size(); ++i)
      EXPECT_FALSE(test::Exists(BitmapOf(files[i]))) << "converted out of order: " << i;
    return done;
  }

  static std::string BitmapOf(const QString& relief) {
    std::string path = relief.toStdString();
    return path.replace(path.size() - 3, 3, "bmp");
  }

  // Nothing left behind under a temporary name.
  void ExpectNoTemporaryFile() {
    for (const std::string& name : folder_.Names())
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }

  bool WaitForTheBatch() {
    return ProcessEventsUntil([&] { return !form_->Busy(); });
  }

  // Makes every file operation slow, so that a batch lasts long enough to watch with as many
  // workers as ombrix-convert uses.
  static void SlowDisk() { ombrix::file_faults::SlowSteps(std::chrono::milliseconds(16)); }

  test::ScratchFolder folder_;
  FakeOpenDialog* dialog_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, LooksAsDesigned) {
  EXPECT_EQ(QApplication::applicationDisplayName(), "Ombrix");
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_EQ(
      QApplication::windowIcon().availableSizes(),
      (QList<QSize>{{40, 40}, {16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));

  EXPECT_EQ(form_->windowTitle(), "Ombrix");
  EXPECT_EQ(form_->pos(), QPoint(449, 234));
  EXPECT_EQ(form_->centralWidget()->size(), QSize(184, 53));
  EXPECT_EQ(form_->centralWidget()->y(), form_->MainMenu->height());
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "the window can be resized";
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form_->font().family(), "MS Sans Serif");
  EXPECT_EQ(form_->font().pointSize(), 8);
  EXPECT_EQ(form_->backgroundRole(), QPalette::Button);

  EXPECT_EQ(form_->SpeedBar->geometry(), QRect(0, 0, 184, 49));
  EXPECT_EQ(form_->SpeedBar->frameShape(), QFrame::Panel);
  EXPECT_EQ(form_->SpeedBar->frameShadow(), QFrame::Raised);
  EXPECT_EQ(form_->SpeedBar->lineWidth(), 1);

  struct {
    QToolButton* button;
    QRect place;
    const char* tooltip;
    const char* picture_2x;
  } const buttons[] = {
      {form_->SpeedButton1,
       {8, 4, 40, 40},
       "Open multiple Reliefs and convert to BMP",
       ":/ombrix/open@2x.bmp"},
      {form_->SpeedButton2, {134, 4, 40, 40}, "", ":/ombrix/exit@2x.bmp"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button->objectName().toStdString());
    EXPECT_EQ(b.button->parentWidget(), form_->SpeedBar);
    EXPECT_EQ(b.button->geometry(), b.place);
    EXPECT_EQ(b.button->toolTip(), b.tooltip);
    EXPECT_TRUE(b.button->text().isEmpty() ||
                b.button->toolButtonStyle() == Qt::ToolButtonIconOnly);
    EXPECT_TRUE(b.button->autoRaise());
    // The picture is 36 x 36; its black background is see-through, its subject is not.
    const QImage picture = b.button->icon().pixmap(36, 36).toImage();
    ASSERT_EQ(picture.size(), QSize(36, 36));
    EXPECT_EQ(qAlpha(picture.pixel(0, 35)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(18, 20)), 255);

    // A screen scaled by two gets the picture drawn at 72 x 72, pixel for pixel, its black
    // see-through: not the 36 x 36 one blown up.
    const QImage sharp = b.button->icon().pixmap(QSize(36, 36), 2.0).toImage();
    const QImage drawn = QImage(b.picture_2x).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sharp.size(), QSize(72, 72));
    int differing = 0;
    for (int y = 0; y < 72; ++y) {
      for (int x = 0; x < 72; ++x) {
        const QRgb want = drawn.pixel(x, y), got = sharp.pixel(x, y);
        const bool see_through = qRed(want) == 0 && qGreen(want) == 0 && qBlue(want) == 0;
        if (see_through ? qAlpha(got) != 0
                        : (qAlpha(got) != 255 || qRgb(qRed(got), qGreen(got), qBlue(got)) != want))
          ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }

  EXPECT_EQ(form_->FileMenu->title(), "&File");
  ASSERT_EQ(form_->MainMenu->actions(), QList<QAction*>{form_->FileMenu->menuAction()});
  ASSERT_EQ(form_->FileMenu->actions(),
            (QList<QAction*>{form_->FileNewItem, form_->FileCatalogueItem, form_->N4,
                             form_->FileExitItem}));
  EXPECT_EQ(form_->FileNewItem->text(), "&Open");
  EXPECT_EQ(form_->FileCatalogueItem->text(), "&Catalogue…");
  EXPECT_TRUE(form_->N4->isSeparator());
  EXPECT_EQ(form_->FileExitItem->text(), "E&xit");
  for (QAction* item : form_->FileMenu->actions()) EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST_F(MainFormTest, OpenCommandsRunFileOpenAndCancelDoesNothing) {
  dialog_->confirm = false;
  dialog_->choice = {Relief("a.rlf", 1)};
  const ModalWatcher watcher([](QWidget* modal) { modal->close(); });
  form_->FileNewItem->trigger();
  form_->SpeedButton1->click();
  EXPECT_EQ(dialog_->executed, 2);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"a.rlf"});
  EXPECT_EQ(watcher.seen(), 0);
}

TEST_F(MainFormTest, FileOpenConvertsTheChosenFilesInOrder) {
  // Both reliefs have the bitmap x.bmp: the one converted last decides what it holds.
  dialog_->choice = {Relief("x.rlf", 1), Relief("x.abc", 2)};
  const ModalWatcher watcher([](QWidget* modal) { modal->close(); });
  const ProgressDialogsShown progress;
  form_->SpeedButton1->click();
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(test::ReadFile(folder_ / "x.bmp"), test::ModelBitmap(test::BlockOf({2})));
  EXPECT_EQ(watcher.seen(), 0) << "success shows nothing";
  EXPECT_EQ(progress.count, 0) << "a short batch shows no progress";
}

TEST_F(MainFormTest, CommandLineAndDroppedFilesAreConvertedInOrder) {
  const ModalWatcher watcher([](QWidget* modal) { modal->close(); });
  // As main() hands them over: full paths in the system's encoding.
  form_->ConvertFiles(
      std::vector<std::string>{Relief("x.rlf", 1).toStdString(), Relief("x.abc", 2).toStdString()});
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(test::ReadFile(folder_ / "x.bmp"), test::ModelBitmap(test::BlockOf({2})));

  // A drop: the local files in the order dragged; an address among them is passed over.
  const auto items =
      DroppedItems({QUrl::fromLocalFile(Relief("y.abc", 3)), QUrl("https://example.com/y.rlf"),
                    QUrl::fromLocalFile(Relief("y.rlf", 4))});
  QDragEnterEvent enter({10, 10}, Qt::CopyAction | Qt::MoveAction, items.get(), Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "a file manager must never delete the relief";
  QDropEvent drop({10, 10}, Qt::CopyAction | Qt::MoveAction, items.get(), Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(test::ReadFile(folder_ / "y.bmp"), test::ModelBitmap(test::BlockOf({4})));
  EXPECT_EQ(watcher.seen(), 0);
}

TEST_F(MainFormTest, ADropWithNoLocalFileIsRefused) {
  ExpectDropRefused({QUrl("https://example.com/a.rlf")});
  EXPECT_FALSE(form_->Busy());
}

TEST_F(MainFormTest, ASlowBatchShowsProgressAndTheWindowKeepsAnswering) {
  const QStringList files = Reliefs(30);
  SlowDisk();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);

  form_->ConvertFiles(files);
  EXPECT_TRUE(form_->Busy());
  EXPECT_FALSE(form_->SpeedButton1->isEnabled());
  EXPECT_FALSE(form_->FileNewItem->isEnabled());
  EXPECT_TRUE(form_->SpeedButton2->isEnabled());
  EXPECT_TRUE(form_->FileExitItem->isEnabled());

  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return form_->ProgressDialog && form_->ProgressDialog->isVisible(); }));
  ASSERT_TRUE(form_->Busy()) << "the disk is not slow enough for this test";
  EXPECT_GE(ticks, 10) << "the window did not answer while the batch ran";
  // Its text changes as the batch goes on: how far, of how many, and the file in hand.
  const QString first = form_->ProgressDialog->labelText();
  EXPECT_TRUE(first.contains(" of 30")) << first.toStdString();
  EXPECT_TRUE(first.contains(".rlf")) << first.toStdString();
  // The bar never goes back, whatever joins the count.
  int bar = 0;
  const auto bar_goes_on = [&] {
    EXPECT_GE(form_->ProgressDialog->value(), bar);
    bar = std::max(bar, form_->ProgressDialog->value());
  };
  ASSERT_TRUE(ProcessEventsUntil([&] {
    bar_goes_on();
    return form_->ProgressDialog->labelText() != first;
  }));

  // A drop while the batch runs waits its turn, and the count takes it in at once.
  ASSERT_TRUE(Drop({QUrl::fromLocalFile(Relief("late.rlf", 1))}));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    bar_goes_on();
    return form_->ProgressDialog->labelText().contains(" of 31");
  }));
  EXPECT_FALSE(test::Exists(folder_ / "late.bmp"));

  ASSERT_TRUE(ProcessEventsUntil([&] {
    if (form_->ProgressDialog->isVisible()) bar_goes_on();
    return !form_->Busy();
  }));
  EXPECT_FALSE(form_->ProgressDialog->isVisible());
  EXPECT_TRUE(form_->SpeedButton1->isEnabled());
  EXPECT_TRUE(form_->FileNewItem->isEnabled());
  EXPECT_EQ(ConvertedPrefix(files), 30u);
  EXPECT_TRUE(test::Exists(folder_ / "late.bmp"));
}

// A folder, dropped or named on the command line, stands for the reliefs of its tree.
TEST_F(MainFormTest, FoldersAreConvertedAsTheirTrees) {
  std::filesystem::create_directories(folder_ / "lib/deep");
  const QString top = Relief("lib/Top.RLF", 5), deep = Relief("lib/deep/d.rlf", 6);
  test::WriteFile(folder_ / "lib/notes.txt", {1, 2});
  ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(folder_ / "lib"))}));
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(test::ReadFile(BitmapOf(top)), test::ModelBitmap(test::BlockOf({5})));
  EXPECT_EQ(test::ReadFile(BitmapOf(deep)), test::ModelBitmap(test::BlockOf({6})));
  EXPECT_FALSE(test::Exists(folder_ / "lib/notes.bmp"));

  std::remove(BitmapOf(deep).c_str());
  form_->ConvertFiles(std::vector<std::string>{folder_ / "lib/deep"});
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_TRUE(test::Exists(BitmapOf(deep)));
}

// Cancel ends the batch after the file in hand, drops what was handed over meanwhile, and says
// so: how many were converted, that the rest were not, and what was dropped.
TEST_F(MainFormTest, CancelStopsAfterTheFileInHandAndSaysWhatWasNotConverted) {
  const QStringList files = Reliefs(60);
  SlowDisk();
  QStringList texts;
  const ModalWatcher watcher([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      texts << box->text() << box->informativeText();
      EXPECT_EQ(box->icon(), QMessageBox::Information);
    }
    modal->close();
  });
  form_->ConvertFiles(files);
  const QString late = Relief("late.rlf", 1);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return form_->ProgressDialog && form_->ProgressDialog->isVisible(); }));
  ASSERT_TRUE(Drop({QUrl::fromLocalFile(late)}));
  auto* cancel = form_->ProgressDialog->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Cancel");
  cancel->click();
  ASSERT_TRUE(WaitForTheBatch());
  ASSERT_TRUE(ProcessEventsUntil([&] { return watcher.seen() == 1 && !texts.isEmpty(); }));

  const std::size_t converted = ConvertedPrefix(files);
  EXPECT_LT(converted, 60u);
  EXPECT_FALSE(test::Exists(BitmapOf(late)));
  ExpectNoTemporaryFile();
  EXPECT_EQ(texts,
            (QStringList{"Cancelled.", QString("%1 of 60 files were converted; the rest were not.\n"
                                               "1 file handed over meanwhile was not converted.")
                                           .arg(converted)}));
  EXPECT_FALSE(form_->ProgressDialog->isVisible());
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(form_->SpeedButton1->isEnabled());

  // The next batch runs to its end, with its progress shown afresh. Its bitmaps are written
  // anew (one already right would be left alone, at no cost to show).
  const QStringList again = files.mid(0, 25);
  for (const QString& file : again) std::remove(BitmapOf(file).c_str());
  form_->ConvertFiles(again);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return form_->ProgressDialog && form_->ProgressDialog->isVisible(); }));
  EXPECT_TRUE(form_->ProgressDialog->labelText().contains(" of 25"));
  EXPECT_LT(form_->ProgressDialog->value(), form_->ProgressDialog->maximum());
  ASSERT_TRUE(WaitForTheBatch());
  for (const QString& file : again) EXPECT_TRUE(test::Exists(BitmapOf(file)));
}

// The progress dialog leaves the keyboard where the user is, and no key cancels the batch:
// Return, Enter, Esc or Space meant for another window never reach Cancel.
TEST_F(MainFormTest, ProgressTakesNoFocusAndNoKeyCancels) {
  const QStringList files = Reliefs(30);
  SlowDisk();
  const ModalWatcher watcher([](QWidget* modal) { modal->close(); });
  form_->ConvertFiles(files);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return form_->ProgressDialog && form_->ProgressDialog->isVisible(); }));
  // Offscreen, every window shown is made active; the window system is asked not to.
  EXPECT_TRUE(form_->ProgressDialog->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(form_->ProgressDialog->windowFlags() & Qt::WindowDoesNotAcceptFocus);

  // Should it have the keyboard all the same, keys do nothing to it.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(form_->ProgressDialog, &press);
    QApplication::sendEvent(form_->ProgressDialog, &release);
  }
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(ConvertedPrefix(files), 30u);
  EXPECT_EQ(watcher.seen(), 0);
}

// Two lists fail one after the other: the second box comes once the first is closed, never
// over it, each once and in turn, and the window is idle after both.
TEST_F(MainFormTest, FailuresOfListsInTurnAreShownOneAfterTheOther) {
  const QStringList second = Reliefs(6);
  const QString missing1 = QString::fromStdString(folder_ / "gone1.rlf");
  const QString missing2 = QString::fromStdString(folder_ / "gone2.rlf");
  QStringList shown;
  int over_another = 0;
  const ModalWatcher watcher([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window != box && qobject_cast<QMessageBox*>(window) && window->isVisible())
        ++over_another;
    shown << box->informativeText().section('\n', 0, 0);
    // The first box stays while the second list is converted behind it.
    if (shown.size() == 1) ProcessEventsUntil([&] { return test::Exists(BitmapOf(second[5])); });
    box->close();
  });
  form_->ConvertFiles(QStringList{missing1});
  form_->ConvertFiles(QStringList(second) << missing2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form_->Busy() && watcher.seen() == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, (QStringList{missing1, missing2}));
  EXPECT_EQ(watcher.seen(), 2);
  EXPECT_EQ(over_another, 0);
  EXPECT_TRUE(form_->SpeedButton1->isEnabled());
}

TEST_F(MainFormTest, LeavingDuringABatchStopsItThenClosesTheWindow) {
  struct {
    const char* way;
    std::function<void(TMainForm&)> leave;
  } const cases[] = {
      {"File > Exit", [](TMainForm& form) { form.FileExitItem->trigger(); }},
      {"exit button", [](TMainForm& form) { form.SpeedButton2->click(); }},
      {"close box", [](TMainForm& form) { form.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    form_->show();
    const QStringList files = Reliefs(40);
    SlowDisk();
    form_->ConvertFiles(files);
    ASSERT_TRUE(ProcessEventsUntil([&] { return test::Exists(BitmapOf(files[1])); }));
    c.leave(*form_);
    ASSERT_TRUE(WaitForTheBatch());
    ombrix::file_faults::Clear();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_LT(ConvertedPrefix(files), 40u);
    ExpectNoTemporaryFile();
    for (const QString& file : files) std::remove(BitmapOf(file).c_str());
  }
}

// When the bitmap is what was refused, the box names the bitmap; a batch of one file has no count.
TEST_F(MainFormTest, AFailureOfTheBitmapNamesTheBitmap) {
  struct Case {
    const char* name;
    std::vector<std::string> reliefs;  // the last one's bitmap is refused
    void (*plant)(const std::string& bitmap);
    const char* text;
    const char* count;
  } const cases[] = {
      {"read-only bitmap, one file",
       {"ro.rlf"},
       [](const std::string& bitmap) {
         test::WriteFile(bitmap, test::OldBitmap(1));
         std::filesystem::permissions(test::FsPath(bitmap), std::filesystem::perms::owner_read);
       },
       "File access denied.",
       ""},
      {"a picture of the user's own",
       {"first.rlf", "own.rlf"},
       [](const std::string& bitmap) { test::WriteFile(bitmap, test::Bytes(5'000, 1)); },
       "Not a bitmap that Ombrix wrote; left as it is.",
       "\n1 of 2 files was converted before it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList chosen;
    for (const std::string& name : c.reliefs) chosen.push_back(Relief(name, 5));
    const std::string bitmap = BitmapOf(chosen.back());
    c.plant(bitmap);
    const test::Bytes before = test::ReadFile(bitmap);
    dialog_->choice = chosen;
    QString text, details;
    const ModalWatcher watcher([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      text = box->text();
      details = box->informativeText();
      box->button(QMessageBox::Ok)->click();
    });
    form_->FileNewItem->trigger();
    ASSERT_TRUE(WaitForTheBatch());
    EXPECT_EQ(watcher.seen(), 1);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(details, QString::fromStdString(bitmap) + c.count);
    EXPECT_EQ(test::ReadFile(bitmap), before);
  }
}

TEST_F(MainFormTest, AFailureShowsOneMessageBoxAndTheWindowGoesOn) {
  // The missing file's name looks like markup: it must be shown as it is.
  const QString missing = QString::fromStdString(folder_ / "two <b>.rlf");
  dialog_->choice = {Relief("one.rlf", 1), missing, Relief("three.rlf", 3)};
  QString title, text, details;
  Qt::TextFormat details_format{};
  QMessageBox::Icon icon{};
  QList<QAbstractButton*> buttons;
  const ModalWatcher watcher([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    details = box->informativeText();
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
      details_format = label->textFormat();
    icon = box->icon();
    buttons = box->buttons();
    box->button(QMessageBox::Ok)->click();
  });

  form_->FileNewItem->trigger();
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(watcher.seen(), 1);
  EXPECT_EQ(title, "Ombrix");
  EXPECT_EQ(text, "File not found.");
  EXPECT_EQ(details, missing + "\n1 of 3 files was converted before it.");
  EXPECT_EQ(details_format, Qt::PlainText);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons.size(), 1);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"one.bmp", "one.rlf", "three.rlf"}));

  // The window is still there and the command works again.
  EXPECT_TRUE(form_->isVisible());
  dialog_->choice = {Relief("two.rlf", 2)};
  form_->SpeedButton1->click();
  ASSERT_TRUE(WaitForTheBatch());
  EXPECT_EQ(watcher.seen(), 1);
  EXPECT_TRUE(test::Exists(folder_ / "two.bmp"));
}

TEST_F(MainFormTest, ExitCommandsCloseTheWindow) {
  form_->FileExitItem->trigger();
  EXPECT_FALSE(form_->isVisible());
  form_->show();
  form_->SpeedButton2->click();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(dialog_->executed, 0);
}

// Stands in for the catalogue's questions: either confirms `files` and `output` or cancels.
class FakeCatalogueDialog : public TCatalogueDialog {
 public:
  bool Execute(QWidget* /*owner*/) override {
    ++executed;
    if (!confirm) return false;
    Files = files;
    Output = output;
    return true;
  }
  bool confirm = true;
  QStringList files;
  QString output;
  int executed = 0;
};

// File > Catalogue…: the folder's reliefs go into the chosen PDF in the batch's turn, a broken
// one as a tile that says why; nothing is written beside them, and a box says where the file is.
// Cancelled at the questions, nothing happens.
TEST_F(MainFormTest, CatalogueWritesTheChosenPdfAndSaysWhere) {
  auto questions = std::make_unique<FakeCatalogueDialog>();
  FakeCatalogueDialog& catalogue = *questions;
  form_->CatalogueDialog = std::move(questions);
  std::filesystem::create_directory(folder_ / "lib");
  Relief("lib/a.rlf", 10);
  Relief("lib/b.rlf", 20);
  test::WriteFile(folder_ / "lib/broken.rlf", Bytes(50, 1));
  const QString pdf = QString::fromStdString(folder_ / "catalogue.pdf");
  catalogue.files = {QString::fromStdString(folder_ / "lib")};
  catalogue.output = pdf;
  QString text, details;
  const ModalWatcher watcher([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    details = box->informativeText();
    box->button(QMessageBox::Ok)->click();
  });

  form_->FileCatalogueItem->trigger();
  ASSERT_TRUE(WaitForTheBatch());
  ASSERT_TRUE(ProcessEventsUntil([&] { return watcher.seen() == 1; }));
  EXPECT_EQ(text, "The catalogue is written.");
  EXPECT_EQ(details, pdf + "\n1 of 3 reliefs could not be read: their tiles say why.");
  EXPECT_TRUE(ombrix::IsCatalogue(pdf.toStdString()));
  EXPECT_GT(test::ReadFile(pdf.toStdString()).size(), 1000u);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"catalogue.pdf", "lib"}));
  EXPECT_FALSE(test::Exists(folder_ / "lib/a.bmp"));

  catalogue.confirm = false;
  form_->FileCatalogueItem->trigger();
  EXPECT_FALSE(form_->Busy());
  EXPECT_EQ(catalogue.executed, 2);
  EXPECT_EQ(dialog_->executed, 0);
}

TEST(FileOpenDialogTest, ListsReliefsAndOffersTheFirstChoiceAgain) {
  test::ScratchFolder folder;
  for (const char* name : {"a.rlf", "b.rlf"}) test::WriteFile(folder / name, {1});
  TFileOpenDialog dialog;
  QWidget owner;
  QFileDialog& files = dialog.Dialog(&owner);
  files.setOption(QFileDialog::DontUseNativeDialog);
  EXPECT_EQ(files.nameFilters(), QStringList{"Carvex Relief *.rlf (*.rlf)"});
  EXPECT_TRUE(files.testOption(QFileDialog::HideNameFilterDetails));
  EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(files.acceptMode(), QFileDialog::AcceptOpen);

  QString offered;
  const ModalWatcher watcher([&](QWidget* modal) {
    auto* shown = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(shown, nullptr);
    if (offered.isNull()) {
      offered = "";
      shown->setDirectory(QString::fromStdString(folder.path()));
      // As the user would type two names into the name box.
      shown->findChild<QLineEdit*>("fileNameEdit")->setText("\"b.rlf\" \"a.rlf\"");
      QMetaObject::invokeMethod(shown, "accept");
    } else {
      offered = shown->findChild<QLineEdit*>("fileNameEdit")->text();
      shown->reject();
    }
  });
  ASSERT_TRUE(dialog.Execute(&owner));
  EXPECT_EQ(dialog.Files, (QStringList{QString::fromStdString(folder / "b.rlf"),
                                       QString::fromStdString(folder / "a.rlf")}));
  EXPECT_FALSE(dialog.Execute(&owner)) << "cancel";
  EXPECT_EQ(offered, "b.rlf");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The window tests need no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

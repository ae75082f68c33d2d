#include "ui/qt/application.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <exception>

#include "platform/in_out_error.h"

namespace {
const char kTitle[] = "Ombrix";
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("ombrix");
  setApplicationDisplayName(kTitle);
  setApplicationVersion(OMBRIX_VERSION);
  setDesktopFileName("ombrix");
  // Every size that ships, so that title bars, task switchers and docks each find their own
  // instead of a scaled one.
  QIcon icon(":/ombrix/ombrix.png");
  for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"})
    icon.addFile(QString(":/ombrix/icons/%1/ombrix.png").arg(size));
  setWindowIcon(icon);
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowFailure(error.what());
  } catch (...) {
    ShowFailure("Unknown error");
  }
}

void TApplication::ShowFailure(const std::string& message, const std::string& details,
                               QWidget* owner) {
  ShowBox(true, message, details, owner);
}

void TApplication::ShowNotice(const std::string& message, const std::string& details,
                              QWidget* owner) {
  ShowBox(false, message, details, owner);
}

void TApplication::ShowBox(bool failure, const std::string& message, const std::string& details,
                           QWidget* owner) {
  QMessageBox box(failure ? QMessageBox::Critical : QMessageBox::Information, kTitle,
                  QString::fromStdString(ombrix::ShownMessage(message)), QMessageBox::Ok,
                  owner ? owner : activeWindow());
  box.setTextFormat(Qt::PlainText);
  if (!details.empty()) {
    // Paths are bytes in the system's encoding, and never markup.
    box.setInformativeText(QFile::decodeName(QByteArray::fromStdString(details)));
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
      label->setTextFormat(Qt::PlainText);
  }
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

TApplication* Application() {
  return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

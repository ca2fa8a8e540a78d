// SPDX-License-Identifier: MIT
#include "boxnotifier.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QString>
#include <QThread>
#include <QUrl>
#include <cstdio>

#include "cursorguard.h"

namespace quavora {

namespace {

// No owner window: application-modal, so that no second command can start
// while a box waits for its OK.
void showbox(QMessageBox::Icon icon, const char* caption, const char* text) {
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  // A box may open while the window shows the busy cursor (the completion
  // notice comes from inside the conversion); it shows the arrow meanwhile.
  CursorGuard arrow(Qt::ArrowCursor);
  box.exec();
}

}  // namespace

void BoxNotifier::notice(const char* caption, const char* text) {
  showbox(QMessageBox::Information, caption, text);
}

void BoxNotifier::failure(const char* caption, const char* text) {
  showbox(QMessageBox::Critical, caption, text);
}

void BoxNotifier::completed(const char* caption, const char* text, const std::string& output) {
  const QString path = QString::fromStdString(output);
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
  box.setInformativeText(path);
  QPushButton* openfolder = box.addButton(QStringLiteral("Open Folder"), QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  {
    CursorGuard arrow(Qt::ArrowCursor);
    box.exec();
  }
  if (box.clickedButton() == openfolder)
    this->openfolder(QFileInfo(path).absolutePath());
}

void BoxNotifier::about(const char* caption, const char* text) {
  CursorGuard arrow(Qt::ArrowCursor);
  QMessageBox::about(QApplication::activeWindow(), QString::fromUtf8(caption), QString::fromUtf8(text));
}

void BoxNotifier::summary(const char* caption, const char* text, const std::string& details,
                          const std::string& folder, const std::string& where) {
  QMessageBox box(details.empty() ? QMessageBox::Information : QMessageBox::Warning, QString::fromUtf8(caption),
                  QString::fromUtf8(text), QMessageBox::Ok);
  if (!details.empty()) {
    box.setInformativeText(QStringLiteral("Show Details lists the files that failed and why; the table and the log "
                                          "say it too."));
    box.setDetailedText(QString::fromStdString(details));
  }
  QPushButton* openfolder = nullptr;
  if (!where.empty())
    box.setInformativeText((box.informativeText().isEmpty() ? QString() : box.informativeText() + "\n\n") +
                           QString::fromStdString(where));
  if (!folder.empty())
    openfolder = box.addButton(QStringLiteral("Open Folder"), QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  // Show Details takes the focus, and with it Return: OK gets both back.
  for (QAbstractButton* b : box.buttons())
    if (box.buttonRole(b) == QMessageBox::ActionRole && b != openfolder)
      QObject::connect(b, &QAbstractButton::clicked, &box, [&box] {
        box.setDefaultButton(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setFocus();
      });
  box.setWindowModality(Qt::ApplicationModal);
  {
    CursorGuard arrow(Qt::ArrowCursor);
    box.exec();
  }
  if (openfolder && box.clickedButton() == openfolder)
    this->openfolder(QString::fromStdString(folder));
}

bool BoxNotifier::openfolder(const QString& folder) {
  const QUrl url = QUrl::fromLocalFile(folder);
  const bool opened = open_ ? open_(url) : QDesktopServices::openUrl(url);
  if (!opened)
    failure("Quavora", ("The folder " + folder.toStdString() + " could not be opened: no file manager answered.").c_str());
  return opened;
}

void assertionbox(const char* report) {
  // The report also goes to standard error, where it outlives the box.
  std::fputs(report, stderr);
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app)
    return;
  // Boxes live on the window's thread; a conversion's thread waits there for
  // the box to close.
  if (QThread::currentThread() == app->thread())
    showbox(QMessageBox::Critical, "ASSERTION FAILED", report);
  else
    QMetaObject::invokeMethod(
        app, [report] { showbox(QMessageBox::Critical, "ASSERTION FAILED", report); }, Qt::BlockingQueuedConnection);
}

}  // namespace quavora

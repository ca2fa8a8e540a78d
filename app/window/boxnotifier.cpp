#include "boxnotifier.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QString>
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

void assertionbox(const char* report) {
  // The report also goes to standard error, where it outlives the box.
  std::fputs(report, stderr);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    showbox(QMessageBox::Critical, "ASSERTION FAILED", report);
}

}  // namespace quavora

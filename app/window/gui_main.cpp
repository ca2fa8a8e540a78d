// SPDX-License-Identifier: MIT
// quavora: the desktop window. Converts each Standard MIDI File chosen with
// "&Open Midi File", dropped on the window or given on the command line into
// FORMAT0 (from format 1) or FORMAT1 (from format 0) under the root.
#include <QApplication>

#include "arguments.h"
#include "boxnotifier.h"
#include "icon.h"
#include "midiassert.h"
#include "version.h"
#include "window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quavora"));
  QApplication::setOrganizationName(QStringLiteral("quavora"));
  QApplication::setApplicationVersion(QString::fromLatin1(quavora::version));
  QGuiApplication::setDesktopFileName(QStringLiteral("quavora"));
  QApplication::setWindowIcon(quavora::quavoraicon());
  midiassertreport(quavora::assertionbox);

  const quavora::Arguments arguments = quavora::readarguments(QCoreApplication::arguments());
  quavora::MainWindow window(arguments.root);
  window.show();
  window.convert(arguments.files);  // as if chosen one after another
  return app.exec();
}

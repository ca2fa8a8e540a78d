// quavora: the desktop window. Converts each Standard MIDI File chosen with
// "&Open Midi File" into FORMAT0 (from format 1) or FORMAT1 (from format 0)
// under the root: --root DIR, else $QUAVORA_ROOT, else the home directory.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <string>

#include "boxnotifier.h"
#include "icon.h"
#include "job.h"
#include "midiassert.h"
#include "window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quavora"));
  QApplication::setApplicationVersion(QStringLiteral("1.5"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quavora"));
  QApplication::setWindowIcon(quavora::quavoraicon());
  midiassertreport(quavora::assertionbox);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Midi File Converter 1 to 0 and 0 to 1: converts the chosen file into FORMAT0 or FORMAT1 "
                     "under the root."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption rootoption(
      QStringLiteral("root"),
      QStringLiteral("Make FORMAT0 and FORMAT1 under <dir> (default: $QUAVORA_ROOT, else the home directory)."),
      QStringLiteral("dir"));
  parser.addOption(rootoption);
  parser.process(app);

  const std::string given = QFile::encodeName(parser.value(rootoption)).toStdString();
  quavora::MainWindow window(quavora::rootdir(parser.isSet(rootoption) ? given.c_str() : nullptr));
  window.show();
  return app.exec();
}

// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <cstdlib>

namespace quavora {

// Declares the options, lets Qt parse them, and turns what was given into absolute paths. The
// current directory is read here, so the call has to come before anything changes it.
Arguments readarguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Midi File Converter 1 to 0 and 0 to 1: converts each Standard MIDI File into FORMAT0 (from "
                     "format 1) or FORMAT1 (from format 0) under the root. Files and folders given are converted at "
                     "start, folders with the MIDI files below them."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption rootoption(
      QStringLiteral("root"),
      QStringLiteral("Make FORMAT0 and FORMAT1 under <dir> for this run (default: $QUAVORA_ROOT, else the Output "
                     "Folder chosen in the Options menu, else the home directory)."),
      QStringLiteral("dir"));
  parser.addOption(rootoption);
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("MIDI files and folders to convert at start."),
                               QStringLiteral("[FILE|DIR...]"));
  // Does not return for help, version or a wrong option, so the code below sees only a valid
  // command line.
  parser.process(arguments);

  Arguments out;
  // An empty value, as from --root "", counts as not given and falls through to the environment.
  QString root = parser.value(rootoption);
  if (root.isEmpty())
    root = qEnvironmentVariable("QUAVORA_ROOT");
  // Absolute now: the conversions run in the folder of the file they convert.
  if (!root.isEmpty())
    out.root = QFile::encodeName(QDir::current().absoluteFilePath(root)).toStdString();
  // cleanPath works on the text alone: from /home/a, "../b//c.mid" becomes "/home/b/c.mid",
  // whether or not it exists.
  for (const QString& file : parser.positionalArguments())
    out.files << QDir::cleanPath(QDir::current().absoluteFilePath(file));
  return out;
}

}  // namespace quavora

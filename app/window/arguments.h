// SPDX-License-Identifier: MIT
// The command line of the window: quavora [--root DIR] [FILE|DIR]...
#pragma once

#include <QStringList>
#include <string>

namespace quavora {

struct Arguments {
  // The root for this run: --root, else $QUAVORA_ROOT, else empty (the
  // window's remembered Output Folder, else the home directory).
  std::string root;
  // The files and folders to convert at start, absolute, in the order given.
  QStringList files;
};

// Reads `arguments` (the program's name first); prints the help or the
// version, or names a wrong option, and ends the program as
// QCommandLineParser::process does. Needs a QCoreApplication.
Arguments readarguments(const QStringList& arguments);

}  // namespace quavora

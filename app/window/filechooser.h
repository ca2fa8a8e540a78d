// SPDX-License-Identifier: MIT
// The open-file dialog of the command "&Open Midi File".
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

namespace quavora {

// One dialog object kept for the whole run, so that each choice starts in the
// folder of the previous one and offers its name again. Filters "MIDI Songs"
// (every extension the folder walk takes; selected first), "MIDI Files
// (*.MID)" and "All Files (*.*)", names matched without regard to case, "All
// Files" listing names without a dot too; a name without an extension that
// names no file gets "MID". Several files may be chosen together (selected
// in the list, or typed as "a.mid" "b.mid").
class FileChooser {
 public:
  // The dialog is a child of `owner`, which must outlive the chooser.
  explicit FileChooser(QWidget* owner);
  ~FileChooser();
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;

  // Shows the dialog modally; the full paths of the chosen files in the
  // order given, or none when the dialog is cancelled.
  QStringList choose();

  // The dialog itself, for the tests; valid as long as the chooser.
  QFileDialog& dialog() { return *dialog_; }

 private:
  void usefilter(const QString& filter);

  std::unique_ptr<QFileDialog> dialog_;
};

}  // namespace quavora

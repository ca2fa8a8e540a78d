// SPDX-License-Identifier: MIT
#include "filechooser.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QStringList>

namespace quavora {

namespace {

// Every name the folder walk takes as a MIDI file, matched without regard to case.
const QString midisongs = QStringLiteral("MIDI Songs (*.mid *.midi *.kar *.rmi *.smf)");
const QString midifiles = QStringLiteral("MIDI Files (*.MID)");
const QString allfiles = QStringLiteral("All Files (*.*)");
// A typed song name without an extension names a MIDI file.
const QString defaultextension = QStringLiteral("MID");

}  // namespace

FileChooser::FileChooser(QWidget* owner) : dialog_(std::make_unique<QFileDialog>(owner)) {
  QFileDialog& d = *dialog_;
  // Qt's own dialog: the platform's dialogs may match filters by case and
  // ignore the default suffix.
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed; one that names no file is reported by the
  // conversion.
  d.setFileMode(QFileDialog::AnyFile);
  // Several files at once: Qt allows that only for existing files, which
  // would refuse a typed name; the views of the AnyFile dialog take several
  // instead, and selectedFiles() returns them all.
  for (auto* view : d.findChildren<QAbstractItemView*>())
    if (view->objectName() == QStringLiteral("listView") || view->objectName() == QStringLiteral("treeView"))
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Without QDir::CaseSensitive the filters match without regard to case, so
  // "*.MID" lists song.mid.
  d.setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
  d.setNameFilters({midisongs, midifiles, allfiles});
  QObject::connect(&d, &QFileDialog::filterSelected, &d, [this](const QString& f) { usefilter(f); });
  d.selectNameFilter(midisongs);
  usefilter(midisongs);
  // The details view, large enough for its name, size, type and date.
  d.setViewMode(QFileDialog::Detail);
  d.resize(860, 520);
}

FileChooser::~FileChooser() = default;

QStringList FileChooser::choose() {
  // The dialog reapplies the selected filter when shown.
  usefilter(dialog_->selectedNameFilter());
  if (dialog_->exec() != QDialog::Accepted)
    return {};
  QStringList files = dialog_->selectedFiles();
  files.removeAll(QString());
  if (files.size() > 1) {
    dialog_->setDirectory(QFileInfo(files.first()).absolutePath());
    return files;
  }
  if (files.isEmpty())
    return {};
  QString chosen = files.first();
  // The default extension, for a name without a dot that names no file. Qt's
  // own default suffix would be added to an existing file too, so that a file
  // listed under "All Files" without a dot could never be chosen.
  const QFileInfo info(chosen);
  if (!info.fileName().contains('.') && !info.exists())
    chosen += '.' + defaultextension;
  // The next dialog offers this name again, in its folder.
  dialog_->setDirectory(QFileInfo(chosen).absolutePath());
  dialog_->selectFile(QFileInfo(chosen).fileName());
  return {chosen};
}

void FileChooser::usefilter(const QString& filter) {
  // Qt reads "*.*" literally, so that names without a dot would be missing
  // from "All Files"; the dialog's model gets "*" in its place.
  if (filter != allfiles)
    return;
  if (auto* model = dialog_->findChild<QFileSystemModel*>())
    model->setNameFilters({QStringLiteral("*")});
}

}  // namespace quavora

#include "window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <exception>

#include "boxnotifier.h"
#include "cursorguard.h"
#include "filechooser.h"

namespace quavora {

const char szBaseWindowTitle[] = "Midi File Converter 1 to 0 and 0 to 1 - Version 1.5";

MainWindow::MainWindow(std::string root, QWidget* parent) : MainWindow(std::move(root), Parts(), parent) {}

MainWindow::MainWindow(std::string root, Parts parts, QWidget* parent)
    : QMainWindow(parent),
      root_(std::move(root)),
      ownboxes_(parts.boxes ? nullptr : std::make_unique<BoxNotifier>()),
      boxes_(parts.boxes ? parts.boxes : ownboxes_.get()),
      chooser_(std::move(parts.chooser)),
      converter_(std::move(parts.converter)) {
  setWindowTitle(QString::fromUtf8(szBaseWindowTitle));

  if (!chooser_) {
    filechooser_ = std::make_unique<FileChooser>(this);
    chooser_ = [this] { return filechooser_->choose(); };
  }
  if (!converter_)
    converter_ = [this](const std::string& path) { return convertfile(path, root_, *boxes_); };

  // Mnemonics only: the program has no keyboard accelerators.
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open Midi File"), this, &MainWindow::openmidifile);
  open->setData(int(cmd_open));
  QAction* exit = file->addAction(tr("E&xit"), this, &MainWindow::exitprogram);
  exit->setData(int(cmd_exit));
  file->addSeparator();
  // The menu ends with its separator, which Qt would hide.
  file->setSeparatorsCollapsible(false);

  // Side by side, so that both stay visible whatever the window's size.
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  listbox_ = new QListWidget(splitter);
  listbox_->setObjectName(QStringLiteral("ghListBox"));
  editarea_ = new QPlainTextEdit(splitter);
  editarea_->setObjectName(QStringLiteral("hEditWnd"));
  editarea_->setReadOnly(true);
  splitter->addWidget(listbox_);
  splitter->addWidget(editarea_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);
  setCentralWidget(splitter);
  resize(760, 420);
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::action(Command command) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->data().toInt() == command)
      return a;
  return nullptr;
}

void MainWindow::openmidifile() {
  const std::optional<QString> chosen = chooser_();
  if (!chosen || chosen->isEmpty())
    return;
  const QString title = QFileInfo(*chosen).fileName();
  setWindowTitle(QString::fromUtf8(szBaseWindowTitle) + QStringLiteral(" - ") + title);
  addtitle(title);

  Outcome outcome;
  {
    CursorGuard busy(Qt::WaitCursor);  // the busy cursor, restored however the conversion ends
    outcome = run(QFile::encodeName(*chosen).toStdString());
  }
  editarea_->appendPlainText(QString::fromStdString(describe(outcome)));
  for (const std::string& note : outcome.notes) editarea_->appendPlainText(QString::fromStdString(outcome.file + ": " + note));
  if (outcome.kind == Outcome::failed) {
    const std::string text = "The Midi File " + outcome.file + " could not be converted:\n" + outcome.reason;
    boxes_->failure("Quavora", text.c_str());
  }
}

void MainWindow::exitprogram() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // The main window's end is the program's end, whatever else is open.
  if (event->isAccepted())
    QCoreApplication::exit(0);
}

void MainWindow::addtitle(const QString& title) {
  // Sorted without regard to case (Qt's own sorting heeds it), a new title
  // after the entries equal to it.
  int row = 0;
  while (row < listbox_->count() &&
         QString::compare(listbox_->item(row)->text(), title, Qt::CaseInsensitive) <= 0)
    ++row;
  listbox_->insertItem(row, title);
  listbox_->setCurrentRow(row);  // the latest choice stands out
}

Outcome MainWindow::run(const std::string& path) {
  // Nothing may escape into Qt's event handling; whatever is thrown is a
  // failed conversion.
  try {
    return converter_(path);
  } catch (const std::exception& e) {
    Outcome failed;
    failed.kind = Outcome::failed;
    failed.file = path;
    failed.reason = e.what();
    return failed;
  }
}

}  // namespace quavora

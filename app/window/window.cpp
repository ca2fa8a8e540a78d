#include "window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QUrl>
#include <vector>

#include "boxnotifier.h"
#include "filechooser.h"
#include "walk.h"

namespace quavora {

const char szBaseWindowTitle[] = "Midi File Converter 1 to 0 and 0 to 1 - Version 1.5";

namespace {

// What the window remembers between runs.
const QString folderkey = QStringLiteral("outputfolder");
const QString keeplengthkey = QStringLiteral("keeplength");

QString qs(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string ss(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The log line of an item in the list: its block in the log, once written.
constexpr int logline = Qt::UserRole;

}  // namespace

MainWindow::MainWindow(std::string root, QWidget* parent) : MainWindow(std::move(root), Parts(), parent) {}

MainWindow::MainWindow(std::string root, Parts parts, QWidget* parent)
    : QMainWindow(parent),
      fixedroot_(!root.empty()),
      // Taken now, before any conversion moves the process elsewhere.
      startdir_(QDir::currentPath()),
      ownboxes_(parts.boxes ? nullptr : std::make_unique<BoxNotifier>()),
      boxes_(parts.boxes ? parts.boxes : ownboxes_.get()),
      chooser_(std::move(parts.chooser)),
      folderchooser_(std::move(parts.folderchooser)) {
  setWindowTitle(QString::fromUtf8(szBaseWindowTitle));

  if (!chooser_) {
    filechooser_ = std::make_unique<FileChooser>(this);
    chooser_ = [this] { return filechooser_->choose(); };
  }
  if (!folderchooser_)
    folderchooser_ = [this](const QString& current) -> std::optional<QString> {
      const QString dir = QFileDialog::getExistingDirectory(this, tr("Output Folder"), current);
      if (dir.isEmpty())
        return std::nullopt;
      return dir;
    };
  Converter converter = std::move(parts.converter);
  if (!converter)
    converter = [](const std::string& path, const std::string& under, Notifier& notifier) {
      return convertfile(path, under, notifier);
    };
  worker_ = std::make_unique<Worker>(std::move(converter));
  connect(worker_.get(), &Worker::progress, this, &MainWindow::progress);
  connect(worker_.get(), &Worker::finished, this, &MainWindow::finished);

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
  connect(listbox_, &QListWidget::itemDoubleClicked, this, &MainWindow::showlogline);

  // Whatever is dropped anywhere on the window comes to the window.
  setAcceptDrops(true);
  for (QWidget* w : {static_cast<QWidget*>(listbox_), listbox_->viewport(), static_cast<QWidget*>(editarea_),
                     editarea_->viewport()})
    w->setAcceptDrops(false);

  buildmenus();
  buildstatusbar();
  const QSettings settings;
  if (!fixedroot_) {
    const QString remembered = settings.value(folderkey).toString();
    root = remembered.isEmpty() ? rootdir(nullptr) : ss(remembered);
  }
  setroot(std::move(root));
  setkeeplength(settings.value(keeplengthkey, false).toBool());
  resize(760, 420);
}

MainWindow::~MainWindow() {
  waiting_.clear();
  worker_.reset();  // stops and waits for the conversion in work
}

void MainWindow::buildmenus() {
  // Mnemonics only: the program has no keyboard accelerators.
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open Midi File"), this, &MainWindow::openmidifile);
  open->setData(int(cmd_open));
  QAction* exit = file->addAction(tr("E&xit"), this, &MainWindow::exitprogram);
  exit->setData(int(cmd_exit));
  file->addSeparator();
  // The menu ends with its separator, which Qt would hide.
  file->setSeparatorsCollapsible(false);

  QMenu* options = menuBar()->addMenu(tr("&Options"));
  QAction* folder = options->addAction(tr("Output &Folder..."), this, &MainWindow::chooseoutputfolder);
  folder->setData(int(cmd_outputfolder));
  QAction* keep = options->addAction(tr("&Keep Song Length"));
  keep->setData(int(cmd_keeplength));
  keep->setCheckable(true);
  connect(keep, &QAction::toggled, this, [this](bool on) {
    setkeeplength(on);
    QSettings().setValue(keeplengthkey, on);
  });
}

void MainWindow::buildstatusbar() {
  folderlabel_ = new QLabel(this);
  folderlabel_->setObjectName(QStringLiteral("folderlabel"));
  statusBar()->addWidget(folderlabel_, 1);
  progressbar_ = new QProgressBar(this);
  progressbar_->setRange(0, 100);
  progressbar_->setMinimumWidth(380);
  progressbar_->hide();
  statusBar()->addPermanentWidget(progressbar_);
  cancelbutton_ = new QPushButton(tr("Cancel"), this);
  cancelbutton_->hide();
  connect(cancelbutton_, &QPushButton::clicked, this, &MainWindow::cancel);
  statusBar()->addPermanentWidget(cancelbutton_);
}

void MainWindow::setroot(std::string root) {
  // Absolute: the conversions run in the folder of the file they convert.
  root_ = ss(QDir(startdir_).absoluteFilePath(qs(root)));
  const QString shown = qs(root_);
  folderlabel_->setText(tr("Output folder: %1%2").arg(shown, fixedroot_ ? tr(" (given for this run)") : QString()));
  // Shown while the log is empty: how to begin.
  editarea_->setPlaceholderText(
      QStringLiteral("Choose File > Open Midi File, or drop MIDI files here. Results go to %1/FORMAT0 and %1/FORMAT1.")
          .arg(shown));
  editarea_->viewport()->update();  // a changed placeholder is not repainted by itself
}

void MainWindow::setkeeplength(bool on) {
  keeplength_ = on;
  QAction* keep = action(cmd_keeplength);
  if (keep->isChecked() != on)
    keep->setChecked(on);
}

QAction* MainWindow::action(Command command) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->data().toInt() == command)
      return a;
  return nullptr;
}

void MainWindow::openmidifile() {
  const QStringList chosen = chooser_();
  if (chosen.isEmpty())
    return;
  convert(chosen);
  if (!converting())
    return;
  QEventLoop wait;  // the window goes on working meanwhile
  connect(this, &MainWindow::idle, &wait, &QEventLoop::quit);
  wait.exec();
}

void MainWindow::exitprogram() { close(); }

void MainWindow::chooseoutputfolder() {
  const std::optional<QString> chosen = folderchooser_(qs(root_));
  if (!chosen || chosen->isEmpty())
    return;
  const QString folder = QDir(startdir_).absoluteFilePath(*chosen);
  QSettings().setValue(folderkey, folder);
  if (fixedroot_) {
    statusBar()->showMessage(tr("%1 is remembered for the next start; this run writes under %2.").arg(folder, qs(root_)),
                             10000);
    return;
  }
  setroot(ss(folder));
}

void MainWindow::cancel() {
  for (const std::string& path : waiting_) {
    Outcome dropped;
    dropped.file = path;
    dropped.reason = "cancelled";
    log(QString::fromStdString(describe(dropped)));
  }
  total_ -= int(waiting_.size());
  waiting_.clear();
  worker_->cancel();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted())
    return;
  // Leaving stops the conversion in work; its temporary output is removed.
  if (converting())
    cancel();
  // The main window's end is the program's end, whatever else is open.
  QCoreApplication::exit(0);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile())
      paths << url.toLocalFile();
  if (paths.isEmpty())
    return;
  event->acceptProposedAction();
  convert(paths);
}

void MainWindow::convert(const QStringList& paths) {
  for (const QString& given : paths) {
    const QString path = QDir::cleanPath(QDir(startdir_).absoluteFilePath(given));
    if (!QFileInfo(path).isDir()) {
      waiting_.push_back(ss(path));
      ++total_;
      continue;
    }
    std::vector<std::string> problems;
    const std::vector<Found> found = midifiles(ss(path), problems);
    for (const std::string& problem : problems)
      log(qs(problem));
    if (found.empty() && problems.empty())
      log(tr("%1: no MIDI files in this folder").arg(path));
    for (const Found& f : found) {
      waiting_.push_back(f.path);
      ++total_;
    }
  }
  if (!running_)
    startnext();
}

void MainWindow::startnext() {
  if (waiting_.empty()) {
    progressbar_->hide();
    cancelbutton_->hide();
    done_ = total_ = 0;
    currentitem_ = nullptr;
    busy_.reset();
    emit idle();
    return;
  }
  Job job;
  job.path = waiting_.front();
  waiting_.pop_front();
  job.root = root_;
  job.keeplength = keeplength_;
  running_ = true;

  // As if chosen now: the caption and the list show the file.
  current_ = QFileInfo(qs(job.path)).fileName();
  setWindowTitle(QString::fromUtf8(szBaseWindowTitle) + QStringLiteral(" - ") + current_);
  currentitem_ = addtitle(current_);
  if (!busy_)
    busy_.emplace(Qt::WaitCursor);  // over the window until the last file is done
  showprogress(0);
  progressbar_->show();
  cancelbutton_->show();
  cancelbutton_->setEnabled(true);
  worker_->start(std::move(job));
}

void MainWindow::progress(int percent) {
  if (running_)
    showprogress(percent);
}

void MainWindow::showprogress(int percent) {
  // One line in the status bar, however long the title.
  const QString title = progressbar_->fontMetrics().elidedText(current_, Qt::ElideMiddle, 180);
  progressbar_->setFormat(tr("%1: %p% (%2 of %3 files done)").arg(title).arg(done_).arg(total_));
  progressbar_->setValue(percent);
}

void MainWindow::finished(const Outcome& outcome) {
  ++done_;
  cancelbutton_->setEnabled(false);
  log(QString::fromStdString(describe(outcome)));
  if (currentitem_)
    currentitem_->setData(logline, editarea_->document()->blockCount() - 1);
  for (const std::string& note : outcome.notes)
    log(QStringLiteral("    ") + QString::fromStdString(note));
  showprogress(100);

  if (outcome.kind == Outcome::converted && !outcome.caption.empty()) {
    boxes_->completed(outcome.caption.c_str(), outcome.text.c_str(), outcome.output);
  } else if (outcome.kind == Outcome::failed && outcome.reason != "cancelled") {
    // A conversion stopped on request needs no box: the log says so.
    const std::string text = "The Midi File " + outcome.file + " could not be converted:\n" + outcome.reason;
    boxes_->failure("Quavora", text.c_str());
  }
  running_ = false;
  startnext();
}

QListWidgetItem* MainWindow::addtitle(const QString& title) {
  // Sorted without regard to case (Qt's own sorting heeds it), a new title
  // after the entries equal to it.
  int row = 0;
  while (row < listbox_->count() &&
         QString::compare(listbox_->item(row)->text(), title, Qt::CaseInsensitive) <= 0)
    ++row;
  auto* item = new QListWidgetItem(title);
  listbox_->insertItem(row, item);
  listbox_->setCurrentRow(row);  // the latest choice stands out
  return item;
}

void MainWindow::log(const QString& line) { editarea_->appendPlainText(line); }

void MainWindow::showlogline(QListWidgetItem* item) {
  const QVariant line = item->data(logline);
  if (!line.isValid()) {
    statusBar()->showMessage(tr("%1 is still being converted.").arg(item->text()), 5000);
    return;
  }
  QTextCursor cursor(editarea_->document()->findBlockByNumber(line.toInt()));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  editarea_->setTextCursor(cursor);
  editarea_->ensureCursorVisible();
  editarea_->setFocus();
}

}  // namespace quavora

#include "window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <vector>

#include "batch.h"
#include "boxnotifier.h"
#include "filechooser.h"
#include "fileview.h"
#include "infotext.h"

namespace quavora {

const char szBaseWindowTitle[] = "Midi File Converter 1 to 0 and 0 to 1 - Version 1.5";

namespace {

// What the window remembers between runs.
const QString folderkey = QStringLiteral("outputfolder");
const QString keeplengthkey = QStringLiteral("keeplength");
const QString repairkey = QStringLiteral("repair");

QString qs(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string ss(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The table's headers and the width each column starts with.
struct ColumnInfo {
  const char* header;
  int width;
};
const ColumnInfo columns[col_count] = {
    {"Name", 200}, {"Change", 80}, {"Status", 130}, {"Output", 340}, {"Reason", 220}};

const char* const statuswords[] = {"waiting", "converting", "converted", "left alone", "failed"};

QIcon statusicon(const QStyle* style, int status) {
  static const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MediaPause, QStyle::SP_MediaPlay,
                                                   QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxInformation,
                                                   QStyle::SP_MessageBoxCritical};
  return style->standardIcon(pixmaps[status]);
}

// Sorts by name without regard to case, equal names in the order queued.
QString namekey(const QString& title, int id) {
  return title.toCaseFolded() + QChar(0x1F) + QStringLiteral("%1").arg(id, 9, 10, QLatin1Char('0'));
}

// What happens to a file by its header: the direction of its conversion, or
// nothing; empty when the file cannot be read (the outcome says why).
QString changeof(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray head = f.read(14);
  if (head.size() < 14 || !head.startsWith("MThd"))
    return QStringLiteral("left alone");
  const int format = (uchar(head[8]) << 8) | uchar(head[9]);
  return format == 1 ? QStringLiteral("1 → 0") : format == 0 ? QStringLiteral("0 → 1") : QStringLiteral("left alone");
}

// "31 converted, 2 left alone, 1 failed".
// Each line of `text` indented by two spaces, as info prints it.
QString indented(const QString& text) {
  QStringList lines = text.split('\n');
  for (QString& line : lines)
    line.prepend(QStringLiteral("  "));
  return lines.join('\n');
}

QString summarytext(int converted, int leftalone, int failed) {
  return QStringLiteral("%1 converted, %2 left alone, %3 failed").arg(converted).arg(leftalone).arg(failed);
}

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
  Worker::Convert convert;
  if (parts.converter)
    convert = [converter = std::move(parts.converter)](const Job& job, Notifier& notifier) {
      return converter(job.path, job.root, job.settings, notifier);
    };
  else
    convert = [](const Job& job, Notifier& notifier) {
      return quavora::convert(Source::file(job.path), Target::infolder(job.root, job.subdir), job.settings, &notifier);
    };
  worker_ = std::make_unique<Worker>(std::move(convert));
  connect(worker_.get(), &Worker::progress, this, &MainWindow::progress);
  connect(worker_.get(), &Worker::finished, this, &MainWindow::finished);

  buildtable();

  // Whatever is dropped anywhere on the window comes to the window.
  setAcceptDrops(true);
  for (QWidget* w : {static_cast<QWidget*>(table_), table_->viewport(), static_cast<QWidget*>(infopane_),
                     infopane_->viewport(), static_cast<QWidget*>(editarea_), editarea_->viewport()})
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
  setrepair(settings.value(repairkey, false).toBool());
  // Wide enough for every column of the table at its starting width.
  int width = 0;
  for (const ColumnInfo& c : columns)
    width += c.width;
  resize(width + 40, 640);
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
  QAction* repair = options->addAction(tr("&Repair Damaged Files"));
  repair->setData(int(cmd_repair));
  repair->setCheckable(true);
  connect(repair, &QAction::toggled, this, [this](bool on) {
    setrepair(on);
    QSettings().setValue(repairkey, on);
  });
}

void MainWindow::buildtable() {
  files_ = new QStandardItemModel(0, col_count, this);
  for (int c = 0; c < col_count; ++c)
    files_->setHeaderData(c, Qt::Horizontal, tr(columns[c].header));
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(files_);
  sorted_->setSortRole(role_sort);
  sorted_->setDynamicSortFilter(true);

  // The table above, the info pane and the log below it.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  table_ = new FileView(splitter);
  table_->setObjectName(QStringLiteral("ghListBox"));
  table_->setModel(sorted_);
  table_->sortByColumn(col_name, Qt::AscendingOrder);
  for (int c = 0; c < col_count; ++c)
    table_->setColumnWidth(c, columns[c].width);
  panes_ = new QTabWidget(splitter);
  infopane_ = new QPlainTextEdit(panes_);
  infopane_->setObjectName(QStringLiteral("infopane"));
  infopane_->setReadOnly(true);
  infopane_->setPlaceholderText(tr("Select a file in the table to see what it holds."));
  editarea_ = new QPlainTextEdit(panes_);
  editarea_->setObjectName(QStringLiteral("hEditWnd"));
  editarea_->setReadOnly(true);
  editarea_->setPlaceholderText(tr("One line for each file converted, for copying."));
  // A fixed-width font: track lines and paths line up.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  infopane_->setFont(fixed);
  editarea_->setFont(fixed);
  panes_->addTab(infopane_, tr("&Info"));
  panes_->addTab(editarea_, tr("&Log"));
  splitter->addWidget(table_);
  splitter->addWidget(panes_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setChildrenCollapsible(false);
  splitter->setSizes({400, 200});  // the table first: it is what a run is about
  setCentralWidget(splitter);

  connect(table_, &QAbstractItemView::activated, this, &MainWindow::openrow);
  connect(table_, &FileView::removerequested, this, &MainWindow::removewaiting);
  connect(table_, &QWidget::customContextMenuRequested, this, &MainWindow::showcontextmenu);
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { showinfo(current); });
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
  // Shown while the table is empty: how to begin.
  table_->setplaceholder(
      QStringLiteral("Choose File > Open Midi File, or drop MIDI files or folders here. Results go to %1/FORMAT0 "
                     "and %1/FORMAT1.")
          .arg(shown));
}

void MainWindow::setkeeplength(bool on) {
  keeplength_ = on;
  QAction* keep = action(cmd_keeplength);
  if (keep->isChecked() != on)
    keep->setChecked(on);
}

void MainWindow::setrepair(bool on) {
  repair_ = on;
  QAction* repair = action(cmd_repair);
  if (repair->isChecked() != on)
    repair->setChecked(on);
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
  for (const Entry& entry : waiting_) {
    Outcome dropped;
    dropped.file = entry.path;
    dropped.reason = "cancelled";
    log(QString::fromStdString(describe(dropped)));
    ++run_.failed;
    run_.failures.push_back(entry.path + ": cancelled");
    const int row = rowof(entry.id);
    if (row >= 0) {
      setstatus(row, st_failed, tr("failed"));
      settext(row, col_reason, tr("cancelled"));
    }
  }
  total_ -= int(waiting_.size());
  waiting_.clear();
  run_.cancelled = true;
  worker_->cancel();
}

void MainWindow::removewaiting() {
  std::vector<int> ids;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows(col_name)) {
    const QModelIndex source = sorted_->mapToSource(index);
    if (source.data(role_status).toInt() == st_waiting)
      ids.push_back(source.data(role_id).toInt());
  }
  if (ids.empty()) {
    statusBar()->showMessage(tr("Only files still waiting can be taken out of the table."), 5000);
    return;
  }
  for (int id : ids) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (it->id == id) {
        waiting_.erase(it);
        --total_;
        break;
      }
    files_->removeRow(rowof(id));
  }
  if (running_)
    showprogress(progressbar_->value());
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
  std::vector<std::string> args;
  for (const QString& given : paths)
    args.push_back(ss(QDir::cleanPath(QDir(startdir_).absoluteFilePath(given))));
  // Folders are walked as the command line's -r walks them, so that their
  // outputs land in the same places.
  Batch batch;
  std::string error;
  makebatch(args, true, root_, batch, error);
  for (const std::string& problem : batch.problems) {
    log(qs(problem));
    run_.failures.push_back(problem);
  }
  for (const std::string& warning : batch.warnings)
    log(qs(warning));
  if (batch.walked)
    run_.many = true;
  for (Item& item : batch.items) {
    Entry entry{nextid_++, std::move(item.path), std::move(item.subdir), std::move(item.clash)};
    addrow(entry);
    waiting_.push_back(std::move(entry));
    ++total_;
  }
  if (total_ > 1)
    run_.many = true;
  if (!running_)
    startnext();
}

void MainWindow::addrow(const Entry& entry) {
  const QString path = qs(entry.path);
  const QString title = QFileInfo(path).fileName();
  const QString key = namekey(title, entry.id);
  QList<QStandardItem*> row;
  for (int c = 0; c < col_count; ++c) {
    auto* item = new QStandardItem;
    item->setEditable(false);
    row << item;
  }
  row[col_name]->setText(title);
  row[col_name]->setToolTip(path);
  row[col_name]->setData(entry.id, role_id);
  row[col_name]->setData(path, role_path);
  row[col_change]->setText(changeof(path));
  for (int c = 0; c < col_count; ++c)
    row[c]->setData(c == col_name ? key : row[c]->text().toCaseFolded() + QChar(0x1E) + key, role_sort);
  files_->appendRow(row);
  setstatus(files_->rowCount() - 1, st_waiting, tr("waiting"));
}

int MainWindow::rowof(int id) const {
  for (int row = 0; row < files_->rowCount(); ++row)
    if (files_->item(row, col_name)->data(role_id).toInt() == id)
      return row;
  return -1;
}

void MainWindow::setstatus(int row, int status, const QString& word) {
  files_->item(row, col_name)->setData(status, role_status);
  QStandardItem* item = files_->item(row, col_status);
  if (item->data(role_status).toInt() != status || item->icon().isNull())
    item->setIcon(statusicon(style(), status));
  item->setData(status, role_status);
  item->setText(word);
  item->setData(QString::number(status) + files_->item(row, col_name)->data(role_sort).toString(), role_sort);
}

void MainWindow::settext(int row, int column, const QString& text) {
  QStandardItem* item = files_->item(row, column);
  item->setText(text);
  // Equal texts stay in the order of their names.
  item->setData(text.toCaseFolded() + QChar(0x1E) + files_->item(row, col_name)->data(role_sort).toString(), role_sort);
}

void MainWindow::startnext() {
  if (waiting_.empty()) {
    endrun();
    return;
  }
  const Entry entry = waiting_.front();
  waiting_.pop_front();
  if (!entry.clash.empty()) {
    // Found before anything was written: converting it would replace another output.
    Outcome clashed;
    clashed.file = entry.path;
    clashed.reason = entry.clash;
    currentid_ = entry.id;
    finished(clashed);
    return;
  }
  Job job;
  job.path = entry.path;
  job.subdir = entry.subdir;
  job.root = root_;
  job.settings.keeplength = keeplength_;
  job.settings.repair = repair_;
  running_ = true;

  // As if chosen now: the caption shows the file, the table its row.
  current_ = QFileInfo(qs(job.path)).fileName();
  currentid_ = entry.id;
  setWindowTitle(QString::fromUtf8(szBaseWindowTitle) + QStringLiteral(" - ") + current_);
  const int row = rowof(entry.id);
  if (row >= 0) {
    setstatus(row, st_converting, tr("converting 0%"));
    table_->scrollTo(sorted_->mapFromSource(files_->index(row, col_name)));
  }
  if (!busy_) {
    busy_.emplace(Qt::WaitCursor);  // over the window until the last file is done
    statusBar()->clearMessage();    // the last run's summary
  }
  showprogress(0);
  progressbar_->show();
  cancelbutton_->show();
  cancelbutton_->setEnabled(true);
  worker_->start(std::move(job));
}

void MainWindow::endrun() {
  progressbar_->hide();
  cancelbutton_->hide();
  const Run run = std::move(run_);
  run_ = Run();
  done_ = total_ = 0;
  currentid_ = -1;
  busy_.reset();
  // A run that queued nothing (a folder without MIDI files) has no summary: the log says why.
  if (run.many && (run.converted + run.leftalone + run.failed > 0 || !run.failures.empty())) {
    QString text = summarytext(run.converted, run.leftalone, run.failed);
    const int unread = int(run.failures.size()) - run.failed;
    if (unread > 0)
      text += tr(", %n folder(s) could not be read", nullptr, unread);
    log(text);
    statusBar()->showMessage(text);
    if (!run.cancelled) {
      // Open Folder opens the one output folder, else the root above both.
      std::string folder;
      for (const Outcome::Change change : run.changes) {
        const std::string top = root_ + (change == Outcome::merged ? "/FORMAT0" : "/FORMAT1");
        folder = folder.empty() || folder == top ? top : root_;
      }
      std::string details;
      for (const std::string& f : run.failures)
        details += f + "\n";
      boxes_->summary("Quavora", text.toStdString().c_str(), details, folder);
    }
  }
  emit idle();
}

void MainWindow::progress(int percent) {
  if (!running_)
    return;
  showprogress(percent);
  const int row = rowof(currentid_);
  if (row >= 0)
    setstatus(row, st_converting, tr("converting %1%").arg(percent));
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
  for (const std::string& note : outcome.notes)
    log(QStringLiteral("    ") + QString::fromStdString(note));
  showprogress(100);

  // The row: its status, output and the reason or the report's lines.
  QStringList reasons;
  if (!outcome.reason.empty())
    reasons << QString::fromStdString(outcome.reason);
  for (const std::string& note : outcome.notes)
    reasons << QString::fromStdString(note);
  if (outcome.kind == Outcome::converted) {
    ++run_.converted;
    run_.changes.push_back(outcome.change);
    auto [it, fresh] = run_.writers.emplace(outcome.output, outcome.file);
    if (!fresh) {
      reasons << tr("replaced the output of %1").arg(qs(it->second));
      it->second = outcome.file;
    }
  } else if (outcome.kind == Outcome::leftalone) {
    ++run_.leftalone;
  } else {
    ++run_.failed;
    run_.failures.push_back(outcome.file + ": " + outcome.reason);
  }
  const int row = rowof(currentid_);
  if (row >= 0) {
    const int status = outcome.kind == Outcome::converted ? st_converted
                       : outcome.kind == Outcome::leftalone ? st_leftalone
                                                            : st_failed;
    setstatus(row, status, tr(statuswords[status]));
    if (outcome.kind == Outcome::converted && outcome.change != Outcome::none)
      settext(row, col_change, outcome.change == Outcome::merged ? QStringLiteral("1 → 0") : QStringLiteral("0 → 1"));
    else if (outcome.kind == Outcome::leftalone)
      settext(row, col_change, QStringLiteral("left alone"));
    settext(row, col_output, qs(outcome.output));
    files_->item(row, col_output)->setToolTip(qs(outcome.output));
    settext(row, col_reason, reasons.join(QStringLiteral("; ")));
    files_->item(row, col_reason)->setToolTip(reasons.join('\n'));
    if (table_->currentIndex().isValid() && sorted_->mapToSource(table_->currentIndex()).row() == row)
      showinfo(table_->currentIndex());
  }

  // One file alone keeps its own box; a run of several has one summary.
  if (!run_.many && waiting_.empty()) {
    if (outcome.kind == Outcome::converted && !outcome.caption.empty()) {
      boxes_->completed(outcome.caption.c_str(), outcome.text.c_str(), outcome.output);
    } else if (outcome.kind == Outcome::failed && outcome.reason != "cancelled") {
      // A conversion stopped on request needs no box: the table says so.
      const std::string text = "The Midi File " + outcome.file + " could not be converted:\n" + outcome.reason;
      boxes_->failure("Quavora", text.c_str());
    }
  }
  running_ = false;
  startnext();
}

void MainWindow::showinfo(const QModelIndex& current) {
  if (!current.isValid()) {
    infopane_->clear();
    return;
  }
  const QModelIndex source = sorted_->mapToSource(current);
  const int row = source.row();
  const QString path = files_->item(row, col_name)->data(role_path).toString();
  const QString output = files_->item(row, col_output)->text();
  CursorGuard busy(Qt::BusyCursor);  // a long file takes a moment to read
  QString text = tr("Before the conversion: %1\n").arg(path) + indented(infotext(ss(path)));
  if (!output.isEmpty())
    text += tr("\n\nAfter the conversion: %1\n").arg(output) + indented(infotext(ss(output), false));
  infopane_->setPlainText(text);
}

void MainWindow::openrow(const QModelIndex& index) {
  if (!index.isValid())
    return;
  const int row = sorted_->mapToSource(index).row();
  const QString output = files_->item(row, col_output)->text();
  if (output.isEmpty()) {
    statusBar()->showMessage(
        tr("%1 is %2: it has no output.").arg(files_->item(row, col_name)->text(), files_->item(row, col_status)->text()),
        5000);
    return;
  }
  boxes_->openfolder(QFileInfo(output).absolutePath());
}

std::unique_ptr<QMenu> MainWindow::rowmenu(const QModelIndex& index) {
  auto menu = std::make_unique<QMenu>(this);
  const int row = index.isValid() ? sorted_->mapToSource(index).row() : -1;
  const QString output = row >= 0 ? files_->item(row, col_output)->text() : QString();
  QAction* copy = menu->addAction(tr("&Copy Output Path"), this, [output] { QApplication::clipboard()->setText(output); });
  copy->setEnabled(!output.isEmpty());
  QAction* open = menu->addAction(tr("&Open Folder"), this, [this, index] { openrow(index); });
  open->setEnabled(!output.isEmpty());
  menu->addSeparator();
  QAction* remove = menu->addAction(tr("&Remove from the Table"), this, &MainWindow::removewaiting);
  remove->setEnabled(row >= 0 && files_->item(row, col_name)->data(role_status).toInt() == st_waiting);
  return menu;
}

void MainWindow::showcontextmenu(const QPoint& at) {
  const QModelIndex index = table_->indexAt(at);
  if (!index.isValid())
    return;
  std::unique_ptr<QMenu> menu = rowmenu(index);
  menu->exec(table_->viewport()->mapToGlobal(at));
}

void MainWindow::log(const QString& line) { editarea_->appendPlainText(line); }

}  // namespace quavora

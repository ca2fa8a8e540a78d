// SPDX-License-Identifier: MIT
#include "window.h"

#include <QAction>
#include <QActionGroup>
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
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#include <algorithm>
#include <vector>

#include "batch.h"
#include "boxnotifier.h"
#include "convert.h"
#include "filechooser.h"
#include "fileview.h"
#include "infotext.h"
#include "pianoroll.h"
#include "texts.h"
#include "version.h"

namespace quavora {

const char szBaseWindowTitle[] = "Midi File Converter 1 to 0 and 0 to 1 - Version 1.5";

namespace {

// What the window remembers between runs.
const QString folderkey = QStringLiteral("outputfolder");
const QString keeplengthkey = QStringLiteral("keeplength");
const QString repairkey = QStringLiteral("repair");
const QString directionkey = QStringLiteral("direction");  // 0 by the file, 1 format 0 only, 2 format 1 only

// qs and ss convert paths between the byte strings of the conversion code and Qt's strings, using
// the system's file name encoding. A path must go through the pair, not through fromStdString, to
// name the same file again.
QString qs(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string ss(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The table's headers and the width each column starts with.
struct ColumnInfo {
  const char* header;
  int width;
};
const ColumnInfo columns[col_count] = {
    {"Name", 200}, {"Change", 80}, {"Status", 190}, {"Output", 340}, {"Reason", 220}};

// A file's status in its row, in the order of Status; the outcomes' words are
// the ones the page says too.
const char* const statuswords[] = {"waiting",         "converting",    texts::converted,
                                   texts::repaired,   texts::leftalone, texts::notstarted,
                                   texts::stopped,    texts::failed};
static_assert(std::size(statuswords) == st_count, "one word for each status");

QString statusword(int status) { return QObject::tr(statuswords[status]); }

QIcon statusicon(const QStyle* style, int status) {
  static const QStyle::StandardPixmap pixmaps[] = {
      QStyle::SP_MediaPause,     QStyle::SP_MediaPlay,           QStyle::SP_DialogApplyButton,
      QStyle::SP_BrowserReload,  QStyle::SP_MessageBoxInformation, QStyle::SP_MediaSkipForward,
      QStyle::SP_MediaStop,      QStyle::SP_MessageBoxCritical};
  static_assert(std::size(pixmaps) == st_count, "one icon for each status");
  return style->standardIcon(pixmaps[status]);
}

// Sorts by name without regard to case, equal names in the order queued.
QString namekey(const QString& title, int id) {
  // Title "Song.mid" with id 7 gives "song.mid", U+001F and "000000007". The separator sorts below
  // printable characters, so a name comes before a longer one that starts with it, and the zero
  // padding makes ids compare as numbers, 9 before 10.
  return title.toCaseFolded() + QChar(0x1F) + QStringLiteral("%1").arg(id, 9, 10, QLatin1Char('0'));
}

// What is to happen to a waiting file by its header: the direction of its
// conversion; empty when it would not change or cannot be read.
QString changeof(const QString& path) {
  // A pipe or a device is not opened: that would wait for a writer.
  if (!notafile(QFile::encodeName(path).constData()).empty())
    return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray head = f.read(14);
  if (head.size() < 14 || !head.startsWith("MThd"))
    return {};
  const int format = (uchar(head[8]) << 8) | uchar(head[9]);
  return format == 1 ? QStringLiteral("1 → 0") : format == 0 ? QStringLiteral("0 → 1") : QString();
}

// Each line of `text` indented by two spaces, as info prints it.
QString indented(const QString& text) {
  QStringList lines = text.split('\n');
  for (QString& line : lines)
    line.prepend(QStringLiteral("  "));
  return lines.join('\n');
}

// "31 converted, 2 left alone, 1 failed", and ", 19 not converted: stopped"
// after a stop.
QString summarytext(int converted, int leftalone, int failed, int stopped) {
  QString text = QStringLiteral("%1 converted, %2 left alone, %3 failed").arg(converted).arg(leftalone).arg(failed);
  if (stopped > 0)
    text += QStringLiteral(", %1 %2").arg(stopped).arg(QString::fromUtf8(texts::notconverted));
  return text;
}

// The platform's folder dialog, titled `caption`, over `owner`.
MainWindow::FolderChooser folderdialog(QWidget* owner, const QString& caption) {
  return [owner, caption](const QString& current) -> std::optional<QString> {
    const QString dir = QFileDialog::getExistingDirectory(owner, caption, current);
    if (dir.isEmpty())
      return std::nullopt;
    return dir;
  };
}

// What the info pane says while no row is chosen.
QString choosehint() { return QObject::tr("Select a file in the table to see what it holds."); }

// A file's share of the progress bar: its bytes, so that a large file counts
// for what it takes; one more, so that a file of unknown size counts too.
std::int64_t weight(std::int64_t size) { return size + 1; }

// What the info pane shows of a file before its conversion and, when it has
// one, of its output: the text and the piano rolls.
struct InfoReading {
  QString text;
  Roll before, after;
  bool hasafter = false;
};

// Reads both files whole: called off the window's thread.
InfoReading infopanetext(const QString& path, const QString& output) {
  InfoReading r;
  r.text = QObject::tr("Before the conversion: %1\n").arg(path) + indented(infotext(ss(path)));
  // A pipe or a device is not opened: that would wait for a writer.
  if (notafile(ss(path).c_str()).empty())
    r.before = readroll(ss(path));
  if (!output.isEmpty()) {
    r.text += QObject::tr("\n\nAfter the conversion: %1\n").arg(output) + indented(infotext(ss(output), false));
    r.after = readroll(ss(output));
    r.hasafter = true;
  }
  return r;
}

}  // namespace

// An empty Parts selects the real dialogs, message boxes and converter.
MainWindow::MainWindow(std::string root, QWidget* parent) : MainWindow(std::move(root), Parts(), parent) {}

MainWindow::MainWindow(std::string root, Parts parts, QWidget* parent)
    : QMainWindow(parent),
      fixedroot_(!root.empty()),
      // Taken now, before any conversion moves the process elsewhere.
      startdir_(QDir::currentPath()),
      ownboxes_(parts.boxes ? nullptr : std::make_unique<BoxNotifier>()),
      boxes_(parts.boxes ? parts.boxes : ownboxes_.get()),
      chooser_(std::move(parts.chooser)),
      folderchooser_(std::move(parts.folderchooser)),
      songfolderchooser_(std::move(parts.songfolderchooser)) {
  setWindowTitle(QString::fromUtf8(szBaseWindowTitle));

  if (!chooser_) {
    filechooser_ = std::make_unique<FileChooser>(this);
    chooser_ = [this] { return filechooser_->choose(); };
  }
  if (!folderchooser_)
    folderchooser_ = folderdialog(this, tr("Output Folder"));
  if (!songfolderchooser_)
    songfolderchooser_ = folderdialog(this, tr("Open Folder"));
  Worker::Convert convert;
  if (parts.converter)
    convert = [converter = std::move(parts.converter)](const Job& job, Notifier& notifier) {
      return converter(job.path, job.root, job.settings, notifier);
    };
  else
    convert = [](const Job& job, Notifier& notifier) {
      const Source source = Source::file(job.path);
      const Target target = Target::infolder(job.root, job.subdir);
      Outcome outcome = quavora::convert(source, target, job.settings, &notifier);
      hintrepair(outcome, source, target, job.settings, &notifier, texts::windowrepair);
      return outcome;
    };
  inforeading_ = std::make_shared<std::atomic<int>>(0);
  slots_.resize(std::size_t(parts.jobs > 0 ? parts.jobs : defaultjobs()));
  for (Slot& slot : slots_) {
    slot.worker = std::make_unique<Worker>(convert);
    Slot* mine = &slot;  // the slots stay where they are for the window's life
    connect(slot.worker.get(), &Worker::progress, this, [this, mine](int percent) { progress(*mine, percent); });
    connect(slot.worker.get(), &Worker::finished, this,
            [this, mine](const Outcome& outcome) { finished(*mine, outcome); });
  }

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
  const int to = settings.value(directionkey, 0).toInt();
  setdirection(to == 1 ? Direction::toformat0 : to == 2 ? Direction::toformat1 : Direction::byformat);
  // Wide enough for every column of the table at its starting width.
  int width = 0;
  for (const ColumnInfo& c : columns)
    width += c.width;
  resize(width + 40, 640);
}

MainWindow::~MainWindow() {
  waiting_.clear();
  // All asked to stop first, so that they stop together.
  for (Slot& slot : slots_)
    slot.worker->cancel();
  slots_.clear();  // waits for each conversion in work
}

void MainWindow::buildmenus() {
  // The seed's two items keep their places; the folder and the shortcuts
  // are the platform's usual ones.
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open Midi File"), this, &MainWindow::openmidifile);
  open->setData(int(cmd_open));
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* exit = file->addAction(tr("E&xit"), this, &MainWindow::exitprogram);
  exit->setData(int(cmd_exit));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QAction* openfolder = new QAction(tr("Open &Folder..."), file);
  openfolder->setData(int(cmd_openfolder));
  connect(openfolder, &QAction::triggered, this, &MainWindow::openfolder);
  file->insertAction(exit, openfolder);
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
  // Which files are converted: a player that takes only format 0 wants
  // format 0 files left as they are.
  QMenu* to = options->addMenu(tr("Convert &To"));
  auto* group = new QActionGroup(to);
  const struct {
    const char* text;
    Command command;
    Direction direction;
  } choices[] = {{"Format 0 and Format 1 (by the &file)", cmd_tobyformat, Direction::byformat},
                 {"Format &0 Only", cmd_toformat0, Direction::toformat0},
                 {"Format &1 Only", cmd_toformat1, Direction::toformat1}};
  for (const auto& c : choices) {
    QAction* choice = to->addAction(tr(c.text));
    choice->setData(int(c.command));
    choice->setCheckable(true);
    group->addAction(choice);
    const Direction d = c.direction;
    connect(choice, &QAction::triggered, this, [this, d] {
      setdirection(d);
      QSettings().setValue(directionkey, static_cast<int>(d));
    });
  }

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  const struct {
    const char* text;
    Command command;
    void (MainWindow::*slot)();
  } edits[] = {{"&Clear List", cmd_clearlist, &MainWindow::clearlist},
               {"Retry &Failed", cmd_retryfailed, &MainWindow::retryfailed},
               {"Convert &Remaining", cmd_convertremaining, &MainWindow::convertremaining},
               {"Re&move", cmd_remove, &MainWindow::removewaiting}};
  for (const auto& e : edits) {
    QAction* item = edit->addAction(tr(e.text), this, e.slot);
    item->setData(int(e.command));
  }
  action(cmd_remove)->setShortcut(QKeySequence::Delete);
  action(cmd_remove)->setShortcutContext(Qt::WidgetShortcut);  // the table reports Delete itself

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About Quavora"), this, &MainWindow::about)->setData(int(cmd_about));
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
  // The reasons stay reachable in a narrow window.
  table_->horizontalHeader()->setStretchLastSection(true);
  panes_ = new QTabWidget(splitter);
  // The Info tab: the piano rolls above what the file holds.
  auto* info = new QWidget(panes_);
  auto* infolayout = new QVBoxLayout(info);
  infolayout->setContentsMargins(0, 0, 0, 0);
  pianoroll_ = new PianoRoll(info);
  infopane_ = new QPlainTextEdit(info);
  infolayout->addWidget(pianoroll_, 2);
  infolayout->addWidget(infopane_, 3);
  infopane_->setObjectName(QStringLiteral("infopane"));
  infopane_->setReadOnly(true);
  infopane_->setPlaceholderText(choosehint());
  editarea_ = new QPlainTextEdit(panes_);
  editarea_->setObjectName(QStringLiteral("hEditWnd"));
  editarea_->setReadOnly(true);
  editarea_->setPlaceholderText(tr("One line for each file converted, for copying."));
  // A fixed-width font: track lines and paths line up.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  infopane_->setFont(fixed);
  editarea_->setFont(fixed);
  panes_->addTab(info, tr("&Info"));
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
  // Permanent, so that a run's summary shows beside it rather than over it.
  statusBar()->addPermanentWidget(folderlabel_);
  // The file in work (the largest, when several are), then the whole run.
  filebar_ = new QProgressBar(this);
  filebar_->setObjectName(QStringLiteral("filebar"));
  filebar_->setRange(0, 100);
  filebar_->setMinimumWidth(200);
  filebar_->hide();
  statusBar()->addPermanentWidget(filebar_);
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

// With startdir_ "/work", a root of "out" becomes "/work/out". startdir_ is used rather than the
// current folder, which changes during conversions.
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

// Setting and menu item keep each other in step. setChecked emits toggled, which calls this method
// again; by then the item already has the new state, so the test below ends the loop.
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

void MainWindow::setdirection(Direction to) {
  direction_ = to;
  const Command command = to == Direction::toformat0 ? cmd_toformat0 : to == Direction::toformat1 ? cmd_toformat1
                                                                                                 : cmd_tobyformat;
  action(command)->setChecked(true);
}

// Returns null when no action carries the command. setkeeplength and setrepair use the result
// unchecked, so buildmenus must have run before them.
QAction* MainWindow::action(Command command) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->data().toInt() == command)
      return a;
  return nullptr;
}

// Returns only when the whole run is over, with the window still handling events.
void MainWindow::openmidifile() {
  const QStringList chosen = chooser_();
  if (chosen.isEmpty())
    return;
  convert(chosen);
  // Files that all clash, or a choice that queues nothing, are dealt with inside convert. idle has
  // then been emitted already, and a loop started now would wait for a signal that has passed.
  if (!converting())
    return;
  QEventLoop wait;  // the window goes on working meanwhile
  connect(this, &MainWindow::idle, &wait, &QEventLoop::quit);
  wait.exec();
}

void MainWindow::exitprogram() { close(); }

// Stores the folder for later starts in any case, but applies it now only when the root was not
// given for this run.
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
  // Files never started are not converted, not failed: Convert Remaining
  // takes them up.
  for (const Entry& entry : waiting_) {
    log(qs(entry.path) + QStringLiteral(": ") + statusword(st_notconverted));
    ++run_.stopped;
    const int row = rowof(entry.id);
    if (row >= 0)
      setstatus(row, st_notconverted, statusword(st_notconverted));
  }
  total_ -= int(waiting_.size());
  for (const Entry& entry : waiting_)
    totalweight_ -= weight(entry.size);
  waiting_.clear();
  run_.cancelled = true;
  for (Slot& slot : slots_)
    if (slot.busy)
      slot.worker->cancel();
  if (inwork() > 0)
    showprogress();
}

void MainWindow::removewaiting() {
  std::vector<int> ids;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows(col_name)) {
    const QModelIndex source = sorted_->mapToSource(index);
    if (source.data(role_status).toInt() != st_converting)
      ids.push_back(source.data(role_id).toInt());
  }
  if (ids.empty()) {
    statusBar()->showMessage(tr("A file in work stays in the table until it is done."), 5000);
    return;
  }
  for (int id : ids)
    removerow(rowof(id));
  if (inwork() > 0)
    showprogress();
}

void MainWindow::removerow(int row) {
  const int id = files_->item(row, col_name)->data(role_id).toInt();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
    if (it->id == id) {
      --total_;
      totalweight_ -= weight(it->size);
      waiting_.erase(it);
      break;
    }
  known_.erase(id);
  files_->removeRow(row);
}

void MainWindow::clearlist() {
  for (int row = files_->rowCount() - 1; row >= 0; --row)
    if (files_->item(row, col_name)->data(role_status).toInt() != st_converting)
      removerow(row);
  if (inwork() > 0)
    showprogress();
}

void MainWindow::retryfailed() { requeue(st_failed); }

void MainWindow::convertremaining() { requeue(-1); }

void MainWindow::requeue(int status) {
  // -1: the files a stop kept from their conversion, in work or not started.
  auto wanted = [status](int s) { return status < 0 ? s == st_notconverted || s == st_stopped : s == status; };
  std::vector<int> ids;
  for (int row = 0; row < files_->rowCount(); ++row)
    if (wanted(files_->item(row, col_name)->data(role_status).toInt()))
      ids.push_back(files_->item(row, col_name)->data(role_id).toInt());
  // In the order they were first queued.
  std::sort(ids.begin(), ids.end());
  for (int id : ids) {
    const auto it = known_.find(id);
    if (it == known_.end())
      continue;
    const int row = rowof(id);
    setstatus(row, st_waiting, statusword(st_waiting));
    settext(row, col_change, changeof(qs(it->second.path)));
    settext(row, col_output, QString());
    settext(row, col_reason, QString());
    ++total_;
    totalweight_ += weight(it->second.size);
    waiting_.push_back(it->second);
  }
  if (total_ > 1)
    run_.many = true;
  startnext();
}

void MainWindow::openfolder() {
  const std::optional<QString> chosen = songfolderchooser_(startdir_);
  if (!chosen || chosen->isEmpty())
    return;
  convert({*chosen});
}

void MainWindow::about() {
  const QString text =
      tr("<p><b>Quavora %1</b></p><p>Converts Standard MIDI Files between format 1 and format 0 without losing "
         "an event.</p><p>MIT License<br>Copyright (c) 2026 The Quavora developers</p>")
          .arg(QString::fromLatin1(quavora::version));
  boxes_->about(tr("About Quavora").toUtf8().constData(), text.toUtf8().constData());
}

// A refused close changes nothing. An accepted one cancels the run and then ends all event loops
// of the thread, including the one openmidifile may be waiting in.
void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted())
    return;
  // Leaving stops the conversions in work; their temporary outputs are removed.
  if (converting())
    cancel();
  // The main window's end is the program's end, whatever else is open.
  QCoreApplication::exit(0);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // One local file among the URLs is enough to accept the drag; dropEvent skips the others.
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
  // A folder that gave nothing is said where the person looks.
  for (const std::string& arg : args) {
    if (!QFileInfo(qs(arg)).isDir())
      continue;
    const std::string below = arg + "/";
    if (std::none_of(batch.items.begin(), batch.items.end(),
                     [&](const Item& item) { return item.path.compare(0, below.size(), below) == 0; })) {
      const QString said = qs(texts::nomidifiles(arg));
      statusBar()->showMessage(said);
      if (files_->rowCount() == 0)
        table_->setplaceholder(said);
    }
  }
  for (Item& item : batch.items) {
    Entry entry{nextid_++, std::move(item.path), std::move(item.subdir), std::move(item.clash), item.size};
    // A file added again takes the place of its row, unless it is in work.
    const QString path = qs(entry.path);
    for (int row = files_->rowCount() - 1; row >= 0; --row) {
      const QStandardItem* name = files_->item(row, col_name);
      if (name->data(role_path).toString() == path && name->data(role_status).toInt() != st_converting)
        removerow(row);
    }
    known_.emplace(entry.id, entry);
    addrow(entry);
    ++total_;
    totalweight_ += weight(entry.size);
    waiting_.push_back(std::move(entry));
  }
  if (total_ > 1)
    run_.many = true;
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
  setstatus(files_->rowCount() - 1, st_waiting, statusword(st_waiting));
}

// The id stays with a file while row numbers shift. A result of -1 means the row is gone, and
// callers must test for it.
int MainWindow::rowof(int id) const {
  for (int row = 0; row < files_->rowCount(); ++row)
    if (files_->item(row, col_name)->data(role_id).toInt() == id)
      return row;
  return -1;
}

void MainWindow::setstatus(int row, int status, const QString& word) {
  files_->item(row, col_name)->setData(status, role_status);
  QStandardItem* item = files_->item(row, col_status);
  // A new item has no status data, which reads as 0, the same as st_waiting, so the null icon has
  // to be tested as well. Otherwise the icon is replaced only on a change, not at each percent.
  if (item->data(role_status).toInt() != status || item->icon().isNull())
    item->setIcon(statusicon(style(), status));
  item->setData(status, role_status);
  item->setText(word);
  // The status digit leads the key, so files group by status and then by name; this works while
  // status numbers have one digit.
  item->setData(QString::number(status) + files_->item(row, col_name)->data(role_sort).toString(), role_sort);
}

void MainWindow::settext(int row, int column, const QString& text) {
  QStandardItem* item = files_->item(row, column);
  item->setText(text);
  // Equal texts stay in the order of their names.
  item->setData(text.toCaseFolded() + QChar(0x1E) + files_->item(row, col_name)->data(role_sort).toString(), role_sort);
}

int MainWindow::inwork() const {
  int n = 0;
  for (const Slot& slot : slots_)
    n += slot.busy;
  return n;
}

void MainWindow::startnext() {
  for (Slot& slot : slots_)
    while (!slot.busy && !waiting_.empty()) {
      const Entry entry = waiting_.front();
      waiting_.pop_front();
      if (entry.clash.empty()) {
        start(slot, entry);
        continue;
      }
      // Found before anything was written: converting it would replace another output.
      Outcome clashed;
      clashed.file = entry.path;
      clashed.reason = entry.clash;
      doneweight_ += weight(entry.size);
      record(entry.id, clashed, false);
    }
  if (inwork() == 0 && waiting_.empty())
    endrun();
}

void MainWindow::start(Slot& slot, const Entry& entry) {
  Job job;
  job.path = entry.path;
  job.subdir = entry.subdir;
  job.root = root_;
  job.settings.keeplength = keeplength_;
  job.settings.repair = repair_;
  job.settings.to = direction_;
  slot.busy = true;
  slot.id = entry.id;
  slot.repair = repair_;
  slot.title = QFileInfo(qs(job.path)).fileName();
  slot.weight = weight(entry.size);
  slot.percent = 0;

  // As if chosen now: the caption shows the file, the table its row.
  current_ = slot.title;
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
  showprogress();
  progressbar_->show();
  filebar_->show();
  cancelbutton_->show();
  cancelbutton_->setEnabled(true);
  slot.worker->start(std::move(job));
}

void MainWindow::endrun() {
  progressbar_->hide();
  filebar_->hide();
  cancelbutton_->hide();
  const Run run = std::move(run_);
  run_ = Run();
  done_ = total_ = 0;
  doneweight_ = totalweight_ = 0;
  busy_.reset();
  // A run that queued nothing (a folder without MIDI files) has no summary: the log says why.
  if (run.many && (run.converted + run.leftalone + run.failed + run.stopped > 0 || !run.failures.empty())) {
    QString text = summarytext(run.converted, run.leftalone, run.failed, run.stopped);
    const int unread = int(run.failures.size()) - run.failed;
    if (unread > 0)
      text += tr(", %n folder(s) could not be read", nullptr, unread);
    log(text);
    statusBar()->showMessage(text);
    if (!run.cancelled) {
      // Open Folder opens the one output folder, else the root above both.
      std::string folder;
      bool merged = false, split = false;
      for (const Outcome::Change change : run.changes) {
        const std::string top = root_ + (change == Outcome::merged ? "/FORMAT0" : "/FORMAT1");
        folder = folder.empty() || folder == top ? top : root_;
        (change == Outcome::merged ? merged : split) = true;
      }
      QString where;
      if (merged && split)
        where = tr("Output folders: %1/FORMAT0 and %1/FORMAT1").arg(qs(root_));
      else if (!folder.empty())
        where = tr("Output folder: %1").arg(qs(folder));
      std::string details;
      for (const std::string& f : run.failures)
        details += f + "\n";
      boxes_->summary("Quavora", text.toStdString().c_str(), details, folder, ss(where));
    }
  }
  emit idle();
}

void MainWindow::progress(Slot& slot, int percent) {
  if (slot.id < 0)
    return;
  slot.percent = percent;
  showprogress();
  const int row = rowof(slot.id);
  if (row >= 0)
    setstatus(row, st_converting, tr("converting %1%").arg(percent));
}

void MainWindow::showprogress() {
  // The part done of the whole run, each file weighed by its size; named by
  // the largest file in work, as the command line's status line names it.
  std::int64_t part = doneweight_ * 100;
  const Slot* largest = nullptr;
  for (const Slot& slot : slots_) {
    if (slot.id < 0)
      continue;
    part += slot.weight * slot.percent;
    if (!largest || slot.weight > largest->weight || (slot.weight == largest->weight && slot.id < largest->id))
      largest = &slot;
  }
  const int percent = totalweight_ > 0 ? int(std::min<std::int64_t>(100, part / totalweight_)) : 100;
  // One line in the status bar, however long the title.
  const QString title =
      progressbar_->fontMetrics().elidedText(largest ? largest->title : current_, Qt::ElideMiddle, 180);
  // The bytes of the run, where the files' sizes are known.
  const std::int64_t bytes = totalweight_ - total_;
  const QString size = bytes > 0 ? tr(", %1 of %2").arg(locale().formattedDataSize(bytes * percent / 100),
                                                         locale().formattedDataSize(bytes))
                                 : QString();
  progressbar_->setFormat(tr("%1: %p% (%2 of %3 files done%4)").arg(title).arg(done_).arg(total_).arg(size));
  progressbar_->setValue(percent);
  filebar_->setFormat(tr("%1: %p%").arg(title));
  filebar_->setValue(largest ? largest->percent : 0);
}

void MainWindow::finished(Slot& slot, const Outcome& outcome) {
  const int id = slot.id;
  doneweight_ += slot.weight;
  slot.id = -1;
  slot.percent = 0;
  slot.weight = 0;
  record(id, outcome, slot.repair);
  // Nothing left to stop while this file's box is open.
  cancelbutton_->setEnabled(!waiting_.empty() ||
                            std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.id >= 0; }));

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
  slot.busy = false;
  startnext();
}

void MainWindow::record(int id, const Outcome& outcome, bool repair) {
  ++done_;
  // Ended by a stop in work: stopped, not failed.
  const bool stopped = run_.cancelled && outcome.kind == Outcome::failed && outcome.reason == "cancelled";
  log(stopped ? qs(outcome.file) + QStringLiteral(": ") + statusword(st_stopped)
              : QString::fromStdString(describe(outcome)));
  for (const std::string& note : outcome.notes)
    log(QStringLiteral("    ") + QString::fromStdString(note));
  showprogress();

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
  } else if (stopped) {
    ++run_.stopped;
  } else {
    ++run_.failed;
    run_.failures.push_back(outcome.file + ": " + outcome.reason);
  }
  const int row = rowof(id);
  if (row < 0)
    return;
  // Repaired: converted under Repair Damaged Files, with repairs.
  const int status = outcome.kind == Outcome::converted ? (repair && !outcome.repairs.empty() ? st_repaired : st_converted)
                     : outcome.kind == Outcome::leftalone ? st_leftalone
                     : stopped                            ? st_stopped
                                                          : st_failed;
  setstatus(row, status, statusword(status));
  // A change is shown only for a file that changed.
  if (outcome.kind == Outcome::converted && outcome.change != Outcome::none)
    settext(row, col_change, outcome.change == Outcome::merged ? QStringLiteral("1 → 0") : QStringLiteral("0 → 1"));
  else
    settext(row, col_change, QString());
  settext(row, col_output, qs(outcome.output));
  files_->item(row, col_output)->setToolTip(qs(outcome.output));
  settext(row, col_reason, reasons.join(QStringLiteral("; ")));
  files_->item(row, col_reason)->setToolTip(reasons.join('\n'));
  if (table_->currentIndex().isValid() && sorted_->mapToSource(table_->currentIndex()).row() == row)
    showinfo(table_->currentIndex());
}

void MainWindow::showinfo(const QModelIndex& current) {
  const int reading = ++*inforeading_;
  infopane_->clear();
  pianoroll_->clear();
  if (!current.isValid()) {
    infopane_->setPlaceholderText(choosehint());
    return;
  }
  const QModelIndex source = sorted_->mapToSource(current);
  const int row = source.row();
  const QString path = files_->item(row, col_name)->data(role_path).toString();
  const QString output = files_->item(row, col_output)->text();
  // A long file takes a moment to read: on a thread of the pool, the window
  // going on meanwhile.
  infopane_->setPlaceholderText(tr("Reading %1 ...").arg(path));
  auto* watcher = new QFutureWatcher<InfoReading>(this);  // gone with the window, and its result with it
  connect(watcher, &QFutureWatcher<InfoReading>::finished, this, [this, watcher, reading] {
    watcher->deleteLater();
    if (*inforeading_ != reading)  // another row was chosen meanwhile
      return;
    InfoReading r = watcher->result();
    infopane_->setPlainText(r.text);
    pianoroll_->setrolls(std::move(r.before), std::move(r.after), r.hasafter);
  });
  watcher->setFuture(QtConcurrent::run([latest = inforeading_, reading, path, output] {
    // Overtaken before it began: not read at all.
    return *latest == reading ? infopanetext(path, output) : InfoReading();
  }));
}

// Serves double-click or Enter as well as the menu; a row without output gets a message naming its
// status.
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

// An invalid index gives row -1 and a menu with all its entries disabled. The copy action holds
// the output text itself, so it does not depend on the row any more.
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
  // The menu is also a child of the window; the unique_ptr deletes it after use, or each
  // right-click would leave one behind until the window closes.
  std::unique_ptr<QMenu> menu = rowmenu(index);
  menu->exec(table_->viewport()->mapToGlobal(at));
}

void MainWindow::log(const QString& line) { editarea_->appendPlainText(line); }

}  // namespace quavora

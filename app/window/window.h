// SPDX-License-Identifier: MIT
// The desktop window: a File menu whose "&Open Midi File" converts the chosen
// files, an Options menu, the table of files and what became of each, a pane
// that tells what the selected file holds, a plain-text log, and a status bar
// with the output folder and the progress.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cursorguard.h"
#include "job.h"
#include "worker.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabWidget;

namespace quavora {

class BoxNotifier;
class FileChooser;
class FileView;
class PianoRoll;

// The caption at start; after a choice " - " and the file's title follow it.
extern const char szBaseWindowTitle[];

// The menu's command numbers, kept in the actions' data.
enum Command {
  cmd_open = 101,
  cmd_exit = 105,
  cmd_outputfolder = 106,
  cmd_keeplength = 107,
  cmd_repair = 108,
  // The group Convert To, one command per Direction, in its order.
  cmd_tobyformat = 109,
  cmd_toformat0 = 110,
  cmd_toformat1 = 111,
  cmd_openfolder = 112,
  cmd_clearlist = 113,
  cmd_retryfailed = 114,
  cmd_convertremaining = 115,
  cmd_remove = 116,
  cmd_about = 117,
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Asks a person for files: their full paths, none when cancelled.
  using Chooser = std::function<QStringList()>;
  // Asks a person for a folder, starting at `current`: its path, or nothing.
  using FolderChooser = std::function<std::optional<QString>(const QString& current)>;
  // Converts one file into FORMAT0 or FORMAT1 under the root with the
  // window's settings (a Conversion to a folder without its subdir); runs on
  // a worker's thread, beside the other files in work.
  using Converter =
      std::function<Outcome(const std::string& path, const std::string& root, const Settings& settings, Notifier& notifier)>;

  // The replaceable pieces; an empty one is the real thing.
  struct Parts {
    Chooser chooser;               // empty: the open-file dialog (FileChooser)
    Converter converter;           // empty: a Conversion, outputs of walked folders mirrored
    BoxNotifier* boxes = nullptr;  // null: real message boxes; borrowed, must outlive the window
    FolderChooser folderchooser = {};  // empty: the platform's folder dialog
    int jobs = 0;  // files converted at once; 0: as many as the command line converts by default
    FolderChooser songfolderchooser = {};  // empty: the platform's folder dialog, for Open Folder
  };

  // The window converts into FORMAT0 and FORMAT1 under `root` for the whole
  // run (given by --root or $QUAVORA_ROOT); an empty `root` stands for the
  // remembered Output Folder, else the home directory.
  explicit MainWindow(std::string root, QWidget* parent = nullptr);
  // The same, with some of its pieces replaced.
  MainWindow(std::string root, Parts parts, QWidget* parent = nullptr);
  // Stops the conversions in work (their temporary outputs are removed) and
  // waits for them.
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The table of files (ghListBox): one row per file queued, sorted by name
  // without regard to case at first; the header sorts by any column.
  FileView* table() const { return table_; }
  // The rows of the table, in the order they were queued (the table shows
  // them through a sorting proxy).
  QStandardItemModel* files() const { return files_; }
  // The pane that tells what the selected file holds, before and after its
  // conversion.
  QPlainTextEdit* infopane() const { return infopane_; }
  // The piano rolls above the info pane, of the same files.
  PianoRoll* pianoroll() const { return pianoroll_; }
  // The log, one line per file (and the outcome's further lines), for copying.
  QPlainTextEdit* editarea() const { return editarea_; }
  // The panes below the table: the info pane and the log.
  QTabWidget* panes() const { return panes_; }
  // The menu of the table's row at `index` (an index of table()): copy the
  // output path, open its folder, remove a waiting file. Owned by the caller.
  std::unique_ptr<QMenu> rowmenu(const QModelIndex& index);
  // The status bar's pieces: the output folder, the progress, Cancel.
  QLabel* folderlabel() const { return folderlabel_; }
  // The run's bar: its part done, its files and bytes; the file bar: the
  // file in work's own part.
  QProgressBar* progressbar() const { return progressbar_; }
  QProgressBar* filebar() const { return filebar_; }
  QPushButton* cancelbutton() const { return cancelbutton_; }
  // The menu entry of a command, or null.
  QAction* action(Command command) const;
  // The folder under which FORMAT0 and FORMAT1 are made.
  const std::string& root() const { return root_; }
  // True while a file is in work or waiting, or a conversion's box is open.
  bool converting() const { return inwork() > 0 || !waiting_.empty(); }
  // How many files the window converts at once.
  int jobs() const { return int(slots_.size()); }

  // Converts the files and the MIDI files under the folders (walked with
  // their subfolders, as the command line's -r walks them, their outputs in
  // the same folders below FORMAT0 and FORMAT1), up to jobs() at once and
  // started in order, after those already waiting, as if chosen so; returns
  // at once. A relative path is taken from the current directory of the
  // window's creation. One file alone gets its own box; several, or a
  // folder, one summary at the end.
  void convert(const QStringList& paths);

 public slots:
  // Command 101: asks for files and converts them; a cancelled dialog changes
  // nothing. Returns when they (and any waiting before) are converted and
  // their boxes closed; the window stays alive meanwhile.
  void openmidifile();
  // Command 105: closes the window, which ends the event loop with status 0.
  void exitprogram();
  // Command 106: asks for the output folder and remembers it; for a run
  // given a root, it is remembered for the next start only.
  void chooseoutputfolder();
  // Asks for a folder and converts the MIDI files under it, as a drop of
  // the folder would.
  void openfolder();
  // Stops every file in work (their temporary outputs are removed, older
  // outputs stay; their rows say "stopped") and keeps the files waiting
  // from starting ("not converted (stopped)").
  void cancel();
  // Takes the selected rows out of the table, and the waiting ones out of
  // the queue too; a file in work stays (Delete over the table, Edit > Remove).
  void removewaiting();
  // Takes every row not in work out of the table and the queue.
  void clearlist();
  // Converts again the files whose rows say "failed".
  void retryfailed();
  // Converts the files a stop kept from their conversion.
  void convertremaining();
  // Shows the About box: the name, the version, the purpose and the license.
  void about();
  // A double-click or Return on a row: opens the folder of a converted file.
  void openrow(const QModelIndex& index);

 signals:
  // Nothing is in work or waiting any more.
  void idle();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // A file queued: its row in the table and what its conversion needs.
  struct Entry {
    int id;
    std::string path;
    std::string subdir;
    std::string clash;  // the output another file of the same drop writes: it fails unconverted
    std::int64_t size;  // bytes, for the progress; 0 when unknown
  };
  // A worker and the file it converts.
  struct Slot {
    std::unique_ptr<Worker> worker;
    bool busy = false;  // a file in work, or its outcome being shown
    int id = -1;        // the file in work (its row's id); -1 once its outcome has come
    QString title;
    std::int64_t weight = 0;  // its share of the progress (see weight())
    int percent = 0;
    bool repair = false;  // converted under Repair Damaged Files
  };
  // What became of the files of one run of work (from idle to idle).
  struct Run {
    int converted = 0, leftalone = 0, failed = 0;
    int stopped = 0;  // kept from their conversion by a stop: in work, or never started
    bool many = false;       // more than one file, or a folder walked: one summary at the end
    bool cancelled = false;  // asked to stop: no summary box
    std::vector<std::string> failures;  // one line each: the file and why
    std::vector<Outcome::Change> changes;  // of each file converted
    std::map<std::string, std::string> writers;  // output path: the file that wrote it
  };

  void buildmenus();
  void buildtable();
  void buildstatusbar();
  void setroot(std::string root);
  void setkeeplength(bool on);
  void setrepair(bool on);
  void setdirection(Direction to);
  void log(const QString& line);
  void addrow(const Entry& entry);
  void requeue(int status);
  void removerow(int row);
  int rowof(int id) const;
  void setstatus(int row, int status, const QString& word);
  void settext(int row, int column, const QString& text);
  void showinfo(const QModelIndex& current);
  void showcontextmenu(const QPoint& at);
  int inwork() const;
  void startnext();
  void start(Slot& slot, const Entry& entry);
  void endrun();
  void progress(Slot& slot, int percent);
  void finished(Slot& slot, const Outcome& outcome);
  // `repair`: the file was converted under Repair Damaged Files.
  void record(int id, const Outcome& outcome, bool repair);
  void showprogress();

  std::string root_;
  bool fixedroot_;
  bool keeplength_ = false;
  bool repair_ = false;
  Direction direction_ = Direction::byformat;
  QString startdir_;
  std::unique_ptr<BoxNotifier> ownboxes_;
  BoxNotifier* boxes_;
  std::unique_ptr<FileChooser> filechooser_;
  Chooser chooser_;
  FolderChooser folderchooser_;
  QStandardItemModel* files_;
  QSortFilterProxyModel* sorted_;
  FileView* table_;
  QTabWidget* panes_;
  QPlainTextEdit* infopane_;
  PianoRoll* pianoroll_;
  QPlainTextEdit* editarea_;
  QLabel* folderlabel_;
  QProgressBar* progressbar_;
  QProgressBar* filebar_;
  QPushButton* cancelbutton_;
  FolderChooser songfolderchooser_;

  // Every file with a row, by its id, so that it can be converted again.
  std::map<int, Entry> known_;
  // The files waiting, and the run of work they belong to.
  std::deque<Entry> waiting_;
  int nextid_ = 0;
  int done_ = 0;   // files of the run finished
  int total_ = 0;  // files of the run, finished, in work and waiting
  std::int64_t doneweight_ = 0;   // of the files finished (see weight())
  std::int64_t totalweight_ = 0;  // of the files of the run
  QString current_;  // title of the file started last
  Run run_;
  std::optional<CursorGuard> busy_;
  // The info pane's latest reading: a reading that comes back for an older
  // one is dropped. Shared with the readings in work, which skip the file
  // when they are no longer the latest.
  std::shared_ptr<std::atomic<int>> inforeading_;
  std::vector<Slot> slots_;  // last: stopped first on destruction
};

}  // namespace quavora

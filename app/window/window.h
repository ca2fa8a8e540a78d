// The desktop window: a File menu whose "&Open Midi File" converts the chosen
// files, an Options menu, the sorted list of titles, a log of what became of
// each file, and a status bar with the output folder and the progress.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cursorguard.h"
#include "job.h"
#include "worker.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quavora {

class BoxNotifier;
class FileChooser;

// The caption at start; after a choice " - " and the file's title follow it.
extern const char szBaseWindowTitle[];

// The menu's command numbers, kept in the actions' data.
enum Command { cmd_open = 101, cmd_exit = 105, cmd_outputfolder = 106, cmd_keeplength = 107 };

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Asks a person for files: their full paths, none when cancelled.
  using Chooser = std::function<QStringList()>;
  // Asks a person for a folder, starting at `current`: its path, or nothing.
  using FolderChooser = std::function<std::optional<QString>(const QString& current)>;
  // Converts one file (the form of convertfile()); runs on the worker's thread.
  using Converter = Worker::Convert;

  // The replaceable pieces; an empty one is the real thing.
  struct Parts {
    Chooser chooser;               // empty: the open-file dialog (FileChooser)
    Converter converter;           // empty: convertfile()
    BoxNotifier* boxes = nullptr;  // null: real message boxes; borrowed, must outlive the window
    FolderChooser folderchooser = {};  // empty: the platform's folder dialog
  };

  // The window converts into FORMAT0 and FORMAT1 under `root` for the whole
  // run (given by --root or $QUAVORA_ROOT); an empty `root` stands for the
  // remembered Output Folder, else the home directory.
  explicit MainWindow(std::string root, QWidget* parent = nullptr);
  // The same, with some of its pieces replaced.
  MainWindow(std::string root, Parts parts, QWidget* parent = nullptr);
  // Stops a conversion in work (its temporary output is removed) and waits for it.
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The list of titles (ghListBox), sorted without regard to case.
  QListWidget* listbox() const { return listbox_; }
  // The log, one line per converted file (and the outcome's further lines).
  QPlainTextEdit* editarea() const { return editarea_; }
  // The status bar's pieces: the output folder, the progress, Cancel.
  QLabel* folderlabel() const { return folderlabel_; }
  QProgressBar* progressbar() const { return progressbar_; }
  QPushButton* cancelbutton() const { return cancelbutton_; }
  // The menu entry of a command, or null.
  QAction* action(Command command) const;
  // The folder under which FORMAT0 and FORMAT1 are made.
  const std::string& root() const { return root_; }
  // True while a file is in work or waiting, or a conversion's box is open.
  bool converting() const { return running_ || !waiting_.empty(); }

  // Converts the files and the MIDI files under the folders (walked with
  // their subfolders) one after another, after those already waiting, as if
  // chosen so; returns at once. A relative path is taken from the current
  // directory of the window's creation.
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
  // Stops the file in work (its temporary output is removed, an older output
  // stays) and drops the files waiting.
  void cancel();

 signals:
  // Nothing is in work or waiting any more.
  void idle();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildmenus();
  void buildstatusbar();
  void setroot(std::string root);
  void setkeeplength(bool on);
  QListWidgetItem* addtitle(const QString& title);
  void log(const QString& line);
  void showlogline(QListWidgetItem* item);
  void startnext();
  void progress(int percent);
  void finished(const Outcome& outcome);
  void showprogress(int percent);

  std::string root_;
  bool fixedroot_;
  bool keeplength_ = false;
  QString startdir_;
  std::unique_ptr<BoxNotifier> ownboxes_;
  BoxNotifier* boxes_;
  std::unique_ptr<FileChooser> filechooser_;
  Chooser chooser_;
  FolderChooser folderchooser_;
  QListWidget* listbox_;
  QPlainTextEdit* editarea_;
  QLabel* folderlabel_;
  QProgressBar* progressbar_;
  QPushButton* cancelbutton_;

  // The files waiting, and the run of work they belong to.
  std::deque<std::string> waiting_;
  bool running_ = false;  // a file in work, or its outcome being shown
  int done_ = 0;          // files of the run finished
  int total_ = 0;         // files of the run, finished, in work and waiting
  QString current_;       // title of the file in work
  QListWidgetItem* currentitem_ = nullptr;
  std::optional<CursorGuard> busy_;
  std::unique_ptr<Worker> worker_;  // last: stopped first on destruction
};

}  // namespace quavora

// The desktop window: a File menu whose "&Open Midi File" converts the chosen
// file, the sorted list of chosen titles, and a log of what became of each.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "job.h"

class QAction;
class QCloseEvent;
class QListWidget;
class QPlainTextEdit;

namespace quavora {

class BoxNotifier;
class FileChooser;

// The caption at start; after a choice " - " and the file's title follow it.
extern const char szBaseWindowTitle[];

// The menu's command numbers, kept in the actions' data.
enum Command { cmd_open = 101, cmd_exit = 105 };

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Asks a person for a file: its full path, or nothing when cancelled.
  using Chooser = std::function<std::optional<QString>()>;
  // Converts the file at a path and says what became of it.
  using Converter = std::function<Outcome(const std::string& path)>;

  // The replaceable pieces; an empty one is the real thing.
  struct Parts {
    Chooser chooser;               // empty: the open-file dialog (FileChooser)
    Converter converter;           // empty: convertfile() under the root, notices to `boxes`
    BoxNotifier* boxes = nullptr;  // null: real message boxes; borrowed, must outlive the window
  };

  // The window converts into FORMAT0 and FORMAT1 under `root`.
  explicit MainWindow(std::string root, QWidget* parent = nullptr);
  // The same, with some of its pieces replaced.
  MainWindow(std::string root, Parts parts, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The list of chosen titles (ghListBox), sorted without regard to case.
  QListWidget* listbox() const { return listbox_; }
  // The log, one line per chosen file.
  QPlainTextEdit* editarea() const { return editarea_; }
  // The menu entry of a command, or null.
  QAction* action(Command command) const;

 public slots:
  // Command 101: asks for a file and converts it; a cancelled dialog changes
  // nothing. Returns when the conversion and its boxes are done.
  void openmidifile();
  // Command 105: closes the window, which ends the event loop with status 0.
  void exitprogram();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void addtitle(const QString& title);
  Outcome run(const std::string& path);

  std::string root_;
  std::unique_ptr<BoxNotifier> ownboxes_;
  BoxNotifier* boxes_;
  std::unique_ptr<FileChooser> filechooser_;
  Chooser chooser_;
  Converter converter_;
  QListWidget* listbox_;
  QPlainTextEdit* editarea_;
};

}  // namespace quavora

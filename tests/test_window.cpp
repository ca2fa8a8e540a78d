// SPDX-License-Identifier: MIT
// The desktop window on the offscreen platform: caption, menu, the table of
// files, the info pane, the log, the busy cursor, the open-file dialog, the
// message boxes (one file's notice, a run's summary) and the end of the
// program. Files chosen are injected, or typed into the
// real dialog; real boxes are closed by a timer that records what they showed.
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QUrl>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFutureWatcher>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTableView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "arguments.h"
#include "batch.h"
#include "boxnotifier.h"
#include "filechooser.h"
#include "fileview.h"
#include "job.h"
#include "midiassert.h"
#include "paths.h"
#include "pianoroll.h"
#include "window.h"

using quavora::BoxNotifier;
using quavora::Direction;
using quavora::MainWindow;
using quavora::Notifier;
using quavora::Outcome;
using quavora::Settings;

namespace {

// Prefix of the captions the tests expect: a chosen file gives base + " - " + its name.
// CaptionIsBaseTitleAtStart spells the whole title out instead of using this, so a changed title
// constant fails there while the tests built on base follow it.
const QString base = QString::fromUtf8(quavora::szBaseWindowTitle);

// Keeps the boxes the window asks for instead of showing them.
class Recorder : public BoxNotifier {
 public:
  // Filled by position in braces, so the order of the fields matters. The last four have defaults,
  // which lets notice(), failure() and about() give three values only; a field left out is an
  // empty string, and tests read that as "no output named".
  struct Box {
    QString kind, caption, text;
    QString output = {};   // the completion notice's full output path, the summary's folder
    QString details = {};  // the summary's failures
    QString where = {};    // the summary's output folders, labelled
  };
  // In the order the window asked for them. A run of several files is expected to leave one entry,
  // its summary, so many tests check the size before looking at the first entry. The window gets a
  // pointer to the recorder, which is therefore declared before the window and outlives it.
  std::vector<Box> boxes;
  void notice(const char* caption, const char* text) override {
    boxes.push_back({"notice", QString::fromUtf8(caption), QString::fromUtf8(text)});
  }
  void failure(const char* caption, const char* text) override {
    boxes.push_back({"failure", QString::fromUtf8(caption), QString::fromUtf8(text)});
  }
  // Recorded under the same kind as a plain notice, because both are the message of one converted
  // file. What tells them apart is output, which only this call and summary() fill.
  void completed(const char* caption, const char* text, const std::string& output) override {
    boxes.push_back({"notice", QString::fromUtf8(caption), QString::fromUtf8(text), QString::fromStdString(output)});
  }
  // The parameters come as details, then folder, but Box holds the folder (output) before the
  // details. The braces below swap them; keeping the order of the parameters would compile just as
  // well, all being strings, and put each text in the other's field.
  void summary(const char* caption, const char* text, const std::string& details, const std::string& folder,
               const std::string& where) override {
    boxes.push_back({"summary", QString::fromUtf8(caption), QString::fromUtf8(text), QString::fromStdString(folder),
                     QString::fromStdString(details), QString::fromStdString(where)});
  }
  void about(const char* caption, const char* text) override {
    boxes.push_back({"about", QString::fromUtf8(caption), QString::fromUtf8(text)});
  }
};

// What a real message box showed before the timer closed it.
struct SeenBox {
  // Stays false when no message box came up, so tests check it first: the other fields would then
  // hold their defaults, not what a box showed.
  bool seen = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  int buttons = 0;
  bool okbutton = false;
  bool applicationmodal = false;
  // Empty when no override cursor was set while the box was open, which is different from an arrow
  // set on purpose.
  std::optional<Qt::CursorShape> cursor;
};

// Closes the next message box that opens, with its OK button, recording it.
void closenextbox(SeenBox& seen) {
  // Must be called before the box is opened. The box runs an event loop of its own and returns
  // only when closed, so the code that opens it can do nothing meanwhile; the timer fires inside
  // that loop, 10 ms apart, until a message box is the active modal widget.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // seen is held by reference and filled later, so the caller's SeenBox has to live until the box
  // is closed. The timer pointer is copied because this function has returned by then.
  QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
      return;
    // Stopped at once so that a further tick cannot act on a second box; deleteLater() because a
    // timer must not be deleted inside its own timeout signal.
    timer->stop();
    timer->deleteLater();
    seen.seen = true;
    seen.icon = box->icon();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons = int(box->buttons().size());
    seen.okbutton = box->button(QMessageBox::Ok) != nullptr;
    seen.applicationmodal = box->windowModality() == Qt::ApplicationModal;
    if (const QCursor* c = QApplication::overrideCursor())
      seen.cursor = c->shape();
    // Last, since the click ends the box: its title, text, buttons and the cursor shown with it
    // are read before.
    box->button(QMessageBox::Ok)->click();
  });
  timer->start();
}

// Runs `step` on the next modal file dialog that opens.
void onnextdialog(std::function<void(QFileDialog&)> step) {
  // Armed before the dialog opens, for the same reason as in closenextbox(): the dialog blocks its
  // caller in an event loop of its own, and the timer's ticks run inside it.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    // Stopped before step runs, not after. A step may wait with QTRY_COMPARE, which runs the event
    // loop again; a timer still active would then find the same dialog and start the step a second
    // time inside the first.
    timer->stop();
    timer->deleteLater();
    step(*dialog);
  });
  timer->start();
}

// Works on Qt's own dialog, whose widgets can be found by object name; a native one would have no
// such child. Return in the name field accepts the dialog, as it does for a person, so the
// chooser's handling of the typed name is part of what is tested.
void typeandaccept(QFileDialog& dialog, const QString& name) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  // Returns from this helper only, not from the test that called it; the test is marked as failed
  // all the same.
  QVERIFY(edit);
  edit->setText(name);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Chooses the given paths one after the other, then cancels.
MainWindow::Chooser choosing(std::vector<QString> paths) {
  // Shared, not a plain captured number: the chooser is a function object that gets copied into
  // the window, and all copies must advance one position. With two paths the first call gives
  // paths[0], the second paths[1], and from the third on an empty list stands for Cancel.
  // choosing({}) is thus a dialog that is cancelled at once.
  auto next = std::make_shared<size_t>(0);
  return [paths, next]() -> QStringList {
    if (*next >= paths.size())
      return {};
    return {paths[(*next)++]};
  };
}

// A notifier that shows nothing.
class Quiet : public Notifier {
 public:
  // The one call a notifier has to define; the others keep what Notifier does by itself. The
  // single object quiet is the default argument of leftalone(), which needs something to bind its
  // reference to.
  void notice(const char*, const char*) override {}
} quiet;

// A converter that converts nothing and says so.
Outcome leftalone(const std::string& path, const std::string& = {}, const Settings& = {}, Notifier& = quiet) {
  // The defaults let one function serve as a window's converter and as a quick way to make an
  // Outcome: leftalone(p) inside a test's converter gives a complete result, of which the test
  // then changes the kind, reason or output. The reason given here is the text tests later expect
  // in the Reason column.
  Outcome o;
  o.kind = Outcome::leftalone;
  o.file = path;
  o.reason = "format 2";
  return o;
}

// Conversions held on the windows' worker threads where the test says:
// conversion n (numbered by the test, or by converter() in the order the files
// come) waits in pass() until the test has opened the gate past it. Nothing
// tells a conversion that it is cancelled but its notifier, so one inside
// looks whether it is only when the test wakes the gate (a window that goes
// away, or Cancel, cancels): what the test sees inside stays until it says.
// Only a test that failed before waking the gate waits out its patience.
class Gate {
 public:
  // Not copyable, since converter() and heldhalfway() hand out functions that refer to this very
  // object. Declare a gate before the window that uses it: the window is then destroyed first,
  // while its conversions can still reach the gate.
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Lets conversions 0 to n - 1 go on.
  void open(int n) {
    // n is a count, not the number of a conversion: open(1) lets conversion 0 go, open(7) numbers
    // 0 to 6. It may be called before they arrive, and they then go straight through. The count is
    // set, not added to. All waiters are woken because each one looks at its own number.
    const std::lock_guard<std::mutex> lock(mutex_);
    opened_ = n;
    changed_.notify_all();
  }
  // Lets the conversions inside look whether they are cancelled, and leave if so.
  void wake() {
    // A counter instead of a flag: each waiter compares it with the value it saw last, so several
    // can notice one wake and nobody has to reset anything. A wake sent before a conversion has
    // come in does not count for it, so tests first wait until it is inside.
    const std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
    changed_.notify_all();
  }
  // Holds conversion n until it is let on (true) or leaves cancelled (false).
  bool pass(int n, Notifier& notifier) {
    // Held for the whole call except while wait_for() sleeps, so the counts below change together
    // as seen by the test's thread.
    std::unique_lock<std::mutex> lock(mutex_);
    // Keeps the highest number seen plus one: conversion 2 makes it 3, and waiting(2) becomes
    // true. It does not go down when a conversion leaves, so waiting(n) means "has come", not "is
    // still here".
    waiting_ = std::max(waiting_, n + 1);
    most_ = std::max(most_, ++inside_);
    // Kept so that allcancelled() can ask on the test's behalf. Only the pointer is stored; it
    // stays valid because the caller's notifier lives at least until this call returns, and it is
    // taken out again below.
    notifiers_.push_back(&notifier);
    bool on = true;
    // With opened_ at 1, conversion 0 finds 1 <= 0 false and passes without waiting, while
    // conversion 1 stays. seen is read again on each round, so that every wake is looked at once.
    for (unsigned seen = wakes_; opened_ <= n; seen = wakes_) {
      const bool late = changed_.wait_for(lock, patience) == std::cv_status::timeout;
      // The notifier is asked only after a wake or once the patience has run out. A spurious
      // wakeup, or an open() that does not reach n, just goes round again. Asking at those moments
      // too would let a cancelled conversion leave before the test has looked at it. When time
      // runs out without a cancel, the wait starts anew.
      if ((late || wakes_ != seen) && notifier.cancelled()) {
        on = false;
        break;
      }
    }
    // Searched for by address, as conversions leave in any order. This must happen before the
    // return, or allcancelled() would call a notifier that no longer exists.
    notifiers_.erase(std::find(notifiers_.begin(), notifiers_.end(), &notifier));
    --inside_;
    return on;
  }
  // True once conversion n has come to the gate.
  bool waiting(int n) {
    // True also for numbers below the highest that has come: after conversion 3 arrives,
    // waiting(1) holds as well. Tests therefore ask for the last conversion they need.
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > n;
  }
  // How many conversions are inside now, and the most there were at once.
  int inside() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }
  // A high-water mark that does not fall again, so it can be checked after the run to show that no
  // more than the allowed number of files were in work together.
  int most() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return most_;
  }
  // True when the notifier of every conversion inside answers that it is cancelled.
  bool allcancelled() {
    // Also true when nobody is inside, as std::all_of is for an empty range; a test that relies on
    // it checks inside() as well. The notifiers are asked on the test's thread, under the lock, so
    // none of them can leave and disappear meanwhile.
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::all_of(notifiers_.begin(), notifiers_.end(), [](Notifier* n) { return n->cancelled(); });
  }
  // A converter that holds each file at the gate, numbered in the order the
  // files come, and leaves it alone once let on, or fails it as cancelled.
  MainWindow::Converter converter() {
    // Captures the gate itself. The returned function runs on the window's worker threads,
    // possibly several at once, which is why the number is drawn under the lock.
    return [this](const std::string& p, const std::string&, const Settings&, Notifier& n) {
      int mine;
      {
        // In a block of its own: pass() takes the same mutex, which is not recursive, so holding
        // it here any longer would block the conversion for good.
        const std::lock_guard<std::mutex> lock(mutex_);
        mine = came_++;
      }
      Outcome o = leftalone(p);
      // The gate's answer becomes the outcome: let on, the file is left alone; cancelled, it fails
      // with the reason "cancelled", which tests then find in the Reason column beside the status
      // "stopped".
      if (!pass(mine, n)) {
        o.kind = Outcome::failed;
        o.reason = "cancelled";
      }
      return o;
    };
  }

 private:
  // Bounds how long a cancelled conversion stays stuck when a test fails before calling wake(). In
  // a passing test the wake comes long before, so a longer value costs nothing there.
  static constexpr std::chrono::seconds patience{30};
  std::mutex mutex_;
  std::condition_variable changed_;
  // All guarded by mutex_. came_ numbers the files only for converter(); tests that call pass()
  // themselves choose the numbers and leave it at 0.
  int opened_ = 0, waiting_ = 0, came_ = 0, inside_ = 0, most_ = 0;
  unsigned wakes_ = 0;
  // One entry for each conversion now inside pass(), in the order they came in; not owned.
  std::vector<Notifier*> notifiers_;
};

// A conversion's notifier that holds it at the gate as conversion `number`
// once it has come `percent` of the way (its progress shown and its temporary
// file made), so that the test sees the window at work however fast the
// machine is.
class HeldAt : public Notifier {
 public:
  // Keeps references only. In use it is a local object of the converter, around one call of the
  // real conversion, so the inner notifier and the gate outlive it.
  HeldAt(Notifier& inner, Gate& gate, int number, int percent)
      : inner_(inner), gate_(gate), number_(number), percent_(percent) {}
  void notice(const char* caption, const char* text) override { inner_.notice(caption, text); }
  void progress(int percent) override {
    // Passed on first: the window must have the percent before the conversion stops here, since
    // tests wait for the progress bar to move while the file is held.
    inner_.progress(percent);
    // Holds once, at the first report in the range. With percent_ 50, reports of 30 and 49 go
    // through, 51 stops at the gate, and 52 no longer does. 100 is left out: a file that jumps
    // from 40 to 100 is not held at all, being done.
    if (!passed_ && percent >= percent_ && percent < 100) {
      passed_ = true;
      // The answer is not used. A conversion let go because it was cancelled learns so from
      // cancelled() below, as it would without the gate, and cleans up on its own path. The inner
      // notifier is given to the gate because it is the one the window cancels.
      gate_.pass(number_, inner_);
    }
  }
  bool cancelled() override { return inner_.cancelled(); }
  // Passed on unchanged, so that the window hears of temporary files just as if the gate were not
  // there.
  void temporary(const char* path, bool created) override { inner_.temporary(path, created); }

 private:
  Notifier& inner_;
  Gate& gate_;
  const int number_, percent_;
  // Needs no lock: each conversion makes its own HeldAt, whose progress() is called from that
  // conversion.
  bool passed_ = false;
};

// The real conversion, held half way at the gate as conversion 0.
MainWindow::Converter heldhalfway(Gate& gate) {
  // Each file passes as conversion 0, so a single open(1) lets the file in hand and all later ones
  // through. A test that wants to hold one of several files numbers them itself.
  return [&gate](const std::string& path, const std::string& root, const Settings& settings, Notifier& notifier) {
    HeldAt held(notifier, gate, 0, 50);
    return quavora::convert(quavora::Source::file(path), quavora::Target::infolder(root), settings, &held);
  };
}

// A column of the table, top to bottom as shown.
QStringList entries(const MainWindow& w, int column = quavora::col_name) {
  // The model behind the table as sorted on the screen, not files(), whose rows need not be in
  // that order. So the lists expected by the tests are in the order shown, by name at first, and
  // not in the order the files were given.
  const QAbstractItemModel* shown = w.table()->model();
  QStringList out;
  for (int i = 0; i < shown->rowCount(); ++i)
    out << shown->index(i, column).data().toString();
  return out;
}

QStringList loglines(const MainWindow& w) {
  // Empty parts are dropped, so an empty log gives an empty list and the newline at the end adds
  // no entry; size() is the number of lines written.
  return w.editarea()->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The names the dialog's file view lists in its current folder.
QStringList listed(QFileDialog& dialog) {
  // The view exists in Qt's own dialog under this name. Without it the result is empty, and a
  // QTRY_COMPARE on it simply fails after its time.
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (!view)
    return {};
  QStringList out;
  // The rows are counted under the root index: the model is a whole file system tree, and the view
  // shows just one folder of it.
  const QModelIndex root = view->rootIndex();
  for (int i = 0; i < view->model()->rowCount(root); ++i)
    out << view->model()->index(i, 0, root).data().toString();
  // Sorted by character code, so that the tests need not know the view's order. Capitals come
  // before small letters: "Mixed.Mid" stands before "long.MIDI" in the expected lists.
  out.sort();
  return out;
}

// The four default bytes are enough for tests whose converter does not read the file and only need
// a name on disk. Tests of the real conversion pass a whole song from smf(). The file is closed,
// and so written out, when f goes out of scope.
void makefile(const QString& path, const QByteArray& bytes = "MThd") {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A Standard MIDI File: a header and the given tracks.
QByteArray smf(int format, const std::vector<QByteArray>& tracks) {
  // MIDI files store numbers with the high byte first. char(v) keeps the low 8 bits, so 300, which
  // is 0x012c, becomes 01 2c, and as a dword 00 00 01 2c.
  auto word = [](QByteArray& b, int v) { b.append(char(v >> 8)).append(char(v)); };
  auto dword = [&](QByteArray& b, int v) { word(b, v >> 16); word(b, v & 0xffff); };
  QByteArray b("MThd");
  // The header's length field, which counts the three 16-bit values after it: format, number of
  // tracks and ticks per quarter note. With the 8 bytes before them the header has 14 bytes, the
  // number that size checks in the tests compare with.
  dword(b, 6);
  word(b, format);
  word(b, int(tracks.size()));
  word(b, 96);
  for (const QByteArray& t : tracks) {
    b.append("MTrk");
    // Computed from the track, so a header agrees with its data. Tests that need a damaged file
    // cut bytes off the finished result and leave the length as announced.
    dword(b, int(t.size()));
    b.append(t);
  }
  return b;
}

// Track bodies only: smf() puts "MTrk" and the length before them. Each ends with its own
// end-of-track event, since smf() adds none.
const QByteArray tempotrack = QByteArray::fromHex("00ff510307a12000ff2f00");
const QByteArray notetrack = QByteArray::fromHex("00903c4060803c4000ff2f00");

// A format 0 file of about 30 MB: notes on channels 1 and 2 by turns, so
// that the split reads it three times.
QByteArray longsong() {
  // The pattern has 8 bytes, hence the division: 31,457,280 / 8 gives 3,932,160 repetitions,
  // exactly 30 MiB before the end of the track. Changing the pattern's length means changing the
  // divisor too.
  QByteArray body = QByteArray::fromHex("00903c4000913e40").repeated(30 * 1024 * 1024 / 8);
  body.append(QByteArray::fromHex("00ff2f00"));
  return smf(0, {body});
}

// A format 1 song for the piano roll: a tempo track; "Piano" with C for a
// quarter then E for a quarter; a track on channel 2 with G for a half.
QByteArray rollsong() {
  return smf(1, {tempotrack, QByteArray::fromHex("00ff03055069616e6f00903c4060803c4000904040608040400" "0ff2f00"),
                 QByteArray::fromHex("0091434081408143400" "0ff2f00")});
}

// Song i of a folder for the screenshots: format 0 or 1 by turns, three
// named parts on their own channels, a tune that moves with i.
QByteArray song(int i) {
  // Makes one track body without its end, so that the caller can add it. The name's length is
  // written as one byte, which holds for names of up to 127 characters.
  auto part = [i](const char* name, int channel, int base, int step) {
    const QByteArray n(name);
    QByteArray t = QByteArray::fromHex("00ff03") + char(n.size()) + n;
    for (int k = 0; k < 24; ++k) {
      // Stays within the octave above base, whatever i and k are. For song 1, "Melody" (base 72,
      // step 5) at k = 2 gives (2 * 5 + 1 * 3) % 12 = 1, so pitch 73.
      const int pitch = base + ((k * step + i * 3) % 12);
      // The first note starts at once, the others 0x30 ticks after the release before them; each
      // note lasts 0x30 ticks as well.
      t += QByteArray(1, char(k == 0 ? 0 : 0x30)) + char(0x90 | channel) + char(pitch) + char(0x50);
      t += QByteArray::fromHex("30") + char(0x80 | channel) + char(pitch) + char(0x40);
    }
    return t;
  };
  const QByteArray end = QByteArray::fromHex("00ff2f00");
  const QByteArray melody = part("Melody", 0, 72, 5), bass = part("Bass", 1, 40, 7), chords = part("Chords", 2, 60, 2);
  if (i % 2 == 1)
    return smf(1, {tempotrack, melody + end, bass + end, chords + end});
  // Format 0: the three parts together, chords of a quarter one after the other.
  QByteArray one = QByteArray::fromHex("00ff510307a120");
  // For each step first the three notes on, then the three off. The events share one track, so
  // their order in the file is also their order in time.
  for (int k = 0; k < 24; ++k)
    for (const int on : {0x90, 0x80})
      for (int c = 0; c < 3; ++c) {
        // Repeats the bases and steps given to part() above: 72 and 5, 40 and 7, 60 and 2. Change
        // them in both places, or the songs of format 0 and of format 1 no longer have the same
        // tune.
        const int pitch = (c == 0 ? 72 : c == 1 ? 40 : 60) + ((k * (c == 0 ? 5 : c == 1 ? 7 : 2) + i * 3) % 12);
        // Only the first release of a step carries time, 0x30 ticks; the other five events come at
        // distance 0. So the three notes start together and end together, and the next step
        // follows without a rest.
        one += QByteArray(1, char(on == 0x80 && c == 0 ? 0x30 : 0)) + char(on | c) + char(pitch) + char(0x50);
      }
  return smf(0, {one + end});
}

// Note boxes as "track x,y wxh", top to bottom.
QStringList noterects(const std::vector<quavora::NoteBox>& found) {
  // Sorted in a copy because the order in which boxes are found is no part of what is tested.
  // Whole numbers print without decimals, so a box reads like "2 480,30 480x10".
  std::vector<quavora::NoteBox> sorted = found;
  std::sort(sorted.begin(), sorted.end(), [](const quavora::NoteBox& a, const quavora::NoteBox& b) {
    return std::make_pair(a.box.top(), a.box.left()) < std::make_pair(b.box.top(), b.box.left());
  });
  QStringList out;
  for (const quavora::NoteBox& b : sorted)
    out << QStringLiteral("%1 %2,%3 %4x%5").arg(b.track).arg(b.box.left()).arg(b.box.top()).arg(b.box.width()).arg(
               b.box.height());
  return out;
}

// The boxes of rollsong()'s notes in 960 by 80 pixels, G, E and C in the given tracks.
QStringList rollboxes(std::vector<int> tracks) {
  // tracks names the track of C, E and G in that order, while the result runs from the top down, G
  // first. The numbers: 192 ticks in 960 pixels are 5 pixels a tick, so a quarter of 96 ticks is
  // 480 wide. Pitches 67 to 60 are 8 rows of 10 pixels: G (67) at 0, E (64) at 30, C (60) at 70.
  return {QStringLiteral("%1 0,0 960x10").arg(tracks[2]), QStringLiteral("%1 480,30 480x10").arg(tracks[1]),
          QStringLiteral("%1 0,70 480x10").arg(tracks[0])};
}

// Waits, the event loop running, until the window has nothing in work or waiting.
bool waitidle(const MainWindow& w) {
  // convert() returns while files are still in work, so a test calls this before it looks at
  // outcomes. The window's own updates arrive through the event loop, which a plain sleep would
  // not run. False after two minutes; callers wrap it in QVERIFY.
  return QTest::qWaitFor([&] { return !w.converting(); }, 120000);
}

// The temporary outputs left in a folder.
QStringList temporaries(const QString& dir) {
  // QDir::Hidden is needed because the names begin with a dot; without it the list would be empty
  // even with files left behind. A folder that does not exist gives an empty list too.
  return QDir(dir).entryList({".quavora-*"}, QDir::Files | QDir::Hidden);
}

// A missing file gives a text that no song equals, so a comparison fails with something readable
// instead of an empty value. Its 9 bytes are also fewer than the 14 of a MIDI header, so a check
// for more than 14 bytes catches it.
QByteArray content(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Writes a format 1 file of about `megabytes` million bytes: a tempo track
// and 15 tracks of notes, one channel each, written piece by piece.
void writelargesong(const QString& path, int megabytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  // The tempo track and the 15 tracks of notes. The header written below states the same number in
  // hexadecimal, 0x0010, and has to follow any change here.
  const int tracks = 16;
  auto dword = [](quint32 v) {
    return QByteArray(1, char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
  };
  f.write(QByteArray("MThd") + dword(6) + QByteArray::fromHex("00010010") + QByteArray::fromHex("01e0"));
  f.write("MTrk" + dword(quint32(tempotrack.size())) + tempotrack);
  // How many 1 MiB pieces each note track gets, rounded down. For 400: 400,000,000 / 15 =
  // 26,666,666, and divided by 1,048,576 that is 25, so the file has about 393 million bytes of
  // notes. Below 16 megabytes the result is 0 and the tracks hold no notes.
  const qint64 pieces = qint64(megabytes) * 1000 * 1000 / (tracks - 1) / (1 << 20);
  for (int channel = 0; channel < tracks - 1; ++channel) {
    // A note of a quarter each, on and off: 8 bytes.
    const QByteArray note = QByteArray::fromHex("60903c4060803c00");
    // 131,072 notes of 8 bytes make exactly 1 MiB. As no note is cut at the end of a piece, pieces
    // can be written one after the other and still form a valid track.
    QByteArray piece;
    for (int i = 0; i < (1 << 20) / 8; ++i)
      piece.append(note);
    // The two status bytes of each note sit at offsets 1 and 5 and get this track's channel in
    // their low four bits. Done on the piece in memory, once per track, however many times it is
    // written.
    for (qsizetype at = 0; at < piece.size(); at += 8) {
      piece[at + 1] = char(0x90 | channel);
      piece[at + 5] = char(0x80 | channel);
    }
    const QByteArray end = QByteArray::fromHex("00ff2f00");
    // The length stands before the data, so it is worked out ahead from the number of pieces. For
    // 400 megabytes it is 25 * 1,048,576 + 4 = 26,214,404.
    f.write("MTrk" + dword(quint32(pieces * piece.size() + end.size())));
    for (qint64 i = 0; i < pieces; ++i)
      QVERIFY(f.write(piece) == piece.size());
    f.write(end);
  }
  // Brings out a write that failed late, such as on a full disk, before a test goes on with a file
  // that is too short.
  QVERIFY(f.flush());
}

// A thread's clock: the time, and how long the thread has waited for a
// processor (under the load of other programs), as the kernel tells it in
// its schedstat file (/proc/thread-self/schedstat for the calling thread).
struct Clock {
  // Only differences between two readings mean anything: wall comes from a steady clock with no
  // fixed start, and the other two count from the start of the thread.
  qint64 wall, waited, oncpu;  // nanoseconds
};
// For another thread, pass /proc/self/task/<its id>/schedstat; the default path would give the
// caller's own figures whatever thread was meant.
Clock threadclock(const QString& schedstat = QStringLiteral("/proc/thread-self/schedstat")) {
  // The two kernel figures start at 0 and stay so when the file cannot be read or parsed.
  // Differences of waited are then 0, and a gap is measured by the clock alone, waiting included.
  Clock c{std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count(),
          0, 0};
  // The time on a processor, then the time waiting for one.
  if (std::FILE* f = std::fopen(schedstat.toLocal8Bit().constData(), "r")) {
    long long oncpu = 0, waiting = 0;
    if (std::fscanf(f, "%lld %lld", &oncpu, &waiting) == 2) {
      c.waited = waiting;
      c.oncpu = oncpu;
    }
    std::fclose(f);
  }
  return c;
}

// How long the window's thread goes without answering a timer on its event
// loop, counting only its own doing: the time it waited for a processor is
// taken out.
class GapMeter {
 public:
  // The timer lives in the thread that makes the meter, so make it on the window's thread: a tick
  // that comes late is then a window that did not answer.
  GapMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock now = threadclock();
      // If 40 ms passed since the last tick and the thread stood in line for a processor during 30
      // of them, 10 ms count. The timer's own 5 ms are part of a gap, so a window that answers at
      // once still shows about 5.
      longest_ = std::max(longest_, (now.wall - last_.wall) - (now.waited - last_.waited));
      last_ = now;
    });
    // Read before the timer starts, so that the first gap counts from here and not from an empty
    // Clock.
    last_ = threadclock();
    timer_.start();
  }
  // The longest gap so far, in milliseconds.
  qint64 longest() const { return longest_ / 1000000; }

 private:
  QTimer timer_;
  Clock last_{};
  qint64 longest_ = 0;
};

// What the info pane shows once it has read its files (off the window's thread).
QString paneshown(const MainWindow& w) {
  // An empty pane means that the reading is not back yet, so tests must not read the text right
  // after choosing a row. On a timeout the result is empty and the caller's comparison fails.
  if (!QTest::qWaitFor([&] { return !w.infopane()->toPlainText().isEmpty(); }, 120000))
    return {};
  return w.infopane()->toPlainText();
}

// Asks for the given folder, as a person would in the folder dialog.
MainWindow::FolderChooser folder(const QString& path) {
  // Ignores the folder it is handed and answers with the path at once, so no dialog opens.
  return [path](const QString&) { return std::optional<QString>(path); };
}

}  // namespace

// QTest runs the private slots one by one in the order they are declared; a slot ending in _data
// supplies rows for the one of the same name. init() runs before each of them and clears the
// stored options, so a test that wants remembered settings has to make them itself with an earlier
// window. A failed check returns from the slot, so steps after it, such as putting a variable
// back, are not reached.
class TestWindow : public QObject {
  Q_OBJECT

 private slots:
  void CaptionIsBaseTitleAtStart() {
    MainWindow w("/nonexistent");
    QCOMPARE(w.windowTitle(), QStringLiteral("Midi File Converter 1 to 0 and 0 to 1 - Version 1.5"));
  }

  void MenuHoldsOpenFolderExitThenSeparatorWithTheUsualShortcuts() {
    // The braces name in order the chooser of files, the converter, the notifier, the chooser of
    // the output folder, the number of files in work at once and the chooser for Open Folder. An
    // empty chooser of files leaves the real dialog in use, and an empty converter the real
    // conversion.
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr});
    const QList<QAction*> top = w.menuBar()->actions();
    QCOMPARE(top.size(), 4);  // &File, &Options, &Edit, &Help
    QCOMPARE(top[0]->text(), QStringLiteral("&File"));
    const QList<QAction*> items = top[0]->menu()->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QStringLiteral("&Open Midi File"));
    // The number of the command, kept in the action's data; tests written with cmd_ names would
    // not notice if it changed.
    QCOMPARE(items[0]->data().toInt(), 101);
    QCOMPARE(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(items[1]->text(), QStringLiteral("Open &Folder..."));
    QCOMPARE(items[1], w.action(quavora::cmd_openfolder));
    QVERIFY(items[1]->shortcuts().isEmpty());
    QCOMPARE(items[2]->text(), QStringLiteral("E&xit"));
    QCOMPARE(items[2]->data().toInt(), 105);
    QCOMPARE(items[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QVERIFY(items[3]->isSeparator());
    QVERIFY(!top[0]->menu()->separatorsCollapsible());  // shown, not collapsed
    for (QAction* a : items) {
      QVERIFY(a->isEnabled());
      QVERIFY(!a->isChecked());
    }
  }

  void CaptionShowsTitleOfLatestChoice() {
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/some/where/FIRST.MID", "/else/second.mid"}), leftalone, &boxes});
    w.action(quavora::cmd_open)->trigger();
    QCOMPARE(w.windowTitle(), base + " - FIRST.MID");
    // The same command as the menu's action. It comes back only when the chosen files are done, so
    // results can be checked directly after it, unlike convert(), which needs waitidle().
    w.openmidifile();
    QCOMPARE(w.windowTitle(), base + " - second.mid");
  }

  void ListSortsWithoutRegardToCaseAndAFileAddedAgainKeepsOneRow() {
    Recorder boxes;
    // Six choices, five rows: /d/b.mid comes first and again as the fifth. Its row is replaced by
    // a new one behind /e/B.MID, which is why "B.MID" is expected before "b.mid" although b.mid
    // was chosen first.
    MainWindow w("/nonexistent",
                 {choosing({"/d/b.mid", "/d/C.MID", "/d/a.mid", "/e/B.MID", "/d/b.mid", "/d/Z.MID"}), leftalone, &boxes});
    for (int i = 0; i < 6; ++i)
      w.openmidifile();
    // Case-sensitive sorting would put C, B and Z before the small letters;
    // /d/b.mid added again replaces its row, /e/B.MID is another file.
    QCOMPARE(entries(w), (QStringList{"a.mid", "B.MID", "b.mid", "C.MID", "Z.MID"}));  // equal names in the order queued
    // Songs of one name from two folders show their folders.
    const QAbstractItemModel* shown = w.table()->model();
    // The names alone cannot tell whether row 1 is the file from /e or the one from /d; the tool
    // tip holds the full path.
    QCOMPARE(shown->index(1, quavora::col_name).data(Qt::ToolTipRole).toString(), QStringLiteral("/e/B.MID"));
    QCOMPARE(shown->index(2, quavora::col_name).data(Qt::ToolTipRole).toString(), QStringLiteral("/d/b.mid"));
    QVERIFY(boxes.boxes.empty());
  }

  void CancelChangesNothing() {
    QTemporaryDir root;
    int conversions = 0;
    Recorder boxes;
    MainWindow w(root.path().toStdString(),
                 {choosing({"/d/song.mid"}),
                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                    ++conversions;
                    return leftalone(p);
                  },
                  &boxes});
    w.openmidifile();
    const QString caption = w.windowTitle();
    const QStringList list = entries(w);
    const QString log = w.editarea()->toPlainText();
    // choosing() was given one path, so this second call gets an empty list. Caption, rows and log
    // are compared with what they were after the first file, not with an empty window.
    w.openmidifile();  // the chooser is exhausted: cancelled
    QCOMPARE(conversions, 1);
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(entries(w), list);
    QCOMPARE(w.editarea()->toPlainText(), log);
    // The file was left alone, so not even an empty FORMAT0 or FORMAT1 folder may have been made.
    QVERIFY(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QVERIFY(boxes.boxes.empty());
  }

  void BusyCursorWhileConvertingRestoredAfter_data() {
    QTest::addColumn<bool>("throws");
    QTest::newRow("conversion returns") << false;
    QTest::newRow("conversion throws") << true;
  }
  void BusyCursorWhileConvertingRestoredAfter() {
    QFETCH(bool, throws);
    // Stays empty if the converter did not run or found no override cursor; comparing with an
    // optional tells that apart from a wrong shape.
    std::optional<Qt::CursorShape> during;
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/d/song.mid"}),
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                    if (const QCursor* c = QApplication::overrideCursor())
                                      during = c->shape();
                                    if (throws)
                                      throw std::runtime_error("out of memory");
                                    return leftalone(p);
                                  },
                                  &boxes});
    w.openmidifile();
    QCOMPARE(during, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // An exception out of a converter must not reach the event loop. The window turns it into a
    // failure box with the exception's text, and the cursor is put back on that path as well; when
    // the conversion returns, being left alone shows no box.
    QCOMPARE(boxes.boxes.size(), size_t(throws ? 1 : 0));
    if (throws)
      QVERIFY(boxes.boxes[0].text.contains("out of memory"));
  }

  void LeftAloneShowsNoBoxButTheLogSaysWhy() {
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/d/song.mid"}), leftalone, &boxes});
    w.openmidifile();
    QVERIFY(boxes.boxes.empty());
    // describe() gives the log's wording, so the test follows changes of the text but insists that
    // the outcome is written as exactly one line.
    QCOMPARE(loglines(w), QStringList{QString::fromStdString(quavora::describe(leftalone("/d/song.mid")))});
  }

  void FailedConversionShowsErrorBoxAndWindowStaysUsable() {
    Recorder boxes;
    int calls = 0;
    MainWindow w("/nonexistent", {choosing({"/d/broken.mid", "/d/good.mid"}),
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                    Outcome o = leftalone(p);
                                    // Only the first call fails. The second shows that the failure
                                    // left nothing behind: no further box, a new caption, and a
                                    // row for each of the two files.
                                    if (calls++ == 0) {
                                      o.kind = Outcome::failed;
                                      o.reason = "track 2 ends inside an event at byte 77";
                                    }
                                    return o;
                                  },
                                  &boxes});
    w.openmidifile();
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("failure"));
    QVERIFY(boxes.boxes[0].text.contains("/d/broken.mid"));
    QVERIFY(boxes.boxes[0].text.contains("track 2 ends inside an event at byte 77"));
    QVERIFY(loglines(w).value(0).contains("track 2 ends inside an event at byte 77"));

    w.openmidifile();
    QCOMPARE(calls, 2);
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(w.windowTitle(), base + " - good.mid");
    QCOMPARE(entries(w), (QStringList{"broken.mid", "good.mid"}));
    QCOMPARE(loglines(w).size(), 2);
  }

  void ChosenFileIsConvertedUnderTheRootWithItsNotice_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    // The columns are the input, then the folder, format and number of tracks expected of the
    // output. The two tracks of the format 1 input come out as 1, and the single track of the
    // format 0 input as 2.
    QTest::newRow("format 1 merged") << smf(1, {tempotrack, notetrack}) << "FORMAT0" << 0 << 1 << "Quavora 1 to 0"
                                     << "The converted Midi File is in the \\FORMAT0 directory";
    QTest::newRow("format 0 split") << smf(0, {notetrack}) << "FORMAT1" << 1 << 2 << "Quavora 0 to 1"
                                    << "The converted Midi File is in the \\FORMAT1 directory";
  }
  void ChosenFileIsConvertedUnderTheRootWithItsNotice() {
    QFETCH(QByteArray, file);
    QFETCH(QString, folder);
    QFETCH(int, format);
    QFETCH(int, tracks);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QTemporaryDir songs, root;
    makefile(songs.filePath("song.mid"), file);
    const QString here = QDir::currentPath();
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({songs.filePath("song.mid")}), {}, &boxes});
    w.openmidifile();

    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("notice"));
    QCOMPARE(boxes.boxes[0].caption, caption);
    QCOMPARE(boxes.boxes[0].text, text);
    const QString out = root.filePath(folder + "/song.mid");
    QFile f(out);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(out));
    // The header chunk alone: the format is in bytes 8 and 9 and the number of tracks in bytes 10
    // and 11, high byte first. A split of 2 tracks has 00 02 there, so 0 * 256 + 2.
    const QByteArray head = f.read(14);
    QCOMPARE(head.left(4), QByteArray("MThd"));
    QCOMPARE(int(head[9]), format);
    QCOMPARE(int(uchar(head[10])) * 256 + int(uchar(head[11])), tracks);
    QCOMPARE(loglines(w).size(), 1);
    QVERIFY2(loglines(w)[0].contains(out), qPrintable(loglines(w)[0]));
    QCOMPARE(QDir::currentPath(), here);  // the conversion came back from the file's folder
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void RealFileFromDebianIsMerged() {
    // Sorted by name, so the same song is taken on each run. Where the package is not installed
    // the list is empty and the test is skipped, not failed.
    const QStringList found = QDir("/usr/share/games/openttd/baseset/openmsx").entryList({"*.mid"}, QDir::Files, QDir::Name);
    if (found.isEmpty())
      QSKIP("openttd-openmsx is not installed");
    QTemporaryDir root;
    const QString path = "/usr/share/games/openttd/baseset/openmsx/" + found.first();
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({path}), {}, &boxes});
    w.openmidifile();
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Quavora 1 to 0"));
    // More than the 14 bytes of a header, so tracks were written as well.
    QVERIFY(QFileInfo(root.filePath("FORMAT0/" + found.first())).size() > 14);
  }

  void FailedRealConversionShowsErrorBoxAndNextFileConverts_data() {
    QTest::addColumn<QByteArray>("file");  // empty: the name names no file
    QTest::newRow("name that names no file") << QByteArray();
    QByteArray cut = smf(1, {tempotrack, notetrack});
    // Cuts inside the last track: its header still announces 12 bytes, but 7 are left.
    cut.chop(5);
    QTest::newRow("file ends inside a track") << cut;
  }
  void FailedRealConversionShowsErrorBoxAndNextFileConverts() {
    QFETCH(QByteArray, file);
    QTemporaryDir songs, root;
    if (!file.isEmpty())
      makefile(songs.filePath("bad.mid"), file);
    makefile(songs.filePath("good.mid"), smf(1, {tempotrack, notetrack}));
    Recorder boxes;
    MainWindow w(root.path().toStdString(),
                 {choosing({songs.filePath("bad.mid"), songs.filePath("good.mid")}), {}, &boxes});
    w.openmidifile();
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("failure"));
    QVERIFY2(boxes.boxes[0].text.contains(songs.filePath("bad.mid")), qPrintable(boxes.boxes[0].text));
    QVERIFY(loglines(w).value(0).contains("failed"));
    // A conversion that breaks off must not leave a partial song under the name of the output.
    QVERIFY(!QFile::exists(root.filePath("FORMAT0/bad.mid")));
    QVERIFY(QApplication::overrideCursor() == nullptr);

    w.openmidifile();
    QCOMPARE(boxes.boxes.size(), size_t(2));
    QCOMPARE(boxes.boxes[1].caption, QStringLiteral("Quavora 1 to 0"));
    QVERIFY(QFile::exists(root.filePath("FORMAT0/good.mid")));
    QCOMPARE(entries(w), (QStringList{"bad.mid", "good.mid"}));
  }

  void NoticeIsInformationBoxWithOneOk() {
    BoxNotifier boxes;
    SeenBox seen;
    // Armed first; the notice() call below does not return until this has closed the box.
    closenextbox(seen);
    QApplication::setOverrideCursor(Qt::WaitCursor);  // as while a conversion runs
    boxes.notice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
    // The box shows an arrow while it is open and takes away only its own override. The wait
    // cursor of the running conversion, set here by the test, has to be back on top afterwards.
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(seen.title, QStringLiteral("Quavora 1 to 0"));
    QCOMPARE(seen.text, QStringLiteral("The converted Midi File is in the \\FORMAT0 directory"));
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okbutton);
    QVERIFY(seen.applicationmodal);
    QCOMPARE(seen.cursor, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
  }

  void FailureIsCriticalBoxWithOneOk() {
    BoxNotifier boxes;
    SeenBox seen;
    closenextbox(seen);
    boxes.failure("Quavora", "The Midi File x.mid could not be converted:\nreason");
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, QStringLiteral("The Midi File x.mid could not be converted:\nreason"));
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okbutton);
  }

  void AssertionReportIsStopBoxTitledAssertionFailed() {
    SeenBox seen;
    closenextbox(seen);
    quavora::assertionbox("Expression channel >= 0 && channel < 16, File midiwrite.cpp, Line 42\n");
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.title, QStringLiteral("ASSERTION FAILED"));
    QCOMPARE(seen.text, QStringLiteral("Expression channel >= 0 && channel < 16, File midiwrite.cpp, Line 42\n"));
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.applicationmodal);
  }

  void FailedAssertionShowsItsBoxThenEndsTheProgramAbnormally() {
    QProcess child;
    // Starts this same test program. main() sees the variable set below and runs assertionchild()
    // instead of the tests, so the abort ends the child and not the test run.
    child.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUAVORA_TEST_ASSERTION", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // Runs in the child process after the fork and before the program is started, so the limit on
    // core files does not change for the tests themselves.
    child.setChildProcessModifier([] {
      const rlimit nocore{0, 0};  // the abort is expected; no core file
      ::setrlimit(RLIMIT_CORE, &nocore);
    });
    child.start();
    QVERIFY(child.waitForFinished(60000));
    // The abort ends the child by a signal, which QProcess reports as a crash. Had the assertion
    // held, assertionchild() would return 0 and this would be a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    // __FILE__ fits because the failing assertion is in this same source file. The two positions
    // are compared below: the box has to be reported before the message of the termination.
    const qsizetype box = err.indexOf("box: ASSERTION FAILED | Expression 1 + 1 == three, File " __FILE__ ", Line ");
    const qsizetype end = err.indexOf("ABNORMAL PROGRAM TERMINATION");
    QVERIFY2(box >= 0 && end > box, qPrintable(err));
  }

  void ChooserOffersEveryMidiNameFirstThenMidiFilesThenAllFiles() {
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    QFileDialog& d = chooser.dialog();
    QCOMPARE(d.nameFilters(),
             (QStringList{"MIDI Songs (*.mid *.midi *.kar *.rmi *.smf)", "MIDI Files (*.MID)", "All Files (*.*)"}));
    QCOMPARE(d.selectedNameFilter(), QStringLiteral("MIDI Songs (*.mid *.midi *.kar *.rmi *.smf)"));
    QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(d.viewMode(), QFileDialog::Detail);
    QVERIFY(d.width() >= 800 && d.height() >= 480);
    // The dialog has two views, one for the list and one for the details, and shows one at a time.
    // Both must allow several files to be chosen, whichever a person switches to.
    for (auto* view : d.findChildren<QAbstractItemView*>())
      if (view->objectName() == QStringLiteral("listView") || view->objectName() == QStringLiteral("treeView"))
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
  }

  void ChooserMatchesCaseInsensitivelyAndAllFilesListsNamesWithoutDot() {
    QTemporaryDir dir;
    for (const char* name : {"song.mid", "LOUD.MID", "Mixed.Mid", "notes.txt", "README", "long.MIDI", "sing.Kar",
                             "wrapped.rmi", "plain.SMF"})
      makefile(dir.filePath(name));
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    QFileDialog& d = chooser.dialog();
    d.setDirectory(dir.path());
    d.show();
    // The dialog reads the folder in the background, so the names appear a little after show(); a
    // plain comparison could still find an empty list.
    QTRY_COMPARE(listed(d), (QStringList{"LOUD.MID", "Mixed.Mid", "long.MIDI", "plain.SMF", "sing.Kar", "song.mid",
                                         "wrapped.rmi"}));

    // As a person does: the filter box, one step down, then another.
    auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(d.selectedNameFilter(), QStringLiteral("MIDI Files (*.MID)"));
    // The pattern *.MID matches without regard to case but not by beginning: long.MIDI, listed
    // under the first filter, is gone here along with the other extensions.
    QTRY_COMPARE(listed(d), (QStringList{"LOUD.MID", "Mixed.Mid", "song.mid"}));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(d.selectedNameFilter(), QStringLiteral("All Files (*.*)"));
    QTRY_COMPARE(listed(d), (QStringList{"LOUD.MID", "Mixed.Mid", "README", "long.MIDI", "notes.txt", "plain.SMF",
                                         "sing.Kar", "song.mid", "wrapped.rmi"}));
    d.hide();
  }

  void ChooserAddsMidToNameWithoutDotThatNamesNoFile_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    // Only the first row gets the extension. README has no dot either but names a file that is
    // there, and a name with a dot is taken as typed even though no such file exists, so the
    // chooser hands over names of missing files.
    QTest::newRow("no such name") << "tune" << "tune.MID";
    QTest::newRow("an existing file without a dot") << "README" << "README";
    QTest::newRow("a name with an extension") << "tune.mid" << "tune.mid";
  }
  void ChooserAddsMidToNameWithoutDotThatNamesNoFile() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    makefile(dir.filePath("README"));
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    chooser.dialog().setDirectory(dir.path());
    onnextdialog([&](QFileDialog& d) { typeandaccept(d, typed); });
    // Compared with the canonical path, because the temporary folder may be reached through a
    // symbolic link while the dialog gives back the resolved one.
    QCOMPARE(chooser.choose(), QStringList{QDir(dir.path()).canonicalPath() + "/" + chosen});
  }

  void ChooserStartsNextTimeInTheFolderOfTheLastChoice() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("songs"));
    const QString folder = QDir(dir.filePath("songs")).canonicalPath();
    makefile(folder + "/tune.mid");
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    chooser.dialog().setDirectory(dir.path());
    // The dialog starts in the parent folder and the full path is typed, so the folder remembered
    // has to come from the file chosen and not from where the dialog was.
    onnextdialog([&](QFileDialog& d) { typeandaccept(d, folder + "/tune.mid"); });
    QCOMPARE(chooser.choose(), QStringList{folder + "/tune.mid"});

    QString startedin, offered;
    onnextdialog([&](QFileDialog& d) {
      startedin = d.directory().canonicalPath();
      offered = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      // Cancelled after its state was noted, and choose() then gives an empty list. The name field
      // is expected to offer the last file without its folder.
      d.reject();
    });
    QCOMPARE(chooser.choose(), QStringList());
    QCOMPARE(startedin, folder);
    QCOMPARE(offered, QStringLiteral("tune.mid"));
  }

  void OpenCommandUsesTheRealDialog() {
    QTemporaryDir dir;
    makefile(dir.filePath("Tune.mid"));
    std::string converted;
    Recorder boxes;
    MainWindow w("/nonexistent", {{},
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                    converted = p;
                                    return leftalone(p);
                                  },
                                  &boxes});
    // Set up before openmidifile(), which opens the dialog and waits in it.
    onnextdialog([&](QFileDialog& d) { typeandaccept(d, dir.filePath("Tune.mid")); });
    w.openmidifile();
    QCOMPARE(QString::fromStdString(converted), dir.filePath("Tune.mid"));
    QCOMPARE(w.windowTitle(), base + " - Tune.mid");
    QCOMPARE(entries(w), QStringList{"Tune.mid"});
  }

  // Each test starts from nothing remembered.
  void init() { QSettings().clear(); }

  void FirstStartShowsHowToBeginInTheEmptyTable() {
    MainWindow w("/srv/music", {choosing({}), leftalone, nullptr, {}});
    QVERIFY(w.editarea()->toPlainText().isEmpty());
    QCOMPARE(w.files()->rowCount(), 0);
    // Shown in the empty table only; it spells out both result folders for the root given to this
    // window.
    QCOMPARE(w.table()->placeholder(),
             QStringLiteral("Choose File > Open Midi File, or drop MIDI files or folders here. Results go to "
                            "/srv/music/FORMAT0 and /srv/music/FORMAT1."));
    QVERIFY(w.folderlabel()->text().contains("/srv/music"));
    QVERIFY(w.progressbar()->isHidden());
    QVERIFY(w.cancelbutton()->isHidden());
  }

  void OptionsMenuFollowsFileWithFolderKeepLengthRepairAndDirection() {
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr, {}});
    const QList<QAction*> top = w.menuBar()->actions();
    QCOMPARE(top.size(), 4);
    QCOMPARE(top[1]->text(), QStringLiteral("&Options"));
    QList<QAction*> items = top[1]->menu()->actions();
    QCOMPARE(items.size(), 4);
    // The group of directions, one choice checked: by the file at first.
    QCOMPARE(items[3]->text(), QStringLiteral("Convert &To"));
    QVERIFY(items[3]->menu() != nullptr);
    const QList<QAction*> to = items[3]->menu()->actions();
    QCOMPARE(to.size(), 3);
    const QStringList texts = {"Format 0 and Format 1 (by the &file)", "Format &0 Only", "Format &1 Only"};
    const quavora::Command commands[] = {quavora::cmd_tobyformat, quavora::cmd_toformat0, quavora::cmd_toformat1};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(to[i]->text(), texts[i]);
      QCOMPARE(to[i], w.action(commands[i]));
      QVERIFY(to[i]->isCheckable());
      // Only the first entry, by the file's own format, is checked at the start. The exclusive
      // group tested next is what makes a choice of one uncheck the others.
      QCOMPARE(to[i]->isChecked(), i == 0);
      QVERIFY(to[i]->actionGroup() != nullptr && to[i]->actionGroup()->isExclusive());
      QVERIFY(to[i]->shortcuts().isEmpty());
    }
    // The submenu has been checked above; what remains are the three plain entries, tested for
    // their texts and commands and for having no shortcut.
    items.removeLast();
    QCOMPARE(items[0]->text(), QStringLiteral("Output &Folder..."));
    QCOMPARE(items[0], w.action(quavora::cmd_outputfolder));
    QVERIFY(!items[0]->isCheckable());
    QCOMPARE(items[1]->text(), QStringLiteral("&Keep Song Length"));
    QCOMPARE(items[1], w.action(quavora::cmd_keeplength));
    QCOMPARE(items[2]->text(), QStringLiteral("&Repair Damaged Files"));
    QCOMPARE(items[2], w.action(quavora::cmd_repair));
    for (QAction* a : {items[1], items[2]}) {
      QVERIFY(a->isCheckable());
      QVERIFY(!a->isChecked());
    }
    for (QAction* a : items)
      QVERIFY(a->shortcuts().isEmpty());
  }

  void RootComesFromTheOptionElseTheEnvironment_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("root");
    QTest::newRow("--root wins") << "/given" << "/from/env" << "/given";
    QTest::newRow("$QUAVORA_ROOT") << "" << "/from/env" << "/from/env";
    QTest::newRow("neither: the remembered folder") << "" << "" << "";
  }
  void RootComesFromTheOptionElseTheEnvironment() {
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, root);
    const QByteArray saved = qgetenv("QUAVORA_ROOT");
    // For the last row this sets the variable to an empty text instead of removing it: an empty
    // value counts as none given, and the root is left empty for the window to fill in.
    qputenv("QUAVORA_ROOT", environment.toUtf8());
    QStringList args{"quavora"};
    if (!option.isEmpty())
      args << "--root" << option;
    const quavora::Arguments read = quavora::readarguments(args);
    // Put back before the comparisons, since a failing QCOMPARE returns at once and would leave
    // the changed value to the later tests.
    qputenv("QUAVORA_ROOT", saved);
    QCOMPARE(QString::fromStdString(read.root), root);
    QVERIFY(read.files.isEmpty());
  }

  void FileArgumentsAreConvertedAtStartOneAfterAnother() {
    QTemporaryDir songsdir, rootdir;
    const QString songs = QDir(songsdir.path()).canonicalPath();
    const QString root = QDir(rootdir.path()).canonicalPath();
    makefile(songs + "/one.mid", smf(1, {tempotrack, notetrack}));
    QVERIFY(QDir(songs).mkpath("album/disc"));
    makefile(songs + "/album/two.mid", smf(0, {notetrack}));
    makefile(songs + "/album/disc/three.MID", smf(1, {tempotrack, notetrack}));
    makefile(songs + "/album/cover.txt", "not a song");
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(songs));  // relative arguments are taken from here
    // Read while the working folder is songs, then the old folder is restored. The window converts
    // later, from another folder, so the relative names have to be made absolute here already. A
    // folder stays one entry; it is searched only by convert().
    const quavora::Arguments args = quavora::readarguments({"quavora", "--root", root, "one.mid", "album"});
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(QString::fromStdString(args.root), root);
    QCOMPARE(args.files, (QStringList{songs + "/one.mid", songs + "/album"}));

    Recorder boxes;
    MainWindow w(args.root, {choosing({}), {}, &boxes, {}});
    w.convert(args.files);
    QVERIFY(waitidle(w));
    // No box between the files: one summary at the end.
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("summary"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("3 converted, 0 left alone, 0 failed"));
    QCOMPARE(boxes.boxes[0].output, root);  // both FORMAT0 and FORMAT1 were written
    QVERIFY(boxes.boxes[0].details.isEmpty());
    QCOMPARE(entries(w), (QStringList{"one.mid", "three.MID", "two.mid"}));
    // In the order of the names shown: one.mid and three.MID are of format 1 and merged, two.mid
    // is of format 0 and split.
    QCOMPARE(entries(w, quavora::col_change), (QStringList{"1 → 0", "1 → 0", "0 → 1"}));
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"converted", "converted", "converted"}));
    const QStringList outputs = entries(w, quavora::col_output);
    QCOMPARE(outputs[0], root + "/FORMAT0/one.mid");
    QVERIFY2(outputs[1].startsWith(root + "/FORMAT0/") && outputs[1].endsWith("/three.MID"), qPrintable(outputs[1]));
    QVERIFY2(outputs[2].startsWith(root + "/FORMAT1/") && outputs[2].endsWith("/two.mid"), qPrintable(outputs[2]));
    for (const QString& out : outputs)
      QVERIFY2(QFileInfo(out).size() > 14, qPrintable(out));
    // The file taken up last. The songs of a folder are taken in the order of their paths, so
    // album/disc/three.MID comes before album/two.mid.
    QCOMPARE(w.windowTitle(), base + " - two.mid");
    const QStringList lines = loglines(w);
    QCOMPARE(lines.size(), 4);  // a line per file, then the summary
    for (const QString& out : outputs)
      QVERIFY2(lines.filter(QRegularExpression(": .*" + QRegularExpression::escape(out) + "$")).size() == 1,
               qPrintable(lines.join('\n')));  // the full output path
    QCOMPARE(lines[3], QStringLiteral("3 converted, 0 left alone, 0 failed"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void DroppedFilesAndFoldersAreConverted() {
    QTemporaryDir songsdir;
    const QString songs = QDir(songsdir.path()).canonicalPath();
    makefile(songs + "/loose.mid");
    QVERIFY(QDir(songs).mkpath("folder/sub"));
    makefile(songs + "/folder/b.mid");
    makefile(songs + "/folder/sub/a.kar");
    makefile(songs + "/folder/.hidden.mid");
    makefile(songs + "/folder/notes.txt");
    std::vector<std::string> converted;
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}),
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                    // The plain vector needs no lock here: the window is limited
                                    // to one file at a time, and the test reads it only after
                                    // waitidle(). With several jobs the pushes would come from
                                    // different threads.
                                    converted.push_back(p);
                                    return leftalone(p);
                                  },
                                  &boxes, {}, 1});  // one at a time: the order they start in is the order seen
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(songs + "/loose.mid"), QUrl::fromLocalFile(songs + "/folder")});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A drop only starts the work, as convert() does, hence the waitidle() below. The text file
    // and the song whose name starts with a dot are expected to be passed over.
    QApplication::sendEvent(&w, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(waitidle(w));
    const std::vector<std::string> want{(songs + "/loose.mid").toStdString(), (songs + "/folder/b.mid").toStdString(),
                                        (songs + "/folder/sub/a.kar").toStdString()};
    // The loose file as dropped first, then the folder's songs, with b.mid before the subfolder's
    // a.kar. The table below shows the same three sorted by name.
    QCOMPARE(converted, want);
    QCOMPARE(entries(w), (QStringList{"a.kar", "b.mid", "loose.mid"}));
  }

  void DragWithoutFilesIsRefused() {
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr, {}});
    QMimeData mime;
    mime.setText("some text");
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Makes the event start as refused, so that it could only be accepted by the window's doing.
    enter.ignore();
    QApplication::sendEvent(&w, &enter);
    QVERIFY(!enter.isAccepted());
  }

  void SeveralFilesChosenInTheDialogAreConvertedInOrder_data() {
    QTest::addColumn<bool>("typed");
    QTest::newRow("typed as \"b.mid\" \"a.mid\"") << true;
    QTest::newRow("selected in the list") << false;
  }
  void SeveralFilesChosenInTheDialogAreConvertedInOrder() {
    QFETCH(bool, typed);
    QTemporaryDir songsdir;
    const QString songs = QDir(songsdir.path()).canonicalPath();
    for (const char* name : {"a.mid", "b.mid", "c.mid"})
      makefile(songs + "/" + name);
    std::vector<std::string> converted;
    Recorder boxes;
    MainWindow w("/nonexistent", {{},
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                    converted.push_back(p);
                                    return leftalone(p);
                                  },
                                  &boxes, {}, 1});  // one at a time: the order they start in is the order seen
    onnextdialog([&](QFileDialog& d) {
      // Set inside the step, when the window's own dialog is already open; the test has no other
      // hold on it.
      d.setDirectory(songs);
      if (typed) {
        // Several names in quotes, as the dialog itself writes them. They are converted in the
        // order typed, b.mid first, not in the order of the list.
        typeandaccept(d, "\"b.mid\" \"a.mid\"");
        return;
      }
      // Selecting before the folder has been read would find no rows, and Open would stay
      // disabled.
      QTRY_COMPARE(listed(d), (QStringList{"a.mid", "b.mid", "c.mid"}));
      auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        // Added to the selection row by row without clearing what is there, so a.mid and c.mid end
        // up chosen with b.mid between them left out.
        if (index.data().toString() != "b.mid")  // a.mid and c.mid, as with Ctrl and a click
          view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
      auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QVERIFY(box && box->button(QDialogButtonBox::Open)->isEnabled());
      box->button(QDialogButtonBox::Open)->click();
    });
    w.openmidifile();
    const std::vector<std::string> want =
        typed ? std::vector<std::string>{(songs + "/b.mid").toStdString(), (songs + "/a.mid").toStdString()}
              : std::vector<std::string>{(songs + "/a.mid").toStdString(), (songs + "/c.mid").toStdString()};
    QCOMPARE(converted, want);
    QCOMPARE(w.windowTitle(), base + (typed ? " - a.mid" : " - c.mid"));
    QCOMPARE(loglines(w).size(), 3);  // a line per file, then the summary
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("0 converted, 2 left alone, 0 failed"));
  }

  void WindowKeepsWorkingWhileALongSplitRuns() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("long.mid"), longsong());
    Recorder boxes;
    Gate gate;
    MainWindow w(root.path().toStdString(), {choosing({songs.filePath("long.mid")}), heldhalfway(gate), &boxes, {}});
    w.show();
    // The waiting for exposure comes first because drawing a window for the first time takes a
    // while and would otherwise fall into the conversion that is being watched.
    QVERIFY(QTest::qWaitForWindowExposed(&w));  // painted before the conversion starts
    int ticks = 0, midway = -1;
    bool busy = false;
    QString shown;
    QTimer timer;
    timer.setInterval(10);
    // The timer belongs to the window's thread, so each tick counted while converting() is true
    // shows that this thread was free. The gate opens only after two ticks, a percent strictly
    // between 0 and 100 and the wait cursor have been seen, which keeps a fast machine from
    // finishing the song before the window could show anything.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!w.converting())
        return;
      ++ticks;
      const int value = w.progressbar()->value();
      if (w.progressbar()->isVisible() && value > 0 && value < 100) {
        midway = value;
        shown = w.progressbar()->text();
      }
      if (const QCursor* c = QApplication::overrideCursor())
        busy = busy || c->shape() == Qt::WaitCursor;
      // Held half way until the window has been seen at work.
      if (gate.waiting(0) && ticks >= 2 && midway > 0 && busy)
        gate.open(1);
    });
    timer.start();
    w.openmidifile();  // returns once converted: the timer fires meanwhile
    timer.stop();
    // Checked again after the run: had the conversion not gone through the gate, nothing would
    // have ensured these values.
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QVERIFY(midway > 0);
    // The run's bytes follow its files: the file's size is known.
    QVERIFY2(shown.startsWith("long.mid: ") && shown.contains("% (0 of 1 files done, ") && shown.endsWith(")"),
             qPrintable(shown));
    QVERIFY(busy);
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Quavora 0 to 1"));
    // The song had 30 MiB of notes; less than 20 would mean that a good part was lost.
    QVERIFY(QFileInfo(root.filePath("FORMAT1/long.mid")).size() > 20 * 1024 * 1024);
    QVERIFY(w.progressbar()->isHidden());
    QVERIFY(w.cancelbutton()->isHidden());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void ProgressBarShowsThePercentAndFilesDoneOfTotal_data() {
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QString>("first");  // a.mid at 40%
    // The mean of both files: alone in work, a.mid at 40 and b.mid at 0 give 20. With two jobs
    // both stand at 40, which makes 40. Once a.mid is done, 100 and 40 give the 70 expected
    // further down, in both rows.
    QTest::newRow("one at a time") << 1 << "a.mid: 20% (0 of 2 files done)";  // b.mid waits
    QTest::newRow("two at once") << 2 << "a.mid: 40% (0 of 2 files done)";    // b.mid at 40% too
  }
  void ProgressBarShowsThePercentAndFilesDoneOfTotal() {
    QFETCH(int, jobs);
    QFETCH(QString, first);
    Gate gate;
    Recorder boxes;
    // The files' sizes are unknown: each counts alike, the part done of the
    // run is the mean of the files' percents.
    MainWindow w("/nonexistent", {choosing({}),
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier& n) {
                                    // Numbered by name, not by arrival, because with two jobs
                                    // either file can reach the gate first, and open(1) must let
                                    // a.mid go.
                                    const int mine = p == "/d/a.mid" ? 0 : 1;
                                    // Reported before the gate holds the file, so the percent is
                                    // on its way to the window while the conversion stands still.
                                    n.progress(40);
                                    gate.pass(mine, n);
                                    return leftalone(p);
                                  },
                                  &boxes, {}, jobs});
    w.convert({"/d/a.mid", "/d/b.mid"});
    QVERIFY(!w.progressbar()->isHidden());
    QVERIFY(!w.cancelbutton()->isHidden());
    QTRY_COMPARE(w.progressbar()->text(), first);
    QVERIFY(!w.filebar()->isHidden());
    gate.open(1);
    QTRY_COMPARE(w.progressbar()->text(), QStringLiteral("b.mid: 70% (1 of 2 files done)"));
    QCOMPARE(w.filebar()->text(), QStringLiteral("b.mid: 40%"));  // the file's own part
    gate.open(2);
    QVERIFY(waitidle(w));
    QVERIFY(w.progressbar()->isHidden());
    QVERIFY(w.filebar()->isHidden());
  }

  void CancelRemovesTheTemporaryFileAndKeepsAnOlderOutput() {
    QTemporaryDir songs, rootdir;
    const QString root = rootdir.path();
    makefile(songs.filePath("long.mid"), longsong());
    makefile(songs.filePath("next.mid"), smf(1, {tempotrack, notetrack}));
    QVERIFY(QDir(root).mkdir("FORMAT1"));
    // Stands where long.mid's output would go. Its text is no song, so any writing to it would
    // show.
    makefile(root + "/FORMAT1/long.mid", "an older output");
    Recorder boxes;
    Gate gate;  // held until the cancel ends the conversion
    // One at a time: next.mid waits while long.mid converts.
    MainWindow w(root.toStdString(), {choosing({}), heldhalfway(gate), &boxes, {}, 1});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));  // painted before the conversion starts
    w.convert({songs.filePath("long.mid"), songs.filePath("next.mid")});
    // Both are needed: the gate tells that the conversion is half way, but its progress reaches
    // the bar through the event loop, possibly a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waiting(0) && w.progressbar()->value() >= 1, 60000);
    QCOMPARE(temporaries(root + "/FORMAT1").size(), 1);  // being written
    QTest::mouseClick(w.cancelbutton(), Qt::LeftButton);
    // The click has only marked the conversion as cancelled; held at the gate it cannot look.
    // Without the wake it would stay until the gate's patience runs out.
    gate.wake();  // long.mid goes on, and finds itself cancelled
    QVERIFY(waitidle(w));

    // Byte for byte the old file: the output is written under a temporary name and takes its place
    // only when complete, so a stop in the middle leaves the earlier result.
    QCOMPARE(content(root + "/FORMAT1/long.mid"), QByteArray("an older output"));
    QVERIFY(temporaries(root + "/FORMAT1").isEmpty());
    QVERIFY(!QFile::exists(root + "/FORMAT0/next.mid"));  // the file waiting is dropped too
    QVERIFY(boxes.boxes.empty());                          // asked for: no box
    const QStringList lines = loglines(w);
    QCOMPARE(lines.size(), 3);
    // the summary, in the log only
    QCOMPARE(lines[2], QStringLiteral("0 converted, 0 left alone, 0 failed, 2 not converted: stopped"));
    // long.mid had begun and is "stopped"; next.mid never started. Only the one that began has a
    // reason.
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"stopped", "not converted (stopped)"}));
    QCOMPARE(entries(w, quavora::col_reason), (QStringList{"cancelled", ""}));
    QVERIFY2(lines.filter(songs.filePath("long.mid") + ": stopped").size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(songs.filePath("next.mid") + ": not converted (stopped)").size() == 1,
             qPrintable(lines.join('\n')));
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // heldhalfway() numbers each file 0, so this one opening is enough for the files still to
    // come.
    gate.open(1);
    w.convert({songs.filePath("next.mid")});  // and the window goes on
    QVERIFY(waitidle(w));
    QVERIFY(QFile::exists(root + "/FORMAT0/next.mid"));
  }

  void ClosingDuringAConversionStopsItAndLeavesNoTemporaryFile() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("long.mid"), longsong());
    Recorder boxes;
    QWidget other;  // left open, so that Qt's quitting on the last window stays out of the later tests
    other.show();
    {
      // Declared before the window, so that it is destroyed after it: the window's destructor
      // waits for a conversion that still uses the gate.
      Gate gate;  // held until closing the window cancels the conversion
      MainWindow w(root.path().toStdString(), {choosing({}), heldhalfway(gate), &boxes, {}});
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.convert({songs.filePath("long.mid")});
      int writing = -1;
      // As in the program: the window is closed while the event loop runs.
      QTimer poll;
      poll.setInterval(5);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        // The same two conditions as a person would see: the conversion is under way and the bar
        // shows it. Before that, closing would test a conversion that has not begun to write.
        if (!gate.waiting(0) || w.progressbar()->value() < 1)
          return;
        // Stopped first, so that the window is closed once and the count below is not taken again.
        poll.stop();
        // Noted now and checked after the loop: with no temporary file at this moment, finding
        // none at the end would prove nothing.
        writing = int(temporaries(root.filePath("FORMAT1")).size());
        w.close();
        gate.wake();  // the conversion goes on, and finds itself cancelled
      });
      poll.start();
      QTimer guard;
      guard.setSingleShot(true);
      // Ends the loop with a status the program does not use, so a window that fails to quit makes
      // the comparison below fail instead of leaving the test hanging.
      QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
      guard.start(60000);
      QCOMPARE(QCoreApplication::exec(), 0);
      QCOMPARE(writing, 1);
    }  // the window waits for the conversion to stop
    // Outside the block on purpose. Only here is the window gone and the conversion certain to
    // have ended.
    QVERIFY(temporaries(root.filePath("FORMAT1")).isEmpty());
    QVERIFY(!QFile::exists(root.filePath("FORMAT1/long.mid")));
    QVERIFY(boxes.boxes.empty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void FolderWithoutMidiFilesIsNamedInTheLog() {
    QTemporaryDir songs;
    makefile(songs.filePath("notes.txt"));
    int conversions = 0;
    MainWindow w("/nonexistent", {choosing({}),
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                    ++conversions;
                                    return leftalone(p);
                                  },
                                  nullptr, {}});
    w.convert({songs.path()});
    QVERIFY(waitidle(w));
    QCOMPARE(conversions, 0);
    const QStringList lines = loglines(w);
    QCOMPARE(lines.size(), 1);  // nothing converted: no summary
    // A folder without songs leaves one line naming it and no summary, since no run took place.
    // cleanPath() matches the way the window writes the folder.
    QVERIFY2(lines[0].startsWith(QDir::cleanPath(songs.path()) + ": no MIDI file"), qPrintable(lines[0]));
    QCOMPARE(w.files()->rowCount(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void SeveralFilesAreInWorkAtOnceUpToTheCommandLinesCount() {
    Gate gate;
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}), gate.converter(), &boxes, {}});
    QCOMPARE(w.jobs(), quavora::defaultjobs());  // as many as quavora-cli converts without -j
    const int n = w.jobs();
    QStringList files;
    // Three digits with leading zeros keep the order by name equal to the order by number,
    // whatever the number of jobs is.
    for (int i = 0; i < n + 2; ++i)
      files << QStringLiteral("/d/%1.mid").arg(i, 3, 10, QLatin1Char('0'));
    w.convert(files);
    // Waits until all n have reached the gate, since the window starts them on threads that take a
    // moment to get there. From then on nothing can finish, and the table can be read at leisure.
    QTRY_COMPARE(gate.inside(), n);
    QStringList statuses = entries(w, quavora::col_status);
    QCOMPARE(statuses.count("converting 0%"), n);
    QCOMPARE(statuses.count("waiting"), 2);
    // With 4 jobs the files 000 to 003 have started, so the caption names 003.mid.
    QCOMPARE(w.windowTitle(), base + QStringLiteral(" - %1.mid").arg(n - 1, 3, 10, QLatin1Char('0')));  // started last

    gate.open(1);  // the first to come done: the next waiting starts in its place
    // Both parts in one condition: between a file's end and the next one's start there is a moment
    // with one conversion fewer. One of the two waiting files has moved up, the other still waits.
    QTRY_VERIFY(entries(w, quavora::col_status).count("waiting") == 1 && gate.inside() == n);
    QCOMPARE(entries(w, quavora::col_status).count("left alone"), 1);
    gate.open(n + 2);
    QVERIFY(waitidle(w));
    QCOMPARE(gate.most(), n);  // never more
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("0 converted, %1 left alone, 0 failed").arg(n + 2));
  }

  void TwoWindowsConvertBesideEachOther() {
    Gate gate;
    Recorder boxes;
    MainWindow a("/nonexistent", {choosing({}), gate.converter(), &boxes, {}, 1});
    MainWindow b("/nonexistent", {choosing({}), gate.converter(), &boxes, {}, 1});
    // Both windows share one gate, and so one numbering of the six files. Each window is limited
    // to one job; two conversions inside can therefore only be one from each.
    a.convert({"/d/1.mid", "/d/2.mid", "/d/3.mid"});
    b.convert({"/d/4.mid", "/d/5.mid", "/d/6.mid"});
    QTRY_COMPARE(gate.inside(), 2);  // one of each window: nothing holds one back for the other
    gate.open(6);
    QVERIFY(waitidle(a) && waitidle(b));
    QCOMPARE(gate.most(), 2);
    QCOMPARE(loglines(a).size() + loglines(b).size(), 8);  // a line per file, a summary each
    QCOMPARE(boxes.boxes.size(), size_t(2));
  }

  void CancelStopsEveryFileInWorkAtOnceAndDropsTheWaiting() {
    Gate gate;
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}), gate.converter(), &boxes, {}, 2});
    w.show();
    w.convert({"/d/a.mid", "/d/b.mid", "/d/c.mid", "/d/d.mid"});
    QTRY_COMPARE(gate.inside(), 2);
    QVERIFY(w.cancelbutton()->isEnabled());
    QTest::mouseClick(w.cancelbutton(), Qt::LeftButton);
    // At once, before any conversion has asked: both are told, the waiting dropped.
    QVERIFY(gate.allcancelled());
    QCOMPARE(gate.inside(), 2);
    // The dropped files get their final status at once, while those in work still read
    // "converting" because they have not answered yet. They turn to "stopped" after the wake.
    QCOMPARE(entries(w, quavora::col_status),
             (QStringList{"converting 0%", "converting 0%", "not converted (stopped)", "not converted (stopped)"}));
    QCOMPARE(entries(w, quavora::col_reason), (QStringList{"", "", "", ""}));
    gate.wake();
    QVERIFY(waitidle(w));
    QCOMPARE(gate.most(), 2);
    QCOMPARE(entries(w, quavora::col_status),
             (QStringList{"stopped", "stopped", "not converted (stopped)", "not converted (stopped)"}));
    QCOMPARE(entries(w, quavora::col_reason), (QStringList{"cancelled", "cancelled", "", ""}));
    QVERIFY(boxes.boxes.empty());  // asked for: no box
    QCOMPARE(loglines(w).value(4), QStringLiteral("0 converted, 0 left alone, 0 failed, 4 not converted: stopped"));
  }

  void FilesConvertedAtOnceComeOutAsConvertedOneByOne() {
    QTemporaryDir songsdir, togetherdir, alonedir;
    const QString songs = QDir(songsdir.path()).canonicalPath();
    // Merges and splits of large files of many tracks, and small ones.
    QStringList given;
    for (const char* kind : {"f1x16", "f0x16", "f1x256"}) {
      const QString path = songs + "/" + kind + ".mid";
      // The songs come from a separate generator program, started and waited for here; an exit
      // status other than 0 fails the test before any conversion.
      QCOMPARE(QProcess::execute(QString::fromStdString(testpaths::binary("bench/quavora-gen")), {kind, "3", path}), 0);
      given << path;
    }
    makefile(songs + "/small1.mid", smf(1, {tempotrack, notetrack, notetrack}));
    makefile(songs + "/small0.mid", smf(0, {notetrack}));
    makefile(songs + "/long.mid", longsong());
    given << songs + "/small1.mid" << songs + "/small0.mid" << songs + "/long.mid";
    Recorder boxes;
    // One job for each of the six songs, so all are in work together, against one job in the
    // second window. The two write to different roots, so neither replaces the other's results.
    MainWindow together(togetherdir.path().toStdString(), {choosing({}), {}, &boxes, {}, int(given.size())});
    MainWindow alone(alonedir.path().toStdString(), {choosing({}), {}, &boxes, {}, 1});
    together.convert(given);
    QVERIFY(waitidle(together));
    alone.convert(given);
    QVERIFY(waitidle(alone));
    QCOMPARE(boxes.boxes.size(), size_t(2));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("6 converted, 0 left alone, 0 failed"));
    for (const QString& path : given) {
      const QString name = QFileInfo(path).fileName();
      // Byte 9 is the low byte of the format in the header: a format 1 song ends up in FORMAT0,
      // the others in FORMAT1.
      const QString folder = content(path).at(9) == 1 ? "/FORMAT0/" : "/FORMAT1/";  // by the format
      const QByteArray one = content(alonedir.path() + folder + name);
      // Also rules out the text that content() gives for a missing file. Without this, two missing
      // outputs would count as equal.
      QVERIFY2(one.size() > 14, qPrintable(name));
      QVERIFY2(content(togetherdir.path() + folder + name) == one, qPrintable(name));
    }
  }

  void InfoPaneShowsTheRowChosenLastWhateverIsReadFirst() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("long.mid"), longsong());
    makefile(songs.filePath("short.mid"), smf(0, {notetrack}));
    Gate gate;  // nothing converts meanwhile
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({}), gate.converter(), &boxes, {}});
    w.convert({songs.filePath("long.mid"), songs.filePath("short.mid")});
    QCOMPARE(entries(w), (QStringList{"long.mid", "short.mid"}));
    // Starts a reading of the long file that is still going when the next line chooses the short
    // one. The slow answer comes back last and must not replace the newer one.
    w.table()->setCurrentIndex(w.table()->model()->index(0, 0));  // long.mid: a moment to read
    w.table()->setCurrentIndex(w.table()->model()->index(1, 0));  // short.mid, chosen at once after
    QTRY_VERIFY(w.infopane()->toPlainText().startsWith("Before the conversion: " + songs.filePath("short.mid")));
    // Every reading has come back (its watcher gone): long.mid's was dropped.
    QTRY_VERIFY_WITH_TIMEOUT(w.findChildren<QFutureWatcherBase*>().isEmpty(), 60000);
    QVERIFY(w.infopane()->toPlainText().startsWith("Before the conversion: " + songs.filePath("short.mid")));
    gate.open(2);
    QVERIFY(waitidle(w));
  }

  void WindowAnswersAtOnceWhileALargeFileConverts() {
#ifdef QUAVORA_SANITIZED
    const int megabytes = 100;  // the sanitizers make a conversion several times slower
#else
    const int megabytes = 400;
#endif
    QTemporaryDir songs, rootdir;
    const QString song = songs.filePath("large.mid");
    writelargesong(song, megabytes);
    const QString root = rootdir.path();
    Recorder boxes;
    // The conversion itself, telling on which thread it runs, and its
    // thread's clock and the window's when it returns.
    const QString window = QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid());
    std::atomic<pid_t> worker{0};
    // Written by the worker at the end of a conversion and read by the test only after the window
    // has said that it is idle, so the two do not meet.
    Clock returned{}, windowreturned{};
    // The first run goes through; the second is held once under way, until
    // cancelled, where its output so far is still small.
    Gate gate;
    // Run 0 finds the gate open already and is measured undisturbed; run 1, the repeat below, is
    // held there.
    gate.open(1);
    std::atomic<int> runs{0};
    auto converting = [&](const std::string& p, const std::string& r, const Settings& settings, Notifier& n) {
      worker = ::gettid();
      // Held at the first report from 1 percent on, early enough that little of the output exists
      // yet.
      HeldAt held(n, gate, runs++, 1);
      Outcome o = quavora::convert(quavora::Source::file(p), quavora::Target::infolder(r), settings, &held);
      // Both clocks are read at the same point, where the work passes from the conversion's thread
      // to the window's. The sum further down adds the worker's time up to here and the window's
      // time from here.
      returned = threadclock();
      windowreturned = threadclock(window);
      return o;
    };
    MainWindow w(root.toStdString(), {choosing({}), converting, &boxes, {}});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The row chosen as soon as it is there: the info pane reads the file
    // before and after its conversion.
    QSignalSpy idle(&w, &MainWindow::idle);
    GapMeter gaps;
    w.convert({song});
    // Chosen while the conversion is starting, so the pane's reading of a file this large also
    // falls into the time measured.
    w.table()->setCurrentIndex(w.table()->model()->index(0, 0));
    QVERIFY(idle.wait(300000));
    QTRY_VERIFY_WITH_TIMEOUT(w.infopane()->toPlainText().contains("After the conversion"), 120000);
    // Taken after the pane has shown both parts, so it covers the conversion and both readings.
    const qint64 longest = gaps.longest();
    qInfo("longest gap of the window's own: %lld ms", longest);
    QVERIFY2(longest <= 50, qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(longest)));
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Quavora 1 to 0"));
    const qint64 converted = QFileInfo(root + "/FORMAT0/large.mid").size();
    // For 400 megabytes the merged file must have more than 300,000,000 bytes: a merge may shorten
    // the song somewhat but not lose tracks.
    QVERIFY(converted > qint64(megabytes) * 750 * 1000);

    // Again, stopped midway: within 200 ms of work nothing is in work any
    // more, counting the time the conversion's thread worked until it
    // returns, then the window's: what each waited for, a processor or a
    // disk that a loaded machine throttles, is no work of theirs.
    w.convert({song});
    QTRY_VERIFY_WITH_TIMEOUT(gate.waiting(1) && w.progressbar()->value() >= 1, 120000);
    // The figures of the worker at the moment of the click. Its thread id was stored by this
    // second run, which is known to be at the gate.
    const Clock workerclick = threadclock(QStringLiteral("/proc/self/task/%1/schedstat").arg(worker.load()));
    const Clock click = threadclock();
    std::optional<Clock> ended;
    QObject::connect(&w, &MainWindow::idle, &w, [&] { ended = threadclock(); });
    QTest::mouseClick(w.cancelbutton(), Qt::LeftButton);
    gate.wake();  // the conversion goes on, and finds itself cancelled
    QVERIFY(idle.wait(60000));
    QVERIFY(ended);
    // Two parts of processor time: the worker's from the click until its conversion returned, and
    // the window's from that return until idle. If they are 30 ms and 5 ms, 35 counts, even when
    // the clock on the wall shows far more on a busy machine.
    const qint64 stopped = ((returned.oncpu - workerclick.oncpu) + (ended->oncpu - windowreturned.oncpu)) / 1000000;
    qInfo("stopped after %lld ms (%lld ms on the clock)", stopped, (ended->wall - click.wall) / 1000000);
    QVERIFY2(stopped <= 200, qPrintable(QStringLiteral("stopped after %1 ms").arg(stopped)));
    QCOMPARE(entries(w, quavora::col_reason), (QStringList{"cancelled"}));  // the file added again has its one row
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"stopped"}));
    QVERIFY(temporaries(root + "/FORMAT0").isEmpty());
    // The first run's output has its old size: the second, cancelled run wrote to a temporary
    // file, which is gone.
    QCOMPARE(QFileInfo(root + "/FORMAT0/large.mid").size(), converted);  // the older output stays
    QCOMPARE(boxes.boxes.size(), size_t(1));
  }

  void OptionsAreRememberedAcrossTwoWindows() {
    QTemporaryDir chosen;
    {
      // An empty root means that none was given for this run, so the window uses and changes the
      // remembered one. The block ends the first window before the second is made, as a restart
      // would.
      MainWindow first("", {choosing({}), leftalone, nullptr, folder(chosen.path())});
      first.action(quavora::cmd_outputfolder)->trigger();
      QCOMPARE(QString::fromStdString(first.root()), chosen.path());
      QVERIFY(first.folderlabel()->text().contains(chosen.path()));
      QVERIFY(first.table()->placeholder().contains(chosen.path() + "/FORMAT0"));
      first.action(quavora::cmd_keeplength)->trigger();
      QVERIFY(first.action(quavora::cmd_keeplength)->isChecked());
    }
    std::string rootseen;
    bool keepseen = false;
    Recorder boxes;
    MainWindow second("", {choosing({"/d/a.mid", "/d/b.mid"}),
                           [&](const std::string& p, const std::string& r, const Settings& settings, Notifier&) {
                             rootseen = r;
                             keepseen = settings.keeplength;
                             return leftalone(p);
                           },
                           &boxes, {}});
    QCOMPARE(QString::fromStdString(second.root()), chosen.path());
    QVERIFY(second.folderlabel()->text().contains(chosen.path()));
    QVERIFY(second.action(quavora::cmd_keeplength)->isChecked());
    second.openmidifile();
    // The remembered folder must reach the converter, not just the label; the same goes for the
    // option to keep the length.
    QCOMPARE(QString::fromStdString(rootseen), chosen.path());
    QVERIFY(keepseen);

    second.action(quavora::cmd_keeplength)->trigger();  // off again, for this file and the next start
    second.openmidifile();
    QVERIFY(!keepseen);
    // A third window reads the settings afresh and so shows that switching off is remembered as
    // well, not just switching on.
    MainWindow third("", {choosing({}), leftalone, nullptr, {}});
    QVERIFY(!third.action(quavora::cmd_keeplength)->isChecked());
  }

  void StopInTheMiddleOfAFolderSaysStoppedAndNotConvertedAndConvertRemainingTakesThemUp() {
    QTemporaryDir songs;
    for (int i = 0; i < 6; ++i)
      makefile(songs.filePath(QStringLiteral("song%1.mid").arg(i)), smf(1, {tempotrack, notetrack}));
    Gate gate;
    // Opened ahead: with one job the songs come as 0, 1, 2 and so on, so the first two pass and
    // number 2 stays at the gate.
    gate.open(2);  // two convert, the third is held in work
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}), gate.converter(), &boxes, {}, 1});
    w.show();
    w.convert({songs.path()});
    QTRY_VERIFY(gate.waiting(2));
    QTest::mouseClick(w.cancelbutton(), Qt::LeftButton);
    gate.wake();
    QVERIFY(waitidle(w));
    QCOMPARE(entries(w, quavora::col_status),
             (QStringList{"left alone", "left alone", "stopped", "not converted (stopped)", "not converted (stopped)",
                          "not converted (stopped)"}));
    // A change only for the files still to convert: the stopped one did not change.
    QCOMPARE(entries(w, quavora::col_change), (QStringList{"", "", "", "1 → 0", "1 → 0", "1 → 0"}));
    QCOMPARE(loglines(w).last(), QStringLiteral("0 converted, 2 left alone, 0 failed, 4 not converted: stopped"));
    QCOMPARE(w.statusBar()->currentMessage(), loglines(w).last());
    QVERIFY(boxes.boxes.empty());  // asked for: no box

    // Convert Remaining takes up the four, in their order; the others stay.
    gate.open(7);  // the four come to the gate as conversions 3 to 6
    w.action(quavora::cmd_convertremaining)->trigger();
    QVERIFY(waitidle(w));
    QCOMPARE(entries(w, quavora::col_status), QStringList(6, "left alone"));
    // The stopped run showed no box, so this one belongs to the second run, and it counts the four
    // files of that run, not all six rows.
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("0 converted, 4 left alone, 0 failed"));
  }

  void EditMenuRetriesTheFailedRemovesAndClearsTheList() {
    Recorder boxes;
    std::atomic<int> tries{0};
    MainWindow w("/srv/music", {choosing({}),
                                [&](const std::string& p, const std::string&, const Settings&, Notifier&) {
                                  Outcome o = leftalone(p);
                                  // The name is tested first, so tries counts only bad.mid: it
                                  // fails once and is left alone when retried.
                                  if (p == "/d/bad.mid" && tries++ == 0) {
                                    o.kind = Outcome::failed;
                                    o.reason = "the file ends early";
                                  }
                                  return o;
                                },
                                &boxes, {}, 1});
    const QList<QAction*> top = w.menuBar()->actions();
    QCOMPARE(top[2]->text(), QStringLiteral("&Edit"));
    QStringList texts;
    for (QAction* a : top[2]->menu()->actions())
      texts << a->text();
    QCOMPARE(texts, (QStringList{"&Clear List", "Retry &Failed", "Convert &Remaining", "Re&move"}));
    QCOMPARE(w.action(quavora::cmd_remove)->shortcut(), QKeySequence(QKeySequence::Delete));
    QCOMPARE(top[3]->text(), QStringLiteral("&Help"));
    QCOMPARE(top[3]->menu()->actions().value(0), w.action(quavora::cmd_about));
    QCOMPARE(w.action(quavora::cmd_about)->text(), QStringLiteral("&About Quavora"));

    w.convert({"/d/a.mid", "/d/bad.mid", "/d/c.mid"});
    QVERIFY(waitidle(w));
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"left alone", "failed", "left alone"}));
    w.action(quavora::cmd_retryfailed)->trigger();
    QVERIFY(waitidle(w));
    QCOMPARE(tries.load(), 2);
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"left alone", "left alone", "left alone"}));
    // The middle reason was "the file ends early"; a retried file must show the new outcome alone.
    QCOMPARE(entries(w, quavora::col_reason), (QStringList{"format 2", "format 2", "format 2"}));

    w.table()->setCurrentIndex(w.table()->model()->index(1, 0));
    w.action(quavora::cmd_remove)->trigger();  // a finished row goes too
    QCOMPARE(entries(w), (QStringList{"a.mid", "c.mid"}));
    w.action(quavora::cmd_clearlist)->trigger();
    QCOMPARE(w.files()->rowCount(), 0);
  }

  void OpenFolderConvertsTheSongsUnderTheChosenFolder() {
    QTemporaryDir songs;
    makefile(songs.filePath("one.mid"));
    makefile(songs.filePath("two.KAR"));
    Recorder boxes;
    QStringList asked;
    // The last function stands for the folder dialog of Open Folder, separate from the one before
    // for the output folder. It notes each call, so the test can tell that it was asked exactly
    // once.
    MainWindow w("/srv/music", {choosing({}), leftalone, &boxes, {}, 0, [&](const QString&) {
                                  asked << songs.path();
                                  return std::optional<QString>(songs.path());
                                }});
    w.action(quavora::cmd_openfolder)->trigger();
    QVERIFY(waitidle(w));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(entries(w), (QStringList{"one.mid", "two.KAR"}));
  }

  void FolderWithoutMidiFilesIsSaidInTheStatusBarAndTheEmptyTable() {
    QTemporaryDir songs;
    makefile(songs.filePath("notes.txt"));
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr, {}});
    w.convert({songs.path()});
    QVERIFY(waitidle(w));
    const QString said = "no MIDI files in " + QDir::cleanPath(songs.path());
    // The same sentence is expected in two places. With no rows, the table would otherwise go on
    // telling how to begin, as if nothing had been dropped.
    QCOMPARE(w.statusBar()->currentMessage(), said);
    QCOMPARE(w.table()->placeholder(), said);
  }

  void AboutBoxNamesTheProgramItsVersionPurposeAndLicense() {
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}), leftalone, &boxes, {}});
    w.action(quavora::cmd_about)->trigger();
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("about"));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("About Quavora"));
    const QString text = boxes.boxes[0].text;
    // The version is a string from the build, joined to the text before it by the compiler.
    QVERIFY2(text.contains("Quavora " QUAVORA_TEST_VERSION), qPrintable(text));
    QVERIFY2(text.contains("between format 1 and format 0"), qPrintable(text));
    QVERIFY2(text.contains("MIT License") && text.contains("Copyright (c) 2026 The Quavora developers"),
             qPrintable(text));
    // The desktop entry and the software centres' description name the same program and release.
    QFile entry(QString::fromStdString(testpaths::source("app/window/quavora.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QVERIFY(QString::fromUtf8(entry.readAll()).split('\n').contains("Name=Quavora"));
    QFile metainfo(QString::fromStdString(testpaths::source("app/window/org.quavora.Quavora.metainfo.xml.in")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString meta = QString::fromUtf8(metainfo.readAll());
    // The metainfo file is read as the template in the source tree, so the release still holds its
    // placeholder; a fixed number written there would fail here.
    QVERIFY(meta.contains("<name>Quavora</name>") && meta.contains("<release version=\"@PROJECT_VERSION@\""));
    QVERIFY(meta.contains("<project_license>MIT</project_license>"));
    QVERIFY(meta.contains("<launchable type=\"desktop-id\">quavora.desktop</launchable>"));
  }

  void SummaryLabelsTheOutputFolderAndNamesBothWhenARunWroteToBoth() {
    Recorder boxes;
    MainWindow w("/srv/music", {choosing({}),
                                [&](const std::string& p, const std::string& root, const Settings&, Notifier&) {
                                  Outcome o = leftalone(p);
                                  o.kind = Outcome::converted;
                                  o.reason.clear();
                                  // Decides by name what the pretended conversion did: "one" and
                                  // "one2" are merges, "zero" is a split. The output is put
                                  // together as root + folder + file name, such as
                                  // /srv/music/FORMAT0/one.mid; no file is written.
                                  const bool merge = p.find("one") != std::string::npos;
                                  o.change = merge ? Outcome::merged : Outcome::split;
                                  o.output = root + (merge ? "/FORMAT0/" : "/FORMAT1/") + p.substr(p.rfind('/') + 1);
                                  return o;
                                },
                                &boxes, {}});
    w.convert({"/d/one.mid", "/d/one2.mid"});
    QVERIFY(waitidle(w));
    w.convert({"/d/one.mid", "/d/zero.mid"});
    QVERIFY(waitidle(w));
    QCOMPARE(boxes.boxes.size(), size_t(2));
    // The first run merged both files, so one folder is named. The second wrote to both, so the
    // label becomes plural, and the folder that can be opened is the root above them.
    QCOMPARE(boxes.boxes[0].where, QStringLiteral("Output folder: /srv/music/FORMAT0"));
    QCOMPARE(boxes.boxes[1].where, QStringLiteral("Output folders: /srv/music/FORMAT0 and /srv/music/FORMAT1"));
    QCOMPARE(boxes.boxes[1].output, QStringLiteral("/srv/music"));
  }

  void RepairedFileHasItsOwnStatusAndADamagedFileNamesTheRepair() {
    QTemporaryDir songs, root;
    // A velocity above 127: repair clips it.
    const QByteArray cut = smf(0, {QByteArray::fromHex("00903cc060803c4000ff2f00")});
    makefile(songs.filePath("cut.mid"), cut);
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({}), {}, &boxes, {}});
    if (w.action(quavora::cmd_repair)->isChecked())
      w.action(quavora::cmd_repair)->trigger();
    w.convert({songs.filePath("cut.mid")});
    QVERIFY(waitidle(w));
    QCOMPARE(entries(w, quavora::col_status), QStringList{"failed"});
    // The advice is expected at the end of the reason, after the fault itself, and only makes
    // sense while the option is off.
    QVERIFY2(entries(w, quavora::col_reason)
                 .value(0)
                 .endsWith("; turn on Options > Repair Damaged Files to convert what players play"),
             qPrintable(entries(w, quavora::col_reason).value(0)));
    w.action(quavora::cmd_repair)->trigger();
    // Retry makes a new job with the options as they are now, so the file that just failed is
    // taken up with repair on.
    w.action(quavora::cmd_retryfailed)->trigger();
    QVERIFY(waitidle(w));
    w.action(quavora::cmd_repair)->trigger();
    QCOMPARE(entries(w, quavora::col_status), QStringList{"repaired"});
    QVERIFY2(!entries(w, quavora::col_reason).value(0).isEmpty(), "the repairs are named");
  }

  void PianoRollDrawsEachNoteWhereItSoundsInItsTracksColour() {
    QTemporaryDir songs;
    makefile(songs.filePath("roll.mid"), rollsong());
    const quavora::Roll roll = quavora::readroll(songs.filePath("roll.mid").toStdString());
    QVERIFY2(roll.error.isEmpty(), qPrintable(roll.error));
    QCOMPARE(roll.tracks, 3);
    QCOMPARE(roll.names.value(1), QStringLiteral("Piano"));
    // The song is far below the default limits, so its notes are drawn exactly and read to the
    // end.
    QVERIFY(!roll.reduced && !roll.partial);
    // 192 ticks across 960 pixels, pitches 67 down to 60 in rows of 10.
    QCOMPARE(noterects(quavora::noteboxes(roll, QRectF(0, 0, 960, 80))), rollboxes({2, 2, 3}));
  }

  void PianoRollOfALargeSongIsReducedToAGridOrItsBeginning() {
    QTemporaryDir songs;
    makefile(songs.filePath("roll.mid"), rollsong());
    quavora::RollLimits limits;
    // The song has three notes, more than this limit of one, which forces the grid.
    limits.notes = 1;
    limits.columns = 4;
    const quavora::Roll grid = quavora::readroll(songs.filePath("roll.mid").toStdString(), limits);
    // The song's 192 ticks fill three columns of 64, each 320 pixels wide. C sounds from tick 0 to
    // 96 and touches columns 0 and 1, giving 640 pixels from 0; E from 96 to 192 touches 1 and 2,
    // giving 640 from 320; G covers all three. Rounding to cells makes the notes of "Piano"
    // overlap in the middle.
    QVERIFY(grid.reduced && !grid.partial);
    // Four columns of 64 ticks: each note covers the cells it sounds in, in its track.
    QCOMPARE(noterects(quavora::noteboxes(grid, QRectF(0, 0, 960, 80))),
             (QStringList{"3 0,0 960x10", "2 320,30 640x10", "2 0,70 640x10"}));
    // Back to the defaults first, so that the limit on events is the only one in force and the
    // roll is cut short instead of reduced.
    limits = {};
    limits.events = 4;
    const quavora::Roll beginning = quavora::readroll(songs.filePath("roll.mid").toStdString(), limits);
    QVERIFY(beginning.partial);
    QVERIFY(beginning.notes.size() < 3);
  }

  void InfoPaneDrawsThePianoRollsBeforeAndAfterTheConversion() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("roll.mid"), rollsong());
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({}), {}, &boxes, {}});
    w.resize(900, 700);
    w.show();
    w.convert({songs.filePath("roll.mid")});
    QVERIFY(waitidle(w));
    w.table()->setCurrentIndex(w.table()->model()->index(0, 0));
    quavora::PianoRoll* pr = w.pianoroll();
    // Reading happens in the background, and the roll of the output can only be there after the
    // conversion; once it has notes, the one before is compared too.
    QTRY_VERIFY_WITH_TIMEOUT(!pr->after().notes.empty(), 60000);
    const QRectF area(0, 0, 960, 80);
    QCOMPARE(noterects(quavora::noteboxes(pr->before(), area)), rollboxes({2, 2, 3}));
    // The merge keeps every note where it was, all in its one track.
    QCOMPARE(noterects(quavora::noteboxes(pr->after(), area)), rollboxes({1, 1, 1}));
    QVERIFY(pr->beforearea().bottom() < pr->afterarea().top());
    QVERIFY(!pr->grab().isNull());  // paints
  }

  // Run as the test window_screenshots, under Xvfb: what a person sees, as
  // images of the whole screen kept in the folder $QUAVORA_SCREENSHOTS.
  void ScreenshotsOfTheWindowAtWork() {
    const QString shots = qEnvironmentVariable("QUAVORA_SCREENSHOTS");
    // Other platforms have no screen that could be photographed, so an ordinary run skips this
    // test.
    if (shots.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb"))
      QSKIP("screenshots are taken by the test window_screenshots, under Xvfb");
    QVERIFY(QDir().mkpath(shots));
    auto shoot = [&](const QString& name) {
      QTest::qWait(300);  // painted
      // Photographs the whole screen with ImageMagick's import, so boxes in front of the window
      // are in the picture as well.
      QCOMPARE(QProcess::execute("import", {"-window", "root", shots + "/" + name + ".png"}), 0);
      QVERIFY(QFileInfo(shots + "/" + name + ".png").size() > 0);
    };
    // Shot, then closed with OK: the next message box that opens.
    auto shootbox = [&](const QString& name) {
      auto* timer = new QTimer(qApp);
      timer->setInterval(50);
      QObject::connect(timer, &QTimer::timeout, [timer, name, &shoot] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
          return;
        // Stopped before shoot(), which runs the event loop while it waits; otherwise a further
        // tick would find the same box and take it again.
        timer->stop();
        timer->deleteLater();
        // Opens the list of failures, if the box has one, so that it can be seen in the picture.
        for (QAbstractButton* b : box->buttons())
          if (b->text().contains("Details"))
            b->click();
        shoot(name);
        box->button(QMessageBox::Ok)->click();
      });
      timer->start();
    };
    QTemporaryDir songs, root;
    QVERIFY(QDir(songs.path()).mkpath("thirty"));
    QVERIFY(QDir(songs.path()).mkpath("mix"));
    for (int i = 0; i < 30; ++i)
      makefile(songs.filePath(QStringLiteral("thirty/song %1.mid").arg(i + 1, 2, 10, QLatin1Char('0'))), song(i));
    for (int i = 0; i < 3; ++i)
      makefile(songs.filePath(QStringLiteral("mix/tune %1.mid").arg(i + 1)), song(i + 1));
    makefile(songs.filePath("mix/damaged.mid"), smf(0, {QByteArray::fromHex("00903cc060803c4000ff2f00")}));
    makefile(songs.filePath("mix/empty.mid"), "");
    // With repair on, the damaged file would be mended, and the picture could not show a failure.
    if (QSettings().value("repair").toBool())
      QSettings().setValue("repair", false);

    {
      MainWindow w(root.path().toStdString());
      w.resize(1200, 760);
      w.move(0, 0);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // Armed before convert(): the summary opens by itself at the end of the run, inside the loop
      // of waitidle().
      shootbox("folder-of-30-summary");
      w.convert({songs.filePath("thirty")});
      QVERIFY(waitidle(w));
      w.table()->setCurrentIndex(w.table()->model()->index(4, 0));
      QTRY_VERIFY_WITH_TIMEOUT(!w.pianoroll()->after().notes.empty(), 60000);
      shoot("folder-of-30");
      w.action(quavora::cmd_clearlist)->trigger();

      shootbox("mix-with-a-damaged-file-summary");
      w.convert({songs.filePath("mix")});
      QVERIFY(waitidle(w));
      w.table()->setCurrentIndex(w.table()->model()->index(0, 0));  // damaged.mid
      QTRY_VERIFY_WITH_TIMEOUT(!w.infopane()->toPlainText().isEmpty(), 60000);
      shoot("mix-with-a-damaged-file");
    }
    {
      Gate gate;
      // Songs 01 to 12 go through. With two jobs, 13 and 14 are then held together as conversions
      // 12 and 13, and the rest wait: a run in the middle of its work.
      gate.open(12);
      MainWindow w(root.path().toStdString(),
                   {{}, [&](const std::string& p, const std::string& r, const Settings& settings, Notifier& n) {
                      // The names end in two digits and ".mid", six characters, so "song 13.mid"
                      // gives 13 and number 12. Taking the number from the name keeps it right
                      // whichever of two files comes first.
                      HeldAt held(n, gate, std::stoi(p.substr(p.size() - 6, 2)) - 1, 30);
                      return quavora::convert(quavora::Source::file(p), quavora::Target::infolder(r, "thirty"),
                                              settings, &held);
                    },
                    nullptr, {}, 2});
      w.resize(1200, 760);
      w.move(0, 0);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.convert({songs.filePath("thirty")});
      QTRY_VERIFY_WITH_TIMEOUT(gate.waiting(12) && gate.waiting(13), 60000);
      shoot("stopping-a-run");
      QTest::mouseClick(w.cancelbutton(), Qt::LeftButton);
      gate.wake();
      QVERIFY(waitidle(w));
      shoot("stopped-run");
    }
  }

  void RootGivenForTheRunWinsOverTheChosenFolder() {
    QTemporaryDir chosen;
    MainWindow given("/given", {choosing({}), leftalone, nullptr, folder(chosen.path())});
    given.action(quavora::cmd_outputfolder)->trigger();
    // The choice is stored but does not change this window, which was told its root when it
    // started. The second window, started without one, takes up the stored folder.
    QCOMPARE(given.root(), std::string("/given"));  // for this run
    QVERIFY(given.folderlabel()->text().contains("/given"));
    MainWindow later("", {choosing({}), leftalone, nullptr, {}});
    QCOMPARE(QString::fromStdString(later.root()), chosen.path());  // remembered for the next start
  }

  void NoFolderRememberedMeansTheHomeDirectory() {
    const QByteArray saved = qgetenv("QUAVORA_ROOT");
    // Removed, not emptied, for the time in which the window is made, and put back before the
    // comparison can fail and return.
    qunsetenv("QUAVORA_ROOT");
    MainWindow w("", {choosing({}), leftalone, nullptr, {}});
    qputenv("QUAVORA_ROOT", saved);
    QCOMPARE(QString::fromStdString(w.root()), QDir::homePath());
  }

  void SeveralFilesGetNoBoxBetweenThemAndOneSummary() {
    Recorder boxes;
    MainWindow w("/srv/music", {choosing({}),
                                [&](const std::string& p, const std::string& root, const Settings&, Notifier&) {
                                  Outcome o = leftalone(p);
                                  if (p.find("good") != std::string::npos) {
                                    o.kind = Outcome::converted;
                                    o.reason.clear();
                                    // A pretended output under the window's root, as in
                                    // /srv/music/FORMAT0/good1.mid; the summary's folder is worked
                                    // out from such paths.
                                    o.output = root + "/FORMAT0/" + p.substr(p.rfind('/') + 1);
                                    o.caption = "Quavora 1 to 0";
                                    o.change = Outcome::merged;
                                    o.text = "The converted Midi File is in the \\FORMAT0 directory";
                                  } else if (p.find("bad") != std::string::npos) {
                                    o.kind = Outcome::failed;
                                    o.reason = "track 2, byte offset 77: the file ends early";
                                  }
                                  return o;
                                },
                                &boxes, {}});
    w.convert({"/d/good1.mid", "/d/bad.mid", "/d/other.mid", "/d/good2.mid"});
    QVERIFY(waitidle(w));
    QCOMPARE(boxes.boxes.size(), size_t(1));
    const Recorder::Box& box = boxes.boxes[0];
    QCOMPARE(box.kind, QStringLiteral("summary"));
    QCOMPARE(box.caption, QStringLiteral("Quavora"));
    QCOMPARE(box.text, QStringLiteral("2 converted, 1 left alone, 1 failed"));
    QCOMPARE(box.output, QStringLiteral("/srv/music/FORMAT0"));  // the one folder written to
    // One line for each failed file, path and reason, ending in a newline. The file left alone is
    // not among them.
    QCOMPARE(box.details, QStringLiteral("/d/bad.mid: track 2, byte offset 77: the file ends early\n"));
    QCOMPARE(w.statusBar()->currentMessage(), box.text);
    QVERIFY(!w.folderlabel()->isHidden());  // the output folder beside the summary
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"failed", "converted", "converted", "left alone"}));
    QCOMPARE(entries(w, quavora::col_reason).value(0), QStringLiteral("track 2, byte offset 77: the file ends early"));

    // The next single file is a run of its own and gets its own box again.
    w.convert({"/d/good3.mid"});
    QVERIFY(waitidle(w));
    QCOMPARE(boxes.boxes.size(), size_t(2));
    QCOMPARE(boxes.boxes[1].kind, QStringLiteral("notice"));
    QCOMPARE(boxes.boxes[1].caption, QStringLiteral("Quavora 1 to 0"));
    QCOMPARE(boxes.boxes[1].output, QStringLiteral("/srv/music/FORMAT0/good3.mid"));
  }

  void FolderOfOneSongEndsWithTheSummary() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("only.mid"), smf(1, {tempotrack, notetrack}));
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({}), {}, &boxes, {}});
    // A folder was given, so the run ends with a summary although it found a single song. The same
    // song given by its own path would end with a notice.
    w.convert({songs.path()});
    QVERIFY(waitidle(w));
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("summary"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("1 converted, 0 left alone, 0 failed"));
    QCOMPARE(boxes.boxes[0].output, root.path() + "/FORMAT0");
  }

  void SummaryBoxListsTheFailuresAndOpensTheFolder() {
    BoxNotifier boxes;
    QUrl asked;
    // Takes the place of the desktop's file manager: the address is noted, and true reports that
    // it was opened.
    boxes.setopener([&](const QUrl& url) {
      asked = url;
      return true;
    });
    QString title, text, detailed, informative;
    QStringList buttons;
    bool okdefault = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      timer->stop();
      timer->deleteLater();
      title = box->windowTitle();
      text = box->text();
      detailed = box->detailedText();
      informative = box->informativeText();
      icon = box->icon();
      // The details shown, OK is still what Return presses.
      for (QAbstractButton* b : box->buttons())
        if (b->text().contains("Details"))
          b->click();
      // Read after the click on Details, since a click can move the focus. Both are asked: being
      // the default button does not mean having the focus, and Return has to press OK either way.
      okdefault = box->defaultButton() == box->button(QMessageBox::Ok) && box->button(QMessageBox::Ok)->hasFocus();
      // All buttons but the one for the details, without the & that marks the key in their texts.
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) != QMessageBox::ActionRole || !b->text().contains("Details"))
          buttons << b->text().remove('&');
      // The click comes last because it closes the box and lets summary() return; a box without
      // this button would stay open.
      for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == "Open Folder")
          b->click();
    });
    timer->start();
    boxes.summary("Quavora", "30 converted, 0 left alone, 1 failed", "/songs/bad.mid: empty file\n", "/srv/music",
                  "Output folder: /srv/music");
    QCOMPARE(title, QStringLiteral("Quavora"));
    QVERIFY2(informative.endsWith("\n\nOutput folder: /srv/music"), qPrintable(informative));
    QVERIFY(okdefault);
    QCOMPARE(text, QStringLiteral("30 converted, 0 left alone, 1 failed"));
    QCOMPARE(detailed, QStringLiteral("/songs/bad.mid: empty file\n"));
    QCOMPARE(icon, QMessageBox::Warning);
    QVERIFY2(buttons.contains("OK") && buttons.contains("Open Folder"), qPrintable(buttons.join(',')));
    // Opening the folder is asked with a file address made from the plain path given to summary().
    QCOMPARE(asked, QUrl::fromLocalFile("/srv/music"));
  }

  void TableRowsFollowEachFileFromWaitingToItsOutcome() {
    std::atomic<int> started{0};
    Gate gate;
    Recorder boxes;
    MainWindow w("/srv/music", {choosing({}),
                                [&](const std::string& p, const std::string& root, const Settings&, Notifier& n) {
                                  // Numbered in the order started. With one job that is the order
                                  // given, so b.mid is 0 and becomes the converted one, while the
                                  // table lists a.mid first.
                                  const int mine = started++;
                                  n.progress(40);
                                  gate.pass(mine, n);
                                  Outcome o = leftalone(p);
                                  if (mine == 0) {
                                    o.kind = Outcome::converted;
                                    o.reason.clear();
                                    o.output = root + "/FORMAT1/b.mid";
                                    o.caption = "Quavora 0 to 1";
                                    o.change = Outcome::split;
                                    // Notes of a conversion that succeeded have no column of their
                                    // own; they are expected in the Reason column, joined by "; ".
                                    o.notes = {"repaired a cut track 1", "carried 1 unknown chunk"};
                                  }
                                  return o;
                                },
                                &boxes, {}, 1});  // one at a time: a.mid waits while b.mid converts
    w.show();
    w.convert({"/d/b.mid", "/d/a.mid"});
    QCOMPARE(entries(w), (QStringList{"a.mid", "b.mid"}));
    QTRY_COMPARE(entries(w, quavora::col_status), (QStringList{"waiting", "converting 40%"}));
    const QAbstractItemModel* shown = w.table()->model();
    QVERIFY(!shown->index(0, quavora::col_status).data(Qt::DecorationRole).value<QIcon>().isNull());
    gate.open(1);
    QTRY_COMPARE(entries(w, quavora::col_status), (QStringList{"converting 40%", "converted"}));
    gate.open(2);
    QVERIFY(waitidle(w));
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"left alone", "converted"}));
    QCOMPARE(entries(w, quavora::col_change), (QStringList{"", "0 → 1"}));  // a change only for a file that changed
    QCOMPARE(entries(w, quavora::col_output), (QStringList{"", "/srv/music/FORMAT1/b.mid"}));
    QCOMPARE(entries(w, quavora::col_reason),
             (QStringList{"format 2", "repaired a cut track 1; carried 1 unknown chunk"}));

    // The header sorts by any column: by status, converted before left alone.
    w.table()->sortByColumn(quavora::col_status, Qt::AscendingOrder);
    QCOMPARE(entries(w), (QStringList{"b.mid", "a.mid"}));
    // Sorting by name downwards gives the same order as the status did, b.mid before a.mid;
    // upwards it would be the other way round.
    w.table()->sortByColumn(quavora::col_name, Qt::DescendingOrder);
    QCOMPARE(entries(w), (QStringList{"b.mid", "a.mid"}));
  }

  void DeleteTakesOnlyWaitingFilesOutOfTheTableAndTheQueue() {
    Gate gate;  // every conversion waits until it is opened
    std::vector<std::string> converted;
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}),
                                  [&](const std::string& p, const std::string&, const Settings&, Notifier& n) {
                                    // All files use number 0, so one open(1) lets the whole queue
                                    // run. The name is noted only after the gate, which makes the
                                    // list the files really converted.
                                    gate.pass(0, n);
                                    converted.push_back(p);
                                    return leftalone(p);
                                  },
                                  &boxes, {}, 1});  // one at a time: three files wait
    w.show();
    w.convert({"/d/a.mid", "/d/b.mid", "/d/c.mid", "/d/d.mid"});
    QCOMPARE(entries(w, quavora::col_status), (QStringList{"converting 0%", "waiting", "waiting", "waiting"}));
    // With the keyboard: a.mid, then Shift+Down to c.mid, then Delete.
    QTableView* table = w.table();
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    // Shift extends the selection from a.mid, once to b.mid and once to c.mid, and leaves d.mid
    // out.
    QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 3);
    // The selection includes a.mid, which is in work and must stay; only the two waiting ones go,
    // from the table and from the queue. The conversions seen below and the summary's count of 2
    // show the second part.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(entries(w), (QStringList{"a.mid", "d.mid"}));  // the file in work stays
    gate.open(1);
    QVERIFY(waitidle(w));
    QCOMPARE(converted, (std::vector<std::string>{"/d/a.mid", "/d/d.mid"}));
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("0 converted, 2 left alone, 0 failed"));
  }

  void DoubleClickOrReturnOnAConvertedRowOpensItsFolder() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("song.mid"), smf(1, {tempotrack, notetrack}));
    // Format 2 is left alone, so this row has no output. Sorted by name it is row 0, above
    // song.mid.
    makefile(songs.filePath("other.mid"), smf(2, {notetrack}));
    Recorder boxes;
    std::vector<QUrl> opened;
    boxes.setopener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    MainWindow w(root.path().toStdString(), {choosing({}), {}, &boxes, {}});
    w.show();
    w.convert({songs.filePath("song.mid"), songs.filePath("other.mid")});
    QVERIFY(waitidle(w));
    QCOMPARE(entries(w), (QStringList{"other.mid", "song.mid"}));
    QTableView* table = w.table();
    // Positions within the table's viewport, which is why the clicks are sent to the viewport and
    // not to the table, whose header would shift them.
    const QPoint left = table->visualRect(table->model()->index(0, quavora::col_name)).center();
    const QPoint converted = table->visualRect(table->model()->index(1, quavora::col_name)).center();
    // A person's double-click: the press that selects, then the second one.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, left);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, left);
    QVERIFY(opened.empty());  // left alone: no output, nothing to open
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, converted);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, converted);
    // Exactly one: the double-click on the row without an output added nothing, and the one on the
    // converted row counts once.
    QCOMPARE(opened, (std::vector<QUrl>{QUrl::fromLocalFile(root.path() + "/FORMAT0")}));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(opened.size(), size_t(2));
    QCOMPARE(opened[1], QUrl::fromLocalFile(root.path() + "/FORMAT0"));
  }

  void ContextMenuCopiesTheOutputPath() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("song.mid"), smf(0, {notetrack}));
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({songs.filePath("song.mid")}), {}, &boxes, {}});
    w.openmidifile();
    QCOMPARE(boxes.boxes.size(), size_t(1));  // one file: its notice
    // The menu is built and handed over without being shown, since an open menu would wait for a
    // choice. The test owns it through the pointer.
    std::unique_ptr<QMenu> menu = w.rowmenu(w.table()->model()->index(0, quavora::col_status));
    QStringList items;
    QAction* copy = nullptr;
    for (QAction* a : menu->actions()) {
      items << a->text();
      if (a->text() == "&Copy Output Path")
        copy = a;
    }
    // The empty text is the separator between the actions on the output and the removal, which
    // makes the removal number 3.
    QCOMPARE(items, (QStringList{"&Copy Output Path", "&Open Folder", "", "&Remove from the Table"}));
    QVERIFY(copy && copy->isEnabled());
    QVERIFY(!menu->actions()[3]->isEnabled());  // converted: no longer waiting
    // Emptied so that the path found afterwards can only come from the action.
    QApplication::clipboard()->clear();
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), root.path() + "/FORMAT1/song.mid");
  }

  void InfoPaneTellsWhatInfoTellsBeforeAndAfterTheConversion() {
    const QString dir = "/usr/share/games/openttd/baseset/openmsx";
    const QStringList found = QDir(dir).entryList({"*.mid"}, QDir::Files, QDir::Name);
    if (found.isEmpty())
      QSKIP("openttd-openmsx is not installed");
    QTemporaryDir root;
    const QString song = dir + "/" + found.first();
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({song}), {}, &boxes, {}});
    w.show();
    w.openmidifile();
    w.table()->setCurrentIndex(w.table()->model()->index(0, 0));
    const QString pane = paneshown(w);
    const QString output = root.path() + "/FORMAT0/" + found.first();
    // Splits the pane's text: what stands before belongs to the song, the rest to the output. The
    // full path in the heading ties the second part to this very file.
    const qsizetype after = pane.indexOf("After the conversion: " + output + "\n");
    QVERIFY2(pane.startsWith("Before the conversion: " + song + "\n") && after > 0, qPrintable(pane));

    // Each part says what `quavora-cli info --json` says of its file.
    for (const auto& [path, part] : {std::pair{song, pane.left(after)}, std::pair{output, pane.mid(after)}}) {
      QProcess info;
      info.start(QString::fromStdString(testpaths::binary("app/quavora-cli")), {"info", "--json", path});
      QVERIFY(info.waitForFinished(60000));
      QCOMPARE(info.exitCode(), 0);
      const QJsonObject o = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
      QVERIFY2(!o.isEmpty(), qPrintable(path));
      const QStringList lines = part.split('\n');
      // Asks for a whole line with the pane's two spaces before it, not just for text contained
      // somewhere. A failure shows the missing line and the part it was looked for in.
      auto has = [&](const QString& line) {
        QVERIFY2(lines.contains("  " + line), qPrintable(line + "\n---\n" + part));
      };
      const QJsonArray tracks = o["tracks"].toArray();
      has(QStringLiteral("format %1, %2 %3, %4 ticks per quarter note")
              .arg(o["format"].toInt())
              .arg(o["announced_tracks"].toInt())
              .arg(o["announced_tracks"].toInt() == 1 ? "track" : "tracks")
              .arg(o["division"].toObject()["ticks_per_quarter"].toInt()));
      has(QStringLiteral("length %1 ticks, %2 s")
              .arg(o["length_ticks"].toInteger())
              .arg(o["length_seconds"].toDouble(), 0, 'f', 3));
      QVERIFY(!tracks.isEmpty());
      for (const QJsonValue& v : tracks) {
        const QJsonObject t = v.toObject();
        QStringList channels;
        for (const QJsonValue& c : t["channels"].toArray())
          channels << QString::number(c.toInt());
        // Gives "no channel messages", "channel 3" or "channels 1,2", as the pane words it; the
        // command's output holds only the numbers.
        const QString said = channels.isEmpty() ? QStringLiteral("no channel messages")
                                                : (channels.size() == 1 ? "channel " : "channels ") + channels.join(',');
        has(QStringLiteral("track %1%2: %3 %4, %5, %6 ticks")
                .arg(t["track"].toInt())
                .arg(t["name"].isNull() ? QString() : " \"" + t["name"].toString() + "\"")
                .arg(t["events"].toInt())
                .arg(t["events"].toInt() == 1 ? "event" : "events", said)
                .arg(t["length_ticks"].toInteger()));
      }
      // What a conversion would do is said for the song alone; the part about the output has no
      // such line to compare.
      if (path == song)
        has("conversion: " + o["conversion"].toObject()["text"].toString());
    }
  }

  void InfoPaneSaysWhatInfoSaysOfAFileThatWouldFailOrIsLeftAlone_data() {
    QTest::addColumn<QByteArray>("file");
    QByteArray cut = smf(1, {tempotrack, notetrack});
    cut.chop(5);
    QTest::newRow("cut inside a track") << cut;
    QTest::newRow("format 2") << smf(2, {notetrack});
    QTest::newRow("no MIDI file") << QByteArray("RIFF and something else");
  }
  void InfoPaneSaysWhatInfoSaysOfAFileThatWouldFailOrIsLeftAlone() {
    QFETCH(QByteArray, file);
    QTemporaryDir songs, root;
    makefile(songs.filePath("song.mid"), file);
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({songs.filePath("song.mid")}), {}, &boxes, {}});
    w.openmidifile();
    w.table()->setCurrentIndex(w.table()->model()->index(0, 0));
    const QString pane = paneshown(w);
    // None of these three files is converted, so there is no output to describe.
    QVERIFY2(!pane.contains("After the conversion"), qPrintable(pane));

    QProcess info;
    info.start(QString::fromStdString(testpaths::binary("app/quavora-cli")), {"info", "--json", songs.filePath("song.mid")});
    QVERIFY(info.waitForFinished(60000));
    const QJsonObject conversion =
        QJsonDocument::fromJson(info.readAllStandardOutput()).object()["conversion"].toObject();
    // The command says "fail" or "leave"; the pane says the same as "would fail: " or "left alone:
    // " before the same text. Any other action would mean that the row does not belong in this
    // test.
    const QString action = conversion["action"].toString();
    QVERIFY2(action == "fail" || action == "leave", qPrintable(action));
    const QString said = QStringLiteral("  conversion: ") + (action == "fail" ? "would fail: " : "left alone: ") +
                         conversion["text"].toString();
    QVERIFY2(pane.split('\n').contains(said), qPrintable(said + "\n---\n" + pane));
  }

  // A pipe named as a song is named as info names it, at once: the pane's
  // reader never waits for a writer.
  void InfoPaneNamesAPipeWithoutWaitingForAWriter() {
    QTemporaryDir songs, root;
    const QString pipe = songs.filePath("pipe.mid");
    // Nobody opens the other end. Opening such a pipe for reading in the usual way would wait for
    // a writer, so a reader that does not check first would leave the pane empty until the time is
    // up.
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0666) == 0);
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({pipe}), leftalone, &boxes, {}});
    w.openmidifile();
    w.table()->setCurrentIndex(w.table()->model()->index(0, 0));
    const QString pane = paneshown(w);
    QVERIFY2(pane.contains(pipe + ": not a regular file (a pipe or a device)"), qPrintable(pane));
  }

  void RepairOptionReachesTheJobAndIsRemembered() {
    std::vector<bool> seen;
    Recorder boxes;
    auto recording = [&](const std::string& p, const std::string&, const Settings& settings, Notifier&) {
      // The conversions follow one another, as openmidifile() returns only after each, so the
      // plain vector has one user at a time.
      seen.push_back(settings.repair);
      Outcome o = leftalone(p);
      if (settings.repair) {
        o.kind = Outcome::converted;
        o.reason.clear();
        o.output = "/srv/music/FORMAT0/a.mid";
        o.change = Outcome::merged;
        o.notes = {"repaired: track 1, byte offset 40: a data byte above 127 taken as 127"};
      }
      return o;
    };
    {
      MainWindow first("/srv/music", {choosing({"/d/a.mid", "/d/a.mid"}), recording, &boxes, {}});
      first.openmidifile();
      first.action(quavora::cmd_repair)->trigger();
      QVERIFY(first.action(quavora::cmd_repair)->isChecked());
      // Switching the option on leaves the outcome already shown as it is; it counts for files
      // given from then on.
      QCOMPARE(entries(first, quavora::col_reason), (QStringList{"format 2"}));
      first.openmidifile();
      QCOMPARE(seen, (std::vector<bool>{false, true}));
      // The repairs are the reason column's words; the file added again has its row.
      QCOMPARE(entries(first, quavora::col_reason),
               (QStringList{"repaired: track 1, byte offset 40: a data byte above 127 taken as 127"}));
    }
    MainWindow second("/srv/music", {choosing({"/d/a.mid"}), recording, &boxes, {}});
    QVERIFY(second.action(quavora::cmd_repair)->isChecked());
    second.openmidifile();
    QCOMPARE(seen.back(), true);
    second.action(quavora::cmd_repair)->trigger();
    MainWindow third("/srv/music", {choosing({}), leftalone, nullptr, {}});
    QVERIFY(!third.action(quavora::cmd_repair)->isChecked());
  }

  void DirectionReachesTheJobAndIsRemembered() {
    std::vector<Direction> seen;
    Recorder boxes;
    auto recording = [&](const std::string& p, const std::string&, const Settings& settings, Notifier&) {
      seen.push_back(settings.to);
      return leftalone(p);
    };
    {
      MainWindow first("/srv/music", {choosing({"/d/a.mid", "/d/a.mid", "/d/a.mid"}), recording, &boxes, {}});
      first.openmidifile();
      first.action(quavora::cmd_toformat1)->trigger();
      first.openmidifile();
      first.action(quavora::cmd_toformat0)->trigger();
      QVERIFY(first.action(quavora::cmd_toformat0)->isChecked());
      QVERIFY(!first.action(quavora::cmd_toformat1)->isChecked());
      QVERIFY(!first.action(quavora::cmd_tobyformat)->isChecked());
      first.openmidifile();
      // One value per conversion, in order: the options are read when a file is given, so each
      // change between two calls shows in the next.
      QCOMPARE(seen, (std::vector<Direction>{Direction::byformat, Direction::toformat1, Direction::toformat0}));
    }
    MainWindow second("/srv/music", {choosing({"/d/a.mid"}), recording, &boxes, {}});
    QVERIFY(second.action(quavora::cmd_toformat0)->isChecked());
    second.openmidifile();
    QCOMPARE(seen.back(), Direction::toformat0);
    second.action(quavora::cmd_tobyformat)->trigger();
    MainWindow third("/srv/music", {choosing({}), leftalone, nullptr, {}});
    QVERIFY(third.action(quavora::cmd_tobyformat)->isChecked());
  }

  void FoldersAreMirroredAsTheCommandLineMirrorsThem() {
    QTemporaryDir songsdir, clirootdir, windowrootdir;
    const QString songs = QDir(songsdir.path()).canonicalPath();
    for (const char* sub : {"rock/live", "rock/studio", "jazz"})
      QVERIFY(QDir(songs).mkpath(sub));
    // Two songs are called a.mid, in rock and rock/live, but they go to different outputs: one is
    // merged, the other split.
    makefile(songs + "/rock/a.mid", smf(1, {tempotrack, notetrack}));
    makefile(songs + "/rock/live/a.mid", smf(0, {notetrack}));
    makefile(songs + "/rock/studio/b.mid", smf(1, {tempotrack, notetrack}));
    makefile(songs + "/jazz/c.mid", smf(1, {tempotrack, notetrack}));
    makefile(songs + "/loose.mid", smf(0, {notetrack}));
    const QStringList given{songs + "/rock", songs + "/jazz", songs + "/loose.mid"};

    QProcess cli;
    // The command-line program gets the same folders and the same loose file in the same order,
    // but a root of its own.
    cli.start(QString::fromStdString(testpaths::binary("app/quavora-cli")),
              QStringList{"-q", "-r", "--root", clirootdir.path()} + given);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    Recorder boxes;
    MainWindow w(windowrootdir.path().toStdString(), {choosing({}), {}, &boxes, {}});
    w.convert(given);
    QVERIFY(waitidle(w));

    // Paths relative to the root, so that two roots can be compared; sorted because a directory is
    // listed in no fixed order.
    auto tree = [](const QString& top) {
      QStringList out;
      QDirIterator it(top, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext())
        out << QDir(top).relativeFilePath(it.next());
      out.sort();
      return out;
    };
    const QStringList outputs = tree(windowrootdir.path());
    QCOMPARE(outputs.size(), 5);
    QCOMPARE(outputs, tree(clirootdir.path()));
    // The same names are not enough: each file must also have the same bytes as the command's.
    for (const QString& out : outputs)
      QCOMPARE(content(windowrootdir.path() + "/" + out), content(clirootdir.path() + "/" + out));
  }

  void TwoFilesOfOneOutputInOneDropConvertOnlyTheFirst() {
    QTemporaryDir songsdir, rootdir;
    const QString songs = QDir(songsdir.path()).canonicalPath();
    for (const char* sub : {"a", "b"})
      QVERIFY(QDir(songs).mkpath(sub));
    // The two songs differ, the second having the tempo track only, so that the output left at the
    // end tells which was converted.
    makefile(songs + "/a/x.mid", smf(1, {tempotrack, notetrack}));
    makefile(songs + "/b/x.mid", smf(1, {tempotrack}));
    Recorder boxes;
    MainWindow w(rootdir.path().toStdString(), {choosing({}), {}, &boxes, {}});
    w.convert({songs + "/a/x.mid", songs + "/b/x.mid"});
    QVERIFY(waitidle(w));
    const QStringList statuses = entries(w, quavora::col_status);
    QCOMPARE(statuses.count("converted"), 1);
    QCOMPARE(statuses.count("failed"), 1);
    const QString reason = entries(w, quavora::col_reason).join('|');
    // The refused file names the one it collides with by its full path, as both are called x.mid.
    QVERIFY2(reason.contains("same output as " + songs + "/a/x.mid"), qPrintable(reason));
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(boxes.boxes[0].kind, QStringLiteral("summary"));
    QVERIFY2(boxes.boxes[0].text.contains("1 converted, 0 left alone, 1 failed"), qPrintable(boxes.boxes[0].text));

    // The output is the first file's, not replaced by the second.
    QTemporaryDir aloneroot;
    // Converts the first song with nothing to collide with, as the reference for the output
    // checked next.
    MainWindow alone(aloneroot.path().toStdString(), {choosing({}), {}, &boxes, {}});
    alone.convert({songs + "/a/x.mid"});
    QVERIFY(waitidle(alone));
    QCOMPARE(content(rootdir.path() + "/FORMAT0/x.mid"), content(aloneroot.path() + "/FORMAT0/x.mid"));
  }

  void WindowOpensShowingEveryColumnOfTheTable() {
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr, {}});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QHeaderView* header = w.table()->horizontalHeader();
    QCOMPARE(header->count(), int(quavora::col_count));
    for (int c = 0; c < header->count(); ++c) {
      QVERIFY(header->sectionSize(c) >= 60);
      // The right edge of each column must lie inside the visible width, so nothing has to be
      // scrolled when the window opens.
      QVERIFY2(header->sectionViewportPosition(c) + header->sectionSize(c) <= header->viewport()->width(),
               qPrintable(QString::number(c)));
    }
    QStringList names;
    for (int c = 0; c < header->count(); ++c)
      names << w.table()->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(names, (QStringList{"Name", "Change", "Status", "Output", "Reason"}));
    // The longest status is not cut, and the reasons stay reachable in a narrow window.
    QVERIFY(header->sectionSize(quavora::col_status) >=
            w.table()->fontMetrics().horizontalAdvance("not converted (stopped)") + 40);
    QVERIFY(header->stretchLastSection());
    w.resize(500, 400);
    // In the narrow window the last column must reach the right edge or go beyond it. Going beyond
    // is fine, as the table then scrolls.
    QTRY_VERIFY(header->sectionViewportPosition(quavora::col_reason) + header->sectionSize(quavora::col_reason) >=
                header->viewport()->width());
  }

  void CompletionNoticeShowsTheOutputPathAndOpensItsFolder_data() {
    QTest::addColumn<QString>("click");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("Open Folder") << "Open Folder" << QUrl::fromLocalFile("/srv/music/FORMAT0");
    // An empty address: OK closes the box without asking for a folder.
    QTest::newRow("OK") << "OK" << QUrl();
  }
  void CompletionNoticeShowsTheOutputPathAndOpensItsFolder() {
    QFETCH(QString, click);
    QFETCH(QUrl, opened);
    BoxNotifier boxes;
    QUrl asked;
    boxes.setopener([&](const QUrl& url) {
      asked = url;
      return true;
    });
    QString title, text, informative;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      timer->stop();
      timer->deleteLater();
      title = box->windowTitle();
      text = box->text();
      informative = box->informativeText();
      icon = box->icon();
      // Collected before the loop that clicks, which closes the box.
      for (QAbstractButton* b : box->buttons())
        buttons << b->text().remove('&');
      for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == click)
          b->click();
    });
    timer->start();
    boxes.completed("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory",
                    "/srv/music/FORMAT0/song.mid");
    QCOMPARE(title, QStringLiteral("Quavora 1 to 0"));
    QCOMPARE(text, QStringLiteral("The converted Midi File is in the \\FORMAT0 directory"));
    QCOMPARE(informative, QStringLiteral("/srv/music/FORMAT0/song.mid"));
    QCOMPARE(icon, QMessageBox::Information);
    // Which button stands first depends on the platform's style, so the order is taken out of the
    // comparison.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"OK", "Open Folder"}));
    // The box was given the path of the song, but the folder that holds it is what must be opened.
    QCOMPARE(asked, opened);
  }

  void DesktopEntryOffersTheWindowForMidiFiles() {
    QFile entry(QString::fromStdString(testpaths::source("app/window/quavora.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    QVERIFY(lines.contains("Exec=quavora %F"));  // the files chosen in the file manager
    QVERIFY(lines.contains("MimeType=audio/midi;audio/x-midi;"));
    QVERIFY(lines.contains("Icon=quavora"));
    // The shared MIME database, where installed, files .mid, .midi and .kar there.
    const QMimeDatabase db;
    for (const char* name : {"song.mid", "song.midi", "song.kar"}) {
      // Looks at the name only, so the files need not exist. Without the database the answer is
      // the default type, and the test is skipped.
      const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
      if (type.isDefault())
        QSKIP("no shared MIME database");
      // Some databases know audio/midi as the main name, others as an alias of it; either makes
      // the desktop entry apply.
      QVERIFY2(type.name() == "audio/midi" || type.aliases().contains("audio/midi"), qPrintable(type.name()));
    }
  }

  void ExitAndCloseEndTheLoopWithStatusZero_data() {
    QTest::addColumn<bool>("bymenu");
    QTest::newRow("E&xit") << true;
    QTest::newRow("window closed") << false;
  }
  void ExitAndCloseEndTheLoopWithStatusZero() {
    QFETCH(bool, bymenu);
    QWidget other;  // another open window does not keep the program alive
    other.show();
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr});
    w.show();
    // Runs as soon as the loop below has started. Closing the window before exec() would leave no
    // loop to end.
    QTimer::singleShot(0, &w, [&] {
      if (bymenu)
        w.action(quavora::cmd_exit)->trigger();
      else
        w.close();
    });
    // Should the window not end the loop, this ends it with another status.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    // Status 0 can only come from the window's own way of ending; the guard would give 99. The
    // other widget, still open, rules out that the loop ended merely because the last window was
    // closed.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!w.isVisible());
  }
};

// The child of FailedAssertionShowsItsBoxThenEndsTheProgramAbnormally: the
// window's assertion hook, a box closed by a timer that tells what it showed,
// then a failed assertion.
int assertionchild() {
  // Must be set before the assertion fails, as it decides what is called to report it.
  midiassertreport(quavora::assertionbox);
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // Not stopped or deleted, unlike the other timers here: the process ends right after the box.
  // The line goes to standard error, which the parent reads and where the message of the
  // termination follows it.
  QObject::connect(timer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "box: %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
      box->button(QMessageBox::Ok)->click();
    }
  });
  timer->start();
  // The child is started without arguments, so the list holds the program's name alone: 1 + 2 = 3,
  // and 1 + 1 == three is false. The name of the variable is part of the text that the parent
  // looks for.
  const int three = int(QCoreApplication::arguments().size()) + 2;  // not folded away
  MIDI_ASSERT(1 + 1 == three);
  return 0;
}

int main(int argc, char** argv) {
  // Made first, as the child's timer and box need it just as the tests do. The variable is checked
  // next, so the child runs no tests and touches no settings.
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("QUAVORA_TEST_ASSERTION"))
    return assertionchild();
  // What the windows remember goes to a folder of the test's own.
  QTemporaryDir settings;
  // The windows and init() use QSettings without arguments, which takes its file from these two
  // names; they have to be set before the first window is made.
  QCoreApplication::setOrganizationName(QStringLiteral("quavora-test"));
  QCoreApplication::setApplicationName(QStringLiteral("test_window"));
  // Both formats are led into the temporary folder, so whichever is the default, init() clears the
  // test's own file and not a person's real settings. The folder is removed when main() ends.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  TestWindow test;
  // Returns the number of failed tests, which becomes the exit status: 0 only when none failed.
  return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"

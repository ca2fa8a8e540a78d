// The desktop window on the offscreen platform: caption, menu, the sorted list
// of titles, the log, the busy cursor, the open-file dialog, the message boxes
// and the end of the program. Files chosen are injected, or typed into the
// real dialog; real boxes are closed by a timer that records what they showed.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "arguments.h"
#include "boxnotifier.h"
#include "filechooser.h"
#include "job.h"
#include "midiassert.h"
#include "paths.h"
#include "window.h"

using quavora::BoxNotifier;
using quavora::MainWindow;
using quavora::Notifier;
using quavora::Outcome;

namespace {

const QString base = QString::fromUtf8(quavora::szBaseWindowTitle);

// Keeps the boxes the window asks for instead of showing them.
class Recorder : public BoxNotifier {
 public:
  struct Box {
    QString kind, caption, text;
    QString output = {};  // the completion notice's full output path
  };
  std::vector<Box> boxes;
  void notice(const char* caption, const char* text) override {
    boxes.push_back({"notice", QString::fromUtf8(caption), QString::fromUtf8(text)});
  }
  void failure(const char* caption, const char* text) override {
    boxes.push_back({"failure", QString::fromUtf8(caption), QString::fromUtf8(text)});
  }
  void completed(const char* caption, const char* text, const std::string& output) override {
    boxes.push_back({"notice", QString::fromUtf8(caption), QString::fromUtf8(text), QString::fromStdString(output)});
  }
};

// What a real message box showed before the timer closed it.
struct SeenBox {
  bool seen = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  int buttons = 0;
  bool okbutton = false;
  bool applicationmodal = false;
  std::optional<Qt::CursorShape> cursor;
};

// Closes the next message box that opens, with its OK button, recording it.
void closenextbox(SeenBox& seen) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
      return;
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
    box->button(QMessageBox::Ok)->click();
  });
  timer->start();
}

// Runs `step` on the next modal file dialog that opens.
void onnextdialog(std::function<void(QFileDialog&)> step) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    timer->stop();
    timer->deleteLater();
    step(*dialog);
  });
  timer->start();
}

void typeandaccept(QFileDialog& dialog, const QString& name) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit);
  edit->setText(name);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Chooses the given paths one after the other, then cancels.
MainWindow::Chooser choosing(std::vector<QString> paths) {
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
  void notice(const char*, const char*) override {}
} quiet;

// A converter that converts nothing and says so.
Outcome leftalone(const std::string& path, const std::string& = {}, Notifier& = quiet) {
  Outcome o;
  o.kind = Outcome::leftalone;
  o.file = path;
  o.reason = "format 2";
  return o;
}

QStringList entries(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    out << list->item(i)->text();
  return out;
}

QStringList loglines(const MainWindow& w) {
  return w.editarea()->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The names the dialog's file view lists in its current folder.
QStringList listed(QFileDialog& dialog) {
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (!view)
    return {};
  QStringList out;
  const QModelIndex root = view->rootIndex();
  for (int i = 0; i < view->model()->rowCount(root); ++i)
    out << view->model()->index(i, 0, root).data().toString();
  out.sort();
  return out;
}

void makefile(const QString& path, const QByteArray& bytes = "MThd") {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A Standard MIDI File: a header and the given tracks.
QByteArray smf(int format, const std::vector<QByteArray>& tracks) {
  auto word = [](QByteArray& b, int v) { b.append(char(v >> 8)).append(char(v)); };
  auto dword = [&](QByteArray& b, int v) { word(b, v >> 16); word(b, v & 0xffff); };
  QByteArray b("MThd");
  dword(b, 6);
  word(b, format);
  word(b, int(tracks.size()));
  word(b, 96);
  for (const QByteArray& t : tracks) {
    b.append("MTrk");
    dword(b, int(t.size()));
    b.append(t);
  }
  return b;
}

const QByteArray tempotrack = QByteArray::fromHex("00ff510307a12000ff2f00");
const QByteArray notetrack = QByteArray::fromHex("00903c4060803c4000ff2f00");

// A format 0 file of about 30 MB: notes on channels 1 and 2 by turns, so
// that the split reads it three times.
QByteArray longsong() {
  QByteArray body = QByteArray::fromHex("00903c4000913e40").repeated(30 * 1024 * 1024 / 8);
  body.append(QByteArray::fromHex("00ff2f00"));
  return smf(0, {body});
}

// Waits, the event loop running, until the window has nothing in work or waiting.
bool waitidle(const MainWindow& w) {
  return QTest::qWaitFor([&] { return !w.converting(); }, 120000);
}

// The temporary outputs left in a folder.
QStringList temporaries(const QString& dir) {
  return QDir(dir).entryList({".quavora-*"}, QDir::Files | QDir::Hidden);
}

QByteArray content(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Asks for the given folder, as a person would in the folder dialog.
MainWindow::FolderChooser folder(const QString& path) {
  return [path](const QString&) { return std::optional<QString>(path); };
}

}  // namespace

class TestWindow : public QObject {
  Q_OBJECT

 private slots:
  void CaptionIsBaseTitleAtStart() {
    MainWindow w("/nonexistent");
    QCOMPARE(w.windowTitle(), QStringLiteral("Midi File Converter 1 to 0 and 0 to 1 - Version 1.5"));
  }

  void MenuHoldsOpenExitThenSeparatorWithoutShortcuts() {
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr});
    const QList<QAction*> top = w.menuBar()->actions();
    QCOMPARE(top.size(), 2);  // &File, then &Options
    QCOMPARE(top[0]->text(), QStringLiteral("&File"));
    const QList<QAction*> items = top[0]->menu()->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->text(), QStringLiteral("&Open Midi File"));
    QCOMPARE(items[0]->data().toInt(), 101);
    QCOMPARE(items[1]->text(), QStringLiteral("E&xit"));
    QCOMPARE(items[1]->data().toInt(), 105);
    QVERIFY(items[2]->isSeparator());
    QVERIFY(!top[0]->menu()->separatorsCollapsible());  // shown, not collapsed
    for (QAction* a : items) {
      QVERIFY(a->shortcuts().isEmpty());
      QVERIFY(a->isEnabled());
      QVERIFY(!a->isChecked());
    }
  }

  void CaptionShowsTitleOfLatestChoice() {
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/some/where/FIRST.MID", "/else/second.mid"}), leftalone, &boxes});
    w.action(quavora::cmd_open)->trigger();
    QCOMPARE(w.windowTitle(), base + " - FIRST.MID");
    w.openmidifile();
    QCOMPARE(w.windowTitle(), base + " - second.mid");
  }

  void ListSortsWithoutRegardToCaseAndKeepsDuplicates() {
    Recorder boxes;
    MainWindow w("/nonexistent",
                 {choosing({"/d/b.mid", "/d/C.MID", "/d/a.mid", "/e/B.MID", "/d/b.mid", "/d/Z.MID"}), leftalone, &boxes});
    for (int i = 0; i < 6; ++i)
      w.openmidifile();
    // Case-sensitive sorting would put C, B and Z before the small letters.
    QCOMPARE(entries(w.listbox()), (QStringList{"a.mid", "b.mid", "B.MID", "b.mid", "C.MID", "Z.MID"}));
    QVERIFY(boxes.boxes.empty());
  }

  void CancelChangesNothing() {
    QTemporaryDir root;
    int conversions = 0;
    Recorder boxes;
    MainWindow w(root.path().toStdString(),
                 {choosing({"/d/song.mid"}),
                  [&](const std::string& p, const std::string&, Notifier&) {
                    ++conversions;
                    return leftalone(p);
                  },
                  &boxes});
    w.openmidifile();
    const QString caption = w.windowTitle();
    const QStringList list = entries(w.listbox());
    const QString log = w.editarea()->toPlainText();
    w.openmidifile();  // the chooser is exhausted: cancelled
    QCOMPARE(conversions, 1);
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(entries(w.listbox()), list);
    QCOMPARE(w.editarea()->toPlainText(), log);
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
    std::optional<Qt::CursorShape> during;
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/d/song.mid"}),
                                  [&](const std::string& p, const std::string&, Notifier&) {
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
    QCOMPARE(boxes.boxes.size(), size_t(throws ? 1 : 0));
    if (throws)
      QVERIFY(boxes.boxes[0].text.contains("out of memory"));
  }

  void LeftAloneShowsNoBoxButTheLogSaysWhy() {
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/d/song.mid"}), leftalone, &boxes});
    w.openmidifile();
    QVERIFY(boxes.boxes.empty());
    QCOMPARE(loglines(w), QStringList{QString::fromStdString(quavora::describe(leftalone("/d/song.mid")))});
  }

  void FailedConversionShowsErrorBoxAndWindowStaysUsable() {
    Recorder boxes;
    int calls = 0;
    MainWindow w("/nonexistent", {choosing({"/d/broken.mid", "/d/good.mid"}),
                                  [&](const std::string& p, const std::string&, Notifier&) {
                                    Outcome o = leftalone(p);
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
    QCOMPARE(entries(w.listbox()), (QStringList{"broken.mid", "good.mid"}));
    QCOMPARE(loglines(w).size(), 2);
  }

  void ChosenFileIsConvertedUnderTheRootWithItsNotice_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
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
    QVERIFY(QFileInfo(root.filePath("FORMAT0/" + found.first())).size() > 14);
  }

  void FailedRealConversionShowsErrorBoxAndNextFileConverts_data() {
    QTest::addColumn<QByteArray>("file");  // empty: the name names no file
    QTest::newRow("name that names no file") << QByteArray();
    QByteArray cut = smf(1, {tempotrack, notetrack});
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
    QVERIFY(!QFile::exists(root.filePath("FORMAT0/bad.mid")));
    QVERIFY(QApplication::overrideCursor() == nullptr);

    w.openmidifile();
    QCOMPARE(boxes.boxes.size(), size_t(2));
    QCOMPARE(boxes.boxes[1].caption, QStringLiteral("Quavora 1 to 0"));
    QVERIFY(QFile::exists(root.filePath("FORMAT0/good.mid")));
    QCOMPARE(entries(w.listbox()), (QStringList{"bad.mid", "good.mid"}));
  }

  void NoticeIsInformationBoxWithOneOk() {
    BoxNotifier boxes;
    SeenBox seen;
    closenextbox(seen);
    QApplication::setOverrideCursor(Qt::WaitCursor);  // as while a conversion runs
    boxes.notice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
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
    child.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUAVORA_TEST_ASSERTION", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] {
      const rlimit nocore{0, 0};  // the abort is expected; no core file
      ::setrlimit(RLIMIT_CORE, &nocore);
    });
    child.start();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    const qsizetype box = err.indexOf("box: ASSERTION FAILED | Expression 1 + 1 == three, File " __FILE__ ", Line ");
    const qsizetype end = err.indexOf("ABNORMAL PROGRAM TERMINATION");
    QVERIFY2(box >= 0 && end > box, qPrintable(err));
  }

  void ChooserOffersMidiFilesFirstThenAllFiles() {
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    QFileDialog& d = chooser.dialog();
    QCOMPARE(d.nameFilters(), (QStringList{"MIDI Files (*.MID)", "All Files (*.*)"}));
    QCOMPARE(d.selectedNameFilter(), QStringLiteral("MIDI Files (*.MID)"));
    QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
  }

  void ChooserMatchesCaseInsensitivelyAndAllFilesListsNamesWithoutDot() {
    QTemporaryDir dir;
    for (const char* name : {"song.mid", "LOUD.MID", "Mixed.Mid", "notes.txt", "README"})
      makefile(dir.filePath(name));
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    QFileDialog& d = chooser.dialog();
    d.setDirectory(dir.path());
    d.show();
    QTRY_COMPARE(listed(d), (QStringList{"LOUD.MID", "Mixed.Mid", "song.mid"}));

    // As a person does: the filter box, one step down.
    auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(d.selectedNameFilter(), QStringLiteral("All Files (*.*)"));
    QTRY_COMPARE(listed(d), (QStringList{"LOUD.MID", "Mixed.Mid", "README", "notes.txt", "song.mid"}));
    d.hide();
  }

  void ChooserAddsTxtToNameWithoutDotThatNamesNoFile_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("no such name") << "notes" << "notes.TXT";
    QTest::newRow("an existing file without a dot") << "README" << "README";
    QTest::newRow("a name with an extension") << "tune.mid" << "tune.mid";
  }
  void ChooserAddsTxtToNameWithoutDotThatNamesNoFile() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    makefile(dir.filePath("README"));
    QWidget owner;
    quavora::FileChooser chooser(&owner);
    chooser.dialog().setDirectory(dir.path());
    onnextdialog([&](QFileDialog& d) { typeandaccept(d, typed); });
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
    onnextdialog([&](QFileDialog& d) { typeandaccept(d, folder + "/tune.mid"); });
    QCOMPARE(chooser.choose(), QStringList{folder + "/tune.mid"});

    QString startedin, offered;
    onnextdialog([&](QFileDialog& d) {
      startedin = d.directory().canonicalPath();
      offered = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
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
                                  [&](const std::string& p, const std::string&, Notifier&) {
                                    converted = p;
                                    return leftalone(p);
                                  },
                                  &boxes});
    onnextdialog([&](QFileDialog& d) { typeandaccept(d, dir.filePath("Tune.mid")); });
    w.openmidifile();
    QCOMPARE(QString::fromStdString(converted), dir.filePath("Tune.mid"));
    QCOMPARE(w.windowTitle(), base + " - Tune.mid");
    QCOMPARE(entries(w.listbox()), QStringList{"Tune.mid"});
  }

  // Each test starts from nothing remembered.
  void init() { QSettings().clear(); }

  void FirstStartShowsHowToBeginInTheLog() {
    MainWindow w("/srv/music", {choosing({}), leftalone, nullptr, {}});
    QVERIFY(w.editarea()->toPlainText().isEmpty());
    QCOMPARE(w.editarea()->placeholderText(),
             QStringLiteral("Choose File > Open Midi File, or drop MIDI files here. Results go to /srv/music/FORMAT0 "
                            "and /srv/music/FORMAT1."));
    QVERIFY(w.folderlabel()->text().contains("/srv/music"));
    QVERIFY(w.progressbar()->isHidden());
    QVERIFY(w.cancelbutton()->isHidden());
  }

  void OptionsMenuFollowsFileWithFolderAndKeepLength() {
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr, {}});
    const QList<QAction*> top = w.menuBar()->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[1]->text(), QStringLiteral("&Options"));
    const QList<QAction*> items = top[1]->menu()->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->text(), QStringLiteral("Output &Folder..."));
    QCOMPARE(items[0], w.action(quavora::cmd_outputfolder));
    QVERIFY(!items[0]->isCheckable());
    QCOMPARE(items[1]->text(), QStringLiteral("&Keep Song Length"));
    QCOMPARE(items[1], w.action(quavora::cmd_keeplength));
    QVERIFY(items[1]->isCheckable());
    QVERIFY(!items[1]->isChecked());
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
    qputenv("QUAVORA_ROOT", environment.toUtf8());
    QStringList args{"quavora"};
    if (!option.isEmpty())
      args << "--root" << option;
    const quavora::Arguments read = quavora::readarguments(args);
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
    const quavora::Arguments args = quavora::readarguments({"quavora", "--root", root, "one.mid", "album"});
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(QString::fromStdString(args.root), root);
    QCOMPARE(args.files, (QStringList{songs + "/one.mid", songs + "/album"}));

    Recorder boxes;
    MainWindow w(args.root, {choosing({}), {}, &boxes, {}});
    w.convert(args.files);
    QVERIFY(waitidle(w));
    QStringList outputs, captions;
    for (const Recorder::Box& b : boxes.boxes) {
      outputs << b.output;
      captions << b.caption;
    }
    QCOMPARE(outputs, (QStringList{root + "/FORMAT0/one.mid", root + "/FORMAT0/three.MID", root + "/FORMAT1/two.mid"}));
    QCOMPARE(captions, (QStringList{"Quavora 1 to 0", "Quavora 1 to 0", "Quavora 0 to 1"}));
    for (const QString& out : outputs)
      QVERIFY2(QFileInfo(out).size() > 14, qPrintable(out));
    QCOMPARE(w.windowTitle(), base + " - two.mid");
    QCOMPARE(entries(w.listbox()), (QStringList{"one.mid", "three.MID", "two.mid"}));
    const QStringList lines = loglines(w);
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
      QVERIFY2(lines[i].endsWith(outputs[i]), qPrintable(lines[i]));  // the full output path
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
                                  [&](const std::string& p, const std::string&, Notifier&) {
                                    converted.push_back(p);
                                    return leftalone(p);
                                  },
                                  &boxes, {}});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(songs + "/loose.mid"), QUrl::fromLocalFile(songs + "/folder")});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(waitidle(w));
    const std::vector<std::string> want{(songs + "/loose.mid").toStdString(), (songs + "/folder/b.mid").toStdString(),
                                        (songs + "/folder/sub/a.kar").toStdString()};
    QCOMPARE(converted, want);
    QCOMPARE(entries(w.listbox()), (QStringList{"a.kar", "b.mid", "loose.mid"}));
  }

  void DragWithoutFilesIsRefused() {
    MainWindow w("/nonexistent", {choosing({}), leftalone, nullptr, {}});
    QMimeData mime;
    mime.setText("some text");
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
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
                                  [&](const std::string& p, const std::string&, Notifier&) {
                                    converted.push_back(p);
                                    return leftalone(p);
                                  },
                                  &boxes, {}});
    onnextdialog([&](QFileDialog& d) {
      d.setDirectory(songs);
      if (typed) {
        typeandaccept(d, "\"b.mid\" \"a.mid\"");
        return;
      }
      QTRY_COMPARE(listed(d), (QStringList{"a.mid", "b.mid", "c.mid"}));
      auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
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
    QCOMPARE(loglines(w).size(), 2);
  }

  void WindowKeepsWorkingWhileALongSplitRuns() {
    QTemporaryDir songs, root;
    makefile(songs.filePath("long.mid"), longsong());
    Recorder boxes;
    MainWindow w(root.path().toStdString(), {choosing({songs.filePath("long.mid")}), {}, &boxes, {}});
    w.show();
    int ticks = 0, midway = -1;
    bool busy = false;
    QString shown;
    QTimer timer;
    timer.setInterval(10);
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
    });
    timer.start();
    w.openmidifile();  // returns once converted: the timer fires meanwhile
    timer.stop();
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QVERIFY(midway > 0);
    QVERIFY2(shown.startsWith("long.mid: ") && shown.endsWith("% (0 of 1 files done)"), qPrintable(shown));
    QVERIFY(busy);
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Quavora 0 to 1"));
    QVERIFY(QFileInfo(root.filePath("FORMAT1/long.mid")).size() > 20 * 1024 * 1024);
    QVERIFY(w.progressbar()->isHidden());
    QVERIFY(w.cancelbutton()->isHidden());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void ProgressBarShowsThePercentAndFilesDoneOfTotal() {
    std::atomic<int> released{0}, started{0};
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({}),
                                  [&](const std::string& p, const std::string&, Notifier& n) {
                                    const int mine = started++;
                                    n.progress(40);
                                    while (released <= mine && !n.cancelled())
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                    return leftalone(p);
                                  },
                                  &boxes, {}});
    w.convert({"/d/a.mid", "/d/b.mid"});
    QVERIFY(!w.progressbar()->isHidden());
    QVERIFY(!w.cancelbutton()->isHidden());
    QTRY_COMPARE(w.progressbar()->text(), QStringLiteral("a.mid: 40% (0 of 2 files done)"));
    released = 1;
    QTRY_COMPARE(w.progressbar()->text(), QStringLiteral("b.mid: 40% (1 of 2 files done)"));
    released = 2;
    QVERIFY(waitidle(w));
    QVERIFY(w.progressbar()->isHidden());
  }

  void CancelRemovesTheTemporaryFileAndKeepsAnOlderOutput() {
    QTemporaryDir songs, rootdir;
    const QString root = rootdir.path();
    makefile(songs.filePath("long.mid"), longsong());
    makefile(songs.filePath("next.mid"), smf(1, {tempotrack, notetrack}));
    QVERIFY(QDir(root).mkdir("FORMAT1"));
    makefile(root + "/FORMAT1/long.mid", "an older output");
    Recorder boxes;
    MainWindow w(root.toStdString(), {choosing({}), {}, &boxes, {}});
    w.show();
    w.convert({songs.filePath("long.mid"), songs.filePath("next.mid")});
    QTRY_VERIFY_WITH_TIMEOUT(w.progressbar()->value() >= 1, 60000);
    QCOMPARE(temporaries(root + "/FORMAT1").size(), 1);  // being written
    QTest::mouseClick(w.cancelbutton(), Qt::LeftButton);
    QVERIFY(waitidle(w));

    QCOMPARE(content(root + "/FORMAT1/long.mid"), QByteArray("an older output"));
    QVERIFY(temporaries(root + "/FORMAT1").isEmpty());
    QVERIFY(!QFile::exists(root + "/FORMAT0/next.mid"));  // the file waiting is dropped too
    QVERIFY(boxes.boxes.empty());                          // asked for: no box
    const QStringList lines = loglines(w);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.filter(songs.filePath("long.mid") + ": failed: cancelled").size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(songs.filePath("next.mid") + ": failed: cancelled").size() == 1, qPrintable(lines.join('\n')));
    QVERIFY(QApplication::overrideCursor() == nullptr);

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
      MainWindow w(root.path().toStdString(), {choosing({}), {}, &boxes, {}});
      w.show();
      w.convert({songs.filePath("long.mid")});
      int writing = -1;
      // As in the program: the window is closed while the event loop runs.
      QTimer poll;
      poll.setInterval(5);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.progressbar()->value() < 1)
          return;
        poll.stop();
        writing = int(temporaries(root.filePath("FORMAT1")).size());
        w.close();
      });
      poll.start();
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
      guard.start(60000);
      QCOMPARE(QCoreApplication::exec(), 0);
      QCOMPARE(writing, 1);
    }  // the window waits for the conversion to stop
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
                                  [&](const std::string& p, const std::string&, Notifier&) {
                                    ++conversions;
                                    return leftalone(p);
                                  },
                                  nullptr, {}});
    w.convert({songs.path()});
    QVERIFY(waitidle(w));
    QCOMPARE(conversions, 0);
    QCOMPARE(loglines(w), QStringList{QDir::cleanPath(songs.path()) + ": no MIDI files in this folder"});
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void TwoWindowsNeverConvertAtTheSameTime() {
    std::atomic<int> inside{0}, most{0};
    auto overlapping = [&](const std::string& p, const std::string&, Notifier&) {
      const int now = ++inside;
      int seen = most;
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for another to come in
      --inside;
      return leftalone(p);
    };
    MainWindow a("/nonexistent", {choosing({}), overlapping, nullptr, {}});
    MainWindow b("/nonexistent", {choosing({}), overlapping, nullptr, {}});
    a.convert({"/d/1.mid", "/d/2.mid", "/d/3.mid"});
    b.convert({"/d/4.mid", "/d/5.mid", "/d/6.mid"});
    QVERIFY(waitidle(a) && waitidle(b));
    QCOMPARE(most.load(), 1);
    QCOMPARE(loglines(a).size() + loglines(b).size(), 6);
  }

  void OptionsAreRememberedAcrossTwoWindows() {
    QTemporaryDir chosen;
    {
      MainWindow first("", {choosing({}), leftalone, nullptr, folder(chosen.path())});
      first.action(quavora::cmd_outputfolder)->trigger();
      QCOMPARE(QString::fromStdString(first.root()), chosen.path());
      QVERIFY(first.folderlabel()->text().contains(chosen.path()));
      QVERIFY(first.editarea()->placeholderText().contains(chosen.path() + "/FORMAT0"));
      first.action(quavora::cmd_keeplength)->trigger();
      QVERIFY(first.action(quavora::cmd_keeplength)->isChecked());
    }
    std::string rootseen;
    bool keepseen = false;
    Recorder boxes;
    MainWindow second("", {choosing({"/d/a.mid", "/d/b.mid"}),
                           [&](const std::string& p, const std::string& r, Notifier&) {
                             rootseen = r;
                             keepseen = quavora::keeplength;
                             return leftalone(p);
                           },
                           &boxes, {}});
    QCOMPARE(QString::fromStdString(second.root()), chosen.path());
    QVERIFY(second.folderlabel()->text().contains(chosen.path()));
    QVERIFY(second.action(quavora::cmd_keeplength)->isChecked());
    second.openmidifile();
    QCOMPARE(QString::fromStdString(rootseen), chosen.path());
    QVERIFY(keepseen);

    second.action(quavora::cmd_keeplength)->trigger();  // off again, for this file and the next start
    second.openmidifile();
    QVERIFY(!keepseen);
    MainWindow third("", {choosing({}), leftalone, nullptr, {}});
    QVERIFY(!third.action(quavora::cmd_keeplength)->isChecked());
  }

  void RootGivenForTheRunWinsOverTheChosenFolder() {
    QTemporaryDir chosen;
    MainWindow given("/given", {choosing({}), leftalone, nullptr, folder(chosen.path())});
    given.action(quavora::cmd_outputfolder)->trigger();
    QCOMPARE(given.root(), std::string("/given"));  // for this run
    QVERIFY(given.folderlabel()->text().contains("/given"));
    MainWindow later("", {choosing({}), leftalone, nullptr, {}});
    QCOMPARE(QString::fromStdString(later.root()), chosen.path());  // remembered for the next start
  }

  void NoFolderRememberedMeansTheHomeDirectory() {
    const QByteArray saved = qgetenv("QUAVORA_ROOT");
    qunsetenv("QUAVORA_ROOT");
    MainWindow w("", {choosing({}), leftalone, nullptr, {}});
    qputenv("QUAVORA_ROOT", saved);
    QCOMPARE(QString::fromStdString(w.root()), QDir::homePath());
  }

  void DoubleClickOnATitleShowsThatFilesLogLine() {
    Recorder boxes;
    MainWindow w("/nonexistent", {choosing({"/d/b.mid", "/d/a.mid"}),
                                  [&](const std::string& p, const std::string&, Notifier&) {
                                    Outcome o = leftalone(p);
                                    if (p == "/d/b.mid")
                                      o.notes = {"carried 1 unknown chunk"};
                                    return o;
                                  },
                                  &boxes, {}});
    w.show();
    w.openmidifile();
    w.openmidifile();
    QCOMPARE(loglines(w).size(), 3);  // b, its further line, a
    QCOMPARE(entries(w.listbox()), (QStringList{"a.mid", "b.mid"}));
    for (int row : {1, 0}) {
      QListWidget* list = w.listbox();
      QSignalSpy spy(list, &QListWidget::itemDoubleClicked);
      const QPoint at = list->visualItemRect(list->item(row)).center();
      // A person's double-click: the press that selects, then the second one.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      QCOMPARE(spy.count(), 1);
      const std::string file = row == 0 ? "/d/a.mid" : "/d/b.mid";
      QCOMPARE(w.editarea()->textCursor().selectedText(), QString::fromStdString(quavora::describe(leftalone(file))));
    }
  }

  void CompletionNoticeShowsTheOutputPathAndOpensItsFolder_data() {
    QTest::addColumn<QString>("click");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("Open Folder") << "Open Folder" << QUrl::fromLocalFile("/srv/music/FORMAT0");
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
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"OK", "Open Folder"}));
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
      const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
      if (type.isDefault())
        QSKIP("no shared MIME database");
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
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!w.isVisible());
  }
};

// The child of FailedAssertionShowsItsBoxThenEndsTheProgramAbnormally: the
// window's assertion hook, a box closed by a timer that tells what it showed,
// then a failed assertion.
int assertionchild() {
  midiassertreport(quavora::assertionbox);
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "box: %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
      box->button(QMessageBox::Ok)->click();
    }
  });
  timer->start();
  const int three = int(QCoreApplication::arguments().size()) + 2;  // not folded away
  MIDI_ASSERT(1 + 1 == three);
  return 0;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("QUAVORA_TEST_ASSERTION"))
    return assertionchild();
  // What the windows remember goes to a folder of the test's own.
  QTemporaryDir settings;
  QCoreApplication::setOrganizationName(QStringLiteral("quavora-test"));
  QCoreApplication::setApplicationName(QStringLiteral("test_window"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  TestWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"

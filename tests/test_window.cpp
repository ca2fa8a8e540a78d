// The desktop window on the offscreen platform: caption, menu, the sorted list
// of titles, the log, the busy cursor, the open-file dialog, the message boxes
// and the end of the program. Files chosen are injected, or typed into the
// real dialog; real boxes are closed by a timer that records what they showed.
#include <QAction>
#include <QApplication>
#include <QComboBox>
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

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "boxnotifier.h"
#include "filechooser.h"
#include "job.h"
#include "midiassert.h"
#include "window.h"

using quavora::BoxNotifier;
using quavora::MainWindow;
using quavora::Outcome;

namespace {

const QString base = QString::fromUtf8(quavora::szBaseWindowTitle);

// Keeps the boxes the window asks for instead of showing them.
class Recorder : public BoxNotifier {
 public:
  struct Box {
    QString kind, caption, text;
  };
  std::vector<Box> boxes;
  void notice(const char* caption, const char* text) override {
    boxes.push_back({"notice", QString::fromUtf8(caption), QString::fromUtf8(text)});
  }
  void failure(const char* caption, const char* text) override {
    boxes.push_back({"failure", QString::fromUtf8(caption), QString::fromUtf8(text)});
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
  return [paths, next]() -> std::optional<QString> {
    if (*next >= paths.size())
      return std::nullopt;
    return paths[(*next)++];
  };
}

// A converter that converts nothing and says so.
Outcome leftalone(const std::string& path) {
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
    QCOMPARE(top.size(), 1);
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
                  [&](const std::string& p) {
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
                                  [&](const std::string& p) {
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
                                  [&](const std::string& p) {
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
    QCOMPARE(chooser.choose(), std::optional<QString>(QDir(dir.path()).canonicalPath() + "/" + chosen));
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
    QCOMPARE(chooser.choose(), std::optional<QString>(folder + "/tune.mid"));

    QString startedin, offered;
    onnextdialog([&](QFileDialog& d) {
      startedin = d.directory().canonicalPath();
      offered = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      d.reject();
    });
    QCOMPARE(chooser.choose(), std::optional<QString>());
    QCOMPARE(startedin, folder);
    QCOMPARE(offered, QStringLiteral("tune.mid"));
  }

  void OpenCommandUsesTheRealDialog() {
    QTemporaryDir dir;
    makefile(dir.filePath("Tune.mid"));
    std::string converted;
    Recorder boxes;
    MainWindow w("/nonexistent", {{},
                                  [&](const std::string& p) {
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
  TestWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"

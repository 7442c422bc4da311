/*
 * Runs the many-models dialog on the program named by TALLYFOLD_RUN_PROGRAM and compares what the
 * dialog shows with the files left in the output folder. Each test works in its own temporary
 * folder, gives the dialog a manifest, an output folder and a number of iterations, calls Run()
 * and then waits for Finished. One test writes the manifest by hand, the other has MakeManifest()
 * build it from a folder of maps.
 */
#include "app/ManyModelsDialog.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using tallyfold::app::ManyModelsDialog;

class ManyModelsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void runsAManifestToItsTable();
  void aFolderOfMapsBecomesAManifestShownFirst();
};

namespace {

QString Example(const char* name) { return QStringLiteral(TALLYFOLD_EXAMPLES_DIR "/") + QString::fromUtf8(name); }

// QVERIFY returns from this helper alone: a failed open marks the test as failed, but the caller
// goes on. The file is flushed and closed when `file` goes out of scope, so its text is complete
// before the dialog reads it.
void Write(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

}  // namespace

// Three candidates on the example map (one without parameters): every row
// ends done, and the table is the program's file, tab-separated.
void ManyModelsDialogTest::runsAManifestToItsTable() {
  QTemporaryDir dir;
  const QByteArray map = Example("suitability.asc").toUtf8();
  const QByteArray records = Example("occurrences.csv").toUtf8();
  // The empty last field of "unknown" is the missing parameter count that the note checked in
  // shown[3] is about.
  Write(dir.filePath(QStringLiteral("models.csv")), "name,model,occurrences,parameters\nsmall," + map + "," + records +
                                                        ",2\nlarge," + map + "," + records + ",9\nunknown," + map +
                                                        "," + records + ",\n");
  ManyModelsDialog dialog(nullptr, TALLYFOLD_RUN_PROGRAM);
  dialog.SetManifest(dir.filePath(QStringLiteral("models.csv")));
  dialog.SetOutDir(dir.filePath(QStringLiteral("out")));
  dialog.SetIterations(QStringLiteral("50"));
  dialog.SetSeed(QStringLiteral("4"));
  // Attached before Run(), because a spy records only what is emitted after its construction.
  QSignalSpy finished(&dialog, &ManyModelsDialog::Finished);
  QVERIFY(dialog.Run());
  QCOMPARE(dialog.ModelRows(), 3);
  QVERIFY(finished.wait(60000));
  QVERIFY2(finished.front().front().toInt() == 0, qPrintable(dialog.Status()));
  for (int row = 0; row < 3; ++row) {
    QCOMPARE(dialog.ModelStatus(row), QStringLiteral("done"));
    QCOMPARE(dialog.ModelProgress(row), 100);
  }
  QFile written(dir.filePath(QStringLiteral("out/selection.csv")));
  QVERIFY(written.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QStringList shown = dialog.SelectionText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The header and one line for each of the three models.
  QCOMPARE(shown.size(), 4);
  QCOMPARE(shown.front(), lines.front().split(QLatin1Char(',')).join(QLatin1Char('\t')));
  QVERIFY2(shown[1].startsWith(QStringLiteral("small\tdone\t")), qPrintable(shown[1]));
  QVERIFY2(shown[3].endsWith(QStringLiteral("no AICc: the number of parameters is not given")), qPrintable(shown[3]));
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/summary.csv"))));
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/small.results.csv"))));

  // A second run into the same folder is refused by the program, which
  // writes over nothing.
  QVERIFY(dialog.Run());
  QVERIFY(finished.wait(60000));
  // The spy still holds the first run's emission, so this run's result is at the back.
  QCOMPARE(finished.back().front().toInt(), 1);
  QVERIFY2(dialog.Status().contains(QStringLiteral("already exists")), qPrintable(dialog.Status()));
}

void ManyModelsDialogTest::aFolderOfMapsBecomesAManifestShownFirst() {
  QTemporaryDir dir;
  // The space matters: "first map.asc" has to come out as the model name "first_map" in the
  // manifest.
  QVERIFY(QFile::copy(Example("suitability.asc"), dir.filePath(QStringLiteral("first map.asc"))));
  QVERIFY(QFile::copy(Example("suitability.asc"), dir.filePath(QStringLiteral("second.asc"))));
  ManyModelsDialog dialog(nullptr, TALLYFOLD_RUN_PROGRAM);
  // A folder that does not exist gives false, and the same dialog still accepts a good folder
  // afterwards.
  QVERIFY(!dialog.MakeManifest(dir.filePath(QStringLiteral("none")), Example("occurrences.csv")));
  QVERIFY(dialog.MakeManifest(dir.path(), Example("occurrences.csv")));
  dialog.SetOutDir(dir.filePath(QStringLiteral("out")));
  dialog.SetIterations(QStringLiteral("10"));
  QSignalSpy finished(&dialog, &ManyModelsDialog::Finished);
  QVERIFY(dialog.Run());
  QVERIFY(finished.wait(60000));
  QCOMPARE(dialog.ModelRows(), 2);
  QCOMPARE(dialog.ModelStatus(0), QStringLiteral("done"));
  QFile manifest(dir.filePath(QStringLiteral("out/manifest.csv")));
  QVERIFY(manifest.open(QIODevice::ReadOnly));
  QVERIFY(manifest.readAll().startsWith("name,model,occurrences\nfirst_map,"));
}

int main(int argc, char** argv) {
  // Set before QApplication is constructed, which is when Qt chooses its platform plugin. A value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ManyModelsDialogTest test;
  // qExec returns the number of failed tests, so the exit code is 0 only when none failed.
  return QTest::qExec(&test, argc, argv);
}

#include "ManyModelsDialog_test.moc"

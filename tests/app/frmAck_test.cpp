/*
 * Checks the window frmAck by showing it, finding its controls by object name, then comparing
 * texts, colours and sizes or sending it key presses and mouse clicks. Each test function builds a
 * window of its own, so no state passes from one to the next. main creates the application before
 * the tests run, since widgets need one.
 */
#include "app/frmAck.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "common/Version.h"

using tallyfold::app::frmAck;

class frmAckTest : public QObject {
  Q_OBJECT

 private slots:
  void showsCitationAndContacts();
  void citationIsSelectableNotEditable();
  void okClosesTheWindow();
};

void frmAckTest::showsCitationAndContacts() {
  frmAck window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.windowTitle(), QStringLiteral("Reference Details"));
  auto* label = window.findChild<QLabel*>(QStringLiteral("Label1"));
  QCOMPARE(label->text(), QStringLiteral("Refer this tool in the publication as given below."));
  QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // heightForWidth gives the height the wrapped text needs at the label's present width, so this
  // fails when text is cut off.
  QVERIFY(label->heightForWidth(label->width()) <= label->height());

  auto* citation = window.findChild<QPlainTextEdit*>(QStringLiteral("txtAck"));
  QCOMPARE(citation->parentWidget(), window.findChild<QGroupBox*>(QStringLiteral("Frame1")));
  QCOMPARE(citation->toPlainText(),
           QStringLiteral("Tallyfold developers (2026), Tallyfold: partial ROC evaluation of suitability models "
                          "(Tallyfold project), version ") +
               QString::fromUtf8(tallyfold::kVersion));
  QCOMPARE(citation->verticalScrollBar()->maximum(), 0);  // shown whole

  // "Email:" and one address on each of the next two lines.
  auto* note = window.findChild<QLabel*>(QStringLiteral("lblNote"));
  const QStringList lines = note->text().split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines[0], QStringLiteral("Email:"));
  QVERIFY(lines[1].endsWith(QLatin1String("@example.org")));
  QVERIFY(lines[2].endsWith(QLatin1String("@example.org")));
  QVERIFY(note->heightForWidth(note->width()) <= note->height());
}

void frmAckTest::citationIsSelectableNotEditable() {
  frmAck window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* citation = window.findChild<QPlainTextEdit*>(QStringLiteral("txtAck"));
  const QString before = citation->toPlainText();
  citation->setFocus();
  // With the cursor at the end, typed characters would be appended and change the text if the box
  // took input.
  QTest::keyClick(citation, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(citation, QStringLiteral("typed"));
  QCOMPARE(citation->toPlainText(), before);
  // The cursor is still at the end, so this selects back to the start. selectedText would give
  // U+2029 for a paragraph break where toPlainText gives a line feed; the citation is one
  // paragraph, so the two agree.
  QTest::keyClick(citation, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(citation->textCursor().selectedText(), before);
}

void frmAckTest::okClosesTheWindow() {
  frmAck window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
  QVERIFY(!window.isVisible());
}

int main(int argc, char** argv) {
  // Qt reads this variable while QApplication is constructed, so it must be set before that; a
  // value given from outside wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  frmAckTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "frmAck_test.moc"

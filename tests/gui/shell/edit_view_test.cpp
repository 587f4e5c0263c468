// The text view every text window is built on: the read-only switch and the editing commands'
// enablers, the line pane, Clear without a selection, Go To and its dialog, and printing a page
// range under the two header lines.
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "gui/shell/editors/edit_view.h"
#include "res/commands.h"
#include "res/dialog_templates.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QString Lines(int n) {
  QStringList lines;
  for (int i = 1; i <= n; ++i) lines << QString("line %1").arg(i);
  return lines.join('\n');
}

// A main window with the line pane in its status bar and a view in the middle.
struct ViewInWindow {
  // The window takes ownership of the pane and the view when they are added to it, so neither
  // pointer is deleted here and both are valid only as long as the window.
  QMainWindow window;
  QLabel* pane = new QLabel;
  CMyEditView* view = new CMyEditView;
  ViewInWindow() {
    // The view is never handed the pane. The pane id, written in decimal as the object name, is
    // the only link set up between them.
    pane->setObjectName(QString::number(res::kPaneLineColumn));
    window.statusBar()->addPermanentWidget(pane);
    window.setCentralWidget(view);
    window.resize(500, 400);
  }
};

// Each slot builds its own view, so text and read-only state do not carry over between tests. The
// clipboard belongs to the application and does, so a test that depends on it fills it first.
class EditViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void ReadOnlyTakesNoTextAndDisablesEditing() {
    CMyEditView view;
    view.setPlainText("abc\ndef");
    view.show();
    view.setFocus();
    // Ctrl+V must have something to insert, or the unchanged text below would prove nothing about
    // the read-only switch.
    QApplication::clipboard()->setText("pasted");
    // With everything selected, one key that got through would replace the whole text, so no leak
    // can go unnoticed.
    view.selectAll();
    const int editing[] = {res::kCommandEditCut, res::kCommandEditPaste, res::kCommandEditClear,
                           res::kCommandEditClearAll};
    // All four commands are checked as enabled first, so that their disabled state below can only
    // come from SetReadOnly.
    for (int id : editing) QVERIFY2(view.IsCommandEnabled(id), qPrintable(QString::number(id)));
    view.SetReadOnly(1);
    QTest::keyClicks(&view, "xyz");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(view.toPlainText(), QString("abc\ndef"));
    for (int id : editing) QVERIFY2(!view.IsCommandEnabled(id), qPrintable(QString::number(id)));
    // Running the command directly must be refused as well: it returns false and leaves the text
    // alone, so protection does not rest on a greyed menu entry.
    QVERIFY(!view.RunCommand(res::kCommandEditClearAll));
    QCOMPARE(view.toPlainText(), QString("abc\ndef"));
    // Copy and Go To stay; an empty text has nothing to go to or clear.
    QVERIFY(view.IsCommandEnabled(res::kCommandEditCopy));
    QVERIFY(view.IsCommandEnabled(res::kCommandGoTo));
    CMyEditView empty;
    for (int id : {res::kCommandGoTo, res::kCommandEditClear, res::kCommandEditClearAll})
      QVERIFY(!empty.IsCommandEnabled(id));
    QVERIFY(empty.IsCommandEnabled(res::kCommandFilePageSetup));
    QVERIFY(empty.CreatePopupMenu() == nullptr);
  }

  void LinePaneFollowsKeysAndClicks() {
    ViewInWindow w;
    w.view->setPlainText(Lines(20));
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QTextBlock fifth = w.view->document()->findBlockByNumber(4);
    QTextCursor at(fifth);
    at.movePosition(QTextCursor::Right);
    // cursorRect gives viewport coordinates, which is why the click goes to the viewport while the
    // keys go to the view. The window has to be exposed first so that the text is laid out.
    const QPoint point = w.view->cursorRect(at).center();
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(w.pane->text(), QString("Ln 5/20"));
    QTest::keyClick(w.view, Qt::Key_Down);
    QCOMPARE(w.pane->text(), QString("Ln 6/20"));
    QTest::keyClick(w.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.pane->text(), QString("Ln 20/20"));
  }

  void ClearCutAndClearAll() {
    CMyEditView view;
    view.setPlainText("ab\ncd");
    // This cursor is a copy. Moving it does nothing to the view until setTextCursor hands it back,
    // so each step below does both.
    QTextCursor c = view.textCursor();
    c.setPosition(0);
    view.setTextCursor(c);
    QVERIFY(view.RunCommand(res::kCommandEditClear));  // the character after the caret
    QCOMPARE(view.toPlainText(), QString("b\ncd"));
    c.setPosition(1);
    view.setTextCursor(c);
    QVERIFY(view.RunCommand(res::kCommandEditClear));  // the line break, as a whole
    QCOMPARE(view.toPlainText(), QString("bcd"));
    c.setPosition(3);
    view.setTextCursor(c);
    // Having nothing to remove is not a failure: the command still returns true.
    QVERIFY(view.RunCommand(res::kCommandEditClear));  // at the end: nothing to remove
    QCOMPARE(view.toPlainText(), QString("bcd"));
    c.setPosition(1);
    // The anchor stays at 1 while the position moves to 3, which selects "cd" in "bcd".
    c.setPosition(3, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    QVERIFY(view.RunCommand(res::kCommandEditCut));
    QCOMPARE(view.toPlainText(), QString("b"));
    QCOMPARE(QApplication::clipboard()->text(), QString("cd"));
    QVERIFY(view.RunCommand(res::kCommandEditClearAll));
    QVERIFY(view.toPlainText().isEmpty());
  }

  void GoToSelectsTheLine() {
    ViewInWindow w;
    w.view->setPlainText(Lines(12));
    w.view->GoToLine(3);
    QCOMPARE(w.view->textCursor().selectedText(), QString("line 3"));
    w.view->GoToLine(500);  // past the last line: the last line
    QCOMPARE(w.view->textCursor().selectedText(), QString("line 12"));
    QCOMPARE(w.view->CaretLine(), 12);

    // The dialog asks for its view through a callback that captures this variable by reference, so
    // setting it to null later is enough to simulate having no active view.
    CMyEditView* active = w.view;
    // The dialog must be on the heap because closing it destroys it. The QPointer turns null at
    // that moment and lets the test see it.
    auto* dialog = new CGoToLineDlg(&w.window, [&active] { return active; });
    QPointer<CGoToLineDlg> alive(dialog);
    QStringList boxes;
    // Collecting the messages replaces a box that would wait for an answer, and lets them be
    // counted.
    dialog->show_box = [&boxes](const QString& text) { boxes << text; };
    // Activation refreshes the dialog from the current view: the edit receives the caret's line,
    // 12, and the controls are enabled or disabled. It is called again below after the view is
    // gone.
    dialog->OnActivate();
    auto* edit = dialog->findChild<QLineEdit*>(QString::number(res::kEditGoToLine));
    auto* go = dialog->findChild<QPushButton*>(QString::number(res::kButtonGoTo));
    QCOMPARE(edit->text(), QString("12"));
    edit->setText("7");
    go->click();
    QCOMPARE(w.view->textCursor().selectedText(), QString("line 7"));
    for (const char* bad : {"0", "2147483648", ""}) {
      edit->setText(bad);
      go->click();
    }
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes.front(), QString("Please enter an integer between 1 and 2147483647."));
    QCOMPARE(w.view->textCursor().selectedText(), QString("line 7"));
    // No text view active: the line controls are disabled.
    active = nullptr;
    dialog->OnActivate();
    QVERIFY(!edit->isEnabled() && !go->isEnabled());
    // Close destroys the dialog.
    dialog->findChild<QPushButton*>(QString::number(res::kIdCancel))->click();
    // Retries while events are processed, since the deletion need not have happened by the time
    // click returns.
    QTRY_VERIFY(alive.isNull());
  }

  void HeaderLines_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    // The hour has no leading zero, but minutes and seconds keep theirs: 8:06:09.
    QTest::newRow("morning") << QDateTime(QDate(2026, 12, 14), QTime(8, 6, 9))
                             << "Monday, 14 December 2026"
                             << "8:06:09 AM";
    QTest::newRow("evening") << QDateTime(QDate(2026, 3, 1), QTime(20, 5, 30))
                             << "Sunday, 1 March 2026"
                             << "8:05:30 PM";
    // Hour 0 is written as 12 AM, the edge case of the twelve-hour clock.
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 7), QTime(0, 30, 0))
                              << "Thursday, 7 January 2027"
                              << "12:30:00 AM";
  }
  void HeaderLines() {
    QFETCH(QDateTime, now);
    QFETCH(QString, date);
    QFETCH(QString, time);
    // Pages are numbered from the first one printed, not from the start of the text: page 7 of a
    // job starting at page 3 is 7 - 3 + 1 = 5.
    const PageHeader h = MakePageHeader("Output", 7, 3, now);
    QCOMPARE(h.title, QString("Output"));
    QCOMPARE(h.page, QString("Page 5"));
    QCOMPARE(h.date, date);
    QCOMPARE(h.time, time);
  }

  void PrintsAPageRangeUnderItsHeaders() {
    QTemporaryDir dir;
    CMyEditView view;
    // "[*]" is Qt's placeholder for the modified mark in a window title. The header must show the
    // title without it.
    view.setWindowTitle("Output[*]");
    view.setPlainText(Lines(400));
    // A fixed clock makes the date and time in the headers predictable.
    view.SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(15, 4, 5)); });
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("pages.pdf"));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(3, 5);
    const std::vector<PageHeader> headers = view.PrintPages(printer);
    QCOMPARE(headers.size(), std::size_t(3));
    for (std::size_t i = 0; i < headers.size(); ++i) {
      // Pages 3, 4 and 5 of the text carry the numbers 1, 2 and 3.
      QCOMPARE(headers[i].page, QString("Page %1").arg(i + 1));
      QCOMPARE(headers[i].title, QString("Output"));
      QCOMPARE(headers[i].date, QString("Monday, 14 December 2026"));
      QCOMPARE(headers[i].time, QString("3:04:05 PM"));
    }
    QVERIFY(QFileInfo(dir.filePath("pages.pdf")).size() > 0);
    // The whole text takes more than five pages at one-inch margins; all of them print.
    QPrinter all(QPrinter::HighResolution);
    all.setOutputFormat(QPrinter::PdfFormat);
    all.setOutputFileName(dir.filePath("all.pdf"));
    const std::vector<PageHeader> every = view.PrintPages(all);
    // This also shows that the range 3 to 5 above lay wholly inside the text and was not cut
    // short.
    QVERIFY(every.size() > 5);
    QCOMPARE(every.back().page, QString("Page %1").arg(every.size()));
    // Wider margins leave less room: more pages.
    view.page_setup().margins = {2880, 2880, 2880, 2880};
    QPrinter narrow(QPrinter::HighResolution);
    narrow.setOutputFormat(QPrinter::PdfFormat);
    narrow.setOutputFileName(dir.filePath("narrow.pdf"));
    QVERIFY(view.PrintPages(narrow).size() > every.size());
  }

  // Print and Print Preview through their commands, the dialogs answered as a user would:
  // printing pages 2 to 3 to a PDF file gives two pages under "Page 1" and "Page 2"; the
  // preview draws the four margin lines on each page, the printed pages do not.
  void PrintAndPreviewThroughTheirCommands() {
    QTemporaryDir dir;
    CMyEditView view;
    view.setWindowTitle("Output[*]");
    view.setPlainText(Lines(400));
    view.SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)); });
    const QString printed = dir.filePath("printed.pdf");
    view.printer().setOutputFileName(printed);
    QString dialog_class;
    // The answer has to be set up before RunCommand, which does not return until the modal dialog
    // is closed.
    AnswerModalDialog([&](QWidget* w) {
      auto* dialog = qobject_cast<QPrintDialog*>(w);
      if (dialog == nullptr) return false;
      dialog_class = dialog->metaObject()->className();
      // File and range are set both on the dialog and in its controls, so that accepting it cannot
      // bring back older values from either. The controls are looked up by name and skipped where
      // the platform's dialog has none.
      if (auto* file = dialog->findChild<QLineEdit*>("filename")) file->setText(printed);
      dialog->printer()->setOutputFileName(printed);
      dialog->setPrintRange(QAbstractPrintDialog::PageRange);
      dialog->setFromTo(2, 3);
      if (auto* from = dialog->findChild<QSpinBox*>("from")) from->setValue(2);
      if (auto* to = dialog->findChild<QSpinBox*>("to")) to->setValue(3);
      if (auto* range = dialog->findChild<QRadioButton*>("printRange")) range->setChecked(true);
      dialog->accept();
      return true;
    });
    QVERIFY(view.RunCommand(res::kCommandFilePrint));
    // Stays empty if no print dialog was ever answered, so the command cannot pass by printing
    // without asking.
    QVERIFY(!dialog_class.isEmpty());
    const PdfFile pages = ReadPdf(printed);
    QCOMPARE(pages.pages, 2);
    QCOMPARE(view.printed_headers().size(), std::size_t(2));
    const PageHeader& first = view.printed_headers().front();
    QCOMPARE(first.title, QString("Output"));
    QCOMPARE(first.page, QString("Page 1"));
    QCOMPARE(first.date, QString("Monday, 14 December 2026"));
    QCOMPARE(first.time, QString("9:05:00 AM"));
    // The preview: the same pages drawn again into a PDF printer the test hands it, and closed.
    const QString previewed = dir.filePath("previewed.pdf");
    bool previewed_once = false;
    AnswerModalDialog([&](QWidget* w) {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
      if (dialog == nullptr) return false;
      QPrinter target(QPrinter::HighResolution);
      target.setOutputFormat(QPrinter::PdfFormat);
      target.setOutputFileName(previewed);
      target.setPrintRange(QPrinter::PageRange);
      target.setFromTo(2, 3);
      // Emitting the signal makes the view draw into this printer just as the preview would. The
      // drawing is finished when the call returns, so a local printer is enough.
      Q_EMIT dialog->paintRequested(&target);
      previewed_once = true;
      dialog->reject();
      return true;
    });
    QVERIFY(view.RunCommand(res::kCommandFilePrintPreview));
    QVERIFY(previewed_once);
    const PdfFile preview = ReadPdf(previewed);
    QCOMPARE(preview.pages, 2);
    // A guide starts at the page's edge: a vertical one at y 0, a horizontal one at x 0.
    const QRegularExpression from_the_edge("(^|\n)(0 [-0-9.]+|[-0-9.]+ 0) m\n");
    // Counts path starts, PDF's "m" operator, that have a zero coordinate: "0 120 m" and "35 0 m"
    // count, "35 120 m" does not.
    auto guides = [&](const PdfFile& pdf) {
      int n = 0;
      for (QRegularExpressionMatchIterator i = from_the_edge.globalMatch(QString(pdf.content));
           i.hasNext(); i.next())
        ++n;
      return n;
    };
    // Two pages with four margin lines each give 8.
    QCOMPARE(guides(preview), 2 * 4);
    // The same count on the printed file must be zero, which also shows that ordinary page content
    // does not match the pattern.
    QCOMPARE(guides(pages), 0);
  }
};

TBK_GUI_TEST(EditViewTest);

}  // namespace TBK_TEST_FILE
#include "edit_view_test.moc"

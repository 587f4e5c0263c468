// The output window: each line in the format of its style (and only that line, without its
// line end), the user's selection kept while lines arrive with scrolling off, Clear and Cut on
// the read-only text, the right-button menu, hiding on Close, the status pane's height, and the
// trace file by save_Where.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/output/output_window.h"
#include "res/commands.h"
#include "res/menus.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Builds a live output window for one test: an area on screen, a document created in it, and a
// shown frame of fixed size, so that scroll bars and splitter have a real layout to work on. Tests
// feed lines through document and look at the result through view(). The settings are declared
// first and so destroyed last, after the area. They stay open to change while the window lives,
// and tests rely on that.
struct OutputRig {
  AppSettings settings;
  QMdiArea area;
  COutputEditorDocument* document = nullptr;
  explicit OutputRig(int scroll = 1) {
    settings.scroll_Output_Window = scroll;
    area.resize(900, 700);
    area.show();
    document = COutputEditorWnd::Create(area, settings);
    document->frame().setGeometry(0, 0, 800, 500);
    document->frame().show();
  }
  COutputEditorView& view() { return *document->view(); }
};

std::vector<OutputLine> Numbered(int from, int count) {
  std::vector<OutputLine> lines;
  for (int i = from; i < from + count; ++i) lines.push_back({"line " + std::to_string(i), 0});
  return lines;
}

// The format of character `offset` of block `line`; offset -1: its line end (the separator
// before the next block, whose character format it is).
QTextCharFormat FormatAt(const QTextDocument& document, int line, int offset) {
  if (offset < 0) return document.findBlockByNumber(line + 1).charFormat();
  const QTextBlock block = document.findBlockByNumber(line);
  QTextCursor c(const_cast<QTextDocument*>(&document));
  // A cursor reports the format of the character before it, hence the + 1. With "plain\n" in
  // front, "red line" starts at position 6, so offset 0 sets the cursor to 7 and reads the "r" at
  // 6.
  c.setPosition(block.position() + offset + 1);
  return c.charFormat();
}

QColor Colour(const QTextCharFormat& f) {
  // A brush that was never set would still report black, so a format without one yields an invalid
  // colour instead. That keeps "no colour given" apart from text made black on purpose.
  return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
}

QString ReadFile(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as an empty string, so a comparison with expected text
  // fails without a separate check.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class OutputWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void EachStyleFormatsItsLineOnly() {
    OutputRig rig;
    // A plain line directly follows the red one, which shows whether a style leaks into the next
    // line. Code 9 has no style of its own and must come out plain.
    rig.document->AppendOutputLines({{"plain", 0},
                                     {"red line", 2},
                                     {"after red", 0},
                                     {"bold", 1},
                                     {"blue", 3},
                                     {"green", 4},
                                     {"violet", 5},
                                     {"under", 6},
                                     {"other code", 9}});
    const QTextDocument& d = *rig.view().document();
    QCOMPARE(rig.view().toPlainText(),
             QString("plain\nred line\nafter red\nbold\nblue\ngreen\nviolet\nunder\nother code\n"));
    struct Expected {
      int line;
      QColor colour;
      bool bold;
      bool underline;
    };
    const Expected expected[] = {{0, QColor(), false, false},
                                 {1, QColor(255, 0, 0), false, false},
                                 {2, QColor(), false, false},
                                 {3, QColor(), true, false},
                                 {4, QColor(0, 0, 225), false, false},
                                 {5, QColor(0, 120, 0), false, false},
                                 {6, QColor(185, 146, 218), false, false},
                                 {7, QColor(), false, true},
                                 {8, QColor(), false, false}};
    for (const Expected& e : expected) {
      const QByteArray where = QByteArray::number(e.line);
      // Offset 3 is the last character of the shortest texts, "bold" and "blue". A larger offset
      // would run past their line ends.
      for (int offset : {0, 3}) {
        const QTextCharFormat f = FormatAt(d, e.line, offset);
        QVERIFY2(Colour(f) == e.colour, where);
        QVERIFY2((f.fontWeight() == QFont::Bold) == e.bold, where);
        QVERIFY2(f.fontUnderline() == e.underline, where);
      }
      // The line end keeps the default format.
      const QTextCharFormat end = FormatAt(d, e.line, -1);
      QVERIFY2(!Colour(end).isValid() && end.fontWeight() != QFont::Bold && !end.fontUnderline(),
               where);
    }
    QVERIFY(rig.document->IsModified());
    QVERIFY(rig.document->frame().isWindowModified());
  }

  void EchoedCommandsAreGreenFromTheEngine() {
    OutputRig rig;
    ScriptedBoxes boxes;
    // Declared after the rig and the boxes, so it is destroyed first, while the objects whose
    // pointers it receives still exist.
    CEngineBridge bridge;
    bridge.SetOutputDocument(rig.document);
    bridge.SetBoxes(&boxes);
    bridge.InitEngine(100000);
    QCOMPARE(bridge.RunCommandsAndWait("CALC;list;1+2$"), 0);
    const QTextDocument& d = *rig.view().document();
    int echoed = -1;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
      if (b.text().contains("CALC;list;1+2$")) echoed = b.blockNumber();
    // The search leaves -1 when no line holds the command, and the test must stop here before that
    // value is used as a block number.
    QVERIFY(echoed >= 0);
    // This is the same green that style 4 gives in the test above.
    QCOMPARE(Colour(FormatAt(d, echoed, 0)), QColor(0, 120, 0));
    QVERIFY(rig.view().toPlainText().contains("3"));
  }

  void SelectionStaysWhileLinesArriveWithScrollingOff() {
    OutputRig rig(/*scroll=*/0);
    COutputEditorView& view = rig.view();
    rig.document->AppendOutputLines(Numbered(1, 200));
    view.GoToLine(120);
    // Set after GoToLine, because moving the caret can scroll the view by itself.
    view.verticalScrollBar()->setValue(100);
    const QString selected = view.textCursor().selectedText();
    const int anchor = view.textCursor().anchor();
    for (int batch = 0; batch < 10; ++batch)
      rig.document->AppendOutputLines(Numbered(201 + 100 * batch, 100));
    QCOMPARE(view.blockCount(), 1201);
    QCOMPARE(view.textCursor().selectedText(), selected);
    QCOMPARE(view.textCursor().anchor(), anchor);
    QCOMPARE(view.verticalScrollBar()->value(), 100);
    // With scrolling on, the caret follows the newest line.
    rig.settings.scroll_Output_Window = 1;
    // The window was created with scrolling off, so this passes only if the setting is read again
    // when lines arrive.
    rig.document->AppendOutputLines(Numbered(1201, 5));
    QVERIFY(view.textCursor().atEnd());
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
  }

  void ClearAndCutWorkOnTheReadOnlyText() {
    OutputRig rig;
    COutputEditorView& view = rig.view();
    rig.document->AppendOutputLines(Numbered(1, 5));
    const QString before = view.toPlainText();
    view.setFocus();
    QTest::keyClicks(&view, "typed");
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(view.toPlainText(), before);
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditClear));
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditCut));
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditPaste));
    // Clear All needs no selected text, unlike Clear and Cut, which become usable once GoToLine
    // has selected a line.
    QVERIFY(view.IsCommandEnabled(res::kCommandEditClearAll));
    view.GoToLine(2);
    QVERIFY(view.RunCommand(res::kCommandEditClear));
    QCOMPARE(view.toPlainText(), QString("line 1\n\nline 3\nline 4\nline 5\n"));
    view.GoToLine(4);
    QVERIFY(view.RunCommand(res::kCommandEditCut));
    QCOMPARE(QApplication::clipboard()->text(), QString("line 4"));
    QCOMPARE(view.toPlainText(), QString("line 1\n\nline 3\n\nline 5\n"));
    // The right-button menu: Copy, Clear All, Find..., Replace... (the last two not built).
    view.GoToLine(1);
    std::unique_ptr<QMenu> menu = view.CreatePopupMenu();
    QVERIFY(menu != nullptr);
    QStringList ids;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) ids << a->objectName() + (a->isEnabled() ? "+" : "-");
    QCOMPARE(ids, QStringList({"57634+", "57633+", "57636-", "57641-"}));
    // The index counts separators too, so 1 is Clear All only while nothing stands between it and
    // Copy.
    menu->actions().at(1)->trigger();  // Clear All
    QVERIFY(view.document()->isEmpty());
  }

  void CloseHidesAndThePaneHeightIsKept() {
    OutputRig rig;
    rig.settings.save_Where = 3;
    rig.settings.output_Window_Split_Size = 150;
    // The rig's own window was created before the pane height was set, so a second one is needed
    // to show that 150 is taken over.
    COutputEditorDocument* second = COutputEditorWnd::Create(rig.area, rig.settings);
    second->frame().setGeometry(0, 0, 700, 500);
    second->frame().show();
    QSplitter& splitter = second->frame().splitter();
    QCOMPARE(splitter.sizes().front(), 150);
    splitter.setSizes({180, 300});
    // Called for its effect on the settings: the first pane's present height replaces the 150 that
    // the window started with.
    second->SaveModified();
    QCOMPARE(rig.settings.output_Window_Split_Size, 180);
    // The pointer turns null if the frame is deleted, which tells a hidden window from a destroyed
    // one.
    QPointer<COutputEditorWnd> frame(&second->frame());
    frame->close();
    QVERIFY(!frame.isNull());
    QVERIFY(frame->isHidden());
  }

  void TraceFileGoesWhereSaveWhereSays_data() {
    QTest::addColumn<int>("where");
    QTest::addColumn<QString>("written");  // the folder that gets the file; "" none
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("0 program") << 0 << "program" << false << false;
    QTest::newRow("1 directory") << 1 << "directory" << false << false;
    QTest::newRow("2 asked") << 2 << "picked" << true << false;
    QTest::newRow("2 cancelled") << 2 << "" << true << true;
    QTest::newRow("3 nowhere") << 3 << "" << false << false;
  }
  void TraceFileGoesWhereSaveWhereSays() {
    QFETCH(int, where);
    QFETCH(QString, written);
    QFETCH(bool, asked);
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    // All three folders exist in every row, so a file written to the wrong one would be found
    // there.
    for (const char* sub : {"program", "directory", "picked"}) QDir(dir.path()).mkdir(sub);
    OutputRig rig;
    rig.settings.save_Where = where;
    rig.settings.trace_directory = dir.filePath("directory");
    rig.document->program_folder = dir.filePath("program");
    bool was_asked = false;
    rig.document->ask_folder = [&] {
      was_asked = true;
      // An empty folder name stands for a cancelled question.
      return cancel ? QString() : dir.filePath("picked");
    };
    QStringList boxes;
    rig.document->show_box = [&boxes](const QString& text) { boxes << text; };
    rig.document->AppendTraceLines({"READ;FILE=data.csv$", "LIST;x$"});
    // Succeeds in every row: having no folder, through setting 3 or a cancelled question, does not
    // count as a failure.
    QVERIFY(rig.document->SaveTraceFile());
    QCOMPARE(was_asked, asked);
    QVERIFY(boxes.isEmpty());
    for (const char* sub : {"program", "directory", "picked"}) {
      const QString path = dir.filePath(QString(sub) + "/trace.tbk");
      // With written empty no folder matches, so all three must be without the file. The expected
      // text also shows that saving ends each trace line with a newline.
      if (written == sub)
        QCOMPARE(ReadFile(path), QString("READ;FILE=data.csv$\nLIST;x$\n"));
      else
        QVERIFY2(!QFile::exists(path), sub);
    }
  }

  void TraceFileThatCannotBeWrittenShowsTheSystemsText() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    OutputRig rig;
    rig.settings.save_Where = 1;
    // A plain file stands where the folder should be, so creating a file below it fails whatever
    // rights the user running the test has.
    rig.settings.trace_directory = blocker.fileName();
    QStringList boxes;
    rig.document->show_box = [&boxes](const QString& text) { boxes << text; };
    rig.document->AppendTraceLines({"CALC;1$"});
    QVERIFY(!rig.document->SaveTraceFile());
    QCOMPARE(boxes, QStringList("The trace file could not be saved because of an error - \"Not a "
                                "directory\""));
    // The user's file is untouched.
    QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
  }
};

TBK_GUI_TEST(OutputWindowTest);

}  // namespace TBK_TEST_FILE
#include "output_window_test.moc"

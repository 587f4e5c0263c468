// The data editor over the real engine: typed entries reach the engine's cells as doubles,
// include and reject change the sample the next command uses, insert and delete shift every
// data row (also those beyond the 5000 shown), whole columns are deleted by command, panes
// share the document and scroll together, and a busy run leaves only the hatch.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/reject_include.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/data_windows/data_editor.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QString Mtcars() {
  return QStringLiteral(TBK_SOURCE_DIR "/examples/mtcars.csv");
}

// mtcars' columns.
constexpr int kMpg = 1;
constexpr int kCyl = 2;
constexpr int kDisp = 3;

struct Rig : BridgeRig {
  Rig() : BridgeRig(900 * 7000) {}
  double Cell(int row, int var) { return bridge.data_area().GetCell(row, var); }
  double Scalar(const QString& name) {
    for (int i = 1; i <= bridge.GetScalarCount(); ++i)
      if (bridge.GetScalarName(i).compare(name, Qt::CaseInsensitive) == 0)
        return bridge.GetScalarValue(i);
    return -1;
  }
};

class DataEditorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    PrepareGuiTestEnvironment();
    rig_ = std::make_unique<Rig>();
  }
  void init() {
    rig_->Run("RESET$\nREAD;FILE=\"" + Mtcars().toStdString() + "\"$");
    frame_ = std::make_unique<CDataEditorWnd>(rig_->bridge);
    frame_->resize(900, 500);
    frame_->show();
    frame_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
    asked_.clear();
    CDataEditorView::AskOkCancel() = [this](const QString& text) {
      asked_ << text;
      return answer_;
    };
  }
  void cleanup() { frame_.reset(); }
  void cleanupTestCase() { rig_.reset(); }

  void EntriesAreStoredAsDoubles_data();
  void EntriesAreStoredAsDoubles();
  void UnchangedEntriesAndTagCellsStoreNothing();
  void TypingInAPaneStartsANewEntry();
  void RejectAndIncludeChangeTheSampleOfTheNextCommand();
  void DeletingCellsOrRowsMovesTheRowsBelowUp();
  void DeletingWholeColumnsRunsDelete();
  void SevenThousandRows();
  void PanesShareTheDocumentAndScrollTogether();
  void ABusyRunLeavesOnlyTheHatch();

 private:
  CDataEditorView& View() { return frame_->active_view(); }
  void Select(const GridSelection& s, GridCell current) {
    View().setFocus();
    View().SetSelection(s, current);
  }
  // Replaces the entry's text as typing does, then presses key in it.
  void Type(const QString& text, Qt::Key key = Qt::Key_Return) {
    QLineEdit& entry = frame_->entry();
    entry.setFocus();
    entry.selectAll();
    QTest::keyClick(&entry, Qt::Key_Backspace);
    QTest::keyClicks(&entry, text);
    QTest::keyClick(&entry, key);
  }

  std::unique_ptr<Rig> rig_;
  std::unique_ptr<CDataEditorWnd> frame_;
  QStringList asked_;
  bool answer_ = true;
};

void DataEditorTest::EntriesAreStoredAsDoubles_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("stored");
  QTest::addColumn<QString>("shown");
  // Cell (cyl, 1) holds 6.
  QTest::newRow("exponent") << "1e3" << 1000.0 << "1000";
  QTest::newRow("a tenth, exactly") << "0.1" << 0.1 << "0.1";
  QTest::newRow("emptied") << "" << -999.0 << "missing";
  QTest::newRow("blanks around") << "  -2.5  " << -2.5 << "-2.5";
  QTest::newRow("a plus sign") << "+4" << 4.0 << "4";
  QTest::newRow("a number and more") << "12abc" << 12.0 << "12";
  QTest::newRow("no number") << "abc" << 6.0 << "6";
  QTest::newRow("the word missing") << "missing" << 6.0 << "6";
  QTest::newRow("two signs") << "+-3" << 6.0 << "6";
  QTest::newRow("not a finite number") << "nan" << 6.0 << "6";
}

void DataEditorTest::EntriesAreStoredAsDoubles() {
  QFETCH(QString, text);
  QFETCH(double, stored);
  QFETCH(QString, shown);
  Select({kCyl, 1, kCyl, 1}, {kCyl, 1});
  QCOMPARE(frame_->entry().text(), QString("6"));
  Type(text);
  // Exactly the double, not a single-precision value widened.
  QCOMPARE(rig_->Cell(1, kCyl), stored);
  // Enter moved on to the next row; the committed cell shows what the engine holds.
  QCOMPARE(View().current_cell(), (GridCell{kCyl, 2}));
  QCOMPARE(View().CellText(kCyl, 1), shown);
  QCOMPARE(rig_->Cell(2, kCyl), 6.0);
  Select({kCyl, 1, kCyl, 1}, {kCyl, 1});
  QCOMPARE(frame_->entry().text(), shown);
}

void DataEditorTest::UnchangedEntriesAndTagCellsStoreNothing() {
  Rig& r = *rig_;
  // An entry shows "%g": committing it unchanged would round the cell.
  r.bridge.data_area().SetCell(1, kDisp, 1.23456789);
  r.bridge.data_area().SetCell(2, kDisp, -999.0);
  Select({kDisp, 1, kDisp, 1}, {kDisp, 1});
  QCOMPARE(frame_->entry().text(), QString("1.23457"));
  QTest::keyClick(&frame_->entry(), Qt::Key_Return);
  QCOMPARE(r.Cell(1, kDisp), 1.23456789);
  QCOMPARE(frame_->entry().text(), QString("missing"));
  QTest::keyClick(&frame_->entry(), Qt::Key_Down);
  QCOMPARE(r.Cell(2, kDisp), -999.0);
  QCOMPARE(View().current_cell(), (GridCell{kDisp, 3}));
  // Escape and the cancel button take the typing back.
  QTest::keyClicks(&frame_->entry(), "5");
  QTest::keyClick(&frame_->entry(), Qt::Key_Escape);
  QCOMPARE(frame_->entry().text(), QString("108"));
  QTest::keyClicks(&frame_->entry(), "5");
  frame_->cancel_button().click();
  QCOMPARE(frame_->entry().text(), QString("108"));
  QTest::keyClick(&frame_->entry(), Qt::Key_Return);
  QCOMPARE(r.Cell(3, kDisp), 108.0);

  // Rows 1 and 2 show observation tags in column 1: they are not overwritten.
  ObservationTagTable.count = 2;
  ObservationTagTable.set[1].tag[1] = EngineName("Mazda");
  ObservationTagTable.set[1].tag[2] = EngineName("Datsun");
  Select({kMpg, 2, kMpg, 2}, {kMpg, 2});
  QCOMPARE(frame_->entry().text(), QString("Datsun"));
  Type("5");
  ResetObservationTags();
  QCOMPARE(r.Cell(2, kMpg), 21.0);
  QCOMPARE(View().current_cell(), (GridCell{kMpg, 3}));
}

void DataEditorTest::TypingInAPaneStartsANewEntry() {
  Select({kCyl, 4, kCyl, 4}, {kCyl, 4});
  QTest::keyClick(&View(), Qt::Key_7);
  QVERIFY(frame_->entry().hasFocus());
  QTest::keyClicks(&frame_->entry(), "5");
  QCOMPARE(frame_->entry().text(), QString("75"));
  // Tab commits and moves right in the pane, which has the focus again.
  QTest::keyClick(&frame_->entry(), Qt::Key_Tab);
  QCOMPARE(rig_->Cell(4, kCyl), 75.0);
  QCOMPARE(View().current_cell(), (GridCell{kDisp, 4}));
  QVERIFY(View().hasFocus());
  // Letters other than an exponent do not start an entry.
  QTest::keyClick(&View(), Qt::Key_X);
  QVERIFY(View().hasFocus());
  QCOMPARE(frame_->entry().text(), QString("258"));
}

void DataEditorTest::RejectAndIncludeChangeTheSampleOfTheNextCommand() {
  Rig& r = *rig_;
  const QChar mark(0x00BB);
  QCOMPARE(frame_->status_line().text(), QString("11/900 Vars; 7000 Rows: 32 Obs "));
  Select({-1, 3, -1, 5}, {1, 3});
  QTest::keyClick(&View(), Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
  QCOMPARE(frame_->status_line().text(), QString("11/900 Vars; 7000 Rows: 29 Obs "));
  // Undated rows are labelled by their number in 7 places.
  QCOMPARE(frame_->document().GetRowHeader(2), QString("      2 ") + mark);
  QCOMPARE(frame_->document().GetRowHeader(3), QString("      3"));
  QCOMPARE(frame_->document().GetRowHeader(6), QString("      6 ") + mark);
  r.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
  QCOMPARE(r.Scalar("NREG"), 29.0);
  // Rows already out count once.
  Select({-1, 5, -1, 6}, {1, 5});
  View().RunCommand(kCommandRejectObservations);
  QCOMPARE(r.bridge.GetSampleSize(), 28);
  Select({-1, 1, -1, 32}, {1, 1});
  QTest::keyClick(&View(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  QCOMPARE(r.bridge.GetSampleSize(), 32);
  r.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
  QCOMPARE(r.Scalar("NREG"), 32.0);
}

void DataEditorTest::DeletingCellsOrRowsMovesTheRowsBelowUp() {
  Rig& r = *rig_;
  // The rows below the data move up too: every row of the data area does.
  std::vector<double> mpg, cyl;
  for (int row = 1; row <= 34; ++row) {
    mpg.push_back(r.Cell(row, kMpg));
    cyl.push_back(r.Cell(row, kCyl));
  }
  r.bridge.data_area().SetInSample(4, false);
  // A block of cells: only its column moves; the sample stays.
  Select({kCyl, 2, kCyl, 3}, {kCyl, 2});
  QVERIFY(View().RunCommand(kCommandDeleteCells));
  for (int row = 2; row <= 32; ++row) QCOMPARE(r.Cell(row, kCyl), cyl[row + 1]);
  QCOMPARE(r.Cell(1, kCyl), cyl[0]);
  QCOMPARE(r.Cell(6999, kCyl), -999.0);
  QCOMPARE(r.Cell(7000, kCyl), -999.0);
  for (int row = 1; row <= 32; ++row) QCOMPARE(r.Cell(row, kMpg), mpg[row - 1]);
  QVERIFY(!r.bridge.data_area().IsInSample(4));
  QCOMPARE(r.bridge.GetSampleSize(), 31);
  QCOMPARE(View().selection(), (GridSelection{kCyl, 2, kCyl, 3}));
  // Whole rows: every column and the sample flags move up; the vacated rows are in.
  Select({-1, 2, -1, 3}, {1, 2});
  QVERIFY(View().RunCommand(kCommandDeleteCells));
  QCOMPARE(r.Cell(2, kMpg), mpg[3]);
  QCOMPARE(r.Cell(30, kMpg), mpg[31]);
  QCOMPARE(r.Cell(7000, kMpg), -999.0);
  QVERIFY(!r.bridge.data_area().IsInSample(2));
  QVERIFY(r.bridge.data_area().IsInSample(4));
  QVERIFY(r.bridge.data_area().IsInSample(30));
  QVERIFY(!r.bridge.data_area().IsInSample(31));
  QVERIFY(r.bridge.data_area().IsInSample(7000));
}

void DataEditorTest::DeletingWholeColumnsRunsDelete() {
  Rig& r = *rig_;
  std::vector<std::string> commands;
  r.bridge.SetCommandLoop([&commands] {
    QFile f(QString::fromStdString(CommandFileName));
    f.open(QIODevice::ReadOnly);
    commands.push_back(f.readLine().trimmed().toStdString());
    f.close();
    ExecuteCommands();
  });
  Select({kCyl, -1, kDisp, -1}, {kCyl, 1});
  QVERIFY(View().RunCommand(kCommandDeleteCells));
  Select({-1, -1, -1, -1}, {1, 1});
  QVERIFY(View().RunCommand(kCommandDeleteCells));
  r.bridge.SetCommandLoop([] { ExecuteCommands(); });
  QCOMPARE(commands, (std::vector<std::string>{"Delete;CYL,DISP$", "Delete;*$"}));
  QCOMPARE(r.bridge.data_area().GetVariableCount(), 0);
  QCOMPARE(View().selection(), (GridSelection{1, 1, 1, 1}));
  QCOMPARE(View().current_cell(), (GridCell{1, 1}));
}

void DataEditorTest::SevenThousandRows() {
  Rig& r = *rig_;
  r.Run("RESET$\nSAMPLE;1-7000$\nCREATE;i=Trn(1,1)$\nCREATE;j=-i$");
  frame_->document().UpdateAllViews();
  QCOMPARE(frame_->document().GetRowCount(), 5000);
  QCOMPARE(View().verticalScrollBar()->maximum() > 4900, true);
  QCOMPARE(frame_->status_line().text(), QString("2/900 Vars; 7000 Rows: 7000 Obs "));
  r.bridge.data_area().SetInSample(6997, false);
  // Three rows at row 10: the bottom rows hold data, so the user is asked first.
  answer_ = false;
  Select({-1, 10, -1, 12}, {1, 10});
  QVERIFY(View().RunCommand(kCommandInsertRows));
  QCOMPARE(asked_, QStringList{"To insert 3 new rows, the data in the bottom 3 rows will be "
                               "destroyed."});
  QCOMPARE(r.Cell(13, 1), 13.0);
  answer_ = true;
  QVERIFY(View().RunCommand(kCommandInsertRows));
  for (int row : {1, 9}) QCOMPARE(r.Cell(row, 1), double(row));
  for (int row : {10, 11, 12}) {
    QCOMPARE(r.Cell(row, 1), -999.0);
    QCOMPARE(r.Cell(row, 2), -999.0);
    QVERIFY(r.bridge.data_area().IsInSample(row));
  }
  for (int row : {13, 5003, 7000}) {
    QCOMPARE(r.Cell(row, 1), double(row - 3));
    QCOMPARE(r.Cell(row, 2), -double(row - 3));
  }
  QVERIFY(!r.bridge.data_area().IsInSample(7000));
  // With empty bottom rows nothing is asked.
  asked_.clear();
  for (int row = 6998; row <= 7000; ++row)
    for (int var = 1; var <= 2; ++var) r.bridge.data_area().SetCell(row, var, -999.0);
  QVERIFY(View().RunCommand(kCommandInsertRows));
  QCOMPARE(asked_, QStringList());
  QCOMPARE(r.Cell(7000, 1), 6994.0);
  // Deleting rows pulls up every data row as well.
  Select({-1, 2, -1, 3}, {1, 2});
  QVERIFY(View().RunCommand(kCommandDeleteCells));
  QCOMPARE(r.Cell(6998, 1), 6994.0);
  QCOMPARE(r.Cell(6999, 1), -999.0);
}

void DataEditorTest::PanesShareTheDocumentAndScrollTogether() {
  CDataEditorSplitterWnd& s = frame_->splitter();
  QCOMPARE(s.pane_rows(), 1);
  QCOMPARE(s.pane_columns(), 1);
  s.SetPanes(2, 2);
  QCOMPARE(s.pane_rows(), 2);
  QCOMPARE(s.pane_columns(), 2);
  // Headers only on the left and at the top.
  QCOMPARE(s.pane(0, 0)->row_headers() + s.pane(0, 0)->column_headers(), 2);
  QCOMPARE(s.pane(0, 1)->row_headers(), 0);
  QCOMPARE(s.pane(0, 1)->column_headers(), 1);
  QCOMPARE(s.pane(1, 0)->row_headers(), 1);
  QCOMPARE(s.pane(1, 0)->column_headers(), 0);
  QCOMPARE(s.pane(1, 1)->row_headers() + s.pane(1, 1)->column_headers(), 0);
  QCOMPARE(frame_->document().views().size(), std::size_t{4});
  // Rows scroll together along a pane row, columns along a pane column.
  s.pane(1, 1)->setFocus();
  s.pane(1, 1)->EnsureVisible(9, 25);
  QVERIFY(s.pane(1, 1)->ScrollPosition().y() > 0);
  QVERIFY(s.pane(1, 1)->ScrollPosition().x() > 0);
  QCOMPARE(s.pane(1, 0)->ScrollPosition().y(), s.pane(1, 1)->ScrollPosition().y());
  QCOMPARE(s.pane(0, 1)->ScrollPosition().x(), s.pane(1, 1)->ScrollPosition().x());
  QCOMPARE(s.pane(0, 0)->ScrollPosition(), QPoint(0, 0));
  // A selection in one pane is every pane's; the focused pane's commands act.
  QTest::mouseClick(s.pane(0, 0)->viewport(), Qt::LeftButton, {}, QPoint(5, 17 * 3 + 5));
  QCOMPARE(s.pane(1, 1)->selection(), (GridSelection{-1, 3, -1, 3}));
  QCOMPARE(&frame_->active_view(), s.pane(0, 0));
  // After a run the main frame updates the first pane; every pane follows.
  const int columns_before = s.pane(1, 1)->horizontalScrollBar()->maximum();
  rig_->Run("CREATE;a1=1$\nCREATE;a2=2$\nCREATE;a3=3$");
  s.pane(0, 0)->OnUpdate();
  QCOMPARE(s.pane(1, 1)->horizontalScrollBar()->maximum(), columns_before + 3);
  QCOMPARE(frame_->status_line().text(), QString("14/900 Vars; 7000 Rows: 32 Obs "));
  // Back to one pane row.
  s.SetPanes(1, 2);
  QCOMPARE(s.pane_rows(), 1);
  // The tree's variable items: the column selected and scrolled into view.
  frame_->ShowVariable(11);
  QCOMPARE(View().selection(), (GridSelection{11, -1, 11, -1}));
  QCOMPARE(View().current_cell(), (GridCell{11, 1}));
  QVERIFY(View().ColumnLeft(11) + View().document()->GetCellWidth() <= View().viewport()->width());
}

void DataEditorTest::ABusyRunLeavesOnlyTheHatch() {
  Rig& r = *rig_;
  CDataEditorView& view = View();
  Select({kCyl, 2, kCyl, 2}, {kCyl, 2});
  bool checked = false;
  r.bridge.SetCommandLoop([&] {
    QVERIFY(r.bridge.IsBusy());
    frame_->document().UpdateAllViews();
    QCOMPARE(frame_->status_line().text(), QString());
    QVERIFY(!frame_->entry().isEnabled());
    // Only the hatch: the same picture as a blank area hatched.
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage hatch(shot.size(), QImage::Format_RGB32);
    hatch.fill(view.palette().color(QPalette::Base));
    QPainter(&hatch).fillRect(hatch.rect(), QBrush(QColor(224, 224, 224), Qt::FDiagPattern));
    QCOMPARE(shot, hatch);
    // No click, key or command reaches the grid.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(100, 60));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_5);
    QCOMPARE(view.selection(), (GridSelection{kCyl, 2, kCyl, 2}));
    QCOMPARE(view.current_cell(), (GridCell{kCyl, 2}));
    QVERIFY(!frame_->entry().hasFocus());
    for (int id : {kCommandIncludeObservations, kCommandRejectObservations, kCommandInsertRows,
                   kCommandDeleteCells, kCommandSortVariable})
      QVERIFY(!view.IsCommandEnabled(id));
    checked = true;
  });
  r.bridge.RunCommandsAndWait("CALC;1$");
  r.bridge.SetCommandLoop([] { ExecuteCommands(); });
  QVERIFY(checked);
  // Afterwards the grid is back.
  frame_->document().UpdateAllViews();
  QCOMPARE(frame_->entry().text(), QString("6"));
  QCOMPARE(frame_->status_line().text(), QString("11/900 Vars; 7000 Rows: 32 Obs "));
}

TBK_GUI_TEST(DataEditorTest);

}  // namespace TBK_TEST_FILE
#include "data_editor_test.moc"

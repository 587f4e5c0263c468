// The grid view over a small table of its own: what it draws (headers, the hatch beyond the
// table, "missing" only in rows that hold data, tags, the inverted highlight), scrolling by whole
// cells with one empty row at the end, headers that only widen the cells, mouse and keyboard
// selection with the frame told to commit before and load after each move, drag selection with
// automatic scrolling, and Select All, Copy, Cut and Clear.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

#include "gui/shell/data_windows/grid_view.h"
#include "res/commands.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace tbk {
char* toString(const GridSelection& s) {
  return QTest::toString(QString("(%1, %2, %3, %4)")
                             .arg(s.first_column)
                             .arg(s.first_row)
                             .arg(s.last_column)
                             .arg(s.last_row));
}
char* toString(const GridCell& c) {
  return QTest::toString(QString("(%1, %2)").arg(c.column).arg(c.row));
}
}  // namespace tbk

namespace TBK_TEST_FILE {

constexpr double kMissing = -999.0;

// Values by column, then row; headers "x1", "x2", ... and "1", "2", ... unless given.
class TestTable : public CGridDoc {
 public:
  TestTable(int columns, int rows) : columns_(columns), rows_(rows) {
    for (int c = 1; c <= columns; ++c)
      for (int r = 1; r <= rows; ++r) values_.push_back(c * 100 + r);
  }
  int GetRowCount() const override { return rows_; }
  int GetColumnCount() const override { return columns_; }
  QString GetRowHeader(int row) const override {
    return row <= row_headers.size() ? row_headers[row - 1] : QString::number(row);
  }
  QString GetColumnHeader(int column) const override {
    return column <= column_headers.size() ? column_headers[column - 1]
                                           : QString("x%1").arg(column);
  }
  double GetValue(int column, int row) const override { return values_[Index(column, row)]; }
  void SetValue(int column, int row, double value) override {
    QVERIFY(column >= 1 && column <= columns_ && row >= 1 && row <= rows_);
    values_[Index(column, row)] = value;
  }
  QStringList row_headers;
  QStringList column_headers;

 private:
  size_t Index(int column, int row) const {
    return static_cast<size_t>((column - 1) * rows_ + row - 1);
  }
  int columns_;
  int rows_;
  std::vector<double> values_;
};

class TestEngine : public GridEngineState {
 public:
  bool IsRunBusy() const override { return busy; }
  double MissingValueCode() const override { return missing; }
  int NextDataRow() const override { return next_data_row; }
  bool TagsHidden() const override { return tags_hidden; }
  int TagCount() const override { return tags; }
  QString ObservationTag(int row) const override { return QString("obs%1").arg(row); }
  int SecondTagColumn() const override { return second_tag_column; }
  QString SecondTag(int row) const override { return QString("two%1").arg(row); }
  QString TagColumnTitle() const override { return "Tags"; }

  bool busy = false;
  double missing = kMissing;
  int next_data_row = INT_MAX;
  bool tags_hidden = false;
  int tags = 0;
  int second_tag_column = 0;
};

// A frame around one view that records what the view tells it, with the view's current cell.
class TestFrame : public QWidget, public GridFrame {
 public:
  explicit TestFrame(CGridDoc& document, QSize view_size = {400, 195}) {
    view = new CGridView(document, this);
    // Without scroll bars and frame the viewport is the view: pages are known in cells.
    view->setFrameStyle(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setGeometry(QRect(QPoint(0, 0), view_size));
    resize(view_size);
    show();
    QVERIFY(QTest::qWaitForWindowExposed(this));
    view->OnInitialUpdate();
    view->SetActive(1);
    events.clear();
  }
  void CommitCellEdit(CGridView& v) override { events << "commit " + Cell(v); }
  void LoadCurrentCell(CGridView& v) override { events << "load " + Cell(v); }
  void RefreshStatusText() override { events << "status"; }
  void ShowGridMenu(CGridView&, int menu_id, QPoint) override {
    events << QString("menu %1").arg(menu_id);
  }
  // Active and with the focus in the view (the edit commands need it).
  void Focus() {
    activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(this));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    events.clear();
  }

  CGridView* view = nullptr;
  QStringList events;

 private:
  static QString Cell(const CGridView& v) {
    return QString("%1,%2").arg(v.current_cell().column).arg(v.current_cell().row);
  }
};

QImage Render(CGridView& view) {
  QImage image(view.viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  view.viewport()->render(&image);
  return image;
}

// Pixels inside rect darker than the grid lines (text).
int DarkPixels(const QImage& image, const QRect& rect) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (qGray(image.pixel(x, y)) < 150) ++n;
  return n;
}

}  // namespace TBK_TEST_FILE

Q_DECLARE_METATYPE(tbk::GridSelection)
Q_DECLARE_METATYPE(tbk::GridCell)

namespace TBK_TEST_FILE {

class GridViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void TableWithoutRowsOrColumnsDrawsHeadersAndHatchOnly_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("neither") << 0 << 0;
    QTest::newRow("no rows") << 3 << 0;
    QTest::newRow("no columns") << 0 << 4;
  }
  void TableWithoutRowsOrColumnsDrawsHeadersAndHatchOnly() {
    QFETCH(int, columns);
    QFETCH(int, rows);
    TestTable table(columns, rows);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    const QImage image = Render(view);
    const QColor face = view.palette().color(QPalette::Button);
    const QColor base = view.palette().color(QPalette::Base);
    // Headers across the top and down the left; the black lines under and beside them.
    QCOMPARE(QColor(image.pixel(90, 5)), face);
    QCOMPARE(QColor(image.pixel(25, 100)), face);
    QCOMPARE(QColor(image.pixel(200, 17)), QColor(Qt::black));
    QCOMPARE(QColor(image.pixel(50, 100)), QColor(Qt::black));
    // Every cell pixel is the background or the light hatch: no grid line, no text.
    int hatch = 0;
    for (int y = 18; y < image.height(); ++y)
      for (int x = 51; x < image.width(); ++x) {
        const QColor c(image.pixel(x, y));
        if (c == QColor(224, 224, 224))
          ++hatch;
        else
          QVERIFY2(c == base, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
      }
    QVERIFY(hatch > 1000);
    view.OnEditSelectAll();
    QCOMPARE(view.CopyText(), QString());
    QApplication::clipboard()->setText("before");
    view.OnEditCopy();
    QCOMPARE(QApplication::clipboard()->text(), QString());
  }

  // Column and row headers come from one routine turned on its side: each strip's dividing
  // lines run across it (to the header after the last), and only real headers carry text.
  void HeadersDivideAcrossTheirStripAndLabelOnlyRealOnes() {
    TestTable table(2, 3);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    const QImage image = Render(view);
    const QColor black(Qt::black);
    const int depth = 17;  // the column headers' height; the row headers are 50 wide
    for (int c : {2, 3}) {
      QCOMPARE(QColor(image.pixel(view.ColumnLeft(c), 1)), black);
      QCOMPARE(QColor(image.pixel(view.ColumnLeft(c), depth - 1)), black);
    }
    for (int r : {2, 4}) {
      QCOMPARE(QColor(image.pixel(1, view.RowTop(r))), black);
      QCOMPARE(QColor(image.pixel(48, view.RowTop(r))), black);
    }
    auto column_header = [&](int c) { return QRect(view.ColumnLeft(c) + 4, 4, 72, depth - 7); };
    auto row_header = [&](int r) { return QRect(4, view.RowTop(r) + 3, 42, 11); };
    QVERIFY(DarkPixels(image, column_header(2)) > 5);  // "x2"
    QCOMPARE(DarkPixels(image, column_header(3)), 0);
    QVERIFY(DarkPixels(image, row_header(3)) > 3);  // "3"
    QCOMPARE(DarkPixels(image, row_header(4)), 0);
  }

  void ScrollsByWholeCellsAndShowsOneEmptyRowAtTheEnd() {
    TestTable table(20, 100);
    TestFrame frame(table);  // 4 whole columns and 10 whole rows beside and below the headers
    CGridView& view = *frame.view;
    QVERIFY(view.OnScrollBy(100, 30));
    QCOMPARE(view.ScrollPosition(), QPoint(80, 17));
    QVERIFY(view.OnScrollBy(-1000, -1000));
    QCOMPARE(view.ScrollPosition(), QPoint(0, 0));
    QVERIFY(!view.OnScrollBy(-80, -17));
    view.ScrollToPixel(100000, 100000);
    QCOMPARE(view.ScrollPosition(), QPoint(16 * 80, 91 * 17));
    // At the end the last column is the rightmost whole one and an empty row shows below the
    // last row.
    QVERIFY(view.ColumnLeft(21) <= 400 && view.ColumnLeft(21) + 80 > 400);
    QCOMPARE(view.RowTop(101) + 17, 17 + 10 * 17);
    // Cells no longer in the table after it shrank are out of the range.
    TestTable small(2, 3);
    TestFrame small_frame(small);
    QCOMPARE(small_frame.view->ScrollLimit(), QPoint(0, 0));
  }

  void KeyboardMovesTheCurrentCellOrTheLastCorner_data() {
    QTest::addColumn<GridCell>("start");
    QTest::addColumn<GridSelection>("start_selection");  // first_column 0: collapsed
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<GridCell>("current");
    QTest::addColumn<GridSelection>("selection");
    QTest::addColumn<QPoint>("scroll");  // in cells
    const GridSelection collapsed{0, 0, 0, 0};
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    auto at = [](int c, int r) { return GridSelection{c, r, c, r}; };
    // 20 columns, 100 rows; 4 whole columns and 10 whole rows fit; row 50 starts at the bottom.
    QTest::newRow("Tab") << GridCell{3, 50} << collapsed << int(Qt::Key_Tab) << none
                         << GridCell{4, 50} << at(4, 50) << QPoint(0, 40);
    QTest::newRow("Shift+Tab on column 1")
        << GridCell{1, 50} << collapsed << int(Qt::Key_Backtab) << shift << GridCell{1, 50}
        << at(1, 50) << QPoint(0, 40);
    QTest::newRow("Up on row 1") << GridCell{3, 1} << collapsed << int(Qt::Key_Up) << none
                                 << GridCell{3, 1} << at(3, 1) << QPoint(0, 0);
    QTest::newRow("Right on the last column")
        << GridCell{20, 1} << collapsed << int(Qt::Key_Right) << none << GridCell{20, 1}
        << at(20, 1) << QPoint(16, 0);
    QTest::newRow("Enter") << GridCell{3, 50} << collapsed << int(Qt::Key_Return) << none
                           << GridCell{3, 51} << at(3, 51) << QPoint(0, 41);
    QTest::newRow("Shift+Enter") << GridCell{3, 50} << collapsed << int(Qt::Key_Return) << shift
                                 << GridCell{3, 49} << at(3, 49) << QPoint(0, 40);
    QTest::newRow("a move collapses a block")
        << GridCell{3, 50} << GridSelection{3, 50, 5, 45} << int(Qt::Key_Left) << none
        << GridCell{2, 50} << at(2, 50) << QPoint(0, 40);
    QTest::newRow("Shift+Down") << GridCell{3, 50} << collapsed << int(Qt::Key_Down) << shift
                                << GridCell{3, 50} << GridSelection{3, 50, 3, 51} << QPoint(0, 41);
    QTest::newRow("Shift+Left on column 1")
        << GridCell{1, 50} << collapsed << int(Qt::Key_Left) << shift << GridCell{1, 50}
        << at(1, 50) << QPoint(0, 40);
    QTest::newRow("Shift+Right over whole rows")
        << GridCell{1, 50} << GridSelection{-1, 50, -1, 50} << int(Qt::Key_Right) << shift
        << GridCell{1, 50} << GridSelection{-1, 50, -1, 50} << QPoint(0, 40);
    QTest::newRow("Shift+Home over whole rows")
        << GridCell{1, 50} << GridSelection{-1, 50, -1, 50} << int(Qt::Key_Home) << shift
        << GridCell{1, 50} << GridSelection{-1, 50, -1, 50} << QPoint(0, 40);
    QTest::newRow("Shift+Up over whole rows")
        << GridCell{1, 50} << GridSelection{-1, 50, -1, 50} << int(Qt::Key_Up) << shift
        << GridCell{1, 50} << GridSelection{-1, 50, -1, 49} << QPoint(0, 40);
    QTest::newRow("Page Down") << GridCell{3, 50} << collapsed << int(Qt::Key_PageDown) << none
                               << GridCell{3, 60} << at(3, 60) << QPoint(0, 50);
    QTest::newRow("Page Up") << GridCell{3, 50} << collapsed << int(Qt::Key_PageUp) << none
                             << GridCell{3, 40} << at(3, 40) << QPoint(0, 30);
    QTest::newRow("Page Up near the top") << GridCell{3, 5} << collapsed << int(Qt::Key_PageUp)
                                          << none << GridCell{3, 1} << at(3, 1) << QPoint(0, 0);
    QTest::newRow("Page Down near the end")
        << GridCell{3, 95} << collapsed << int(Qt::Key_PageDown) << none << GridCell{3, 100}
        << at(3, 100) << QPoint(0, 91);
    QTest::newRow("Shift+Page Down")
        << GridCell{3, 50} << collapsed << int(Qt::Key_PageDown) << shift << GridCell{3, 50}
        << GridSelection{3, 50, 3, 60} << QPoint(0, 50);
    QTest::newRow("Ctrl+End") << GridCell{3, 50} << collapsed << int(Qt::Key_End) << ctrl
                              << GridCell{20, 100} << at(20, 100) << QPoint(16, 91);
    QTest::newRow("Shift+Ctrl+End")
        << GridCell{3, 50} << collapsed << int(Qt::Key_End) << (shift | ctrl) << GridCell{3, 50}
        << GridSelection{3, 50, 20, 100} << QPoint(16, 91);
    QTest::newRow("End") << GridCell{3, 50} << collapsed << int(Qt::Key_End) << none
                         << GridCell{3, 50} << at(3, 50) << QPoint(0, 40);
    QTest::newRow("Ctrl+Home") << GridCell{3, 50} << collapsed << int(Qt::Key_Home) << ctrl
                               << GridCell{1, 1} << at(1, 1) << QPoint(0, 0);
    QTest::newRow("Shift+Ctrl+Home")
        << GridCell{3, 50} << collapsed << int(Qt::Key_Home) << (shift | ctrl) << GridCell{3, 50}
        << GridSelection{3, 50, 1, 1} << QPoint(0, 0);
    QTest::newRow("Home") << GridCell{6, 50} << collapsed << int(Qt::Key_Home) << none
                          << GridCell{1, 50} << at(1, 50) << QPoint(0, 40);
    QTest::newRow("Shift+Home") << GridCell{6, 50} << collapsed << int(Qt::Key_Home) << shift
                                << GridCell{6, 50} << GridSelection{6, 50, 1, 50} << QPoint(0, 40);
  }
  void KeyboardMovesTheCurrentCellOrTheLastCorner() {
    QFETCH(GridCell, start);
    QFETCH(GridSelection, start_selection);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(GridCell, current);
    QFETCH(GridSelection, selection);
    QFETCH(QPoint, scroll);
    TestTable table(20, 100);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    view.EnsureVisible(start.column, start.row);
    if (start_selection.first_column == 0)
      start_selection = {start.column, start.row, start.column, start.row};
    view.SetSelection(start_selection, start);
    frame.events.clear();
    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view.current_cell(), current);
    QCOMPARE(view.selection(), selection);
    QCOMPARE(view.ScrollPosition(), QPoint(scroll.x() * 80, scroll.y() * 17));
    // A plain move commits the entry in the old cell and loads the new one, even when the
    // current cell stays; extending the selection leaves the entry alone.
    const bool moves =
        (modifiers & Qt::ShiftModifier) == 0 || key == Qt::Key_Backtab || key == Qt::Key_Return;
    if (key == Qt::Key_End && modifiers == Qt::NoModifier)
      QCOMPARE(frame.events, QStringList());
    else if (moves)
      QCOMPARE(frame.events,
               QStringList({QString("commit %1,%2").arg(start.column).arg(start.row),
                            QString("load %1,%2").arg(current.column).arg(current.row)}));
    else
      QCOMPARE(frame.events, QStringList());
  }

  void ClicksSelectCellsRowsColumnsOrEverything_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<GridSelection>("selection");
    QTest::addColumn<GridCell>("current");
    // The view is scrolled to column 3, row 11 at the top left.
    QTest::newRow("corner") << QPoint(10, 8) << GridSelection{-1, -1, -1, -1} << GridCell{1, 1};
    QTest::newRow("cell") << QPoint(50 + 80 + 5, 17 + 2 * 17 + 3) << GridSelection{4, 13, 4, 13}
                          << GridCell{4, 13};
    QTest::newRow("row header") << QPoint(20, 17 + 17 + 1) << GridSelection{-1, 12, -1, 12}
                                << GridCell{1, 12};
    QTest::newRow("column header")
        << QPoint(50 + 2 * 80 + 1, 5) << GridSelection{5, -1, 5, -1} << GridCell{5, 1};
    QTest::newRow("beside the table")
        << QPoint(50 + 4 * 80 + 10, 40) << GridSelection{2, 2, 2, 2} << GridCell{2, 2};
    QTest::newRow("header beside the table")
        << QPoint(50 + 4 * 80 + 10, 5) << GridSelection{2, 2, 2, 2} << GridCell{2, 2};
  }
  void ClicksSelectCellsRowsColumnsOrEverything() {
    QFETCH(QPoint, point);
    QFETCH(GridSelection, selection);
    QFETCH(GridCell, current);
    TestTable table(6, 30);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    view.SetSelection({2, 2, 2, 2}, {2, 2});
    view.ScrollToPixel(2 * 80, 10 * 17);
    QCOMPARE(view.ScrollPosition(), QPoint(160, 170));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(view.selection(), selection);
    QCOMPARE(view.current_cell(), current);
  }

  void NoticesReachTheFrameInTheirOrder() {
    TestTable table(3, 5);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(frame.events, QStringList({"commit 1,1", "load 1,2"}));
    frame.events.clear();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CellRect(3, 4).center());
    QCOMPARE(frame.events, QStringList({"commit 1,2", "load 3,4"}));
    frame.events.clear();
    view.OnEditSelectAll();  // no current cell given: nothing to commit or load
    QCOMPARE(frame.events, QStringList());
    table.UpdateAllViews();
    QCOMPARE(frame.events, QStringList({"load 3,4", "status"}));
    frame.events.clear();
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(100, 40));
    QCOMPARE(frame.events, QStringList({"menu 151"}));
  }

  void ViewsOfOneDocumentShareTheSelection() {
    TestTable table(4, 6);
    TestFrame frame(table);
    frame.view->SetSelection({2, 3, 4, 5}, {2, 3});
    // A new pane takes over the selection, current cell and activity of the first view.
    CGridView pane(table, &frame);
    pane.OnInitialUpdate();
    QCOMPARE(pane.selection(), (GridSelection{2, 3, 4, 5}));
    QCOMPARE(pane.current_cell(), (GridCell{2, 3}));
    QCOMPARE(pane.active(), 1);
    pane.SetSelection({1, 1, 1, 2}, {1, 2});
    QCOMPARE(frame.view->selection(), (GridSelection{1, 1, 1, 2}));
    QCOMPARE(frame.view->current_cell(), (GridCell{1, 2}));
  }

  void PanesScrollThroughTheirParentAndMayHideHeaders() {
    // A parent that scrolls its panes together, as the data editor's splitter does.
    class Panes : public QWidget, public GridScrollParent {
     public:
      void ScrollGridView(CGridView& from, int dx, int dy) override {
        scrolled_from = &from;
        for (CGridView* pane : panes) pane->OnScrollBy(dx, dy);
      }
      std::vector<CGridView*> panes;
      CGridView* scrolled_from = nullptr;
    };
    TestTable table(10, 60);
    Panes panes;
    panes.resize(800, 195);
    auto* left = new CGridView(table, &panes);
    auto* right = new CGridView(table, &panes);
    panes.panes = {left, right};
    left->setGeometry(0, 0, 400, 195);
    right->setGeometry(400, 0, 400, 195);
    right->SetHeaders(0, 1);
    panes.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panes));
    for (CGridView* pane : panes.panes) {
      pane->setFrameStyle(QFrame::NoFrame);
      pane->OnInitialUpdate();
    }
    // Without its row headers a pane's cells start one pixel before its edge.
    QCOMPARE(right->CellRect(1, 1).topLeft(), QPoint(-1, 17));
    QTest::mouseClick(right->viewport(), Qt::LeftButton, {}, QPoint(85, 20));
    QCOMPARE(right->selection(), (GridSelection{2, 1, 2, 1}));
    QCOMPARE(left->selection(), (GridSelection{2, 1, 2, 1}));
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, QPoint(85, 20));
    QCOMPARE(left->selection(), (GridSelection{1, 1, 1, 1}));
    // Moving the current cell out of view scrolls both panes.
    left->EnsureVisible(1, 40);
    QCOMPARE(panes.scrolled_from, left);
    QVERIFY(left->ScrollPosition().y() > 0);
    QCOMPARE(right->ScrollPosition().y(), left->ScrollPosition().y());
  }

  void CellsShowValuesMissingAndTags_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("text");
    // Column 2 holds the missing code in rows 2 and 4; data end before row 4; three rows are
    // tagged, the second tag shows in column 3.
    QTest::newRow("value") << 2 << 1 << false << "201";
    QTest::newRow("missing in a data row") << 2 << 2 << false << "missing";
    QTest::newRow("missing below the data") << 2 << 4 << false << "";
    QTest::newRow("tag") << 1 << 3 << false << "obs3";
    QTest::newRow("past the tags") << 1 << 4 << false << "104";
    QTest::newRow("second tag") << 3 << 2 << false << "two2";
    QTest::newRow("tags hidden") << 1 << 3 << true << "103";
    QTest::newRow("second tag hidden") << 3 << 2 << true << "302";
  }
  void CellsShowValuesMissingAndTags() {
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(bool, hidden);
    QFETCH(QString, text);
    TestTable table(3, 5);
    table.SetValue(2, 2, kMissing);
    table.SetValue(2, 4, kMissing);
    TestEngine engine;
    engine.next_data_row = 4;
    engine.tags = 3;
    engine.second_tag_column = 3;
    engine.tags_hidden = hidden;
    table.SetEngineState(&engine);
    TestFrame frame(table);
    QCOMPARE(frame.view->CellText(column, row), text);
  }

  void MissingDrawsInDataRowsAndBlankBelowTheData() {
    TestTable table(2, 5);
    table.SetValue(2, 2, kMissing);
    table.SetValue(2, 4, kMissing);
    TestEngine engine;
    engine.next_data_row = 4;
    table.SetEngineState(&engine);
    TestFrame frame(table);
    frame.view->SetActive(0);
    const QImage image = Render(*frame.view);
    auto inside = [&](int c, int r) { return frame.view->CellRect(c, r).adjusted(1, 1, -1, -1); };
    QVERIFY(DarkPixels(image, inside(2, 2)) > 20);  // "missing"
    QCOMPARE(DarkPixels(image, inside(2, 4)), 0);   // blank
    QVERIFY(DarkPixels(image, inside(2, 3)) > 10);  // 203
    // "missing" is wider than a short number, right-aligned like it.
    QVERIFY(DarkPixels(image, inside(2, 2)) > DarkPixels(image, inside(2, 3)));
  }

  void HighlightInvertsTheSelection() {
    TestTable table(4, 6);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    frame.Focus();
    view.SetSelection({2, 2, 3, 3}, {2, 2});
    view.SetActive(0);
    const QImage plain = Render(view);
    view.SetActive(1);
    const QImage lit = Render(view);
    auto inverted = [](QRgb p) { return qRgb(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p)); };
    // A blank point inside each selected cell, the grid line between them, a cell outside.
    const QRect c22 = view.CellRect(2, 2);
    const QRect c33 = view.CellRect(3, 3);
    const QPoint blank22(c22.left() + 6, c22.top() + 6);
    const QPoint blank33(c33.left() + 6, c33.top() + 6);
    const QPoint line(c33.left(), c33.top() + 8);
    const QPoint outside = view.CellRect(4, 4).center();
    QCOMPARE(plain.pixel(blank22), qRgb(255, 255, 255));
    for (QPoint p : {blank33, line}) QCOMPARE(lit.pixel(p), inverted(plain.pixel(p)));
    QCOMPARE(lit.pixel(outside), plain.pixel(outside));
    // The current cell is left out of the highlight only while the view has the focus.
    QCOMPARE(lit.pixel(blank22), plain.pixel(blank22));
    view.clearFocus();
    QTRY_VERIFY(!view.hasFocus());
    QCOMPARE(Render(view).pixel(blank22), inverted(plain.pixel(blank22)));
    // Whole columns light their headers too; whole rows theirs.
    view.SetSelection({3, -1, 3, -1}, {3, 1});
    const QImage column = Render(view);
    const QPoint header(view.ColumnLeft(3) + 10, 4);
    QCOMPARE(column.pixel(header), inverted(plain.pixel(header)));
    QCOMPARE(column.pixel(QPoint(view.ColumnLeft(2) + 10, 4)),
             plain.pixel(QPoint(view.ColumnLeft(2) + 10, 4)));
    view.SetSelection({-1, 5, -1, 5}, {1, 5});
    const QPoint row_header(4, view.RowTop(5) + 8);
    QCOMPARE(Render(view).pixel(row_header), inverted(plain.pixel(row_header)));
    // An inactive view shows no highlight.
    QVERIFY(!view.HighlightRegion(true).isEmpty());
    view.SetActive(0);
    QVERIFY(view.HighlightRegion(true).isEmpty());
  }

  void HeadersWidenTheCellsAndNeverNarrowThem() {
    TestTable table(3, 4);
    TestEngine engine;
    table.SetEngineState(&engine);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    QCOMPARE(table.GetCellWidth(), 80);
    QCOMPARE(table.GetRowHeaderWidth(), 50);
    const QFontMetrics metrics(view.font());
    const QString wide = "A rather long column header";
    const QString wide_row = "Observation 12345";
    const int width = metrics.horizontalAdvance(wide);
    const int row_width = metrics.horizontalAdvance(wide_row);
    QVERIFY(width > 70 && row_width > 40);
    // Not measured while a run is busy.
    table.column_headers = QStringList{"a", wide};
    table.row_headers = QStringList{wide_row};
    engine.busy = true;
    table.UpdateAllViews();
    QCOMPARE(table.GetCellWidth(), 80);
    engine.busy = false;
    table.UpdateAllViews();
    QCOMPARE(table.GetCellWidth(), width + 10);
    QCOMPARE(table.GetRowHeaderWidth(), row_width + 10);
    for (int c = 1; c <= 3; ++c) QCOMPARE(view.CellRect(c, 1).width(), width + 10);
    table.column_headers = QStringList{"a", "b"};
    table.row_headers.clear();
    table.UpdateAllViews();
    QCOMPARE(table.GetCellWidth(), width + 10);
    QCOMPARE(table.GetRowHeaderWidth(), row_width + 10);
  }

  void CopyWritesTabSeparatedLines_data() {
    QTest::addColumn<GridSelection>("selection");
    QTest::addColumn<QString>("text");
    // Column 2 holds the missing code in row 2; rows are named r1, r2, r3.
    QTest::newRow("everything") << GridSelection{-1, -1, -1, -1}
                                << "\tA\tB\tC\r\nr1\t101\t201\t301\r\nr2\t102\t\t302\r\n"
                                   "r3\t103\t203\t303\r\n";
    QTest::newRow("whole columns")
        << GridSelection{3, -1, 2, -1} << "B\tC\r\n201\t301\r\n\t302\r\n203\t303\r\n";
    QTest::newRow("whole rows") << GridSelection{-1, 3, -1, 2}
                                << "r2\t102\t\t302\r\nr3\t103\t203\t303\r\n";
    QTest::newRow("block") << GridSelection{3, 2, 1, 1} << "101\t201\t301\r\n102\t\t302\r\n";
    QTest::newRow("one cell") << GridSelection{1, 3, 1, 3} << "103\r\n";
  }
  void CopyWritesTabSeparatedLines() {
    QFETCH(GridSelection, selection);
    QFETCH(QString, text);
    TestTable table(3, 3);
    table.column_headers = QStringList{"A", "B", "C"};
    table.row_headers = QStringList{"r1", "r2", "r3"};
    table.SetValue(2, 2, kMissing);
    TestFrame frame(table);
    frame.Focus();
    frame.view->SetSelection(selection, {1, 1});
    QVERIFY(frame.view->RunCommand(res::kCommandEditCopy));
    QCOMPARE(QApplication::clipboard()->text(), text);
  }

  void SelectAllThenCopyLeadsWithTheHeaders() {
    TestTable table(2, 2);
    TestFrame frame(table);
    frame.Focus();
    QTest::keyClick(frame.view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(frame.view->selection(), (GridSelection{-1, -1, -1, -1}));
    QCOMPARE(frame.view->current_cell(), (GridCell{1, 1}));
    QTest::keyClick(frame.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("\tx1\tx2\r\n1\t101\t201\r\n2\t102\t202\r\n"));
  }

  void CutAndClearWriteTheEnginesMissingCode() {
    TestTable table(3, 4);
    TestEngine engine;
    engine.missing = -777;
    table.SetValue(1, 1, -777);
    table.SetValue(1, 2, kMissing);
    table.SetEngineState(&engine);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    frame.Focus();
    // The engine's current code is the one copied as empty and written.
    view.SetSelection({1, 1, 2, 2}, {1, 1});
    QVERIFY(view.RunCommand(res::kCommandEditCut));
    QCOMPARE(QApplication::clipboard()->text(), QString("\t201\r\n-999\t202\r\n"));
    for (int c = 1; c <= 2; ++c)
      for (int r = 1; r <= 2; ++r) QCOMPARE(table.GetValue(c, r), -777.0);
    QCOMPARE(table.GetValue(3, 1), 301.0);
    QCOMPARE(table.GetValue(1, 3), 103.0);
    // Whole rows clear every column of those rows only.
    view.SetSelection({-1, 4, -1, 4}, {1, 4});
    QTest::keyClick(&view, Qt::Key_Delete);
    for (int c = 1; c <= 3; ++c) QCOMPARE(table.GetValue(c, 4), -777.0);
    QCOMPARE(table.GetValue(3, 3), 303.0);
    // A read-only table copies but is not cut or cleared; a busy run disables everything.
    table.SetReadOnly(1);
    QVERIFY(view.IsCommandEnabled(res::kCommandEditCopy));
    QVERIFY(view.IsCommandEnabled(res::kCommandEditSelectAll));
    QVERIFY(!view.RunCommand(res::kCommandEditCut));
    QVERIFY(!view.RunCommand(res::kCommandEditClear));
    QCOMPARE(table.GetValue(3, 3), 303.0);
    table.SetReadOnly(0);
    engine.busy = true;
    for (int id : {res::kCommandEditSelectAll, res::kCommandEditCopy, res::kCommandEditCut,
                   res::kCommandEditClear})
      QVERIFY(!view.IsCommandEnabled(id));
    engine.busy = false;
    // Outside the table the current cell enables nothing.
    view.SetSelection({-1, 2, -1, 2}, {5, 2});
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditCopy));
  }

  void DragExtendsTheSelectionAndScrollsPastTheEdge() {
    TestTable table(6, 200);
    TestFrame frame(table);
    CGridView& view = *frame.view;
    QWidget* area = view.viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, view.CellRect(2, 3).center());
    QCOMPARE(view.selection(), (GridSelection{2, 3, 2, 3}));
    frame.events.clear();
    // Inside the view the last corner follows the cursor.
    QTest::mouseMove(area, view.CellRect(3, 6).center());
    QTRY_COMPARE(view.selection(), (GridSelection{2, 3, 3, 6}));
    // Below the view it scrolls down; the corner stays in the table and under the cursor.
    QTest::mouseMove(area, QPoint(view.CellRect(3, 6).center().x(), area->height() + 40));
    QTRY_VERIFY(view.ScrollPosition().y() >= 20 * 17);
    QTest::mouseRelease(area, Qt::LeftButton, {},
                        QPoint(view.CellRect(3, 6).center().x(), area->height() + 40));
    const QPoint stopped = view.ScrollPosition();
    QTest::qWait(50);
    QCOMPARE(view.ScrollPosition(), stopped);
    QCOMPARE(stopped.y() % 17, 0);
    const GridSelection s = view.selection();
    QCOMPARE(s.last_column, 3);
    QVERIFY(s.last_row > 6 && s.last_row <= 200);
    QCOMPARE(view.RowTop(s.last_row) < area->height() + 40, true);
    // The current cell never moved, so the entry was never committed or reloaded.
    QCOMPARE(view.current_cell(), (GridCell{2, 3}));
    QCOMPARE(frame.events, QStringList());
    // Dragging whole rows leaves the columns alone, even left of the cells.
    view.ScrollToPixel(80, 0);
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(10, view.RowTop(2) + 5));
    QTest::mouseMove(area, QPoint(-200, view.RowTop(4) + 5));
    QTRY_COMPARE(view.selection(), (GridSelection{-1, 2, -1, 4}));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(-200, view.RowTop(4) + 5));
    QCOMPARE(view.ScrollPosition().x(), 80);
  }
};

TBK_GUI_TEST(GridViewTest);

}  // namespace TBK_TEST_FILE
#include "grid_view_test.moc"

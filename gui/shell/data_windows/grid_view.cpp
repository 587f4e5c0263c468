/*
 * Shows a numeric table as a scrolling grid that can be selected, copied, cleared and stepped
 * through by key or mouse. The document holds the sizes and the list of views; a view holds a
 * selection, a current cell and scroll bars counting whole cells. Selection changes pass through
 * ChangeSelection, which hands them to the document's views and, when the current cell moves, has
 * the frame commit its entry first and load the new cell afterwards. Columns and rows count from
 * 1, and -1 stands for a whole axis. The highlight is inverted pixels, so its old region is taken
 * before a change.
 */
#include "gui/shell/data_windows/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/wait_cursor.h"
#include "res/commands.h"

namespace tbk {

namespace {

// Asked for every millisecond, a window-system timer fires at its tick; that tick sets the
// pace of automatic scrolling while dragging, so it is the period here.
constexpr int kDragPeriodMs = 10;

// The header bevels' and cells' colours that are not the system's.
const QColor kGridLineColour(192, 192, 192);
const QColor kHatchColour(224, 224, 224);

// A rectangle from its edges, right and bottom exclusive; empty when they cross.
QRect Edges(int left, int top, int right, int bottom) {
  // QRect stores a width, and its right() is left + width - 1. Code that needs the exclusive edge
  // back therefore adds left() and width().
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Floor division for a positive divisor (pixels left of the cells give column 0, not 1).
int FloorDiv(int a, int b) {
  // With b = 60, a = -1 gives -(60 / 60) = -1 and a = -61 gives -(120 / 60) = -2, where plain
  // division would give 0 and -1.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The scroll along one axis that shows the cell at start of size step between the header's
// edge and extent: back to the edge when the cell starts before it, else forward by whole
// cells until its far side shows, never past the edge.
int ScrollToShow(int start, int step, int edge, int extent) {
  // With step 60, edge 40 and extent 300, a cell at 280 ends at 340, 40 too far, which rounds up
  // to one cell: 60. A cell at -20 gives -60. In a window narrower than a cell the final min keeps
  // the cell's start at the edge, so a cell already there gives 0.
  if (start < edge) return start - edge;
  if (start + step <= extent) return 0;
  return std::min((start + step - extent + step - 1) / step * step, start - edge);
}

// The normalized selection limited to the table; first > last when nothing is in it.
GridSelection LimitToTable(GridSelection s, int columns, int rows) {
  // The caller passes a normalized range, so -1 has already become 1 .. count. In a table without
  // columns the last column becomes 0 while the first stays 1, which IsEmptyRange reports as
  // empty.
  s.first_column = std::max(s.first_column, 1);
  s.first_row = std::max(s.first_row, 1);
  s.last_column = std::min(s.last_column, columns);
  s.last_row = std::min(s.last_row, rows);
  return s;
}

bool IsEmptyRange(const GridSelection& s) {
  return s.first_column > s.last_column || s.first_row > s.last_row;
}

// A header cell inside its edges (right and bottom exclusive): the button face, the light
// bevel along its top and left edges (inset by 2 on a real column or row), and the header's
// text centred on a real one.
void DrawHeaderCell(QPainter& painter, const QPalette& colours, int left, int top, int right,
                    int bottom, bool real, const QString& text) {
  // The lines stop at right - 1 and bottom - 1 because drawLine includes its end point while the
  // cell's edges are exclusive.
  const QRect cell = Edges(left, top, right, bottom);
  painter.fillRect(cell, colours.color(QPalette::Button));
  const int inset = real ? 2 : 0;
  painter.setPen(colours.color(QPalette::Light));
  painter.drawLine(left + inset, top + inset, right - 1 - inset, top + inset);
  painter.drawLine(left + inset, top + inset, left + inset, bottom - 1 - inset);
  if (real) {
    painter.setPen(colours.color(QPalette::ButtonText));
    painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, text);
  }
}

}  // namespace

// --- CGridDoc ------------------------------------------------------------------------------

CGridDoc::~CGridDoc() {
  // Views may outlive the document. With the pointer cleared they read EmptyDocument through
  // Doc(), and their destructor does not touch the list that is gone.
  for (CGridView* view : views_) view->document_ = nullptr;
}

void CGridDoc::SetRowHeight(int pixels) {
  // Views divide by this height when they scroll and turn a click into a row, so it must stay at
  // least 1. The scroll ranges follow at the next UpdateScrollSizes, not here.
  row_height_ = std::max(1, pixels);
}

void CGridDoc::SetCellWidth(int pixels) {
  // At least 1 for the same divisions across the columns, and because the header loop advances by
  // this width until it reaches the window's edge.
  cell_width_ = std::max(1, pixels);
}

const GridEngineState& CGridDoc::engine() const {
  // Readers need no null test: without an engine they get one shared default state, static so that
  // the returned reference stays valid.
  static const GridEngineState defaults;
  return engine_ != nullptr ? *engine_ : defaults;
}

void CGridDoc::UpdateAllViews(CGridView* sender) {
  // The loop runs over a copy because OnUpdate calls out to the frame, and a change to views_
  // there would invalidate the iterators. A null sender leaves no view out.
  const std::vector<CGridView*> views = views_;
  for (CGridView* view : views)
    if (view != sender) view->OnUpdate();
}

// --- CGridView: geometry --------------------------------------------------------------------

namespace {

// What a view without a document reads: an empty table of the default sizes.
const CGridDoc& EmptyDocument() {
  // Static, since Doc() returns a reference to it. It is const and shared by the views left
  // without a document.
  static const CGridDoc empty;
  return empty;
}

}  // namespace

CGridView::CGridView(CGridDoc& document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(&document) {
  // The place in the list matters: the front view is the one that fits the headers in OnUpdate,
  // and a new view copies its selection from the first other view listed.
  document.views_.push_back(this);
  setFocusPolicy(Qt::StrongFocus);
  // OnDraw fills the viewport's background itself, so Qt need not erase it before painting.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    // A bar's unit is one cell, not one pixel. The range stays empty until UpdateScrollSizes knows
    // the viewport and the table.
    bar->setSingleStep(1);
    bar->setRange(0, 0);
  }
}

CGridView::~CGridView() {
  drag_timer_.stop();
  // Leaves the list so that the document's loops do not reach a dead view. The pointer is null
  // when the document went first.
  if (document_ != nullptr) std::erase(document_->views_, this);
}

const CGridDoc& CGridView::Doc() const {
  return document_ != nullptr ? *document_ : EmptyDocument();
}

void CGridView::SetHeaders(int row_headers, int column_headers) {
  row_headers_ = row_headers;
  column_headers_ = column_headers;
  // The headers take space from the cells, so the number that fits, and with it the scroll range,
  // changes with them.
  UpdateScrollSizes();
  viewport()->update();
}

int CGridView::RowHeaderWidth() const {
  // Without a header the width is -1, not 0: the boundary line left of column 1 then falls just
  // outside the window, and the cells' interior, at header edge + 1, starts at pixel 0.
  return row_headers_ != 0 ? Doc().GetRowHeaderWidth() : -1;
}

int CGridView::ColumnHeaderHeight() const {
  return column_headers_ != 0 ? Doc().GetColumnHeaderHeight() : -1;
}

QPoint CGridView::ScrollPosition() const {
  // The bars hold cells, so the pixel position is derived: a value of 3 with cells 60 wide gives x
  // = 180. A change of cell size moves the pixel position while the first visible cell stays the
  // same.
  const CGridDoc& doc = Doc();
  return {horizontalScrollBar()->value() * doc.GetCellWidth(),
          verticalScrollBar()->value() * doc.GetRowHeight()};
}

QPoint CGridView::ScrollLimit() const {
  const CGridDoc& doc = Doc();
  return {horizontalScrollBar()->maximum() * doc.GetCellWidth(),
          verticalScrollBar()->maximum() * doc.GetRowHeight()};
}

int CGridView::ColumnLeft(int column) const {
  // This is the x of the boundary line left of the column. With a header of 40, cells of 60 and
  // the bar at 2, column 3 is at 40 + 120 - 120 = 40, directly at the header's edge. Columns
  // outside the table or the window also get a position.
  return RowHeaderWidth() + (column - 1) * Doc().GetCellWidth() - ScrollPosition().x();
}

int CGridView::RowTop(int row) const {
  return ColumnHeaderHeight() + (row - 1) * Doc().GetRowHeight() - ScrollPosition().y();
}

QRect CGridView::CellRect(int column, int row) const {
  // The rectangle includes the cell's left and top boundary lines and stops before the right and
  // bottom ones, so neighbouring cells do not overlap.
  return Edges(ColumnLeft(column), RowTop(row), ColumnLeft(column + 1), RowTop(row + 1));
}

bool CGridView::IsValidCell(int column, int row) const {
  const CGridDoc& doc = Doc();
  // Accepts -1 as a whole axis, which suits a selection's corner; InTable is the stricter test for
  // one real cell. Zero fails both.
  return (column == -1 || (column >= 1 && column <= doc.GetColumnCount())) &&
         (row == -1 || (row >= 1 && row <= doc.GetRowCount()));
}

bool CGridView::InTable(int column, int row) const {
  const CGridDoc& doc = Doc();
  return column >= 1 && column <= doc.GetColumnCount() && row >= 1 && row <= doc.GetRowCount();
}

bool CGridView::IsCurrentCellInTable() const {
  return InTable(current_.column, current_.row);
}

GridSelection CGridView::GetNormalizedSelection() const {
  const CGridDoc& doc = Doc();
  // The stored selection keeps its direction, as its first corner is the anchor that extending
  // leaves in place. Columns 5 to 3 and rows 2 to 4 come out here as columns 3 .. 5 and rows 2 ..
  // 4. The result is not limited to the table.
  const GridSelection& s = selection_;
  // One axis in order, or all of it (1 .. count) while either end is -1.
  auto range = [](int first, int last, int count) {
    if (first == -1 || last == -1) return std::pair(1, count);
    return std::pair(std::min(first, last), std::max(first, last));
  };
  GridSelection n;
  std::tie(n.first_column, n.last_column) =
      range(s.first_column, s.last_column, doc.GetColumnCount());
  std::tie(n.first_row, n.last_row) = range(s.first_row, s.last_row, doc.GetRowCount());
  return n;
}

GridFrame* CGridView::Frame() const {
  return FindAncestor<GridFrame>(*this);
}

bool CGridView::StartEntryFromKey(QKeyEvent& event) {
  // Shift and the keypad are ignored because signs, letters and digits may be typed with them;
  // with another modifier, such as Control, the key is not taken as typing.
  const Qt::KeyboardModifiers typing =
      event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  const QString text = event.text();
  if (typing != Qt::NoModifier || text.size() != 1) return false;
  const QChar c = text.front();
  // The characters a number can begin or go on with, exponent letter included. Other text returns
  // false, leaving the event to the caller.
  if (!(c.isDigit() || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')) return false;
  auto* frame = FindAncestor<CellEntryFrame>(*this);
  if (frame == nullptr) return false;
  frame->StartEntry(text);
  event.accept();
  return true;
}

// --- Scrolling -------------------------------------------------------------------------------

void CGridView::UpdateScrollSizes() {
  const CGridDoc& doc = Doc();
  const int cell_width = doc.GetCellWidth();
  const int row_height = doc.GetRowHeight();
  // The page is the whole cells that fit beside and below the headers, less one; at the end
  // of the range the last column is the rightmost whole one and one empty row shows below the
  // last row. The bars count whole cells, so every position is one.
  const int whole_columns = std::max(1, (viewport()->width() - RowHeaderWidth()) / cell_width);
  const int whole_rows = std::max(1, (viewport()->height() - ColumnHeaderHeight()) / row_height);
  QScrollBar* across = horizontalScrollBar();
  QScrollBar* down = verticalScrollBar();
  across->setPageStep(std::max(1, whole_columns - 1));
  down->setPageStep(std::max(1, whole_rows - 1));
  across->setRange(0, std::max(0, doc.GetColumnCount() - whole_columns));
  // The extra 1 makes the empty row: with 100 rows of which 20 fit, the maximum is 81, the first
  // row shown is 82 and the twentieth place is row 101, past the table.
  down->setRange(0, std::max(0, doc.GetRowCount() - whole_rows + 1));
}

bool CGridView::OnScrollBy(int dx, int dy) {
  const CGridDoc& doc = Doc();
  const QPoint at = ScrollPosition();
  // The pixel target is cut down to whole cells: from x = 120 with cells of 60, a dx of 50 gives
  // 170 / 60 = 2, the present column, so nothing moves. The clamp takes targets outside the range
  // to its ends.
  const int columns =
      std::clamp((at.x() + dx) / doc.GetCellWidth(), 0, horizontalScrollBar()->maximum());
  const int rows =
      std::clamp((at.y() + dy) / doc.GetRowHeight(), 0, verticalScrollBar()->maximum());
  if (columns == horizontalScrollBar()->value() && rows == verticalScrollBar()->value())
    return false;
  // Setting a bar's value makes Qt call scrollContentsBy, which moves the pixels; nothing needs to
  // be repainted here.
  horizontalScrollBar()->setValue(columns);
  verticalScrollBar()->setValue(rows);
  return true;
}

void CGridView::scrollContentsBy(int dx, int dy) {
  // The bars move by cells. Rows move with their headers below the column-header row, columns
  // with theirs right of the row-header column; only the uncovered strip repaints.
  const CGridDoc& doc = Doc();
  // Qt passes dx and dy in the bars' units with the sign of the contents' movement, so they are
  // multiplied by the cell size and not negated.
  const QSize size = viewport()->size();
  if (dy != 0) {
    // One pixel past the header's edge, so the line under the column headers stays in place. The
    // strip starts at x = 0 to take the row headers along.
    const int top = ColumnHeaderHeight() + 1;
    viewport()->scroll(0, dy * doc.GetRowHeight(), Edges(0, top, size.width(), size.height()));
  }
  if (dx != 0) {
    const int left = RowHeaderWidth() + 1;
    viewport()->scroll(dx * doc.GetCellWidth(), 0, Edges(left, 0, size.width(), size.height()));
  }
}

void CGridView::ScrollBy(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  // A scroll parent, where there is one, decides how the move is carried out. Callers must
  // therefore read ScrollPosition again afterwards instead of assuming the full distance was
  // covered.
  if (GridScrollParent* parent = FindAncestor<GridScrollParent>(*this))
    parent->ScrollGridView(*this, dx, dy);
  else
    OnScrollBy(dx, dy);
}

void CGridView::ScrollToPixel(int x, int y) {
  // Turns the absolute target into a distance, so that this path also goes through the scroll
  // parent.
  const QPoint at = ScrollPosition();
  ScrollBy(x - at.x(), y - at.y());
}

void CGridView::EnsureVisible(int column, int row) {
  // Judges by the selection the view holds now; the overload below takes one that is about to be
  // set.
  EnsureVisible(selection_, column, row);
}

void CGridView::EnsureVisible(const GridSelection& selection, int column, int row) {
  const CGridDoc& doc = Doc();
  const int cell_width = doc.GetCellWidth();
  const int row_height = doc.GetRowHeight();
  const QSize size = viewport()->size();
  // An axis selected as a whole does not scroll. The selection is a parameter because MoveCurrent
  // asks before storing it: leaving a whole-row selection must be judged by the single new cell,
  // or the view would not follow sideways.
  const int dx = !selection.WholeRows() && column >= 1
                     ? ScrollToShow(ColumnLeft(column), cell_width, RowHeaderWidth(), size.width())
                     : 0;
  const int dy = !selection.WholeColumns() && row >= 1
                     ? ScrollToShow(RowTop(row), row_height, ColumnHeaderHeight(), size.height())
                     : 0;
  ScrollBy(dx, dy);
}

void CGridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new window size changes how many whole cells fit, and with that the page and the range.
  UpdateScrollSizes();
}

// --- Updates ---------------------------------------------------------------------------------

void CGridView::OnInitialUpdate() {
  // ChangeSelection gives a new selection to all views of a document, so the first other view is
  // enough to copy from. Without another view the members keep their values.
  if (document_ != nullptr) {
    for (CGridView* other : document_->views_) {
      if (other == this) continue;
      selection_ = other->selection_;
      current_ = other->current_;
      active_ = other->active_;
      break;
    }
  }
  UpdateScrollSizes();
  OnUpdate();
}

void CGridView::OnUpdate() {
  // The frame is served first, before the sizes and the repaint, and is optional: a view outside a
  // frame still updates.
  if (GridFrame* frame = Frame()) {
    frame->LoadCurrentCell(*this);
    frame->RefreshStatusText();
  }
  // One view does the fitting so that a single font decides the sizes the views share.
  // UpdateAllViews goes through the list in order, so the front view, unless it is the sender, has
  // widened the columns before the others compute their scroll ranges. Nothing is fitted while the
  // engine is busy.
  if (document_ != nullptr && !document_->engine().IsRunBusy() && document_->views_.front() == this)
    FitHeaders();
  // Must follow FitHeaders, because the cell and header widths enter the range.
  UpdateScrollSizes();
  viewport()->update();
}

void CGridView::FitHeaders() {
  const QFontMetrics metrics(font());
  CGridDoc& doc = *document_;
  int widest = 0;
  for (int c = 1; c <= doc.GetColumnCount(); ++c)
    widest = std::max(widest, metrics.horizontalAdvance(doc.GetColumnHeader(c)));
  // Widths grow and do not shrink here. A widest heading of 72 raises a width of 60 to 82, and the
  // next update finds 72 + 10 > 82 false, so repeated updates do not keep widening.
  if (widest + 10 > doc.GetCellWidth()) doc.SetCellWidth(widest + 10);
  widest = 0;
  for (int r = 1; r <= doc.GetRowCount(); ++r)
    widest = std::max(widest, metrics.horizontalAdvance(doc.GetRowHeader(r)));
  if (widest + 10 > doc.GetRowHeaderWidth()) doc.SetRowHeaderWidth(widest + 10);
}

void CGridView::RedrawAllViews() {
  // Repaints without the rest of OnUpdate: scroll ranges, header widths and the frame's entry stay
  // as they are.
  if (document_ == nullptr) {
    viewport()->update();
    return;
  }
  for (CGridView* view : document_->views_) view->viewport()->update();
}

void CGridView::SetActive(int flag) {
  // Has to be taken before active_ changes, because HighlightRegion reads that member and returns
  // nothing while it is 0.
  const QRegion before = HighlightRegion(hasFocus());
  active_ = flag;
  UpdateHighlight(before);
}

// The before argument must be the region as it is on the screen, computed with the old state at
// the present scroll position. The exclusive or leaves out pixels inverted both before and after,
// so extending a large selection by one column repaints little more than that column.
void CGridView::UpdateHighlight(const QRegion& before) {
  // The highlight is inverted pixels: only what changed is drawn again.
  const QRegion changed = before.xored(HighlightRegion(hasFocus()));
  if (!changed.isEmpty()) viewport()->update(changed);
}

// --- Selection -------------------------------------------------------------------------------

void CGridView::SetSelection(const GridSelection& selection, GridCell current) {
  // Moves the current cell too, so the frame commits and reloads its entry around the change.
  ChangeSelection(selection, current);
}

void CGridView::SetSelection(const GridSelection& selection) {
  // Leaves the current cell, and with it the frame's entry, alone; extending and dragging use this
  // form.
  ChangeSelection(selection, std::nullopt);
}

void CGridView::ChangeSelection(const GridSelection& selection, std::optional<GridCell> current) {
  GridFrame* frame = current ? Frame() : nullptr;
  // The commit comes before the views change, while current_ is still the cell the entry was
  // opened for. Later, the text would meet the new cell.
  if (frame != nullptr) frame->CommitCellEdit(*this);
  if (document_ == nullptr) {
    ApplySelection(selection, current);
  } else {
    // A copy, so that the loop does not depend on the document's list staying unchanged. This view
    // is in the list and gets the change with the others.
    const std::vector<CGridView*> views = document_->views_;
    for (CGridView* view : views) view->ApplySelection(selection, current);
  }
  // Last, when the view already has its new current cell, so that the entry shows that cell.
  if (frame != nullptr) frame->LoadCurrentCell(*this);
}

void CGridView::ApplySelection(const GridSelection& selection, std::optional<GridCell> current) {
  // Taken before the members change; the order of these steps is what lets UpdateHighlight find
  // the difference.
  const QRegion before = HighlightRegion(hasFocus());
  selection_ = selection;
  if (current) current_ = *current;
  UpdateHighlight(before);
}

// Returns the pixels to invert for the present state. Focus is a parameter because the focus
// events need the region for the state that has just ended.
QRegion CGridView::HighlightRegion(bool focused) const {
  const CGridDoc& doc = Doc();
  // Tests the last corner as stored: -1 passes as a whole axis, while 0 or a place beyond the
  // table means no highlight. A first corner outside the table is merely cut back by LimitToTable.
  if (active_ == 0 || !IsValidCell(selection_.last_column, selection_.last_row)) return {};
  const GridSelection n =
      LimitToTable(GetNormalizedSelection(), doc.GetColumnCount(), doc.GetRowCount());
  if (IsEmptyRange(n)) return {};
  const int left = ColumnLeft(n.first_column);
  const int right = ColumnLeft(n.last_column + 1);
  const int top = RowTop(n.first_row);
  const int bottom = RowTop(n.last_row + 1);
  // A 3-pixel frame across the boundary lines, and the interior inset by 4.
  QRegion region = QRegion(Edges(left - 1, top - 1, right + 2, bottom + 2))
                       .subtracted(QRegion(Edges(left + 2, top + 2, right - 1, bottom - 1)));
  // With left 40 and right 100 the frame covers 39 .. 41 and 99 .. 101, centred on the lines at 40
  // and 100. The interior covers 44 .. 95, so a thin band between the two keeps its normal
  // colours.
  region += Edges(left + 4, top + 4, right - 4, bottom - 4);
  // With the focus, the current cell is left out and shows in normal colours within the selection.
  // When it is the only cell selected, the hole swallows the interior and just the frame remains.
  if (focused && InTable(current_.column, current_.row)) {
    const QRect cell = CellRect(current_.column, current_.row);
    region -= Edges(cell.left() + 2, cell.top() + 2, cell.left() + cell.width() - 1,
                    cell.top() + cell.height() - 1);
  }
  const QSize size = viewport()->size();
  const int header_right = RowHeaderWidth();
  const int header_bottom = ColumnHeaderHeight();
  // Cuts off what has scrolled under the headers. The header parts must be added after this step,
  // or it would remove them again.
  region &= Edges(header_right + 1, header_bottom + 1, size.width(), size.height());
  // With whole columns selected their headings are inverted as well, between the header's edge and
  // the window's. Selecting the whole table satisfies this test and the next.
  if (selection_.WholeColumns() && column_headers_ != 0)
    region += Edges(std::max(left + 1, header_right + 1), 0, std::min(right, size.width()),
                    header_bottom);
  if (selection_.WholeRows() && row_headers_ != 0)
    region += Edges(0, std::max(top + 1, header_bottom + 1), header_right,
                    std::min(bottom, size.height()));
  return region;
}

// --- Text ------------------------------------------------------------------------------------

QString CGridView::CellText(int column, int row) const {
  const CGridDoc& doc = Doc();
  const GridEngineState& engine = doc.engine();
  // In the rows that have tags, column 1 and the second tag column, if there is one, show the tag
  // in place of the number. Hidden tags let the numbers through.
  if (!engine.TagsHidden() && row <= engine.TagCount()) {
    if (column == 1) return engine.ObservationTag(row);
    if (engine.SecondTagColumn() > 0 && column == engine.SecondTagColumn())
      return engine.SecondTag(row);
  }
  const double value = doc.GetValue(column, row);
  // The missing code is stored as an ordinary value and compared exactly. It reads as the word
  // above the next data row; from that row on the cell stays blank.
  if (value == engine.MissingValueCode())
    return row < engine.NextDataRow() ? QStringLiteral("missing") : QString();
  // The format keeps six significant digits, so 1234567 shows as 1.23457e+06.
  return QString::asprintf("%g", value);
}

// Builds tab-separated lines, each ended by CR LF. Numbers come from the document and not from
// CellText, so a missing value is an empty field instead of a word: rows 1, 2 and 3, missing give
// "1\t2\r\n3\t\r\n".
QString CGridView::CopyText() const {
  const CGridDoc& doc = Doc();
  const GridSelection n =
      LimitToTable(GetNormalizedSelection(), doc.GetColumnCount(), doc.GetRowCount());
  if (IsEmptyRange(n)) return {};
  const double missing = doc.engine().MissingValueCode();
  const bool whole_rows = selection_.WholeRows();
  QString text;
  if (selection_.WholeColumns()) {
    // An empty first field above the row headings, so that the column headings stand over their
    // own values.
    if (whole_rows) text += '\t';
    for (int c = n.first_column; c <= n.last_column; ++c) {
      text += doc.GetColumnHeader(c);
      text += c < n.last_column ? QStringLiteral("\t") : QStringLiteral("\r\n");
    }
  }
  for (int r = n.first_row; r <= n.last_row; ++r) {
    if (whole_rows) text += doc.GetRowHeader(r) + '\t';
    for (int c = n.first_column; c <= n.last_column; ++c) {
      const double value = doc.GetValue(c, r);
      if (value != missing) text += QString::asprintf("%g", value);
      text += c < n.last_column ? QStringLiteral("\t") : QStringLiteral("\r\n");
    }
  }
  return text;
}

// --- Commands --------------------------------------------------------------------------------

std::function<void(const QString&)>& CGridView::MessageBox() {
  // A replaceable function behind a static reference: assigning to the result changes how messages
  // are shown in every view. It may be left empty, which is why OnEditCopy tests it before
  // calling.
  static std::function<void(const QString&)> box = [](const QString& text) {
    QMessageBox::warning(QApplication::activeWindow(), "TARBEK", text);
  };
  return box;
}

bool CGridView::HandlesCommand(int id) const {
  return IsOneOf(id, {res::kCommandEditSelectAll, res::kCommandEditCopy, res::kCommandEditCut,
                      res::kCommandEditClear});
}

bool CGridView::IsCommandEnabled(int id) const {
  // The focus is part of the condition, so a caller such as a menu has to give it back to the view
  // before running a command.
  if (!HandlesCommand(id) || document_ == nullptr || document_->engine().IsRunBusy() ||
      !IsCurrentCellInTable() || !hasFocus())
    return false;
  // These two write to the table; copying and selecting stay possible in a read-only document.
  if (id == res::kCommandEditCut || id == res::kCommandEditClear)
    return document_->read_only() == 0;
  return true;
}

bool CGridView::RunCommand(int id) {
  // The test is repeated at the moment of running, since the state may have changed after a menu
  // or key binding last asked.
  if (!IsCommandEnabled(id)) return false;
  switch (id) {
    case res::kCommandEditSelectAll:
      OnEditSelectAll();
      break;
    case res::kCommandEditCopy:
      OnEditCopy();
      break;
    case res::kCommandEditCut:
      OnEditCut();
      break;
    case res::kCommandEditClear:
      OnEditClear();
      break;
    default:
      return false;
  }
  return true;
}

void CGridView::OnEditSelectAll() {
  // The current cell is not passed, so it and any text in the frame's entry stay as they are.
  SetSelection({-1, -1, -1, -1});
}

void CGridView::OnEditCopy() {
  const QString text = CopyText();
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    if (MessageBox()) MessageBox()("Cannot open the Clipboard");
    return;
  }
  clipboard->setText(text);
  // setText returns no result, so the clipboard is read back to find out whether the text arrived.
  const QMimeData* data = clipboard->mimeData();
  if ((data == nullptr || !data->hasText()) && MessageBox())
    MessageBox()("Unable to set Clipboard data");
}

void CGridView::OnEditCut() {
  OnEditCopy();
  OnEditClear();
}

void CGridView::OnEditClear() {
  if (document_ == nullptr || document_->read_only() != 0) return;
  CGridDoc& doc = *document_;
  {
    // The inner block limits the life of the wait cursor to the writing; it is gone before the
    // views update.
    WaitCursor wait;
    const GridSelection n =
        LimitToTable(GetNormalizedSelection(), doc.GetColumnCount(), doc.GetRowCount());
    const double missing = doc.engine().MissingValueCode();
    // Clearing writes the missing code into the cells and removes no rows. For a range outside the
    // table first exceeds last and the loops do nothing.
    for (int c = n.first_column; c <= n.last_column; ++c)
      for (int r = n.first_row; r <= n.last_row; ++r) doc.SetValue(c, r, missing);
  }
  doc.UpdateAllViews();
}

// --- Keyboard --------------------------------------------------------------------------------

bool CGridView::focusNextPrevChild(bool /*next*/) {
  // Tab and Shift+Tab move the current cell.
  return false;
}

void CGridView::MoveCurrent(GridCell target) {
  // A step off the table falls back to the current cell. It still collapses a larger selection to
  // that cell and scrolls it into view, so an arrow key at the edge has an effect.
  if (!InTable(target.column, target.row)) target = current_;
  const GridSelection collapsed{target.column, target.row, target.column, target.row};
  EnsureVisible(collapsed, target.column, target.row);
  SetSelection(collapsed, target);
}

void CGridView::ExtendTo(GridCell corner) {
  GridSelection s = selection_;
  // Moves the last corner and keeps the first as anchor. The axes are checked separately, so a
  // corner at column 11 of 10 keeps the old column and can still take its row. An axis selected as
  // a whole stays -1.
  if (!s.WholeRows() && corner.column >= 1 && corner.column <= Doc().GetColumnCount())
    s.last_column = corner.column;
  if (!s.WholeColumns() && corner.row >= 1 && corner.row <= Doc().GetRowCount())
    s.last_row = corner.row;
  // No change means no scrolling and no call into the other views.
  if (s == selection_) return;
  EnsureVisible(s, s.last_column, s.last_row);
  SetSelection(s);
}

void CGridView::MoveBy(int dcolumn, int drow) {
  MoveCurrent({current_.column + dcolumn, current_.row + drow});
}

void CGridView::ExtendBy(int dcolumn, int drow) {
  // Counts from the last corner, not from the current cell, so repeated Shift+arrow steps grow or
  // shrink the selection on its moving side.
  ExtendTo({selection_.last_column + dcolumn, selection_.last_row + drow});
}

void CGridView::PageBy(int direction, bool extend) {
  const CGridDoc& doc = Doc();
  // A page here is every whole row that fits, one more than the scroll bar's page step when more
  // than one fits.
  const int rows = std::max(1, (viewport()->height() - ColumnHeaderHeight()) / doc.GetRowHeight());
  ScrollBy(0, direction * rows * doc.GetRowHeight());
  // An empty table has scrolled by whatever its range allows and ends here: std::clamp with a
  // lower bound of 1 and an upper one of 0 is undefined.
  if (doc.GetRowCount() < 1) return;
  if (extend) {
    if (!selection_.WholeColumns())
      ExtendTo({selection_.last_column,
                std::clamp(selection_.last_row + direction * rows, 1, doc.GetRowCount())});
  } else {
    // The clamp lets a page end on the first or last row. With 20 rows to a page, row 95 of 100
    // would go to 115, which MoveCurrent would refuse; it goes to 100 instead.
    MoveCurrent(
        {current_.column, std::clamp(current_.row + direction * rows, 1, doc.GetRowCount())});
  }
}

void CGridView::keyPressEvent(QKeyEvent* event) {
  // The edit commands' keys, when the main frame's accelerators leave them to the view.
  int command = 0;
  if (event->matches(QKeySequence::Copy)) command = res::kCommandEditCopy;
  if (event->matches(QKeySequence::Cut)) command = res::kCommandEditCut;
  if (event->matches(QKeySequence::SelectAll)) command = res::kCommandEditSelectAll;
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier)
    command = res::kCommandEditClear;
  if (command != 0) {
    // The key is accepted even if the command is disabled, so it does not travel on to the parent
    // widgets.
    RunCommand(command);
    event->accept();
    return;
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  const CGridDoc& doc = Doc();
  switch (event->key()) {
    case Qt::Key_Tab:
      MoveBy(shift ? -1 : 1, 0);
      break;
    // Qt usually reports Shift+Tab as this key; the shift test above covers a plain Tab that
    // carries the modifier. Both reach this switch because focusNextPrevChild declines them.
    case Qt::Key_Backtab:
      MoveBy(-1, 0);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      MoveBy(0, shift ? -1 : 1);
      break;
    case Qt::Key_Left:
      shift ? ExtendBy(-1, 0) : MoveBy(-1, 0);
      break;
    case Qt::Key_Right:
      shift ? ExtendBy(1, 0) : MoveBy(1, 0);
      break;
    case Qt::Key_Up:
      shift ? ExtendBy(0, -1) : MoveBy(0, -1);
      break;
    case Qt::Key_Down:
      shift ? ExtendBy(0, 1) : MoveBy(0, 1);
      break;
    case Qt::Key_PageUp:
      PageBy(-1, shift);
      break;
    case Qt::Key_PageDown:
      PageBy(1, shift);
      break;
    case Qt::Key_Home:
      if (control) {
        ScrollToPixel(0, 0);
        shift ? ExtendTo({1, 1}) : MoveCurrent({1, 1});
      } else {
        // The vertical position is passed back unchanged, so plain Home moves sideways only.
        ScrollToPixel(0, ScrollPosition().y());
        shift ? ExtendTo({1, selection_.last_row}) : MoveCurrent({1, current_.row});
      }
      break;
    case Qt::Key_End:
      if (control) {
        // Scrolls to the far end of both ranges first, which leaves the empty row below the table
        // in view. Going by the last cell alone would stop as soon as that cell showed.
        const QPoint end = ScrollLimit();
        ScrollToPixel(end.x(), end.y());
        // For an empty table this holds a zero, which both MoveCurrent and ExtendTo refuse as a
        // target.
        const GridCell last{doc.GetColumnCount(), doc.GetRowCount()};
        shift ? ExtendTo(last) : MoveCurrent(last);
      }
      break;
    default:
      // Returns before the accept below, so the base class decides whether the key goes on to the
      // parent.
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

// --- Mouse -----------------------------------------------------------------------------------

void CGridView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Takes the focus from the cell entry, or whatever else had it, before the selection is worked
  // out and drawn.
  setFocus(Qt::MouseFocusReason);
  const CGridDoc& doc = Doc();
  const QPoint p = event->position().toPoint();
  const QPoint at = ScrollPosition();
  const bool in_row_headers = row_headers_ != 0 && p.x() < RowHeaderWidth();
  const bool in_column_headers = column_headers_ != 0 && p.y() < ColumnHeaderHeight();
  // The inverse of ColumnLeft. Scrolled by 120, with a header of 40 and cells of 60, a click at x
  // = 110 gives 190 / 60 = 3, so column 4, whose left line is at 40 + 180 - 120 = 100.
  const int column = FloorDiv(at.x() + p.x() - RowHeaderWidth(), doc.GetCellWidth()) + 1;
  const int row = FloorDiv(at.y() + p.y() - ColumnHeaderHeight(), doc.GetRowHeight()) + 1;
  GridSelection selection;
  GridCell current;
  if (in_row_headers && in_column_headers) {
    // The corner selects the whole table, a row heading its row and a column heading its column.
    // The current cell then goes to the first cell of what was selected.
    selection = {-1, -1, -1, -1};
    current = {1, 1};
  } else if (in_row_headers) {
    selection = {-1, row, -1, row};
    current = {1, row};
  } else if (in_column_headers) {
    selection = {column, -1, column, -1};
    current = {column, 1};
  } else {
    selection = {column, row, column, row};
    current = {column, row};
  }
  // A click beside the table selects nothing.
  if (!IsValidCell(selection.last_column, selection.last_row)) return;
  SetSelection(selection, current);
  // The timer runs on the press point until the mouse moves. It starts after the validity test, so
  // a press beside the table begins no drag.
  drag_point_ = p;
  drag_timer_.start(kDragPeriodMs, this);
}

void CGridView::mouseMoveEvent(QMouseEvent* event) {
  // Just records the cursor; DragStep does the work at each tick. A cursor held still beyond the
  // edge therefore keeps the view scrolling.
  if (drag_timer_.isActive()) drag_point_ = event->position().toPoint();
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CGridView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    drag_timer_.stop();
  } else if (event->button() == Qt::RightButton) {
    // The menu opens on release, at the screen position, and leaves the selection as it is.
    if (GridFrame* frame = Frame())
      frame->ShowGridMenu(*this, GetPopupMenuId(), event->globalPosition().toPoint());
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void CGridView::timerEvent(QTimerEvent* event) {
  // The base class has timers of its own, so foreign ids are passed on.
  if (event->timerId() == drag_timer_.timerId())
    DragStep();
  else
    QAbstractScrollArea::timerEvent(event);
}

void CGridView::DragStep() {
  const CGridDoc& doc = Doc();
  const int cell_width = doc.GetCellWidth();
  const int row_height = doc.GetRowHeight();
  const QSize size = viewport()->size();
  const QPoint p = drag_point_;
  // Past an edge the view scrolls, by more cells the farther the cursor is; not along a
  // direction in which every row or column is selected.
  int dx = 0;
  int dy = 0;
  if (!selection_.WholeRows()) {
    // With a header edge of 40 and cells of 60, x = 30 gives 0 - 1, one column back, and x = -30
    // gives -1 - 1, two. On the other side, 70 pixels past the window give 1 + 1 = 2.
    if (p.x() < RowHeaderWidth())
      dx = (p.x() - RowHeaderWidth()) / cell_width - 1;
    else if (p.x() > size.width())
      dx = (p.x() - size.width()) / cell_width + 1;
  }
  if (!selection_.WholeColumns()) {
    if (p.y() < ColumnHeaderHeight())
      dy = (p.y() - ColumnHeaderHeight()) / row_height - 1;
    else if (p.y() > size.height())
      dy = (p.y() - size.height()) / row_height + 1;
  }
  ScrollBy(dx * cell_width, dy * row_height);
  // The last corner follows the cursor, inside the table.
  const QPoint at = ScrollPosition();
  GridSelection s = selection_;
  // The count test guards the clamp, whose bounds would cross in an empty table. The clamp keeps a
  // cursor over the headers or beyond the table on the nearest column.
  if (!s.WholeRows() && doc.GetColumnCount() >= 1)
    s.last_column = std::clamp(FloorDiv(at.x() + p.x() - RowHeaderWidth(), cell_width) + 1, 1,
                               doc.GetColumnCount());
  if (!s.WholeColumns() && doc.GetRowCount() >= 1)
    s.last_row = std::clamp(FloorDiv(at.y() + p.y() - ColumnHeaderHeight(), row_height) + 1, 1,
                            doc.GetRowCount());
  // Most ticks with a resting cursor change nothing and stop here. The current cell is not passed,
  // so the press point stays current and the frame is not called while dragging.
  if (s != selection_) SetSelection(s);
}

// --- Focus -----------------------------------------------------------------------------------

void CGridView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // hasFocus() already reports the new state inside this event, so the old region is asked for
  // explicitly without focus.
  UpdateHighlight(HighlightRegion(false));
}

void CGridView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // The reverse case: the focus is gone, and the region on the screen was drawn with it.
  UpdateHighlight(HighlightRegion(true));
}

// --- Drawing ---------------------------------------------------------------------------------

void CGridView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // Qt clips this painter to the region being updated. The background fill and the inversion
  // therefore reach the same pixels, and highlight outside the region is not inverted a second
  // time.
  OnDraw(painter, event->region());
}

void CGridView::OnDraw(QPainter& painter, const QRegion& clip) {
  const CGridDoc& doc = Doc();
  const QSize size = viewport()->size();
  const int header_right = RowHeaderWidth();
  const int header_bottom = ColumnHeaderHeight();
  const QPalette& colours = palette();
  // The order of painting matters from here on: the background wipes old inverted pixels, headers,
  // lines, hatch and text follow, and the highlight comes last because it inverts whatever lies
  // below it.
  painter.fillRect(QRect(QPoint(0, 0), size), colours.color(QPalette::Base));
  painter.setFont(font());
  painter.setBackgroundMode(Qt::TransparentMode);

  if (row_headers_ != 0 && column_headers_ != 0) {
    const QRect corner = Edges(1, 1, header_right, header_bottom);
    painter.fillRect(corner, colours.color(QPalette::Button));
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(1, 1, header_right - 1, 1);
    painter.drawLine(1, 1, 1, header_bottom - 1);
    if (!doc.engine().TagsHidden()) {
      painter.setPen(colours.color(QPalette::ButtonText));
      painter.drawText(corner, Qt::AlignCenter | Qt::TextSingleLine, doc.engine().TagColumnTitle());
    }
  }
  if (column_headers_ != 0) DrawHeaders(painter, Qt::Horizontal, size.width());
  if (row_headers_ != 0) DrawHeaders(painter, Qt::Vertical, size.height());

  const int columns = doc.GetColumnCount();
  const int rows = doc.GetRowCount();
  const int first_column = horizontalScrollBar()->value() + 1;
  const int first_row = verticalScrollBar()->value() + 1;
  // Not left of the header's edge, so that the hatch does not cover the headers when the table
  // ends before it.
  const int table_right = std::max(ColumnLeft(columns + 1), header_right);
  const int table_bottom = std::max(RowTop(rows + 1), header_bottom);
  if (columns > 0 && rows > 0) {
    painter.setPen(kGridLineColour);
    const int line_bottom = std::min(table_bottom, size.height());
    const int line_right = std::min(table_right, size.width());
    // Line c is the left boundary of column c. The first is left to the header's own line, and
    // columns + 1 closes the table on the right.
    for (int c = std::max(2, first_column); c <= columns + 1; ++c) {
      const int x = ColumnLeft(c);
      if (x >= size.width()) break;
      painter.drawLine(x, header_bottom + 1, x, line_bottom);
    }
    for (int r = std::max(2, first_row); r <= rows + 1; ++r) {
      const int y = RowTop(r);
      if (y >= size.height()) break;
      painter.drawLine(header_right + 1, y, line_right, y);
    }
  }
  // Beyond the table the hatch, fixed to the table as it scrolls.
  QBrush hatch(kHatchColour, Qt::FDiagPattern);
  // Scrolling moves the pixels already drawn and repaints the uncovered strip; a pattern tied to
  // the window would not meet the moved one at the seam.
  painter.setBrushOrigin(-ScrollPosition());
  // Two rectangles that do not overlap: the full height right of the table, then what remains
  // below it.
  painter.fillRect(Edges(table_right + 1, header_bottom + 1, size.width(), size.height()), hatch);
  painter.fillRect(Edges(header_right + 1, table_bottom + 1, table_right + 1, size.height()),
                   hatch);

  DrawCells(painter, clip);

  const QRegion highlight = HighlightRegion(hasFocus());
  if (!highlight.isEmpty()) {
    // The difference with white is 255 minus the old value, so white turns black and the grid's
    // 192 becomes 63.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    // The rectangles of a QRegion do not overlap. That is needed here, because inverting a pixel
    // twice would restore it.
    for (const QRect& r : highlight) painter.fillRect(r, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

// Draws either header strip with one body: along runs with the columns or rows, across runs into
// the header's depth, and the lambda at swaps the two for the row headers.
void CGridView::DrawHeaders(QPainter& painter, Qt::Orientation orientation, int length) {
  const CGridDoc& doc = Doc();
  const QPalette& colours = palette();
  const bool columns = orientation == Qt::Horizontal;
  const int depth = columns ? ColumnHeaderHeight() : RowHeaderWidth();
  const int step = columns ? doc.GetCellWidth() : doc.GetRowHeight();
  const int count = columns ? doc.GetColumnCount() : doc.GetRowCount();
  const int first = (columns ? horizontalScrollBar() : verticalScrollBar())->value() + 1;
  // The point at along the strip and across it (into the header's depth).
  auto at = [columns](int along, int across) {
    return columns ? QPoint(along, across) : QPoint(across, along);
  };
  painter.setPen(Qt::black);
  painter.drawLine(at(0, depth), at(length - 1, depth));
  // Runs past the table's end to fill the strip with blank header cells and stops at the window's
  // edge; it ends because start grows by step. Separator lines stop at count + 1, the one that
  // closes the last real cell.
  for (int i = first;; ++i) {
    const int start = columns ? ColumnLeft(i) : RowTop(i);
    if (start >= length) break;
    const bool real = i <= count;
    if (i <= count + 1) {
      painter.setPen(Qt::black);
      painter.drawLine(at(start, 0), at(start, depth - 1));
    }
    // Starts one pixel after the separator, which belongs to this cell's position; the far corner
    // is the next separator, excluded.
    const QPoint from = at(start + 1, 1);
    const QPoint to = at(start + step, depth);
    // The document is asked for a heading only inside the table; blank cells beyond it pass an
    // empty text.
    const QString text =
        !real ? QString() : (columns ? doc.GetColumnHeader(i) : doc.GetRowHeader(i));
    DrawHeaderCell(painter, colours, from.x(), from.y(), to.x(), to.y(), real, text);
  }
}

void CGridView::DrawCells(QPainter& painter, const QRegion& clip) {
  const CGridDoc& doc = Doc();
  const QSize size = viewport()->size();
  const int columns = doc.GetColumnCount();
  const int rows = doc.GetRowCount();
  const int first_column = horizontalScrollBar()->value() + 1;
  painter.setPen(palette().color(QPalette::ButtonText));
  for (int r = verticalScrollBar()->value() + 1; r <= rows; ++r) {
    const int top = RowTop(r);
    if (top >= size.height()) break;
    // Rows outside the region to repaint are skipped before their cells are looked at, so no text
    // is formatted for them. After a short scroll that leaves just the uncovered strip.
    if (!clip.intersects(Edges(0, top, size.width(), RowTop(r + 1)))) continue;
    for (int c = first_column; c <= columns; ++c) {
      const QRect cell = CellRect(c, r);
      if (cell.left() >= size.width()) break;
      if (!clip.intersects(cell)) continue;
      const QString text = CellText(c, r);
      if (text.isEmpty()) continue;
      // Right-aligned between 2 pixels from the left and 5 from the right, not clipped.
      const QRect place =
          Edges(cell.left() + 2, cell.top(), cell.left() + cell.width() - 5, RowTop(r + 1));
      painter.drawText(place, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
    }
  }
}

// ---- the frames' shared pieces

namespace {

// The key filter of a frame's cell entry, a child of the frame.
class EntryKeyFilter : public QObject {
 public:
  // The frame owns the filter as its QObject parent. The entry frame is held by reference and must
  // stay valid as long as the entry can send events.
  EntryKeyFilter(QWidget& frame, CellEntryFrame& entry_frame)
      : QObject(&frame), entry_frame_(entry_frame) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    return entry_frame_.FilterEntryKey(watched, event);
  }

 private:
  CellEntryFrame& entry_frame_;
};

}  // namespace

void ExecGridMenu(QWidget& parent, QWidget& view, std::span<const GridMenuEntry> entries,
                  const std::function<bool(int)>& enabled, const std::function<void(int)>& run,
                  QPoint global) {
  QMenu menu(&parent);
  for (const GridMenuEntry& e : entries) {
    QAction* action = menu.addAction(e.text);
    // Evaluated once, while the menu is being built and before it takes the input.
    action->setEnabled(enabled(e.id));
    // The view is also the connection's context, so the connection ends with it. The function and
    // the id are copied into the handler.
    QObject::connect(action, &QAction::triggered, &view, [&view, run, id = e.id] {
      // The focus returns to the view first, because its commands count as disabled without it.
      view.setFocus(Qt::OtherFocusReason);
      run(id);
    });
  }
  // Blocks until the menu closes, which is what allows the menu to live on the stack.
  menu.exec(global);
}

// The bar owns the widgets through their parent, and the returned pointers are plain references to
// them. The object names let other code find a widget by name.
CellEntryBar BuildCellEntryBar(QWidget& bar, int status_width) {
  CellEntryBar b;
  auto* row = new QHBoxLayout(&bar);
  row->setContentsMargins(4, 2, 4, 2);
  b.status = new QLabel(&bar);
  b.status->setObjectName("1090");
  b.status->setMinimumWidth(status_width);
  row->addWidget(b.status);
  row->addWidget(new QLabel("Cell:", &bar));
  b.entry = new QLineEdit(&bar);
  b.entry->setObjectName("1009");
  // The stretch of 1 gives the entry the width the other widgets leave over.
  row->addWidget(b.entry, 1);
  b.accept = new QToolButton(&bar);
  b.accept->setObjectName("1070");
  b.accept->setIcon(bar.style()->standardIcon(QStyle::SP_DialogApplyButton));
  b.accept->setToolTip("Accept");
  b.cancel = new QToolButton(&bar);
  b.cancel->setObjectName("1071");
  b.cancel->setIcon(bar.style()->standardIcon(QStyle::SP_DialogCancelButton));
  b.cancel->setToolTip("Cancel");
  row->addWidget(b.accept);
  row->addWidget(b.cancel);
  return b;
}

// Creates the content widget without a parent and returns its layout; the caller reaches the
// widget through the layout and has to place it, which gives it an owner. The bar comes back
// through the reference.
QVBoxLayout* BuildBarContent(const char* bar_name, QWidget*& bar) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar = new QWidget(content);
  bar->setObjectName(bar_name);
  layout->addWidget(bar);
  return layout;
}

// Has to run before the other entry methods, which use the pointers set here without testing them.
QVBoxLayout* CellEntryFrame::BuildEntryContent(QWidget& frame, int status_width) {
  QWidget* bar = nullptr;
  QVBoxLayout* layout = BuildBarContent("CellEntryBar", bar);
  const CellEntryBar b = BuildCellEntryBar(*bar, status_width);
  status_ = b.status;
  entry_ = b.entry;
  accept_ = b.accept;
  cancel_ = b.cancel;
  entry_->installEventFilter(new EntryKeyFilter(frame, *this));
  // textEdited fires for the user's edits and not for setText, so loading a cell's text does not
  // mark the entry as changed.
  QObject::connect(entry_, &QLineEdit::textEdited, &frame, [this] { edit_changed_ = 1; });
  QObject::connect(accept_, &QToolButton::clicked, &frame, [this] {
    // Commits while the entry still has its text, then gives the keyboard back to the grid.
    CommitEntry();
    EntryView().setFocus(Qt::OtherFocusReason);
  });
  QObject::connect(cancel_, &QToolButton::clicked, &frame, [this] { ReloadEntry(); });
  return layout;
}

void CellEntryFrame::ReloadEntry() {
  // Drops what was typed by loading the cell again from the view.
  LoadCurrentCell(EntryView());
}

void CellEntryFrame::CommitCellEdit(CGridView& /*view*/) {
  CommitEntry();
}

void CellEntryFrame::StartEntry(const QString& text) {
  // A disabled entry means no usable cell, and the typed character is dropped.
  if (!entry_->isEnabled()) return;
  entry_->setFocus(Qt::OtherFocusReason);
  // With the old text selected, the insert replaces it: the typed character starts a new value
  // instead of being added to the old one.
  entry_->selectAll();
  entry_->insert(text);
  edit_changed_ = 1;
}

bool CellEntryFrame::FilterEntryKey(QObject* watched, QEvent* event) {
  // Looks at key presses of the entry alone; false lets the event go on to its normal handling.
  if (watched != entry_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  switch (ClassifyCellEntryKey(key->key())) {
    case CellEntryKey::kMove:
      // As the accept button, then the key moves the current cell in the view.
      CommitEntry();
      // After the commit the view gets the same key and handles it in keyPressEvent, so moving
      // works alike from the entry and from the grid. Returning true keeps the line edit from also
      // moving its cursor.
      ForwardKeyToGridView(*key, EntryView());
      return true;
    case CellEntryKey::kReload:
      ReloadEntry();
      return true;
    case CellEntryKey::kOther:
      break;
  }
  return false;
}

void CellEntryFrame::ShowEntry(bool usable, const QString& text) {
  if (usable)
    entry_->setText(text);
  else
    entry_->clear();
  entry_->setEnabled(usable);
  accept_->setVisible(usable);
  cancel_->setVisible(usable);
  // Last, after the text is in place, so that a freshly shown cell counts as unedited.
  edit_changed_ = 0;
}

CellEntryKey ClassifyCellEntryKey(int key) {
  // Goes by the key alone, without modifiers: Shift+Left also leaves the entry and then extends
  // the selection in the view. Keys such as Home, End and Page Up stay with the line edit.
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return CellEntryKey::kMove;
    case Qt::Key_Escape:
      return CellEntryKey::kReload;
    default:
      return CellEntryKey::kOther;
  }
}

void ForwardKeyToGridView(const QKeyEvent& key, QWidget& view) {
  view.setFocus(Qt::OtherFocusReason);
  // A new event with the same key, modifiers and text, since the original belongs to the entry's
  // own delivery. sendEvent handles it before returning and does not take ownership, so it can
  // live on the stack.
  QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text());
  QApplication::sendEvent(&view, &copy);
}

}  // namespace tbk

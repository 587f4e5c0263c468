/*
 * Shows the engine's data area as an editable grid and writes the user's changes straight back
 * into it. Reads and writes pass from a pane through the document to the bridge's data area, and
 * typed text goes from the frame's entry bar by way of ReadCellEntry to SetValue. The engine's
 * busy state gates nearly all of this: the document answers with empty tables, and the panes draw
 * a hatch and drop input. After a change the document has its panes update together, with a flag
 * that stops the first pane from starting the round again. The frame must build the document
 * before the panes and destroy it after them.
 */
#include "gui/shell/data_windows/data_editor.h"

#include <QApplication>
#include <QBrush>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "fsrc/core/workspace.h"
#include "fsrc/transform/reject_include.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/dialogs/sort_variable.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/doc_template.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/wait_cursor.h"
#include "res/commands.h"
#include "res/document_templates.h"

namespace tbk {

namespace {

const QColor kHatchColour(224, 224, 224);
// The sample mark after a row's label.
const QChar kSampleMark(0x00BB);

}  // namespace

std::optional<double> ReadCellEntry(const QString& text) {
  // The bytes must live in a named string, since the pointers below point into it.
  const std::string s = text.trimmed().toStdString();
  // Clearing the entry is the way to make a cell missing. The early return also makes reading
  // *first below valid.
  if (s.empty()) return kDataEditorMissing;
  // A leading '+' is part of a number; from_chars alone does not take it.
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') {
    ++first;
    // After a dropped '+' no second sign may follow: "+5" reads as 5, but "+", "+-5" and "++5" are
    // refused. Without this, "+-5" would read as -5, because from_chars takes a '-' itself.
    if (first == last || *first == '-' || *first == '+') return std::nullopt;
  }
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  // Text after the number is ignored, so "12abc" gives 12. "1e999" is refused as out of range, and
  // "inf" and "nan", which from_chars does accept, fall to the isfinite test.
  if (r.ec != std::errc() || r.ptr == first || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString CellEntryText(double value) {
  // The exact comparison is enough because the code is a whole number that a double holds exactly.
  // A typed -999 therefore shows as "missing" too.
  if (value == kDataEditorMissing) return "missing";
  // "%g" keeps six significant digits, so 1234567 shows as 1.23457e+06. The text is for display
  // and can't be relied on to give the stored value back.
  return QString::asprintf("%g", value);
}

// --- The document ----------------------------------------------------------------------------

CDataEditorDoc::CDataEditorDoc(CEngineBridge& bridge, QObject* parent)
    : QObject(parent), bridge_(bridge) {
  // The document is its own source of engine state, so the grid asks this object for the busy
  // flag, the missing-value code and the tags.
  SetEngineState(this);
}

int CDataEditorDoc::GetRowCount() const {
  if (IsRunBusy()) return 0;
  // With 8000 data rows this gives 5000 while DataRowCount gives 8000. Code that moves data must
  // use DataRowCount, or the rows past the limit would stay behind.
  return std::min(bridge_.data_area().GetRowCount(), kDataEditorRowLimit);
}

int CDataEditorDoc::DataRowCount() const {
  return IsRunBusy() ? 0 : bridge_.data_area().GetRowCount();
}

int CDataEditorDoc::GetColumnCount() const {
  return IsRunBusy() ? 0 : bridge_.data_area().GetVariableCount();
}

QString CDataEditorDoc::GetRowHeader(int row) const {
  if (IsRunBusy()) return {};
  QString label = bridge_.GetObservationLabel(row);
  // The mark is worked out at each call, so a changed sample flag shows as soon as the header is
  // drawn again.
  if (IsRowInSample(row) != 0) label += QString(" ") + kSampleMark;
  return label;
}

QString CDataEditorDoc::GetColumnHeader(int column) const {
  if (IsRunBusy()) return {};
  return QString::fromStdString(bridge_.data_area().GetVariableName(column));
}

double CDataEditorDoc::GetValue(int column, int row) const {
  if (IsRunBusy()) return kDataEditorMissing;
  // The grid's calls name the column first and the data area's the row first, so the arguments
  // swap here and in SetValue.
  return bridge_.data_area().GetCell(row, column);
}

void CDataEditorDoc::SetValue(int column, int row, double value) {
  if (IsRunBusy()) return;
  bridge_.data_area().SetCell(row, column, value);
}

void CDataEditorDoc::SetRowInSample(int row, int flag) {
  if (IsRunBusy()) return;
  bridge_.data_area().SetInSample(row, flag != 0);
}

int CDataEditorDoc::IsRowInSample(int row) const {
  return bridge_.data_area().IsInSample(row) ? 1 : 0;
}

void CDataEditorDoc::UpdateAllPanes(CGridView* sender) {
  // While the flag is set, the first pane's OnUpdate doesn't call back into this method; without
  // it the two would call each other without end.
  updating_panes_ = true;
  UpdateAllViews(sender);
  updating_panes_ = false;
}

bool CDataEditorDoc::IsTagCell(int column, int row) const {
  // Rows count from 1, so with three tags the tag cells are rows 1 to 3 of column 1. CommitEntry
  // refuses to write a number into them.
  return column == 1 && row >= 1 && row <= TagCount();
}

bool CDataEditorDoc::IsRunBusy() const {
  return bridge_.IsBusy();
}

double CDataEditorDoc::MissingValueCode() const {
  return GetMissingValueCode();
}

int CDataEditorDoc::NextDataRow() const {
  return bridge_.data_area().GetNextDataRow();
}

int CDataEditorDoc::TagCount() const {
  // The clamp keeps each row that passes the range test in ObservationTag within the table's
  // capacity, whatever the count holds.
  return std::clamp(ObservationTagTable.count, 0, kObservationTagCapacity);
}

QString CDataEditorDoc::ObservationTag(int row) const {
  if (row < 1 || row > TagCount()) return {};
  const std::string_view tag = ObservationTagTable.set[1].tag[At(row)].trimmed();
  return QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size()));
}

QString CDataEditorDoc::TagColumnTitle() const {
  if (TagCount() == 0) return {};
  QString name = QString::fromStdString(std::string(ObservationTagTable.set[1].name.trimmed()));
  // A name in brackets loses them: "[id]" becomes "id". A name with a bracket at one end only is
  // left whole.
  if (name.startsWith('[') && name.endsWith(']')) name = name.mid(1, name.size() - 2);
  return name;
}

// --- The view --------------------------------------------------------------------------------

CDataEditorView::CDataEditorView(CDataEditorDoc& document, QWidget* parent)
    : CGridView(document, parent) {
  setCursor(Qt::CrossCursor);
}

CDataEditorDoc* CDataEditorView::document() const {
  // The constructor takes only a CDataEditorDoc, which makes the unchecked cast valid. A null
  // document stays null, and callers test for it.
  return static_cast<CDataEditorDoc*>(GetDocument());
}

bool CDataEditorView::busy() const {
  return document() != nullptr && document()->IsRunBusy();
}

std::function<bool(const QString&)>& CDataEditorView::AskOkCancel() {
  // The function is a static handed out by reference, so assigning to AskOkCancel() changes the
  // question for all panes from then on.
  static std::function<bool(const QString&)> ask = [](const QString& text) {
    return QMessageBox::question(QApplication::activeWindow(), "TARBEK", text,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  return ask;
}

std::function<void(const QString&)>& CDataEditorView::ShowNotAvailable() {
  static std::function<void(const QString&)> box = [](const QString& text) {
    QMessageBox::information(QApplication::activeWindow(), "TARBEK", text);
  };
  return box;
}

void CDataEditorView::OnUpdate() {
  CGridView::OnUpdate();
  CDataEditorDoc* doc = document();
  // Only the first pane passes an update on, and only when the document isn't already updating its
  // panes. An update of another pane stays with that pane.
  if (doc == nullptr || doc->updating_panes() || doc->views().front() != this) return;
  doc->UpdateAllPanes(this);
}

void CDataEditorView::UpdateScrollSizes() {
  if (!busy()) {
    CGridView::UpdateScrollSizes();
    return;
  }
  // Nothing to scroll while the hatch stands in for the table.
  horizontalScrollBar()->setRange(0, 0);
  verticalScrollBar()->setRange(0, 0);
}

void CDataEditorView::SetActive(int flag) {
  // A change of activation during a run is dropped, not stored for later.
  if (!busy()) CGridView::SetActive(flag);
}

void CDataEditorView::OnDraw(QPainter& painter, const QRegion& clip) {
  if (!busy()) {
    CGridView::OnDraw(painter, clip);
    return;
  }
  const QRect all(QPoint(0, 0), viewport()->size());
  // The base colour goes first because the diagonal pattern paints only its lines and would leave
  // old table contents showing between them.
  painter.fillRect(all, palette().color(QPalette::Base));
  painter.fillRect(all, QBrush(kHatchColour, Qt::FDiagPattern));
}

bool CDataEditorView::HandlesCommand(int id) const {
  return IsOneOf(id, {kCommandIncludeObservations, kCommandRejectObservations, kCommandInsertRows,
                      kCommandDeleteCells, kCommandSortVariable});
}

bool CDataEditorView::IsCommandEnabled(int id) const {
  const CDataEditorDoc* doc = document();
  if (!HandlesCommand(id) || doc == nullptr || busy()) return false;
  // Sorting needs no more than one variable. The other commands work on the selection, so they
  // also need a writable table, a current cell inside it and the focus in this pane.
  if (id == kCommandSortVariable) return doc->GetColumnCount() >= 1;
  return doc->read_only() == 0 && IsCurrentCellInTable() && hasFocus();
}

bool CDataEditorView::RunCommand(int id) {
  // The check is made again at the moment of running, so a key press or menu choice that comes
  // when the command is disabled does nothing and returns false.
  if (!IsCommandEnabled(id)) return false;
  switch (id) {
    case kCommandIncludeObservations:
      OnIncludeObservations();
      break;
    case kCommandRejectObservations:
      OnRejectObservations();
      break;
    case kCommandInsertRows:
      OnInsertRows();
      break;
    case kCommandDeleteCells:
      OnDelete();
      break;
    case kCommandSortVariable: {
      // The current column's variable is preset (its 0-based index).
      CSortVariableDlg dialog(document()->bridge(), std::max(current_cell().column - 1, 0), this);
      dialog.exec();
      break;
    }
    default:
      return false;
  }
  return true;
}

void CDataEditorView::SetSampleOfSelection(int flag) {
  CDataEditorDoc* doc = document();
  if (doc == nullptr || busy()) return;
  {
    // The inner block ends the wait cursor before the status line and the panes are refreshed.
    WaitCursor wait;
    const GridSelection n = GetNormalizedSelection();
    // The clamps keep the loop on rows that are shown: a selection reaching above row 1 starts at
    // 1, and one reaching past the table stops at its last row.
    const int first = std::max(n.first_row, 1);
    const int last = std::min(n.last_row, doc->GetRowCount());
    for (int r = first; r <= last; ++r) doc->SetRowInSample(r, flag);
  }
  // The status line holds the sample size, which the new flags change. A pane outside an editor
  // frame finds no ancestor and skips this.
  if (CDataEditorWnd* frame = FindAncestor<CDataEditorWnd>(*this)) frame->RefreshStatusText();
  doc->UpdateAllPanes();
}

void CDataEditorView::OnIncludeObservations() {
  SetSampleOfSelection(1);
}

void CDataEditorView::OnRejectObservations() {
  SetSampleOfSelection(0);
}

void CDataEditorView::OnInsertRows() {
  CDataEditorDoc* doc = document();
  if (doc == nullptr || busy()) return;
  const GridSelection s = GetNormalizedSelection();
  // Every data row moves, also those beyond the rows shown.
  const int rows = doc->DataRowCount();
  const int columns = doc->GetColumnCount();
  const int first = std::max(s.first_row, 1);
  // As many rows are inserted as are selected: rows 3 to 5 give n = 3. A selection wholly below
  // the shown rows gives n below 1 and is turned away next.
  const int n = std::min(s.last_row, doc->GetRowCount()) - first + 1;
  if (n < 1 || first > rows) return;
  {
    WaitCursor wait;
    // The table keeps its length, so inserting n rows pushes the last n rows out. With 10 rows and
    // n = 3, rows 8 to 10 are searched, and one value there is enough to ask.
    bool bottom_holds_data = false;
    for (int c = 1; c <= columns && !bottom_holds_data; ++c)
      for (int r = std::max(rows - n + 1, 1); r <= rows; ++r)
        if (doc->GetValue(c, r) != kDataEditorMissing) {
          bottom_holds_data = true;
          break;
        }
    if (bottom_holds_data) {
      const QString question =
          QString("To insert %1 new rows, the data in the bottom %1 rows will be destroyed.")
              .arg(n);
      // Leaving here changes nothing, since no cell has been written yet. An empty question
      // function counts as a refusal.
      if (!AskOkCancel() || !AskOkCancel()(question)) return;
    }
    for (int c = 1; c <= columns; ++c) {
      // The loop runs from the bottom up so that each row is read before it is overwritten. With 5
      // rows, first = 2 and n = 2, row 5 takes row 3, row 4 takes row 2, and rows 3 and 2 become
      // missing.
      for (int j = rows; j >= first; --j) {
        const bool moved = j >= first + n;
        doc->SetValue(c, j, moved ? doc->GetValue(c, j - n) : kDataEditorMissing);
        // Sample flags belong to the row, not to a cell, so they move once, along with column 1.
        // Moving them for each column would shift them again and again. Inserted rows start in the
        // sample.
        if (c == 1) doc->SetRowInSample(j, moved ? doc->IsRowInSample(j - n) : 1);
      }
    }
  }
  doc->UpdateAllPanes();
}

void CDataEditorView::OnDelete() {
  CDataEditorDoc* doc = document();
  if (doc == nullptr || busy()) return;
  // The raw selection is needed because its -1 ends tell whole rows, whole columns and the full
  // table apart from a block of cells.
  const GridSelection raw = selection();
  const bool everything =
      raw.first_column == -1 && raw.first_row == -1 && raw.last_column == -1 && raw.last_row == -1;
  if (everything || raw.WholeColumns()) {
    // Selected columns X and Y give "Delete;X,Y$", and the full table gives "Delete;*$".
    std::string text = "Delete;";
    if (everything) {
      text += "*";
    } else {
      // The raw ends may stand in either order, as when the user selects from right to left.
      const int first = std::min(raw.first_column, raw.last_column);
      const int last = std::max(raw.first_column, raw.last_column);
      for (int c = first; c <= last; ++c) {
        if (c > first) text += ",";
        text += doc->GetColumnHeader(c).toStdString();
      }
    }
    text += "$";
    doc->bridge().RunCommands(text, nullptr, false, 1);
  } else {
    WaitCursor wait;
    const GridSelection n = GetNormalizedSelection();
    const int rows = doc->DataRowCount();
    const int k = n.last_row - n.first_row + 1;
    // The flags follow the data only when whole rows go, or when the table shows a single row.
    // Deleting a block of cells closes the gap in its own columns and leaves each row's flag in
    // place.
    const bool move_flags = raw.WholeRows() || doc->GetRowCount() == 1;
    for (int c = n.first_column; c <= std::min(n.last_column, doc->GetColumnCount()); ++c) {
      // Here the loop runs downwards, since each row takes its value from k rows below. With 5
      // rows and rows 2 to 3 deleted, row 2 takes row 4, row 3 takes row 5, and rows 4 and 5
      // become missing. Rows past the display limit move as well.
      for (int j = n.first_row; j <= rows; ++j) {
        const bool moved = j + k <= rows;
        doc->SetValue(c, j, moved ? doc->GetValue(c, j + k) : kDataEditorMissing);
        if (move_flags && c == n.first_column)
          doc->SetRowInSample(j, moved ? doc->IsRowInSample(j + k) : 1);
      }
    }
  }
  doc->UpdateAllPanes();
  // The old selection may name columns or rows that the table no longer has, so it falls back to
  // the first cell.
  if (everything || !IsValidCell(raw.first_column, raw.first_row) ||
      !IsValidCell(raw.last_column, raw.last_row))
    SetSelection({1, 1, 1, 1}, {1, 1});
}

void CDataEditorView::keyPressEvent(QKeyEvent* event) {
  if (busy()) {
    // Accepting the event keeps the key from travelling on to the parent widgets.
    event->accept();
    return;
  }
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  if (control && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
    // The key counts as handled even when the command is disabled, so a refused Ctrl+Plus doesn't
    // go on to start an entry.
    RunCommand(event->key() == Qt::Key_Plus ? kCommandIncludeObservations
                                            : kCommandRejectObservations);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
    // New Variable... of the main frame, once this key has been handled.
    if (auto* frame = dynamic_cast<CMainFrame*>(window())) {
      QAction* command = frame->commands().Action(res::kCommandNewVariable);
      // The action is also the context object of the queued call, so Qt drops the call if the
      // action is destroyed before it runs.
      QMetaObject::invokeMethod(
          command, [command] { command->trigger(); }, Qt::QueuedConnection);
    }
    event->accept();
    return;
  }
  // A key that begins an entry is taken first; what is left goes to the grid's own key handling.
  if (StartEntryFromKey(*event)) return;
  CGridView::keyPressEvent(event);
}

void CDataEditorView::mousePressEvent(QMouseEvent* event) {
  if (busy()) return;
  CGridView::mousePressEvent(event);
}

void CDataEditorView::mouseReleaseEvent(QMouseEvent* event) {
  if (busy()) return;
  CGridView::mouseReleaseEvent(event);
}

void CDataEditorView::focusInEvent(QFocusEvent* event) {
  if (busy()) return;
  // The pane becomes the active one before the grid handles the focus, so EntryView already
  // answers with it during that call. Focus gained during a run isn't recorded, and the earlier
  // pane stays active.
  if (CDataEditorWnd* frame = FindAncestor<CDataEditorWnd>(*this)) frame->SetActiveView(this);
  CGridView::focusInEvent(event);
}

void CDataEditorView::focusOutEvent(QFocusEvent* event) {
  if (busy()) return;
  CGridView::focusOutEvent(event);
}

// --- The splitter ----------------------------------------------------------------------------

CDataEditorSplitterWnd::CDataEditorSplitterWnd(CDataEditorDoc& document, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rows_ = new QSplitter(Qt::Vertical, this);
  layout->addWidget(rows_);
  for (int r = 0; r < 2; ++r) {
    columns_[r] = new QSplitter(Qt::Horizontal, rows_);
    rows_->addWidget(columns_[r]);
    for (int c = 0; c < 2; ++c) {
      auto* view = new CDataEditorView(document, columns_[r]);
      // A pane dragged below this minimum collapses to size 0, which is what RowOpen and
      // ColumnOpen read as closed.
      view->setMinimumSize(50, 50);
      columns_[r]->addWidget(view);
      columns_[r]->setCollapsible(c, true);
      panes_[r][c] = view;
    }
    rows_->setCollapsible(r, true);
    // The pane columns of both rows keep one width.
    QObject::connect(columns_[r], &QSplitter::splitterMoved, this, [this, r] {
      // Qt emits splitterMoved for a moved handle and not for setSizes, so the two rows don't set
      // each other off in turn. By the time a handle can move, both splitters exist.
      columns_[1 - r]->setSizes(columns_[r]->sizes());
      RecalcLayout();
    });
  }
  QObject::connect(rows_, &QSplitter::splitterMoved, this, [this] { RecalcLayout(); });
  // The links reach into all four panes, so they can be made only after the loops have filled
  // panes_.
  LinkScrollBars();
  SetPanes(1, 1);
}

void CDataEditorSplitterWnd::LinkScrollBars() {
  // Panes of one pane row scroll their rows together, panes of one pane column their columns.
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      CDataEditorView* view = panes_[r][c];
      QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                       [this, r, c](int value) {
                         if (syncing_) return;
                         // A partner with a shorter range clamps the value it is given. Without
                         // the flag, its own signal would send the clamped value back and pull
                         // this pane away from where the user scrolled.
                         syncing_ = true;
                         panes_[r][1 - c]->verticalScrollBar()->setValue(value);
                         syncing_ = false;
                       });
      QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                       [this, r, c](int value) {
                         if (syncing_) return;
                         syncing_ = true;
                         panes_[1 - r][c]->horizontalScrollBar()->setValue(value);
                         syncing_ = false;
                       });
    }
  }
}

void CDataEditorSplitterWnd::ScrollGridView(CGridView& view, int dx, int dy) {
  // The view scrolls; its bars carry the move to the panes beside and below it.
  view.OnScrollBy(dx, dy);
}

bool CDataEditorSplitterWnd::RowOpen(int row) const {
  const QList<int> sizes = rows_->sizes();
  return sizes.size() > row && sizes[row] > 0;
}

bool CDataEditorSplitterWnd::ColumnOpen(int column) const {
  // The first row speaks for both, since the two rows are kept at the same widths.
  const QList<int> sizes = columns_[0]->sizes();
  return sizes.size() > column && sizes[column] > 0;
}

int CDataEditorSplitterWnd::pane_rows() const {
  return (RowOpen(0) ? 1 : 0) + (RowOpen(1) ? 1 : 0);
}

int CDataEditorSplitterWnd::pane_columns() const {
  return (ColumnOpen(0) ? 1 : 0) + (ColumnOpen(1) ? 1 : 0);
}

void CDataEditorSplitterWnd::SetPanes(int rows, int columns) {
  // The floor of 100 gives usable sizes to share out before the layout has given the splitters any
  // room.
  const int height = std::max(rows_->height(), 100);
  const int width = std::max(columns_[0]->width(), 100);
  // The remainder goes to the second pane, so a height of 301 splits into 150 and 151. A size of 0
  // closes the second pane.
  rows_->setSizes(rows >= 2 ? QList<int>{height / 2, height - height / 2} : QList<int>{height, 0});
  const QList<int> widths =
      columns >= 2 ? QList<int>{width / 2, width - width / 2} : QList<int>{width, 0};
  for (QSplitter* row : columns_) row->setSizes(widths);
  // setSizes sends no splitterMoved, so the headers and bars must be set here.
  RecalcLayout();
}

void CDataEditorSplitterWnd::RecalcLayout() {
  const bool first_row_open = RowOpen(0);
  const bool first_column_open = ColumnOpen(0);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      // When the first column is dragged shut, the second takes over the row headers; the same
      // holds for rows and column headers.
      const bool left = c == 0 || !first_column_open;
      const bool top = r == 0 || !first_row_open;
      panes_[r][c]->SetHeaders(left ? 1 : 0, top ? 1 : 0);
      // The bars of a pane row or column are shown once: at the right and at the bottom.
      const bool right = c == 1 || !ColumnOpen(1);
      const bool bottom = r == 1 || !RowOpen(1);
      panes_[r][c]->setVerticalScrollBarPolicy(right ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
      panes_[r][c]->setHorizontalScrollBarPolicy(bottom ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
    }
  }
}

void CDataEditorSplitterWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RecalcLayout();
}

// --- The frame -------------------------------------------------------------------------------

CDataEditorWnd::CDataEditorWnd(CEngineBridge& bridge, QWidget* parent)
    : CMDIPosChildWnd("CDataEditorWnd", parent), bridge_(bridge) {
  // The document comes first because each pane takes a reference to it when the splitter is built.
  document_ = new CDataEditorDoc(bridge, this);
  setWindowTitle(document_->title());
  QVBoxLayout* layout = BuildEntryContent(*this, 220);
  QWidget* content = layout->parentWidget();
  splitter_ = new CDataEditorSplitterWnd(*document_, content);
  layout->addWidget(splitter_, 1);
  // The active pane is set before the panes get their initial update, so calls back to the frame
  // find it in place.
  active_ = splitter_->pane(0, 0);
  OnCreateClient(content);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) splitter_->pane(r, c)->OnInitialUpdate();
  for (CGridView* view : document_->views()) view->SetActive(1);
  // The selection shows only in the active frame.
  QObject::connect(this, &QMdiSubWindow::windowStateChanged, this,
                   [this](Qt::WindowStates before, Qt::WindowStates now) {
                     // The signal also comes when the window is minimised or maximised. The
                     // exclusive or picks out a change of the active bit, and other changes are
                     // ignored.
                     if (((before ^ now) & Qt::WindowActive) == 0) return;
                     const int active = (now & Qt::WindowActive) != 0 ? 1 : 0;
                     for (CGridView* view : document_->views()) view->SetActive(active);
                   });
}

CDataEditorWnd::~CDataEditorWnd() {
  // The panes go before their document.
  delete widget();
  delete document_;
}

CDataEditorDoc* CDataEditorWnd::Create(QMdiArea& client, CEngineBridge& bridge) {
  auto* frame = new CDataEditorWnd(bridge);
  // Closing the window (or the project) ends the editor: it is made again when asked for.
  frame->setAttribute(Qt::WA_DeleteOnClose);
  // The area takes the frame over as its child. The document returned below belongs to the frame
  // and is gone once the window closes, so callers must not keep the pointer beyond that.
  client.addSubWindow(frame);
  AttachDocument(*frame, frame->document_, "CDataEditorDoc", frame->splitter_->pane(0, 0),
                 "CDataEditorView");
  frame->show();
  return frame->document_;
}

CDataEditorView& CDataEditorWnd::active_view() const {
  // The guarded pointer turns null when its pane is destroyed, and the top left pane then steps
  // in.
  return active_ != nullptr ? *active_ : *splitter_->pane(0, 0);
}

void CDataEditorWnd::SetActiveView(CDataEditorView* view) {
  active_ = view;
}

void CDataEditorWnd::ShowVariable(int k) {
  CDataEditorView& view = active_view();
  if (document_->IsRunBusy() || k < 1 || k > document_->GetColumnCount()) return;
  // A row of -1 at both ends means the whole column: for k = 3 the selection is {3, -1, 3, -1} and
  // the current cell is column 3, row 1.
  view.SetSelection({k, -1, k, -1}, {k, 1});
  view.EnsureVisible(k, 1);
  view.setFocus(Qt::OtherFocusReason);
}

void CDataEditorWnd::LoadEntry(const CGridView& view) {
  const GridCell cell = view.current_cell();
  // During a run, or with the current cell outside the table, the entry is disabled and empty. A
  // tag cell shows its tag in place of the number stored there.
  const bool usable = !document_->IsRunBusy() && view.IsCurrentCellInTable();
  ShowEntry(usable, !usable ? QString()
                    : document_->IsTagCell(cell.column, cell.row)
                        ? document_->ObservationTag(cell.row)
                        : CellEntryText(document_->GetValue(cell.column, cell.row)));
}

CGridView& CDataEditorWnd::EntryView() {
  return active_view();
}

void CDataEditorWnd::CommitEntry() {
  // Text the user hasn't changed is never written back. Otherwise merely leaving a cell that holds
  // 1234567 would replace it with the rounded 1.23457e+06 on display.
  if (document_->IsRunBusy() || !entry_->isEnabled() || edit_changed_ == 0) return;
  const CGridView& view = active_view();
  const GridCell cell = view.current_cell();
  const std::optional<double> value = ReadCellEntry(entry_->text());
  // A text that is no number, and a tag cell, leave the cell as it was.
  if (value && view.IsCurrentCellInTable() && !document_->IsTagCell(cell.column, cell.row)) {
    document_->SetValue(cell.column, cell.row, *value);
    // Clearing the mark makes a second commit of the same text do nothing.
    edit_changed_ = 0;
  } else {
    LoadEntry(view);
  }
  active_view().RedrawAllViews();
}

void CDataEditorWnd::LoadCurrentCell(CGridView& view) {
  LoadEntry(view);
}

void CDataEditorWnd::RefreshStatusText() {
  if (document_->IsRunBusy()) {
    status_->clear();
    return;
  }
  const CDataArea& area = bridge_.data_area();
  status_->setText(QString::asprintf("%d/%d Vars; %d Rows: %d Obs ", area.GetVariableCount(),
                                     area.GetColumnCount(), area.GetRowCount(),
                                     bridge_.GetSampleSize()));
}

void CDataEditorWnd::ShowGridMenu(CGridView& view, int menu_id, QPoint global) {
  // The text after each tab is only shown as a key hint; the keys themselves are handled in the
  // view's keyPressEvent.
  static constexpr GridMenuEntry kEntries[] = {
      {kCommandIncludeObservations, "&Include Observations\tCtrl+Add"},
      {kCommandRejectObservations, "&Reject Observations\tCtrl+Subtract"},
      {kCommandInsertRows, "Insert &Rows"},
      {kCommandDeleteCells, "&Delete"},
      {kCommandSortVariable, "&Sort Variable..."},
  };
  ExecViewMenu<CDataEditorView>(*this, view, menu_id, kEntries, global);
}

// --- Opening ---------------------------------------------------------------------------------

void OpenDataEditorAtVariable(CMainFrame& frame, int k) {
  const CDocTemplateList* templates = frame.document_templates();
  CDocTemplate* editors =
      templates != nullptr ? templates->Find(res::kTemplateDataEditor) : nullptr;
  // The frame is asked for the document even when no template was found. Failure shows as a null
  // result of the cast below, which also covers a document of another type.
  QObject* document = frame.ActivateOrOpenDocument(editors, "CDataEditorDoc");
  auto* editor = dynamic_cast<CDataEditorDoc*>(document);
  if (editor == nullptr || editor->views().empty()) return;
  // The window is reached upwards from the document's first view. ShowVariable then does the range
  // and busy checks, so an unknown k opens the editor but selects nothing.
  if (CDataEditorWnd* window = FindAncestor<CDataEditorWnd>(*editor->views().front()))
    window->ShowVariable(k);
}

}  // namespace tbk

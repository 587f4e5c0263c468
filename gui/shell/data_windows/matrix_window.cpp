/*
 * Keeps a private copy of an engine matrix, lets the user edit it in a grid and an entry bar, and
 * hands it back. The document owns the elements, headers and title; the view turns menu commands
 * and keys into row and column changes on the document; the frame carries typed text into the
 * current cell. Each such change raises the document's modified flag, and that flag decides
 * whether closing the window or StoreModifiedMatrices writes anything. Loading and storing both
 * refuse while the engine is busy, so a modified window cannot close during a run.
 */
#include "gui/shell/data_windows/matrix_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "fsrc/core/records/result_matrix_labels.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/frame/command_registry.h"
#include "res/commands.h"

namespace tbk {

namespace {

// The statistic columns of the estimation results and partial effects.
const QStringList kEstimateColumns = {"Coefficient", "Std.Error",  "t - ratio",
                                      "P - value",   "Lower C.I.", "Upper C.I."};
const QStringList kDescriptiveColumns = {"Mean",    "Std.Deviation", "Skewness", "Kurtosis",
                                         "Minimum", "Maximum",       "Cases",    "Missing"};
const QStringList kFrequencyColumns = {"Value", "Frequency", "Proportion"};
const QStringList kBootstrapColumns = {"Efficiency",    "EstimatedMean", "BiasCorrectedMean",
                                       "Std.Deviation", "Lower C.I.",    "Upper C.I."};

// Where a result matrix's labels come from.
enum class LabelSource { kNone, kModel, kPartials, kKept };

// How one of the commands' result matrices is titled and labelled. LoadMatrix looks at
// fixed_columns first and consults columns only when that pointer is null.
struct ResultMatrix {
  std::string_view name;
  std::string_view title;  // "" : "Matrix - " and the name
  LabelSource rows;
  LabelSource columns;  // kNone: the fixed column labels
  const QStringList* fixed_columns;
};

// A row with kNone and no fixed list, such as LASTBETA, ends up with an empty label list, so its
// columns are numbered. An empty title falls through to the "Matrix - " form.
const std::array<ResultMatrix, 17> kResultMatrices = {{
    {"LASTBETA", " Last coefficient vector", LabelSource::kModel, LabelSource::kNone, nullptr},
    {"LASTOUTP", " Last set of estimation results", LabelSource::kModel, LabelSource::kNone,
     &kEstimateColumns},
    {"COV.[B^]", "", LabelSource::kModel, LabelSource::kModel, nullptr},
    {"LASTPRTL", " Last estimated set of partial effects", LabelSource::kPartials,
     LabelSource::kNone, &kEstimateColumns},
    {"LASTDSTA", " Last descriptive statistics results", LabelSource::kKept, LabelSource::kNone,
     &kDescriptiveColumns},
    {"LASTCORR", " Last Displayed Correlation Matrix", LabelSource::kKept, LabelSource::kKept,
     nullptr},
    {"LASTFREQ", "", LabelSource::kKept, LabelSource::kNone, &kFrequencyColumns},
    {"DELTA_RP", " Heterogeneity in mean of random parameter vector", LabelSource::kKept,
     LabelSource::kKept, nullptr},
    {"XTAB_PRB",
     " Cross tabulation of actual (row) vs. predicted (column) outcomes for multinomial choice",
     LabelSource::kKept, LabelSource::kKept, nullptr},
    {"XTAB_FRQ",
     " Cross tabulation of actual (row) vs. predicted (column) outcomes for multinomial choice",
     LabelSource::kKept, LabelSource::kKept, nullptr},
    {"CROSSTAB", " Cross tabulation of observed outcomes", LabelSource::kKept, LabelSource::kKept,
     nullptr},
    {"TTLPRCNT", " Sample proportions based on cross tabulation of observed outcomes",
     LabelSource::kKept, LabelSource::kKept, nullptr},
    {"PREDCTNS", " Predicted sample crosstab frequencies based on independence assumption",
     LabelSource::kKept, LabelSource::kKept, nullptr},
    {"PREDPRPN", " Predicted sample crosstab proportions based on independence assumption",
     LabelSource::kKept, LabelSource::kKept, nullptr},
    {"LASTQNTL", " Quantiles for sample data", LabelSource::kKept, LabelSource::kKept, nullptr},
    {"DEA_BOOT", " Data Envelopment Analysis Bootstrap Results", LabelSource::kKept,
     LabelSource::kNone, &kBootstrapColumns},
}};

// The match is exact, including case and blanks, so LoadMatrix passes the trimmed name. The result
// points into the constant table and stays valid; nullptr means an ordinary matrix.
const ResultMatrix* FindResultMatrix(const QString& name) {
  const std::string text = name.toStdString();
  for (const ResultMatrix& m : kResultMatrices)
    if (m.name == text) return &m;
  return nullptr;
}

// A string_view has no terminating null, so the length is passed along; fromLatin1 copies the
// characters.
QString NameText(const EngineName& name) {
  const std::string_view s = name.trimmed();
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QStringList Labels(const std::vector<EngineName>& names) {
  QStringList labels;
  for (const EngineName& n : names) labels << NameText(n);
  return labels;
}

// The engine's labels of a result matrix (read while idle, when the matrix is loaded).
QStringList EngineLabels(LabelSource source, const QString& matrix, bool rows) {
  // The rows flag matters only for kKept. The model and partial effects sources give a single
  // list, which COV.[B^] uses for its rows and its columns alike.
  switch (source) {
    case LabelSource::kModel:
      return Labels(LastModelLabels());
    case LabelSource::kPartials:
      return Labels(LastPartialsLabels());
    case LabelSource::kKept:
      if (const ResultMatrixLabelEntry* kept =
              FindResultMatrixLabels(EngineName(matrix.toStdString())))
        return Labels(rows ? kept->rows : kept->columns);
      // Nothing kept is no error: with an empty list Header falls back to numbers.
      return {};
    case LabelSource::kNone:
      return {};
  }
  return {};
}

constexpr int kMatrixFrameWidth = 640;
constexpr int kMatrixFrameHeight = 400;

// The element shown in the entry: "%g", empty for -999.
QString EntryText(double value) {
  // CommitEntry ignores an empty text, so passing over such a cell leaves its -999 in place.
  if (value == -999.0) return {};
  // Six significant digits are shown: 0.123456789 appears as 0.123457. The element keeps its full
  // value because CommitEntry writes only after a change in the entry.
  return QString::asprintf("%g", value);
}

// Inserts as many rows (rows) or columns as the selection n spans, before its first; an empty
// matrix (no rows, or no columns) becomes 1 x 1, the other dimension first.
void InsertSpan(CMatrixDoc& doc, const GridSelection& n, bool rows) {
  // Deleting the last row or column collapses the document to 0 x 0, so both dimensions have to be
  // added here, not just the requested one.
  if (rows ? doc.GetRowCount() == 0 : doc.GetColumnCount() == 0) {
    if (rows) doc.InsertColumns(1, 1);
    doc.InsertRows(1, 1);
    if (!rows) doc.InsertColumns(1, 1);
  } else if (rows) {
    // With rows 3 to 4 selected this inserts 4 - 3 + 1 = 2 rows, and the old row 3 becomes row 5.
    // The selection must be normalized: a reversed one gives a count below 1, which the document
    // ignores.
    doc.InsertRows(n.first_row, n.last_row - n.first_row + 1);
  } else {
    doc.InsertColumns(n.first_column, n.last_column - n.first_column + 1);
  }
  doc.SetModifiedFlag(true);
  doc.UpdateAllViews();
}

}  // namespace

// The kept frequency title wins over the table. Without one, LASTFREQ has no title of its own in
// the table and becomes "Matrix - LASTFREQ".
QString MatrixWindowTitle(const QString& name, const QString& frequency_title) {
  const ResultMatrix* m = FindResultMatrix(name);
  if (m != nullptr && m->name == "LASTFREQ" && !frequency_title.isEmpty()) return frequency_title;
  if (m != nullptr && !m->title.empty())
    return QString::fromLatin1(m->title.data(), static_cast<qsizetype>(m->title.size()));
  return "Matrix - " + name;
}

// ---- the document ---------------------------------------------------------------------------

CMatrixDoc::CMatrixDoc(CEngineBridge& bridge, QObject* parent) : QObject(parent), bridge_(bridge) {
  // The document is its own GridEngineState: IsRunBusy and TagsHidden supply the answers.
  SetEngineState(this);
}

// Returns a reference to one function shared by all documents, so assigning to it replaces the box
// everywhere. It may be set empty; CanCloseFrame tests it before the call.
std::function<void(const QString&)>& CMatrixDoc::MessageBox() {
  static std::function<void(const QString&)> box = [](const QString& text) {
    QMessageBox::warning(QApplication::activeWindow(), "TARBEK", text);
  };
  return box;
}

bool CMatrixDoc::IsRunBusy() const {
  return bridge_.IsBusy();
}

// Keeps columns_, rows_ and the array in step, which the range checks in GetValue and SetValue
// depend on. Old elements are not carried over: Remap copies them first, and LoadMatrix fills the
// new array afterwards.
void CMatrixDoc::Reshape(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  elements_.Allocate(columns_, rows_);
}

// Empties the document before asking the engine, then takes shape, elements, headers, title and
// read-only state in turn. Only a complete load clears the modified flag and runs
// on_title_changed.
bool CMatrixDoc::LoadMatrix(const QString& name) {
  name_ = name.trimmed();
  Reshape(0, 0);
  SetReadOnly(1);
  if (bridge_.IsBusy()) return false;
  const int index = bridge_.FindMatrix(name_);
  if (index < 1) return false;
  const int rows = bridge_.GetMatrixRows(index);
  const int columns = bridge_.GetMatrixColumns(index);
  // At least one element is allocated, so data() points at real storage even when the matrix has
  // none.
  std::vector<double> values(static_cast<std::size_t>(std::max(rows * columns, 1)), 0.0);
  // A matrix the engine cannot hand over (its error is reported) shows empty and read-only:
  // writing it back would overwrite the engine's matrix with nothing.
  if (bridge_.ReadMatrix(name_, values.data()) != 0) {
    title_ = MatrixWindowTitle(name_);
    return false;
  }
  Reshape(columns, rows);
  // The buffer runs row by row while elements_ takes the column first. In a matrix of 2 rows and 3
  // columns, row 2, column 1 is at (2 - 1) * 3 + 1 - 1 = 3.
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      elements_(c, r) = values[static_cast<std::size_t>((r - 1) * columns + c - 1)];

  const ResultMatrix* m = FindResultMatrix(name_);
  own_labels_ = m == nullptr;
  // Resetting the whole structure also turns numbering back on, which an earlier load with fixed
  // columns would have left off.
  row_headers_ = {};
  column_headers_ = {};
  QString frequency_title;
  if (m != nullptr) {
    row_headers_.labels = EngineLabels(m->rows, name_, true);
    if (m->fixed_columns != nullptr) {
      column_headers_.labels = *m->fixed_columns;
      // A column beyond the fixed labels gets an empty header, not a number.
      column_headers_.numbered = false;
    } else {
      column_headers_.labels = EngineLabels(m->columns, name_, false);
    }
    if (m->name == "LASTFREQ") {
      if (const ResultMatrixLabelEntry* kept = FindResultMatrixLabels(EngineName("LASTFREQ")))
        frequency_title = QString::fromStdString(kept->title).trimmed();
    }
  }
  title_ = MatrixWindowTitle(name_, frequency_title);
  // The view's insert and delete commands, typing in the grid and the entry bar all test this
  // flag.
  SetReadOnly(bridge_.IsUserMatrix(index) ? 0 : 1);
  // The base version sets the flag without running the title callback. The callback then runs once
  // below, when title and flag are both settled.
  CGridDoc::SetModifiedFlag(false);
  if (on_title_changed) on_title_changed(title());
  return true;
}

// An empty matrix returns 0 like a written one, so SaveModified also clears its flag. A busy
// engine returns 1, which keeps the edits marked as unsaved.
int CMatrixDoc::StoreMatrix() {
  if (bridge_.IsBusy()) return 1;
  if (rows_ == 0 || columns_ == 0) return 0;
  std::vector<double> values(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_));
  // The same row-by-row layout as in LoadMatrix, with the current column count as the stride, so a
  // matrix that gained or lost columns is packed to its new width.
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= columns_; ++c)
      values[static_cast<std::size_t>((r - 1) * columns_ + c - 1)] = elements_(c, r);
  return bridge_.WriteMatrix(name_, values.data(), rows_, columns_);
}

// These lists count only while own_labels_ is set; a result matrix ignores them.
void CMatrixDoc::SetLabels(const QStringList& rows, const QStringList& columns) {
  row_labels_ = rows;
  column_labels_ = columns;
}

// The two label schemes differ past the end of the list. With two labels, index 3 gives an empty
// header for an ordinary matrix but "3" for a numbered result matrix. An ordinary matrix without
// labels is numbered throughout.
QString CMatrixDoc::Header(const Headers& headers, const QStringList& own, int index) const {
  if (index < 1) return {};
  if (own_labels_) {
    if (!own.isEmpty()) return index <= own.size() ? own[index - 1] : QString();
    return QString::number(index);
  }
  if (index <= headers.labels.size()) return headers.labels[index - 1];
  return headers.numbered ? QString::number(index) : QString();
}

QString CMatrixDoc::GetRowHeader(int row) const {
  return Header(row_headers_, row_labels_, row);
}

QString CMatrixDoc::GetColumnHeader(int column) const {
  return Header(column_headers_, column_labels_, column);
}

// A cell outside the matrix reads as 0.0, so a caller that must tell it from a real zero has to
// check the range itself.
double CMatrixDoc::GetValue(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return 0.0;
  return elements_(column, row);
}

// Ignores cells outside the matrix and does not touch the modified flag; CommitEntry raises that
// after the call.
void CMatrixDoc::SetValue(int column, int row, double value) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  elements_(column, row) = value;
}

// The callback comes after the base call because title() derives its " *" from the flag. It runs
// only on a real change, so repeated edits do not set the window title again.
void CMatrixDoc::SetModifiedFlag(bool modified) {
  const bool changed = modified != IsModified();
  CGridDoc::SetModifiedFlag(modified);
  if (changed && on_title_changed) on_title_changed(title());
}

// Row and column edits all pass through here. The mappings must return 0 or an index inside the
// new shape, since the targets are not checked here.
void CMatrixDoc::Remap(int columns, int rows, const std::function<int(int)>& column_to,
                       const std::function<int(int)>& row_to) {
  // The copy must be taken before Reshape, which replaces the array.
  const CPointerMatrix<double> old = elements_;
  const int old_columns = columns_;
  const int old_rows = rows_;
  Reshape(columns, rows);
  for (int c = 1; c <= old_columns; ++c) {
    const int to_column = column_to(c);
    if (to_column == 0) continue;
    for (int r = 1; r <= old_rows; ++r)
      if (const int to_row = row_to(r); to_row != 0) elements_(to_column, to_row) = old(c, r);
  }
}

void CMatrixDoc::InsertSpan(bool columns, int before, int n) {
  if (n < 1) return;
  // With three columns, before may be 1 to 4, and 4 appends. A request for 9 is clamped to 4.
  before = std::clamp(before, 1, (columns ? columns_ : rows_) + 1);
  // Inserting 2 before position 2 leaves 1 in place and moves 2 to 4 and 3 to 5. Nothing maps to 2
  // and 3, so they stay zero.
  const auto moved = [before, n](int i) { return i < before ? i : i + n; };
  const auto same = [](int i) { return i; };
  if (columns)
    Remap(columns_ + n, rows_, moved, same);
  else
    Remap(columns_, rows_ + n, same, moved);
}

void CMatrixDoc::DeleteSpan(bool columns, int first, int last) {
  const int count = columns ? columns_ : rows_;
  first = std::max(first, 1);
  last = std::min(last, count);
  // A range wholly outside the matrix is empty after the clamping, and nothing is deleted.
  if (first > last) return;
  // Of five columns, deleting 2 to 3 gives n = 2: column 1 stays, 4 moves to 2 and 5 moves to 3.
  const int n = last - first + 1;
  // Deleting all rows drops the columns too, so 4 rows of 3 columns become 0 x 0 rather than 0
  // rows of 3.
  if (n >= count) {
    Reshape(0, 0);
    return;
  }
  // The kept ones close up over the deleted ones.
  const auto kept = [first, last, n](int i) { return i < first ? i : i > last ? i - n : 0; };
  const auto same = [](int i) { return i; };
  if (columns)
    Remap(columns_ - n, rows_, kept, same);
  else
    Remap(columns_, rows_ - n, same, kept);
}

void CMatrixDoc::InsertColumns(int before, int n) {
  InsertSpan(true, before, n);
}

void CMatrixDoc::InsertRows(int before, int n) {
  InsertSpan(false, before, n);
}

void CMatrixDoc::DeleteColumns(int first, int last) {
  DeleteSpan(true, first, last);
}

void CMatrixDoc::DeleteRows(int first, int last) {
  DeleteSpan(false, first, last);
}

// An unmodified window may close during a run, as it has nothing to write.
bool CMatrixDoc::CanCloseFrame() {
  if (IsModified() && bridge_.IsBusy()) {
    if (MessageBox()) MessageBox()(kMatrixBusyText);
    return false;
  }
  return true;
}

// The flag is cleared only when StoreMatrix reports 0, and before on_stored runs. The return value
// does not tell whether the write succeeded; StoreModifiedMatrices reads the flag for that.
bool CMatrixDoc::SaveModified() {
  if (IsModified() && StoreMatrix() == 0) {
    SetModifiedFlag(false);
    if (on_stored) on_stored();
  }
  return true;
}

// ---- the view -------------------------------------------------------------------------------

CMatrixView::CMatrixView(CMatrixDoc& document, QWidget* parent) : CGridView(document, parent) {
  setCursor(Qt::CrossCursor);
}

bool CMatrixView::HandlesCommand(int id) const {
  return IsOneOf(id,
                 {kCommandMatrixInsertRows, kCommandMatrixInsertColumns, kCommandMatrixDelete}) ||
         CGridView::HandlesCommand(id);
}

bool CMatrixView::IsCommandEnabled(int id) const {
  const CMatrixDoc* doc = document();
  if (doc == nullptr) return false;
  // This test must come before the grid is asked, since its answer for these two commands must not
  // count.
  if (id == res::kCommandEditCut || id == res::kCommandEditClear) return false;
  // The grid's own commands are settled before the read-only test, so a read-only matrix does not
  // lose them.
  if (CGridView::HandlesCommand(id)) return CGridView::IsCommandEnabled(id);
  if (doc->read_only() != 0) return false;
  const GridSelection& s = selection();
  switch (id) {
    case kCommandMatrixInsertRows:
      // Whole columns span every row and so give no place to insert rows. An empty matrix is the
      // exception, because InsertSpan turns it into 1 x 1.
      return !(s.WholeColumns() && doc->GetRowCount() > 0);
    case kCommandMatrixInsertColumns:
      return !(s.WholeRows() && doc->GetColumnCount() > 0);
    case kCommandMatrixDelete:
      return s.WholeRows() || s.WholeColumns();
    default:
      return false;
  }
}

void CMatrixView::RunCommand(int id) {
  // The handlers below do not check the read-only state themselves, and the Delete key calls this
  // method directly, so the test is repeated here.
  if (!IsCommandEnabled(id)) return;
  switch (id) {
    case kCommandMatrixInsertRows:
      OnInsertRows();
      return;
    case kCommandMatrixInsertColumns:
      OnInsertColumns();
      return;
    case kCommandMatrixDelete:
      OnDelete();
      return;
    default:
      CGridView::RunCommand(id);
  }
}

void CMatrixView::OnInsertColumns() {
  if (CMatrixDoc* doc = document()) InsertSpan(*doc, GetNormalizedSelection(), /*rows=*/false);
}

void CMatrixView::OnInsertRows() {
  if (CMatrixDoc* doc = document()) InsertSpan(*doc, GetNormalizedSelection(), /*rows=*/true);
}

// The raw selection tells whether whole rows or columns are meant, and the normalized one supplies
// the bounds. When both are whole the row branch runs and empties the matrix.
void CMatrixView::OnDelete() {
  CMatrixDoc* doc = document();
  if (doc == nullptr) return;
  const GridSelection raw = selection();
  const GridSelection n = GetNormalizedSelection();
  // Taken before the deletion, after which the matrix has a different shape.
  const bool everything = raw.WholeRows() && raw.WholeColumns();
  if (raw.WholeRows())
    doc->DeleteRows(n.first_row, n.last_row);
  else if (raw.WholeColumns())
    doc->DeleteColumns(n.first_column, n.last_column);
  else
    return;
  doc->SetModifiedFlag(true);
  doc->UpdateAllViews();
  // The selection may now reach past the shrunken matrix; it then goes back to the first cell.
  if (everything || !IsValidCell(raw.first_column, raw.first_row) ||
      !IsValidCell(raw.last_column, raw.last_row))
    SetSelection({1, 1, 1, 1}, {1, 1});
}

void CMatrixView::keyPressEvent(QKeyEvent* event) {
  // Elements are never cleared: Cut does nothing, and the Delete key deletes whole rows or
  // columns (when they are selected) instead of clearing cells.
  if (event->matches(QKeySequence::Cut)) {
    // Accepting the key without acting keeps it from being passed on to the parent widget.
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    RunCommand(kCommandMatrixDelete);
    event->accept();
    return;
  }
  const CMatrixDoc* doc = document();
  // A key that starts an entry is taken here before the grid can treat it as a command or
  // movement; a read-only matrix skips this.
  if (doc != nullptr && doc->read_only() == 0 && StartEntryFromKey(*event)) return;
  CGridView::keyPressEvent(event);
}

// ---- the frame ------------------------------------------------------------------------------

CMatrixWnd::CMatrixWnd(CEngineBridge& bridge, QWidget* parent) : QMdiSubWindow(parent) {
  setObjectName("CMatrixWnd");
  document_ = new CMatrixDoc(bridge, this);
  // Capturing this is sound because the destructor deletes the document, so the callback cannot
  // outlive the frame.
  document_->on_title_changed = [this](const QString& title) { setWindowTitle(title); };
  QVBoxLayout* layout = BuildEntryContent(*this, 70);
  QWidget* content = layout->parentWidget();
  view_ = new CMatrixView(*document_, content);
  layout->addWidget(view_, 1);
  setWidget(content);
  // The selection shows only in the active frame.
  QObject::connect(this, &QMdiSubWindow::windowStateChanged, this,
                   [this](Qt::WindowStates before, Qt::WindowStates now) {
                     // The exclusive or leaves only the bits that changed, so maximising an
                     // already active window does not touch the selection.
                     if (((before ^ now) & Qt::WindowActive) == 0) return;
                     view_->SetActive((now & Qt::WindowActive) != 0 ? 1 : 0);
                   });
}

// The view is a child of the content widget and goes with it. Left to QObject's cleanup of
// children, the document could be destroyed while the view still refers to it.
CMatrixWnd::~CMatrixWnd() {
  // The view goes before its document.
  delete widget();
  // Deleting a child takes it off its parent's list, so QObject does not delete it a second time.
  delete document_;
}

// The returned document belongs to the frame and is destroyed with it after the window closes, so
// a caller must not keep the pointer beyond that.
CMatrixDoc* CMatrixWnd::Create(QMdiArea& client, CEngineBridge& bridge, const QString& name) {
  if (bridge.IsBusy() || bridge.FindMatrix(name.trimmed()) < 1) return nullptr;
  auto* frame = new CMatrixWnd(bridge);
  frame->document_->LoadMatrix(name);
  // LoadMatrix runs the title callback only on success; this also titles the window of a matrix
  // that could not be read.
  frame->setWindowTitle(frame->document_->title());
  frame->setAttribute(Qt::WA_DeleteOnClose);
  client.addSubWindow(frame);
  // A new child's size, which the fitting below only reduces.
  frame->resize(kMatrixFrameWidth, kMatrixFrameHeight);
  AttachDocument(*frame, frame->document_, "CMatrixDoc", frame->view_, "CMatrixView");
  frame->view_->OnInitialUpdate();
  frame->view_->OnUpdate();
  ShowNewChildFrame(client, *frame, frame->size());
  // Fitting follows showing because it reads the frame's position, its maximised state and the
  // size of its content.
  frame->FitToMatrix();
  frame->view_->SetActive(1);
  frame->view_->setFocus(Qt::OtherFocusReason);
  return frame->document_;
}

bool CMatrixWnd::StoreModifiedMatrices(QMdiArea& client) {
  bool stored = false;
  for (QMdiSubWindow* sub : client.subWindowList(QMdiArea::CreationOrder)) {
    auto* frame = dynamic_cast<CMatrixWnd*>(sub);
    if (frame == nullptr || !frame->document_->IsModified()) continue;
    // Text still in the entry bar has to reach the document before the document is written.
    frame->CommitEntry();
    frame->document_->SaveModified();
    // A flag that is down after SaveModified means the write succeeded; one refused matrix does
    // not stop the others.
    stored = stored || !frame->document_->IsModified();
  }
  return stored;
}

void CMatrixWnd::FitToMatrix() {
  // A maximised window fills the area as the others do: only a window of its own size fits.
  if (isMaximized()) return;
  const QSize outer = size();
  const QSize inner = widget() != nullptr ? widget()->size() : outer;
  // The difference is what the frame's border and title bar take up around the content.
  const int extra_width = outer.width() - inner.width();
  const int extra_height = outer.height() - inner.height();
  // With 3 columns, 10 rows and extras of 10 and 30 pixels, the limits are 10 + 240 + 130 = 380
  // wide and 30 + 170 + 67 = 267 high. A smaller frame keeps its size.
  int width = std::min(outer.width(), extra_width + 80 * document_->GetColumnCount() + 130);
  int height = std::min(outer.height(), extra_height + 17 * document_->GetRowCount() + 67);
  if (const QMdiArea* area = mdiArea()) {
    // The room is counted from the window's own position: at x = 200 in a viewport 500 wide, at
    // most 300 remain. The lower bound of 1 covers a window placed beyond the edge.
    const QSize room = area->viewport()->size();
    width = std::max(std::min(width, room.width() - x()), 1);
    height = std::max(std::min(height, room.height() - y()), 1);
  }
  resize(width, height);
}

// A read-only matrix, or a current cell outside the table as in a 0 x 0 matrix, gets no text to
// edit.
void CMatrixWnd::LoadCurrentCell(CGridView& view) {
  const GridCell cell = view.current_cell();
  const bool usable = document_->read_only() == 0 && cell.column >= 1 &&
                      cell.column <= document_->GetColumnCount() && cell.row >= 1 &&
                      cell.row <= document_->GetRowCount();
  ShowEntry(usable, usable ? EntryText(document_->GetValue(cell.column, cell.row)) : QString());
}

CGridView& CMatrixWnd::EntryView() {
  return *view_;
}

// Writes to the view's current cell at the moment of the call, so a pending entry must be
// committed before that cell moves.
void CMatrixWnd::CommitEntry() {
  if (!entry_->isEnabled()) return;
  const QString text = entry_->text().trimmed();
  if (text.isEmpty()) return;
  const std::optional<double> value = ReadCellEntry(text);
  const GridCell cell = view_->current_cell();
  // A text that does not begin with a number leaves the element as it was.
  if (!value || edit_changed_ == 0 || !view_->IsCurrentCellInTable()) return;
  document_->SetValue(cell.column, cell.row, *value);
  document_->SetModifiedFlag(true);
  view_->RedrawAllViews();
  // Cleared so that a second commit, such as the one in closeEvent, does not write the same text
  // again.
  edit_changed_ = 0;
}

void CMatrixWnd::RefreshStatusText() {
  // Rows come first, unlike the column-first arguments of the document: 3 rows and 2 columns show
  // as [3, 2].
  status_->setText(
      QString::asprintf("[%d, %d]", document_->GetRowCount(), document_->GetColumnCount()));
}

void CMatrixWnd::ShowGridMenu(CGridView& view, int menu_id, QPoint global) {
  static constexpr GridMenuEntry kEntries[] = {
      {kCommandMatrixInsertRows, "Insert &Rows"},
      {kCommandMatrixInsertColumns, "Insert &Columns"},
      {kCommandMatrixDelete, "&Delete"},
  };
  ExecViewMenu<CMatrixView>(*this, view, menu_id, kEntries, global);
}

// The entry is committed first because it may raise the modified flag, which both following steps
// test. A refused close ignores the event and leaves the window open with its edits.
void CMatrixWnd::closeEvent(QCloseEvent* event) {
  CommitEntry();
  if (!document_->CanCloseFrame()) {
    event->ignore();
    return;
  }
  document_->SaveModified();
  QMdiSubWindow::closeEvent(event);
}

}  // namespace tbk

/*
 * Shows what a run is doing: the current command, a progress bar, the optimiser's latest figures
 * and a growing trace text. The On... calls write straight into the controls of two pages, which
 * are members of the view and are only lent to the tab control. Controls are looked up by id and
 * may be missing, and the trace edit does not exist before its page is initialised, so the calls
 * test for null and then do nothing. The tab last used is read from the settings at construction
 * and written back by StoreCurrentTab.
 */
#include "gui/shell/output/output_status_view.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>

#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"
#include "res/dialog_templates.h"

namespace tbk {

namespace {

// The tab control keeps at least this much height from the view's top to its bottom edge.
constexpr int kMinimumTabBottom = 115;
// Margin in pixels between the view's edges and the tab control.
constexpr int kTabInset = 5;

}  // namespace

COutputStatusPage::COutputStatusPage() : CTabPageEx(res::kDialogStatusPage) {}

QLabel* COutputStatusPage::Field(int id) const {
  return DialogControl<QLabel>(*this, id);
}

QProgressBar* COutputStatusPage::progress() const {
  return DialogControl<QProgressBar>(*this, res::kProgressStatus);
}

// The font is kept as a copy because the edit that uses it is made later, in OnInitDialog.
COutputTracePage::COutputTracePage(const QFont& font)
    : CTabPageEx(res::kDialogTracePage), font_(font) {}

// Until this has run trace() returns null. Undo is off so that a long trace does not also pile up
// undo steps.
void COutputTracePage::OnInitDialog() {
  trace_ = new QPlainTextEdit(this);
  trace_->setObjectName(QString::number(res::kEditTrace));
  trace_->setFrameShape(QFrame::StyledPanel);
  trace_->setFrameShadow(QFrame::Sunken);
  trace_->setReadOnly(true);
  trace_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  trace_->setLineWrapMode(QPlainTextEdit::NoWrap);
  trace_->setUndoRedoEnabled(false);
  trace_->setFont(font_);
  trace_->setGeometry(rect());
}

// A resize can arrive before OnInitDialog has made the edit, hence the test.
void COutputTracePage::resizeEvent(QResizeEvent* event) {
  CTabPageEx::resizeEvent(event);
  if (trace_ != nullptr) trace_->setGeometry(rect());
}

// Record number 1 fills the "first" statics and later ones the "latest", so the start stays in
// sight beside the current state. For kind 3, number 7 and value 12.5 the latest iteration reads
// "7" and the latest function value "1.250e+01".
IterationTexts IterationRecordTexts(const CIterationRecord& r) {
  IterationTexts t;
  const bool first = r.number == 1;
  switch (r.kind) {
    case 1:
    case 2:
      t.fields = {{res::kTextStatusTrial, QString::asprintf("%d", r.number)},
                  {res::kTextStatusStep, QString::asprintf("%.4e", r.value[0])}};
      break;
    case 3:
      t.fields = {
          {first ? res::kTextIterFirst : res::kTextIterLatest, QString::asprintf("%d", r.number)},
          {first ? res::kTextFunctionFirst : res::kTextFunctionLatest,
           QString::asprintf("%.3e", r.value[0])}};
      break;
    case 4:
      t.fields = {
          {first ? res::kTextDerivativeFirst : res::kTextDerivativeLatest,
           QString::asprintf("%.3e", r.value[0])},
          {res::kTextStatusChanges, QString::asprintf("F=%.3e b=%.3e", r.value[1], r.value[2])}};
      break;
    default:
      break;  // other kinds (the fixed-effects estimator's 5 and 6 among them) show nothing
  }
  return t;
}

COutputStatusView2::COutputStatusView2(AppSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings), trace_(settings.text_font) {
  setObjectName("COutputStatusView2");
  tabs_ = new CTabCtrlEx(this);
  tabs_->setObjectName(QString::number(res::kTabOutputStatus));
  tabs_->setGeometry(1, 1, 1, 1);
  // The view start: the stock variable-pitch font on the tabs; Status, then Trace; the tab of
  // the last session; progress bar and optimiser's display hidden.
  tabs_->setFont(QApplication::font());
  tabs_->AddPage(&status_);
  tabs_->AddPage(&trace_);
  tabs_->SelectPage(settings_.output_Window_Tab);
  ShowProgressBar(false);
  ShowIterationDisplay(false);
}

COutputStatusView2::~COutputStatusView2() {
  // The pages are members: the tab control lets them go before they are destroyed.
  tabs_->RemoveAllPages();
}

void COutputStatusView2::ShowIterationDisplay(bool show) {
  for (int id : res::kOptimizationDisplay)
    if (QWidget* w = DialogControl<QWidget>(status_, id)) w->setVisible(show);
}

void COutputStatusView2::ShowProgressBar(bool show) {
  if (QProgressBar* bar = status_.progress()) bar->setVisible(show);
}

QString COutputStatusView2::GetTraceText() const {
  return trace_.trace() != nullptr ? trace_.trace()->toPlainText() : QString();
}

int COutputStatusView2::StoreCurrentTab() {
  settings_.output_Window_Tab = tabs_->GetCurSel();
  return settings_.output_Window_Tab;
}

// Sets the count that OnProgressStep works against. With n = 50000 the stride is 50, so the bar
// moves on every 50th step; below 2000 it is 1. A zero or negative n gives the range 0 to 0, which
// Qt draws as a busy indicator, and steps are then ignored.
void COutputStatusView2::OnProgressStart(int n) {
  QProgressBar* bar = status_.progress();
  if (bar == nullptr) return;
  // The whole int range: a run may step more than 65535 times.
  progress_maximum_ = std::max(0, n);
  progress_position_ = 0;
  // The bar is redrawn at most a thousand times over its range: a listing steps once per row.
  progress_stride_ = std::max(1, progress_maximum_ / 1000);
  bar->setRange(0, progress_maximum_);
  bar->setValue(0);
  ShowProgressBar(true);
}

// The position counts each step up to the maximum, even when the bar is not redrawn; steps beyond
// it are dropped. The second test draws the final step when the stride does not divide the
// maximum: with 2501 steps and a stride of 2, step 2501 still fills the bar.
void COutputStatusView2::OnProgressStep() {
  QProgressBar* bar = status_.progress();
  if (bar == nullptr || progress_position_ >= progress_maximum_) return;
  ++progress_position_;
  if (progress_position_ % progress_stride_ == 0 || progress_position_ == progress_maximum_)
    bar->setValue(progress_position_);
}

void COutputStatusView2::OnProgressHide() {
  ShowProgressBar(false);
}

void COutputStatusView2::OnStatusText(const QString& text) {
  if (QLabel* command = status_.Field(res::kTextStatusCommand)) command->setText(text);
}

// The old figures are cleared before the display is shown, so that a new optimisation does not
// start with those of the previous one.
void COutputStatusView2::OnIterationBegin(const QString& header) {
  for (int id : {res::kTextIterFirst, res::kTextIterLatest, res::kTextFunctionFirst,
                 res::kTextFunctionLatest, res::kTextDerivativeFirst, res::kTextDerivativeLatest,
                 res::kTextStatusChanges})
    if (QLabel* field = status_.Field(id)) field->clear();
  ShowIterationDisplay(true);
  if (QLabel* iterations = status_.Field(res::kTextStatusIterations)) iterations->setText(header);
}

void COutputStatusView2::OnIterationEnd() {
  ShowIterationDisplay(false);
}

// The lines are joined and inserted in one go through a separate cursor, so a selection made by
// the user is not overwritten. Each line ends with a newline, which lets the next batch start on a
// line of its own. Read-only mode stops the user's typing, not edits through a cursor.
void COutputStatusView2::OnTraceLines(const std::vector<std::string>& lines) {
  QPlainTextEdit* trace = trace_.trace();
  if (trace == nullptr || lines.empty()) return;
  QString text;
  for (const std::string& line : lines) {
    text += QString::fromStdString(line);
    text += '\n';
  }
  // The trace always shows its newest line, whatever the user selected.
  QTextCursor end(trace->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  trace->setTextCursor(end);
  trace->ensureCursorVisible();
}

void COutputStatusView2::OnIterationRecord(const CIterationRecord& record) {
  for (const auto& [id, text] : IterationRecordTexts(record).fields)
    if (QLabel* field = status_.Field(id)) field->setText(text);
}

// Page 1 is the trace, by the order in which the constructor adds the pages.
bool COutputStatusView2::IsCommandEnabled(int id) const {
  const QPlainTextEdit* trace = trace_.trace();
  if (trace == nullptr || tabs_->GetCurSel() != 1 || !trace->hasFocus()) return false;
  if (id == res::kCommandEditSelectAll) return !trace->document()->isEmpty();
  if (id == res::kCommandEditClear) return trace->textCursor().hasSelection();
  return false;
}

// The state is tested again here, so a call that did not go through the enabler cannot act on a
// trace without focus.
void COutputStatusView2::OnCommand(int id) {
  QPlainTextEdit* trace = trace_.trace();
  if (trace == nullptr || !IsCommandEnabled(id)) return;
  if (id == res::kCommandEditSelectAll) trace->selectAll();
  if (id == res::kCommandEditClear) trace->textCursor().removeSelectedText();
}

// A view 300 high gives the tabs a bottom edge of 295 and a height of 290. At 100 high the edge
// stays at 115, so the tabs run past the view and are cut off rather than squeezed.
void COutputStatusView2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int bottom = std::max(height() - kTabInset, kMinimumTabBottom);
  tabs_->setGeometry(kTabInset, kTabInset, std::max(0, width() - 2 * kTabInset),
                     std::max(0, bottom - kTabInset));
}

void COutputStatusView2::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
}

}  // namespace tbk

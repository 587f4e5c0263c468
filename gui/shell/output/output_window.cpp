/*
 * Builds the output window, a status view above a read-only text view, and feeds it with what the
 * engine reports. The document object is the entry point: it passes output lines to the editor
 * view and trace, progress and iteration calls to the status view. Closing the window only hides
 * it, so the document and its views stay valid for later output. SaveModified writes the trace
 * file and puts the current tab and pane height into the shared settings, so it has to run before
 * those are stored.
 */
#include "gui/shell/output/output_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMdiArea>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>

#include <algorithm>

#include "gui/shell/frame/app_settings.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

namespace {

constexpr int kOutputTabStops = 32;
// Height in pixels of the new window, shared between the two panes by the constructor.
constexpr int kInitialFrameHeight = 300;

}  // namespace

// Changes only the one attribute its style stands for and leaves the rest of base as it is; style
// 4, for example, takes colour index 2, green. Style 0 and numbers above 6 return base unchanged.
QTextCharFormat OutputStyleFormat(int style, const QTextCharFormat& base) {
  // The colours of styles 2 to 5: red, blue, green, lilac.
  static constexpr QRgb kColours[] = {qRgb(255, 0, 0), qRgb(0, 0, 225), qRgb(0, 120, 0),
                                      qRgb(185, 146, 218)};
  QTextCharFormat f = base;
  if (style == 1) f.setFontWeight(QFont::Bold);
  if (style >= 2 && style <= 5) f.setForeground(QColor(kColours[style - 2]));
  if (style == 6) f.setFontUnderline(true);
  return f;
}

// At 96 dots per inch a step of 1320 twips is 1320 * 96 / 1440 = 88 pixels, so the stops lie at
// 88, 176 and so on up to 2816. Undo is off, since output only accumulates and its undo steps
// would use memory.
COutputEditorView::COutputEditorView(AppSettings& settings, QWidget* parent)
    : CMyEditView(parent, &settings), settings_(settings) {
  setObjectName("COutputEditorView");
  setUndoRedoEnabled(false);
  SetReadOnly(1);
  // Tab stops every 1320 twips (at the screen's resolution).
  QTextOption option = document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  const double step = kOutputTabTwips * logicalDpiX() / 1440.0;
  for (int i = 1; i <= kOutputTabStops; ++i)
    tabs.append(QTextOption::Tab(i * step, QTextOption::LeftTab));
  option.setTabs(tabs);
  document()->setDefaultTextOption(option);
}

int COutputEditorView::GetPopupMenuId() const {
  return res::kMenuOutputView;
}

// Clear, Cut and Clear All are decided here by the content alone, although the view is read-only;
// other ids go to the base class.
bool COutputEditorView::IsCommandEnabled(int id) const {
  switch (id) {
    case res::kCommandEditClear:
    case res::kCommandEditCut:
      return textCursor().hasSelection();
    case res::kCommandEditClearAll:
      return !document()->isEmpty();
    default:
      return CMyEditView::IsCommandEnabled(id);
  }
}

// Deleting through a cursor works in a read-only view. textCursor() returns a copy, so the cursor
// is handed back afterwards.
void COutputEditorView::OnClear() {
  QTextCursor c = textCursor();
  c.removeSelectedText();
  setTextCursor(c);
}

namespace {

// Inserts lines [from, to), all of one style, at the end cursor: plain runs in one piece,
// styled lines each in the style's format with their line end in the default format.
void InsertRun(QTextCursor& end, const std::vector<OutputLine>& lines, std::size_t from,
               std::size_t to, const QTextCharFormat& base) {
  // The range must not be empty, since its first line gives the style for all of it. A style
  // outside the known range is written as plain text.
  const int style = lines[from].style;
  if (style < 1 || style >= kOutputStyleCount) {
    QString text;
    for (std::size_t i = from; i < to; ++i) {
      text += QString::fromStdString(lines[i].text);
      text += '\n';
    }
    end.insertText(text, base);
    return;
  }
  const QTextCharFormat styled = OutputStyleFormat(style, base);
  for (std::size_t i = from; i < to; ++i) {
    end.insertText(QString::fromStdString(lines[i].text), styled);
    // The newline opens the next block, and base keeps the colour or underline of this line from
    // passing on to it.
    end.insertText(QString(QChar('\n')), base);
  }
}

}  // namespace

// Splits the batch into runs of equal style, so that styles 0, 0, 2, 0 make three calls of
// InsertRun. The edit block groups the insertions into one change of the document. Afterwards the
// view either follows the new end or returns to where the user was, depending on the scroll
// setting.
void COutputEditorView::AppendLines(const std::vector<OutputLine>& lines) {
  if (lines.empty()) return;
  const QTextCursor kept = textCursor();
  const int kept_v = verticalScrollBar()->value();
  const int kept_h = horizontalScrollBar()->value();
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.beginEditBlock();
  std::size_t from = 0;
  while (from < lines.size()) {
    std::size_t to = from + 1;
    while (to < lines.size() && lines[to].style == lines[from].style) ++to;
    InsertRun(end, lines, from, to, default_format());
    from = to;
  }
  end.endEditBlock();
  document()->setModified(true);
  if (settings_.scroll_Output_Window != 0) {
    setTextCursor(end);
    ensureCursorVisible();
    return;
  }
  // The scroll bars are set after the cursor because setTextCursor may itself scroll the view.
  setTextCursor(kept);
  verticalScrollBar()->setValue(kept_v);
  horizontalScrollBar()->setValue(kept_h);
}

// ask_folder is called only for choice 2, so the other choices never open a dialog. An unknown
// choice leaves the folder empty and gives an empty path. The folder "C:/runs" yields
// "C:/runs/trace.tbk", with the slash added only when it is missing.
QString TraceFilePath(int save_where, const QString& directory, const QString& data_folder,
                      const std::function<QString()>& ask_folder) {
  QString folder;
  if (save_where == 0) folder = data_folder;
  if (save_where == 1) folder = directory;
  if (save_where == 2 && ask_folder) folder = ask_folder();
  // A folder not given (or the browser cancelled) writes nothing.
  if (folder.isEmpty()) return {};
  if (!folder.endsWith('/')) folder += '/';
  return folder + "trace.tbk";
}

// The document is a child of the frame, which therefore deletes it. Both callbacks are plain
// members that can be replaced. Their dialogs open over the frame's parent, as the frame itself
// may be hidden.
COutputEditorDocument::COutputEditorDocument(COutputEditorWnd& frame, AppSettings& settings)
    : QObject(&frame), frame_(frame), settings_(settings) {
  ask_folder = [this] {
    return QFileDialog::getExistingDirectory(frame_.parentWidget(), "Save trace file where?");
  };
  show_box = [this](const QString& text) {
    QMessageBox::warning(frame_.parentWidget(), "TARBEK", text, QMessageBox::Ok);
  };
}

COutputEditorView* COutputEditorDocument::view() {
  return &frame_.view();
}

COutputStatusView2* COutputEditorDocument::GetStatusView() {
  return &frame_.status_view();
}

bool COutputEditorDocument::IsModified() const {
  return frame_.view().document()->isModified();
}

void COutputEditorDocument::AppendOutputLines(const std::vector<OutputLine>& lines) {
  frame_.view().AppendLines(lines);
}

void COutputEditorDocument::AppendTraceLines(const std::vector<std::string>& lines) {
  GetStatusView()->OnTraceLines(lines);
}

void COutputEditorDocument::SetStatusText(const std::string& text) {
  GetStatusView()->OnStatusText(QString::fromStdString(text));
}

void COutputEditorDocument::StartProgress(int n) {
  GetStatusView()->OnProgressStart(n);
}

void COutputEditorDocument::StepProgress() {
  GetStatusView()->OnProgressStep();
}

void COutputEditorDocument::HideProgress() {
  GetStatusView()->OnProgressHide();
}

void COutputEditorDocument::BeginIterations(const std::string& header) {
  GetStatusView()->OnIterationBegin(QString::fromStdString(header));
}

void COutputEditorDocument::ShowIteration(const CIterationRecord& record) {
  GetStatusView()->OnIterationRecord(record);
}

void COutputEditorDocument::EndIterations() {
  GetStatusView()->OnIterationEnd();
}

// Despite its name this hides the frame. If the frame is still the active window afterwards, the
// activation passes on. The history list runs from the oldest to the most recently activated, so
// the last match of the loop wins; with no other visible window next stays null and no window is
// active.
void COutputEditorDocument::ActivateFrame() {
  frame_.hide();
  // The window that was active before it takes over, as when a window closes.
  QMdiArea* area = frame_.mdiArea();
  if (area == nullptr || area->activeSubWindow() != &frame_) return;
  QMdiSubWindow* next = nullptr;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::ActivationHistoryOrder))
    if (sub != &frame_ && !sub->isHidden()) next = sub;
  area->setActiveSubWindow(next);
}

// An empty path counts as success, because the user cancelled or no folder is set; false means
// only that the file could not be opened, and a box has then said why. An existing trace file is
// replaced, not extended.
bool COutputEditorDocument::SaveTraceFile() {
  QString data_folder = program_folder;
  if (settings_.save_Where == 0 && data_folder.isEmpty()) {
    data_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data_folder);
  }
  const QString path =
      TraceFilePath(settings_.save_Where, settings_.trace_directory, data_folder, ask_folder);
  if (path.isEmpty()) return true;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    show_box("The trace file could not be saved because of an error - \"" + file.errorString() +
             "\"");
    return false;
  }
  file.write(GetStatusView()->GetTraceText().toUtf8());
  return true;
}

// A trace file that cannot be written does not hold back the tab and the pane height.
void COutputEditorDocument::SaveModified() {
  SaveTraceFile();
  GetStatusView()->StoreCurrentTab();
  frame_.StoreSplitSize();
}

COutputEditorWnd::COutputEditorWnd(AppSettings& settings, QWidget* parent)
    : CMDIPosChildWnd("COutputEditorWnd", parent), settings_(settings) {
  // The window must outlive a close, since its document is handed out by pointer in Create.
  setAttribute(Qt::WA_DeleteOnClose, false);
  splitter_ = new QSplitter(Qt::Vertical);
  splitter_->setChildrenCollapsible(false);
  status_ = new COutputStatusView2(settings_, splitter_);
  view_ = new COutputEditorView(settings_, splitter_);
  splitter_->addWidget(status_);
  splitter_->addWidget(view_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  // A stored height of 120 gives panes of 120 and 180. A negative one counts as 0, and the editor
  // is asked for at least 1.
  const int top = std::max(0, settings_.output_Window_Split_Size);
  splitter_->setSizes({top, std::max(1, kInitialFrameHeight - top)});
  // The stored placement is not used for this window: the main frame places it.
  setWidget(splitter_);
  document_ = new COutputEditorDocument(*this, settings_);
  // Qt shows the placeholder as a mark while the window is flagged modified, which the connection
  // to modificationChanged below keeps in step with the text.
  setWindowTitle("Output [*]");
  // The height the user drags the status pane to is kept for the next start.
  QObject::connect(splitter_, &QSplitter::splitterMoved, this,
                   [this](int position, int) { settings_.output_Window_Split_Size = position; });
  QObject::connect(view_->document(), &QTextDocument::modificationChanged, this,
                   [this](bool changed) { setWindowModified(changed); });
  resize(width(), kInitialFrameHeight);
  view_->setFocus();
}

COutputEditorWnd::~COutputEditorWnd() = default;

// The area takes ownership of the frame, so the returned pointer is valid as long as the area
// keeps that window.
COutputEditorDocument* COutputEditorWnd::Create(QMdiArea& client, AppSettings& settings) {
  auto* frame = new COutputEditorWnd(settings);
  client.addSubWindow(frame);
  frame->hide();
  return &frame->document();
}

void COutputEditorWnd::StoreSplitSize() {
  const QList<int> sizes = splitter_->sizes();
  // A window never shown has no pane heights yet: the stored height stays.
  if (!sizes.isEmpty() && sizes.front() > 0 && splitter_->isVisible())
    settings_.output_Window_Split_Size = sizes.front();
}

void COutputEditorWnd::closeEvent(QCloseEvent* event) {
  // Closing hides the window; it lives until the application ends.
  event->ignore();
  document_->ActivateFrame();
}

}  // namespace tbk

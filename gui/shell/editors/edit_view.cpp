/*
 * Implements a plain-text edit view that serves its own editing, go-to and printing commands, plus
 * the modeless dialog that sends a view to a line. Menu entries and the keys handled here go
 * through RunCommand, which asks HandlesCommand and IsCommandEnabled before OnCommand dispatches
 * to a handler. The handlers themselves do not test the read-only flag, so that gate must come
 * first. Printing and preview meet in PrintPages, which paginates a clone of the document with the
 * paper and margins of page_setup_, kept in twips (1440 to the inch). The dialog holds no view; it
 * looks up the active one whenever it needs it.
 */
#include "gui/shell/editors/edit_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

namespace {

// The entries of a right-button menu resource.
std::span<const res::MenuEntry> PopupMenuEntries(int id) {
  // An id not listed here, 0 included, gives an empty span, which CreatePopupMenu turns into no
  // menu. A derived view that returns a new menu id needs a case here.
  if (id == res::kMenuOutputView) return res::kOutputViewMenu;
  if (id == res::kMenuEditorView) return res::kEditorViewMenu;
  return {};
}

// The header lines' date and time are printed in the English of the C library's default
// locale, whatever the user's locale.
const QLocale& HeaderLocale() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

}  // namespace

PageHeader MakePageHeader(const QString& title, int page, int first_page, const QDateTime& now) {
  PageHeader h;
  h.title = title;
  // When pages 3 to 5 are printed, page 3 gets 3 - 3 + 1 = "Page 1".
  h.page = QString::asprintf("Page %d", page - first_page + 1);
  h.date = HeaderLocale().toString(now.date(), "dddd, d MMMM yyyy");
  h.time = HeaderLocale().toString(now.time(), "h:mm:ss AP");
  return h;
}

QString LineIndicatorText(int line, int count) {
  return QString::asprintf("Ln %d/%d", line, count);
}

QString CommandText(int id) {
  for (const res::CommandDefinition& d : res::kCommands)
    if (d.id == id) return Utf8Text(d.text);
  return {};
}

CMyEditView::CMyEditView(QWidget* parent, const AppSettings* settings)
    : QPlainTextEdit(parent), clock_([] { return QDateTime::currentDateTime(); }) {
  // With wrapping off, one text block is one row on the screen, so the block numbers used as line
  // numbers match what the user sees.
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // The selection is not kept visible while the view has no focus.
  QPalette p = palette();
  // The inactive highlight takes the background's colour and the highlighted text the ordinary
  // one, so the selection still exists but looks like plain text.
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Inactive, QPalette::Base));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Inactive, QPalette::Text));
  setPalette(p);
  QFont font = settings != nullptr ? settings->text_font : QFont();
  if (settings == nullptr || font.family().isEmpty())
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  SetDefaultFont(font);
  QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this,
                   [this] { UpdateLineIndicator(); });
}

CMyEditView::~CMyEditView() = default;

void CMyEditView::SetReadOnly(int flag) {
  read_only_ = flag != 0 ? 1 : 0;
  // setReadOnly installs its own interaction flags, so it has to run before the wider set below.
  // Going back to 0 needs nothing more, since setReadOnly(false) restores the editing flags.
  setReadOnly(read_only_ != 0);
  // Read-only text still takes the caret keys and the mouse, as an editor does.
  if (read_only_ != 0)
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CMyEditView::SetDefaultFont(const QFont& font) {
  setFont(font);
  document()->setDefaultFont(font);
  default_format_ = QTextCharFormat();
  default_format_.setFontFamilies({font.family()});
  // A font sized in pixels reports a point size of -1; the format then falls back to 10 points.
  default_format_.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : 10.0);
  default_format_.setFontWeight(QFont::Normal);
  default_format_.setFontItalic(false);
}

int CMyEditView::CaretLine() const {
  return textCursor().blockNumber() + 1;
}

int CMyEditView::LineCount() const {
  return blockCount();
}

// The pane is found by its object name on every call, so the view keeps no pointer to it and may
// sit in a window without one. Views in the same window write to the same label; the last to call
// this is the one shown.
void CMyEditView::UpdateLineIndicator() {
  QWidget* main = window();
  if (main == nullptr) return;
  auto* pane = main->findChild<QLabel*>(QString::number(res::kPaneLineColumn));
  if (pane == nullptr) return;
  pane->setEnabled(true);
  pane->setText(LineIndicatorText(CaretLine(), LineCount()));
}

std::unique_ptr<QMenu> CMyEditView::CreatePopupMenu(QWidget* parent) {
  const std::span<const res::MenuEntry> entries = PopupMenuEntries(GetPopupMenuId());
  if (entries.empty()) return nullptr;
  auto menu = std::make_unique<QMenu>(parent);
  menu->setObjectName(QString::number(GetPopupMenuId()));
  QMenu* m = menu.get();
  // The enabled state is fixed when the menu is built, so a menu should be made just before it is
  // shown. Triggering an entry still goes through RunCommand, which checks again. The actions are
  // children of the menu and go with it.
  BuildMenu(*menu, entries, [this, m](int id) {
    auto* a = new QAction(CommandLabel(id), m);
    a->setObjectName(QString::number(id));
    a->setEnabled(HandlesCommand(id) && IsCommandEnabled(id));
    QObject::connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    return a;
  });
  return menu;
}

bool CMyEditView::HandlesCommand(int id) const {
  return IsOneOf(id, {res::kCommandEditCopy, res::kCommandEditCut, res::kCommandEditPaste,
                      res::kCommandEditClear, res::kCommandEditClearAll, res::kCommandEditSelectAll,
                      res::kCommandGoTo, res::kCommandFilePageSetup, res::kCommandFilePrint,
                      res::kCommandFilePrintDirect, res::kCommandFilePrintPreview});
}

bool CMyEditView::IsCommandEnabled(int id) const {
  const bool has_text = !document()->isEmpty();
  const bool has_selection = textCursor().hasSelection();
  switch (id) {
    // Paste depends on the clipboard's content at the moment of the call, and only text counts.
    case res::kCommandEditPaste: {
      const QMimeData* data = QApplication::clipboard()->mimeData();
      return read_only_ == 0 && data != nullptr && data->hasText();
    }
    case res::kCommandEditCut:
      return read_only_ == 0 && has_selection;
    // Clear needs text but no selection, because OnClear can take the character after the caret.
    case res::kCommandEditClear:
    case res::kCommandEditClearAll:
      return read_only_ == 0 && has_text;
    case res::kCommandEditCopy:
      return has_selection;
    case res::kCommandEditSelectAll:
    case res::kCommandGoTo:
      return has_text;
    // Page set-up and the print commands land here and stay enabled even for an empty document,
    // for which PrintPages still yields one page.
    default:
      return HandlesCommand(id);
  }
}

void CMyEditView::OnCommand(int id) {
  switch (id) {
    case res::kCommandEditCopy:
      copy();
      break;
    case res::kCommandEditCut:
      OnCut();
      break;
    case res::kCommandEditPaste:
      OnPaste();
      break;
    case res::kCommandEditClear:
      OnClear();
      break;
    case res::kCommandEditClearAll:
      OnClearAll();
      break;
    case res::kCommandEditSelectAll:
      selectAll();
      break;
    case res::kCommandGoTo:
      OnGoTo();
      break;
    case res::kCommandFilePageSetup:
      OnFilePageSetup();
      break;
    case res::kCommandFilePrint:
      OnFilePrint();
      break;
    case res::kCommandFilePrintDirect:
      PrintPages(printer());
      break;
    case res::kCommandFilePrintPreview:
      OnFilePrintPreview();
      break;
    default:
      break;
  }
}

bool CMyEditView::RunCommand(int id) {
  if (!HandlesCommand(id) || !IsCommandEnabled(id)) return false;
  OnCommand(id);
  UpdateLineIndicator();
  return true;
}

// textCursor() hands out a copy, so the edit is made on c and the result put back with
// setTextCursor. Copying comes first because copy() reads the view's selection, which the removal
// empties. Edits through a QTextCursor are not stopped by Qt's read-only mode; IsCommandEnabled is
// what keeps them out.
void CMyEditView::OnCut() {
  QTextCursor c = textCursor();
  if (!c.hasSelection()) return;
  copy();
  c.removeSelectedText();
  setTextCursor(c);
}

void CMyEditView::OnClear() {
  // Without a selection the character after the caret goes; a line break goes as a whole (it
  // is one character of the text).
  QTextCursor c = textCursor();
  if (!c.hasSelection()) {
    if (c.atEnd()) return;
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
  setTextCursor(c);
}

// Removing a selection that spans the document keeps the step undoable, whereas
// QPlainTextEdit::clear() would drop the undo history. The caret ends at position 0.
void CMyEditView::OnClearAll() {
  QTextCursor c(document());
  c.select(QTextCursor::Document);
  c.removeSelectedText();
  setTextCursor(c);
}

void CMyEditView::OnPaste() {
  paste();
}

void CMyEditView::GoToLine(int n) {
  const int line = std::clamp(n, 1, std::max(1, blockCount()));
  const QTextBlock block = document()->findBlockByNumber(line - 1);
  QTextCursor c(document());
  c.setPosition(block.position());
  // A block's length includes its separator. For "abc" starting at position 20 the length is 4, so
  // the anchor is at 20 and the caret at 23. An empty line has length 1 and gives an empty
  // selection.
  c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  setTextCursor(c);
  ensureCursorVisible();
}

void CMyEditView::OnGoTo() {
  // The dialog outlives this call and sets WA_DeleteOnClose on itself, so it must be created with
  // new and not be deleted here. It is sized before the move because the centring uses its
  // rectangle.
  auto* dialog = new CGoToLineDlg(window());
  dialog->adjustSize();
  if (QWidget* owner = dialog->parentWidget())
    dialog->move(owner->geometry().center() - dialog->rect().center());
  dialog->show();
}

QString CMyEditView::DocumentTitle() const {
  QString title = windowTitle();
  // "[*]" is Qt's placeholder for the modified mark and is still literally present in
  // windowTitle().
  title.remove("[*]");
  return title.trimmed();
}

QPrinter& CMyEditView::printer() {
  // One printer object serves the print dialog, direct printing and the preview, so settings
  // stored in it, such as a page range, last from one use to the next.
  if (printer_ == nullptr) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

void CMyEditView::PreparePrinter(QPrinter& p) const {
  const PageSetupValues& v = page_setup_;
  // Twips are divided by 1440 to give inches: 12240 by 15840 becomes 8.5 by 11. The size is the
  // portrait one and the layout applies the orientation, so width and height must not be swapped
  // here. The fuzzy match lets a size close to a standard paper be taken as that paper.
  const QPageSize paper(QSizeF(v.paper_width / 1440.0, v.paper_height / 1440.0), QPageSize::Inch,
                        QString(), QPageSize::FuzzyOrientationMatch);
  p.setPageLayout(QPageLayout(paper, v.orientation, QMarginsF(0, 0, 0, 0)));
  // The page is addressed from the paper's corner; the margins are the view's own.
  p.setFullPage(true);
}

namespace {

// Draws one header: line 1 (title, page) and line 2 (date, time) in box, then the rule; returns
// the top of the body.
qreal DrawPageHeader(QPainter& painter, const QRectF& box, const PageHeader& h, qreal line) {
  // Each row is followed by a gap of a quarter line. With a line of 40 and box.top() at 0, the
  // rows start at 0 and 50, the rule is at 100 and the body starts at 110.
  qreal y = box.top();
  const QRectF row1(box.left(), y, box.width(), line);
  painter.drawText(row1, Qt::AlignLeft | Qt::AlignTop, h.title);
  painter.drawText(row1, Qt::AlignRight | Qt::AlignTop, h.page);
  y += line + std::floor(line / 4);
  const QRectF row2(box.left(), y, box.width(), line);
  painter.drawText(row2, Qt::AlignLeft | Qt::AlignTop, h.date);
  painter.drawText(row2, Qt::AlignRight | Qt::AlignTop, h.time);
  y += line + std::floor(line / 4);
  painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
  return y + std::floor(line / 4);
}

// The margins as lines across the page (print preview only).
void DrawMarginLines(QPainter& painter, const QRectF& paper, const QRectF& box) {
  // The coordinates run from the paper's corner, so this must be called without the body's
  // translation and clip in force. The saved state keeps the wider pen from reaching the next
  // page's header.
  painter.save();
  painter.setPen(QPen(painter.pen().color(), 2));
  painter.drawLine(QPointF(box.left(), 0), QPointF(box.left(), paper.height()));
  painter.drawLine(QPointF(box.right(), 0), QPointF(box.right(), paper.height()));
  painter.drawLine(QPointF(0, box.top()), QPointF(paper.width(), box.top()));
  painter.drawLine(QPointF(0, box.bottom()), QPointF(paper.width(), box.bottom()));
  painter.restore();
}

}  // namespace

std::vector<PageHeader> CMyEditView::PrintPages(QPrinter& p, bool preview) {
  // For a preview the caller prepares the printer beforehand. Setting the layout again on each
  // repaint would undo an orientation chosen in the preview dialog.
  if (!preview) PreparePrinter(p);
  QPainter painter;
  // When painting cannot start, the result is empty and printed_headers_ keeps the headers of the
  // previous run.
  if (!painter.begin(&p)) return {};
  const QRectF paper = p.paperRect(QPrinter::DevicePixel);
  // Device pixels per twip: at 1200 dpi a margin of 720 twips becomes 600 pixels.
  const double dx = p.logicalDpiX() / 1440.0;
  const double dy = p.logicalDpiY() / 1440.0;
  const PageMarginsTwips& m = page_setup_.margins;
  const QRectF box(QPointF(m.left * dx, m.top * dy),
                   QPointF(paper.width() - m.right * dx, paper.height() - m.bottom * dy));
  const QFont font = document()->defaultFont();
  painter.setFont(font);
  painter.setPen(Qt::black);
  const qreal line = QFontMetricsF(font, &p).height();
  const qreal quarter = std::floor(line / 4);
  // This repeats the arithmetic of DrawPageHeader (2 * (40 + 10) + 10 = 110 for a line of 40),
  // because the body's height is needed before any header is drawn. Change both together, or the
  // text will no longer fit the space under the rule.
  const qreal body_top = box.top() + 2 * (line + quarter) + quarter;
  // The height never falls below one line, even when large margins leave no room, so pagination
  // always has a positive page height.
  const QSizeF body(box.width(), std::max<qreal>(line, box.bottom() - body_top));
  // The clone can be laid out for the printer without disturbing the text on the screen. It also
  // gets Qt's standard layout, which splits text into pages; the plain-text layout of the edit
  // view does not. The document margin is zero because the box already accounts for the margins.
  std::unique_ptr<QTextDocument> text(document()->clone());
  text->documentLayout()->setPaintDevice(&p);
  text->setDefaultFont(font);
  text->setDocumentMargin(0);
  text->setPageSize(body);
  const int count = std::max(1, text->pageCount());
  int first = 1;
  int last = count;
  // The requested range is fitted to the pages that exist: 3 to 9 of a 5-page text prints 3 to 5,
  // and a range starting past the end prints only the last page.
  if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0) {
    first = std::min(p.fromPage(), count);
    last = std::clamp(p.toPage() > 0 ? p.toPage() : count, first, count);
  }
  std::vector<PageHeader> headers;
  for (int page = first; page <= last; ++page) {
    // The printer already stands on its first page, so a new one is started only between pages.
    if (page > first) p.newPage();
    headers.push_back(MakePageHeader(DocumentTitle(), page, first, clock_()));
    const qreal top = DrawPageHeader(painter, box, headers.back(), line);
    painter.save();
    // The clone is one tall strip of pages. For page 3 with a body height of 1000 the strip moves
    // up by 2000, which brings its part from 2000 to 3000 under the rule, and the clip hides the
    // neighbouring pages. Restoring the painter afterwards returns the origin to the paper's
    // corner.
    painter.translate(box.left(), top - (page - 1) * body.height());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, (page - 1) * body.height(), body.width(), body.height());
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(context.clip);
    text->documentLayout()->draw(&painter, context);
    painter.restore();
    if (preview) DrawMarginLines(painter, paper, box);
  }
  painter.end();
  printed_headers_ = headers;
  return headers;
}

bool CMyEditView::OnFilePageSetup() {
  CPageSetupDlg dialog(page_setup_, LocalePageUnits(), this);
  if (dialog.exec() != QDialog::Accepted) return false;
  page_setup_ = dialog.Values();
  return true;
}

void CMyEditView::OnFilePrint() {
  QPrinter& p = printer();
  QPrintDialog dialog(&p, this);
  // The dialog leaves its page range in p, where PrintPages reads it; paper and orientation are
  // then set from page_setup_.
  if (dialog.exec() == QDialog::Accepted) PrintPages(p);
}

void CMyEditView::OnFilePrintPreview() {
  QPrinter& p = printer();
  // The layout must be in place before the dialog is created, since PrintPages leaves it alone in
  // a preview. The dialog may ask for painting several times, and each request replaces
  // printed_headers_.
  PreparePrinter(p);
  QPrintPreviewDialog dialog(&p, this);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                   [this](QPrinter* target) { PrintPages(*target, true); });
  dialog.exec();
}

void CMyEditView::keyPressEvent(QKeyEvent* event) {
  // The commands' keys reach the view's own commands (which know the read-only rules).
  int id = 0;
  if (event->matches(QKeySequence::Cut)) id = res::kCommandEditCut;
  if (event->matches(QKeySequence::Paste)) id = res::kCommandEditPaste;
  if (event->key() == Qt::Key_G && event->modifiers() == Qt::ControlModifier)
    id = res::kCommandGoTo;
  // In a read-only view Delete goes to Clear, which the enabler here refuses; a derived view with
  // its own enabler can still act on it. The key counts as handled whether or not the command ran,
  // so the base class never sees it.
  if (read_only_ != 0 && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier)
    id = res::kCommandEditClear;
  if (id != 0) {
    RunCommand(id);
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
  UpdateLineIndicator();
}

void CMyEditView::mousePressEvent(QMouseEvent* event) {
  QPlainTextEdit::mousePressEvent(event);
  UpdateLineIndicator();
}

void CMyEditView::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  UpdateLineIndicator();
}

// The view gaining focus takes over the shared line pane, which may still show another view's
// position.
void CMyEditView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  UpdateLineIndicator();
}

void CMyEditView::contextMenuEvent(QContextMenuEvent* event) {
  // The view's frame comes forward first.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
      if (sub->mdiArea() != nullptr) sub->mdiArea()->setActiveSubWindow(sub);
      break;
    }
  }
  // The menu is built after the frame is activated, so its entries reflect that state. exec blocks
  // until the menu closes, and only then is the menu destroyed. Without a menu nothing appears,
  // not even Qt's standard one, as the base handler is not called.
  std::unique_ptr<QMenu> menu = CreatePopupMenu(window());
  if (menu != nullptr) menu->exec(event->globalPos());
  event->accept();
}

CMyEditView* ActiveEditView(QWidget* main_window) {
  if (main_window == nullptr) return nullptr;
  auto* area = main_window->findChild<QMdiArea*>();
  QMdiSubWindow* sub = area != nullptr ? area->activeSubWindow() : nullptr;
  if (sub == nullptr || sub->isHidden() || sub->widget() == nullptr) return nullptr;
  // CMyEditView has no Q_OBJECT macro, so Qt's own casts and typed searches could not tell it from
  // any other QPlainTextEdit; dynamic_cast can. The frame's widget is tried first, then its
  // descendants, and the first match wins.
  if (auto* view = dynamic_cast<CMyEditView*>(sub->widget())) return view;
  for (QObject* o : sub->widget()->findChildren<QObject*>())
    if (auto* view = dynamic_cast<CMyEditView*>(o)) return view;
  return nullptr;
}

CGoToLineDlg::CGoToLineDlg(QWidget* main_window, std::function<CMyEditView*()> active_view)
    : QDialog(main_window), active_view_(std::move(active_view)) {
  // main_window is also the dialog's parent, so the captured pointer stays valid for as long as
  // the dialog exists.
  if (!active_view_) active_view_ = [main_window] { return ActiveEditView(main_window); };
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  BuildDialog(*this, res::kDialogGoTo);
  show_box = [this](const QString& text) { QMessageBox::warning(this, "TARBEK", text); };
  if (auto* go = DialogControl<QPushButton>(*this, res::kButtonGoTo))
    QObject::connect(go, &QPushButton::clicked, this, [this] { OnGoTo(); });
}

// Runs on showing and on each activation, because another view, or none, may have become active
// while the dialog was open.
void CGoToLineDlg::OnActivate() {
  CMyEditView* view = active_view_();
  for (int id : {res::kButtonGoTo, res::kEditGoToLine, res::kTextGoToNote})
    if (QWidget* w = DialogControl<QWidget>(*this, id)) w->setEnabled(view != nullptr);
  if (view == nullptr) return;
  if (auto* edit = DialogControl<QLineEdit>(*this, res::kEditGoToLine))
    edit->setText(QString::asprintf("%d", view->CaretLine()));
}

void CGoToLineDlg::OnGoTo() {
  auto* edit = DialogControl<QLineEdit>(*this, res::kEditGoToLine);
  CMyEditView* view = active_view_();
  if (edit == nullptr || view == nullptr) return;
  bool ok = false;
  // Parsing in 64 bits lets 3000000000 be read as a number and then refused by the range test, so
  // the cast to int below cannot overflow. A number within range but past the last line is
  // accepted, and GoToLine limits it.
  const qlonglong n = edit->text().toLongLong(&ok);
  if (!ok || n < 1 || n > std::numeric_limits<int>::max()) {
    show_box(
        QString("Please enter an integer between 1 and %1.").arg(std::numeric_limits<int>::max()));
    edit->setFocus();
    edit->selectAll();
    return;
  }
  view->GoToLine(static_cast<int>(n));
}

void CGoToLineDlg::reject() {
  close();
}

void CGoToLineDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends this event on losing activation too; only gaining it refreshes the controls.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) OnActivate();
}

void CGoToLineDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  OnActivate();
}

}  // namespace tbk

/*
 * Runs a tabbed set of dialog pages and, separately, a document window that remembers its place.
 * Clicks on the tab bar and calls from code meet in SelectPage(), which asks the shown page for
 * leave before it swaps pages. Tab n stands for pages_[n], so the two lists have to change
 * together, and the tab bar's signals are blocked while code changes it, so that such changes do
 * not come back as clicks. The document window looks up its placement before it takes its content
 * and writes it back when destroyed.
 */
#include "gui/shell/frame/tab_control.h"

#include <QMdiArea>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>
#include <memory>

#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/resource_builder.h"

namespace tbk {

CTabPageEx::CTabPageEx(int template_id, QWidget* parent)
    : QDialog(parent), template_id_(template_id) {
  // A virtual call in a constructor runs this class's version, so a derived LoadCaption() does not
  // take part here.
  LoadCaption();
}

CTabPageEx::~CTabPageEx() = default;

void CTabPageEx::LoadCaption() {
  const res::DialogTemplate* t = res::FindDialogTemplate(template_id_);
  caption_ =
      t == nullptr ? QString() : QString::fromUtf8(t->caption.data(), qsizetype(t->caption.size()));
}

void CTabPageEx::OnTabSize(int, int, int) {}

bool CTabPageEx::Create(QWidget* parent) {
  if (created_) return false;
  // A QDialog is a window of its own by default; the Qt::Widget flag makes it an embedded child.
  setParent(parent, Qt::Widget);
  BuildDialog(*this, template_id_);
  // A page takes the size of the tab control's display area.
  setMinimumSize(0, 0);
  // BuildDialog() gives the dialog a fixed size, so both limits are lifted, or the tab control
  // could not resize the page.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Set before OnInitDialog(), so IsCreated() already holds true inside it.
  created_ = true;
  OnInitDialog();
  return true;
}

void CTabPageEx::keyPressEvent(QKeyEvent* event) {
  // Skips QDialog's handler, which would close the page on Escape or press its default button on
  // Enter.
  QWidget::keyPressEvent(event);
}

void CTabPageEx::DestroyWindow() {
  if (!created_) return;
  hide();
  // Deleting the direct children takes their nested controls with them. Create() can then build
  // the page again.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
  // Without a parent the page is not deleted along with the tab control.
  setParent(nullptr);
  created_ = false;
  owner_ = nullptr;
}

CTabCtrlEx::CTabCtrlEx(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  QObject::connect(tabs_, &QTabBar::currentChanged, this,
                   [this](int index) { OnSelectionChange(index); });
}

CTabCtrlEx::~CTabCtrlEx() {
  RemoveAllPages();
}

void CTabCtrlEx::InsertItemAtEnd(const QString& caption) {
  const QSignalBlocker quiet(tabs_);
  tabs_->insertTab(tabs_->count(), caption);
}

void CTabCtrlEx::AddPage(CTabPageEx* page) {
  if (page == nullptr) return;
  pages_.push_back(page);
  InsertItemAtEnd(page->GetCaption());
  // A page destroyed before the control leaves the list (it is not owned here).
  QObject::connect(page, &QObject::destroyed, this, [this](QObject* gone) { ForgetPage(gone); });
  if (page->Create(this)) {
    // Marks only windows built here; RemoveAllPages() destroys those and merely detaches a page
    // that came with its window ready.
    page->owner_ = this;
  } else if (page->parentWidget() != this) {
    page->setParent(this, Qt::Widget);
  }
  page->hide();
  page->setEnabled(false);
  if (current_ != nullptr) {
    current_->raise();
    return;
  }
  // Reached when no page is shown. If the shown page was destroyed while others remained, this
  // picks page 0, not the page just added.
  SelectPage(0);
}

bool CTabCtrlEx::SelectPage(int index) {
  if (pages_.empty()) return false;
  if (index < 0 || index >= GetPageCount()) index = 0;
  if (index == current_index_ && current_ != nullptr) return true;
  if (current_ != nullptr) {
    // Asked before anything changes, so a refusal leaves the page, its index and its visibility as
    // they were.
    if (!current_->OnKillActive()) return false;
    current_->hide();
    current_->setEnabled(false);
  }
  current_ = pages_[static_cast<std::size_t>(index)];
  current_index_ = index;
  current_->setGeometry(GetDisplayRect());
  current_->setEnabled(true);
  current_->show();
  {
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(index);
  }
  current_->update();
  // A false from the arriving page is passed on, but the switch has already been made and stays.
  return current_->OnSetActive();
}

void CTabCtrlEx::OnSelectionChange(int index) {
  if (current_ == nullptr || index < 0 || index >= GetPageCount()) return;
  if (SelectPage(index)) return;
  const QSignalBlocker quiet(tabs_);
  // The tab bar has moved by the time its signal arrives. If page 0 refuses to give way to tab 2,
  // this puts the bar back on 0.
  tabs_->setCurrentIndex(current_index_);
}

// Pages are not asked through OnKillActive() here, so none can refuse.
void CTabCtrlEx::RemoveAllPages() {
  while (!pages_.empty()) {
    CTabPageEx* page = pages_.back();
    pages_.pop_back();
    if (page->owner_ == this) {
      page->DestroyWindow();
    } else if (page->parentWidget() == this) {
      page->hide();
      page->setParent(nullptr);  // not ours to destroy
    }
  }
  current_ = nullptr;
  current_index_ = -1;
  const QSignalBlocker quiet(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(tabs_->count() - 1);
  update();
}

void CTabCtrlEx::ForgetPage(QObject* gone) {
  // The page is already being destroyed, so gone serves only as an address to compare. A page
  // taken off earlier can still report here and is simply not found.
  const auto it = std::find(pages_.begin(), pages_.end(), gone);
  if (it == pages_.end()) return;
  const int index = static_cast<int>(it - pages_.begin());
  pages_.erase(it);
  const QSignalBlocker quiet(tabs_);
  tabs_->removeTab(index);
  if (current_ == gone) {
    current_ = nullptr;
    current_index_ = -1;
  } else if (current_index_ > index) {
    // Later pages move down by one: with page 3 shown, losing page 1 makes the shown index 2.
    --current_index_;
  }
}

CTabPageEx* CTabCtrlEx::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(index)];
}

QRect CTabCtrlEx::GetDisplayRect() const {
  const int top = tabs_->sizeHint().height();
  // With tabs 24 high, a 300 x 200 control gives a 296 x 172 area at (2, 26). The two pixels on
  // each side are left for the frame that paintEvent() draws.
  return QRect(0, top, width(), height() - top).adjusted(2, 2, -2, -2);
}

void CTabCtrlEx::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tabs_->setGeometry(0, 0, width(), tabs_->sizeHint().height());
  if (current_ == nullptr) return;
  const QRect area = GetDisplayRect();
  current_->setGeometry(area);
  current_->OnTabSize(0, area.width(), area.height());
}

void CTabCtrlEx::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.rect = GetDisplayRect().adjusted(-2, -2, 2, 2);
  frame.tabBarSize = tabs_->sizeHint();
  frame.lineWidth = 1;
  painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

CMDIPosChildWnd::CMDIPosChildWnd(const QString& class_name, QWidget* parent)
    : QMdiSubWindow(parent), class_name_(class_name) {
  setObjectName(class_name);
}

CMDIPosChildWnd::~CMDIPosChildWnd() {
  SavePlacement();
}

void CMDIPosChildWnd::OnCreateClient(QWidget* content) {
  RestorePlacement();
  setWidget(content);
}

void CMDIPosChildWnd::RestorePlacement() {
  // Set before the read, so a window with nothing stored yet still saves its placement later.
  restored_ = 1;
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  WindowPlacement p;
  if (!ReadWindowPlacement(*settings, class_name_ + "Pos", p)) return;
  // Only the rectangle: the window is shown later by whoever made it.
  if (p.right > p.left && p.bottom > p.top)
    setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
}

void CMDIPosChildWnd::SavePlacement() {
  if (restored_ != 1) return;
  WindowPlacement p;
  const bool maximised = isMaximized();
  p.flags = maximised ? 2u : 0u;  // restore to maximised
  p.show = maximised ? 3u : isMinimized() ? 2u : 1u;
  // A maximised or minimised window stores its last normal rectangle, the size to go back to, if
  // it had one.
  const QRect r = normal_.isValid() ? normal_ : geometry();
  p.left = r.left();
  p.top = r.top();
  // Stored one past the last pixel, unlike QRect::right(): left 10 and width 300 give 310, and
  // RestorePlacement() subtracts to get 300 again.
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  WriteWindowPlacement(*settings, class_name_ + "Pos", p);
}

void CMDIPosChildWnd::moveEvent(QMoveEvent* event) {
  QMdiSubWindow::moveEvent(event);
  if (!isMaximized() && !isMinimized()) normal_ = geometry();
}

void CMDIPosChildWnd::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  if (!isMaximized() && !isMinimized()) normal_ = geometry();
}

}  // namespace tbk

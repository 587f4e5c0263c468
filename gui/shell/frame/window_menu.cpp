// The main frame's Window menu: the arrangements of the child windows (Cascade, Tile, Arrange
// Icons), Split for the data editor, and the list of the open windows after them, each entry
// bringing its window to the front (restored when it is an icon). The list is made afresh each
// time the menu opens, so that it names every window open at that moment: a run of two dozen
// plots can be found one by one.
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStyle>

#include <algorithm>

#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/frame/doc_template.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"

namespace tbk {

namespace {

constexpr char kWindowListEntry[] = "windowListEntry";

// The caption a window shows, without the toolkit's modified placeholder.
QString WindowCaption(const QMdiSubWindow& frame) {
  QString title = frame.windowTitle();
  title.remove(QStringLiteral("[*]"));
  return title;
}

}  // namespace

QList<QMdiSubWindow*> CMainFrame::OpenChildFrames() const {
  QList<QMdiSubWindow*> frames;
  for (QMdiSubWindow* sub : client_->subWindowList(QMdiArea::CreationOrder))
    if (!sub->isHidden()) frames << sub;
  return frames;
}

void CMainFrame::ArrangeIcons() {
  // The windows that are icons line up from the bottom left corner, row above row.
  const QSize room = client_->viewport()->size();
  int x = 0;
  int y = room.height();
  int row_height = 0;
  for (QMdiSubWindow* sub : OpenChildFrames()) {
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    if (x > 0 && x + size.width() > room.width()) {
      x = 0;
      y -= row_height;
      row_height = 0;
    }
    row_height = std::max(row_height, size.height());
    sub->move(x, std::max(y - size.height(), 0));
    x += size.width();
  }
}

void CMainFrame::CascadeWindows() {
  // Each window two thirds of the visible area, one caption lower and to the right of the one
  // before it, starting again at the top left corner when the next would reach past the area;
  // every caption stays in sight. Icons stay icons.
  const QSize room = client_->viewport()->size();
  const int w = std::max(room.width() * 2 / 3, 1);
  const int h = std::max(room.height() * 2 / 3, 1);
  const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  QPoint at(0, 0);
  for (QMdiSubWindow* sub : OpenChildFrames()) {
    if (sub->isMinimized()) continue;
    if (at.x() + w > room.width() || at.y() + h > room.height()) at = QPoint(0, 0);
    if (sub->isMaximized()) sub->showNormal();
    sub->setGeometry(at.x(), at.y(), w, h);
    sub->raise();
    at += QPoint(step, step);
  }
}

void CMainFrame::TileWindows() {
  // A grid of nearly square shape over the visible area, in the order the windows were made;
  // icons stay icons.
  QList<QMdiSubWindow*> frames;
  for (QMdiSubWindow* sub : OpenChildFrames())
    if (!sub->isMinimized()) frames << sub;
  const int n = static_cast<int>(frames.size());
  if (n == 0) return;
  int columns = 1;
  while (columns * columns < n) ++columns;
  const int rows = (n + columns - 1) / columns;
  const QSize room = client_->viewport()->size();
  for (int i = 0; i < n; ++i) {
    const int row = i / columns;
    const int column = i % columns;
    const int left = column * room.width() / columns;
    const int top = row * room.height() / rows;
    const int right = (column + 1) * room.width() / columns;
    const int bottom = (row + 1) * room.height() / rows;
    if (frames[i]->isMaximized()) frames[i]->showNormal();
    frames[i]->setGeometry(left, top, right - left, bottom - top);
  }
}

void CMainFrame::FillWindowList(QMenu& menu) {
  for (QAction* a : menu.actions())
    if (a->property(kWindowListEntry).toBool()) {
      menu.removeAction(a);
      a->deleteLater();
    }
  const QList<QMdiSubWindow*> frames = OpenChildFrames();
  if (frames.isEmpty()) return;
  QAction* separator = menu.addSeparator();
  separator->setProperty(kWindowListEntry, true);
  const QMdiSubWindow* current = client_->currentSubWindow();
  int n = 0;
  for (QMdiSubWindow* sub : frames) {
    ++n;
    // The first nine carry their number as the key; the rest show it.
    QString caption = WindowCaption(*sub);
    caption.replace('&', "&&");
    const QString text =
        n <= 9 ? QString("&%1 %2").arg(n).arg(caption) : QString("%1 %2").arg(n).arg(caption);
    QAction* a = menu.addAction(text);
    a->setProperty(kWindowListEntry, true);
    a->setObjectName(QString::number(res::kCommandWindowListFirst + n - 1));
    a->setCheckable(true);
    a->setChecked(sub == current);
    QPointer<QMdiSubWindow> target = sub;
    QObject::connect(a, &QAction::triggered, this, [this, target] {
      if (target) ActivateChildFrame(target);
    });
  }
}

void CMainFrame::InstallWindowCommands() {
  auto any_window = [this] { return !OpenChildFrames().isEmpty(); };
  commands_.SetHandler(
      res::kCommandWindowCascade, [this] { CascadeWindows(); }, any_window);
  commands_.SetHandler(
      res::kCommandWindowTile, [this] { TileWindows(); }, any_window);
  commands_.SetHandler(
      res::kCommandWindowArrange, [this] { ArrangeIcons(); },
      [this] {
        const QList<QMdiSubWindow*> frames = OpenChildFrames();
        return std::any_of(frames.begin(), frames.end(),
                           [](const QMdiSubWindow* sub) { return sub->isMinimized(); });
      });
  // Split divides the active data editor into four panes (the user drags the dividers).
  auto active_editor = [this] {
    return dynamic_cast<CDataEditorWnd*>(client_->currentSubWindow());
  };
  commands_.SetHandler(
      res::kCommandWindowSplit,
      [active_editor] {
        if (CDataEditorWnd* editor = active_editor()) editor->splitter().SetPanes(2, 2);
      },
      [active_editor] { return active_editor() != nullptr; });
  if (QMenu* menu = FindSubmenu(*menuBar(), "&Window")) {
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      UpdateCommands();
      FillWindowList(*menu);
    });
  }
}

}  // namespace tbk

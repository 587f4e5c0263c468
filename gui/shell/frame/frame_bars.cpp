// The main frame's bars: their shown or hidden state, kept under "General" from one session to
// the next, and the bar menu that the right button opens over the toolbar and the status bar.
#include <QContextMenuEvent>
#include <QSettings>
#include <QStatusBar>

#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/menus.h"

namespace tbk {

namespace {

constexpr char kSummary[] = "General-Summary/";

QString BarKey(int n, const char* value) {
  return QString("General-Bar%1/%2").arg(n).arg(value);
}

}  // namespace

QWidget* CMainFrame::Bar(int id) const {
  if (id == res::kBarToolbar) return toolbar_;
  if (id == res::kBarCommand) return command_bar_;
  if (id == res::kBarStatus) return statusBar();
  return nullptr;
}

void CMainFrame::ShowBar(int id, bool show) {
  if (id == res::kBarStatus) {
    status_toggle_->setChecked(show);  // the View menu's entry follows
    statusBar()->setVisible(show);
    return;
  }
  if (QWidget* bar = Bar(id)) bar->setVisible(show);
}

void CMainFrame::SaveBarState(QSettings& settings) const {
  const int ids[] = {res::kBarToolbar, res::kBarCommand, res::kBarStatus};
  settings.setValue(QString(kSummary) + "Bars", static_cast<int>(std::size(ids)));
  // Where the bars are docked, in the toolkit's own form.
  settings.setValue(QString(kSummary) + "Layout", saveState());
  for (int n = 0; n < static_cast<int>(std::size(ids)); ++n) {
    settings.setValue(BarKey(n, "BarID"), ids[n]);
    settings.setValue(BarKey(n, "Visible"), Bar(ids[n])->isHidden() ? 0 : 1);
  }
}

void CMainFrame::LoadBarState(QSettings& settings) {
  const int bars = settings.value(QString(kSummary) + "Bars", 0).toInt();
  if (bars <= 0) {
    // The first start: every bar shows, the command bar too (a new user finds where commands
    // are typed); later starts show what the user left.
    ShowBar(res::kBarCommand, true);
    return;
  }
  restoreState(settings.value(QString(kSummary) + "Layout").toByteArray());
  for (int n = 0; n < bars; ++n) {
    const int id = settings.value(BarKey(n, "BarID"), 0).toInt();
    if (Bar(id) != nullptr) ShowBar(id, settings.value(BarKey(n, "Visible"), 1).toInt() != 0);
  }
}

void CMainFrame::CreateBarMenu() {
  bar_menu_ = BuildTableMenu(*this, res::kMenuBars, res::kBarMenu, [this](QAction& a, int id) {
    a.setData(id);
    a.setCheckable(true);
    QObject::connect(&a, &QAction::triggered, this, [this, id](bool on) { ShowBar(id, on); });
  });
  QObject::connect(bar_menu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : bar_menu_->actions())
      if (!a->isSeparator()) a->setChecked(!Bar(a->data().toInt())->isHidden());
  });
}

QMenu* CMainFrame::BarMenuFor(const QWidget* w) const {
  for (; w != nullptr && w != this; w = w->parentWidget()) {
    if (w == command_bar_) return nullptr;  // the command bar has no bar menu
    if (w == toolbar_ || w == statusBar()) return bar_menu_;
  }
  return nullptr;
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BarMenuFor(childAt(event->pos()));
  if (menu == nullptr) {
    event->ignore();
    return;
  }
  menu->popup(event->globalPos());
  event->accept();
}

}  // namespace tbk

/*
 * Fills the About dialog from its resource and turns part of the logo into a mail link. The
 * constructor puts a logo window where the resource has a placeholder and makes the dialog the
 * logo's event filter. From then on eventFilter watches the mouse over SupportRect and hands a
 * click to open_address, provided a support address is set.
 */
#include "gui/shell/frame/about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QUrl>

#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/splash_window.h"
#include "res/settings_dialogs.h"

namespace tbk {

// The address is trimmed, so one made only of blanks counts as none and SupportActive stays false.
CAboutDlg::CAboutDlg(const QString& support_address, QWidget* parent)
    : QDialog(parent), support_address_(support_address.trimmed()) {
  BuildDialog(*this, res::kDialogAbout);
  open_address = [](const QString& address) {
    QDesktopServices::openUrl(QUrl("mailto:" + address));
  };
  if (auto* icon = DialogControl<QLabel>(*this, res::kIconAbout)) {
    const QIcon application = QApplication::windowIcon();
    // Without an application icon the style's computer icon is shown, so the place is not left
    // blank.
    const QIcon shown =
        application.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : application;
    icon->setPixmap(shown.pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  auto* place = DialogControl<QLabel>(*this, res::kStaticLogo);
  logo_ = new CLogoWnd(this);
  // The placeholder only lends its position and size, then is hidden so that it does not show
  // together with the logo.
  logo_->setGeometry(place->geometry());
  place->hide();
  // Without tracking Qt reports moves only while a button is held, and the cursor would not change
  // on hovering.
  logo_->setMouseTracking(true);
  logo_->installEventFilter(this);
}

// Worked out anew at each call from the logo's present size. The rule's left inset is repeated on
// the right: with x 10 and a logo 200 wide, the width is 180. The bottom is the version line's y
// plus one line height.
QRect CAboutDlg::SupportRect() const {
  const CLogoWnd::TextPlaces at = CLogoWnd::Places(logo_->rect());
  const int bottom = at.version.y() + logo_->fontMetrics().height();
  return QRect(at.rule.x(), at.rule.y(), logo_->width() - 2 * at.rule.x(), bottom - at.rule.y());
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != logo_ || !SupportActive()) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::MouseMove) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // The arrow has to be set again outside the rectangle, or the hand would stay once shown.
    logo_->setCursor(SupportRect().contains(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  } else if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The link acts on the release of the left button, and only where the button is let go counts.
    if (mouse->button() == Qt::LeftButton && SupportRect().contains(mouse->position().toPoint())) {
      open_address(support_address_);
      // The click is used up here; moves and other releases go on to the base class and the logo.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tbk

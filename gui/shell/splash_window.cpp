/*
 * Shows a start-up picture in a frameless window that stays on top, painting it at once and
 * computing how much longer it must remain. A null picture is replaced by one drawn in code.
 */
#include "gui/shell/splash_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace tbk {

CSplashWnd::CSplashWnd(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("CSplashWnd");
  setCursor(Qt::ArrowCursor);
  // Closing only hides the window; the object stays with its owner.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

QPixmap CSplashWnd::ProductPicture() {
  QPixmap picture(400, 300);
  picture.fill(QColor(0x84, 0x82, 0x84));
  QPainter p(&picture);
  p.fillRect(QRect(0, 0, 400, 210), QColor(0, 0, 128));
  QFont title("DejaVu Sans", 36, QFont::Bold);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 60, 400, 80), Qt::AlignCenter, "TARBEK 11");
  p.setFont(QFont("DejaVu Sans", 11));
  p.drawText(QRect(0, 140, 400, 30), Qt::AlignCenter, "Econometric analysis");
  p.setPen(Qt::black);
  p.drawText(QRect(0, 225, 400, 24), Qt::AlignCenter, "Pellmark, Inc.");
  return picture;
}

bool CSplashWnd::Create(const QPixmap& picture) {
  picture_ = picture.isNull() ? ProductPicture() : picture;
  if (picture_.isNull()) return false;
  // One extra pixel on each side holds the border, so a 400 by 300 picture gives a 402 by 302
  // window.
  setFixedSize(picture_.size() + QSize(2, 2));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  // Paints now, without waiting for an event loop that start-up may not have reached.
  repaint();
  return true;
}

void CSplashWnd::Hide() {
  close();
  if (parentWidget() != nullptr) parentWidget()->update();
}

int CSplashWnd::RemainingMilliseconds(qint64 elapsed) {
  // 1200 elapsed leaves 1800, and 5000 leaves 0.
  return static_cast<int>(std::clamp<qint64>(kShownMilliseconds - elapsed, 0, kShownMilliseconds));
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  // A one-pixel outline reaches one pixel past its rectangle, hence the shrink.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawPixmap(1, 1, picture_);
}

}  // namespace tbk

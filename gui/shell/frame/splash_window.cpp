/*
 * Paints two small product windows: a frameless pop-up that holds one picture, and a panel that
 * draws either two cuts of the product's picture or three lines of text. Create() must find a
 * picture before anything shows, and the copy it keeps serves the later paints.
 * RemainingMilliseconds() only works out a wait; the waiting is left to the caller.
 */
#include "gui/shell/frame/splash_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace tbk {

CSplashWnd::CSplashWnd(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("CSplashWnd");
  setCursor(Qt::ArrowCursor);
  // The close() in Hide() must leave the object alive, because Hide() still asks for its parent
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

QPixmap CSplashWnd::ProductPicture() {
  return QPixmap(":/res/splash.png");
}

bool CSplashWnd::Create(const QPixmap& picture) {
  picture_ = picture.isNull() ? ProductPicture() : picture;
  if (picture_.isNull()) return false;
  // One pixel of border on each side: a 400 x 300 picture gives a 402 x 302 window, and
  // paintEvent() draws the picture at (1, 1).
  setFixedSize(picture_.size() + QSize(2, 2));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  show();
  // Paints at once, where update() would wait for an event loop that start-up code may not have
  // reached.
  repaint();
  return true;
}

void CSplashWnd::Hide() {
  close();
  if (parentWidget() != nullptr) parentWidget()->update();
}

int CSplashWnd::RemainingMilliseconds(qint64 elapsed) {
  // 1200 ms elapsed leaves 1800, 3500 leaves 0, and a negative time leaves the full 3000. Clamping
  // in 64 bits first keeps the cast to int from overflowing.
  return static_cast<int>(std::clamp<qint64>(kShownMilliseconds - elapsed, 0, kShownMilliseconds));
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  // A one-pixel pen draws one pixel beyond the rectangle's width and height, so without the -1 the
  // right and bottom edges would fall outside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawPixmap(1, 1, picture_);
}

CLogoWnd::CLogoWnd(QWidget* parent) : QWidget(parent) {
  setObjectName("CLogoWnd");
  setAutoFillBackground(true);
  QPalette face = palette();
  // The automatic background fill uses the Window role, so the button colour has to be put there.
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
}

QString CLogoWnd::ProductLine() {
  return "TARBEK 11";
}

QString CLogoWnd::RuleLine() {
  return QString(39, '_');
}

QString CLogoWnd::VersionLine() {
  return "Version: 11, Sep 7, 2016";
}

// The points are the tops of the lines; paintEvent() adds the ascent to reach each baseline. A
// client 180 high at (0, 0) gives h = 20 and y = 13, so the lines start at 13, 34 and 57.
CLogoWnd::TextPlaces CLogoWnd::Places(const QRect& client) {
  const int h = client.height() / 9;
  const int y = client.top() + client.height() / 18 + 3;
  return {QPoint(client.left() + 90, y), QPoint(client.left() + 10, y + h + 1),
          QPoint(client.left() + 10, y + h + 1 + h + 3)};
}

void CLogoWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect client = rect();
  if (show_bitmaps_ != 0) {
    // Two pictures of the product, 84 x 120 at the left and 85 x 120 at the right.
    const QPixmap picture = CSplashWnd::ProductPicture();
    p.drawPixmap(QRect(0, 0, 84, 120), picture, QRect(0, 0, 84, 120));
    // QRect::right() is the last pixel inside, hence the + 1: a client 300 wide puts this cut at x
    // = 215.
    p.drawPixmap(QRect(client.right() + 1 - 85, 0, 85, 120), picture, QRect(315, 0, 85, 120));
    return;
  }
  const TextPlaces at = Places(client);
  QFont title = font();
  title.setBold(true);
  title.setPixelSize(std::max(10, client.height() / 9));
  p.setFont(title);
  const int ascent = p.fontMetrics().ascent();
  // Raised: white above, black below, grey on top.
  p.setPen(Qt::white);
  p.drawText(at.product + QPoint(0, ascent - 1), ProductLine());
  p.setPen(Qt::black);
  p.drawText(at.product + QPoint(1, ascent + 1), ProductLine());
  p.setPen(QColor(0x84, 0x82, 0x84));
  p.drawText(at.product + QPoint(0, ascent), ProductLine());
  p.setFont(font());
  p.setPen(Qt::black);
  const int line_ascent = p.fontMetrics().ascent();
  p.drawText(at.rule + QPoint(0, line_ascent), RuleLine());
  p.drawText(at.version + QPoint(0, line_ascent), VersionLine());
}

}  // namespace tbk

/*
 * Draws a ring of dots that seems to turn, and keeps it at the right end of a status bar pane. A
 * timer advances the frame number and asks for a repaint, and each paint draws its frame afresh,
 * so no pictures are stored. The status bar moves its one animation into the attached pane and
 * follows that pane's size through an event filter.
 */
#include "gui/shell/frame/status_animation.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace tbk {

namespace {

constexpr int kAnimationId = 423;
constexpr int kPaneInset = 4;

}  // namespace

CAnimateCtrl::CAnimateCtrl(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(kAnimationId));
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kSize, kSize);
  timer_.setInterval(kFrameMilliseconds);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % kFrames;
    update();
  });
}

QPixmap CAnimateCtrl::Frame(int n) {
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < kFrames; ++i) {
    // Subtracting a quarter turn puts dot 0 at the top. As y grows downwards the dots run
    // clockwise, with dot 2 at the right, at (9.3, 5.5).
    const double angle = 2 * std::numbers::pi * i / kFrames - std::numbers::pi / 2;
    const QPointF centre(5.5 + 3.8 * std::cos(angle), 5.5 + 3.8 * std::sin(angle));
    // The lit dot and the two behind it fading.
    const int behind = (n - i + kFrames) % kFrames;
    // Adding kFrames before the remainder keeps behind from going negative: in frame 0, dot 7
    // gives (0 - 7 + 8) % 8 = 1, the first fading dot.
    const QColor colour = behind == 0   ? QColor(0, 0, 160)
                          : behind == 1 ? QColor(80, 80, 200)
                          : behind == 2 ? QColor(150, 150, 220)
                                        : QColor(200, 200, 200);
    p.setBrush(colour);
    p.drawEllipse(centre, 1.4, 1.4);
  }
  return picture;
}

void CAnimateCtrl::Play() {
  frame_ = 0;
  update();
  timer_.start();
}

void CAnimateCtrl::Stop() {
  timer_.stop();
}

void CAnimateCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, Frame(frame_));
}

CStatusBarEx::CStatusBarEx(QWidget* parent) : QStatusBar(parent) {
  animation_ = new CAnimateCtrl(this);
  animation_->hide();
}

void CStatusBarEx::AttachAnimation(QWidget* pane) {
  if (pane_ != nullptr) pane_->removeEventFilter(this);
  pane_ = pane;
  // The pane becomes the Qt parent and would delete the animation along with itself; attaching
  // nullptr first brings the animation back to the status bar.
  animation_->setParent(pane != nullptr ? pane : static_cast<QWidget*>(this));
  animation_->hide();
  if (pane_ != nullptr) pane_->installEventFilter(this);
  PlaceAnimation();
}

void CStatusBarEx::PlaceAnimation() {
  if (pane_ == nullptr) return;
  // In a pane 200 wide the animation starts at x = 185 and ends 4 pixels short of the edge.
  animation_->move(pane_->width() - kPaneInset - CAnimateCtrl::kSize, kPaneInset);
  animation_->raise();
}

bool CStatusBarEx::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pane_ && event->type() == QEvent::Resize) PlaceAnimation();
  return QStatusBar::eventFilter(watched, event);
}

void CStatusBarEx::StartAnimation() {
  PlaceAnimation();
  animation_->Play();
  animation_->show();
}

void CStatusBarEx::StopAnimation() {
  animation_->hide();
  animation_->Stop();
}

void CStatusBarEx::PauseAnimation(bool pause) {
  // Resuming goes through Play(), so the ring starts again at frame 0. An animation hidden by
  // StopAnimation() is not set going by the end of a pause.
  if (pause)
    animation_->Stop();
  else if (!animation_->isHidden())
    animation_->Play();
}

}  // namespace tbk

// The busy animation of the main frame's status bar: a small picture of our own (a ring of
// eight dots, one lit, going round), played by a timer while an asynchronous run goes on.
// CStatusBarEx is the status bar that carries it inside the run pane's right end.
#pragma once

#include <QStatusBar>
#include <QTimer>

namespace tbk {

// An animation control: frames of an 11 x 11 picture, shown one after another by a timer.
class CAnimateCtrl : public QWidget {
 public:
  static constexpr int kFrames = 8;
  static constexpr int kSize = 11;
  static constexpr int kFrameMilliseconds = 100;

  explicit CAnimateCtrl(QWidget* parent = nullptr);
  // Plays from the first frame to the last, repeating without end.
  void Play();
  // Stops at the frame shown.
  void Stop();
  bool IsPlaying() const { return timer_.isActive(); }
  int frame() const { return frame_; }
  // Frame n of the picture.
  static QPixmap Frame(int n);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int frame_ = 0;
};

class CStatusBarEx : public QStatusBar {
 public:
  explicit CStatusBarEx(QWidget* parent = nullptr);
  // Puts the animation in pane (the run pane): 11 x 11 pixels, 4 from the top, its right edge 4
  // pixels left of the pane's right edge; it follows the pane's size.
  void AttachAnimation(QWidget* pane);
  // Shows the animation and plays it (asynchronous runs).
  void StartAnimation();
  // Hides and stops it (the end of all passes).
  void StopAnimation();
  // Pause stops the picture without hiding it; otherwise it plays on.
  void PauseAnimation(bool pause);
  CAnimateCtrl* animation() const { return animation_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceAnimation();
  CAnimateCtrl* animation_ = nullptr;
  QWidget* pane_ = nullptr;
};

}  // namespace tbk

// CSplashWnd: the product picture shown during start-up, a pop-up with a thin border two pixels
// larger than the picture, centred on the screen. The application keeps it at least three
// seconds after the command line was read.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace tbk {

class CSplashWnd : public QWidget {
 public:
  // The time the splash window stays at least, from the reading of the command line.
  static constexpr int kShownMilliseconds = 3000;

  explicit CSplashWnd(QWidget* parent);
  // Shows the picture (the product's own when picture is null); false when there is none.
  bool Create(const QPixmap& picture = {});
  // Closes the window.
  void Hide();
  const QPixmap& picture() const { return picture_; }

  // How long the window must still stay when elapsed milliseconds have passed.
  static int RemainingMilliseconds(qint64 elapsed);
  // The product's picture.
  static QPixmap ProductPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace tbk

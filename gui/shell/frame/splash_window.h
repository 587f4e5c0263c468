// CSplashWnd: the product picture (res/splash.png) shown during start-up, a pop-up with a thin
// border two pixels larger than the picture, centred on the screen. The application keeps it at
// least three seconds after the command line was read. CLogoWnd: the product's name and version
// painted inside the About box.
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
  // The product's picture (null when the application's pictures are missing).
  static QPixmap ProductPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

class CLogoWnd : public QWidget {
 public:
  explicit CLogoWnd(QWidget* parent = nullptr);
  // The About box shows two pictures instead of the texts.
  void set_show_bitmaps(int on) { show_bitmaps_ = on; }

  // The product line, drawn raised; the rule of 39 underscores; the version line.
  static QString ProductLine();
  static QString RuleLine();
  static QString VersionLine();
  // Where the texts go in a client area of that size: the product line's baseline point (its
  // grey pass), the rule's and the version line's.
  struct TextPlaces {
    QPoint product, rule, version;
  };
  static TextPlaces Places(const QRect& client);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int show_bitmaps_ = 0;
};

}  // namespace tbk

// The QPainter canvas keeps the drawing interface's rules, read back from the pixels of a
// small image: boxes leave out their right and bottom edges, a line leaves out its end point,
// wide pens draw solid, and texts stand by their anchor as aligned.
#include "gui/plots/qt_canvas.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <functional>

#include "gui/plots/plot_image.h"

namespace tbk::plots {
namespace TBK_TEST_FILE {

constexpr Rgb kBlack{0, 0, 0};

QImage Paint(int w, int h, const std::function<void(PlotCanvas&)>& draw) {
  EnsurePictureApplication();
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QPainterCanvas canvas(painter, false);
  draw(canvas);
  painter.end();
  return image;
}

bool White(const QImage& image, int x, int y) {
  return image.pixel(x, y) == qRgb(255, 255, 255);
}

// The box of the pixels that are not white.
QRect Inked(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!White(image, x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(QPainterCanvas, ShapesAndLinesLeaveOutTheirFarEdges) {
  const QImage image = Paint(60, 60, [](PlotCanvas& c) {
    c.FillRect(2, 2, 10, 10, Rgb{255, 0, 0});
    c.SelectPen(CanvasPen{1, PenStyle::kSolid, kBlack});
    c.Line(0, 20, 10, 20);
    c.SelectBrush(CanvasBrush{BrushKind::kSolid, Rgb{0, 0, 255}, Hatch::kHorizontal});
    c.Rectangle(20, 0, 30, 10);
    c.Circle(45, 45, 5);
  });
  EXPECT_EQ(image.pixel(9, 9), qRgb(255, 0, 0));
  EXPECT_TRUE(White(image, 10, 10));
  EXPECT_EQ(image.pixel(9, 20), qRgb(0, 0, 0));
  EXPECT_TRUE(White(image, 10, 20));
  EXPECT_EQ(image.pixel(20, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(29, 9), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(25, 5), qRgb(0, 0, 255));
  EXPECT_TRUE(White(image, 30, 5));
  EXPECT_TRUE(White(image, 25, 10));
  // The circle of radius 5 lies within (40, 40)..(50, 50), the far edges left out.
  QImage circle = image.copy(35, 35, 25, 25);
  EXPECT_EQ(Inked(circle), QRect(5, 5, 10, 10));
}

TEST(QPainterCanvas, WidePensDrawSolidAndDotsHaveGaps) {
  const QImage image = Paint(60, 20, [](PlotCanvas& c) {
    c.SelectPen(CanvasPen{2, PenStyle::kDash, kBlack});
    c.Line(0, 5, 59, 5);
    c.SelectPen(CanvasPen{1, PenStyle::kDot, kBlack});
    c.Line(0, 15, 59, 15);
  });
  int solid = 0, dotted = 0;
  for (int x = 2; x < 56; ++x) {
    solid += White(image, x, 5) ? 0 : 1;
    dotted += White(image, x, 15) ? 0 : 1;
  }
  EXPECT_EQ(solid, 54);
  EXPECT_GT(dotted, 20);
  EXPECT_LT(dotted, 34);
}

TEST(QPainterCanvas, TextsStandByTheirAnchor) {
  const struct {
    HAlign h;
    VAlign v;
  } cases[] = {{HAlign::kLeft, VAlign::kTop},
               {HAlign::kRight, VAlign::kBottom},
               {HAlign::kCentre, VAlign::kBaseline}};
  for (const auto& c : cases) {
    const QImage image = Paint(200, 80, [&](PlotCanvas& canvas) {
      canvas.SelectFont(CanvasFont{20, 700, 0, 34, 0});
      canvas.SetTextAlign(c.h, c.v);
      canvas.TextOut(100, 40, "Hxgp");
    });
    const QRect ink = Inked(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.height(), 20) << "the cell height holds ascent and descent";
    if (c.h == HAlign::kLeft) {
      EXPECT_GE(ink.left(), 100);
    }
    if (c.h == HAlign::kRight) {
      EXPECT_LT(ink.right(), 100);
    }
    if (c.h == HAlign::kCentre) {
      EXPECT_LE(std::abs(ink.center().x() - 100), 3);
    }
    if (c.v == VAlign::kTop) {
      EXPECT_GE(ink.top(), 40);
    }
    if (c.v == VAlign::kBottom) {
      EXPECT_LT(ink.bottom(), 40);
    }
    // On the baseline the descenders of x, g and p hang below it.
    if (c.v == VAlign::kBaseline) {
      EXPECT_TRUE(ink.top() < 40 && ink.bottom() > 40);
    }
  }
  // Escapement 900: the text runs upwards from its anchor.
  const QImage up = Paint(80, 200, [](PlotCanvas& canvas) {
    canvas.SelectFont(CanvasFont{20, 700, 900, 34, 0});
    canvas.SetTextAlign(HAlign::kLeft, VAlign::kBaseline);
    canvas.TextOut(40, 150, "Vertical");
  });
  const QRect ink = Inked(up);
  EXPECT_GT(ink.height(), ink.width() * 2);
  EXPECT_LE(ink.bottom(), 150);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::plots

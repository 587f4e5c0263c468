// The pictures compared pixel for pixel with tests/plots/reference/: the plots of
// reference_plots.tbk and reference_layouts.tbk as tarbek-run writes them (--plot-plain-text,
// 800 x 600), and the confidence bands and coloured cells drawn from requests built here. On a
// difference the actual picture and a difference image (the differing pixels red on grey)
// are written to plot-differences/ in the build folder and the test fails.
// make_reference_images.sh makes the references again (TBK_WRITE_PLOT_REFERENCES names the
// folder to write them to); a reference changes only through it, and is looked at by eye.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/plots/plot_image.h"
#include "tests/plots/reference_requests_support.h"

namespace tbk::plots {
namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

const fs::path kReferenceFolder = fs::path(TBK_SOURCE_DIR) / "tests/plots/reference";

// The folder that references are written to instead of compared with, or "".
std::string WriteFolder() {
  const char* folder = std::getenv("TBK_WRITE_PLOT_REFERENCES");
  return folder != nullptr ? folder : "";
}

// Compares the picture with its reference; on a difference writes the actual picture and the
// difference image beside the test output and says how many pixels differ.
void ExpectEqualsReference(const QImage& actual, const std::string& name) {
  if (!WriteFolder().empty()) {
    ASSERT_TRUE(actual.save(QString::fromStdString((fs::path(WriteFolder()) / name).string())));
    return;
  }
  const QImage reference(QString::fromStdString((kReferenceFolder / name).string()));
  ASSERT_FALSE(reference.isNull()) << "no reference picture " << name;
  ASSERT_EQ(actual.size(), reference.size()) << name;
  QImage difference(actual.size(), QImage::Format_RGB32);
  long long differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y), b = reference.pixel(x, y);
      const bool same = qRed(a) == qRed(b) && qGreen(a) == qGreen(b) && qBlue(a) == qBlue(b);
      if (!same) ++differing;
      difference.setPixel(x, y,
                          same ? qRgb(qGray(b) / 2 + 100, qGray(b) / 2 + 100, qGray(b) / 2 + 100)
                               : qRgb(255, 0, 0));
    }
  }
  if (differing == 0) return;
  const fs::path out = fs::path(TBK_BINARY_DIR) / "plot-differences";
  fs::create_directories(out);
  const std::string stem = fs::path(name).stem().string();
  actual.save(QString::fromStdString((out / (stem + "_actual.png")).string()));
  difference.save(QString::fromStdString((out / (stem + "_difference.png")).string()));
  ADD_FAILURE() << name << ": " << differing << " pixels differ from the reference; see "
                << out.string();
}

TEST(ReferenceImages, ConfidenceBands) {
  for (const int style : {1, 2}) {
    CPlotRequest r = BandRequest(style);
    ExpectEqualsReference(DrawPlotImage(r, 800, 600, false),
                          style == 1 ? "band_filled.png" : "band_error_bars.png");
  }
}

// The pictures tarbek-run writes for a command file of this folder (800 x 600), each equal to
// its reference; no picture beyond the count.
void ExpectRunnersPicturesEqualReferences(const std::string& script, int count) {
  const std::string stem = fs::path(script).stem().string();
  const fs::path work =
      fs::temp_directory_path() / ("tbk_plots_" + stem + "_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "tmp");
  fs::create_directories(work / "pictures");
  const std::string command =
      "cd '" + std::string(TBK_SOURCE_DIR) + "/tests/plots' && SOURCE_DATE_EPOCH=0 TMPDIR='" +
      (work / "tmp").string() + "' '" + TBK_RUN_PATH + "' " + script +
      " --plot-plain-text --plots '" + (work / "pictures").string() + "' > '" +
      (work / "output").string() + "' 2> '" + (work / "errors").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::is_empty(work / "tmp"));
  auto name_of = [&](int n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_plot%02d.png", stem.c_str(), n);
    return std::string(name);
  };
  for (int n = 1; n <= count; ++n) {
    const std::string name = name_of(n);
    const QImage image(QString::fromStdString((work / "pictures" / name).string()));
    ASSERT_FALSE(image.isNull()) << name << " was not written";
    EXPECT_EQ(image.width(), 800);
    EXPECT_EQ(image.height(), 600);
    ExpectEqualsReference(image.convertToFormat(QImage::Format_RGB32), name);
  }
  EXPECT_FALSE(fs::exists(work / "pictures" / name_of(count + 1)));
  fs::remove_all(work);
}

// tarbek-run on reference_plots.tbk: eight PLOT commands, eight 800 x 600 pictures equal to
// the references.
TEST(ReferenceImages, TheRunnersPicturesOfPlotCommands) {
  ExpectRunnersPicturesEqualReferences("reference_plots.tbk", 8);
}

// reference_layouts.tbk: a scatter-plot matrix, two X-Y pairs, a list plot of bars and box
// plots with their key.
TEST(ReferenceImages, TheRunnersPicturesOfMatricesPairsListsAndBoxes) {
  ExpectRunnersPicturesEqualReferences("reference_layouts.tbk", 4);
}

// Coloured cells drawn from a request built here (CPLOT's own picture is among the results'):
// a 12 x 9 grid of cells whose class grows with the distance from the centre, with the key of
// the classes' ranges.
TEST(ReferenceImages, ColourCells) {
  CPlotRequest r = ColourCellsRequest();
  ExpectEqualsReference(DrawPlotImage(r, 800, 600, false), "colour_cells.png");
}

// tarbek-run on reference_histograms.tbk: whole numbers in integer bins, groups side by side,
// stacked parts, intervals with a normal curve and the box overlay, five pictures equal to
// the references.
TEST(ReferenceImages, TheRunnersPicturesOfHistograms) {
  ExpectRunnersPicturesEqualReferences("reference_histograms.tbk", 5);
}

// reference_results.tbk: the residual plot of a regression, the CUSUM and CUSUM-of-squares
// plots, a normal quantile plot, the contour plot of a function with its key, and the
// product-limit hazard and survival functions.
TEST(ReferenceImages, TheRunnersPicturesOfResults) {
  ExpectRunnersPicturesEqualReferences("reference_results.tbk", 7);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::plots

// tarbek-run's plot pictures, drawn by gui/plots.
#include "apps/tarbek-run/plot_pictures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gui/plots/plot_drawing.h"
#include "gui/plots/plot_image.h"
#include "platform/recio/units.h"

namespace tbk {

// Numbers the plots of a run and writes their pictures to files, reporting on standard error.
// PictureStem and ParsePictureSize turn texts into a file stem and a size. Write first updates the
// counters that supply the title numbers and the file name, then rules out plots it can't draw and
// paths it must not replace, and only then draws. A refused path or a failed picture sets failed_,
// which stops later pictures while the counting goes on. WriteBoxes follows a successful PNG when
// asked for.
std::string PictureStem(const std::string& command_file) {
  if (command_file == "-") return "stdin";
  const std::string stem = std::filesystem::path(command_file).stem().string();
  // An empty name, or one that ends in a folder separator, has no stem.
  return stem.empty() ? "plots" : stem;
}

// The size is split at the first x, so 800x600x2 fails on its second part, 600x2. The outputs may
// be changed even when the result is false: 800x5 leaves width 800 and height 5.
bool ParsePictureSize(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  auto number = [](const std::string& s, int& out) {
    // Five digits are enough for 10000 and keep atoi far from overflow; signs and spaces are
    // refused as non-digits.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::atoi(s.c_str());
    return out >= 16 && out <= 10000;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

void PlotPictureWriter::Write(const CPlotRequest& request) {
  // Counting comes before the early returns, so file numbers follow the run's plots: if plot 2 is
  // not drawn, plot 3 is still _plot03.
  ++plots_;
  if (request.kind == kHistogramPlotKind) ++histograms_;
  if (request.settings.box_colour_mode != 0 && request.settings.row_labels == 0 &&
      request.kind != kHistogramPlotKind)
    ++box_plots_;
  if (request.settings.function_plot == 1) ++function_plots_;
  if (options_.format == PlotPictureFormat::kNone || failed_) return;
  plots::PlotTitleNumbers numbers;
  numbers.document = plots_;
  numbers.histogram = histograms_;
  numbers.box_plot = box_plots_;
  numbers.function_plot = function_plots_;
  const std::string title = plots::PlotWindowTitle(request, plots::TitleFlagsOf(request), numbers);
  const std::string undrawn = plots::UndrawnPlotForm(request);
  if (!undrawn.empty()) {
    std::fprintf(stderr,
                 "tarbek-run: plot %d (%s) has no picture: %s are not drawn in this version\n",
                 plots_, title.c_str(), undrawn.c_str());
    // failed_ stays false here, so a form that can't be drawn doesn't stop the pictures of later
    // plots.
    return;
  }
  plots::PictureFormat format = plots::PictureFormat::kPng;
  const char* ending = "png";
  if (options_.format == PlotPictureFormat::kPdf) {
    format = plots::PictureFormat::kPdf;
    ending = "pdf";
  } else if (options_.format == PlotPictureFormat::kMetafile) {
    format = plots::PictureFormat::kMetafile;
    ending = "wmf";
  } else if (options_.format == PlotPictureFormat::kBitmap) {
    format = plots::PictureFormat::kBitmap;
    ending = "bmp";
  }
  char name[32];
  // The number has at least two digits: plot 7 gives _plot07.png and plot 123 gives _plot123.png.
  std::snprintf(name, sizeof name, "_plot%02d.%s", plots_, ending);
  const std::filesystem::path folder = options_.folder.empty() ? "." : options_.folder;
  const std::string path = (folder / (options_.stem + name)).string();
  // This test must come before WritePlotPicture, which would already have replaced the file.
  if (recio::IsProtectedFile(path) || recio::IsReservedForReading(path)) {
    std::fprintf(stderr,
                 "tarbek-run: the plot picture %s would replace a file the run reads; no "
                 "further pictures are written\n",
                 path.c_str());
    failed_ = true;
    return;
  }
  CPlotRequest copy = request;  // drawing changes the settings copy's legend words
  const std::string error = plots::WritePlotPicture(copy, path, format, options_.width,
                                                    options_.height, options_.text_antialiasing);
  if (!error.empty()) {
    std::fprintf(
        stderr,
        "tarbek-run: cannot write the plot picture %s: %s; no further pictures are written\n",
        path.c_str(), error.c_str());
    failed_ = true;
    return;
  }
  std::fprintf(stderr, "tarbek-run: wrote %s (%s)\n", path.c_str(), title.c_str());
  const std::string boxes = std::filesystem::path(path).replace_extension(".boxes").string();
  if (options_.boxes && format == plots::PictureFormat::kPng && !recio::IsProtectedFile(boxes) &&
      !recio::IsReservedForReading(boxes))
    WriteBoxes(request, boxes);
}

// One line for each thing drawn: its kind, box (a line: its two ends), colour, pen width
// and pen colour, escapement and, for a text, "|" and the text. The first line gives the
// picture's size and the plot's kind and layout.
void PlotPictureWriter::WriteBoxes(const CPlotRequest& request, const std::string& path) {
  // Drawing alters its request, so this second drawing starts from a fresh copy of the original,
  // with the same size and antialiasing as the picture.
  CPlotRequest copy = request;
  std::vector<plots::DrawnItem> record;
  plots::DrawPlotImage(copy, options_.width, options_.height, options_.text_antialiasing, &record);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "size %d %d kind %d layout %d\n", options_.width, options_.height, request.kind,
               request.layout);
  for (const plots::DrawnItem& d : record) {
    std::fprintf(f, "%c %d %d %d %d %d %d %d %d %d %d %d %d", d.kind, d.box.left, d.box.top,
                 d.box.right, d.box.bottom, d.colour.red, d.colour.green, d.colour.blue,
                 d.pen_width, d.pen_colour.red, d.pen_colour.green, d.pen_colour.blue,
                 d.escapement);
    // The text comes last on its line, so spaces within it can't be mistaken for field breaks.
    if (d.kind == 't') std::fprintf(f, "|%s", d.text.c_str());
    std::fputc('\n', f);
  }
  std::fclose(f);
}

}  // namespace tbk

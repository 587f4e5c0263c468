// The pictures tarbek-run writes of the run's plots: each plot drawn into a W x H image and
// saved as <stem>_plotNN.png (or a one-page PDF, <stem>_plotNN.pdf, a placeable metafile,
// <stem>_plotNN.wmf, or a bitmap, <stem>_plotNN.bmp) in the pictures folder,
// NN counting the run's plots from 01. One line on standard error names each file written.
// The first file that cannot be written ends the pictures with one message; the run goes on
// and ends with status 1.
#pragma once

#include <memory>
#include <string>

#include "fsrc/core/records/plot_request.h"

namespace tbk {

enum class PlotPictureFormat { kPng, kPdf, kMetafile, kBitmap, kNone };

struct PlotPictureOptions {
  std::string folder;  // "" the current folder
  std::string stem;    // the command file's name without its extension ("stdin" for -)
  PlotPictureFormat format = PlotPictureFormat::kPng;
  int width = 800;
  int height = 600;
  bool text_antialiasing = true;  // off: texts as plain pixels, the same on every machine
  bool boxes = false;             // with PNG pictures: <stem>_plotNN.boxes, what each picture drew
};

class PlotPictureWriter {
 public:
  explicit PlotPictureWriter(PlotPictureOptions options) : options_(std::move(options)) {}
  // Draws and writes the picture of the run's next plot.
  void Write(const CPlotRequest& request);
  bool failed() const { return failed_; }

 private:
  void WriteBoxes(const CPlotRequest& request, const std::string& path);
  PlotPictureOptions options_;
  int plots_ = 0;
  int histograms_ = 0;
  int box_plots_ = 0;
  int function_plots_ = 0;
  bool failed_ = false;
};

// The stem of the pictures of a command file: its name without folder and extension.
std::string PictureStem(const std::string& command_file);

// Reads "WxH" (each 16 to 10000); false when the text is no such size.
bool ParsePictureSize(const std::string& text, int& width, int& height);

}  // namespace tbk

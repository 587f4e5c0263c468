// Plot pictures in memory and in files: the image of a request at a size (filled white
// first, then drawn), and the picture files (PNG images, one-page PDFs of 4 x 3 inches,
// Windows bitmaps and placeable metafiles of 4 x 3 inches). Qt needs its application object before
// it draws text; the first picture starts one on the offscreen platform, so no display is needed.
#pragma once

#include <QtGui/QImage>
#include <string>

#include <vector>

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"

namespace tbk::plots {

// Starts the QGuiApplication on the offscreen platform unless one is running.
void EnsurePictureApplication();

// The request drawn into a w x h image filled white first; what was drawn is kept in the
// record when one is given.
QImage DrawPlotImage(CPlotRequest& request, int width, int height, bool text_antialiasing,
                     std::vector<DrawnItem>* record = nullptr);

enum class PictureFormat { kPng, kPdf, kBitmap, kMetafile };

// The format a file name asks for by its ending, in any case: ".bmp" a bitmap, ".png" a PNG,
// ".pdf" a PDF, any other ending (or none) a metafile.
PictureFormat PictureFormatOfName(const std::string& path);

// Writes the request as a picture file; "" when written, else the reason it was not. The
// size is the image's (PNG, bitmap); a PDF page and a metafile have their fixed size.
std::string WritePlotPicture(CPlotRequest& request, const std::string& path, PictureFormat format,
                             int width, int height, bool text_antialiasing = true);

}  // namespace tbk::plots

// Plot pictures through the QPainter canvas.
#include "gui/plots/plot_image.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QMarginsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/plots/bitmap_file.h"
#include "gui/plots/metafile_canvas.h"
#include "gui/plots/plot_drawing.h"
#include "gui/plots/qt_canvas.h"

namespace tbk::plots {

namespace {

// The PDF page: 4 x 3 inches at 1000 units an inch, the metafile's 4000 x 3000 picture.
constexpr int kPdfUnitsPerInch = 1000;
constexpr int kPdfWidth = 4000;
constexpr int kPdfHeight = 3000;

}  // namespace

namespace {

// Qt's notes about the offscreen session (no runtime folder of a desktop session) are no
// concern of a batch run; everything else goes to standard error as Qt writes it.
QtMessageHandler PreviousMessageHandler = nullptr;
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QStringLiteral("QStandardPaths:"))) return;
  if (PreviousMessageHandler != nullptr) PreviousMessageHandler(type, context, text);
}

// Without a desktop session Qt would make a runtime folder of its own in the temporary
// folder and leave it there; the pictures get one that is removed when the program ends.
std::string& RuntimeFolder() {
  static std::string folder;
  return folder;
}
void RemoveRuntimeFolder() {
  std::error_code ec;
  if (!RuntimeFolder().empty()) std::filesystem::remove_all(RuntimeFolder(), ec);
}
void ProvideRuntimeFolder() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given != nullptr && *given != '\0') return;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tbkqtXXXXXX";
  if (mkdtemp(path.data()) == nullptr) return;
  RuntimeFolder() = path;
  std::atexit(RemoveRuntimeFolder);
  qputenv("XDG_RUNTIME_DIR", QByteArray(path.c_str()));
}

}  // namespace

void EnsurePictureApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  PreviousMessageHandler = qInstallMessageHandler(FilterQtMessages);
  ProvideRuntimeFolder();
  // The platform is fixed before the application starts; it lives until the process ends.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tarbek";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

PictureFormat PictureFormatOfName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return PictureFormat::kMetafile;
  const QString ending = QString::fromLocal8Bit(name.substr(dot).c_str()).toLower();
  if (ending == QLatin1String(".bmp")) return PictureFormat::kBitmap;
  if (ending == QLatin1String(".png")) return PictureFormat::kPng;
  if (ending == QLatin1String(".pdf")) return PictureFormat::kPdf;
  return PictureFormat::kMetafile;
}

namespace {

std::string NoMemory(int width, int height) {
  return "no memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels";
}

}  // namespace

QImage DrawPlotImage(CPlotRequest& request, int width, int height, bool text_antialiasing,
                     std::vector<DrawnItem>* record) {
  EnsurePictureApplication();
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return image;  // no memory for the picture
  image.fill(Qt::white);
  QPainter painter(&image);
  QPainterCanvas canvas(painter, text_antialiasing);
  canvas.KeepRecord(record);
  Draw(request, canvas, CanvasRect{0, 0, width, height});
  painter.end();
  return image;
}

std::string WritePlotPicture(CPlotRequest& request, const std::string& path, PictureFormat format,
                             int width, int height, bool text_antialiasing) {
  EnsurePictureApplication();
  const QString name = QString::fromLocal8Bit(path.c_str());
  if (format == PictureFormat::kMetafile) return WritePictureBytes(path, DrawPlotMetafile(request));
  if (format == PictureFormat::kBitmap) {
    const QImage image = DrawPlotImage(request, width, height, text_antialiasing);
    if (image.isNull()) return NoMemory(width, height);
    return WriteBitmapFile(path, image);
  }
  if (format == PictureFormat::kPng) {
    const QImage image = DrawPlotImage(request, width, height, text_antialiasing);
    if (image.isNull()) return NoMemory(width, height);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return file.errorString().toStdString();
    if (!image.save(&file, "PNG")) {
      const std::string reason = file.errorString().toStdString();
      file.close();
      file.remove();  // the half-written picture is ours
      return reason.empty() ? "the image could not be written" : reason;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) return file.errorString().toStdString();
    return "";
  }
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return file.errorString().toStdString();
  {
    QPdfWriter pdf(&file);
    pdf.setResolution(kPdfUnitsPerInch);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(4.0, 3.0), QPageSize::Inch),
                                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    pdf.setCreator(QStringLiteral("Tarbek"));
    QPainter painter;
    if (!painter.begin(&pdf)) return "the PDF page could not be started";
    QPainterCanvas canvas(painter, text_antialiasing);
    Draw(request, canvas, CanvasRect{0, 0, kPdfWidth, kPdfHeight});
    painter.end();
  }
  file.close();
  if (file.error() != QFileDevice::NoError) return file.errorString().toStdString();
  return "";
}

}  // namespace tbk::plots

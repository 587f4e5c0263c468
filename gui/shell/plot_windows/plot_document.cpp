/*
 * Gives each plot request a numbered title and a document that draws it, saves it as a picture and
 * asks about changes on closing. The template hands the request to a new document, and the
 * document to a new frame in the window area. The title counters are shared by all documents of
 * the program, so a title depends on what was opened before. Saving picks the format from the file
 * name and the size from the document or, failing that, its view.
 */
#include "gui/shell/plot_windows/plot_document.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>

#include "gui/plots/metafile_canvas.h"
#include "gui/plots/plot_image.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/doc_template.h"
#include "gui/shell/plot_windows/plot_view.h"

namespace tbk {

namespace {

// The numbers the titles count with: every plot document, and the box and function plots
// (the histograms carry the engine's number in their request).
struct PlotNumbers {
  int documents = 0;
  int histograms = 0;
  int box_plots = 0;
  int function_plots = 0;
};

PlotNumbers& Numbers() {
  static PlotNumbers numbers;
  return numbers;
}

QString TitleOf(const CPlotRequest* request) {
  PlotNumbers& n = Numbers();
  plots::PlotTitleNumbers numbers;
  // The document count goes up before the null check, so a document without a request uses up a
  // number too: opened first it is "Untitled Plot 1", and a second one is "Untitled Plot 2".
  numbers.document = ++n.documents;
  if (request == nullptr) return QString("Untitled Plot %1").arg(numbers.document);
  const plots::PlotTitleFlags flags = plots::TitleFlagsOf(*request);
  const PlotSettingsCopy& s = request->settings;
  if (flags.histogram) ++n.histograms;
  if (s.box_colour_mode != 0 && s.row_labels == 0 && !flags.histogram) ++n.box_plots;
  if (flags.function_plot) ++n.function_plots;
  // The engine's number wins when it is 1 or more, but the local count has gone up anyway. After
  // histograms the engine numbered 7 and 8, one that arrives with 0 is given 3.
  numbers.histogram = s.histogram.number >= 1 ? s.histogram.number : n.histograms;
  numbers.box_plot = n.box_plots;
  numbers.function_plot = n.function_plots;
  return QString::fromStdString(plots::PlotWindowTitle(*request, flags, numbers));
}

}  // namespace

void CPlotDoc::RestartNumbering() {
  Numbers() = PlotNumbers{};
}

// Returned by reference so that a caller can put another function in its place. SaveModified calls
// it without a check, so it must not be left empty; an empty FileErrorBox just shows nothing.
std::function<QMessageBox::StandardButton(const QString&)>& CPlotDoc::SaveQuestion() {
  static std::function<QMessageBox::StandardButton(const QString&)> ask = [](const QString& text) {
    return QMessageBox::question(QApplication::activeWindow(), "TARBEK", text,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  };
  return ask;
}

std::function<void(const QString&)>& CPlotDoc::FileErrorBox() {
  static std::function<void(const QString&)> show = [](const QString& text) {
    QMessageBox::warning(QApplication::activeWindow(), "TARBEK", text);
  };
  return show;
}

CPlotDoc::CPlotDoc(std::unique_ptr<CPlotRequest> request) : request_(std::move(request)) {
  // Read from request_, since the parameter has already been moved from and is null here.
  title_ = TitleOf(request_.get());
  // The path is the title, made absolute against the current folder (never a recent file).
  path_name_ = QDir::current().absoluteFilePath(title_);
}

CPlotDoc::~CPlotDoc() = default;

void CPlotDoc::SetTitle(const QString& title) {
  title_ = title;
  if (on_title_changed) on_title_changed(title_);
}

void CPlotDoc::SetPathName(const QString& path) {
  path_name_ = QFileInfo(path).absoluteFilePath();
  SetTitle(QFileInfo(path).fileName());
}

void CPlotDoc::SetModifiedFlag(bool modified) {
  modified_ = modified;
  SetTitle(ModifiedTitle(title_, modified));
}

bool CPlotDoc::Draw(plots::PlotCanvas& canvas, const plots::CanvasRect& rect) {
  if (!request_) return false;
  return plots::Draw(*request_, canvas, rect);
}

QSize CPlotDoc::SavedPictureSize() const {
  // One side other than 0 is enough for the stored size to count, so 800 x 0 is returned as it is
  // and OnSaveDocument then refuses it for a bitmap.
  if (picture_size_.width() != 0 || picture_size_.height() != 0) return picture_size_;
  if (view_ != nullptr) return view_->size();
  return {};
}

bool CPlotDoc::OnSaveDocument(const QString& path) {
  const std::string name = path.toLocal8Bit().toStdString();
  const plots::PictureFormat format = plots::PictureFormatOfName(name);
  // Stands in for a missing request, because the writer takes a reference.
  CPlotRequest empty;
  CPlotRequest& request = request_ ? *request_ : empty;
  const QSize size = SavedPictureSize();
  if (format == plots::PictureFormat::kMetafile) {
    // A metafile that cannot be written reports nothing; the save removes the file.
    return plots::WritePlotPicture(request, name, format, 0, 0).empty();
  }
  std::string reason;
  if (size.width() < 1 || size.height() < 1)
    reason = "the picture has no size";
  else
    reason = plots::WritePlotPicture(request, name, format, size.width(), size.height());
  if (reason.empty()) return true;
  if (FileErrorBox())
    FileErrorBox()(QString("An unexpected error occurred while writing %1.\n%2")
                       .arg(QFileInfo(path).fileName(), QString::fromStdString(reason)));
  return false;
}

bool CPlotDoc::SaveModified() {
  if (!IsModified()) return true;
  const QString name = QFileInfo(path_name_).fileName();
  const QMessageBox::StandardButton answer =
      SaveQuestion()(QString("Save changes to %1?").arg(name));
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::No) return true;
  // The empty path brings up the save dialog; cancelling that, or a failed write, also returns
  // false and keeps the window open.
  return DoSave(QString(), true);
}

QMdiSubWindow* CPlotDocTemplate::OpenPlotWindow(QMdiArea& area,
                                                std::unique_ptr<CPlotRequest> request) {
  auto document = std::make_unique<CPlotDoc>(std::move(request));
  if (recent_files_ != nullptr) {
    // The callback holds this template and reads its list at the time of the save, so both must
    // outlive the document. A document opened before SetRecentFiles gets no callback.
    document->add_to_recent_files = [this](const QString& path) {
      AddToRecentFileList(settings_, *recent_files_, path);
    };
  }
  auto* frame = new CPlotFrame(std::move(document), settings_);
  area.addSubWindow(frame);
  ShowNewChildFrame(area, *frame, QSize(kPlotFrameWidth, kPlotFrameHeight));
  return frame;
}

std::unique_ptr<CPlotDocTemplate> MakePlotTemplate(AppSettings& settings) {
  return std::make_unique<CPlotDocTemplate>(settings);
}

}  // namespace tbk

// CPlotDoc: the document of one plot window. It owns the plot request the engine sent, names
// itself after the kind of plot ("Untitled Plot %d", "Histogram %d", ...), draws the plot
// into any canvas and rectangle (the view, printing, the clipboard and saved pictures all go
// through Draw), keeps the pixel size of saved bitmaps, and saves itself as a picture file.
// A plot is never changed after its window opens, so a new document is not modified and
// closing its window asks nothing; a document marked modified shows " *" after its title and
// asks once whether to save it (saving does not clear the mark). The plot template opens a
// window for each request.
#pragma once

#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"

class QMdiArea;
class QMdiSubWindow;

namespace tbk {

struct AppSettings;
class CPlotView;

class CPlotDoc {
 public:
  // Takes the next plot number and the title; request may be null (the document then draws
  // nothing).
  explicit CPlotDoc(std::unique_ptr<CPlotRequest> request);
  ~CPlotDoc();
  CPlotDoc(const CPlotDoc&) = delete;
  CPlotDoc& operator=(const CPlotDoc&) = delete;

  CPlotRequest* request() { return request_.get(); }
  // The title as the window caption shows it (with " *" while modified).
  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title);
  const QString& GetPathName() const { return path_name_; }
  // The path; its file name becomes the title.
  void SetPathName(const QString& path);
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified);

  // Draws the plot into the rectangle; false when there is nothing to draw.
  bool Draw(plots::PlotCanvas& canvas, const plots::CanvasRect& rect);

  // The pixel size of saved bitmaps and PNG images; 0 x 0: the view's client size.
  QSize picture_size() const { return picture_size_; }
  void SetPictureSize(QSize size) { picture_size_ = size; }
  // The size a bitmap is saved at: the picture size, or the first view's client size.
  QSize SavedPictureSize() const;

  // Writes the plot to path, in the format its ending asks for (plots::PictureFormatOfName).
  // false when the file was not written (a bitmap, PNG or PDF that cannot be written first
  // shows the file message with the system's reason).
  bool OnSaveDocument(const QString& path);
  // Asks for a name and type when path is empty, then saves (the save dialog and the
  // picture-size dialog). replace: the document takes the saved file's name. true when saved.
  bool DoSave(const QString& path, bool replace);
  // Closing: asks "Save changes to %1?" (Yes saves, No closes, Cancel keeps the window).
  // true when the window may close.
  bool SaveModified();

  CPlotView* first_view() const { return view_; }
  void AttachView(CPlotView* view) { view_ = view; }

  // Runs when the title changes (the frame shows it).
  std::function<void(const QString&)> on_title_changed;
  // Records a saved file in the recent-file list (the template sets it).
  std::function<void(const QString&)> add_to_recent_files;

  // The boxes a plot document shows (tests replace them): the save question, and the message
  // of a file that could not be written.
  static std::function<QMessageBox::StandardButton(const QString& text)>& SaveQuestion();
  static std::function<void(const QString& text)>& FileErrorBox();
  // Plot numbering starts again at 1 (a test's fresh start).
  static void RestartNumbering();

 private:
  std::unique_ptr<CPlotRequest> request_;
  QString title_;
  QString path_name_;
  bool modified_ = false;
  QSize picture_size_{0, 0};
  CPlotView* view_ = nullptr;
};

// The plot template: a window (frame and view) for each plot request in the frame's
// multiple-document area, shown and activated.
class CPlotDocTemplate {
 public:
  explicit CPlotDocTemplate(AppSettings& settings) : settings_(settings) {}
  // Creates the document, which owns request from now on, and its window. The window's frame.
  QMdiSubWindow* OpenPlotWindow(QMdiArea& area, std::unique_ptr<CPlotRequest> request);
  // The recent-file list that saved plots are recorded in (none by default).
  void SetRecentFiles(QStringList* recent_files) { recent_files_ = recent_files; }

 private:
  AppSettings& settings_;
  QStringList* recent_files_ = nullptr;
};

std::unique_ptr<CPlotDocTemplate> MakePlotTemplate(AppSettings& settings);

}  // namespace tbk

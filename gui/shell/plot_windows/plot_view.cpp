/*
 * Draws one plot document to several targets: an image kept for the window, a fresh image and a
 * metafile for the clipboard, the live picture in Page Setup, and a printer or its preview.
 * Printer name, paper and orientation sit in one set of settings shared by the plot windows; each
 * print command copies them into a new QPrinter and reads them back after the dialog, while the
 * margins come from the application settings. The frame owns the document and the view only refers
 * to it, so the links between them are made and cut in a fixed order.
 */
#include "gui/shell/plot_windows/plot_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "gui/plots/metafile_canvas.h"
#include "gui/plots/plot_image.h"
#include "gui/plots/qt_canvas.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/plot_windows/plot_document.h"
#include "res/plot_resources.h"

namespace tbk {

namespace {

constexpr int kTwipsPerInch = 1440;
constexpr int kGuideLength = 10000;

// The whole image of the document at a size, white where the plot does not draw.
QImage DrawDocumentImage(CPlotDoc& document, QSize size, bool text_antialiasing) {
  plots::EnsurePictureApplication();
  QImage image(size, QImage::Format_RGB32);
  // An empty size or a failed allocation gives a null image, on which no painter can work. The
  // callers get it as it is, and paintEvent fills the window with white instead.
  if (image.isNull()) return image;
  image.fill(Qt::white);
  QPainter painter(&image);
  plots::QPainterCanvas canvas(painter, text_antialiasing);
  // Right and bottom are one past the last pixel: an image 560 wide is drawn from 0 to 560.
  document.Draw(canvas, plots::CanvasRect{0, 0, size.width(), size.height()});
  return image;
}

}  // namespace

// Built on the first call and kept for the rest of the run. Callers get a reference, so paper
// chosen from one plot window holds for the next one too. Without a default printer the name stays
// empty and the paper is A4 in a metric locale, otherwise the Letter of the struct's initializer.
PlotPrinterSetup& PlotPrinterSettings() {
  static PlotPrinterSetup setup = [] {
    PlotPrinterSetup s;
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull()) {
      s.printer_name = printer.printerName();
      s.page_size = printer.defaultPageSize();
    } else if (QLocale().measurementSystem() == QLocale::MetricSystem) {
      s.page_size = QPageSize(QPageSize::A4);
    }
    s.orientation = QPageLayout::Landscape;
    return s;
  }();
  return setup;
}

// The name is set only on a printer in native format, because giving a QPrinter the name of a
// known printer turns it to native output, which would undo a PDF choice.
void StorePrintSetup(const PlotPrinterSetup& setup, QPrinter& printer) {
  if (!setup.printer_name.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat)
    printer.setPrinterName(setup.printer_name);
  printer.setPageSize(setup.page_size);
  printer.setPageOrientation(setup.orientation);
  // PrintPlotPage measures the plot margins from the printer's page rectangle, so a margin left
  // here would be added to them.
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  printer.setCopyCount(setup.copies);
}

// The reverse of StorePrintSetup. Output to a file format leaves the remembered printer name
// alone, so the next print job still starts with the last real printer.
void LoadPrintSetup(const QPrinter& printer, PlotPrinterSetup& setup) {
  if (printer.outputFormat() == QPrinter::NativeFormat) setup.printer_name = printer.printerName();
  setup.page_size = printer.pageLayout().pageSize();
  setup.orientation = printer.pageLayout().orientation();
  setup.copies = printer.copyCount();
}

PageMarginsTwips PlotMargins(const AppSettings& settings) {
  return {settings.plot_margin_left, settings.plot_margin_top, settings.plot_margin_right,
          settings.plot_margin_bottom};
}

// Each margin moves its own edge inwards. At 600 pixels per inch a margin of 1440 twips takes 600
// pixels; at 96, a margin of 100 twips gives 9600 / 1440, which is cut down to 6.
plots::CanvasRect PlotPrintRect(const plots::CanvasRect& page, int dpi_x, int dpi_y,
                                const PageMarginsTwips& margins) {
  // Integer arithmetic truncates, as the device conversion did.
  auto scale = [](int twips, int dpi) {
    // The product is formed in 64 bits: at 1200 pixels per inch an int would overflow from about
    // 1.79 million twips on.
    return static_cast<int>(static_cast<long long>(twips) * dpi / kTwipsPerInch);
  };
  return {page.left + scale(margins.left, dpi_x), page.top + scale(margins.top, dpi_y),
          page.right - scale(margins.right, dpi_x), page.bottom - scale(margins.bottom, dpi_y)};
}

void PrintPlotPage(CPlotDoc& document, plots::PlotCanvas& canvas, const plots::CanvasRect& page,
                   int dpi_x, int dpi_y, const PageMarginsTwips& margins, bool preview) {
  const plots::CanvasRect rect = PlotPrintRect(page, dpi_x, dpi_y, margins);
  document.Draw(canvas, rect);
  if (!preview) return;
  // The guides come after the plot so that they lie on top of it. They mark the same rectangle the
  // plot was given, but run from 0 and so cross the margins as well.
  canvas.SelectPen(plots::CanvasPen{1, plots::PenStyle::kDot, plots::Rgb{0, 0, 0}});
  canvas.Line(0, rect.top, kGuideLength, rect.top);
  canvas.Line(0, rect.bottom, kGuideLength, rect.bottom);
  canvas.Line(rect.left, 0, rect.left, kGuideLength);
  canvas.Line(rect.right, 0, rect.right, kGuideLength);
}

void PrintPlotPage(CPlotDoc& document, QPrinter& printer, const PageMarginsTwips& margins,
                   bool preview) {
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // Only the size of the page rectangle is used. The painter's origin on a printer is already that
  // rectangle's corner, so the canvas rectangle starts at 0, 0.
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  plots::QPainterCanvas canvas(painter, true);
  PrintPlotPage(document, canvas, plots::CanvasRect{0, 0, page.width(), page.height()},
                printer.logicalDpiX(), printer.logicalDpiY(), margins, preview);
  painter.end();
}

CPlotView::CPlotView(CPlotDoc& document, AppSettings& settings, QWidget* parent)
    : QWidget(parent), document_(document), settings_(settings) {
  setObjectName("CPlotView");
  // Qt no longer clears the background before a paint, so paintEvent has to cover the whole client
  // area itself, also when there is no picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  document_.AttachView(this);
  CreateContextMenu();
}

CPlotView::~CPlotView() = default;

void CPlotView::CreateContextMenu() {
  menu_ = BuildTableMenu(*this, res::kMenuPlotView, res::kPlotViewMenu);
  const std::pair<int, void (CPlotView::*)()> handlers[] = {
      {res::kCommandEditCopy, &CPlotView::OnEditCopy},
      {res::kCommandFileSaveAs, &CPlotView::OnFileSaveAs},
      {res::kCommandFilePageSetup, &CPlotView::OnFilePageSetup},
      {res::kCommandFilePrintPreview, &CPlotView::OnFilePrintPreview},
      {res::kCommandFilePrint, &CPlotView::OnFilePrint}};
  // The handler is copied into the lambda under a new name, since a structured binding cannot be
  // captured directly before C++20.
  for (const auto& [id, handler] : handlers)
    QObject::connect(Command(id), &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
}

// Must list the same ids as RunCommand: IsCommandEnabled answers from here, so an id added only
// here would be enabled and do nothing. Save As is left to the right-button menu.
bool CPlotView::HandlesCommand(int id) const {
  return IsOneOf(id, {res::kCommandEditCopy, res::kCommandFilePageSetup, res::kCommandFilePrint,
                      res::kCommandFilePrintPreview});
}

void CPlotView::RunCommand(int id) {
  if (id == res::kCommandEditCopy) OnEditCopy();
  if (id == res::kCommandFilePageSetup) OnFilePageSetup();
  if (id == res::kCommandFilePrint) OnFilePrint();
  if (id == res::kCommandFilePrintPreview) OnFilePrintPreview();
}

// Actions are found by object name, which is the command number in decimal. An id that the menu
// does not hold gives nullptr.
QAction* CPlotView::Command(int id) const {
  return menu_->findChild<QAction*>(QString::number(id));
}

// The size is the only key of the kept image: a resize leads to a new drawing at the next call, a
// repaint at the same size does not. A null image reports 0 by 0, so the first call draws, and a
// failed allocation is tried again at the next paint.
const QImage& CPlotView::Picture() {
  if (picture_.size() != size()) picture_ = DrawDocumentImage(document_, size(), true);
  return picture_;
}

void CPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage& picture = Picture();
  if (picture.isNull()) {
    painter.fillRect(rect(), Qt::white);
    return;
  }
  painter.drawImage(0, 0, picture);
}

void CPlotView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  // The frame comes forward first, then the menu at the pointer.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    if (frame->mdiArea() != nullptr) frame->mdiArea()->setActiveSubWindow(frame);
  }
  // popup() returns at once, unlike exec(), so the base class handles the release while the menu
  // is still open.
  menu_->popup(mapToGlobal(event->position().toPoint()));
  QWidget::mouseReleaseEvent(event);
}

void CPlotView::OnEditCopy() {
  // The clipboard's metafile picture format has no counterpart here: the plot goes as an
  // image of the view's size, with the placeable metafile's bytes beside it.
  auto* data = new QMimeData;
  data->setImageData(DrawDocumentImage(document_, size(), true));
  std::vector<unsigned char> metafile;
  // Without a plot request an untouched canvas is finished instead, so the metafile entry is
  // present on the clipboard either way.
  if (document_.request() != nullptr) {
    metafile = plots::DrawPlotMetafile(*document_.request());
  } else {
    plots::MetafileCanvas empty;
    metafile = empty.Finish();
  }
  // QByteArray copies the bytes here, so the local vector may go when the function returns.
  data->setData("image/x-wmf", QByteArray(reinterpret_cast<const char*>(metafile.data()),
                                          static_cast<qsizetype>(metafile.size())));
  // The clipboard takes ownership of the data object; it must not be deleted here.
  QApplication::clipboard()->setMimeData(data);
}

void CPlotView::OnFileSaveAs() {
  document_.DoSave(QString(), true);
}

// The dialog works on a copy of the values, and settings change only after OK. Paper sizes travel
// in twips, 20 to the point: Letter, 612 by 792 points, goes in as 12240 by 15840 and is divided
// by 20 on the way back.
void CPlotView::OnFilePageSetup() {
  PlotPrinterSetup& setup = PlotPrinterSettings();
  PageSetupValues values;
  values.margins = PlotMargins(settings_);
  const QSizeF points = setup.page_size.size(QPageSize::Point);
  values.paper_width = static_cast<int>(points.width() * 20 + 0.5);
  values.paper_height = static_cast<int>(points.height() * 20 + 0.5);
  values.orientation = setup.orientation;
  CPageSetupDlg dialog(
      values, LocalePageUnits(), this,
      [this](QPainter& painter, const QRectF&, const QRectF& text) {
        plots::QPainterCanvas canvas(painter, true);
        const QRect r = text.toRect();
        // QRect's right() and bottom() name the last pixel inside, the canvas rectangle one past
        // it. With left 10 and width 100, right() is 109 and 110 is passed.
        document_.Draw(canvas, plots::CanvasRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
      });
  if (dialog.exec() != QDialog::Accepted) return;
  const PageSetupValues chosen = dialog.Values();
  settings_.plot_margin_left = chosen.margins.left;
  settings_.plot_margin_top = chosen.margins.top;
  settings_.plot_margin_right = chosen.margins.right;
  settings_.plot_margin_bottom = chosen.margins.bottom;
  // The fuzzy match turns a size that is off by a rounding step back into the standard paper
  // instead of a custom one.
  setup.page_size = QPageSize(QSizeF(chosen.paper_width / 20.0, chosen.paper_height / 20.0),
                              QPageSize::Point, QString(), QPageSize::FuzzyMatch);
  setup.orientation = chosen.orientation;
}

void CPlotView::OnFilePrint() {
  QPrinter printer(QPrinter::HighResolution);
  StorePrintSetup(PlotPrinterSettings(), printer);
  // A plot always prints on one page.
  printer.setFromTo(1, 1);
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, 1);
  if (dialog.exec() == QDialog::Accepted)
    PrintPlotPage(document_, printer, PlotMargins(settings_), false);
  // Reached after Cancel as well, so whatever the printer holds by then becomes the shared
  // setting.
  LoadPrintSetup(printer, PlotPrinterSettings());
}

void CPlotView::OnFilePrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  StorePrintSetup(PlotPrinterSettings(), printer);
  QPrintPreviewDialog preview(&printer, this);
  // The signal comes each time the dialog needs the page again, for instance after a change of
  // orientation, so the margins and the page size are read anew on each call.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
    PrintPlotPage(document_, *p, PlotMargins(settings_), true);
  });
  preview.exec();
  LoadPrintSetup(printer, PlotPrinterSettings());
}

CPlotFrame::CPlotFrame(std::unique_ptr<CPlotDoc> document, AppSettings& settings)
    : document_(std::move(document)) {
  setObjectName("CPlotFrame");
  setAttribute(Qt::WA_DeleteOnClose);
  // The view keeps a reference to the document, so document_ has to be set before this line; the
  // initializer list sees to that.
  view_ = new CPlotView(*document_, settings, this);
  setWidget(view_);
  // The frame's view serves the main menu's commands (the document is no QObject to find).
  AttachDocument(*this, nullptr, "CPlotDoc", view_, "CPlotView");
  setWindowTitle(document_->GetTitle());
  // Only later changes come through the callback, which is why the first title is set by hand
  // above.
  document_->on_title_changed = [this](const QString& title) { setWindowTitle(title); };
}

// Members are freed before the base class deletes its child widgets. Both links from the document
// are therefore cleared first, so that nothing it does while being destroyed reaches a window
// already half gone.
CPlotFrame::~CPlotFrame() {
  // The view goes with the frame's children, after the document: it no longer reads it.
  document_->on_title_changed = nullptr;
  document_->AttachView(nullptr);
}

void CPlotFrame::closeEvent(QCloseEvent* event) {
  // A window already let go (the project closed it, the application's exit comes next)
  // closes without asking again.
  if (!closed_ && !document_->SaveModified()) {
    // An ignored event keeps the window open and makes close() return false to its caller.
    event->ignore();
    return;
  }
  closed_ = true;
  QMdiSubWindow::closeEvent(event);
}

}  // namespace tbk

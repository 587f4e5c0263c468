// CPlotView: the view of a plot window. It shows the document's plot in its client area (a
// picture kept for the view's size, so repainting a plot of many points costs nothing),
// prints it on one page inside the plot margins with the plot printer settings (landscape
// by default, kept apart from the text windows' settings), previews the page with dotted
// margin guides, sets the plot margins in the Page Setup dialog with a live preview, copies
// the plot to the clipboard (an image of the view's size and the placeable metafile's bytes
// as image/x-wmf), and offers these commands on its right-button menu.
// CPlotFrame is the plot window's frame in the multiple-document area: it owns the document
// and, when the document is modified, asks once whether to save it when closed.
#pragma once

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QWidget>

#include <memory>

#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"
#include "gui/shell/editors/page_setup.h"
#include "gui/shell/frame/doc_template.h"

class QPrinter;

namespace tbk {

struct AppSettings;
class CPlotDoc;

inline constexpr int kPlotFrameWidth = 560;
inline constexpr int kPlotFrameHeight = 440;

// The printer settings of the plots, apart from the text windows': the printer (by name, ""
// the default one), the paper and the orientation, landscape from the start.
struct PlotPrinterSetup {
  QString printer_name;
  QPageSize page_size{QPageSize::Letter};
  QPageLayout::Orientation orientation = QPageLayout::Landscape;
  int copies = 1;
};

// The application's plot printer settings: the default printer, landscape, at first use.
PlotPrinterSetup& PlotPrinterSettings();
// Puts the settings into a printer (its margins are none of ours: the plot margins are) and
// takes them back from it after a print dialog.
void StorePrintSetup(const PlotPrinterSetup& setup, QPrinter& printer);
void LoadPrintSetup(const QPrinter& printer, PlotPrinterSetup& setup);

// The plot margins of the settings, in twips.
PageMarginsTwips PlotMargins(const AppSettings& settings);

// The page's drawing rectangle shrunk by the margins: left and right times the horizontal
// pixels per inch / 1440, top and bottom times the vertical.
plots::CanvasRect PlotPrintRect(const plots::CanvasRect& page, int dpi_x, int dpi_y,
                                const PageMarginsTwips& margins);

// Prints the document on a page of the given drawing rectangle and resolution; in preview
// the margin guides are drawn too (dotted, from 0 to 10000 along each margin).
void PrintPlotPage(CPlotDoc& document, plots::PlotCanvas& canvas, const plots::CanvasRect& page,
                   int dpi_x, int dpi_y, const PageMarginsTwips& margins, bool preview);
// The same on a printer (or a preview's printer).
void PrintPlotPage(CPlotDoc& document, QPrinter& printer, const PageMarginsTwips& margins,
                   bool preview);

// While its window is active the view also serves the main menu's Copy, Page Setup, Print
// and Print Preview, as the text windows do.
class CPlotView : public QWidget, public CommandTargetView {
 public:
  CPlotView(CPlotDoc& document, AppSettings& settings, QWidget* parent = nullptr);
  ~CPlotView() override;

  bool HandlesCommand(int id) const override;
  bool IsCommandEnabled(int id) const override { return HandlesCommand(id); }
  void RunCommand(int id) override;

  CPlotDoc& GetDocument() { return document_; }
  // The picture shown, drawn for the view's current size.
  const QImage& Picture();
  QMenu* context_menu() { return menu_; }
  // The right-button menu's command of id (res/plot_resources.h).
  QAction* Command(int id) const;

  void OnEditCopy();
  void OnFilePageSetup();
  void OnFilePrint();
  void OnFilePrintPreview();
  void OnFileSaveAs();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void CreateContextMenu();

  CPlotDoc& document_;
  AppSettings& settings_;
  QImage picture_;
  QMenu* menu_ = nullptr;
};

class CPlotFrame : public QMdiSubWindow {
 public:
  CPlotFrame(std::unique_ptr<CPlotDoc> document, AppSettings& settings);
  ~CPlotFrame() override;
  CPlotDoc& document() { return *document_; }
  CPlotView* view() { return view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<CPlotDoc> document_;
  CPlotView* view_ = nullptr;
  bool closed_ = false;  // the close was accepted: the window is on its way out
};

}  // namespace tbk

// Plot windows: titles and the modified mark, the save question on closing, the picture kept
// per size, printing inside the plot margins (and the preview's guides), Page Setup in the
// locale's units, Copy, the save dialog's types and "Options...", the picture-size dialog's
// range, DoSave's sizes and failures, and the frame opening a window per plot of a run.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "gui/plots/recording_canvas.h"
#include "gui/shell/editors/page_setup.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/plot_windows/plot_document.h"
#include "gui/shell/plot_windows/plot_save_dialog.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "res/plot_resources.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// A small XY plot: five points on a line.
std::unique_ptr<CPlotRequest> LineRequest() {
  auto r = std::make_unique<CPlotRequest>();
  r->kind = kXyPlotKind;
  r->points = 5;
  r->series = 1;
  r->values = {1, 2, 3, 4, 5, 2, 4, 3, 5, 4};
  r->x_min = 0;
  r->x_max = 6;
  r->y_min = 0;
  r->y_max = 6;
  r->x_label_last = 6;
  r->y_label_last = 6;
  for (int i = 0; i <= 6; ++i) {
    r->x_labels.push_back(std::to_string(i));
    r->y_labels.push_back(std::to_string(i));
  }
  r->x_name = "X";
  r->y_name = "Y";
  return r;
}

std::unique_ptr<CPlotRequest> HistogramRequest(int number, bool kernel) {
  auto r = LineRequest();
  r->kind = kHistogramPlotKind;
  r->settings.histogram.flag = 1;
  r->settings.histogram.number = number;
  r->settings.kernel = kernel ? 1 : 0;
  r->settings.kernel_number = kernel ? 7 : 0;
  return r;
}

// Runs work on the next modal dialog once it is shown. The pending timer holds the only strong
// reference to the poll, so nothing is left behind once the work has run.
void OnNextModal(std::function<void(QWidget&)> work) {
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = poll;
  *poll = [work, self] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      work(*modal);
      return;
    }
    if (auto again = self.lock()) QTimer::singleShot(10, [again] { (*again)(); });
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

// Saves through the dialog: the file chosen, and the picture size set by the test.
void AnswerSaveDialog(const QString& path, std::function<void(CPlotSaveFileDialog&)> adjust = {}) {
  OnNextModal([path, adjust](QWidget& w) {
    auto* dialog = qobject_cast<QFileDialog*>(&w);
    QVERIFY(dialog != nullptr);
    auto* save = static_cast<CPlotSaveFileDialog*>(dialog);
    if (adjust) adjust(*save);
    if (path.isEmpty()) {
      save->reject();
      return;
    }
    save->setDirectory(QFileInfo(path).absolutePath());
    save->selectFile(QFileInfo(path).fileName());
    static_cast<QDialog*>(save)->accept();
  });
}

// A plot window in a multiple-document area, its view sized w x h.
struct PlotWindow {
  explicit PlotWindow(std::unique_ptr<CPlotRequest> request, QSize view = {300, 200}) {
    area.resize(800, 600);
    area.show();
    frame = static_cast<CPlotFrame*>(plot_template.OpenPlotWindow(area, std::move(request)));
    frame->view()->resize(view);
  }
  ~PlotWindow() {
    CPlotDoc::SaveQuestion() = [](const QString&) { return QMessageBox::No; };
    area.closeAllSubWindows();
  }
  CPlotDoc& doc() { return frame->document(); }
  AppSettings settings;
  CPlotDocTemplate plot_template{settings};
  QMdiArea area;
  CPlotFrame* frame = nullptr;
};

class PlotWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() {
    CPlotDoc::RestartNumbering();
    CPlotDoc::FileErrorBox() = [this](const QString& text) { file_errors_ << text; };
    CPictureSizeDlg::RangeMessage() = [this](QWidget*, const QString& text) { refusals_ << text; };
    file_errors_.clear();
    refusals_.clear();
  }

  void TitlesByKindAndTheModifiedMark();
  void ClosingAsksWhetherToSave();
  void ThePictureIsKeptPerSize();
  void PrintingInsideTheMarginsAndPreviewGuides();
  void PrintAndPreviewThroughTheirCommands();
  void PageSetupInTheLocalesUnits();
  void CopyPutsAnImageAndTheMetafile();
  void TheContextMenu();
  void OptionsIsForBitmapTypesOnly();
  void TheSaveDialogNeverReadsTheFilesItLists();
  void PictureSizeRange_data();
  void PictureSizeRange();
  void SavingSizesAndNames();
  void FailedAndCancelledSavesLeaveNoFile();
  void RunsOpenAWindowPerPlot();
  void ExitAsksOncePerChangedPlot();
  void TheMainMenuServesTheActivePlot();

 private:
  QStringList file_errors_;
  QStringList refusals_;
};

void PlotWindowTest::TitlesByKindAndTheModifiedMark() {
  // A new plot is unchanged: no mark, nothing to ask when it closes.
  CPlotDoc first(LineRequest());
  QCOMPARE(first.GetTitle(), QString("Untitled Plot 1"));
  QVERIFY(!first.IsModified());
  CPlotDoc second(LineRequest());
  QCOMPARE(second.GetTitle(), QString("Untitled Plot 2"));
  // A histogram takes the engine's number; the plot counter still advances.
  CPlotDoc histogram(HistogramRequest(4, false));
  QCOMPARE(histogram.GetTitle(), QString("Histogram 4"));
  CPlotDoc third(LineRequest());
  QCOMPARE(third.GetTitle(), QString("Untitled Plot 4"));
  // A kernel density over a histogram: the histogram rule comes later.
  CPlotDoc kernel(HistogramRequest(5, true));
  QCOMPARE(kernel.GetTitle(), QString("Histogram 5"));
  third.SetModifiedFlag(true);
  third.SetModifiedFlag(true);
  QCOMPARE(third.GetTitle(), QString("Untitled Plot 4 *"));
  third.SetModifiedFlag(false);
  QCOMPARE(third.GetTitle(), QString("Untitled Plot 4"));
  QCOMPARE(QFileInfo(third.GetPathName()).fileName(), QString("Untitled Plot 4"));
  // Without a request nothing is drawn.
  CPlotDoc empty(nullptr);
  plots::RecordingCanvas canvas;
  QVERIFY(!empty.Draw(canvas, plots::CanvasRect{0, 0, 400, 300}));
  QVERIFY(canvas.calls().empty());
  QVERIFY(first.Draw(canvas, plots::CanvasRect{0, 0, 400, 300}));
}

void PlotWindowTest::ClosingAsksWhetherToSave() {
  QStringList asked;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  auto ask = [&](const QString& text) {
    asked << text;
    return answer;
  };
  {
    CPlotDoc::SaveQuestion() = ask;
    // An unchanged plot closes without a question.
    PlotWindow w(LineRequest());
    QCOMPARE(w.frame->windowTitle(), QString("Untitled Plot 1"));
    QPointer<CPlotFrame> frame = w.frame;
    QVERIFY(frame->close());
    QTRY_VERIFY(!frame);
    QVERIFY(asked.isEmpty());
  }
  PlotWindow w(LineRequest());
  CPlotDoc::SaveQuestion() = ask;  // the window before left every answer No when it went
  w.doc().SetModifiedFlag(true);
  QCOMPARE(w.frame->windowTitle(), QString("Untitled Plot 2 *"));
  QPointer<CPlotFrame> frame = w.frame;
  QVERIFY(!frame->close());
  QCOMPARE(asked, QStringList{"Save changes to Untitled Plot 2?"});
  QVERIFY(frame);
  answer = QMessageBox::No;
  QVERIFY(frame->close());
  // Closed once, never asked again (the application's exit closes what the project closed).
  frame->close();
  QCOMPARE(asked.size(), 2);
  QTRY_VERIFY(!frame);
}

void PlotWindowTest::ThePictureIsKeptPerSize() {
  PlotWindow w(LineRequest(), {320, 240});
  const qint64 key = w.frame->view()->Picture().cacheKey();
  QCOMPARE(w.frame->view()->Picture().size(), QSize(320, 240));
  QCOMPARE(w.frame->view()->Picture().cacheKey(), key);
  w.frame->view()->resize(330, 240);
  QCOMPARE(w.frame->view()->Picture().size(), QSize(330, 240));
  QVERIFY(w.frame->view()->Picture().cacheKey() != key);
}

void PlotWindowTest::PrintingInsideTheMarginsAndPreviewGuides() {
  PlotWindow w(LineRequest());
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("page.pdf"));
  printer.setResolution(600);
  StorePrintSetup(PlotPrinterSetup{}, printer);
  QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  QCOMPARE(page.width(), 11 * 600);  // Letter, landscape, no margins of the printer's
  const plots::CanvasRect sheet{0, 0, page.width(), page.height()};
  const PageMarginsTwips margins;  // 1440 twips each
  // The plot's background fills the rectangle 600 device units inside each edge.
  plots::RecordingCanvas printed;
  PrintPlotPage(w.doc(), printed, sheet, 600, 600, margins, false);
  QVERIFY(!printed.calls().empty());
  const plots::CanvasCall& background = printed.calls().front();
  QCOMPARE(background.op, std::string("fill"));
  QCOMPARE(background.args, (std::vector<int>{600, 600, page.width() - 600, page.height() - 600}));
  auto guides = [](const plots::RecordingCanvas& c) {
    int n = 0;
    for (const plots::CanvasCall& call : c.calls())
      if (call.op == "line" && call.pen.style == plots::PenStyle::kDot &&
          (call.args[2] == 10000 || call.args[3] == 10000))
        ++n;
    return n;
  };
  QCOMPARE(guides(printed), 0);
  plots::RecordingCanvas previewed;
  PrintPlotPage(w.doc(), previewed, sheet, 600, 600, margins, true);
  QCOMPARE(guides(previewed), 4);
  QCOMPARE(PlotPrintRect(sheet, 300, 600, margins).left, 300);
  // The whole page through the printer: one landscape page.
  PrintPlotPage(w.doc(), printer, margins, false);
  QFile pdf(dir.filePath("page.pdf"));
  QVERIFY(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  QCOMPARE(bytes.count("/Type /Page\n"), 1);
  QVERIFY(bytes.contains("/MediaBox [0 0 792.000000 612.000000]"));
}

// Print and Print Preview from the view's menu, the dialogs answered as a user would: one
// landscape page into the PDF file; the preview adds the four dotted margin guides.
void PlotWindowTest::PrintAndPreviewThroughTheirCommands() {
  PlotWindow w(LineRequest());
  QTemporaryDir dir;
  const QString printed = dir.filePath("printed.pdf");
  bool answered = false;
  AnswerModalDialog([&](QWidget* modal) {
    auto* dialog = qobject_cast<QPrintDialog*>(modal);
    if (dialog == nullptr) return false;
    if (auto* file = dialog->findChild<QLineEdit*>("filename")) file->setText(printed);
    dialog->printer()->setOutputFileName(printed);
    answered = true;
    dialog->accept();
    return true;
  });
  w.frame->view()->Command(res::kCommandFilePrint)->trigger();
  QVERIFY(answered);
  const PdfFile page = ReadPdf(printed);
  QCOMPARE(page.pages, 1);
  QVERIFY(page.Count(" l\n") > 0);
  const QString previewed = dir.filePath("previewed.pdf");
  answered = false;
  AnswerModalDialog([&](QWidget* modal) {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(modal);
    if (dialog == nullptr) return false;
    QPrinter target(QPrinter::HighResolution);
    StorePrintSetup(PlotPrinterSettings(), target);
    target.setOutputFormat(QPrinter::PdfFormat);
    target.setOutputFileName(previewed);
    Q_EMIT dialog->paintRequested(&target);
    answered = true;
    dialog->reject();
    return true;
  });
  w.frame->view()->Command(res::kCommandFilePrintPreview)->trigger();
  QVERIFY(answered);
  const PdfFile preview = ReadPdf(previewed);
  QCOMPARE(preview.pages, 1);
  QCOMPARE(preview.Count(" l\n") - page.Count(" l\n"), 4);
}

void PlotWindowTest::PageSetupInTheLocalesUnits() {
  PlotWindow w(LineRequest());
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  bool seen = false;
  OnNextModal([&](QWidget& modal) {
    auto* dialog = dynamic_cast<CPageSetupDlg*>(&modal);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->Units(), PageUnits::kHundredthsOfMillimetre);
    QList<QSpinBox*> spins = dialog->findChildren<QSpinBox*>();
    QCOMPARE(spins.size(), 4);
    QCOMPARE(spins[0]->value(), 2540);
    QCOMPARE(FormatPageLength(w.settings.plot_margin_left, dialog->Units()), QString("25.40 mm"));
    spins[0]->setValue(5080);
    seen = true;
    dialog->accept();
  });
  w.frame->view()->OnFilePageSetup();
  QLocale::setDefault(before);
  QVERIFY(seen);
  QCOMPARE(w.settings.plot_margin_left, 2880);
  QCOMPARE(w.settings.plot_margin_top, 1440);
  QCOMPARE(PlotPrinterSettings().orientation, QPageLayout::Landscape);
}

void PlotWindowTest::CopyPutsAnImageAndTheMetafile() {
  PlotWindow w(LineRequest(), {240, 180});
  w.frame->view()->OnEditCopy();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  QVERIFY(data != nullptr);
  QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(240, 180));
  const QByteArray wmf = data->data("image/x-wmf");
  QVERIFY(wmf.size() > 40);
  QCOMPARE(wmf.left(4), QByteArray("\xD7\xCD\xC6\x9A", 4));
}

void PlotWindowTest::TheContextMenu() {
  PlotWindow w(LineRequest());
  QStringList texts;
  for (QAction* a : w.frame->view()->context_menu()->actions())
    texts << (a->isSeparator() ? QString("-") : a->text());
  QCOMPARE(texts, (QStringList{"Copy", "-", "Save &As...", "-", "Page Setup...", "Print Preview",
                               "Print..."}));
  QVERIFY(w.frame->view()->Command(res::kCommandFilePageSetup)->isEnabled());
}

void PlotWindowTest::OptionsIsForBitmapTypesOnly() {
  QCOMPARE(PlotSaveFilterIndexOf("PLOT.BMP"), kPlotSaveBitmap);
  QCOMPARE(PlotSaveFilterIndexOf("plot.WMF"), kPlotSaveMetafile);
  QTemporaryDir dir;
  CPlotSaveFileDialog dialog(dir.filePath("plot.wmf"), kPlotSaveMetafile);
  // Here PNG comes first, and a name of no known type is offered as PNG; the metafile stays.
  QCOMPARE(dialog.nameFilters().value(0), QString("PNG Image (*.png)"));
  QVERIFY(dialog.nameFilters().contains("Windows Metafile (*.wmf)"));
  QCOMPARE(dialog.nameFilters().size(), 4);
  QCOMPARE(PlotSaveFilterIndexOf("plot"), kPlotSavePng);
  QCOMPARE(PlotSaveFilterIndexOf("Untitled Plot 1"), kPlotSavePng);
  QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
  QCOMPARE(dialog.FilterIndex(), kPlotSaveMetafile);
  QVERIFY(!dialog.options_button()->isEnabled());
  const std::pair<int, bool> cases[] = {{kPlotSaveBitmap, true},
                                        {kPlotSavePng, true},
                                        {kPlotSavePdf, false},
                                        {kPlotSaveMetafile, false},
                                        {kPlotSaveBitmap, true}};
  for (const auto& [index, enabled] : cases) {
    // The user's choice of type, as the type box reports it.
    dialog.selectNameFilter(PlotSaveFilterText(index));
    Q_EMIT dialog.filterSelected(PlotSaveFilterText(index));
    QCOMPARE(dialog.FilterIndex(), index);
    QCOMPARE(dialog.options_button()->isEnabled(), enabled);
  }
  QCOMPARE(dialog.defaultSuffix(), QString("bmp"));
  // "Options..." opens the picture size preset with the dialog's size and takes it back.
  dialog.m_nWidth = 300;
  dialog.m_nHeight = 200;
  OnNextModal([](QWidget& modal) {
    auto* size = dynamic_cast<CPictureSizeDlg*>(&modal);
    QVERIFY(size != nullptr);
    QCOMPARE(size->findChild<QLineEdit*>(QString::number(res::kEditPictureWidth))->text(),
             QString("300"));
    size->findChild<QLineEdit*>(QString::number(res::kEditPictureHeight))->setText("120");
    size->accept();
  });
  dialog.options_button()->click();
  QCOMPARE(dialog.m_nWidth, 300);
  QCOMPARE(dialog.m_nHeight, 120);
}

// Listing a folder never reads the files in it: /proc holds files whose reading waits
// forever (kmsg), and the dialog's type and icon questions once read each file's start.
void PlotWindowTest::TheSaveDialogNeverReadsTheFilesItLists() {
  CPlotSaveFileDialog dialog("/proc/plot.wmf", kPlotSaveMetafile);
  dialog.show();
  auto* view = dialog.findChild<QAbstractItemView*>("listView");
  QVERIFY(view != nullptr);
  QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 10);
  QTest::qWait(300);  // the model's type and icon questions have been asked by now
  dialog.reject();
}

void PlotWindowTest::PictureSizeRange_data() {
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("refusal");
  const QString range = "Please enter an integer between 1 and 32767.";
  QTest::newRow("height 0") << "0"
                            << "100" << range;
  QTest::newRow("width 40000") << "100"
                               << "40000" << range;
  QTest::newRow("empty height") << ""
                                << "100"
                                << "Please enter an integer.";
  QTest::newRow("the ends") << "1"
                            << "32767"
                            << "";
}

void PlotWindowTest::PictureSizeRange() {
  QFETCH(QString, height);
  QFETCH(QString, width);
  QFETCH(QString, refusal);
  CPictureSizeDlg dialog;
  dialog.SetValues(10, 20);
  dialog.findChild<QLineEdit*>(QString::number(res::kEditPictureHeight))->setText(height);
  dialog.findChild<QLineEdit*>(QString::number(res::kEditPictureWidth))->setText(width);
  dialog.show();
  dialog.accept();
  if (refusal.isEmpty()) {
    QVERIFY(refusals_.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.GetValues(), QSize(width.toInt(), height.toInt()));
    return;
  }
  QCOMPARE(refusals_, QStringList{refusal});
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.GetValues(), QSize(10, 20));
}

void PlotWindowTest::SavingSizesAndNames() {
  PlotWindow w(LineRequest(), {300, 200});
  QTemporaryDir dir;
  // A bitmap without a chosen size has the view's size; a size equal to it is not stored.
  AnswerSaveDialog(dir.filePath("PLOT.BMP"), [](CPlotSaveFileDialog& d) {
    QCOMPARE(d.FilterIndex(), kPlotSavePng);  // an unsaved plot is offered as PNG
    QCOMPARE(d.m_nWidth, 300);
    QCOMPARE(d.m_nHeight, 200);
  });
  QVERIFY(w.doc().DoSave(QString(), false));
  QCOMPARE(QImage(dir.filePath("PLOT.BMP")).size(), QSize(300, 200));
  QCOMPARE(w.doc().picture_size(), QSize(0, 0));
  QVERIFY(w.doc().GetTitle().startsWith("Untitled Plot 1"));
  // Another size stays for later saves.
  AnswerSaveDialog(dir.filePath("small.png"), [](CPlotSaveFileDialog& d) {
    d.m_nWidth = 160;
    d.m_nHeight = 90;
  });
  QVERIFY(w.doc().DoSave(QString(), false));
  QCOMPARE(QImage(dir.filePath("small.png")).size(), QSize(160, 90));
  QCOMPARE(w.doc().picture_size(), QSize(160, 90));
  AnswerSaveDialog(dir.filePath("again.bmp"), [](CPlotSaveFileDialog& d) {
    QCOMPARE(d.m_nWidth, 160);
    QCOMPARE(d.m_nHeight, 90);
  });
  QVERIFY(w.doc().DoSave(QString(), false));
  QCOMPARE(QImage(dir.filePath("again.bmp")).size(), QSize(160, 90));
  // A name without an ending is a metafile; replacing takes the file's name as the title
  // (the document's modified state stays as it was).
  AnswerSaveDialog(dir.filePath("picture"),
                   [](CPlotSaveFileDialog& d) { d.SelectFilterIndex(kPlotSaveMetafile); });
  QVERIFY(w.doc().DoSave(QString(), true));
  QFile wmf(dir.filePath("picture.wmf"));
  QVERIFY2(wmf.open(QIODevice::ReadOnly), "the type's ending is added");
  QCOMPARE(wmf.read(4), QByteArray("\xD7\xCD\xC6\x9A", 4));
  QCOMPARE(w.doc().GetTitle(), QString("picture.wmf"));
  QCOMPARE(w.frame->windowTitle(), QString("picture.wmf"));
  QVERIFY(!w.doc().IsModified());
  // A path given saves without the dialog.
  QVERIFY(w.doc().DoSave(dir.filePath("direct"), false));
  QVERIFY(QFile::exists(dir.filePath("direct")));
  QVERIFY(file_errors_.isEmpty());
}

void PlotWindowTest::FailedAndCancelledSavesLeaveNoFile() {
  PlotWindow w(LineRequest());
  QTemporaryDir dir;
  AnswerSaveDialog(QString());  // Cancel
  QVERIFY(!w.doc().DoSave(QString(), true));
  QVERIFY(QDir(dir.path()).isEmpty());
  QCOMPARE(w.doc().GetTitle(), QString("Untitled Plot 1"));
  // A folder that takes no files: false, no file, and the file message for a bitmap.
  AnswerSaveDialog("/proc/tbk_plot.bmp");
  QVERIFY(!w.doc().DoSave(QString(), true));
  QVERIFY(!QFile::exists("/proc/tbk_plot.bmp"));
  QCOMPARE(file_errors_.size(), 1);
  QVERIFY(file_errors_[0].startsWith("An unexpected error occurred while writing tbk_plot.bmp."));
  AnswerSaveDialog("/proc/tbk_plot.wmf");
  QVERIFY(!w.doc().DoSave(QString(), true));
  QCOMPARE(file_errors_.size(), 1);  // a metafile reports nothing more
  QCOMPARE(w.doc().GetTitle(), QString("Untitled Plot 1"));
}

void PlotWindowTest::RunsOpenAWindowPerPlot() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
  CMainFrame& frame = *app.frame();
  auto plot_titles = [&frame] {
    QStringList titles;
    for (QMdiSubWindow* sub : frame.client()->subWindowList(QMdiArea::CreationOrder))
      if (dynamic_cast<CPlotFrame*>(sub) != nullptr) titles << sub->windowTitle();
    return titles;
  };
  // Without a run document no window opens.
  app.bridge().SetRunDocument(nullptr);
  frame.OnPlotRequest(LineRequest());
  QVERIFY(plot_titles().isEmpty());
  // A run of two plots and a histogram, started as the command bar starts runs: three windows
  // in engine order.
  const std::string data = std::string(TBK_SOURCE_DIR) + "/tests/oracle/plot/mtcars.csv";
  QCOMPARE(app.bridge().RunCommands("READ;FILE=" + data +
                                        "$\nPLOT;Lhs=wt;Rhs=mpg$\nHISTOGRAM;Rhs=carb$\n"
                                        "PLOT;Lhs=wt;Rhs=hp$\n",
                                    nullptr, true, 1),
           0);
  QTRY_VERIFY_WITH_TIMEOUT(!app.bridge().IsRunActive(), 60000);
  QCOMPARE(plot_titles(), (QStringList{"Untitled Plot 1", "Histogram 1", "Untitled Plot 3"}));
  // Exit: the three plots are as the run made them, and the project asks its own question
  // (answered No); no plot asks anything.
  QStringList asked;
  CPlotDoc::SaveQuestion() = [&asked](const QString& text) {
    asked << text;
    return QMessageBox::Cancel;
  };
  QVERIFY(frame.close());
  QVERIFY2(asked.isEmpty(), qPrintable(asked.join('|')));
  QTRY_VERIFY(plot_titles().isEmpty());
}

// A changed plot asks once at the exit, though the project closes it before the frame closes
// the rest; Cancel keeps the application and that window open.
void PlotWindowTest::ExitAsksOncePerChangedPlot() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  int project_questions = 0;
  app.projects().ask_save = [&project_questions](const QString&) {
    ++project_questions;
    return SaveAnswer::kNo;
  };
  QVERIFY(app.projects().document() != nullptr);
  app.projects().document()->SetModifiedFlag(true);
  app.bridge().SetRunDocument(frame.output_document());
  for (int i = 0; i < 3; ++i) frame.OnPlotRequest(LineRequest());
  QList<CPlotFrame*> plots;
  for (QMdiSubWindow* sub : frame.client()->subWindowList(QMdiArea::CreationOrder))
    if (auto* plot = dynamic_cast<CPlotFrame*>(sub)) plots << plot;
  QCOMPARE(plots.size(), 3);
  plots[1]->document().SetModifiedFlag(true);
  QStringList asked;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  CPlotDoc::SaveQuestion() = [&](const QString& text) {
    asked << text;
    return answer;
  };
  QVERIFY(!frame.close());
  QCOMPARE(asked, QStringList{"Save changes to Untitled Plot 2?"});
  QPointer<CPlotFrame> changed = plots[1];
  QVERIFY(changed && !changed->isHidden());
  QCOMPARE(project_questions, 0);  // the exit stopped at the plot
  answer = QMessageBox::No;
  asked.clear();
  QVERIFY(frame.close());
  QCOMPARE(asked, QStringList{"Save changes to Untitled Plot 2?"});
  QCOMPARE(project_questions, 1);
}

// File > Page Setup, Print and Print Preview and Edit > Copy of the main menu work on the
// active plot window as on a text window: enabled, and each reaching the plot's own dialog.
void PlotWindowTest::TheMainMenuServesTheActivePlot() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  frame.resize(900, 650);
  frame.show();
  app.bridge().SetRunDocument(frame.output_document());
  frame.OnPlotRequest(LineRequest());
  auto* plot = dynamic_cast<CPlotFrame*>(frame.client()->currentSubWindow());
  QVERIFY(plot != nullptr);
  frame.UpdateCommands();
  for (int id : {res::kCommandFilePageSetup, res::kCommandFilePrint, res::kCommandFilePrintPreview,
                 res::kCommandEditCopy})
    QVERIFY2(frame.commands().Action(id)->isEnabled(), qPrintable(QString::number(id)));
  QTemporaryDir dir;
  const QString printed = dir.filePath("printed.pdf");
  AnswerModalDialog([&](QWidget* modal) {
    auto* dialog = qobject_cast<QPrintDialog*>(modal);
    if (dialog == nullptr) return false;
    if (auto* file = dialog->findChild<QLineEdit*>("filename")) file->setText(printed);
    dialog->printer()->setOutputFileName(printed);
    dialog->accept();
    return true;
  });
  frame.commands().Action(res::kCommandFilePrint)->trigger();
  QCOMPARE(ReadPdf(printed).pages, 1);
  QStringList seen;
  AnswerModalDialog([&](QWidget* modal) {
    if (dynamic_cast<CPageSetupDlg*>(modal) == nullptr) return false;
    seen << "page setup";
    static_cast<QDialog*>(modal)->reject();
    return true;
  });
  frame.commands().Action(res::kCommandFilePageSetup)->trigger();
  AnswerModalDialog([&](QWidget* modal) {
    auto* preview = qobject_cast<QPrintPreviewDialog*>(modal);
    if (preview == nullptr) return false;
    seen << "preview";
    preview->reject();
    return true;
  });
  frame.commands().Action(res::kCommandFilePrintPreview)->trigger();
  QCOMPARE(seen, (QStringList{"page setup", "preview"}));
  QApplication::clipboard()->clear();
  frame.commands().Action(res::kCommandEditCopy)->trigger();
  QVERIFY(QApplication::clipboard()->mimeData()->hasFormat("image/x-wmf"));
}

TBK_GUI_TEST(PlotWindowTest);

}  // namespace TBK_TEST_FILE
#include "plot_window_test.moc"

/*
 * Runs the saving of a plot from the proposed name to the written file. DoSave opens the file
 * dialog when it was given no path, takes the name and pixel size from it, and passes only the
 * name on to OnSaveDocument, so the ending carries the chosen type. The dialog keeps type numbers
 * apart from list places, because the order of the list depends on the system. Its options button
 * opens the size dialog, whose values come back only when both fields are accepted.
 */
#include "gui/shell/plot_windows/plot_save_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>

#include <functional>
#include <iterator>

#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/plot_windows/plot_document.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "res/plot_resources.h"

namespace tbk {

namespace {

// The types by their number (1-based): their filter texts and endings.
const char* const kFilterTexts[] = {"Windows Metafile (*.wmf)", "Windows Bitmap (*.bmp)",
                                    "PNG Image (*.png)", "PDF Document (*.pdf)"};
// Indexed by type number less 1, like the filter texts, so the two arrays must keep the same
// order: type 3 is at place 2, "png".
const char* const kSuffixes[] = {"wmf", "bmp", "png", "pdf"};

// The types in the order the dialog lists them: the system's own picture formats first.
#if defined(Q_OS_WIN)
constexpr int kFilterOrder[] = {kPlotSaveMetafile, kPlotSaveBitmap, kPlotSavePng, kPlotSavePdf};
#else
constexpr int kFilterOrder[] = {kPlotSavePng, kPlotSaveMetafile, kPlotSaveBitmap, kPlotSavePdf};
#endif

// Built once in the order of kFilterOrder; FilterIndex relies on the two matching place by place.
const QStringList& SaveFilters() {
  static const QStringList filters = [] {
    QStringList list;
    for (int type : kFilterOrder) list << PlotSaveFilterText(type);
    return list;
  }();
  return filters;
}

// Icons and type names from the name alone: the dialog never reads a file's contents to guess
// its type (reading a device or a pipe listed in the folder would never return).
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                                : QAbstractFileIconProvider::File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return "Folder";
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QString("File") : suffix.toUpper() + " File";
  }
};

// The cut of a title that serves as a file name: up to the first of " #%;/\".
QString FileNameOfTitle(const QString& title) {
  // A title with none of these characters gives npos, which the cast turns into -1, and is kept
  // whole. "Histogram 3" is cut at place 9 and gives "Histogram".
  const int cut = static_cast<int>(title.toStdString().find_first_of(" #%;/\\"));
  return cut < 0 ? title : title.left(cut);
}

}  // namespace

QString PlotSaveFilterText(int type) {
  if (type < 1 || type > static_cast<int>(std::size(kFilterTexts))) return {};
  return kFilterTexts[type - 1];
}

int PlotSaveFilterIndexOf(const QString& name) {
  // Lower case first, so "Plot.PNG" counts as type 3 as well.
  const QString lower = name.toLower();
  if (lower.endsWith(".wmf")) return kPlotSaveMetafile;
  if (lower.endsWith(".bmp")) return kPlotSaveBitmap;
  if (lower.endsWith(".png")) return kPlotSavePng;
  if (lower.endsWith(".pdf")) return kPlotSavePdf;
  return kFilterOrder[0];
}

CPlotSaveFileDialog::CPlotSaveFileDialog(const QString& name, int filter_index) {
  setObjectName("CPlotSaveFileDialog");
  // Qt's own dialog is needed here: it has the grid layout that the options button is added to
  // below, which a native dialog would not show.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setNameFilters(SaveFilters());
  // One provider for every dialog, alive as long as the program (the dialog's file model
  // still asks it while the dialog is torn down).
  static NameOnlyIconProvider* const icons = new NameOnlyIconProvider;
  setIconProvider(icons);
  if (!name.isEmpty()) {
    const QFileInfo info(name);
    // A folder that no longer exists is passed over, and the dialog stays in its current one with
    // the file name still proposed.
    if (info.dir().exists()) setDirectory(info.dir());
    selectFile(info.fileName());
  }
  options_ = new QPushButton("Options...", this);
  options_->setObjectName(QString::number(res::kButtonPlotSaveOptions));
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(options_, grid->rowCount(), grid->columnCount() - 1);
  QObject::connect(options_, &QPushButton::clicked, this, [this] { OnOptions(); });
  QObject::connect(this, &QFileDialog::filterSelected, this, [this] { OnTypeChange(); });
  // Comes after the button is made, because OnTypeChange enables or disables it.
  SelectFilterIndex(filter_index);
}

int CPlotSaveFileDialog::FilterIndex() const {
  const qsizetype at = SaveFilters().indexOf(selectedNameFilter());
  // Turns the list place into a type number: where PNG is listed first, place 0 gives 3. An
  // unknown filter gives 0, which is no type.
  return at < 0 ? 0 : kFilterOrder[at];
}

void CPlotSaveFileDialog::SelectFilterIndex(int index) {
  const QString text = PlotSaveFilterText(index);
  selectNameFilter(text.isEmpty() ? SaveFilters().front() : text);
  // Called directly because filterSelected reports the user's choice, not a filter set from code.
  OnTypeChange();
}

void CPlotSaveFileDialog::OnTypeChange() {
  const int index = FilterIndex();
  // A metafile and a PDF page have their fixed size; bitmaps and PNG images take a pixel size.
  options_->setEnabled(index == kPlotSaveBitmap || index == kPlotSavePng);
  // Added by the dialog to a name typed without an ending: "curve" with type 4 becomes
  // "curve.pdf", and the writer then picks PDF from that name.
  if (index >= 1) setDefaultSuffix(kSuffixes[index - 1]);
}

void CPlotSaveFileDialog::OnOptions() {
  CPictureSizeDlg size(this);
  size.SetValues(m_nWidth, m_nHeight);
  // Cancelling leaves the earlier size in place.
  if (size.exec() != QDialog::Accepted) return;
  m_nWidth = size.GetValues().width();
  m_nHeight = size.GetValues().height();
}

QString CPlotSaveFileDialog::PathName() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

std::function<void(QWidget*, const QString&)>& CPictureSizeDlg::RangeMessage() {
  static std::function<void(QWidget*, const QString&)> show = [](QWidget* parent,
                                                                 const QString& text) {
    QMessageBox::warning(parent, parent != nullptr ? parent->windowTitle() : QString(), text);
  };
  return show;
}

CPictureSizeDlg::CPictureSizeDlg(QWidget* parent) : QDialog(parent) {
  BuildDialog(*this, res::kPictureSizeTemplate);
  height_field_ = DialogControl<QLineEdit>(*this, res::kEditPictureHeight);
  width_field_ = DialogControl<QLineEdit>(*this, res::kEditPictureWidth);
}

void CPictureSizeDlg::SetValues(int width, int height) {
  width_ = width;
  height_ = height;
  width_field_->setText(QString::number(width));
  height_field_->setText(QString::number(height));
}

// Sets value only when the text is accepted; otherwise it shows the reason and selects the field
// for retyping.
bool CPictureSizeDlg::TakeValue(QLineEdit* field, int& value) {
  bool ok = false;
  // Parsed wider than int, so that a number such as 3000000000 gets the message about the range
  // and not the one about integers.
  const qlonglong v = field->text().trimmed().toLongLong(&ok);
  QString refusal;
  if (!ok)
    refusal = "Please enter an integer.";
  else if (v < res::kSmallestPictureSide || v > res::kLargestPictureSide)
    refusal = QString("Please enter an integer between %1 and %2.")
                  .arg(res::kSmallestPictureSide)
                  .arg(res::kLargestPictureSide);
  if (refusal.isEmpty()) {
    value = static_cast<int>(v);
    return true;
  }
  if (RangeMessage()) RangeMessage()(this, refusal);
  field->setFocus();
  field->selectAll();
  return false;
}

void CPictureSizeDlg::accept() {
  // Both values go into locals first, so a good height with a bad width changes neither stored
  // side. The check stops at the first refusal, so one message shows at a time.
  int height = 0;
  int width = 0;
  if (!TakeValue(height_field_, height) || !TakeValue(width_field_, width)) return;
  height_ = height;
  width_ = width;
  QDialog::accept();
}

// A given path is saved without a dialog. An empty one proposes the document's path or, when that
// is empty too and replace is set, a name cut from the title.
bool CPlotDoc::DoSave(const QString& given, bool replace) {
  QString name = given;
  if (name.isEmpty()) name = GetPathName();
  if (name.isEmpty() && replace) name = FileNameOfTitle(GetTitle());
  if (given.isEmpty()) {
    CPlotSaveFileDialog dialog(name, PlotSaveFilterIndexOf(name));
    const QSize client = first_view() != nullptr ? first_view()->size() : QSize();
    const QSize preset = picture_size().isNull() ? client : picture_size();
    dialog.m_nWidth = preset.width();
    dialog.m_nHeight = preset.height();
    if (dialog.exec() != QDialog::Accepted) return false;
    // A size equal to the view's is not stored, so a document without a size of its own keeps
    // following the view: saved at 600 x 400 and then resized, it proposes the new size next time.
    if (dialog.m_nWidth != client.width() || dialog.m_nHeight != client.height())
      SetPictureSize(QSize(dialog.m_nWidth, dialog.m_nHeight));
    name = dialog.PathName();
    if (name.isEmpty()) return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool saved = OnSaveDocument(name);
  QApplication::restoreOverrideCursor();
  if (!saved) return false;  // a file the writer began is already removed
  if (replace) {
    // The path is set first, so the recent-file list receives it in absolute form. Without replace
    // the document keeps its name and nothing is recorded.
    SetPathName(name);
    if (add_to_recent_files) add_to_recent_files(GetPathName());
  }
  return true;
}

}  // namespace tbk

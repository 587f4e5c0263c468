// Saving a plot: the save dialog (the file name and its type: Windows Metafile, Windows
// Bitmap, PNG or PDF, with an "Options..." button for the pixel size of bitmaps and PNG
// images) and the picture-size dialog it opens. CPlotDoc::DoSave drives them.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QSize>

#include <functional>
#include <memory>

class QLineEdit;

namespace tbk {

// The save dialog's types by number. The dialog lists them with the system's own picture
// formats first: on Windows the metafile, elsewhere PNG (the metafile stays in the list).
inline constexpr int kPlotSaveMetafile = 1;
inline constexpr int kPlotSaveBitmap = 2;
inline constexpr int kPlotSavePng = 3;
inline constexpr int kPlotSavePdf = 4;

// The filter text of a type ("" for none).
QString PlotSaveFilterText(int type);
// The type a name asks for by its ending: 1 for ".wmf", 2 ".bmp", 3 ".png", 4 ".pdf"; any
// other name the dialog's first type.
int PlotSaveFilterIndexOf(const QString& name);

class CPlotSaveFileDialog : public QFileDialog {
 public:
  // A save dialog proposing name, with the type filter_index selected.
  CPlotSaveFileDialog(const QString& name, int filter_index);

  // The selected type (its number, not its place in the list).
  int FilterIndex() const;
  void SelectFilterIndex(int index);
  QPushButton* options_button() { return options_; }
  // The chosen file.
  QString PathName() const;

  int m_nWidth = 0;
  int m_nHeight = 0;

 private:
  void OnTypeChange();
  void OnOptions();
  QPushButton* options_ = nullptr;
};

class CPictureSizeDlg : public QDialog {
 public:
  explicit CPictureSizeDlg(QWidget* parent = nullptr);
  void SetValues(int width, int height);
  QSize GetValues() const { return {width_, height_}; }
  // Takes the height, then the width, each 1 to 32767; a value out of range keeps the
  // dialog open with the range message and its field selected.
  void accept() override;
  // The message box of a refused value (tests replace it).
  static std::function<void(QWidget* parent, const QString& text)>& RangeMessage();

 private:
  bool TakeValue(QLineEdit* field, int& value);
  QLineEdit* height_field_ = nullptr;
  QLineEdit* width_field_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace tbk

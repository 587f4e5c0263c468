// Page set-up shared by the text windows and the plot windows: margins are kept in twips (1/1440
// inch) and shown in the user's measurement system, hundredths of a millimetre where the locale is
// metric and thousandths of an inch elsewhere; the dialog edits paper size, orientation and the
// four margins, and an optional painter previews the page.
#pragma once

#include <QDialog>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <functional>

class QComboBox;
class QSpinBox;
class QRadioButton;

namespace tbk {

enum class PageUnits { kHundredthsOfMillimetre, kThousandthsOfInch };

// The units of the locale's measurement system (metric: hundredths of a millimetre).
PageUnits LocalePageUnits(const QLocale& locale = QLocale());

// Units per inch: 2540 or 1000.
int PageUnitsPerInch(PageUnits units);

// a * b / c rounded to the nearest integer, halves away from zero (0 when c is 0).
int MulDivRounded(int a, int b, int c);

// A length in twips in the given units, rounded to the nearest multiple of 10 (a remainder of 5
// or more rounds away from zero, negative values alike by magnitude).
int TwipsToPageUnits(int twips, PageUnits units);

// A length in the given units, rounded to tens first, in twips.
int PageUnitsToTwips(int value, PageUnits units);

// A length in twips as the dialog shows it: "25.40 mm" or "1.000 in".
QString FormatPageLength(int twips, PageUnits units);

// Margins and paper in twips, as the views keep them.
struct PageMarginsTwips {
  int left = 1440;
  int top = 1440;
  int right = 1440;
  int bottom = 1440;
};

struct PageSetupValues {
  PageMarginsTwips margins;
  int paper_width = 12240;  // twips; US Letter by default
  int paper_height = 15840;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// Draws a preview of the page: the page rectangle and the text area inside the margins, both in
// the preview widget's coordinates.
using PagePreviewPainter =
    std::function<void(class QPainter&, const QRectF& page, const QRectF& text)>;

class CPageSetupDlg : public QDialog {
 public:
  CPageSetupDlg(const PageSetupValues& values, PageUnits units, QWidget* parent,
                PagePreviewPainter preview = {});
  // The values as the user left them (margins and paper rounded to tens of units, in twips).
  PageSetupValues Values() const;
  PageUnits Units() const { return units_; }

 private:
  void Refresh();
  PageUnits units_;
  PagePreviewPainter preview_;
  QComboBox* paper_ = nullptr;
  QRadioButton* portrait_ = nullptr;
  QRadioButton* landscape_ = nullptr;
  QSpinBox* margins_[4] = {};
  class QWidget* preview_widget_ = nullptr;
  int custom_width_ = 0;
  int custom_height_ = 0;
};

}  // namespace tbk

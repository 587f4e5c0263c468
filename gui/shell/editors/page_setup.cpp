/*
 * Converts page measurements between twips and the units shown to the user, and runs the page
 * set-up dialog built on them. The dialog keeps no separate model: Values() reads the controls and
 * converts them back to twips, both for the caller and for the preview, which fetches fresh values
 * at each paint. A changed control therefore only has to schedule a repaint through Refresh.
 * Displayed lengths are rounded to tens of a unit, so a trip through the dialog can shift a length
 * slightly.
 */
#include "gui/shell/editors/page_setup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdint>
#include <cstdlib>

namespace tbk {

PageUnits LocalePageUnits(const QLocale& locale) {
  // Every system other than the metric one, including both imperial variants, gets thousandths of
  // an inch.
  return locale.measurementSystem() == QLocale::MetricSystem ? PageUnits::kHundredthsOfMillimetre
                                                             : PageUnits::kThousandthsOfInch;
}

int PageUnitsPerInch(PageUnits units) {
  return units == PageUnits::kHundredthsOfMillimetre ? 2540 : 1000;
}

// Computes a * b / c rounded to nearest, with halves away from zero: 5 * 1 / 2 gives (5 + 1) / 2 =
// 3, and -5 gives -3. The product is held in 64 bits because it can exceed an int. The sign is put
// back at the end so that both directions round alike. A zero divisor yields 0.
int MulDivRounded(int a, int b, int c) {
  if (c == 0) return 0;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t magnitude = (std::llabs(product) + std::llabs(c) / 2) / std::llabs(c);
  return static_cast<int>(((product < 0) != (c < 0)) ? -magnitude : magnitude);
}

namespace {

// Halves go away from zero here too: 2154 becomes 2150, 2155 becomes 2160 and -15 becomes -20.
int RoundToTens(int value) {
  const int magnitude = (std::abs(value) + 5) / 10 * 10;
  return value < 0 ? -magnitude : magnitude;
}

struct PaperChoice {
  const char* name;
  QPageSize::PageSizeId id;
};

constexpr PaperChoice kPapers[] = {
    {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"A4", QPageSize::A4},
    {"A3", QPageSize::A3},         {"A5", QPageSize::A5},       {"Executive", QPageSize::Executive},
};

// The paper's portrait size in twips (points times 20).
QSize PaperTwips(QPageSize::PageSizeId id) {
  // Qt gives the size in whole points, so Letter's 612 by 792 becomes 12240 by 15840 twips.
  const QSize points = QPageSize(id).sizePoints();
  return {points.width() * 20, points.height() * 20};
}

class PagePreview : public QWidget {
 public:
  PagePreview(std::function<PageSetupValues()> values, PagePreviewPainter painter, QWidget* parent)
      : QWidget(parent), values_(std::move(values)), painter_(std::move(painter)) {
    setMinimumSize(160, 180);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The values are read at paint time, so the widget stores nothing that could go stale.
    const PageSetupValues v = values_();
    double w = v.paper_width, h = v.paper_height;
    // Paper sizes are stored in portrait form, so landscape swaps the sides only for drawing.
    if (v.orientation == QPageLayout::Landscape) std::swap(w, h);
    if (w <= 0 || h <= 0) return;
    // The smaller ratio makes the whole page fit with at least 5 pixels around it. In a 160 by 180
    // widget, Letter is limited by its height (170 / 15840) and is drawn about 131 by 170.
    const double scale = std::min((width() - 10) / w, (height() - 10) / h);
    const QRectF page((width() - w * scale) / 2, (height() - h * scale) / 2, w * scale, h * scale);
    const QRectF text = page.adjusted(v.margins.left * scale, v.margins.top * scale,
                                      -v.margins.right * scale, -v.margins.bottom * scale);
    QPainter p(this);
    p.fillRect(page.translated(3, 3), Qt::darkGray);
    p.fillRect(page, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(page);
    // Margins that use up the whole paper make this rectangle invalid, and the page then stays
    // blank.
    if (painter_ && text.isValid()) {
      p.save();
      painter_(p, page, text);
      p.restore();
    } else if (text.isValid()) {
      p.setPen(QPen(Qt::gray, 0, Qt::DotLine));
      p.drawRect(text);
    }
  }

 private:
  std::function<PageSetupValues()> values_;
  PagePreviewPainter painter_;
};

}  // namespace

int TwipsToPageUnits(int twips, PageUnits units) {
  // 1000 twips are 1764 hundredths of a millimetre, shown as 1760; PageUnitsToTwips turns that
  // into 998, not 1000.
  return RoundToTens(MulDivRounded(twips, PageUnitsPerInch(units), 1440));
}

int PageUnitsToTwips(int value, PageUnits units) {
  return MulDivRounded(RoundToTens(value), 1440, PageUnitsPerInch(units));
}

QString FormatPageLength(int twips, PageUnits units) {
  // 12240 twips become 21590 or 8500 units, printed as "215.90 mm" or "8.500 in".
  const int value = TwipsToPageUnits(twips, units);
  if (units == PageUnits::kHundredthsOfMillimetre)
    return QString::asprintf("%.2f mm", value / 100.0);
  return QString::asprintf("%.3f in", value / 1000.0);
}

CPageSetupDlg::CPageSetupDlg(const PageSetupValues& values, PageUnits units, QWidget* parent,
                             PagePreviewPainter preview)
    : QDialog(parent), units_(units), preview_(std::move(preview)) {
  setWindowTitle("Page Setup");
  setObjectName("PageSetup");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // Values() uses controls that do not exist yet at this point. That works because the callback
  // runs only when the preview paints, after the constructor has finished.
  preview_widget_ = new PagePreview([this] { return Values(); }, preview_, this);
  top->addWidget(preview_widget_, 1);
  auto* fields = new QVBoxLayout;
  auto* paper_box = new QGroupBox("Paper", this);
  auto* paper_form = new QFormLayout(paper_box);
  paper_ = new QComboBox(paper_box);
  int chosen = -1;
  for (const PaperChoice& choice : kPapers) {
    const QSize size = PaperTwips(choice.id);
    paper_->addItem(choice.name, size);
    if (size.width() == values.paper_width && size.height() == values.paper_height)
      chosen = paper_->count() - 1;
  }
  // A size that matches no listed paper gets an entry of its own, so the current setting can still
  // be shown and kept selected. Each entry carries its size as data, so Values() treats this one
  // like the others.
  if (chosen < 0) {
    custom_width_ = values.paper_width;
    custom_height_ = values.paper_height;
    paper_->addItem(QString("%1 x %2").arg(FormatPageLength(custom_width_, units_),
                                           FormatPageLength(custom_height_, units_)),
                    QSize(custom_width_, custom_height_));
    chosen = paper_->count() - 1;
  }
  paper_->setCurrentIndex(chosen);
  paper_form->addRow("Si&ze:", paper_);
  fields->addWidget(paper_box);
  auto* orientation_box = new QGroupBox("Orientation", this);
  auto* orientation_layout = new QVBoxLayout(orientation_box);
  portrait_ = new QRadioButton("P&ortrait", orientation_box);
  landscape_ = new QRadioButton("L&andscape", orientation_box);
  (values.orientation == QPageLayout::Landscape ? landscape_ : portrait_)->setChecked(true);
  orientation_layout->addWidget(portrait_);
  orientation_layout->addWidget(landscape_);
  fields->addWidget(orientation_box);
  const QString suffix =
      units_ == PageUnits::kHundredthsOfMillimetre ? " (1/100 mm)" : " (1/1000 in)";
  auto* margin_box = new QGroupBox("Margins" + suffix, this);
  auto* margin_form = new QFormLayout(margin_box);
  const char* labels[4] = {"&Left:", "&Top:", "&Right:", "&Bottom:"};
  const int twips[4] = {values.margins.left, values.margins.top, values.margins.right,
                        values.margins.bottom};
  for (int i = 0; i < 4; ++i) {
    margins_[i] = new QSpinBox(margin_box);
    margins_[i]->setRange(0, 999990);
    margins_[i]->setSingleStep(10);
    // Set before the signal is connected, so filling in the start value triggers no refresh.
    margins_[i]->setValue(TwipsToPageUnits(twips[i], units_));
    margin_form->addRow(labels[i], margins_[i]);
    connect(margins_[i], &QSpinBox::valueChanged, this, [this] { Refresh(); });
  }
  fields->addWidget(margin_box);
  top->addLayout(fields);
  layout->addLayout(top);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(paper_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  // The two radio buttons share a parent and exclude each other, so choosing either one toggles
  // this one and a single connection is enough.
  connect(portrait_, &QRadioButton::toggled, this, [this] { Refresh(); });
}

void CPageSetupDlg::Refresh() {
  if (preview_widget_) preview_widget_->update();
}

PageSetupValues CPageSetupDlg::Values() const {
  PageSetupValues v;
  const QSize paper = paper_->currentData().toSize();
  // The paper passes through the dialog's units as the margins do.
  v.paper_width = PageUnitsToTwips(TwipsToPageUnits(paper.width(), units_), units_);
  v.paper_height = PageUnitsToTwips(TwipsToPageUnits(paper.height(), units_), units_);
  v.orientation = landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
  // The indexes follow the order of the arrays in the constructor: left, top, right, bottom. A
  // typed 253 counts as 250, because the conversion rounds to tens first.
  v.margins.left = PageUnitsToTwips(margins_[0]->value(), units_);
  v.margins.top = PageUnitsToTwips(margins_[1]->value(), units_);
  v.margins.right = PageUnitsToTwips(margins_[2]->value(), units_);
  v.margins.bottom = PageUnitsToTwips(margins_[3]->value(), units_);
  return v;
}

}  // namespace tbk

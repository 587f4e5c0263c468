/*
 * Builds the command text of three data-description commands from the state of their dialog pages.
 * For each command, the Main page supplies the variables and the Options page the settings, and
 * GetCommandText joins them into one string of ";"-separated options ending in "$". Check boxes,
 * lists and combos are read from the controls at that moment, whereas the histogram's numbers come
 * from page members filled by Exchange, so that exchange has to run before its text is built.
 * OnInitDialog prepares the controls and connects the handlers that keep them consistent while the
 * user works.
 */
#include "gui/shell/commands/command_describe.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

namespace {

// The letters of a group of check boxes: ";<option>=" before the first checked, "," between.
QString CheckedLetters(const QWidget& page, const char* option,
                       std::initializer_list<std::pair<int, char>> boxes) {
  // The text doubles as the "first letter" flag: while it is empty the option's prefix is written,
  // afterwards a comma. With the boxes for P and C checked and the option "Output", the result is
  // ";Output=P,C"; with none checked it stays empty and the option is left out altogether. The
  // letters follow the order of the table passed in, not the order of clicking.
  QString text;
  for (const auto& [id, letter] : boxes) {
    if (!IsChecked(page, id)) continue;
    text += text.isEmpty() ? QString(";%1=").arg(option) : QString(",");
    text += QChar(letter);
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- DSTAT

CCB_DSTAT_Page::CCB_DSTAT_Page() : CCBVariablesPage(res::kDialogDstatMain) {}

CCB_DSTAT_Options_Page::CCB_DSTAT_Options_Page() : CCBPage(res::kDialogDstatOptions) {}

// A weight that fails its exchange ends the pass, so the stratify combo is then not examined.
bool CCB_DSTAT_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  return DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable");
}

void CCB_DSTAT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpWeight();
  SetUpStratify();
}

CCommandDSTAT::CCommandDSTAT() : CTwoPageCommand("DSTATS", 96) {}

QString CCommandDSTAT::GetCommandText() const {
  QString text = "DSTAT;Rhs=" + Items(main, res::kListChosen);
  text += CCBPage::StratifyText(options);
  text += CCBPage::WeightText(options);
  const bool covariance = IsChecked(options, res::kCheckDstatCovariance);
  const bool correlation = IsChecked(options, res::kCheckDstatCorrelation);
  // One option carries both boxes: 1 for covariance, 2 for correlation, 3 for the two together.
  // The combined case has to be tested first, or the covariance branch would take it and drop the
  // correlation.
  if (covariance && correlation)
    text += ";Output=3";
  else if (covariance)
    text += ";Output=1";
  else if (correlation)
    text += ";Output=2";
  if (IsChecked(options, res::kCheckDstatQuantiles)) text += ";Quantiles";
  if (IsChecked(options, res::kCheckDstatNormalPlot)) text += ";Plot";
  if (IsChecked(options, res::kCheckDstatBoxPlots)) text += ";BoxPlots";
  if (IsChecked(options, res::kCheckDstatSkewness)) text += ";All";
  if (IsChecked(options, res::kCheckDstatAutocorrelation)) text += ";AR1";
  return text + "$";
}

// ---------------------------------------------------------------- CROSSTAB

CCB_CROSSTAB_Page::CCB_CROSSTAB_Page()
    : CCBCombosPage(res::kDialogCrosstabMain, {{res::kComboCrosstabRow, "row variable"},
                                               {res::kComboCrosstabColumn, "column variable"}}) {}

CCB_CROSSTAB_Options_Page::CCB_CROSSTAB_Options_Page() : CCBPage(res::kDialogCrosstabOptions) {}

void CCB_CROSSTAB_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Row and column labels get identical lists whose items can be renamed in place; the buttons
  // below differ only in the list id they pass on.
  for (int id : {res::kListCrosstabRowLabels, res::kListCrosstabColumnLabels}) {
    auto* list = DialogControl<QTreeWidget>(*this, id);
    InitVariableListColumn(*list);
    list->setHeaderLabels({"Parameters"});
    EditItemsInPlace(*list);
  }
  OnClicked(res::kButtonCrosstabAddRow, [this] { AddLabel(res::kListCrosstabRowLabels); });
  OnClicked(res::kButtonCrosstabAddColumn, [this] { AddLabel(res::kListCrosstabColumnLabels); });
  OnClicked(res::kButtonCrosstabRemoveRow, [this] {
    DeleteSelectedItems(*DialogControl<QTreeWidget>(*this, res::kListCrosstabRowLabels));
  });
  OnClicked(res::kButtonCrosstabRemoveColumn, [this] {
    DeleteSelectedItems(*DialogControl<QTreeWidget>(*this, res::kListCrosstabColumnLabels));
  });
}

// The item must belong to the tree before it can be made current or edited, hence the order of the
// calls. The list takes ownership of it when it is added.
void CCB_CROSSTAB_Options_Page::AddLabel(int id) {
  auto* list = DialogControl<QTreeWidget>(*this, id);
  auto* item = new QTreeWidgetItem(QStringList{"Unnamed"});
  // Tree items are not editable by default, and without this flag the editor opened at the end
  // would not appear.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  list->addTopLevelItem(item);
  list->clearSelection();
  list->setFocus();
  // NoUpdate moves the current item without touching the selection, which was just cleared, so the
  // new label is current but not selected.
  list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  list->editItem(item, 0);
}

CCommandCROSSTAB::CCommandCROSSTAB() : CTwoPageCommand("CROSSTAB", 87) {}

QString CCommandCROSSTAB::GetCommandText() const {
  QString text = "CROSSTAB;Lhs=" + ControlText(main, res::kComboCrosstabRow) +
                 ";Rhs=" + ControlText(main, res::kComboCrosstabColumn);
  const QStringList rows = ListItemTexts(options, res::kListCrosstabRowLabels);
  const QStringList columns = ListItemTexts(options, res::kListCrosstabColumnLabels);
  // One non-empty list is enough to write the option, and the slash is always included so that the
  // two sides stay distinguishable. Rows A and B without column labels give ";Labels=A,B/";
  // columns X and Y alone give ";Labels=/X,Y".
  if (!rows.isEmpty() || !columns.isEmpty())
    text += ";Labels=" + rows.join(',') + "/" + columns.join(',');
  text += CheckedLetters(options, "Output",
                         {{res::kCheckCrosstabShowPredictions, 'P'},
                          {res::kCheckCrosstabShowRow, 'R'},
                          {res::kCheckCrosstabShowColumn, 'C'},
                          {res::kCheckCrosstabShowTotal, 'T'}});
  // The Keep boxes use the same letters as the Show boxes above, so only the option name separates
  // tables stored from tables displayed.
  text += CheckedLetters(options, "Store",
                         {{res::kCheckCrosstabKeepPredictions, 'P'},
                          {res::kCheckCrosstabKeepRow, 'R'},
                          {res::kCheckCrosstabKeepColumn, 'C'},
                          {res::kCheckCrosstabKeepTotal, 'T'}});
  return text + "$";
}

// ---------------------------------------------------------------- HISTOGRAM

CCB_HISTOGRAM_Page::CCB_HISTOGRAM_Page()
    : CCBCombosPage(res::kDialogHistogramMain, {{res::kComboHistogramVariable, nullptr}}) {}

CCB_HISTOGRAM_Options_Page::CCB_HISTOGRAM_Options_Page() : CCBPage(res::kDialogHistogramOptions) {}

bool CCB_HISTOGRAM_Options_Page::Exchange(CDataExchange& dx) {
  // Every edit is converted, enabled or not.
  if (!DDX_Int(dx, res::kEditHistogramBins, bins)) return false;
  // The first edit that fails stops the exchange, leaving those after it unread.
  if (!DDX_Float(dx, res::kEditHistogramWidth, width)) return false;
  if (!DDX_Float(dx, res::kEditHistogramProportion, proportion)) return false;
  if (!DDX_Text(dx, res::kEditHistogramLimits, limits)) return false;
  if (!DDX_Float(dx, res::kEditHistogramLower, lower)) return false;
  return DDX_Float(dx, res::kEditHistogramUpper, upper);
}

// Enables just the edits that the chosen type writes into the command. The bins-in-interval type,
// for example, opens the bins, lower and upper edits, while the automatic type disables all six.
// Keep these conditions in step with the cases of CCommandHISTOGRAM::GetCommandText.
void CCB_HISTOGRAM_Options_Page::UpdateType() {
  const int type = SelectedIndex(*this, res::kListHistogramType);
  EnableControl(*this, res::kEditHistogramBins,
                type == kHistogramBins || type == kHistogramBinsInInterval);
  EnableControl(*this, res::kEditHistogramWidth, type == kHistogramWidth);
  EnableControl(*this, res::kEditHistogramProportion, type == kHistogramProportion);
  EnableControl(*this, res::kEditHistogramLimits, type == kHistogramLimits);
  EnableControl(*this, res::kEditHistogramLower, type == kHistogramBinsInInterval);
  EnableControl(*this, res::kEditHistogramUpper, type == kHistogramBinsInInterval);
}

void CCB_HISTOGRAM_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  auto* type = DialogControl<QComboBox>(*this, res::kListHistogramType);
  type->setCurrentIndex(kHistogramAutomatic);
  // Called directly because the signal is connected only afterwards, so setting the initial index
  // does not trigger it.
  UpdateType();
  connect(type, &QComboBox::currentIndexChanged, this, [this] { UpdateType(); });
}

CCommandHISTOGRAM::CCommandHISTOGRAM() : CTwoPageCommand("HISTOGRAM", 106) {}

QString CCommandHISTOGRAM::GetCommandText() const {
  const CCB_HISTOGRAM_Options_Page& o = options;
  QString text = "HISTOGRAM;Rhs=" + ControlText(main, res::kComboHistogramVariable);
  // The type is read from the list itself, but the values come from the page's members as of its
  // last exchange.
  switch (SelectedIndex(o, res::kListHistogramType)) {
    case kHistogramBins:
      text += ";Int=" + Int(o.bins);
      break;
    case kHistogramLimits:
      text += ";Limits=" + o.limits;
      break;
    case kHistogramBinsInInterval:
      // Combines the bin count with an interval built from two numbers, whereas the limits type
      // passes on the user's text as typed.
      text += ";Int=" + Int(o.bins) + ";Limits=" + Real(o.lower) + "," + Real(o.upper);
      break;
    case kHistogramWidth:
      text += ";Width=" + Real(o.width);
      break;
    case kHistogramProportion:
      text += ";Bin=" + Real(o.proportion);
      break;
    // The automatic type, like a list with no selection, adds no option, so the command names only
    // the variable.
    default:
      break;
  }
  return text + "$";
}

}  // namespace tbk

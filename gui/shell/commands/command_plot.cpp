/*
 * Builds the text of the PLOT, MPLOT and SPLOT commands from what the user sets on their pages.
 * Exchange copies typed numbers and the title into page members, and GetCommandText joins those
 * members with the live state of check boxes, lists and combos. A box decides whether an option is
 * written and the member supplies its value, so an exchange has to have run before the text is
 * built for the values to match the edits. The limit edits and their two options are shared by
 * PLOT and MPLOT through the helpers at the top.
 */
#include "gui/shell/commands/command_plot.h"

#include <QComboBox>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

namespace {

// The four limit edits, converted whether enabled or not.
bool ExchangeLimits(CDataExchange& dx, PlotLimits& limits) {
  // The chain ends at the first edit that is refused, so the limits after it keep the values of
  // the previous exchange.
  return CCBPage::DDX_Float(dx, res::kEditPlotXLower, limits.x_lower) &&
         CCBPage::DDX_Float(dx, res::kEditPlotXUpper, limits.x_upper) &&
         CCBPage::DDX_Float(dx, res::kEditPlotYLower, limits.y_lower) &&
         CCBPage::DDX_Float(dx, res::kEditPlotYUpper, limits.y_upper);
}

// One box governs both ends of its axis, which matches LimitsText: the two limits are written as a
// pair or not at all.
void FollowLimits(QWidget& page) {
  FollowCheck(page, res::kCheckPlotXLimits, res::kEditPlotXLower);
  FollowCheck(page, res::kCheckPlotXLimits, res::kEditPlotXUpper);
  FollowCheck(page, res::kCheckPlotYLimits, res::kEditPlotYLower);
  FollowCheck(page, res::kCheckPlotYLimits, res::kEditPlotYUpper);
}

// ";Fill", ";Grid" (and between them what the caller adds), then the fixed limits.
QString LimitsText(const QWidget& page, const PlotLimits& limits) {
  QString text;
  // The box decides, not the numbers, so limits left at 0 are still written when it is checked.
  if (IsChecked(page, res::kCheckPlotXLimits))
    text += ";Endpoints=" + Real(limits.x_lower) + "," + Real(limits.x_upper);
  if (IsChecked(page, res::kCheckPlotYLimits))
    text += ";Limits=" + Real(limits.y_lower) + "," + Real(limits.y_upper);
  return text;
}

// ";<option>=" with the first position while box 1 is checked, and each further position
// while its box and every box before it are checked.
QString LinesText(const QWidget& page, const char* option, const int (&boxes)[3],
                  const float (&positions)[3]) {
  QString text;
  // The loop ends at the first unchecked box. With boxes 1 and 3 checked but not 2, only the first
  // position is written, because box 3 keeps its check while UpdateLines has it disabled.
  for (int i = 0; i < 3 && IsChecked(page, boxes[i]); ++i)
    text += (i == 0 ? QString(";%1=").arg(option) : QString(",")) + Real(positions[i]);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- PLOT

CCB_PLOT_Page::CCB_PLOT_Page() : CCBPage(res::kDialogPlotMain) {}

bool CCB_PLOT_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboDependent, "X axis variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListChosen, "Y axis variable");
}

void CCB_PLOT_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListChosen);
  FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboDependent), engine());
  // The X variable is optional: without its box the combo is disabled and GetCommandText leaves
  // out ";Lhs=".
  FollowCheck(*this, res::kCheckPlotXVariable, res::kComboDependent);
}

CCB_PLOT_Options_Page::CCB_PLOT_Options_Page() : CCBPage(res::kDialogPlotOptions) {}

bool CCB_PLOT_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditPlotTitle, title, kPlotTitleLimit)) return false;
  if (!ExchangeLimits(dx, limits)) return false;
  for (int i = 0; i < 3; ++i) {
    if (!DDX_Float(dx, res::kEditPlotBar[i], bars[i])) return false;
    if (!DDX_Float(dx, res::kEditPlotSpike[i], spikes[i])) return false;
  }
  return true;
}

// Walks the boxes in order, carrying in one flag whether all boxes so far are checked. With box 1
// checked, 2 unchecked and 3 checked, edit 1 and box 2 are enabled, while edit 2, box 3 and edit 3
// are not.
void CCB_PLOT_Options_Page::UpdateLines(const int (&boxes)[3], const int (&edits)[3]) {
  bool on = true;  // box "1:" is always enabled
  for (int i = 0; i < 3; ++i) {
    EnableControl(*this, boxes[i], on);
    // The flag takes in this box only after the box itself was enabled from the earlier ones; the
    // other way round, an unchecked box would disable itself and could not be checked again.
    on = on && IsChecked(*this, boxes[i]);
    EnableControl(*this, edits[i], on);
  }
}

void CCB_PLOT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowCheck(*this, res::kCheckPlotTitle, res::kEditPlotTitle);
  FollowLimits(*this);
  UpdateLines(res::kCheckPlotBar, res::kEditPlotBar);
  UpdateLines(res::kCheckPlotSpike, res::kEditPlotSpike);
  // Each box updates its whole group, since a click on box 1 also changes what is enabled for
  // boxes 2 and 3.
  for (int id : res::kCheckPlotBar)
    OnClicked(id, [this] { UpdateLines(res::kCheckPlotBar, res::kEditPlotBar); });
  for (int id : res::kCheckPlotSpike)
    OnClicked(id, [this] { UpdateLines(res::kCheckPlotSpike, res::kEditPlotSpike); });
}

CCommandPLOT::CCommandPLOT() : CTwoPageCommand("PLOT", 138) {}

QString CCommandPLOT::GetCommandText() const {
  QString text = "PLOT";
  if (IsChecked(main, res::kCheckPlotXVariable))
    text += ";Lhs=" + ControlText(main, res::kComboDependent);
  text += ";Rhs=" + Items(main, res::kListChosen);
  if (IsChecked(options, res::kCheckPlotTitle)) text += ";Title=" + options.title;
  if (IsChecked(options, res::kCheckPlotFill)) text += ";Fill";
  if (IsChecked(options, res::kCheckPlotGrid)) text += ";Grid";
  if (IsChecked(options, res::kCheckPlotRegression)) text += ";Regress";
  text += LimitsText(options, options.limits);
  text += LinesText(options, "Bars", res::kCheckPlotBar, options.bars);
  text += LinesText(options, "Spikes", res::kCheckPlotSpike, options.spikes);
  return text + "$";
}

// ---------------------------------------------------------------- MPLOT

CCB_MPLOT_Page::CCB_MPLOT_Page()
    : CCBCombosPage(res::kDialogMplotMain,
                    {{res::kComboMplotY, "Y axis matrix", Names::kMatrices},
                     {res::kComboDependent, "X axis matrix", Names::kMatrices}}) {}

CCB_MPLOT_Options_Page::CCB_MPLOT_Options_Page() : CCBPage(res::kDialogMplotOptions) {}

bool CCB_MPLOT_Options_Page::Exchange(CDataExchange& dx) {
  return ExchangeLimits(dx, limits);
}

void CCB_MPLOT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowLimits(*this);
}

CCommandMPLOT::CCommandMPLOT() : CTwoPageCommand("MPLOT", 119) {}

QString CCommandMPLOT::GetCommandText() const {
  // The X axis matrix is the left side and the Y axis matrix the right side, the reverse of the
  // order in which the page lists its combos.
  QString text = "MPLOT;Lhs=" + ControlText(main, res::kComboDependent) +
                 ";Rhs=" + ControlText(main, res::kComboMplotY);
  if (IsChecked(options, res::kCheckPlotFill)) text += ";Fill";
  if (IsChecked(options, res::kCheckPlotGrid)) text += ";Grid";
  text += LimitsText(options, options.limits);
  return text + "$";
}

// ---------------------------------------------------------------- SPLOT

CCB_SPLOT_Page::CCB_SPLOT_Page() : CCBVariablesPage(res::kDialogSplotMain) {}

CCommandSPLOT::CCommandSPLOT() : CCommand("SPLOT", 158, {&main}) {}

QString CCommandSPLOT::GetCommandText() const {
  return "SPLOT;Rhs=" + Items(main, res::kListChosen) + "$";
}

}  // namespace tbk

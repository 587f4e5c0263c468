/*
 * Runs the dialogs of the POISSON, NEGBIN and three SURVIVAL commands and turns their settings
 * into command text. On each page OnInitDialog fills and wires the controls, Exchange moves values
 * between controls and members, and GetCommandText then joins the pages' fragments into one line
 * closed by "$". The text is built partly from exchanged members and partly from the live state of
 * check boxes and lists, so the controls must still hold the user's choices when it is asked for.
 * The two count commands share base pages that handle the common model types and leave the rest to
 * virtual hooks. Radio and list positions serve as numeric codes throughout, so their order is
 * part of the logic.
 */
#include "gui/shell/commands/command_count_duration.h"

#include <QComboBox>
#include <QTreeWidget>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"

namespace tbk {

namespace {

// The pair of lists available and chosen of a dialog: both get their column; choose and a
// double click on available move its selected names to chosen, release and a double click on
// chosen move them back.
void ConnectLists(QWidget& dialog, int available, int chosen, int choose, int release) {
  auto* from = DialogControl<QTreeWidget>(dialog, available);
  auto* to = DialogControl<QTreeWidget>(dialog, chosen);
  // Both lists are needed as references below, so a dialog that lacks either one is left unwired.
  if (from == nullptr || to == nullptr) return;
  CCBPage::InitVariableListColumn(*from);
  CCBPage::InitVariableListColumn(*to);
  CCBPage::ConnectMoves(dialog, *from, *to, choose, release);
}

// One set of ids serves both SetUpMargins and MarginText on the Output page, so the controls that
// are wired are the same ones that are read for the text.
constexpr MarginControls kCountMargins{res::kCheckCountMargin, res::kCheckCountLabelStrata,
                                       res::kEditCountStrataLabels};

// ";Pds=" with the number of periods or the variable that gives them.
QString PeriodsText(int kind, int periods, const QString& variable) {
  // Kind 0 is the first radio, the fixed number; any other kind uses the variable. Kind 0 with 5
  // periods gives ";Pds=5", and kind 1 with the variable T gives ";Pds=T".
  return ";Pds=" + (kind == 0 ? Int(periods) : variable);
}

// The limit of a truncated (model type 1, ";Upper" for the upper side) or censored (2,
// ";Maximum" for the upper side) count model of the Options page o.
QString LimitText(const QWidget& o, int model_type, float truncation_limit, float censoring_limit) {
  // Anything but 1 is treated as censored, so callers must pass 1 or 2, as OptionsText does. The
  // limits arrive as exchanged values, while the side is read from the list in the dialog.
  if (model_type == 1) {
    // Row 1 is the upper side and adds ";Upper" after ";Truncation". Other rows add no word, so
    // the lower side is the unmarked case.
    const bool upper = SelectedIndex(o, res::kListCountTruncationSide) == 1;
    return ";Limit=" + Real(truncation_limit) + ";Truncation" + (upper ? ";Upper" : "");
  }
  const bool upper = SelectedIndex(o, res::kListCountCensoringSide) == 1;
  return ";Limit=" + Real(censoring_limit) + (upper ? ";Maximum" : "");
}

}  // namespace

// ---------------------------------------------------------------- the count Main pages

CCB_Count_Page::CCB_Count_Page(int template_id)
    : CCBDependentPage(template_id, /*with_weight=*/true) {}

CCB_POISSON_Page::CCB_POISSON_Page() : CCB_Count_Page(res::kDialogPoissonMain) {}

// The shared fields go first, and if one of them is refused the model form is not exchanged at
// all.
bool CCB_POISSON_Page::Exchange(CDataExchange& dx) {
  if (!CCB_Count_Page::Exchange(dx)) return false;
  // The position in this list becomes model_form and is later the index into kForms in
  // CCommandPOISSON::GetCommandText: 0 adds nothing, 1 BoxCox, 2 NegBin, 3 Gamma. Reordering the
  // radios means reordering that array too.
  DDX_Radio(dx,
            {res::kRadioCountLoglinear, res::kRadioCountBoxCox, res::kRadioCountNegBin,
             res::kRadioCountGamma},
            model_form);
  return true;
}

// ---------------------------------------------------------------- POISSON's Panel Data

// ---------------------------------------------------------------- the Panel Data dialogs

bool CCB_CountPanel_Page::ExchangePeriods(CDataExchange& dx) {
  // Only the number of periods can stop the exchange here; the three choices before it have been
  // handled by then. The period variable has its own method, which lets POISSON exchange its two
  // name fields in between.
  CCBPage::DDX_CBIndex(dx, res::kListPanelEffects, effects);
  CCBPage::DDX_CBIndex(dx, res::kListPanelHeterogeneity, heterogeneity);
  CCBPage::DDX_Radio(dx, {res::kRadioPanelFixedNumber, res::kRadioPanelVaries}, periods_kind);
  return CCBPage::DDX_Int(dx, res::kEditPanelPeriods, periods);
}

// The combo is visited twice: first to check the name, then to move it. A refused name returns
// before the second step, so period_variable keeps its earlier value.
bool CCB_CountPanel_Page::ExchangePeriodVariable(CDataExchange& dx) {
  if (!CCBPage::DDX_VariableInCombo(dx, res::kComboPanelPeriodVariable,
                                    "period indicator variable"))
    return false;
  return CCBPage::DDX_Text(dx, res::kComboPanelPeriodVariable, period_variable);
}

// Each entry control follows its own radio, so the field that PeriodsText will not use is closed
// to input.
void CCB_CountPanel_Page::UpdatePeriods() {
  EnableControl(*this, res::kEditPanelPeriods, IsChecked(*this, res::kRadioPanelFixedNumber));
  EnableControl(*this, res::kComboPanelPeriodVariable, IsChecked(*this, res::kRadioPanelVaries));
}

// Called from OnInitDialog of both panel dialogs. UpdatePeriods runs once directly for the opening
// state, then on a click of either radio, because a click on one also changes the other.
void CCB_CountPanel_Page::SetUpPeriods() {
  FillCombo(*this, res::kComboPanelPeriodVariable, engine());
  UpdatePeriods();
  for (int id : {res::kRadioPanelFixedNumber, res::kRadioPanelVaries})
    OnClicked(id, [this] { UpdatePeriods(); });
}

QString CCB_CountPanel_Page::PeriodsText() const {
  // The tbk:: is needed: inside the class the bare name finds this member, which takes no
  // arguments, and hides the free function.
  return tbk::PeriodsText(periods_kind, periods, period_variable);
}

CCB_POISSON_PanelData_Page::CCB_POISSON_PanelData_Page()
    : CCB_CountPanel_Page(res::kDialogPoissonPanel) {}

// The order of the steps decides which complaint comes first, and the first refusal ends the
// exchange with the later members untouched.
bool CCB_POISSON_PanelData_Page::Exchange(CDataExchange& dx) {
  if (!ExchangePeriods(dx)) return false;
  if (!CCBPage::DDX_Text(dx, res::kEditPanelProbabilities, probabilities_name, 8)) return false;
  if (!CCBPage::DDX_Text(dx, res::kEditPanelGroup, group_name, 8)) return false;
  if (!ExchangePeriodVariable(dx)) return false;
  CCBPage::DDX_Text(dx, res::kEditPanelSupportPoints, support_points);
  CCBPage::DDX_Check(dx, res::kCheckPanelLatentClass, latent_class);
  CCBPage::DDX_Check(dx, res::kCheckPanelSemiparametric, semiparametric);
  CCBPage::DDX_Check(dx, res::kCheckPanelIntermittency, intermittency);
  CCBPage::DDX_Check(dx, res::kCheckPanelKeepGroup, keep_group);
  CCBPage::DDX_Check(dx, res::kCheckPanelKeepProbabilities, keep_probabilities);
  // The check stands before the copy, so when it fails covariates keeps its earlier value.
  if (!CCBPage::DDV_ListNotEmpty(dx, res::kListPanelCovariates, "heterogeneity covariate variable"))
    return false;
  return CCBPage::DDX_ListItems(dx, res::kListPanelCovariates, covariates);
}

// Two levels of rules meet here. The semiparametric box governs nine controls directly, and the
// two name fields depend on it and on their own boxes as well.
void CCB_POISSON_PanelData_Page::UpdateSemiparametric() {
  const bool on = IsChecked(*this, res::kCheckPanelSemiparametric);
  for (int id :
       {res::kEditPanelSupportPoints, res::kCheckPanelKeepProbabilities, res::kCheckPanelKeepGroup,
        res::kCheckPanelIntermittency, res::kCheckPanelLatentClass, res::kListPanelCovariates,
        res::kListAvailable, res::kButtonPanelChoose, res::kButtonPanelRelease})
    EnableControl(*this, id, on);
  // A disabled box keeps its tick, so the tick alone is not enough. With the probabilities box
  // ticked and the semiparametric box then cleared, the name field must close, and the test of on
  // does that.
  EnableControl(*this, res::kEditPanelProbabilities,
                on && IsChecked(*this, res::kCheckPanelKeepProbabilities));
  EnableControl(*this, res::kEditPanelGroup, on && IsChecked(*this, res::kCheckPanelKeepGroup));
}

void CCB_POISSON_PanelData_Page::OnInitDialog() {
  SetUpPeriods();
  UpdateSemiparametric();
  ConnectLists(*this, res::kListAvailable, res::kListPanelCovariates, res::kButtonPanelChoose,
               res::kButtonPanelRelease);
  // Row 0 of the effects list adds no effects word to the text, so the heterogeneity list has
  // nothing to qualify and is closed.
  auto heterogeneity_rule = [this] {
    EnableControl(*this, res::kListPanelHeterogeneity,
                  SelectedIndex(*this, res::kListPanelEffects) != 0);
  };
  // The handler connected next runs on later changes of the selection, so the opening state has to
  // be set by a direct call.
  heterogeneity_rule();
  OnSelectionChanged(*this, res::kListPanelEffects, heterogeneity_rule);
  // The names not chosen yet: a reopened dialog shows the earlier choice and the rest.
  auto* available = DialogControl<QTreeWidget>(*this, res::kListAvailable);
  // Leaving out the chosen names keeps a name from standing in both lists at once, which moving it
  // back would otherwise turn into a duplicate.
  CCBPage::FillVariableListExcept(*available, engine(),
                                  ListItemTexts(*this, res::kListPanelCovariates));
  for (int id : {res::kCheckPanelSemiparametric, res::kCheckPanelKeepProbabilities,
                 res::kCheckPanelKeepGroup})
    OnClicked(id, [this] { UpdateSemiparametric(); });
}

// The periods come first, then the effects, then the semiparametric part. Five fixed periods with
// effects row 2, heterogeneity row 1 and no semiparametric part give ";Pds=5;Random;Normal".
QString CCB_POISSON_PanelData_Page::GetOptionText() const {
  QString text = PeriodsText();
  if (effects == 1) text += ";Fixed";
  // The QString around the conditional is required, because both sides would otherwise be plain
  // character pointers, which can't be added. Heterogeneity counts for random effects alone in
  // this dialog.
  if (effects == 2) text += ";Random" + QString(heterogeneity == 1 ? ";Normal" : "");
  // The members below keep their values while their controls are disabled, so this return is what
  // keeps them out of the text.
  if (!semiparametric) return text;
  text += ";Pts=" + support_points;
  // Latent class and covariates exclude each other: with latent_class set, ";LCM" is written and
  // the chosen names are ignored, though they stay in the list.
  text += latent_class ? QString(";LCM") : ";Rh2=" + covariates;
  if (intermittency) text += ";ZIP";
  if (keep_probabilities) text += ";Cprob=" + probabilities_name;
  if (keep_group) text += ";Group=" + group_name;
  return text;
}

// ---------------------------------------------------------------- the count Options pages

CCB_CountOptions_Page::CCB_CountOptions_Page(int template_id, std::vector<int> type_radios)
    : CCBEstimationPage(template_id), type_radios_(std::move(type_radios)) {}

// The fields common to both count commands are moved first, then ExchangeOwn handles those of the
// derived page. The covariate list is checked last, after the other values have been moved.
bool CCB_CountOptions_Page::Exchange(CDataExchange& dx) {
  // model_type is the position in type_radios_, and this class gives fixed meanings to three of
  // them: 1 truncation, 2 censoring and 4 panel data. A derived page must keep those radios in
  // these places; the remaining positions are its own to define.
  DDX_Radio(dx, type_radios_, model_type);
  if (!DDX_Float(dx, res::kEditCountTruncation, truncation_limit)) return false;
  if (!DDX_Float(dx, res::kEditCountCensoring, censoring_limit)) return false;
  if (!ExchangeOwn(dx)) return false;
  return DDV_ListNotEmpty(dx, res::kListCountCovariates, "covariate variable");
}

// The default for a page with no extra fields: returning true lets the exchange go on to the
// covariate check. POISSON's page overrides it for its two underreporting lists.
bool CCB_CountOptions_Page::ExchangeOwn(CDataExchange&) {
  return true;
}

// The two lists and their buttons switch together, since an open button beside a closed list would
// still let names be moved.
void CCB_CountOptions_Page::EnableCovariates(bool on) {
  EnableAll(*this,
            {res::kListCountCovariates, res::kListAvailable, res::kButtonCountChoose,
             res::kButtonCountRelease},
            on);
}

// All states are worked out afresh from the radios instead of switching just the control that was
// clicked. It can therefore run at any time, after any click, and give the same result.
void CCB_CountOptions_Page::UpdateType() {
  auto on = [this](int id) { return IsChecked(*this, id); };
  EnableControl(*this, res::kCheckCountNormalHet, on(res::kRadioCountStandard));
  EnableAll(*this, {res::kListCountTruncationSide, res::kEditCountTruncation},
            on(res::kRadioCountTruncation));
  EnableAll(*this, {res::kListCountCensoringSide, res::kEditCountCensoring},
            on(res::kRadioCountCensoring));
  EnableControl(*this, res::kButtonCountPanel, on(res::kRadioCountPanel));
  // The derived page goes last and sets the controls of its own model types, including the
  // covariate lists, which this method leaves to it.
  UpdateOwnControls();
}

void CCB_CountOptions_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // A row is chosen in each list so that SelectedIndex has something to report even if the user
  // never touches it.
  for (int id :
       {res::kListCountTruncationSide, res::kListCountCensoringSide, res::kListCountSplitting})
    SelectFirst(*this, id);
  SetUpVariableLists(res::kListAvailable, res::kListCountCovariates, res::kButtonCountChoose,
                     res::kButtonCountRelease);
  UpdateType();
  // Every type radio is wired, because choosing one type must also close the controls of the type
  // left behind.
  for (int id : type_radios_) OnClicked(id, [this] { UpdateType(); });
  // The covariates box takes part in the derived pages' rules for the covariate lists, so its
  // click needs the same full refresh.
  OnClicked(res::kCheckCountCovariates, [this] { UpdateType(); });
  // Panel() supplies the dialog opened here and also the text in OptionsText, so the settings
  // written are those of the dialog the user saw.
  OpenOnClick(res::kButtonCountPanel, Panel());
  OpenEstimationDialogs();
}

// Exactly one model type contributes text. The shared types 1, 2 and 4 are answered here and the
// others go to OwnTypeText, because their numbers differ in meaning: 3 is sample selection for
// POISSON but the dispersion model for NEGBIN. The estimation settings follow whichever type was
// chosen.
QString CCB_CountOptions_Page::OptionsText() const {
  QString text;
  if (model_type == 1 || model_type == 2)
    text = LimitText(*this, model_type, truncation_limit, censoring_limit);
  else if (model_type == 4)
    text = Panel().GetOptionText();
  else
    text = OwnTypeText();
  return text + EstimationText();
}

// The caller passes the whole opening, such as ";Rh2=" or ";Hfn=", and with the box clear the
// option vanishes altogether instead of being left with an empty value.
QString CCB_CountOptions_Page::CovariatesText(const char* option) const {
  if (!IsChecked(*this, res::kCheckCountCovariates)) return {};
  return option + Items(*this, res::kListCountCovariates);
}

// ---------------------------------------------------------------- POISSON's Options

CCB_POISSON_Options_Page::CCB_POISSON_Options_Page()
    : CCB_CountOptions_Page(
          res::kDialogPoissonOptions,
          {res::kRadioCountStandard, res::kRadioCountTruncation, res::kRadioCountCensoring,
           res::kRadioCountSelection, res::kRadioCountPanel, res::kRadioCountZip,
           res::kRadioCountUnderreporting}) {}

bool CCB_POISSON_Options_Page::ExchangeOwn(CDataExchange& dx) {
  // These members carry the rows through the exchange, while OwnTypeText reads the same two lists
  // directly from the controls.
  DDX_CBIndex(dx, res::kListCountUnderreportingHet, underreporting_het);
  DDX_CBIndex(dx, res::kListCountUnderreportingLink, underreporting_link);
  return true;
}

void CCB_POISSON_Options_Page::UpdateOwnControls() {
  const bool zip = IsChecked(*this, res::kRadioCountZip);
  const bool under = IsChecked(*this, res::kRadioCountUnderreporting);
  EnableAll(*this, {res::kCheckCountMle, res::kCheckCountIncidental},
            IsChecked(*this, res::kRadioCountSelection));
  EnableAll(*this,
            {res::kListCountSplitting, res::kCheckCountEndogenousZero, res::kCheckCountHurdle,
             res::kCheckCountCovariates, res::kCheckCountZipHet},
            zip);
  // Two model types share one covariate list under different rules. Zero inflation needs the
  // covariates box ticked, while underreporting opens the list whatever the box says. OwnTypeText
  // mirrors this: case 5 goes through CovariatesText, which tests the box, and case 6 writes the
  // names without asking.
  EnableCovariates((zip && IsChecked(*this, res::kCheckCountCovariates)) || under);
  EnableAll(*this, {res::kListCountUnderreportingHet, res::kListCountUnderreportingLink}, under);
}

QString CCB_POISSON_Options_Page::OwnTypeText() const {
  QString text;
  // The cases are positions in the radio list given to the constructor. Types 1, 2 and 4 are
  // missing because OptionsText answers them before it gets here, and any other number yields an
  // empty text.
  switch (model_type) {
    case 0:
      if (IsChecked(*this, res::kCheckCountNormalHet)) text += ";Het";
      break;
    case 3:
      text += ";Sel";
      if (IsChecked(*this, res::kCheckCountMle)) {
        text += ";MLE";
        // The ";ALL" box has an effect only under ";MLE". Both boxes open together with the
        // selection radio, so this nesting is what enforces the dependence.
        if (IsChecked(*this, res::kCheckCountIncidental)) text += ";ALL";
      }
      break;
    case 5: {
      const int splitting = SelectedIndex(*this, res::kListCountSplitting);
      // The hurdle box picks between two spellings of the same splitting choice. Row 1 gives
      // ";ZIP=N" without the box and ";Hurdle;Normal" with it, and row 2 adds a word in the hurdle
      // form alone. The endogenous zero and heterogeneity boxes are read only when the hurdle box
      // is clear.
      if (!IsChecked(*this, res::kCheckCountHurdle)) {
        text += ";ZIP";
        // "=N" is the value of ";ZIP" itself and has to be added before any other option is
        // appended.
        if (splitting == 1) text += "=N";
        if (IsChecked(*this, res::kCheckCountEndogenousZero)) text += ";Cor";
        if (IsChecked(*this, res::kCheckCountZipHet)) text += ";Het";
      } else {
        text += ";Hurdle";
        if (splitting == 1) text += ";Normal";
        if (splitting == 2) text += ";Cloglog";
      }
      // Covariates apply to both forms, so they stand after the branch.
      text += CovariatesText(";Rh2=");
      break;
    }
    case 6: {
      text += ";Rh2=" + Items(*this, res::kListCountCovariates);
      const int het = SelectedIndex(*this, res::kListCountUnderreportingHet);
      // Row 1 writes two words, row 2 only the first, and row 0 none. With row 1 here and row 1 in
      // the link list, the names are followed by ";Het;NoCorr;Logit".
      if (het == 1) text += ";Het;NoCorr";
      if (het == 2) text += ";Het";
      if (SelectedIndex(*this, res::kListCountUnderreportingLink) == 1) text += ";Logit";
      break;
    }
  }
  return text;
}

// ---------------------------------------------------------------- the count Output pages

CCB_Count_Output_Page::CCB_Count_Output_Page(int template_id) : CCBPage(template_id) {}

// A refused probabilities name ends the exchange before the strata labels and the stratify
// variable are reached.
bool CCB_Count_Output_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditCountProbabilities, probabilities_name, 8)) return false;
  DDX_Text(dx, res::kEditCountStrataLabels, strata_labels);
  return DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable");
}

void CCB_Count_Output_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpMargins(*this, kCountMargins);
  // The name field opens with its box, the same box OutputText tests before it uses the name.
  FollowCheck(*this, res::kCheckCountProbabilities, res::kEditCountProbabilities);
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

// Gives a fragment without the closing "$", which the command adds. The two subdialogs are asked
// for their text whether or not they were opened, so what they return depends on their own stored
// settings.
QString CCB_Count_Output_Page::OutputText() const {
  QString text;
  if (IsChecked(*this, res::kCheckCountProbabilities)) text += ";Prob=" + probabilities_name;
  text += MarginText(*this, kCountMargins, strata_labels);
  return text + model_estimates.GetOptionText() + fitted_values.GetOptionText();
}

CCB_POISSON_Output_Page::CCB_POISSON_Output_Page()
    : CCB_Count_Output_Page(res::kDialogPoissonOutput) {}

// ---------------------------------------------------------------- POISSON

CCommandPOISSON::CCommandPOISSON() : CThreePageCommand("POISSON", 139) {}

// Main page, Options page and Output page follow in that order. With model form 2, model type 3
// and the MLE box ticked, the middle of the text reads ";Model=NegBin;Sel;MLE", followed by the
// estimation and output options.
QString CCommandPOISSON::GetCommandText() const {
  QString text = ModelStart("POISSON", main);
  if (IsChecked(main, res::kCheckCountRobust)) text += ";Robust";
  static const char* const kForms[] = {"", ";Model=BoxCox", ";Model=NegBin", ";Model=Gamma"};
  // The range test keeps a model_form outside 0 to 3, such as a negative "none chosen", from
  // reading past the array; no form is written then.
  if (main.model_form >= 0 && main.model_form < 4) text += kForms[main.model_form];
  return text + options.OptionsText() + output.OutputText() + "$";
}

// ---------------------------------------------------------------- NEGBIN

CCB_NEGBIN_Page::CCB_NEGBIN_Page() : CCB_Count_Page(res::kDialogNegbinMain) {}

void CCB_NEGBIN_Page::OnInitDialog() {
  CCB_Count_Page::OnInitDialog();
  // The form is read from this list when the command is written, so a row is selected at the
  // start; without one GetCommandText would add no ";Model=".
  SelectFirst(*this, res::kListNegbinForm);
}

CCB_NEGBIN_PanelData_Page::CCB_NEGBIN_PanelData_Page()
    : CCB_CountPanel_Page(res::kDialogNegbinPanel) {}

// The && keeps the order: the period variable is exchanged only after the number of periods has
// been accepted.
bool CCB_NEGBIN_PanelData_Page::Exchange(CDataExchange& dx) {
  return ExchangePeriods(dx) && ExchangePeriodVariable(dx);
}

void CCB_NEGBIN_PanelData_Page::OnInitDialog() {
  SetUpPeriods();
}

// The effects rows are one lower than in POISSON's dialog: 0 is fixed and 1 is random here,
// against 1 and 2 there, where row 0 means neither. ";Normal" is also added independently of the
// effects. The two methods therefore can't be merged without translating the rows.
QString CCB_NEGBIN_PanelData_Page::GetOptionText() const {
  QString text = PeriodsText();
  if (effects == 0) text += ";Fixed";
  if (effects == 1) text += ";Random";
  if (heterogeneity == 1) text += ";Normal";
  return text;
}

CCB_NEGBIN_Options_Page::CCB_NEGBIN_Options_Page()
    : CCB_CountOptions_Page(
          res::kDialogNegbinOptions,
          {res::kRadioCountStandard, res::kRadioCountTruncation, res::kRadioCountCensoring,
           res::kRadioNegbinDispersion, res::kRadioCountPanel, res::kRadioCountZip}) {}

void CCB_NEGBIN_Options_Page::UpdateOwnControls() {
  // Zero inflation and the dispersion model use the same splitting list and covariates box, so
  // either radio opens them. Unlike POISSON's underreporting type, no type here opens the
  // covariate lists without the box.
  const bool split =
      IsChecked(*this, res::kRadioCountZip) || IsChecked(*this, res::kRadioNegbinDispersion);
  EnableAll(*this, {res::kListCountSplitting, res::kCheckCountCovariates}, split);
  EnableCovariates(split && IsChecked(*this, res::kCheckCountCovariates));
}

QString CCB_NEGBIN_Options_Page::OwnTypeText() const {
  QString text;
  switch (model_type) {
    case 0: {
      // Exactly one of the four boxes adds its fragment.
      const std::pair<int, const char*> boxes[] = {{res::kCheckCountNormalHet, ";Het"},
                                                   {res::kCheckNegbin1, ";Model=NB1"},
                                                   {res::kCheckNegbinP, ";Model=NBP"},
                                                   {res::kCheckNegbinX, ";Model=NBX"}};
      // The loop counts the ticked boxes and remembers the last one's fragment. One tick writes
      // its fragment; with ";Het" and ";Model=NB1" both ticked the count is 2 and neither is
      // written. A count of 1 also guarantees that the pointer is not null when it is appended.
      const char* only = nullptr;
      int checked = 0;
      for (const auto& [id, fragment] : boxes)
        if (IsChecked(*this, id)) {
          ++checked;
          only = fragment;
        }
      if (checked == 1) text += only;
      break;
    }
    // Type 3 is this page's dispersion radio, and its names go out under ";Hfn=", whereas the zero
    // inflation type below uses ";Rh2=" for the same list.
    case 3:
      text += CovariatesText(";Hfn=");
      break;
    case 5:
      text += ";ZIP";
      if (SelectedIndex(*this, res::kListCountSplitting) == 1) text += "=N";
      text += CovariatesText(";Rh2=");
      break;
  }
  return text;
}

CCB_NEGBIN_Output_Page::CCB_NEGBIN_Output_Page()
    : CCB_Count_Output_Page(res::kDialogNegbinOutput) {}

CCommandNEGBIN::CCommandNEGBIN() : CThreePageCommand("NEGBIN", 123) {}

QString CCommandNEGBIN::GetCommandText() const {
  static const char* const kForms[] = {";Model=NB1", ";Model=NB2", ";Model=NBP", ";Model=NBX"};
  QString text = ModelStart("NEGBIN", main);
  // The form comes straight from the list control, and its rows must stay in the order of kForms.
  // Row 0 writes ";Model=NB1", so unlike POISSON's there is no row that leaves the form unsaid.
  const int form = SelectedIndex(main, res::kListNegbinForm);
  if (form >= 0 && form < 4) text += kForms[form];
  return text + options.OptionsText() + output.OutputText() + "$";
}

// ---------------------------------------------------------------- SURVIVAL, parametric

CCB_SURVIVAL_P_Page::CCB_SURVIVAL_P_Page() : CCBPage(res::kDialogSurvivalPMain) {}

// The weight is turned off in the shared helper and passed instead as the second extra combo,
// which fixes its place after the censor variable.
bool CCB_SURVIVAL_P_Page::Exchange(CDataExchange& dx) {
  // The censor variable stands between the dependent variable and the weight.
  return DDX_DependentAndList(
      dx, /*with_weight=*/false,
      {{res::kComboSurvivalCensor, "censor variable"}, {res::kComboWeight, "weight variable"}});
}

void CCB_SURVIVAL_P_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/false, res::kButtonSurvivalChoose,
                        res::kButtonSurvivalRelease);
  FillCombo(*this, res::kComboSurvivalCensor, engine());
  FollowCheck(*this, res::kCheckSurvivalCensor, res::kComboSurvivalCensor);
  // The list set-up above was told to leave the weight out, so the weight controls need this
  // separate call.
  SetUpWeight();
}

CCB_SURVIVAL_P_Model_Page::CCB_SURVIVAL_P_Model_Page() : CCBPage(res::kDialogSurvivalPModel) {}

bool CCB_SURVIVAL_P_Model_Page::Exchange(CDataExchange& dx) {
  // The row is compared with the kSurvival constants in UpdateModel and indexes kDistributions in
  // GetCommandText, so the list's rows, the constants and that table must keep one common order.
  DDX_CBIndex(dx, res::kListSurvivalModel, model_type);
  DDX_CBIndex(dx, res::kListSurvivalLimitSide, limit_side);
  if (!DDX_Int(dx, res::kEditPanelPeriods, intervals)) return false;
  DDX_Radio(dx, {res::kRadioPanelFixedNumber, res::kRadioPanelVaries}, intervals_kind);
  if (!DDX_Float(dx, res::kEditSurvivalTheta, theta)) return false;
  if (!DDX_Float(dx, res::kEditSurvivalLimit, limit)) return false;
  if (!DDX_Float(dx, res::kEditSurvivalM1, m1)) return false;
  if (!DDX_Float(dx, res::kEditSurvivalM2, m2)) return false;
  // The combo's name is checked but not stored in a member here; GetCommandText reads it from the
  // control.
  return DDX_VariableInCombo(dx, res::kComboPanelPeriodVariable, "period indicator variable");
}

// A tick survives when another model disables its box, so both conditions are tested. For the same
// reason UpdateModel must set the box's enabled state before it calls this method.
void CCB_SURVIVAL_P_Model_Page::UpdateTheta() {
  const bool on = IsControlEnabled(*this, res::kCheckSurvivalTheta) &&
                  IsChecked(*this, res::kCheckSurvivalTheta);
  EnableControl(*this, res::kEditSurvivalTheta, on);
  EnableControl(*this, res::kCheckSurvivalFixTheta, on);
}

// Follows the rule of UpdateTheta: the side and the limit open only while the truncation box is
// both enabled and ticked.
void CCB_SURVIVAL_P_Model_Page::UpdateTruncation() {
  const bool on = IsControlEnabled(*this, res::kCheckSurvivalTruncate) &&
                  IsChecked(*this, res::kCheckSurvivalTruncate);
  EnableControl(*this, res::kListSurvivalLimitSide, on);
  EnableControl(*this, res::kEditSurvivalLimit, on);
}

// Three levels decide here: the model must allow the box, the box must be ticked, and then the
// chosen radio opens either the number or the variable. Clearing the box closes both radios and
// both fields.
void CCB_SURVIVAL_P_Model_Page::UpdateTimeVarying() {
  const bool on = IsControlEnabled(*this, res::kCheckSurvivalTimeVarying) &&
                  IsChecked(*this, res::kCheckSurvivalTimeVarying);
  EnableControl(*this, res::kRadioPanelFixedNumber, on);
  EnableControl(*this, res::kRadioPanelVaries, on);
  EnableControl(*this, res::kEditPanelPeriods, on && IsChecked(*this, res::kRadioPanelFixedNumber));
  EnableControl(*this, res::kComboPanelPeriodVariable,
                on && IsChecked(*this, res::kRadioPanelVaries));
}

// Applies the model's rules from the top down, first each box and then the fields that hang on it.
// For Gompertz the truncation box closes and the time-varying box stays open, which matches the t
// and v flags of its row in kDistributions. A change to one of the two places needs the same
// change in the other.
void CCB_SURVIVAL_P_Model_Page::UpdateModel() {
  const int m = SelectedIndex(*this, res::kListSurvivalModel);
  EnableControl(*this, res::kCheckSurvivalHeterogeneity,
                m == kSurvivalWeibull || m == kSurvivalExponential);
  EnableControl(*this, res::kCheckSurvivalTheta, m == kSurvivalGamma);
  UpdateTheta();
  EnableControl(*this, res::kCheckSurvivalM1, m == kSurvivalF);
  EnableControl(*this, res::kCheckSurvivalM2, m == kSurvivalF);
  EnableControl(*this, res::kEditSurvivalM1, IsChecked(*this, res::kCheckSurvivalM1));
  EnableControl(*this, res::kEditSurvivalM2, IsChecked(*this, res::kCheckSurvivalM2));
  EnableControl(*this, res::kCheckSurvivalTruncate,
                m == kSurvivalWeibull || m == kSurvivalExponential || m == kSurvivalLognormal ||
                    m == kSurvivalLoglogistic);
  UpdateTruncation();
  EnableControl(*this, res::kCheckSurvivalTimeVarying,
                m == kSurvivalWeibull || m == kSurvivalExponential || m == kSurvivalGompertz ||
                    m == kSurvivalLoglogistic);
  UpdateTimeVarying();
}

void CCB_SURVIVAL_P_Model_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  UpdateModel();
  FillCombo(*this, res::kComboPanelPeriodVariable, engine());
  UpdateTheta();
  OnSelectionChanged(*this, res::kListSurvivalModel, [this] { UpdateModel(); });
  OnClicked(res::kCheckSurvivalTruncate, [this] { UpdateTruncation(); });
  // The radios join the box because they decide which of the two period fields is open.
  for (int id :
       {res::kCheckSurvivalTimeVarying, res::kRadioPanelFixedNumber, res::kRadioPanelVaries})
    OnClicked(id, [this] { UpdateTimeVarying(); });
  OnClicked(res::kCheckSurvivalTheta, [this] { UpdateTheta(); });
  FollowChecks(*this, {{res::kCheckSurvivalM1, res::kEditSurvivalM1},
                       {res::kCheckSurvivalM2, res::kEditSurvivalM2}});
}

CCB_SURVIVAL_P_Options_Page::CCB_SURVIVAL_P_Options_Page()
    : CCBEstimationPage(res::kDialogSurvivalPOptions) {}

bool CCB_SURVIVAL_P_Options_Page::Exchange(CDataExchange& dx) {
  // The second radio, value 1, is the one that adds ";Fill" to the command.
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  if (!DDX_Text(dx, res::kEditSurvivalHazard, hazard_name, 8)) return false;
  return DDX_Text(dx, res::kEditSurvivalIntegrated, integrated_name, 8);
}

void CCB_SURVIVAL_P_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckSurvivalKeepHazard, res::kEditSurvivalHazard},
                       {res::kCheckSurvivalKeepIntegrated, res::kEditSurvivalIntegrated}});
  // One list of available names serves both chosen lists. Names are copied out of it rather than
  // moved, so the same variable can be used for the scale and for the split.
  auto* available = DialogControl<QTreeWidget>(*this, res::kListAvailable);
  InitVariableListColumn(*available);
  FillVariableList(*available, engine());
  // "<<" copies the chosen names once; ">>" and a double click drop them.
  const std::pair<int, std::pair<int, int>> lists[] = {
      {res::kListSurvivalScale,
       {res::kButtonSurvivalScaleChoose, res::kButtonSurvivalScaleRelease}},
      {res::kListSurvivalSplit,
       {res::kButtonSurvivalSplitChoose, res::kButtonSurvivalSplitRelease}},
  };
  for (const auto& [id, buttons] : lists) {
    auto* chosen = DialogControl<QTreeWidget>(*this, id);
    InitVariableListColumn(*chosen);
    OnClicked(buttons.first, [available, chosen] { CopySelectedItems(*available, *chosen); });
    OnClicked(buttons.second, [chosen] { DeleteSelectedItems(*chosen); });
    // With this as the context object, the connection ends when either the list or the page is
    // destroyed, so the handler is not left with a dangling pointer.
    connect(chosen, &QTreeWidget::itemDoubleClicked, this,
            [chosen] { DeleteSelectedItems(*chosen); });
  }
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenEstimationDialogs();
}

CCommandSURVIVAL_P::CCommandSURVIVAL_P()
    : CCommand("SURVIVAL MODEL (Parametric)", 163, {&main, &model, &options}) {}

QString CCommandSURVIVAL_P::GetCommandText() const {
  // Each distribution's name and whether it takes truncation and a split population (T),
  // time-varying covariates (V) and scale heterogeneity (H).
  struct Distribution {
    const char* name;
    bool t, v, h;
  };
  // Indexed by model_type, so the rows must follow the order of the kSurvival constants. The flags
  // gate what is written, because a tick or a chosen name can outlast the model it was meant for.
  static const Distribution kDistributions[] = {
      {"Weibull", true, true, true},
      {"Exponential", true, true, false},
      {"Gompertz", false, true, false},
      {"Gamma", false, false, false},
      {"F", false, false, true},
      {"Normal", true, false, true},
      {"Logistic", true, true, true},
      {"InverseGauss", false, false, true},
      {"ProportionalHazard", false, false, true},
  };
  QString text = "SURVIVAL";
  text += LhsRhs(main, IsChecked(main, res::kCheckSurvivalCensor),
                 ControlText(main, res::kComboSurvivalCensor));
  text += CCBPage::WeightText(main);
  // Starts with nothing permitted, so a model_type outside the table writes no ";Model=" and also
  // blocks the truncation, split, time-varying and scale options.
  Distribution permits{"", false, false, false};
  // The upper bound relies on the proportional hazards constant being the last one; a distribution
  // added after it needs this test moved as well as a new row.
  if (model.model_type >= 0 && model.model_type <= kSurvivalProportionalHazards) {
    permits = kDistributions[model.model_type];
    text += QString(";Model=") + permits.name;
  }
  switch (model.model_type) {
    case kSurvivalWeibull:
    case kSurvivalExponential:
      if (IsChecked(model, res::kCheckSurvivalHeterogeneity)) text += ";Heterogeneity";
      break;
    case kSurvivalGamma:
      // ";Fix" qualifies the theta value, so its box is read only when a theta is written.
      if (IsChecked(model, res::kCheckSurvivalTheta)) {
        text += ";Theta=" + Real(model.theta);
        if (IsChecked(model, res::kCheckSurvivalFixTheta)) text += ";Fix";
      }
      break;
    case kSurvivalF: {
      const bool m1 = IsChecked(model, res::kCheckSurvivalM1);
      const bool m2 = IsChecked(model, res::kCheckSurvivalM2);
      // The bracket belongs to the model name, so it must be appended before any other option.
      // With only the first box ticked the result is ";Model=F(" with the value, then ",M2)": the
      // letters fill the place of a parameter not given. With neither ticked no bracket is
      // written.
      if (m1 || m2)
        text += "(" + (m1 ? Real(model.m1) : QString("M1")) + "," +
                (m2 ? Real(model.m2) : QString("M2")) + ")";
      break;
    }
    default:
      break;
  }
  // If truncation was ticked under Weibull and the model then changed to Gompertz, the tick is
  // still there, but t is false and no limit is written.
  if (permits.t && IsChecked(model, res::kCheckSurvivalTruncate)) {
    text += ";Limit=" + Real(model.limit) + ";Truncation";
    if (model.limit_side == 1) text += ";Upper";
  }
  if (permits.v && IsChecked(model, res::kCheckSurvivalTimeVarying))
    text += PeriodsText(model.intervals_kind, model.intervals,
                        ControlText(model, res::kComboPanelPeriodVariable));
  if (IsChecked(options, res::kCheckSurvivalList)) text += ";List";
  if (IsChecked(options, res::kCheckSurvivalPlot)) text += ";Plot";
  if (IsChecked(options, res::kCheckSurvivalKeepIntegrated))
    text += ";Res=" + options.integrated_name;
  if (IsChecked(options, res::kCheckSurvivalKeepHazard)) text += ";Keep=" + options.hazard_name;
  if (options.fill == 1) text += ";Fill";
  // No box asks for a split population; a non-empty list does. ";Logit" describes the split and is
  // therefore written only along with the names.
  if (permits.t && !ListItemTexts(options, res::kListSurvivalSplit).isEmpty()) {
    text += ";Rh2=" + Items(options, res::kListSurvivalSplit);
    if (IsChecked(options, res::kCheckSurvivalLogit)) text += ";Logit";
  }
  // This has its own flag because the models differ: F takes scale variables but no split,
  // Exponential a split but no scale variables, and Weibull both.
  if (permits.h && !ListItemTexts(options, res::kListSurvivalScale).isEmpty())
    text += ";Hfn=" + Items(options, res::kListSurvivalScale);
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- SURVIVAL, semiparametric

CCB_SURVIVAL_S_Page::CCB_SURVIVAL_S_Page() : CCBPage(res::kDialogSurvivalSMain) {}

bool CCB_SURVIVAL_S_Page::Exchange(CDataExchange& dx) {
  // The combos are checked along with the dependent variable and the list, and the time
  // covariate's text is exchanged only once they have passed.
  if (!DDX_DependentAndList(dx, /*with_weight=*/false,
                            {{res::kComboStratify, "stratify variable"},
                             {res::kComboSurvivalCensor, "censor variable"}}))
    return false;
  return DDX_Text(dx, res::kEditSurvivalTvc, time_covariate);
}

void CCB_SURVIVAL_S_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/false, res::kButtonSurvivalChoose,
                        res::kButtonSurvivalRelease);
  // Both combos get their names before the boxes below are tied to them, so a combo is already
  // filled when its box opens it.
  for (int id : {res::kComboSurvivalCensor, res::kComboStratify}) FillCombo(*this, id, engine());
  FollowChecks(*this, {{res::kCheckStratify, res::kComboStratify},
                       {res::kCheckSurvivalTvc, res::kEditSurvivalTvc},
                       {res::kCheckSurvivalCensor, res::kComboSurvivalCensor}});
}

CCB_SURVIVAL_S_Options_Page::CCB_SURVIVAL_S_Options_Page()
    : CCBEstimationPage(res::kDialogSurvivalSOptions) {}

bool CCB_SURVIVAL_S_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditSurvivalIntegrated, integrated_name, 8)) return false;
  return DDX_Text(dx, res::kEditSurvivalRate, rate_name, 8);
}

void CCB_SURVIVAL_S_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Each name field opens with its keep box, and GetCommandText tests the same boxes before it
  // writes the names.
  FollowChecks(*this, {{res::kCheckSurvivalKeepIntegrated, res::kEditSurvivalIntegrated},
                       {res::kCheckSurvivalKeepRate, res::kEditSurvivalRate}});
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenEstimationDialogs();
}

CCommandSURVIVAL_S::CCommandSURVIVAL_S()
    : CTwoPageCommand("SURVIVAL MODEL (Semiparametric)", 163) {}

// Writes no ";Model=", which sets it apart from the parametric command. ";Keep=" carries the rate
// name here, while the other two SURVIVAL commands use it for the hazard; ";Res=" carries the
// integrated name in all three.
QString CCommandSURVIVAL_S::GetCommandText() const {
  QString text = "SURVIVAL";
  text += LhsRhs(main, IsChecked(main, res::kCheckSurvivalCensor),
                 ControlText(main, res::kComboSurvivalCensor));
  if (IsChecked(main, res::kCheckSurvivalTvc)) text += ";TVC=" + main.time_covariate;
  if (IsChecked(main, res::kCheckStratify))
    text += ";Str=" + ControlText(main, res::kComboStratify);
  if (IsChecked(options, res::kCheckSurvivalPlot)) text += ";Plot";
  if (IsChecked(options, res::kCheckSurvivalKeepIntegrated))
    text += ";Res=" + options.integrated_name;
  if (IsChecked(options, res::kCheckSurvivalKeepRate)) text += ";Keep=" + options.rate_name;
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- SURVIVAL, nonparametric

CCB_SURVIVAL_N_Page::CCB_SURVIVAL_N_Page()
    : CCBCombosPage(res::kDialogSurvivalNMain,
                    {{res::kComboStratify, "stratify variable"},
                     {res::kComboSurvivalCensor, "censor variable"},
                     {res::kComboDependent, "dependent variable", Names::kDependent}}) {}

// The base was given the three combos in the constructor, so what remains is to tie two of them to
// their boxes. The dependent variable has no box and is needed in every case.
void CCB_SURVIVAL_N_Page::OnInitDialog() {
  CCBCombosPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckStratify, res::kComboStratify},
                       {res::kCheckSurvivalCensor, res::kComboSurvivalCensor}});
}

CCB_SURVIVAL_N_Options_Page::CCB_SURVIVAL_N_Options_Page()
    : CCBPage(res::kDialogSurvivalNOptions) {}

// The integrated name has a control id of its own on this page, different from the one used by the
// other two SURVIVAL Options pages.
bool CCB_SURVIVAL_N_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Int(dx, res::kEditSurvivalIntervals, intervals)) return false;
  if (!DDX_Text(dx, res::kEditSurvivalHazard, hazard_name, 8)) return false;
  return DDX_Text(dx, res::kEditSurvivalNIntegrated, integrated_name, 8);
}

void CCB_SURVIVAL_N_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckSurvivalIntervals, res::kEditSurvivalIntervals},
                       {res::kCheckSurvivalKeepHazard, res::kEditSurvivalHazard},
                       {res::kCheckSurvivalKeepIntegrated, res::kEditSurvivalNIntegrated}});
}

CCommandSURVIVAL_N::CCommandSURVIVAL_N() : CTwoPageCommand("SURVIVAL MODEL (Nonparametric)", 163) {}

// The left-hand side is written out here instead of through LhsRhs, as this page exchanges no list
// of regressors. The censor variable must follow the dependent one directly, since the comma makes
// it part of ";Lhs=": T censored by C gives ";Lhs=T,C".
QString CCommandSURVIVAL_N::GetCommandText() const {
  QString text = "SURVIVAL";
  text += ";Lhs=" + ControlText(main, res::kComboDependent);
  if (IsChecked(main, res::kCheckSurvivalCensor))
    text += "," + ControlText(main, res::kComboSurvivalCensor);
  if (IsChecked(main, res::kCheckStratify))
    text += ";Str=" + ControlText(main, res::kComboStratify);
  if (IsChecked(options, res::kCheckSurvivalList)) text += ";List";
  if (IsChecked(options, res::kCheckSurvivalPlot)) text += ";Plot";
  // The number goes out only with its box ticked; otherwise intervals keeps its value but the
  // command doesn't mention it.
  if (IsChecked(options, res::kCheckSurvivalIntervals)) text += ";Int=" + Int(options.intervals);
  if (IsChecked(options, res::kCheckSurvivalKeepIntegrated))
    text += ";Res=" + options.integrated_name;
  if (IsChecked(options, res::kCheckSurvivalKeepHazard)) text += ";Keep=" + options.hazard_name;
  // ";Fill" comes from a check box here, whereas the parametric command takes it from a pair of
  // radios.
  if (IsChecked(options, res::kCheckSurvivalDurations)) text += ";Fill";
  return text + "$";
}

}  // namespace tbk

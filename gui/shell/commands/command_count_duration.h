// The command builder's count and duration models: POISSON (its alternative forms, truncation,
// censoring, sample selection, panel data, zero-inflated and hurdle splits and underreporting)
// and NEGBIN (NB1, NB2, NB-P and NB-X, with heterogeneous dispersion), each on Main, Options
// and Output pages with a Panel Data dialog; and SURVIVAL in its parametric (Main, Model,
// Options), semiparametric and nonparametric (Main, Options) forms.
#pragma once

#include <QString>

#include <vector>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

// ---------------------------------------------------------------- POISSON and NEGBIN

// The Main page's dependent variable, regressors and weight (POISSON, NEGBIN).
class CCB_Count_Page : public CCBDependentPage {
 public:
  explicit CCB_Count_Page(int template_id);
};

class CCB_POISSON_Page : public CCB_Count_Page {
 public:
  CCB_POISSON_Page();
  int model_form = 0;  // loglinear, Box-Cox, negative binomial, gamma

 protected:
  bool Exchange(CDataExchange& dx) override;
};

// The Panel Data dialogs of POISSON and NEGBIN: the effects, the heterogeneity and the periods,
// a fixed number or a variable that indicates them.
class CCB_CountPanel_Page : public CBuilderDialog {
 public:
  // ";Pds=" and the options of the effects the command's dialog offers.
  virtual QString GetOptionText() const = 0;

  int effects = 0;
  int heterogeneity = 0;
  int periods_kind = 0;  // 0 a fixed number, 1 varies by a variable
  int periods = 0;
  QString period_variable;

 protected:
  using CBuilderDialog::CBuilderDialog;
  // The effects, the heterogeneity, the kind and number of periods; the period variable.
  bool ExchangePeriods(CDataExchange& dx);
  bool ExchangePeriodVariable(CDataExchange& dx);
  // The period variable's combo filled, and the number or the variable enabled by the kind.
  void SetUpPeriods();
  // ";Pds=" with the number of periods or the variable.
  QString PeriodsText() const;

 private:
  void UpdatePeriods();
};

class CCB_POISSON_PanelData_Page : public CCB_CountPanel_Page {
 public:
  CCB_POISSON_PanelData_Page();
  // ";Pds=", the effects (conditional fixed, unconditional fixed, random) and, with the
  // semiparametric model, its options.
  QString GetOptionText() const override;

  QString probabilities_name;
  QString group_name;
  QString support_points;
  bool latent_class = false;
  bool semiparametric = false;
  bool intermittency = false;
  bool keep_group = false;
  bool keep_probabilities = false;
  QString covariates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateSemiparametric();
};

// The Options page of POISSON and NEGBIN: the model type chosen by its radio buttons, the limits
// of the truncated and censored models, the covariates of the split models and the Panel Data
// dialog opened by its button.
class CCB_CountOptions_Page : public CCBEstimationPage {
 public:
  int model_type = 0;  // the index of the checked button of type_radios
  float truncation_limit = 0;
  float censoring_limit = 0;

  // The model type's options, then the Optimization and Hypothesis Tests texts. The limit of a
  // truncated (1) or censored (2) model and the panel options (4) are written alike by both
  // commands, the other types by the page's own OwnTypeText.
  QString OptionsText() const;
  // option and the chosen covariates when their box is checked, else empty.
  QString CovariatesText(const char* option) const;

 protected:
  // type_radios: the model types' buttons in the order of model_type.
  CCB_CountOptions_Page(int template_id, std::vector<int> type_radios);
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
  // The page's own fields, exchanged after the model type and the limits.
  virtual bool ExchangeOwn(CDataExchange& dx);
  // Enables the controls of the page's own model types (the buttons' rule runs it).
  virtual void UpdateOwnControls() = 0;
  virtual CCB_CountPanel_Page& Panel() = 0;
  virtual const CCB_CountPanel_Page& Panel() const = 0;
  // The options of a model type other than 1, 2 and 4.
  virtual QString OwnTypeText() const = 0;
  // The covariates' lists and their two buttons enabled or not.
  void EnableCovariates(bool on);

 private:
  void UpdateType();

  std::vector<int> type_radios_;
};

// model_type: standard, truncation, censoring, selection, panel, ZIP, underreporting.
class CCB_POISSON_Options_Page : public CCB_CountOptions_Page {
 public:
  CCB_POISSON_Options_Page();
  CCB_POISSON_PanelData_Page panel;
  int underreporting_het = 0;
  int underreporting_link = 0;

 protected:
  bool ExchangeOwn(CDataExchange& dx) override;
  void UpdateOwnControls() override;
  QString OwnTypeText() const override;
  CCB_CountPanel_Page& Panel() override { return panel; }
  const CCB_CountPanel_Page& Panel() const override { return panel; }
};

// The Output page of POISSON and NEGBIN: the marginal effects with their strata and the kept
// probabilities.
class CCB_Count_Output_Page : public CCBPage {
 public:
  explicit CCB_Count_Output_Page(int template_id);
  CFittedValuesDlg fitted_values;
  CModelEstimatesDlg model_estimates;
  QString probabilities_name;  // at most 8 characters
  QString strata_labels;

  // ";Prob=", ";Margin" with its strata, then the Model Estimates and Fitted Values texts.
  QString OutputText() const;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_POISSON_Output_Page : public CCB_Count_Output_Page {
 public:
  CCB_POISSON_Output_Page();
};

class CCommandPOISSON : public CThreePageCommand<CCB_POISSON_Page, CCB_POISSON_Options_Page,
                                                 CCB_POISSON_Output_Page> {
 public:
  CCommandPOISSON();
  QString GetCommandText() const override;
};

class CCB_NEGBIN_Page : public CCB_Count_Page {
 public:
  CCB_NEGBIN_Page();

 protected:
  void OnInitDialog() override;
};

class CCB_NEGBIN_PanelData_Page : public CCB_CountPanel_Page {
 public:
  CCB_NEGBIN_PanelData_Page();
  // ";Pds=", ";Fixed" or ";Random" (the effects: fixed, random), and ";Normal" for the
  // lognormal heterogeneity.
  QString GetOptionText() const override;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// model_type: standard, truncation, censoring, dispersion, panel, ZIP.
class CCB_NEGBIN_Options_Page : public CCB_CountOptions_Page {
 public:
  CCB_NEGBIN_Options_Page();
  CCB_NEGBIN_PanelData_Page panel;

 protected:
  void UpdateOwnControls() override;
  QString OwnTypeText() const override;
  CCB_CountPanel_Page& Panel() override { return panel; }
  const CCB_CountPanel_Page& Panel() const override { return panel; }
};

class CCB_NEGBIN_Output_Page : public CCB_Count_Output_Page {
 public:
  CCB_NEGBIN_Output_Page();
};

class CCommandNEGBIN
    : public CThreePageCommand<CCB_NEGBIN_Page, CCB_NEGBIN_Options_Page, CCB_NEGBIN_Output_Page> {
 public:
  CCommandNEGBIN();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- SURVIVAL

class CCB_SURVIVAL_P_Page : public CCBPage {
 public:
  CCB_SURVIVAL_P_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// The distributions of the parametric model, the items of its list in order.
enum SurvivalModel {
  kSurvivalWeibull,
  kSurvivalExponential,
  kSurvivalGompertz,
  kSurvivalGamma,
  kSurvivalF,
  kSurvivalLognormal,
  kSurvivalLoglogistic,
  kSurvivalInverseGaussian,
  kSurvivalProportionalHazards,
};

class CCB_SURVIVAL_P_Model_Page : public CCBPage {
 public:
  CCB_SURVIVAL_P_Model_Page();
  int model_type = 0;
  int limit_side = 0;  // below, above
  int intervals = 0;
  int intervals_kind = 0;  // 0 a fixed number, 1 varies by a variable
  float theta = 0;
  float limit = 0;
  float m1 = 0;
  float m2 = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateModel();
  void UpdateTheta();
  void UpdateTruncation();
  void UpdateTimeVarying();
};

class CCB_SURVIVAL_P_Options_Page : public CCBEstimationPage {
 public:
  CCB_SURVIVAL_P_Options_Page();
  CModelEstimatesDlg model_estimates;
  int fill = 0;  // 0 the current sample, 1 all observations
  QString hazard_name;
  QString integrated_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandSURVIVAL_P : public CCommand {
 public:
  CCommandSURVIVAL_P();
  QString GetCommandText() const override;

  CCB_SURVIVAL_P_Page main;
  CCB_SURVIVAL_P_Model_Page model;
  CCB_SURVIVAL_P_Options_Page options;
};

class CCB_SURVIVAL_S_Page : public CCBPage {
 public:
  CCB_SURVIVAL_S_Page();
  QString time_covariate;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_SURVIVAL_S_Options_Page : public CCBEstimationPage {
 public:
  CCB_SURVIVAL_S_Options_Page();
  CModelEstimatesDlg model_estimates;
  QString integrated_name;
  QString rate_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandSURVIVAL_S
    : public CTwoPageCommand<CCB_SURVIVAL_S_Page, CCB_SURVIVAL_S_Options_Page> {
 public:
  CCommandSURVIVAL_S();
  QString GetCommandText() const override;
};

class CCB_SURVIVAL_N_Page : public CCBCombosPage {
 public:
  CCB_SURVIVAL_N_Page();

 protected:
  void OnInitDialog() override;
};

class CCB_SURVIVAL_N_Options_Page : public CCBPage {
 public:
  CCB_SURVIVAL_N_Options_Page();
  int intervals = 0;
  QString hazard_name;
  QString integrated_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandSURVIVAL_N
    : public CTwoPageCommand<CCB_SURVIVAL_N_Page, CCB_SURVIVAL_N_Options_Page> {
 public:
  CCommandSURVIVAL_N();
  QString GetCommandText() const override;
};

}  // namespace tbk

// REGRESS from the command builder: linear least squares and its variants (weights, least
// absolute deviations with bootstrap, GARCH, restrictions, robust covariances, AR(1)
// corrections, stepwise, and the panel forms with fixed, random and random coefficients) on
// three pages, Main, Options and Output, and the Options page's three dialogs
// (Autocorrelation, Fixed/Random effects model, Random coefficients model).
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"

namespace tbk {

class CCB_REGRESS_Autocorr_Page : public CBuilderDialog {
 public:
  CCB_REGRESS_Autocorr_Page();
  // The correction's options while it is on (";Ar1" by the method, then ";Maxit=" unless the
  // method is the grid search); mle is the MLE method's fragment after ";Ar1".
  QString CorrectionText(const char* mle) const;
  int method = 0;  // Prais-Winsten, Cochrane-Orcutt, grid search, MLE
  int max_iterations = 0;
  float grid_step = 0;
  float grid_lower = 0;
  float grid_upper = 0;
  bool iterations_limit = false;
  bool correction = false;
  bool differences = false;
  QString coefficient_vector;

 protected:
  // A twin dialog with controls of its own as well (2SLS's).
  explicit CCB_REGRESS_Autocorr_Page(int template_id);
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateMethod();
};

class CCB_REGRESS_FixedRandom_Effects_Page : public CBuilderDialog {
 public:
  CCB_REGRESS_FixedRandom_Effects_Page();
  bool no_constant = false;
  bool show_fixed_effects = false;
  bool group_specific = false;
  bool white = false;
  bool keep_predictions = false;
  bool group_means = false;
  bool two_stage = false;
  bool two_way = false;
  bool ar1 = false;
  QString instruments;
  QString time_variable;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_REGRESS_Random_Coefficients_Page : public CBuilderDialog {
 public:
  CCB_REGRESS_Random_Coefficients_Page();
  bool group_labels_on = false;
  bool nonrandom_on = false;
  bool all_ols = false;
  bool common_variance = false;
  bool predict = false;
  QString nonrandom_variables;
  QString group_labels;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_REGRESS_Page : public CCBPage {
 public:
  CCB_REGRESS_Page();
  int bootstrap_replications = 0;
  int garch_p = 1;
  int garch_q = 1;
  QString conditional_variance_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_REGRESS_Options_Page : public CCBPage {
 public:
  CCB_REGRESS_Options_Page();
  int robust_kind = 0;
  QString restrictions;
  int robust_periods = 0;
  int model_type = 0;  // 0 standard, 1 stepwise, 2 panel
  int panel_kind = 0;  // fixed and random, fixed, random, random coefficients
  int fixed_periods = 0;

  CCB_REGRESS_Autocorr_Page autocorrelation;
  CCB_REGRESS_FixedRandom_Effects_Page fixed_random;
  CCB_REGRESS_Random_Coefficients_Page random_coefficients;

  // "Autocorrelation..." and "Settings..." (the dialog of the panel kind chosen).
  void OnAutocorrelation();
  void OnPanelSettings();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateModelType();
  void UpdateOmitted();
  void UpdateForced();
  void UpdateStratification();
  void UpdateRobust();
  void UpdatePeriods();
};

class CCB_REGRESS_Output_Page : public CCBPage {
 public:
  CCB_REGRESS_Output_Page();
  QString prediction_name;
  QString table_name;
  int fill = 0;  // 0 the current sample, 1 all observations
  QString residual_name;

  // The page's options in their order: ;PrintVC ;Table= ;List ;Keep ;Fill ;Cusum ;Standardize
  // ;Plot ;Res.
  QString OptionText() const;

 protected:
  // A twin page on a template of its own (2SLS's).
  explicit CCB_REGRESS_Output_Page(int template_id);
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdatePlot();
};

class CCommandREGRESS : public CThreePageCommand<CCB_REGRESS_Page, CCB_REGRESS_Options_Page,
                                                 CCB_REGRESS_Output_Page> {
 public:
  CCommandREGRESS();
  QString GetCommandText() const override;
};

}  // namespace tbk

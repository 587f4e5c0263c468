// The command builder's transformed, nonparametric and censored regressions: BOXCOX (Lambda
// fixed, searched on a grid or estimated, with Theta for the fourth transform), LOGNORMAL
// (optionally truncated above), KERNEL (the kernel regression of an index; the classes say
// NPREG), TOBIT (censored below, above or in both tails, with a second or a variance equation
// and the panel forms), TRUNCATION (the truncated regression) and GROUPEDDATA (interval
// regression with a selection equation). Each has a Main and an Options page; the Options
// pages own the shared option dialogs their commands append.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

// ---------------------------------------------------------------- BOXCOX

class CCB_BOXCOX_Page : public CCBDependentPage {
 public:
  CCB_BOXCOX_Page();
  float lambda = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCB_BOXCOX_Options_Page : public CCBPage {
 public:
  CCB_BOXCOX_Options_Page();
  float theta = 0;
  float lower = 0;
  float upper = 0;
  int points = 0;
  QString restrictions;

  CModelEstimatesDlg model_estimates;
  COptimizationDlg optimization;
  CFittedValuesDlg fitted_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateTransform();
  void UpdateMethod();
};

class CCommandBOXCOX : public CTwoPageCommand<CCB_BOXCOX_Page, CCB_BOXCOX_Options_Page> {
 public:
  CCommandBOXCOX();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- LOGNORMAL

// The Main page of LOGNORMAL and TRUNCATION: the dependent variable, the regressors and the
// weight.
class CCB_Regression_Page : public CCBPage {
 public:
  explicit CCB_Regression_Page(int template_id, bool weight_first = false);

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  bool weight_first_;
};

class CCB_LOGNORMAL_Page : public CCB_Regression_Page {
 public:
  CCB_LOGNORMAL_Page();
};

class CCB_LOGNORMAL_Options_Page : public CCBEstimationPage {
 public:
  CCB_LOGNORMAL_Options_Page();
  float limit = 0;

  CModelEstimatesDlg model_estimates;
  CFittedValuesDlg fitted_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandLOGNORMAL : public CTwoPageCommand<CCB_LOGNORMAL_Page, CCB_LOGNORMAL_Options_Page> {
 public:
  CCommandLOGNORMAL();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- KERNEL

class CCB_NPREG_Page : public CCBPage {
 public:
  CCB_NPREG_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_NPREG_Options_Page : public CCBPage {
 public:
  CCB_NPREG_Options_Page();
  QString title;  // at most 48 characters
  float smooth = 0;
  int points = 0;
  float upper = 0;
  float lower = 0;
  QString kernel;  // the entry's text, at most 8 characters
  QString start_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandNPREG : public CTwoPageCommand<CCB_NPREG_Page, CCB_NPREG_Options_Page> {
 public:
  CCommandNPREG();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- TOBIT

class CCB_TOBIT_Page : public CCBPage {
 public:
  CCB_TOBIT_Page();
  int periods = 0;
  int period_choice = 0;  // 0 a fixed number of periods, 1 an indicator variable

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdatePanel();
};

// The censoring (TOBIT) or truncation (TRUNCATION) side with its points, and the marginal
// effects with their strata: the part of the two Options pages that is the same.
class CCB_Limits_Page : public CCBEstimationPage {
 public:
  CCB_Limits_Page(int template_id, int side_list);
  float upper = 0;
  float limit = 0;
  float lower = 0;
  QString strata_labels;

  CFittedValuesDlg fitted_values;
  CModelEstimatesDlg model_estimates;

  // ";Limit=" (not for a zero limit) and ";Upper", or ";Limits=lower,upper", by the side
  // chosen; then ";Margin" with its strata.
  QString LimitText() const;
  QString MarginText() const;
  // The four option dialogs' texts: Model Estimates, Fitted Values, Optimization, Hypothesis
  // Tests.
  QString OptionTexts() const;

 protected:
  bool Exchange(CDataExchange& dx) override;
  // The limit points and the strata labels.
  bool ExchangeNumbers(CDataExchange& dx);
  // The margins' rule, the stratification variables, "Below" and the side's rule.
  void SetUpLimits();

 private:
  void UpdateSide();
  int side_list_;
};

class CCB_TOBIT_Options_Page : public CCB_Limits_Page {
 public:
  CCB_TOBIT_Options_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateSimultaneous();
  void UpdateHet();
};

class CCommandTOBIT : public CTwoPageCommand<CCB_TOBIT_Page, CCB_TOBIT_Options_Page> {
 public:
  CCommandTOBIT();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- TRUNCATION

class CCB_TRUNCATION_Page : public CCB_Regression_Page {
 public:
  CCB_TRUNCATION_Page();
};

class CCB_TRUNCATION_Options_Page : public CCB_Limits_Page {
 public:
  CCB_TRUNCATION_Options_Page();

 protected:
  void OnInitDialog() override;
};

class CCommandTRUNCATION
    : public CTwoPageCommand<CCB_TRUNCATION_Page, CCB_TRUNCATION_Options_Page> {
 public:
  CCommandTRUNCATION();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- GROUPEDDATA

class CCB_GROUPEDDATA_Page : public CCB_Regression_Page {
 public:
  CCB_GROUPEDDATA_Page();
  QString limits;  // the interior limits as typed

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCB_GROUPEDDATA_Options_Page : public CCBEstimationPage {
 public:
  CCB_GROUPEDDATA_Options_Page();
  QString prediction_name;  // at most 8 characters
  int fill = 0;             // 0 the current sample, 1 all observations

  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateSelection();
};

class CCommandGROUPEDDATA
    : public CTwoPageCommand<CCB_GROUPEDDATA_Page, CCB_GROUPEDDATA_Options_Page> {
 public:
  CCommandGROUPEDDATA();
  QString GetCommandText() const override;
};

}  // namespace tbk

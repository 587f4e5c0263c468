// The command builder's linear models and time series: 2SLS (instruments, degrees-of-freedom
// corrections, robust covariances, restrictions and AR(1) corrections, with REGRESS's Output
// page), the systems 3SLS and SURE (equations edited in the Equation dialog, GLS or maximum
// likelihood), HREG (a variance function) and TSCS (groups of a fixed size, autocorrelation
// and the covariance structures), IDENTIFY or SPECTRAL from one page, and ARMAX with its
// forecasts.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_regress.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

// ---------------------------------------------------------------- 2SLS

// REGRESS's Autocorrelation dialog with "Use Hatanaka estimator" as well.
class CCB_2SLS_Autocorr_Page : public CCB_REGRESS_Autocorr_Page {
 public:
  CCB_2SLS_Autocorr_Page();
  bool hatanaka = false;

 protected:
  bool Exchange(CDataExchange& dx) override;
};

// A main page of the dependent variable over the regressors (the chosen list) and a second list
// (second, at least one name, called what in the refusal's message), both filled by copying
// from the available names; the dependent variable is kept out of both. with_weight: the
// weight as well.
class CCB_DependentTwoLists_Page : public CCBPage {
 protected:
  CCB_DependentTwoLists_Page(int template_id, bool with_weight, CopiedList chosen,
                             CopiedList second, const char* what)
      : CCBPage(template_id),
        with_weight_(with_weight),
        chosen_(chosen),
        second_(second),
        what_(what) {}
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  bool with_weight_;
  CopiedList chosen_;
  CopiedList second_;
  const char* what_;
};

class CCB_2SLS_Page : public CCB_DependentTwoLists_Page {
 public:
  CCB_2SLS_Page();
};

class CCB_2SLS_Options_Page : public CCBPage {
 public:
  CCB_2SLS_Options_Page();
  QString restrictions;
  int periods = 0;
  int robust_kind = 0;  // heteroscedasticity, autocorrelation

  CCB_2SLS_Autocorr_Page autocorrelation;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateRobust();
};

// REGRESS's Output page on a template of its own.
class CCB_2SLS_Output_Page : public CCB_REGRESS_Output_Page {
 public:
  CCB_2SLS_Output_Page();
};

class CCommand2SLS
    : public CThreePageCommand<CCB_2SLS_Page, CCB_2SLS_Options_Page, CCB_2SLS_Output_Page> {
 public:
  CCommand2SLS();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- 3SLS and SURE

// A Main page of a system: the equations list (1322) with "Add Eqn...", "Remove Eqn" and
// "Edit Eqn...", each equation edited in an Equation dialog.
class CEquationsPage : public CCBPage {
 public:
  explicit CEquationsPage(int template_id);
  // ";Eq1=" and the first equation, ";Eq2=" ..., numbered by their places in the list now.
  QString EquationsText() const;

  void OnAddEquation();
  void OnRemoveEquation();
  void OnEditEquation();

 protected:
  void SetUpEquations();
};

class CCB_3SLS_Page : public CEquationsPage {
 public:
  CCB_3SLS_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_3SLS_Options_Page : public CCBPage {
 public:
  CCB_3SLS_Options_Page();
  QString restrictions;
  QString table_name;
  int max_iterations = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommand3SLS : public CTwoPageCommand<CCB_3SLS_Page, CCB_3SLS_Options_Page> {
 public:
  CCommand3SLS();
  QString GetCommandText() const override;
};

class CCB_SURE_Page : public CEquationsPage {
 public:
  CCB_SURE_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_SURE_Options_Page : public CCBPage {
 public:
  CCB_SURE_Options_Page();
  int max_iterations = 0;
  int estimator = -1;  // 0 GLS, 1 MLE; -1 until the page was first exchanged
  QString restrictions;
  QString labels;
  QString pattern;
  QString table_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateEstimator();
  void UpdateWeightMatrix();
  void UpdateIterations();
};

class CCommandSURE : public CTwoPageCommand<CCB_SURE_Page, CCB_SURE_Options_Page> {
 public:
  CCommandSURE();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- HREG and TSCS

class CCB_HREG_Page : public CCB_DependentTwoLists_Page {
 public:
  CCB_HREG_Page();
};

class CCB_HREG_Options_Page : public CCBPage {
 public:
  CCB_HREG_Options_Page();
  int max_iterations = 0;
  QString restrictions;

  CFittedValuesDlg fitted_values;
  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandHREG : public CTwoPageCommand<CCB_HREG_Page, CCB_HREG_Options_Page> {
 public:
  CCommandHREG();
  QString GetCommandText() const override;
};

class CCB_TSCS_Page : public CCBDependentPage {
 public:
  CCB_TSCS_Page();
  int periods = 0;  // observations in each unit

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCB_TSCS_Options_Page : public CCBPage {
 public:
  CCB_TSCS_Options_Page();
  QString restrictions;
  QString group_labels;
  int estimate = 0;  // 0 all models, 1 the specific model

  CFittedValuesDlg fitted_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateEstimate();
};

class CCommandTSCS : public CTwoPageCommand<CCB_TSCS_Page, CCB_TSCS_Options_Page> {
 public:
  CCommandTSCS();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- IDENTIFY/SPECTRAL and ARMAX

class CCB_IDENTIFY_Page : public CCBCombosPage {
 public:
  CCB_IDENTIFY_Page();
  int lags = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCommandIDENTIFY : public CCommand {
 public:
  CCommandIDENTIFY();
  // IDENTIFY, or SPECTRAL when "Compute spectral density function" is checked.
  QString GetCommandText() const override;

  CCB_IDENTIFY_Page main;
};

class CCB_ARMAX_Page : public CCBDependentPage {
 public:
  CCB_ARMAX_Page();
  float p = 0;
  float d = 0;
  float q = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCB_ARMAX_Options_Page : public CCBPage {
 public:
  CCB_ARMAX_Options_Page();
  int forecast_periods = 0;
  int max_iterations = 0;
  QString restrictions;
  QString prediction_name;
  QString residual_name;

  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandARMAX : public CTwoPageCommand<CCB_ARMAX_Page, CCB_ARMAX_Options_Page> {
 public:
  CCommandARMAX();
  QString GetCommandText() const override;
};

}  // namespace tbk

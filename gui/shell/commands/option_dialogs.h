// The option dialogs many command pages share, each a member of its page opened by a button:
// Optimization, Model Estimates, Hypothesis Tests and Fitted Values keep option settings and
// give the command a run of options (GetOptionText reads only the fields, so a dialog never
// opened gives nothing); the base of the pages that open the first and third by their
// buttons; Equation edits one equation's comma-joined variable list.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"

namespace tbk {

class COptimizationDlg : public CBuilderDialog {
 public:
  COptimizationDlg();
  // ;Alg= ;Start= ;Tlf= ;Tlb= ;Tlg= ;Set ;Hpt= ;Lpt= ;Maxit= ;Output=, each when on.
  QString GetOptionText() const;
  // Commands that take start values on a page of their own switch them off.
  void EnableStartValues(bool allowed) { start_values_allowed = allowed; }

  bool use_algorithm = false;
  int algorithm = 2;  // DFP, BHHH, Broyden, Newton, Steepest Descent
  bool start = false;
  QString start_values;
  bool function_tolerance_on = false;
  float function_tolerance = 0;
  bool parameter_tolerance_on = false;
  float parameter_tolerance = 0;
  bool gradient_tolerance_on = false;
  float gradient_tolerance = 0;
  bool set_permanently = false;
  bool hermite_on = false;
  float hermite_points = 0;
  bool laguerre_on = false;
  float laguerre_points = 0;
  bool iterations_on = false;
  int max_iterations = 0;
  bool output_on = false;
  int output_level = 0;
  bool start_values_allowed = true;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CModelEstimatesDlg : public CBuilderDialog {
 public:
  CModelEstimatesDlg();
  // ;Parameters ;PrintVC ;Table= ;Cluster=, each when on.
  QString GetOptionText() const;

  bool covariance = false;
  bool parameters = false;
  bool table = false;
  QString table_name;
  bool cluster = false;
  QString cluster_text;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CHypothesisTestsDlg : public CBuilderDialog {
 public:
  CHypothesisTestsDlg();
  // ;Test: ;Maxit=0 ;Rst= ;CML:, each when on.
  QString GetOptionText() const;
  // MINIMIZE and MAXIMIZE take no equality or fixed-value restrictions.
  void EnableRestrictions(bool allowed) { restrictions_allowed = allowed; }

  bool test = false;
  QString test_text;
  bool lagrange_multiplier = false;
  bool restrictions = false;
  QString restrictions_text;
  bool linear_restrictions = false;
  QString linear_restrictions_text;
  bool restrictions_allowed = true;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CFittedValuesDlg : public CBuilderDialog {
 public:
  CFittedValuesDlg();
  // ;List ;Keep[=name] ;Res[=name] ;Fill, each when on.
  QString GetOptionText() const;

  bool list = false;
  bool keep = false;
  QString prediction_name;
  bool residuals = false;
  QString residual_name;
  int fill = 0;  // 0 the current sample, 1 all observations

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// A page whose command takes the Optimization and Hypothesis Tests dialogs, each opened by its
// button on the page.
class CCBEstimationPage : public CCBPage {
 public:
  COptimizationDlg optimization;
  CHypothesisTestsDlg hypothesis_tests;

  // The options of both dialogs, Optimization's first.
  QString EstimationText() const;

 protected:
  explicit CCBEstimationPage(int template_id) : CCBPage(template_id) {}
  // The Optimization and Hypothesis Tests buttons open their dialogs.
  void OpenEstimationDialogs();
};

class CEquationDlg : public CBuilderDialog {
 public:
  // list: the equation's variables joined by "," (empty for a new equation).
  explicit CEquationDlg(const QString& list = {});
  // After OK: the new list.
  QString GetVariableList() const { return list_; }

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  QString list_;
};

}  // namespace tbk

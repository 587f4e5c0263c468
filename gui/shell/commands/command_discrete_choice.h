// The discrete choice commands of the command builder: ORDERED (ordered probit, logit,
// extreme value and Gompertz models, with censoring, selection, the hazard form,
// heteroscedasticity and random effects), VOSKAR (the conditional and nested logit on choice
// data held one row per alternative, with its nesting tree), VOSKAR's multinomial probit, HEV
// and RPL forms, DISCRETE CHOICE (ranked and best-worst data besides), and the multinomial
// LOGIT with the generalized maximum entropy estimator.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_choice_tree.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

// ---------------------------------------------------------------- ORDERED

// The Main page of ORDERED and of the multinomial LOGIT: individual data with a dependent
// variable or a set of proportions with their names, the regressors and the weight.
class CCB_ProportionsMain_Page : public CCBPage {
 public:
  explicit CCB_ProportionsMain_Page(int template_id);
  int data_kind = 0;  // 0 individual, 1 set of proportions
  QString proportion_names;

  // ";Lhs=" and the dependent variable, or the names for proportions as entered.
  QString LhsText() const;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_ORDEREDPROBABILITY_Page : public CCB_ProportionsMain_Page {
 public:
  CCB_ORDEREDPROBABILITY_Page();
};

class CCB_ORDEREDPROBABILITY_Options_Page : public CCBEstimationPage {
 public:
  CCB_ORDEREDPROBABILITY_Options_Page();
  int model = 0;  // Probit, Logit, ExtremeValue, Gompertz
  int periods = 0;
  int period_kind = 0;  // 0 a fixed number, 1 a variable indicates them
  QString endpoints;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateHazard();
  void UpdatePanel();
};

class CCB_ORDEREDPROBABILITY_Output_Page : public CCBPage {
 public:
  CCB_ORDEREDPROBABILITY_Output_Page();
  CFittedValuesDlg fitted_values;
  CModelEstimatesDlg model_estimates;

 protected:
  void OnInitDialog() override;
};

class CCommandORDEREDPROBABILITY
    : public CThreePageCommand<CCB_ORDEREDPROBABILITY_Page, CCB_ORDEREDPROBABILITY_Options_Page,
                               CCB_ORDEREDPROBABILITY_Output_Page> {
 public:
  CCommandORDEREDPROBABILITY();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- VOSKAR and DISCRETE CHOICE

// The Main page the two commands share: the choice variable, the data type, the weight, the
// choice set (fixed: names with a code and sampling weights; variable: a count variable and a
// universal-set indicator), the IIA test and the scaling. In DISCRETE CHOICE the names of a
// variable set follow the indicator's box, and "Rank" switches the test and the scaling off.
class CCB_ChoiceMain_Page : public CCBPage {
 public:
  CCB_ChoiceMain_Page(int template_id, bool discrete);
  int data_type = 0;
  int choice_set_kind = 0;  // 0 fixed, 1 variable
  QString fixed_names;
  QString variable_names;
  QString one_line_code;
  QString sampling_weights;
  QString iia_choices;
  QString scaling;

  // The Lhs list and ";Choices=" as both commands write them.
  QString ChoiceText() const;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateChoiceSet();
  void UpdateDataType();
  bool discrete_;
};

class CCB_VOSKAR_Page : public CCB_ChoiceMain_Page {
 public:
  CCB_VOSKAR_Page();
};

class CCB_DISCRETE_Page : public CCB_ChoiceMain_Page {
 public:
  CCB_DISCRETE_Page();
};

// The utility functions both Options pages have: the attribute and ASC lists copied from the
// available names, and the written-out functions with Box-Cox lambda.
class CCB_ChoiceOptions_Page : public CCBPage {
 public:
  explicit CCB_ChoiceOptions_Page(int template_id);
  QString labels;
  QString utility_functions;
  float lambda = 0;

  COptimizationDlg optimization;
  CCB_VOSKAR_Tree_Page tree;

  // ";Rhs=" and ";Rh2=" for the lists that hold names.
  QString ListsText() const;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_VOSKAR_Options_Page : public CCB_ChoiceOptions_Page {
 public:
  CCB_VOSKAR_Options_Page();
  QString iv_set;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_DISCRETE_Options_Page : public CCB_ChoiceOptions_Page {
 public:
  CCB_DISCRETE_Options_Page();
  int model_type = 0;  // exchanged; writes nothing
  CHypothesisTestsDlg hypothesis_tests;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// Display and keep: the boxes both Output pages have (VOSKAR's adds the tree and the limb and
// trunk IVs).
class CCB_ChoiceOutput_Page : public CCBPage {
 public:
  explicit CCB_ChoiceOutput_Page(int template_id);
  QString effects;
  QString branch_iv;
  QString limb_iv;
  QString trunk_iv;
  QString probabilities;
  QString branch_probabilities;
  QString utilities;
  QString table_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_VOSKAR_Output_Page : public CCB_ChoiceOutput_Page {
 public:
  CCB_VOSKAR_Output_Page();
};

class CCB_DISCRETE_Output_Page : public CCB_ChoiceOutput_Page {
 public:
  CCB_DISCRETE_Output_Page();
};

class CCommandVOSKAR
    : public CThreePageCommand<CCB_VOSKAR_Page, CCB_VOSKAR_Options_Page, CCB_VOSKAR_Output_Page> {
 public:
  CCommandVOSKAR();
  QString GetCommandText() const override;
};

class CCommandDISCRETECHOICE
    : public CThreePageCommand<CCB_DISCRETE_Page, CCB_DISCRETE_Options_Page,
                               CCB_DISCRETE_Output_Page> {
 public:
  CCommandDISCRETECHOICE();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- VOSKAR's MNP, HEV and RPL

class CCB_VOSKAR_MPROBIT_Page : public CCBPage {
 public:
  CCB_VOSKAR_MPROBIT_Page();
  int data_type = 0;
  int utility_form = 0;  // 0 the Rhs/Rh2 lists, 1 written functions
  float lambda = 0;
  QString one_line_code;
  QString choice_names;
  QString utility_functions;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateUtilityForm();
};

class CCB_VOSKAR_MPROBIT_Options_Page : public CCBEstimationPage {
 public:
  CCB_VOSKAR_MPROBIT_Options_Page();
  int model = 0;  // 0 MNP, 1 HEV, 2 RPL
  int mnp_points = 0;
  QString mnp_deviations;
  QString hev_deviations;
  QString mnp_correlation;
  int rpl_points = 0;
  QString random_parameters;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateModel();
};

class CCB_VOSKAR_MPROBIT_Output_Page : public CCBPage {
 public:
  CCB_VOSKAR_MPROBIT_Output_Page();
  QString effects;
  QString probabilities;
  QString utilities;
  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandVOSKAR_MPROBIT
    : public CThreePageCommand<CCB_VOSKAR_MPROBIT_Page, CCB_VOSKAR_MPROBIT_Options_Page,
                               CCB_VOSKAR_MPROBIT_Output_Page> {
 public:
  CCommandVOSKAR_MPROBIT();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- multinomial LOGIT

class CCB_LOGIT_Page : public CCB_ProportionsMain_Page {
 public:
  CCB_LOGIT_Page();
  int support_points = 3;

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCB_LOGIT_Options_Page : public CCBEstimationPage {
 public:
  CCB_LOGIT_Options_Page();
  QString table_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandLOGIT : public CTwoPageCommand<CCB_LOGIT_Page, CCB_LOGIT_Options_Page> {
 public:
  CCommandLOGIT();
  QString GetCommandText() const override;
};

}  // namespace tbk

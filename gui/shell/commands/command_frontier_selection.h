// The command builder's frontiers, selection models and two-equation models: FRONTIER
// (production or cost frontiers with half-normal, exponential, truncated-normal or gamma
// inefficiency, data envelopment analysis in four returns-to-scale forms, on panel data),
// SELECTION (the second step on the selection equation a PROBIT;Hold keeps, by Heckman's method
// or by maximum likelihood), INCIDENTAL (incidental truncation with both equations), SWITCH
// (switching regressions), NTOBIT and BTOBIT (tobit models of two censored variables). Each has
// a Main and an Options page; the Options pages own the shared option dialogs their commands
// append.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_censored.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

class CEngineBridge;

// ---------------------------------------------------------------- FRONTIER

class CCB_FRONTIER_Page : public CCB_Regression_Page {
 public:
  CCB_FRONTIER_Page();
};

class CCB_FRONTIER_Options_Page : public CCBEstimationPage {
 public:
  CCB_FRONTIER_Options_Page();
  QString bootstraps;       // as typed, at most 8 characters
  QString efficiency_name;  // at most 8 characters
  int periods = 0;
  int fill = 0;          // 0 the current sample, 1 all observations
  int periods_kind = 0;  // 0 a fixed number, 1 an indicator variable

  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdatePanel();
};

class CCommandFRONTIER : public CTwoPageCommand<CCB_FRONTIER_Page, CCB_FRONTIER_Options_Page> {
 public:
  CCommandFRONTIER();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- SELECTION

class CCB_SELECTION_Page : public CCB_Regression_Page {
 public:
  CCB_SELECTION_Page();
};

class CCB_SELECTION_Options_Page : public CCBEstimationPage {
 public:
  // two_variables: the held selection equation selects on two variables Z1, Z2 (read once,
  // when the command is built).
  explicit CCB_SELECTION_Options_Page(bool two_variables);
  const bool two_variables;
  QString strata_labels;

  CModelEstimatesDlg model_estimates;
  CFittedValuesDlg fitted_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateEstimator();
};

class CCommandSELECTION : public CTwoPageCommand<CCB_SELECTION_Page, CCB_SELECTION_Options_Page> {
 public:
  // engine: whose held selection equation decides the selection rule's form; none (or a busy
  // one) gives the rule on one variable.
  explicit CCommandSELECTION(CEngineBridge* engine = nullptr);
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- the two-equation commands

// The Main page of INCIDENTAL, SWITCH, NTOBIT and BTOBIT: the dependent variable (NTOBIT and
// BTOBIT: one per equation), the two regressor lists filled by copying from the available names
// (so a name may stand in both), and the weight.
class CCB_TwoEquation_Page : public CCBPage {
 public:
  // first_dependent: the word of 1202's validation; two_dependents: the page has 1203.
  CCB_TwoEquation_Page(int template_id, const char* first_dependent, bool two_dependents);

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  const char* first_dependent_;
  bool two_dependents_;
};

// An Options page of the option dialogs' buttons (and, for SWITCH, the model's controls).
class CCB_TwoEquation_Options_Page : public CCBEstimationPage {
 public:
  explicit CCB_TwoEquation_Options_Page(int template_id);

  CModelEstimatesDlg model_estimates;
  CFittedValuesDlg fitted_values;  // INCIDENTAL and SWITCH

 protected:
  void OnInitDialog() override;
};

class CCommandINCIDENTAL
    : public CTwoPageCommand<CCB_TwoEquation_Page, CCB_TwoEquation_Options_Page> {
 public:
  CCommandINCIDENTAL();
  QString GetCommandText() const override;
};

class CCB_SWITCH_Options_Page : public CCB_TwoEquation_Options_Page {
 public:
  CCB_SWITCH_Options_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandSWITCH : public CTwoPageCommand<CCB_TwoEquation_Page, CCB_SWITCH_Options_Page> {
 public:
  CCommandSWITCH();
  QString GetCommandText() const override;
};

// NTOBIT and BTOBIT: the same pages on templates of their own.
class CCommandTwoTobit
    : public CTwoPageCommand<CCB_TwoEquation_Page, CCB_TwoEquation_Options_Page> {
 public:
  QString GetCommandText() const override;

 protected:
  CCommandTwoTobit(const char* keyword, int help_context_id, int main_template,
                   int options_template);

 private:
  const char* keyword_;
};

class CCommandNTOBIT : public CCommandTwoTobit {
 public:
  CCommandNTOBIT();
};

class CCommandBTOBIT : public CCommandTwoTobit {
 public:
  CCommandBTOBIT();
};

}  // namespace tbk

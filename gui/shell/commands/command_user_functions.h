// The command builder's commands on functions the user types: NLSQ and NLSURE (nonlinear
// least squares of one equation and of a system), MINIMIZE and MAXIMIZE, FINTEGRATE (the
// integral over one parameter), FPLOT (the plot against one parameter) and WALD (tests of
// functions of estimates). The functions, parameter names and start values go into the text
// as typed, behind their option words; the dialogs parse nothing.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

// A list of functions edited in place (NLSURE's and WALD's Main pages): "Add Fcn." appends
// "Enter function" and opens it for editing, "Remove Fcn." deletes the selected ones, "Edit
// Fcn." edits the first selected one; an edit ended empty keeps the text it had.
class CCB_FunctionList_Page : public CCBPage {
 public:
  explicit CCB_FunctionList_Page(int template_id);
  void OnAddFunction();
  // ";Fn1=...;Fn2=..." in list order.
  QString FunctionsText() const;

 protected:
  void OnInitDialog() override;
};

// The Options page of NLSQ, MINIMIZE and MAXIMIZE: the estimator (or criterion) with its
// robust covariance and instruments, the fixed parameters, and the sub-dialogs.
class CCB_EstimatorOptions_Page : public CCBEstimationPage {
 public:
  // robust_for_least_squares: the robust list also serves the first estimator (NLSQ).
  CCB_EstimatorOptions_Page(int template_id, bool robust_for_least_squares);
  int periods = 0;

  // ";Inst=" with ";Pds=" for GMM, then ";FixAll" or ";Fix=".
  QString EstimatorText() const;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
  void UpdateEstimator();

 private:
  bool robust_for_least_squares_;
};

// The Main page of NLSQ, MINIMIZE and MAXIMIZE: the function as typed, its parameters' names
// and start values, the weight and, with_dependent, the dependent variable.
class CCB_UserFunction_Page : public CCBPage {
 public:
  QString function;
  QString labels;
  QString start_values;

 protected:
  CCB_UserFunction_Page(int template_id, bool with_dependent);
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  bool with_dependent_;
};

// ---------------------------------------------------------------- NLSQ

class CCB_NLSQ_Page : public CCB_UserFunction_Page {
 public:
  CCB_NLSQ_Page();
};

class CCB_NLSQ_Options_Page : public CCB_EstimatorOptions_Page {
 public:
  CCB_NLSQ_Options_Page();
  QString table_name;
  CFittedValuesDlg fitted_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandNLSQ : public CTwoPageCommand<CCB_NLSQ_Page, CCB_NLSQ_Options_Page> {
 public:
  CCommandNLSQ();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- NLSURE

class CCB_NLSURE_Page : public CCB_FunctionList_Page {
 public:
  CCB_NLSURE_Page();
  QString labels;
  QString start_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_NLSURE_Options_Page : public CCBEstimationPage {
 public:
  CCB_NLSURE_Options_Page();
  int periods = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateEstimator();
};

class CCommandNLSURE : public CTwoPageCommand<CCB_NLSURE_Page, CCB_NLSURE_Options_Page> {
 public:
  CCommandNLSURE();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- MINIMIZE and MAXIMIZE

class CCB_MINMAXIMISE_Page : public CCB_UserFunction_Page {
 public:
  CCB_MINMAXIMISE_Page();
};

class CCB_MINMAXIMISE_Options_Page : public CCB_EstimatorOptions_Page {
 public:
  CCB_MINMAXIMISE_Options_Page();
  QString kept_values;
  int fill = 0;  // 0 the current sample, 1 all observations

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// MINIMIZE and MAXIMIZE: one text but for the first word.
class CCommandMINMAXIMISE
    : public CTwoPageCommand<CCB_MINMAXIMISE_Page, CCB_MINMAXIMISE_Options_Page> {
 public:
  QString GetCommandText() const override;

 protected:
  CCommandMINMAXIMISE(const char* keyword, int help_context_id);

 private:
  QString keyword_;
};

class CCommandMINIMISE : public CCommandMINMAXIMISE {
 public:
  CCommandMINIMISE();
};

class CCommandMAXIMISE : public CCommandMINMAXIMISE {
 public:
  CCommandMAXIMISE();
};

// ---------------------------------------------------------------- FINTEGRATE and FPLOT

// The Main page of FINTEGRATE and FPLOT: a function of one parameter over a range of points.
class CCB_FunctionRange_Page : public CCBPage {
 public:
  float lower = 0;
  float upper = 0;
  int points = 0;
  QString parameter;
  QString start_values;
  QString labels;
  QString function;

 protected:
  // parameter_id: the field of the parameter that varies.
  CCB_FunctionRange_Page(int template_id, int parameter_id);
  bool Exchange(CDataExchange& dx) override;

 private:
  int parameter_id_;
};

class CCB_FINTEGRATE_Page : public CCB_FunctionRange_Page {
 public:
  CCB_FINTEGRATE_Page();
  int quadrature_points = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateMethod();
};

class CCommandFINTEGRATE : public CCommand {
 public:
  CCommandFINTEGRATE();
  QString GetCommandText() const override;

  CCB_FINTEGRATE_Page main;
};

class CCB_FPLOT_Page : public CCB_FunctionRange_Page {
 public:
  CCB_FPLOT_Page();
};

class CCommandFPLOT : public CCommand {
 public:
  CCommandFPLOT();
  QString GetCommandText() const override;

  CCB_FPLOT_Page main;
};

// ---------------------------------------------------------------- WALD

class CCB_WALD_Page : public CCB_FunctionList_Page {
 public:
  CCB_WALD_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
};

class CCB_WALD_Options_Page : public CCBPage {
 public:
  CCB_WALD_Options_Page();
  QString labels;
  QString start_values;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandWALD : public CTwoPageCommand<CCB_WALD_Page, CCB_WALD_Options_Page> {
 public:
  CCommandWALD();
  QString GetCommandText() const override;
};

}  // namespace tbk

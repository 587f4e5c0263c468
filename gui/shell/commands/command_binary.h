// The command builder's binary choice models: PROBIT and its relatives (the bivariate forms
// with partial observability, complementary log log, Gompertz, arctangent, the heteroscedastic
// probit and the panel forms), the binomial LOGIT (heteroscedastic, Burr and the panel forms),
// BIVARIATE PROBIT (two equations with their heteroscedasticity), MPROBIT (equations edited in
// the Equation dialog, simulated with the engine's number of replications) and MSCORE or, from
// the same pages, SEMIPARAMETRIC (Klein and Spady).
#pragma once

#include <QString>

#include <initializer_list>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_linear_models.h"
#include "gui/shell/commands/option_dialogs.h"

namespace tbk {

// The panel's periods on a page with "Use panel data" (1568), "Fixed number:" (1271) with its
// number (1240) and "Varies, indicated by variable:" (1272) with its indicator (1273): the radio
// buttons and with_panel follow the panel box, the number and the indicator their buttons.
void UpdatePeriods(QWidget& page, std::initializer_list<int> with_panel);
// ";Pds=" and the number (kind 0) or the indicator's name (kind 1).
QString PeriodsText(const QWidget& page, int kind, int periods);

// ---------------------------------------------------------------- PROBIT and LOGIT

class CCB_PROBIT_Page : public CCBDependentPage {
 public:
  CCB_PROBIT_Page();

 protected:
  // LOGIT's Main page: the same controls on a template of its own.
  explicit CCB_PROBIT_Page(int template_id);
};

// The Options page of PROBIT and of the binomial LOGIT: the heteroscedasticity variables chosen
// from the data variables by their box, and the panel's periods.
class CCBBinaryOptionsPage : public CCBEstimationPage {
 public:
  int periods = 0;
  int period_kind = 0;  // 0 a fixed number, 1 indicated by a variable
  int classes = 5;

  // ";Pds=" with the periods or the indicator variable (the panel box checked).
  QString PeriodsText() const;

 protected:
  // heteroscedastic: the word of the heteroscedasticity list's message.
  CCBBinaryOptionsPage(int template_id, const char* heteroscedastic)
      : CCBEstimationPage(template_id), heteroscedastic_(heteroscedastic) {}
  // The period indicator, the heteroscedasticity list, the periods and their kind, in that
  // order; the page's own fields follow.
  bool ExchangePanel(CDataExchange& dx);
  // The heteroscedasticity lists and their buttons follow their box, now and on every click.
  void SetUpHeteroscedastic();

 private:
  const char* heteroscedastic_;
};

class CCB_PROBIT_Options_Page : public CCBBinaryOptionsPage {
 public:
  CCB_PROBIT_Options_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateModel();
  void UpdatePanel();
};

// PROBIT's Output page; LOGIT's is the same without "Keep IMR as variable:".
class CCB_PROBIT_Output_Page : public CCBPage {
 public:
  CCB_PROBIT_Output_Page();
  QString imr_name;
  QString probability_name;
  QString strata_labels;
  QString prediction_name;
  QString residual_name;
  int fill = 0;  // 0 the current sample, 1 all observations

  CModelEstimatesDlg model_estimates;

  // ;Hold[(IMR=name)] ;Prob= ;Margin[=variable[(labels)]] ;List ;Keep ;Res ;Fill, each when on.
  QString OptionText() const;

 protected:
  explicit CCB_PROBIT_Output_Page(int template_id);
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandPROBIT
    : public CThreePageCommand<CCB_PROBIT_Page, CCB_PROBIT_Options_Page, CCB_PROBIT_Output_Page> {
 public:
  CCommandPROBIT();
  QString GetCommandText() const override;
};

class CCB_BLOGIT_Page : public CCB_PROBIT_Page {
 public:
  CCB_BLOGIT_Page();
};

class CCB_BLOGIT_Options_Page : public CCBBinaryOptionsPage {
 public:
  CCB_BLOGIT_Options_Page();
  int panel_model = 0;  // conditional FE, unconditional FE, random effects, latent classes

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdatePanel();
};

class CCB_BLOGIT_Output_Page : public CCB_PROBIT_Output_Page {
 public:
  CCB_BLOGIT_Output_Page();
};

class CCommandBLOGIT
    : public CThreePageCommand<CCB_BLOGIT_Page, CCB_BLOGIT_Options_Page, CCB_BLOGIT_Output_Page> {
 public:
  CCommandBLOGIT();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- BIVARIATE PROBIT

class CCB_BIVARIATEPROBIT_Page : public CCBPage {
 public:
  CCB_BIVARIATEPROBIT_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_BIVARIATEPROBIT_Options_Page : public CCBEstimationPage {
 public:
  CCB_BIVARIATEPROBIT_Options_Page();
  QString fitted1_name;
  QString fitted2_name;
  int fill = 0;  // 0 the current sample, 1 all observations
  QString strata_labels;

  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateMargins();
};

class CCommandBIVARIATEPROBIT
    : public CTwoPageCommand<CCB_BIVARIATEPROBIT_Page, CCB_BIVARIATEPROBIT_Options_Page> {
 public:
  CCommandBIVARIATEPROBIT();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- MPROBIT

class CCB_MPROBIT_Page : public CEquationsPage {
 public:
  CCB_MPROBIT_Page();
  // The engine's number of replications, read when the page's window is first made.
  int replications = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  bool replications_read_ = false;
};

class CCB_MPROBIT_Options_Page : public CCBEstimationPage {
 public:
  CCB_MPROBIT_Options_Page();
  QString probability_name;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandMPROBIT : public CTwoPageCommand<CCB_MPROBIT_Page, CCB_MPROBIT_Options_Page> {
 public:
  CCommandMPROBIT();
  QString GetCommandText() const override;
};

// ---------------------------------------------------------------- MSCORE and SEMIPARAMETRIC

class CCB_MSCORE_Page : public CCBPage {
 public:
  CCB_MSCORE_Page();
  float smoothing = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCB_MSCORE_Options_Page : public CCBEstimationPage {
 public:
  CCB_MSCORE_Options_Page();
  int endgame_iterations = 0;
  int bootstraps = 0;
  float quantile = 0;
  QString residual_name;
  QString prediction_name;
  QString probability_name;
  int fill = 0;  // 0 the current sample, 1 all observations

  CModelEstimatesDlg model_estimates;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandMSCORE : public CTwoPageCommand<CCB_MSCORE_Page, CCB_MSCORE_Options_Page> {
 public:
  CCommandMSCORE();
  // MSCORE, or SEMIPARAMETRIC when "Fit Klein/Spady Model" is checked.
  QString GetCommandText() const override;
};

}  // namespace tbk

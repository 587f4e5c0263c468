// The data-description commands of the command builder: DSTAT (descriptive statistics of a
// list of variables, with weights, stratification and the output options), CROSSTAB (two
// variables with their labels and the tables shown or kept) and HISTOGRAM (one variable with
// six ways of forming the bins). Each has a Main and an Options page.
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"

namespace tbk {

class CCB_DSTAT_Page : public CCBVariablesPage {
 public:
  CCB_DSTAT_Page();
};

class CCB_DSTAT_Options_Page : public CCBPage {
 public:
  CCB_DSTAT_Options_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandDSTAT : public CTwoPageCommand<CCB_DSTAT_Page, CCB_DSTAT_Options_Page> {
 public:
  CCommandDSTAT();
  QString GetCommandText() const override;
};

class CCB_CROSSTAB_Page : public CCBCombosPage {
 public:
  CCB_CROSSTAB_Page();
};

class CCB_CROSSTAB_Options_Page : public CCBPage {
 public:
  CCB_CROSSTAB_Options_Page();

  // "Add": an item "Unnamed" at the end of the list, its label open for editing.
  void AddLabel(int list);

 protected:
  void OnInitDialog() override;
};

class CCommandCROSSTAB : public CTwoPageCommand<CCB_CROSSTAB_Page, CCB_CROSSTAB_Options_Page> {
 public:
  CCommandCROSSTAB();
  QString GetCommandText() const override;
};

class CCB_HISTOGRAM_Page : public CCBCombosPage {
 public:
  CCB_HISTOGRAM_Page();
};

// The histogram types, the items of its drop-down list in order.
enum HistogramType {
  kHistogramAutomatic,
  kHistogramBins,
  kHistogramLimits,
  kHistogramBinsInInterval,
  kHistogramWidth,
  kHistogramProportion,
};

class CCB_HISTOGRAM_Options_Page : public CCBPage {
 public:
  CCB_HISTOGRAM_Options_Page();
  // As of the page's last data exchange.
  int bins = 0;
  float width = 0;
  float proportion = 0;
  QString limits;
  float lower = 0;
  float upper = 0;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  void UpdateType();
};

class CCommandHISTOGRAM : public CTwoPageCommand<CCB_HISTOGRAM_Page, CCB_HISTOGRAM_Options_Page> {
 public:
  CCommandHISTOGRAM();
  QString GetCommandText() const override;
};

}  // namespace tbk

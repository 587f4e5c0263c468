// The plotting commands of the command builder: PLOT (variables against an X variable or
// against the observations, with a title, lines, limits and up to three horizontal and three
// vertical lines), MPLOT (one matrix's elements against another's) and SPLOT (every variable
// of a list against every other).
#pragma once

#include <QString>

#include "gui/shell/commands/command_builder.h"

namespace tbk {

class CCB_PLOT_Page : public CCBPage {
 public:
  CCB_PLOT_Page();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// The limits of both axes as of the page's last data exchange.
struct PlotLimits {
  float x_lower = 0;
  float x_upper = 0;
  float y_lower = 0;
  float y_upper = 0;
};

class CCB_PLOT_Options_Page : public CCBPage {
 public:
  CCB_PLOT_Options_Page();
  QString title;  // at most kPlotTitleLimit characters
  PlotLimits limits;
  float bars[3] = {0, 0, 0};    // the horizontal lines' positions
  float spikes[3] = {0, 0, 0};  // the vertical lines'

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  // Box "2:" only while "1:" is enabled and checked, "3:" only while "2:" is, and each
  // position only while its box is.
  void UpdateLines(const int (&boxes)[3], const int (&edits)[3]);
};

inline constexpr int kPlotTitleLimit = 36;

class CCommandPLOT : public CTwoPageCommand<CCB_PLOT_Page, CCB_PLOT_Options_Page> {
 public:
  CCommandPLOT();
  QString GetCommandText() const override;
};

class CCB_MPLOT_Page : public CCBCombosPage {
 public:
  CCB_MPLOT_Page();
};

class CCB_MPLOT_Options_Page : public CCBPage {
 public:
  CCB_MPLOT_Options_Page();
  PlotLimits limits;

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

class CCommandMPLOT : public CTwoPageCommand<CCB_MPLOT_Page, CCB_MPLOT_Options_Page> {
 public:
  CCommandMPLOT();
  QString GetCommandText() const override;
};

class CCB_SPLOT_Page : public CCBVariablesPage {
 public:
  CCB_SPLOT_Page();
};

class CCommandSPLOT : public CCommand {
 public:
  CCommandSPLOT();
  QString GetCommandText() const override;

  CCB_SPLOT_Page main;
};

}  // namespace tbk

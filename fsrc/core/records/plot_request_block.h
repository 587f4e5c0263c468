// One model command's plot texts: the text options of the command (;Title=, ;Subtitle=,
// ;Source=, ;Footer=, ;Vaxis=) with the Y axis name (;Yaxis=) and the control array of an XY
// plot. The pre-scan fills the command's own (ModelCommandRecord::plot_texts) from its options
// (ParsePlotTextOption, estimation); the plotting routines read it, and may put their own
// default texts in it, for the plots of that command only.
#pragma once

#include <string>

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kPlotTextLength = 80;
inline constexpr int kPlotTextCount = 5;
inline constexpr int kPlotControlWords = 16;

// Text slots of PlotRequestBlockRecord::text.
enum PlotTextSlot : int {
  kPlotTitle = 1,
  kPlotSubtitle = 2,
  kPlotSource = 3,
  kPlotFooter = 4,
  kPlotVerticalAxis = 5,
};

// The TitleFlag, FooterFlag, VaxisFlag and SubtitleFlag are present[] of their slots, their
// texts text[]; ;Source= is read and kept like them but no plot shows it. A new record is the
// state before the command's options are read: texts blank, "Variable" as the Y axis name.
struct PlotRequestBlockRecord {
  Table<std::string, kPlotTextCount> text = BlankTexts();  // 80 characters each, blank-padded
  Table<int, kPlotTextCount> present{};
  Table<int, kPlotTextCount> length{};
  // The footer a second time, with its own flag: the note line the plot window shows.
  std::string footer_copy = std::string(kPlotTextLength, ' ');
  int footer_copy_present = 0;
  std::string y_axis_label = "Variable";  // YaxisName, 8 characters
  int y_axis_present = 0;
  std::string output_title = std::string(kPlotTextLength, ' ');  // heads the model's results
  Table<int, kPlotControlWords> control{};                       // PlotControlArray

  int title_flag() const { return present[kPlotTitle]; }
  int subtitle_flag() const { return present[kPlotSubtitle]; }
  int vaxis_flag() const { return present[kPlotVerticalAxis]; }

 private:
  static Table<std::string, kPlotTextCount> BlankTexts() {
    Table<std::string, kPlotTextCount> t;
    t.fill(std::string(kPlotTextLength, ' '));
    return t;
  }
};

}  // namespace tbk

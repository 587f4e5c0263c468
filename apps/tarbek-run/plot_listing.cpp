// The text form of a plot request (see plot_listing.h).
#include "apps/tarbek-run/plot_listing.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tbk {
namespace {

// Turns a plot request into a block of text lines and returns it as one string. FormatPlotRequest
// fixes the order of the lines, and Line appends them to a string that Settings shares. Numbers,
// quoted texts and lists become text in small helpers before they reach Line. ValueShape tells how
// the flat value array splits into rows for the closing section.
std::string Number(double v) {
  char text[32];
  // Nine significant digits are enough to tell two different floats apart: 0.1f prints as
  // 0.100000001. The longest finite result, such as -1.23456789e-308, has 16 characters and fits
  // the buffer.
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// An empty rest leaves the word alone on its line, with no space after it.
void Line(std::string& out, const std::string& word, const std::string& rest) {
  out += word;
  if (!rest.empty()) out += " " + rest;
  out += "\n";
}

// The count comes first, so an empty list gives 0 and the list a, b gives 2 "a" "b".
std::string Texts(const std::vector<std::string>& list) {
  std::string s = std::to_string(list.size());
  for (const auto& t : list) s += " " + Quoted(t);
  return s;
}

template <typename T>
std::string Values(std::span<const T> v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i == 0 ? "" : " ") + Number(v[i]);
  return s;
}

// The number of values in a row of the value array and the number of rows.
void ValueShape(const CPlotRequest& r, std::size_t& per_row, std::size_t& rows) {
  per_row = 1;
  rows = r.values.size();
  if (r.kind == kXyPlotKind) {
    // With 3 series, pairing -1 gives 2 * 3 = 6 values per row and another pairing 3 + 1 = 4;
    // layout 7 has 2 whatever the series count.
    per_row = r.layout == 7     ? 2
              : r.pairing == -1 ? 2 * static_cast<std::size_t>(r.series)
                                : static_cast<std::size_t>(r.series) + 1;
    if (per_row == 0) per_row = 1;
    // A negative point count becomes 0 here, since the cast alone would wrap it to a huge number
    // of rows.
    rows = r.points > 0 ? static_cast<std::size_t>(r.points) : 0;
  }
}

void Settings(std::string& out, const PlotSettingsCopy& c) {
  Line(out, "settings",
       "model_plot " + std::to_string(c.model_plot_word) + " kernel " + std::to_string(c.kernel) +
           " function " + std::to_string(c.function_plot) + " sim_or_partial " +
           std::to_string(c.sim_or_partial) + " box_colour_mode " +
           std::to_string(c.box_colour_mode) + " row_labels " + std::to_string(c.row_labels) +
           " sending " + std::to_string(c.plot_sending) + " plot_series " +
           std::to_string(c.plot_series) + " centipede " + std::to_string(c.centipede));
  std::string pens;
  for (const PlotPen& p : c.pens)
    pens += (pens.empty() ? "" : " ") + std::to_string(p.colour) + "," + std::to_string(p.width) +
            "," + std::to_string(p.style) + "," + std::to_string(p.defined);
  Line(out, "pens", pens);
  Line(out, "line_options", Values(std::span<const int>(c.line_options)));
  std::vector<std::string> text_lines(c.text_options.begin(), c.text_options.end());
  Line(out, "text_lines", Texts(text_lines));
  Line(out, "note", std::to_string(c.note_flag) + " " + Quoted(c.note));
  Line(out, "style_words", Values(std::span<const int>(c.style_words)));
  std::string bubbles = std::to_string(c.bubbles);
  // Stopping at kPlotBubbleSlots too keeps the index within the slots when c.bubbles is larger;
  // the number printed first is the count as stored.
  for (int k = 0; k < c.bubbles && k < kPlotBubbleSlots; ++k)
    bubbles += " " + std::to_string(c.bubble_size[static_cast<std::size_t>(k)]) + ":" +
               Quoted(c.bubble_label[static_cast<std::size_t>(k)]);
  Line(out, "bubbles", bubbles);
  // box_key_count directly sets the end of the copied range, so it must lie between 0 and the
  // length of box_key.
  std::vector<std::string> keys(c.box_key.begin(), c.box_key.begin() + c.box_key_count);
  Line(out, "legend_key", Texts(keys));
  std::string references = std::to_string(c.reference_values.size());
  // Without this test an empty list would leave a space after its 0.
  if (!c.reference_values.empty())
    references += " " + Values(std::span<const float>(c.reference_values));
  Line(out, "reference_values", references);
  Line(out, "roster", Texts(c.roster_texts));
}

}  // namespace

std::string FormatPlotRequest(const CPlotRequest& r, int number) {
  std::string out;
  Line(out, "PLOT", std::to_string(number));
  Line(out, "kind",
       std::to_string(r.kind) + " series " + std::to_string(r.series) + " layout " +
           std::to_string(r.layout) + " points " + std::to_string(r.points) + " grid " +
           std::to_string(r.grid_option) + " groups " + std::to_string(r.groups) + " pairing " +
           std::to_string(r.pairing));
  Line(out, "flags",
       "title " + std::to_string(r.title_flag) + " subtitle " + std::to_string(r.subtitle_flag) +
           " ytitle " + std::to_string(r.y_title_flag) + " caption " +
           std::to_string(r.caption_flag));
  Line(out, "ticks",
       "x " + std::to_string(r.x_label_last) + " y " + std::to_string(r.y_label_last) + " minor " +
           std::to_string(r.x_minor_ticks) + " " + std::to_string(r.y_minor_ticks));
  Line(out, "range",
       "x " + Number(r.x_min) + " " + Number(r.x_max) + " y " + Number(r.y_min) + " " +
           Number(r.y_max));
  Line(out, "names",
       "x " + Quoted(r.x_name) + " xcaption " + Quoted(r.x_caption) + " keyword " +
           Quoted(r.keyword) + " y " + Quoted(r.y_name));
  Line(out, "xlabels", Texts(r.x_labels));
  Line(out, "ylabels", Texts(r.y_labels));
  Line(out, "title", Quoted(r.title));
  Line(out, "subtitle", Quoted(r.subtitle));
  Line(out, "ytitle", Quoted(r.y_title));
  Line(out, "caption", Quoted(r.caption));
  Line(out, "legend", Texts(r.legend));
  if (r.kind == kMatrixPlotKind) {
    Line(out, "text_a", Texts(r.text_a));
    Line(out, "text_b", Texts(r.text_b));
    Line(out, "axis_low", Texts(r.axis_low));
    Line(out, "axis_mid", Texts(r.axis_mid));
    Line(out, "axis_high", Texts(r.axis_high));
  }
  // Layout 7 lists one code more than it has series, so 3 series give 4 codes. The clamp below is
  // needed because span::first must not be asked for more elements than the span holds.
  const int codes = r.layout == 7 ? r.series + 1 : 6;
  Line(out, "codes",
       Values(std::span<const int>(r.series_codes)
                  .first(static_cast<std::size_t>(std::clamp(codes, 0, kPlotSeriesCodeSlots)))));
  Line(out, "extra", std::to_string(r.extra_count) + " " + Values(std::span<const float>(r.extra)));
  Line(out, "extra_b",
       std::to_string(r.extra_count_b) + " " + Values(std::span<const float>(r.extra_b)));
  Line(out, "curve", std::to_string(r.curve));
  if (r.curve > 0) {
    Line(out, "curve_x", Values(std::span<const float>(r.curve_x)));
    Line(out, "curve_y", Values(std::span<const float>(r.curve_y)));
  }
  Settings(out, r.settings);
  std::size_t per_row = 1, rows = 0;
  ValueShape(r, per_row, rows);
  Line(out, "values", std::to_string(r.values.size()));
  const std::span<const float> v(r.values);
  if (r.kind != kXyPlotKind) {
    Line(out, " ", Values(v));
  } else {
    // Column after column: value k of row `row` stands at k * rows + row.
    for (std::size_t row = 0; row < rows; ++row) {
      std::string line;
      // The second test ends a row early when the array is shorter than per_row * rows. With 5
      // values, 3 rows and 2 per row, the rows hold values 0 and 3, then 1 and 4, then 2 alone,
      // because index 1 * 3 + 2 = 5 is past the end.
      for (std::size_t k = 0; k < per_row && k * rows + row < v.size(); ++k)
        line += (k == 0 ? "" : " ") + Number(v[k * rows + row]);
      Line(out, " ", line);
    }
  }
  Line(out, "END", "");
  return out;
}

}  // namespace tbk

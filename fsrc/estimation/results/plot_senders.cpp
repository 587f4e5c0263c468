// The plot senders (see plot_senders.h).
#include "fsrc/estimation/results/plot_senders.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/estimation/results/plot_texts.h"

namespace tbk {

// Both records are global state that CopyPlotSettings reads while a request is being built, so
// whatever a plot is to show must be in them before its sender is called. The request then holds
// its own copies.
PlotStyleWordsRecord PlotStyleWords;
RosterListsRecord RosterLists;

namespace {

// The histograms sent since start-up or RESET: each histogram's window carries its number.
int histograms_sent = 0;

// A padded engine text without its trailing blanks (and a NUL cut), then without its leading
// blanks unless keep_leading.
std::string Converted(std::string_view text, bool keep_leading = false) {
  // The NUL cut comes first, so blanks standing before the NUL count as trailing and go too: "AB",
  // two blanks, a NUL and leftovers become "AB". An all-blank text returns early, which is why the
  // search for the first non-blank below cannot fail.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  text = text.substr(0, last + 1);
  if (!keep_leading) text = text.substr(text.find_first_not_of(' '));
  return std::string(text);
}

// Items 0..count-1 of width characters each (blank beyond the text).
void AppendItems(std::vector<std::string>& list, std::string_view items, int width, int first,
                 int count, bool keep_leading = false) {
  // Item i starts at character i * width; item 3 of width 12 starts at 36. The list grows by count
  // even when the text runs out, the surplus items being empty, so list positions keep matching
  // item numbers. A count of zero or less adds nothing.
  for (int i = first; i < first + count; ++i) {
    const auto at = static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
    list.push_back(at < items.size()
                       ? Converted(items.substr(at, static_cast<std::size_t>(width)), keep_leading)
                       : std::string());
  }
}

// Reading beyond the end gives 0. The senders work out lengths from counts and layouts, and this
// lets them copy an array shorter than that without a check at each use.
float ValueAt(std::span<const float> values, std::size_t k) {
  return k < values.size() ? values[k] : 0.0F;
}

// A control word the caller did not supply reads as 0, so a short control array is accepted.
int ControlAt(std::span<const int> control, std::size_t k) {
  return k < control.size() ? control[k] : 0;
}

// The engine's plot settings as the window is to see them, with the command's texts and its
// words for this plot; histogram: the words of a histogram, null for the other kinds.
void CopyPlotSettings(PlotSettingsCopy& c, const PlotRequestBlockRecord& texts,
                      const PlotWindowRequest& request, const HistogramPlotWordsRecord* histogram) {
  // Takes everything from the engine's records in one pass. The engine's tables count from 1 and
  // the copy's arrays from 0, hence the k - 1 on the left throughout. Texts that are shown as laid
  // out keep their leading blanks (the true argument); trailing blanks are dropped.
  const PlotWindowWordsRecord& w = request.window;
  const BubblePlotDataRecord& bubbles = request.bubbles;
  c.model_plot_word = w.model_plot_word;
  c.kernel = w.kernel;
  c.kernel_number = w.kernel_number;
  c.no_x_caption = w.no_x_caption;
  c.legend_rule_e = w.legend_rule_e;
  c.no_legend_box = w.no_legend_box;
  c.legend_rule_d = w.legend_rule_d;
  c.legend_rule_c = w.legend_rule_c;
  // Nonzero when either switch is on; with both set to 1 it is 2, so test it against 0 rather than
  // for 1.
  c.sim_or_partial = w.simulation_plot + w.partial_effects_plot;
  for (int k = 1; k <= kPlotBoxColourSlots; ++k)
    c.box_colour[static_cast<std::size_t>(k - 1)] = w.box_colour[static_cast<std::size_t>(k)];
  c.function_plot = w.function_plot;
  c.box_colour_mode = w.box_colour_mode;
  c.plot_sending = PlotStyleWords.sending;
  c.band_style = w.band_style;
  // The 45-degree line is taken off the series count: 4 series with the switch at 1 leave 3.
  c.plot_series = PlotStyleWords.series_count - PlotStyleWords.diagonal;
  c.centipede = PlotStyleWords.centipede;
  c.row_labels = PlotStyleWords.list_plot;
  c.no_legend_box2 = w.no_legend_box2;
  const LegendKeyEntriesRecord& key = request.legend_key;
  c.box_key_count = key.count;
  for (int k = 1; k <= kPlotHistogramPanels; ++k) {
    c.panel_name[static_cast<std::size_t>(k - 1)] =
        Converted(w.panel_name[static_cast<std::size_t>(k)], true);
    c.panel_title[static_cast<std::size_t>(k - 1)] =
        Converted(w.panel_title[static_cast<std::size_t>(k)], true);
  }
  c.bubbles = bubbles.count;
  for (int k = 1; k <= kPlotBubbleSlots; ++k) {
    c.bubble_size[static_cast<std::size_t>(k - 1)] = bubbles.size[static_cast<std::size_t>(k)];
    c.bubble_label[static_cast<std::size_t>(k - 1)] =
        Converted(bubbles.label[static_cast<std::size_t>(k)], true);
  }
  for (int k = 1; k <= kPlotLegendKeySlots; ++k) {
    c.key_colour[static_cast<std::size_t>(k - 1)] = key.colour[static_cast<std::size_t>(k)];
    c.box_key[static_cast<std::size_t>(k - 1)] =
        Converted(key.text[static_cast<std::size_t>(k)], true);
  }
  c.note_flag = texts.footer_copy_present;
  c.note = Converted(texts.footer_copy, true);
  const PlotLineOptionsRecord& o = PlotLineOptions;
  // These words, like style_words further down, are known by their place alone, so inserting or
  // reordering one shifts the meaning of those after it.
  c.line_options = {o.text_lines_flag, o.legend_position, o.line_switch,    o.dots_switch,
                    o.legend_switch,   o.border_width,    o.text_line_count};
  for (int k = 1; k <= kPlotTextLines; ++k)
    c.text_options[static_cast<std::size_t>(k - 1)] =
        Converted(o.line[static_cast<std::size_t>(k)], true);
  // The working pens are copied, not the standing ones, so definitions made for this plot are what
  // the window gets.
  for (int p = 1; p <= kPlotPens; ++p)
    c.pens[static_cast<std::size_t>(p - 1)] = PenTable.pen[static_cast<std::size_t>(p)];
  const PlotStyleWordsRecord& s = PlotStyleWords;
  c.style_words = {s.list_plot, s.lines,        s.bars,    s.centipede,
                   s.sending,   s.series_count, s.diagonal};
  c.reference_values.clear();
  // The table is read from 1 to count, so count must stay within its slots; ResetPlotRange fills
  // at most five.
  for (int k = 1; k <= request.reference_values.count; ++k)
    c.reference_values.push_back(request.reference_values.value[static_cast<std::size_t>(k)]);
  c.roster_texts.clear();
  for (int k = 1; k <= RosterLists.text_count; ++k)
    c.roster_texts.push_back(Converted(RosterLists.text[static_cast<std::size_t>(k)], true));
  c.box_names.clear();
  AppendItems(c.box_names, w.box_names, 8, 0, w.box_name_count, true);
  // For the other plot kinds an empty record stands in, so the histogram fields get default values
  // instead of needing a branch each. The flag below tells the two cases apart.
  const HistogramPlotWordsRecord none;
  const HistogramPlotWordsRecord& h = histogram != nullptr ? *histogram : none;
  HistogramSettingsCopy& hc = c.histogram;
  hc.flag = histogram != nullptr ? 1 : 0;
  // This is the running count, so a plot of another kind sent after two histograms carries 2 here
  // with flag 0.
  hc.number = histograms_sent;
  hc.group_variable = Converted(h.group_variable);
  for (int k = 1; k <= kHistogramSets; ++k)
    hc.set_names[static_cast<std::size_t>(k - 1)] =
        Converted(h.set_names[static_cast<std::size_t>(k)]);
  hc.custom_y_labels = h.custom_y_labels;
  for (int k = 1; k <= kHistogramYLabels; ++k)
    hc.y_labels[static_cast<std::size_t>(k - 1)] =
        Converted(h.y_labels[static_cast<std::size_t>(k)], true);
  hc.box = h.box;
  for (int k = 1; k <= kHistogramBoxValues; ++k)
    hc.box_values[static_cast<std::size_t>(k - 1)] = h.box_values[static_cast<std::size_t>(k)];
}

// Common start of the three senders: it makes the record, marks its kind and copies the settings.
// Without a window request the window words, bubbles, legend key and reference values come from an
// empty one. The caller owns the record until it moves it to HandOverPlot.
std::unique_ptr<CPlotRequest> NewRequest(int kind, const PlotRequestBlockRecord& texts,
                                         const PlotWindowRequest& request = {},
                                         const HistogramPlotWordsRecord* histogram = nullptr) {
  auto r = std::make_unique<CPlotRequest>();
  r->kind = kind;
  CopyPlotSettings(r->settings, texts, request, histogram);
  return r;
}

}  // namespace

std::string PlotField(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string PlotFields(const std::vector<std::string>& texts) {
  std::string out;
  // Each text takes exactly 8 characters, so text i starts at 8 * i, where AppendItems looks for
  // it when called with width 8. Three texts make a run of 24 characters.
  for (const std::string& t : texts) out += PlotField(t);
  return out;
}

void ResetPlotWindowRecords() {
  RestoreStandardPens();
  ResetPlotLineOptions();
  PlotStyleWords = PlotStyleWordsRecord{};
  RosterLists = RosterListsRecord{};
  // The default record has empty strings, so the texts are filled with blanks to restore their
  // fixed length.
  RosterLists.text.fill(std::string(kRosterTextLength, ' '));
  histograms_sent = 0;
}

// Builds the request in order: settings, control words, texts, then the value array and the lists
// behind it, and last the legend. The counts taken from control decide how much of each later
// argument is read, so they have to be set first.
void SendPlotRequest(const PlotRequestBlockRecord& texts, int npts, std::span<const float> values,
                     std::span<const float, 4> range, std::span<const int> control,
                     std::string_view x_name, std::string_view x_caption, std::string_view x_labels,
                     std::string_view keyword, std::string_view y_name, std::string_view y_labels,
                     int title_flag, std::string_view title, int subtitle_flag,
                     std::string_view subtitle, std::string_view legend, std::string_view y_title,
                     int y_title_flag, const std::vector<std::string>& wide_legend,
                     const PlotWindowRequest& request) {
  auto r = NewRequest(kXyPlotKind, texts, request);
  r->points = npts;
  r->x_min = range[0];
  r->x_max = range[1];
  r->y_min = range[2];
  r->y_max = range[3];
  r->x_label_last = ControlAt(control, 0);
  r->y_label_last = ControlAt(control, 1);
  r->x_minor_ticks = ControlAt(control, 2);
  r->y_minor_ticks = ControlAt(control, 3);
  r->series = ControlAt(control, 4);
  r->layout = ControlAt(control, 5);
  r->grid_option = ControlAt(control, 6);
  r->pairing = ControlAt(control, 7);
  const int first_count = ControlAt(control, 8);
  r->extra_count = first_count;
  r->extra_count_b = ControlAt(control, 9);
  const int nser = r->series;
  // Layout 7 has one code more than series: with 3 series, control[10] to control[13] are read.
  // Other layouts read six codes whatever the series count. Codes beyond the request's slots are
  // dropped.
  const int codes = r->layout == 7 ? nser + 1 : 6;
  for (int k = 0; k < codes && k < kPlotSeriesCodeSlots; ++k)
    r->series_codes[static_cast<std::size_t>(k)] =
        ControlAt(control, 10 + static_cast<std::size_t>(k));
  r->x_name = Converted(x_name);
  r->x_caption = Converted(x_caption);
  // The control word is the index of the last label, not a count, so 4 means the five labels 0 to
  // 4.
  AppendItems(r->x_labels, x_labels, 8, 0, r->x_label_last + 1);
  r->keyword = Converted(keyword);
  r->y_name = Converted(y_name);
  AppendItems(r->y_labels, y_labels, 8, 0, r->y_label_last + 1);
  r->title_flag = title_flag;
  r->title = Converted(title);
  r->subtitle_flag = subtitle_flag;
  r->subtitle = Converted(subtitle);
  r->y_title = Converted(y_title);
  r->y_title_flag = y_title_flag;
  // The value array: its length by the layout, then the reference lists after it.
  const auto n = static_cast<std::size_t>(std::max(npts, 0));
  // With 100 points and 2 series this is 300 values, an X column and two Y columns. Pairing -1
  // makes it 400, an X and a Y column per series, and layout 7 makes it 200. Layout 7 is tested
  // last and so wins over the pairing.
  std::size_t length = n * static_cast<std::size_t>(std::max(nser, 0) + 1);
  if (r->pairing == -1) length = n * static_cast<std::size_t>(std::max(nser, 0)) * 2;
  if (r->layout == 7) length = n * 2;
  r->values.assign(length, 0.0F);
  for (std::size_t k = 0; k < length; ++k) r->values[k] = ValueAt(values, k);
  std::size_t at = length;
  // Count -2 stands for exactly two values, found after the X column and the series columns
  // whatever the layout. With 100 points and 2 series they are values 300 and 301, and the second
  // list starts at 302.
  if (first_count == -2) {
    const std::size_t after = n * static_cast<std::size_t>(std::max(nser, 0) + 1);
    r->extra[0] = ValueAt(values, after);
    r->extra[1] = ValueAt(values, after + 1);
    at = after + 2;
  } else {
    // A first count of 10 or more carries an added 10: 13 means three values, while 4 means four.
    // Other negative counts mean none. The position moves on with each value read, so the second
    // list begins where this one stops.
    const int c = first_count >= 10 ? first_count - 10 : std::max(first_count, 0);
    for (int k = 0; k < c && k < kPlotExtraSlots; ++k)
      r->extra[static_cast<std::size_t>(k)] = ValueAt(values, at++);
  }
  for (int k = 0; k < r->extra_count_b && k < kPlotExtraSlots; ++k)
    r->extra_b[static_cast<std::size_t>(k)] = ValueAt(values, at++);
  // The legend items.
  int items = nser;
  if (r->layout == 7) items = 1;
  if (r->layout == 5) items = 30;
  if (r->pairing >= 1) items = 5;
  AppendItems(r->legend, legend, 8, 0, items);
  // Paired series have a second run of names directly behind the first: with 3 series, items 0 to
  // 2 are followed by items 3 to 5, making six in all.
  if (r->pairing == -1) AppendItems(r->legend, legend, 8, items, items);
  // Replaces items but adds none: wide texts beyond the length of the legend are ignored. They go
  // in as given, without trimming.
  for (std::size_t k = 0; k < wide_legend.size() && k < r->legend.size(); ++k)
    r->legend[k] = wide_legend[k];
  // Ownership passes on here, so r must not be used afterwards.
  HandOverPlot(std::move(r));
}

void SendSeriesPlotRequest(const PlotRequestBlockRecord& texts, int npts,
                           std::span<const float> values, int nser, std::span<const float> minimum,
                           std::span<const float> maximum, std::string_view names,
                           std::string_view title, int title_flag, std::string_view text_a,
                           std::string_view text_b, std::string_view axis_labels,
                           std::string_view caption, int caption_flag) {
  auto r = NewRequest(kMatrixPlotKind, texts);
  r->points = npts;
  r->series = nser;
  // There is no X column: 100 points of 3 variables are 300 values, variable k starting at k *
  // npts.
  const std::size_t length =
      static_cast<std::size_t>(std::max(npts, 0)) * static_cast<std::size_t>(std::max(nser, 0));
  r->values.assign(length, 0.0F);
  for (std::size_t k = 0; k < length; ++k) r->values[k] = ValueAt(values, k);
  // For this kind the two extra arrays carry each variable's minimum and maximum instead of
  // reference lists.
  for (int k = 0; k < nser && k < kPlotExtraSlots; ++k) {
    r->extra[static_cast<std::size_t>(k)] = ValueAt(minimum, static_cast<std::size_t>(k));
    r->extra_b[static_cast<std::size_t>(k)] = ValueAt(maximum, static_cast<std::size_t>(k));
  }
  // Seven names are taken whatever nser is, so the legend has a fixed length here, while the text
  // lists below follow nser.
  AppendItems(r->legend, names, 8, 0, 7);
  r->title = Converted(title);
  r->subtitle_flag = title_flag;
  AppendItems(r->text_a, text_a, 22, 0, nser);
  AppendItems(r->text_b, text_b, 22, 0, nser);
  for (int k = 0; k < nser; ++k) {
    // Variable k owns items 3k to 3k + 2; for k = 1 these are items 3, 4 and 5, at characters 36,
    // 48 and 60.
    AppendItems(r->axis_low, axis_labels, 12, 3 * k, 1);
    AppendItems(r->axis_mid, axis_labels, 12, 3 * k + 1, 1);
    AppendItems(r->axis_high, axis_labels, 12, 3 * k + 2, 1);
  }
  r->caption = Converted(caption);
  r->caption_flag = caption_flag;
  HandOverPlot(std::move(r));
}

void SendHistogramPlotRequest(const PlotRequestBlockRecord& texts, int extra_count, int series,
                              int points, std::span<const int> counts, std::string_view axis_text,
                              int layout, std::string_view bin_labels, std::string_view title,
                              int title_flag, std::string_view caption, int caption_flag, int curve,
                              std::span<const float> curve_x, std::span<const float> curve_y,
                              int grid_option, int groups, std::span<const float> bin_edges,
                              const HistogramPlotWordsRecord& words) {
  // Must come before NewRequest, which copies the count into the settings. The first histogram
  // after a reset therefore carries number 1.
  ++histograms_sent;
  auto r = NewRequest(kHistogramPlotKind, texts, {}, &words);
  r->extra_count = extra_count;
  r->series = series;
  r->points = points;
  r->groups = groups;
  r->layout = layout;
  r->grid_option = grid_option;
  r->curve = curve;
  // Two groups, an extra_count of 3 and 10 points make 60 counts. A zero or negative factor makes
  // the array empty.
  const std::size_t length = static_cast<std::size_t>(std::max(groups, 0)) *
                             static_cast<std::size_t>(std::max(extra_count, 0)) *
                             static_cast<std::size_t>(std::max(points, 0));
  r->values.assign(length, 0.0F);
  // Counts travel as floats, which hold whole numbers exactly up to 16,777,216. If fewer counts
  // arrive than the length asks for, the rest stay 0.
  for (std::size_t k = 0; k < length && k < counts.size(); ++k)
    r->values[k] = static_cast<float>(counts[k]);
  // The legend has fixed places here: item 0 is the axis text, item 1 a single blank, and items 2
  // to 19 the eighteen bin labels.
  r->legend.push_back(Converted(axis_text, true));
  r->legend.emplace_back(" ");
  AppendItems(r->legend, bin_labels, 8, 0, 18, true);
  if (title_flag == 1) r->title = Converted(title);
  // Without a caption the text is one blank, whereas a title without its flag stays as the new
  // record has it.
  r->caption = caption_flag == 1 ? Converted(caption) : std::string(" ");
  // The curve slots are filled even when no curve is drawn; empty spans simply give zeros.
  for (std::size_t k = 0; k < static_cast<std::size_t>(kPlotCurvePoints); ++k) {
    r->curve_x[k] = ValueAt(curve_x, k);
    r->curve_y[k] = ValueAt(curve_y, k);
  }
  // A histogram has no X labels of its own: for interval bins they carry each boundary's
  // place on the axis, so that the bars stand between the positions of their limits.
  char place[32];
  for (const float e : bin_edges) {
    // Nine significant digits are enough to read back the same float: 0.1F is written as
    // 0.100000001.
    std::snprintf(place, sizeof place, "%.9g", static_cast<double>(e));
    r->x_labels.emplace_back(place);
  }
  HandOverPlot(std::move(r));
}

}  // namespace tbk

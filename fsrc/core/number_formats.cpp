// Number texts of results tables and titles (see number_formats.h).
#include "fsrc/core/number_formats.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/output.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr std::size_t kStatsTitleWidth = 20;
constexpr std::size_t kStatsLabelWidth = 4;

// text cut or blank-padded to width characters, as a fixed-length text field holds it.
std::string Field(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string LeftJustified(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// title in its field, then label=value for the first `most` pairs, through format.
template <typename Statistic>
void WriteStatsLine(std::span<const Statistic> pairs, std::string_view title, std::size_t most,
                    std::string_view format) {
  const std::string head = Field(title, kStatsTitleWidth);
  std::vector<std::string> labels;
  for (const Statistic& p : pairs.first(std::min<std::size_t>(pairs.size(), most)))
    labels.push_back(Field(p.label, kStatsLabelWidth));
  std::vector<recio::FormatItem> items{head};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    items.emplace_back(labels[i]);
    items.emplace_back(pairs[i].value);
  }
  WriteOutputFormat(format, items);
}

}  // namespace

std::string FormatTableNumber(double x) {
  const double a = std::fabs(x);
  if (a >= 1e5 && a < 1e6)
    return recio::FormatLine("(I11)", {static_cast<long long>(std::trunc(x))});
  const double nearest = std::round(x);
  if (a < 1e8 && std::fabs(x - nearest) <= 1e-7)
    return recio::FormatLine("(I11)", {static_cast<long long>(nearest)});
  std::string_view format = "(D11.4)";
  if (a < 1e-20)
    format = "(F11.3)";
  else if (a >= 9.999e-5 && a < 10.0)
    format = "(F11.5)";
  else if (a >= 10.0 && a < 100.0)
    format = "(F11.4)";
  else if (a >= 100.0 && a < 1000.0)
    format = "(F11.3)";
  else if (a >= 1000.0 && a < 10000.0)
    format = "(F11.2)";
  else if (a >= 10000.0 && a < 100000.0)
    format = "(F11.1)";
  return recio::FormatLine(format, {x});
}

std::string FormatNumber12(double x) {
  const double a = std::fabs(x);
  std::string text =
      LeftJustified(recio::FormatLine(a > 1e-5 && a < 1.0 ? "(F12.6)" : "(G12.6)", {x}));
  text.resize(12, ' ');
  return text;
}

std::string FormatNumber16(double x) {
  std::string text;
  const double a = std::fabs(x);
  const double nearest = std::round(x);
  if (a <= 1e10 && std::fabs(x - nearest) <= 1e-6)
    text = recio::FormatLine("(I10)", {static_cast<long long>(nearest)});
  else if (a <= 1e-6)
    text = recio::FormatLine("(F10.6)", {x});
  else if (a <= 1e-4)
    text = recio::FormatLine("(F10.5)", {x});
  else if (a <= 1e4)
    text = recio::FormatLine("(F10.4)", {x});
  else if (a <= 1e8)
    text = recio::FormatLine("(F10.2)", {x});
  else
    text = recio::FormatLine("(D16.7)", {x});
  text = LeftJustified(text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void WriteIntegerStatsLine(std::span<const IntegerStatistic> pairs, std::string_view title) {
  WriteStatsLine(pairs, title, 5, "(A20,5(A4,'=',I5))");
}

void WriteRealStatsLine(std::span<const RealStatistic> pairs, std::string_view title) {
  WriteStatsLine(pairs, title, 3, "(A20,3(A4,'=',F12.5))");
}

}  // namespace tbk

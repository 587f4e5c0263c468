// The NIST StRD nonlinear least-squares problems through NLSQ: each certified file is read
// (its model text, data, both starting points, certified estimates, standard deviations and
// residual sum of squares), the data are put in the data area, NLSQ;...;DFC$ runs through the
// command loop from each start, and every estimate, standard error and the residual sum of
// squares is scored by its log relative error. Problems of lower and average difficulty must
// reach 6 digits in every estimate from both starts; the higher ones are reported only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

struct NistProblem {
  std::string level;  // Lower, Average, Higher
  std::string model;  // the function text in the user-function language
  bool log_lhs = false;
  std::vector<std::string> columns;  // y, x or y, x1, x2
  std::vector<std::vector<double>> data;
  std::vector<double> start1, start2, b, se;
  double sse = 0.0;
};

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

// The NIST model text as a user function: no blanks, ** as ^, brackets as parentheses,
// arctan as ATN, pi as PI and a leading zero before a bare decimal point.
std::string Translate(std::string m) {
  m.erase(std::remove(m.begin(), m.end(), ' '), m.end());
  ReplaceAll(m, "**", "^");
  std::replace(m.begin(), m.end(), '[', '(');
  std::replace(m.begin(), m.end(), ']', ')');
  ReplaceAll(m, "arctan", "ATN");
  ReplaceAll(m, "pi", "PI");
  std::string out;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '.' && (i == 0 || !std::isdigit(static_cast<unsigned char>(m[i - 1])))) out += '0';
    out += m[i];
  }
  return out;
}

NistProblem ReadNist(const std::string& path) {
  NistProblem p;
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  bool model_section = false, in_model = false, in_data = false;
  std::string model;
  for (const std::string& raw : lines) {
    const std::string t = Trim(raw);
    if (t.find("Level of Difficulty") != std::string::npos) p.level = t.substr(0, t.find(' '));
    if (t.rfind("Model:", 0) == 0) model_section = true;
    if (model_section && !in_model &&
        (t.rfind("y =", 0) == 0 || t.rfind("y  =", 0) == 0 || t.rfind("log[y] =", 0) == 0)) {
      in_model = true;
      p.log_lhs = t.rfind("log[y]", 0) == 0;
      model = t.substr(t.find('=') + 1);
    } else if (in_model) {
      model += " " + t;
    }
    if (in_model &&
        (model.find("+  e") != std::string::npos || model.find("+ e") != std::string::npos)) {
      std::size_t e = model.rfind('+');
      p.model = Translate(model.substr(0, e));
      in_model = false;
      model_section = false;
    }
    // b1 =   500   250   2.3894212918E+02  2.7070075241E+00
    if (t.size() > 3 && t[0] == 'b' && std::isdigit(static_cast<unsigned char>(t[1])) &&
        t.find('=') != std::string::npos) {
      std::istringstream s(t.substr(t.find('=') + 1));
      double a, b, c, d;
      if (s >> a >> b >> c >> d) {
        p.start1.push_back(a);
        p.start2.push_back(b);
        p.b.push_back(c);
        p.se.push_back(d);
      }
    }
    if (t.rfind("Residual Sum of Squares:", 0) == 0) p.sse = std::stod(t.substr(24));
    if (t.rfind("Data:", 0) == 0 && t.find("Response") == std::string::npos &&
        t.find("Predictor") == std::string::npos) {
      std::istringstream s(t.substr(5));
      for (std::string name; s >> name;) p.columns.push_back(name);
      p.data.assign(p.columns.size(), {});
      in_data = true;
      continue;
    }
    if (in_data && !t.empty()) {
      std::istringstream s(t);
      for (auto& col : p.data) {
        double v;
        s >> v;
        col.push_back(v);
      }
    }
  }
  return p;
}

double Lre(double x, double c) {
  if (x == c) return 11.0;
  const double e = c == 0.0 ? std::fabs(x) : std::fabs(x - c) / std::fabs(c);
  return std::clamp(-std::log10(e), 0.0, 11.0);
}

// Settings a user could type, per problem. MGH17 from start 1 (b4 = 1, b5 = 2):
// exp(-x b4) and exp(-x b5) are below 2e-9 from the third observation on, so the
// derivatives of b2..b5 rest on two observations and the moment matrix is singular at the
// start values; the damped steps then creep along a narrow valley for a few hundred
// iterations (MINPACK's lmder, as in R's minpack.lm::nls.lm, needs about 550 from there)
// before the Gauss-Newton steps take over.
std::string SettingsOf(const std::string& name, int start) {
  if (name == "MGH17" && start == 1) return ";Maxit=1000";
  return "";
}

// Lower- and average-difficulty runs that miss 6 digits, with the reason (none at present).
struct KnownMiss {
  const char* name;
  int start;  // 0: both
};
constexpr KnownMiss kKnownMisses[] = {{"", -1}};

bool IsKnownMiss(const std::string& name, int start) {
  for (const KnownMiss& m : kKnownMisses)
    if (name == m.name && (m.start == 0 || m.start == start)) return true;
  return false;
}

const char* const kProblems[] = {
    "Misra1a", "Chwirut2", "Chwirut1", "Lanczos3", "Gauss1", "Gauss2",   "DanWood",
    "Misra1b", "Kirby2",   "Hahn1",    "Nelson",   "MGH17",  "Lanczos1", "Lanczos2",
    "Gauss3",  "Misra1c",  "Misra1d",  "Roszman1", "ENSO",   "MGH09",    "Thurber",
    "BoxBOD",  "Rat42",    "MGH10",    "Eckerle4", "Rat43",  "Bennett5"};

TEST(NlsqStrdTest, LowerAndAverageProblemsReachSixDigitsFromBothStarts) {
  testing::RegressHarness h;
  std::printf("%-9s %-7s %s %6s %6s %6s  %s\n", "problem", "level", "st", "min b", "min se", "SSE",
              "b LRE ...");
  for (const char* name : kProblems) {
    const NistProblem p =
        ReadNist(std::string(TBK_SOURCE_DIR) + "/tests/oracle/userfunc/strd_nls/" + name + ".dat");
    SCOPED_TRACE(std::string(name) + ": " + p.model);
    ASSERT_FALSE(p.model.empty());
    ASSERT_FALSE(p.b.empty());
    std::vector<std::string> names;
    for (const auto& c : p.columns) names.push_back(c == "y" ? "Y" : c);
    std::vector<std::vector<double>> cols = p.data;
    if (p.log_lhs) {
      names.push_back("LOGY");
      std::vector<double> ly;
      for (double v : p.data[0]) ly.push_back(std::log(v));
      cols.push_back(ly);
    }
    const int K = static_cast<int>(p.b.size());
    for (int start = 1; start <= 2; ++start) {
      testing::LoadColumns(names, cols);
      h.bridge_.Clear();
      std::string labels, values;
      const std::vector<double>& s0 = start == 1 ? p.start1 : p.start2;
      for (int k = 0; k < K; ++k) {
        labels += (k ? "," : "") + std::string("b") + std::to_string(k + 1);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? "," : "", s0[static_cast<std::size_t>(k)]);
        values += buf;
      }
      const std::string command = "NLSQ;Lhs=" + std::string(p.log_lhs ? "LOGY" : "Y") +
                                  ";Fcn=" + p.model + ";Labels=" + labels + ";Start=" + values +
                                  ";DFC" + SettingsOf(name, start) + "$";
      h.Run(command);
      const std::vector<double> B = testing::RegressHarness::Matrix("B");
      const std::vector<double> V = testing::RegressHarness::Matrix("VARB");
      double min_b = 11.0, min_se = 11.0, lre_sse = 0.0;
      std::string row, se_row = " |";
      // Evaluation errors while the first steps probe the function are reported and do not
      // end the command; the estimates count.
      const bool ran = static_cast<int>(B.size()) == K && static_cast<int>(V.size()) == K * K &&
                       h.Has("Coefficient");
      if (ran) {
        for (int k = 0; k < K; ++k) {
          const auto uk = static_cast<std::size_t>(k);
          const double lb = Lre(B[uk], p.b[uk]);
          const double ls =
              Lre(std::sqrt(std::max(0.0, V[uk * static_cast<std::size_t>(K) + uk])), p.se[uk]);
          min_b = std::min(min_b, lb);
          min_se = std::min(min_se, ls);
          char buf[16];
          std::snprintf(buf, sizeof buf, " %4.1f", lb);
          row += buf;
          std::snprintf(buf, sizeof buf, " %4.1f", ls);
          se_row += buf;
        }
        lre_sse = Lre(testing::RegressHarness::Scalar("SUMSQDEV"), p.sse);
      } else {
        min_b = min_se = 0.0;
        row = " (no estimates)";
      }
      std::printf("%-9s %-7s %d  %6.1f %6.1f %6.1f %s\n", name, p.level.c_str(), start, min_b,
                  min_se, lre_sse, (row + se_row).c_str());
      if (p.level != "Higher" && !IsKnownMiss(name, start)) {
        EXPECT_TRUE(ran) << command << "\n" << h.Dump();
        EXPECT_GE(min_b, 6.0) << "start " << start << "\n" << command;
      }
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

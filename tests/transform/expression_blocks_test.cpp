// The kernel's loops over a block of rows against its one-value forms, which the row
// evaluators of CREATE and the user functions call: for every operator and every function of
// the table, in both languages, over a table of edge values (zeros, tiny and huge sizes,
// negative bases, fractional and whole exponents, values at the guards' limits, NaN and
// infinities), with the second operand a value per row and one value for every row, each row
// that does not fail has the one-value form's value to the last bit, and each row that fails
// is marked with the one-value form's kind. A row marked before the loop keeps its mark.
#include "fsrc/transform/expression_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<double> kEdges = {
    0.0,   -0.0,   1.0,    -1.0,  2.0,  3.0,    -2.0,      0.5,    -0.5,  1e-25, -1e-25, 1e-200,
    1e-16, 1e-15,  2e-15,  1e-9,  1e-6, 0.9999, 1 - 1e-12, 1.3,    -4.0,  25.0,  25.5,   -25.5,
    30.0,  -30.0,  40.0,   57.0,  57.5, 60.0,   70.5,      88.0,   150.5, 300.0, 301.0,  -301.0,
    600.0, 676.0,  -676.0, 1e5,   1e38, -1e38,  1e40,      1e100,  1e101, 1e150, -1e150, 1e200,
    1e300, -1e300, kInf,   -kInf, kNaN, 0.3,    1e-20,     -999.0, 7.9,   -20.0, 1e-5,   2.5e-6,
};

const char* LanguageName(ExprLanguage l) {
  return l == ExprLanguage::kCreate ? "CREATE" : "user";
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each row's outcome of a loop against the one-value form: the mark, and the value where
// there is none.
template <typename One>
void ExpectRowsAsOne(const std::vector<double>& before, const std::vector<double>& after,
                     const std::vector<int>& kind, const std::vector<int>& marked_before, One one,
                     const std::string& what) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (marked_before[i] != 0) {
      EXPECT_EQ(kind[i], marked_before[i]) << what << " row " << i;
      continue;
    }
    double v = before[i];
    const int e = one(i, v);
    ASSERT_EQ(kind[i], e) << what << " at " << before[i] << " (row " << i << ")";
    if (e == 0) {
      EXPECT_TRUE(SameBits(after[i], v))
          << what << " at " << before[i] << ": " << after[i] << " against " << v;
    }
  }
}

// Every row already marked at every seventh place, with a kind no operation gives.
std::vector<int> Marks(std::size_t n) {
  std::vector<int> kind(n, 0);
  for (std::size_t i = 3; i < n; i += 7) kind[i] = 99;
  return kind;
}

// The pairs of edge values, the first operand varying fastest.
void Pairs(std::vector<double>& a, std::vector<double>& b) {
  for (double y : kEdges)
    for (double x : kEdges) {
      a.push_back(x);
      b.push_back(y);
    }
}

constexpr ExprLanguage kLanguages[] = {ExprLanguage::kCreate, ExprLanguage::kUserFunction};

TEST(ExpressionBlocks, OperatorLoopsGiveTheOneValueForm) {
  std::vector<double> t0, y;
  Pairs(t0, y);
  const int n = static_cast<int>(t0.size());
  for (ExprLanguage language : kLanguages) {
    for (int code = 0; code <= static_cast<int>(ExprOp::kEndCommand); ++code) {
      const auto op = static_cast<ExprOp>(code);
      const std::string what =
          std::string(LanguageName(language)) + " operator " + std::to_string(code);
      // Rows and rows, rows and one value, one value and rows, written in place and apart.
      std::vector<double> t = t0;
      std::vector<int> kind = Marks(t0.size());
      const std::vector<int> marked = kind;
      ExprCombineRows(language, op, ExprRows{t.data()}, ExprRows{y.data()}, t.data(), n,
                      kind.data());
      ExpectRowsAsOne(
          t0, t, kind, marked,
          [&](std::size_t i, double& v) { return ExprCombine(language, op, v, y[i]); }, what);
      for (double scalar : {2.0, 1e150, -0.0, kNaN}) {
        std::vector<double> out(t0.size());
        kind = marked;
        ExprCombineRows(language, op, ExprRows{t0.data()}, ExprRows{nullptr, scalar}, out.data(), n,
                        kind.data());
        ExpectRowsAsOne(
            t0, out, kind, marked,
            [&](std::size_t, double& v) { return ExprCombine(language, op, v, scalar); },
            what + " by one value");
        kind = marked;
        ExprCombineRows(language, op, ExprRows{nullptr, scalar}, ExprRows{y.data()}, out.data(), n,
                        kind.data());
        ExpectRowsAsOne(
            std::vector<double>(t0.size(), scalar), out, kind, marked,
            [&](std::size_t i, double& v) { return ExprCombine(language, op, v, y[i]); },
            what + " of one value");
      }
    }
  }
}

TEST(ExpressionBlocks, PowerLoopsGiveTheOneValueForm) {
  std::vector<double> x0, y;
  Pairs(x0, y);
  const int n = static_cast<int>(x0.size());
  for (ExprLanguage language : kLanguages) {
    for (ExprOp op :
         {ExprOp::kPower, ExprOp::kBoxCox, ExprOp::kNegatedPower, ExprOp::kNegatedBoxCox}) {
      const std::string what =
          std::string(LanguageName(language)) + " power " + std::to_string(static_cast<int>(op));
      std::vector<double> x = x0;
      std::vector<int> kind = Marks(x0.size());
      const std::vector<int> marked = kind;
      ExprPowerRows(language, op, x.data(), ExprRows{y.data()}, n, kind.data());
      ExpectRowsAsOne(
          x0, x, kind, marked,
          [&](std::size_t i, double& v) { return ExprPower(language, op, v, y[i]); }, what);
      x = x0;
      kind = marked;
      ExprPowerRows(language, op, x.data(), ExprRows{nullptr, 0.5}, n, kind.data());
      ExpectRowsAsOne(
          x0, x, kind, marked,
          [&](std::size_t, double& v) { return ExprPower(language, op, v, 0.5); },
          what + " by one value");
    }
  }
}

TEST(ExpressionBlocks, FunctionLoopsGiveTheOneValueForm) {
  const int n = static_cast<int>(kEdges.size());
  for (ExprLanguage language : kLanguages) {
    for (int code = 0; code < static_cast<int>(ExprFunction::kCount); ++code) {
      const auto f = static_cast<ExprFunction>(code);
      const std::string what = std::string(LanguageName(language)) + " " +
                               std::string(ExprFunctionTable[static_cast<std::size_t>(code)].name);
      std::vector<double> x = kEdges;
      std::vector<int> kind = Marks(kEdges.size());
      const std::vector<int> marked = kind;
      ExprFunctionRows(language, f, x.data(), n, kind.data());
      ExpectRowsAsOne(
          kEdges, x, kind, marked,
          [&](std::size_t, double& v) { return ExprFunctionValue(language, f, v); }, what);
      for (int i = 0; i < n; ++i) {
        if (kind[static_cast<std::size_t>(i)] != 0 && marked[static_cast<std::size_t>(i)] == 0) {
          EXPECT_EQ(x[static_cast<std::size_t>(i)], 0.0) << what << " failed row " << i;
        }
      }
    }
  }
}

// The guards of each language at its own limits, one value at a time (the row evaluators'
// form): where the languages part, each keeps its own rule.
TEST(ExpressionBlocks, EachLanguageKeepsItsOwnGuards) {
  struct Case {
    const char* what;
    ExprFunction f;
    double x;
    int create, user;  // the kinds
  };
  const Case cases[] = {
      {"EXP above 300", ExprFunction::kExp, 301.0, kExprExpOverflow, 0},
      {"EXP below -675", ExprFunction::kExp, -676.0, 0, kExprExpOverflow},
      {"GMA above 57", ExprFunction::kGma, 60.0, kExprGammaOverflow, 0},
      {"GMA above 70", ExprFunction::kGma, 71.0, kExprGammaOverflow, kExprGammaOverflow},
      {"PSI above 57", ExprFunction::kPsi, 60.0, kExprGammaOverflow, 0},
      {"SQR at 0", ExprFunction::kSqr, 0.0, 0, kExprLogMinus},
      {"SQR below 0", ExprFunction::kSqr, -1.0, kExprSqrMinus, kExprLogMinus},
      {"ACH below 1", ExprFunction::kAch, 0.5, 0, kExprBadParameter},
      {"ATH at 1", ExprFunction::kAth, 1.0, kExprBadParameter, kExprBadParameter},
  };
  for (const Case& c : cases) {
    double a = c.x, b = c.x;
    EXPECT_EQ(ExprFunctionValue(ExprLanguage::kCreate, c.f, a), c.create) << c.what;
    EXPECT_EQ(ExprFunctionValue(ExprLanguage::kUserFunction, c.f, b), c.user) << c.what;
  }
  double e = -700.0;
  ASSERT_EQ(ExprFunctionValue(ExprLanguage::kCreate, ExprFunction::kExp, e), 0);
  EXPECT_EQ(e, std::exp(-300.0));  // CREATE floors the argument
  double p = 1e200;
  EXPECT_EQ(ExprCombine(ExprLanguage::kCreate, ExprOp::kMultiply, p, 1.0), kExprOverflow);
  p = 1e200;
  EXPECT_EQ(ExprCombine(ExprLanguage::kUserFunction, ExprOp::kMultiply, p, 1.0), 0);
  double q = 1.0;
  EXPECT_EQ(ExprCombine(ExprLanguage::kCreate, ExprOp::kPercent, q, 4.0), 0);
  EXPECT_EQ(q, -75.0);
  q = 1.0;
  EXPECT_EQ(ExprCombine(ExprLanguage::kUserFunction, ExprOp::kPercent, q, 4.0), kExprBadValue);
  double r = 1e5;
  ASSERT_EQ(ExprPower(ExprLanguage::kCreate, ExprOp::kPower, r, -100.0), 0);
  EXPECT_EQ(r, std::exp(-102.0));  // CREATE raises b ln|a| to its floor
  r = 1e5;
  EXPECT_EQ(ExprPower(ExprLanguage::kUserFunction, ExprOp::kPower, r, -100.0), kExprOverflow);
}

// The table lookups name the functions of the table's own rows.
TEST(ExpressionBlocks, SlotAndCodeLookups) {
  for (std::size_t f = 1; f < ExprFunctionTable.size(); ++f) {
    EXPECT_EQ(CreateSlotFunction(ExprFunctionTable[f].create_slot), static_cast<ExprFunction>(f));
    EXPECT_EQ(UserCodeFunction(ExprFunctionTable[f].user_code), static_cast<ExprFunction>(f));
  }
  for (int k : {0, 7, 14, 100, 150, 151, -1})
    EXPECT_EQ(CreateSlotFunction(k), FromCreateFunction(k)) << k;
  for (int k : {0, 37, 114, -3}) EXPECT_EQ(UserCodeFunction(k), ExprFunction::kNone) << k;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

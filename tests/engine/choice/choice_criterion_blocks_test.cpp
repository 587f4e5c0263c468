// The PROBIT, LOGIT and ORDERED likelihoods summed over observations in blocks on the worker
// pool. Each form's criterion, evaluated directly on a generated sample with curvature (and
// the outer products of the scores), gives over many small blocks the sums of one block to
// rounding (no row lost or counted twice, every per-block sum added) and the same bits on one
// and eight lanes; a row that cannot be computed in a late block fails the evaluation on any
// lane count. On 100,000 generated rows the fits with their per-observation log likelihoods
// and cluster sums are the same bits on one and eight lanes, and the times are shown.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// ---------------------------------------------------------------- generated samples

constexpr int kRows = 1000;

struct Rng {
  std::mt19937_64 engine{71};
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform{0.0, 1.0};
  double z() { return normal(engine); }
  double u() { return uniform(engine); }
};

// Rows of [1, z1, z2, ...] (width columns), the weights in (0.5, 1.5).
template <class X, class W>
void FillRegressors(Rng& r, int width, int rows, X& x, W& w) {
  x.clear();
  w.clear();
  for (int o = 0; o < rows; ++o) {
    x.push_back(1.0);
    for (int k = 1; k < width; ++k) x.push_back(r.z());
    w.push_back(0.5 + r.u());
  }
}

// Binary outcomes of the index 0.3 + 0.8 x1 - 0.5 x2 plus noise; fractional ones in (0, 1).
ProbitSampleRecord ProbitSample(int link, int kH, int k2, bool fractional, int rows = kRows) {
  Rng r;
  ProbitSampleRecord s;
  s.K = 3;
  s.kH = kH;
  s.k2 = k2;
  s.link = link;
  s.outer = true;
  s.N = rows;
  Vec w;
  FillRegressors(r, s.Width(), rows, s.x, w);
  s.w = w;
  for (int o = 0; o < rows; ++o) {
    const double* x = s.x.data() + Z(o) * Z(s.Width());
    const double a = 0.3 + 0.8 * x[1] - 0.5 * x[2] + r.z();
    s.y.push_back(fractional ? 1.0 / (1.0 + std::exp(-a)) : (a > 0.0 ? 1.0 : 0.0));
  }
  s.active = true;
  return s;
}

LogitSampleRecord LogitSample(int J, int form, int H, bool shares, int rows = kRows) {
  Rng r;
  LogitSampleRecord s;
  s.K = 3;
  s.J = J;
  s.form = form;
  s.H = H;
  s.shares = shares;
  s.outer = true;
  s.N = rows;
  FillRegressors(r, s.K, rows, s.x, s.w);
  for (int o = 0; o < rows; ++o) {
    const double* x = s.x.data() + Z(o) * Z(s.K);
    const double a = 0.2 + 0.7 * x[1] - 0.4 * x[2] + r.z();
    s.y.push_back(std::floor(std::fmod(std::fabs(a) * J, static_cast<double>(J))));
    if (form != 0) s.y.back() = a > 0.0 ? 1.0 : 0.0;
    for (int j = 0; j < H; ++j) s.v.push_back(r.z());
    if (shares) {
      Vec p(Z(J));
      double sum = 0.0;
      for (double& v : p) sum += v = 0.2 + r.u();
      for (double v : p) s.Y.push_back(v / sum);
    }
  }
  s.active = true;
  return s;
}

// Four outcomes at the thresholds 0, 0.8, 1.6 of 0.2 + 0.6 x1 - 0.4 x2 plus noise.
OrderedSampleRecord OrderedSample(OrderedLink link, int kH, bool censored, int strata, int hopit,
                                  bool grouped, int rows = kRows) {
  Rng r;
  OrderedSampleRecord s;
  s.K = 3;
  s.kH = kH;
  s.J = 4;
  s.N = rows;
  s.link = link;
  s.grouped = grouped;
  s.outer = true;
  s.hopit = hopit;
  s.kT = hopit != 0 ? 1 : 0;
  s.S = strata;
  FillRegressors(r, s.K, rows, s.x, s.w);
  for (int o = 0; o < rows; ++o) {
    const double* x = s.x.data() + Z(o) * Z(s.K);
    const double a = 0.2 + 0.6 * x[1] - 0.4 * x[2] + r.z();
    s.y.push_back(a < 0.0 ? 0 : a < 0.8 ? 1 : a < 1.6 ? 2 : 3);
    for (int m = 0; m < kH; ++m) s.z.push_back(r.z());
    for (int m = 0; m < s.kT; ++m) s.tz.push_back(r.z());
    if (censored) s.censored.push_back(o % 5 == 0 ? 1 : 0);
    if (strata > 1) s.stratum.push_back(o % strata);
    if (grouped) {
      Vec p(Z(s.J));
      double sum = 0.0;
      for (double& v : p) sum += v = 0.1 + r.u();
      for (double v : p) s.share.push_back(v / sum);
    }
  }
  s.active = true;
  return s;
}

// Parameters: a small slope pattern, the thresholds (ordered) and the rest.
Vec Parameters(int n, const std::function<void(Vec&)>& adjust = nullptr) {
  Vec b(Z(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) b[Z(i)] = 0.1 * ((i % 3) - 1) + 0.05 * i;
  if (adjust) adjust(b);
  return b;
}

// ---------------------------------------------------------------- evaluations

struct Sums {
  int err = 0;
  double F = 0.0;
  Vec g, H, outer;
};

using Evaluate =
    std::function<void(const CriterionRequest&, Vec1<const double>, CriterionOutput&, Vec& outer)>;

Sums EvaluateWith(const Evaluate& evaluate, const Vec& b, int block_rows, int lanes) {
  const RestoreOnExit size(CriterionBlockSettings.block_rows, block_rows);
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  const int n = static_cast<int>(b.size()) - 1;
  Sums s;
  s.g.assign(Z(n + 1), 0.0);
  s.H.assign(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(s.g.data(), n),
                      .H = Vec1<double>(s.H.data(), (n + 2) * (n + 2))};
  evaluate({.curvature = true}, Vec1<const double>(b.data(), n), out, s.outer);
  s.err = out.err;
  s.F = out.F;
  s.H.resize(Z(n * (n + 1) / 2 + 1));
  return s;
}

bool SameBits(const Vec& a, const Vec& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The elements of a one-based sum, without the unused element 0 in front.
Vec FromOne(const Vec& v) {
  return v.empty() ? v : Vec(v.begin() + 1, v.end());
}

struct Form {
  const char* name;
  std::function<Evaluate()> make;  // the evaluation on its own sample
  int n;
  std::function<void(Vec&)> adjust;
};

Evaluate Probit(int link, int kH, int k2, bool fractional = false) {
  auto s = std::make_shared<ProbitSampleRecord>(ProbitSample(link, kH, k2, fractional));
  return [s](const CriterionRequest& q, Vec1<const double> b, CriterionOutput& out, Vec& outer) {
    s->outer_products.clear();
    ComputeProbitFamilyCriterion(q, b, out, *s);
    outer = s->outer_products;
  };
}

Evaluate Logit(int J, int form, int H, bool shares = false) {
  auto s = std::make_shared<LogitSampleRecord>(LogitSample(J, form, H, shares));
  return [s](const CriterionRequest& q, Vec1<const double> b, CriterionOutput& out, Vec& outer) {
    s->outer_products.clear();
    ComputeLogitFamilyCriterion(q, b, out, *s);
    outer = s->outer_products;
  };
}

Evaluate Ordered(OrderedLink link, int kH = 0, bool censored = false, int strata = 1, int hopit = 0,
                 bool grouped = false) {
  auto s = std::make_shared<OrderedSampleRecord>(
      OrderedSample(link, kH, censored, strata, hopit, grouped));
  return [s](const CriterionRequest& q, Vec1<const double> b, CriterionOutput& out, Vec& outer) {
    s->outer_products.clear();
    ComputeOrderedChoiceCriterion(q, b, out, *s);
    outer = s->outer_products;
  };
}

// The ordered parameters: b(1..3), then per stratum the thresholds 0.8 and 1.6, then the rest.
std::function<void(Vec&)> Thresholds(int first, int strata, bool logs = false) {
  return [=](Vec& b) {
    for (int st = 0; st < strata; ++st) {
      b[Z(first + 2 * st)] = logs ? std::log(0.8) : 0.8;
      b[Z(first + 2 * st + 1)] = logs ? std::log(1.6) : 1.6;
    }
  };
}

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"ProbitLink", [] { return Probit(0, 0, 0); }, 3, nullptr},
      {"ProbitFractional", [] { return Probit(0, 0, 0, true); }, 3, nullptr},
      {"ComplementaryLogLog", [] { return Probit(2, 0, 0); }, 3, nullptr},
      {"Gompertz", [] { return Probit(6, 0, 0); }, 3, nullptr},
      {"HeteroscedasticProbit", [] { return Probit(0, 1, 0); }, 4, nullptr},
      {"PartialObservability", [] { return Probit(0, 0, 2); }, 6, [](Vec& b) { b[6] = 0.3; }},
      {"BinaryLogit", [] { return Logit(2, 0, 0); }, 3, nullptr},
      {"MultinomialLogit", [] { return Logit(3, 0, 0); }, 6, nullptr},
      {"LogitShares", [] { return Logit(3, 0, 0, true); }, 6, nullptr},
      {"Scobit", [] { return Logit(2, 1, 0); }, 4, [](Vec& b) { b[4] = 1.2; }},
      {"Arctangent", [] { return Logit(2, 2, 0); }, 3, nullptr},
      {"HeteroscedasticLogit", [] { return Logit(2, 3, 1); }, 4, nullptr},
      {"OrderedProbit", [] { return Ordered(OrderedLink::kNormal); }, 5, Thresholds(4, 1)},
      {"OrderedLogit", [] { return Ordered(OrderedLink::kLogistic); }, 5, Thresholds(4, 1)},
      {"OrderedGompertz", [] { return Ordered(OrderedLink::kGompertz); }, 5, Thresholds(4, 1)},
      {"OrderedVarianceFunction", [] { return Ordered(OrderedLink::kNormal, 1); }, 6,
       Thresholds(5, 1)},
      {"OrderedCensored", [] { return Ordered(OrderedLink::kNormal, 0, true); }, 5,
       Thresholds(4, 1)},
      {"OrderedStrata", [] { return Ordered(OrderedLink::kNormal, 0, false, 2); }, 7,
       Thresholds(4, 2)},
      {"OrderedThresholdCovariates", [] { return Ordered(OrderedLink::kNormal, 0, false, 1, 1); },
       6, Thresholds(4, 1, true)},
      {"OrderedGrouped", [] { return Ordered(OrderedLink::kNormal, 0, false, 1, 0, true); }, 5,
       Thresholds(4, 1)},
  };
  return forms;
}

void PrintTo(const Form& form, std::ostream* os) {
  *os << form.name;
}

class ChoiceCriterionBlocks : public ::testing::TestWithParam<Form> {};

TEST_P(ChoiceCriterionBlocks, ManyBlocksSumAsOneOnAnyNumberOfLanes) {
  const Form& form = GetParam();
  const Evaluate evaluate = form.make();
  const Vec b = Parameters(form.n, form.adjust);
  const Sums one = EvaluateWith(evaluate, b, kRows, 1);
  ASSERT_EQ(one.err, 0);
  ASSERT_TRUE(std::isfinite(one.F) && one.F > 0.0) << one.F;
  ASSERT_EQ(one.outer.size(), one.H.size()) << "the outer products of the scores";
  // 64-row blocks: 16 of them, the last short.
  const Sums serial = EvaluateWith(evaluate, b, 64, 1);
  ASSERT_EQ(serial.err, 0);
  EXPECT_NEAR(serial.F, one.F, 1e-11 * one.F);
  ExpectClose(FromOne(serial.g), FromOne(one.g), {.relative = 1e-11, .absolute = 1e-11}, "g");
  // The Hessian of the single-index logit forms is a central difference of gradients (steps of
  // 1e-5), which magnifies their rounding.
  ExpectClose(FromOne(serial.H), FromOne(one.H), {.relative = 1e-8, .absolute = 1e-8}, "H");
  ExpectClose(FromOne(serial.outer), FromOne(one.outer), {.relative = 1e-11, .absolute = 1e-11},
              "outer products");
  for (int lanes : {2, 8}) {
    const Sums parallel = EvaluateWith(evaluate, b, 64, lanes);
    const std::string what = std::to_string(lanes) + " lanes";
    EXPECT_EQ(parallel.err, 0) << what;
    EXPECT_EQ(std::memcmp(&parallel.F, &serial.F, sizeof(double)), 0) << what << ": F";
    EXPECT_TRUE(SameBits(parallel.g, serial.g)) << what << ": g";
    EXPECT_TRUE(SameBits(parallel.H, serial.H)) << what << ": H";
    EXPECT_TRUE(SameBits(parallel.outer, serial.outer)) << what << ": outer products";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ChoiceCriterionBlocks, ::testing::ValuesIn(Forms()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return std::string(info.param.name);
                         });

// The probit, three-outcome logit and ordered probit criteria, each over a sample of its own
// with rows rows (element infinite_at of its regressors x made infinite, when given), and their
// parameters.
struct Criterion {
  const char* name;
  Evaluate evaluate;
  Vec b;
};

std::vector<Criterion> ThreeCriteria(int rows, const char* logit_name, int infinite_at = -1) {
  auto probit = std::make_shared<ProbitSampleRecord>(ProbitSample(0, 0, 0, false, rows));
  auto logit = std::make_shared<LogitSampleRecord>(LogitSample(3, 0, 0, false, rows));
  auto ordered = std::make_shared<OrderedSampleRecord>(
      OrderedSample(OrderedLink::kNormal, 0, false, 1, 0, false, rows));
  if (infinite_at >= 0) {
    const double inf = std::numeric_limits<double>::infinity();
    probit->x[Z(infinite_at)] = inf;
    logit->x[Z(infinite_at)] = inf;
    ordered->x[Z(infinite_at)] = inf;
  }
  return {
      {"probit",
       [probit](const CriterionRequest& q, Vec1<const double> b, CriterionOutput& out, Vec&) {
         ComputeProbitFamilyCriterion(q, b, out, *probit);
       },
       Parameters(3)},
      {logit_name,
       [logit](const CriterionRequest& q, Vec1<const double> b, CriterionOutput& out, Vec&) {
         ComputeLogitFamilyCriterion(q, b, out, *logit);
       },
       Parameters(6)},
      {"ordered",
       [ordered](const CriterionRequest& q, Vec1<const double> b, CriterionOutput& out, Vec&) {
         ComputeOrderedChoiceCriterion(q, b, out, *ordered);
       },
       Parameters(5, Thresholds(4, 1))},
  };
}

// A regressor that is not finite in a late block: the evaluation fails with 137 on any lane
// count, as the single loop did.
TEST(ChoiceCriterionBlockFailure, RowInLateBlockFailsTheEvaluation) {
  for (const Criterion& c : ThreeCriteria(kRows, "logit", 900 * 3 + 1))
    for (int lanes : {1, 8}) {
      EXPECT_EQ(EvaluateWith(c.evaluate, c.b, kRows, lanes).err, 137) << c.name;
      EXPECT_EQ(EvaluateWith(c.evaluate, c.b, 64, lanes).err, 137) << c.name << " " << lanes;
    }
}

// ---------------------------------------------------------------- a large sample

constexpr int kLargeRows = 100000;
constexpr int kLargeColumns = 24;

// y binary, r in 0..3, the weight w and the regressors x1..x4 of 100,000 rows.
void LoadLargeSample() {
  std::mt19937_64 engine(7100);
  std::normal_distribution<double> z;
  std::vector<Vec> cols(7, Vec(Z(kLargeRows)));
  for (int o = 0; o < kLargeRows; ++o) {
    double a = 0.2;
    for (int k = 0; k < 4; ++k) {
      cols[Z(3 + k)][Z(o)] = z(engine);
      a += (k % 2 == 0 ? 0.4 : -0.3) * cols[Z(3 + k)][Z(o)];
    }
    a += z(engine);
    cols[0][Z(o)] = a > 0.0 ? 1.0 : 0.0;
    cols[1][Z(o)] = a < 0.0 ? 0.0 : a < 0.8 ? 1.0 : a < 1.6 ? 2.0 : 3.0;
    cols[2][Z(o)] = 0.5 + 0.25 * static_cast<double>(o % 5);
  }
  LoadColumns({"Y", "R", "W", "X1", "X2", "X3", "X4"}, cols);
}

struct LargeFit {
  Vec b, v, logl_obs;
  std::vector<std::string> errors;
  double logl = 0.0;
  std::string output;
  double seconds = 0.0;
};

LargeFit FitLarge(const std::string& command, int lanes, int block_rows) {
  const RestoreOnExit size(CriterionBlockSettings.block_rows, block_rows);
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  RegressHarness h(static_cast<std::int64_t>(kLargeColumns) * kLargeRows);
  DataAreaShape.ColumnsPerRow = kLargeColumns;
  LoadLargeSample();
  const auto start = std::chrono::steady_clock::now();
  h.Run(command);
  LargeFit f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.b = RegressHarness::Matrix("B");
  f.v = RegressHarness::Matrix("VARB");
  f.logl = RegressHarness::Scalar("LOGL");
  f.output = h.Dump();
  f.errors = h.Errors();
  const int column = FindVariable(EngineName("LOGL_OBS"));
  for (int r = 1; column > 1 && r <= kLargeRows; ++r)
    f.logl_obs.push_back(FetchDataCell(r, column - 1));
  DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow;
  return f;
}

TEST(ChoiceLargeSample, OneAndEightLanesGiveTheSameBits) {
  const char* commands[] = {
      "PROBIT;Lhs=y;Rhs=one,x1,x2,x3,x4;Wts=w;Cluster=50$",
      "LOGIT;Lhs=r;Rhs=one,x1,x2,x3,x4;Robust$",
      "ORDERED;Lhs=r;Rhs=one,x1,x2,x3,x4;Cluster=50$",
  };
  const int standard = CriterionBlockSettingsRecord{}.block_rows;
  for (const char* command : commands) {
    const LargeFit one = FitLarge(command, 1, standard);
    ASSERT_TRUE(one.errors.empty()) << one.output;
    ASSERT_FALSE(one.b.empty()) << one.output;
    ASSERT_EQ(one.v.size(), one.b.size() * one.b.size()) << one.output;
    ASSERT_EQ(one.logl_obs.size(), Z(kLargeRows)) << command;
    const LargeFit eight = FitLarge(command, 8, standard);
    EXPECT_TRUE(SameBits(one.b, eight.b)) << command << ": B";
    EXPECT_TRUE(SameBits(one.v, eight.v)) << command << ": VARB";
    EXPECT_EQ(std::memcmp(&one.logl, &eight.logl, sizeof(double)), 0) << command << ": LOGL";
    EXPECT_TRUE(SameBits(one.logl_obs, eight.logl_obs)) << command << ": LOGL_OBS";
    EXPECT_EQ(one.output, eight.output) << command;
    // One block, the sums of a single loop: the same fit to rounding, each observation's
    // ln L in its own row.
    const LargeFit single = FitLarge(command, 1, kLargeRows);
    ExpectClose(one.b, single.b, {.relative = 1e-7, .absolute = 1e-7}, "B");
    ExpectClose(one.v, single.v, {.relative = 1e-7, .absolute = 1e-7}, "VARB");
    EXPECT_NEAR(one.logl, single.logl, 1e-9 * std::fabs(single.logl)) << command;
    ExpectClose(one.logl_obs, single.logl_obs, {.relative = 1e-7, .absolute = 1e-7}, "LOGL_OBS");
    std::printf("[ times    ] %-55s 1 lane %.3f s, 8 lanes %.3f s\n", command, one.seconds,
                eight.seconds);
  }
}

// The criteria alone on 100,000 generated rows with the standard block size (25 blocks): the
// same bits on one and eight lanes, and the time of 20 evaluations with curvature.
TEST(ChoiceLargeSample, CriterionAloneOnOneAndEightLanes) {
  const int standard = CriterionBlockSettingsRecord{}.block_rows;
  for (const Criterion& c : ThreeCriteria(kLargeRows, "logit, 3 outcomes")) {
    double seconds[2] = {0.0, 0.0};
    Sums sums[2];
    for (int k = 0; k < 2; ++k) {
      const auto start = std::chrono::steady_clock::now();
      for (int repeat = 0; repeat < 20; ++repeat)
        sums[k] = EvaluateWith(c.evaluate, c.b, standard, k == 0 ? 1 : 8);
      seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ASSERT_EQ(sums[0].err, 0) << c.name;
    EXPECT_EQ(std::memcmp(&sums[0].F, &sums[1].F, sizeof(double)), 0) << c.name;
    EXPECT_TRUE(SameBits(sums[0].g, sums[1].g)) << c.name;
    EXPECT_TRUE(SameBits(sums[0].H, sums[1].H)) << c.name;
    std::printf("[ times    ] %-20s criterion x 20: 1 lane %.3f s, 8 lanes %.3f s\n", c.name,
                seconds[0], seconds[1]);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

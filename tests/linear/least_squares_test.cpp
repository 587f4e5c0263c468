// The least-squares core beyond the certified problems: the caller's order with ONE in the
// middle, the QR and LU paths agreeing, a regression on ONE alone, the perfect fit for an
// ordinary and a start-value caller, weights, the logit and probit transforms at their
// boundaries, and the Crout LU pair on a known system.
#include "fsrc/linear/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "tests/linear/linear_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

struct Fit {
  std::vector<double> means, sds, cp, V, b;
  int status = 9;
};

// The request the tests hand the core, and read its results from.
LeastSquaresRequestRecord Request;

// Fits variable 2 (y) on the list (variable numbers) with the request's other fields as set.
Fit FitList(std::vector<int> list) {
  const int K = static_cast<int>(list.size());
  list.insert(list.begin(), 0);
  Request.k = K;
  Fit f;
  f.means.assign(K + 1, 0.0);
  f.sds = f.cp = f.b = f.means;
  f.V.assign(K * K + 1, 0.0);
  ComputeLeastSquares(Request, list.data(), f.means.data(), f.sds.data(), f.cp.data(), f.V.data(),
                      f.b.data(), f.status);
  return f;
}

class LeastSquaresTest : public testing::LinearDataFixture {
 protected:
  void SetUp() override {
    LinearDataFixture::SetUp();
    Request = LeastSquaresRequestRecord{};
    Request.dependent = 2;
    CurrentCommandNumber = 0;
  }
  void TearDown() override { CurrentCommandNumber = 0; }
  // n rows of y = 1 + 2 x1 - x2 + noise, x1, x2, a weight w and a line.
  void Generated(int n) {
    std::mt19937 gen(11);
    std::normal_distribution<double> normal;
    std::vector<double> y, x1, x2, w, line;
    for (int i = 0; i < n; ++i) {
      x1.push_back(normal(gen));
      x2.push_back(normal(gen) + 0.3 * x1.back());
      y.push_back(1.0 + 2.0 * x1.back() - x2.back() + normal(gen));
      w.push_back(0.5 + (i % 4) * 0.5);
      line.push_back(3.0 - 0.5 * (i + 1));
    }
    Load({"Y", "X1", "X2", "W", "LINE"}, {y, x1, x2, w, line});
  }
};

TEST_F(LeastSquaresTest, OneInTheMiddleComesBackInTheCallersOrder) {
  Generated(40);
  const Fit last = FitList({3, 4, 1});
  const Fit middle = FitList({3, 1, 4});
  ASSERT_EQ(last.status, 0);
  ASSERT_EQ(middle.status, 0);
  const int map[4] = {0, 1, 3, 2};  // middle position -> last position
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(middle.b[i], last.b[map[i]], 1e-12);
    EXPECT_NEAR(middle.means[i], last.means[map[i]], 1e-14);
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(middle.V[(i - 1) * 3 + j], last.V[(map[i] - 1) * 3 + map[j]], 1e-14);
  }
  EXPECT_EQ(middle.means[2], 1.0);
}

// The passes read plain data columns straight from the rows; the same values offered as
// constructed terms (lag-0 terms, which copy the current row's cell) go through the loaded
// observations. Both roads give the same fit to the last bit: with and without a constant,
// ONE in the middle, weights, limits of type -1, gaps in the sample, a drawn sample, the QR
// and the LU path.
TEST_F(LeastSquaresTest, RowsReadDirectlyGiveTheLoadedObservationsFitToTheBit) {
  Generated(900);
  const int shadow = DataAreaShape.VariableCount + 5;  // term i stands at shadow + i
  LagTermCodes.count = 5;
  for (int i = 1; i <= 5; ++i) LagTermCodes.code[At(i)] = (i + 1) * 100;  // variable i + 1, lag 0
  auto term = [&](int v) { return v == 1 ? 1 : shadow + v - 1; };
  struct Variant {
    std::vector<int> list;
    int weight, type, lower, method, sample;  // sample: 0 all, 1 gaps, 2 drawn, 3 QR size
  };
  const Variant variants[] = {
      {{3, 4, 1}, 1, 0, 1, 0, 0}, {{3, 1, 4}, 1, 0, 1, 0, 1},     {{3, 4}, 1, 0, 1, 0, 0},
      {{1, 3, 4}, 5, 0, 1, 0, 1}, {{3, 4, 6, 1}, 5, -1, 6, 0, 0}, {{3, 4, 1}, 1, 0, 1, 10, 2},
      {{4, 3, 1}, 1, 0, 1, 0, 3},
  };
  auto bits = [](const std::vector<double>& v) {
    return std::vector<std::uint64_t>(reinterpret_cast<const std::uint64_t*>(v.data()),
                                      reinterpret_cast<const std::uint64_t*>(v.data() + v.size()));
  };
  for (const Variant& v : variants) {
    std::vector<std::vector<std::uint64_t>> outcome[2];
    for (int road = 0; road < 2; ++road) {
      Generated(900);
      if (v.sample == 1)
        for (int r = 2; r <= 900; r += 3) SetSampleFlag(r, false);
      if (v.sample == 1) DataAreaShape.SampleCount = 600;
      if (v.sample == 2) {
        DrawnSampleSwitch = 1;
        DrawnSampleList.count = 500;
        for (int k = 1; k <= 500; ++k) DrawnSampleList.row[At(k)] = (k * 31) % 900 + 1;
        DataAreaShape.SampleCount = 500;
      }
      if (v.sample == 3) DataAreaShape.SampleCount = 40;  // a small problem: the QR path
      Request = LeastSquaresRequestRecord{};
      auto as_road = [&](int var) { return road == 0 ? var : term(var); };
      Request.dependent = as_road(2);
      Request.weight_variable = as_road(v.weight);
      Request.transformation = v.type;
      if (v.type == -1) {
        Request.lower_variable = as_road(v.lower);
        Request.lower_limit = 1.0;
      }
      OptimizerSettings.method = v.method;
      std::vector<int> list;
      for (int var : v.list) list.push_back(as_road(var));
      const Fit f = FitList(list);
      ASSERT_EQ(f.status, 0);
      const LeastSquaresRequestRecord& rq = Request;
      outcome[road] = {
          bits(f.means),
          bits(f.sds),
          bits(f.cp),
          bits(f.V),
          bits(f.b),
          bits({rq.mean_z, rq.sd_z, rq.sum_weights, rq.s2, rq.s, rq.r2, ScalarTable.value[100]})};
      DrawnSampleSwitch = 0;
      OptimizerSettings.method = 0;
    }
    EXPECT_EQ(outcome[0], outcome[1]) << v.list.size() << " regressors, weight " << v.weight
                                      << ", type " << v.type << ", sample " << v.sample;
  }
}

TEST_F(LeastSquaresTest, QrAndLuPathsAgree) {
  Generated(6001);
  std::vector<Fit> fits;
  DataAreaShape.SampleCount = 6000;  // 6,000 observations with K = 3: the QR path
  SetSampleFlag(6001, false);
  fits.push_back(FitList({1, 3, 4}));
  OptimizerSettings.method = 10;  // ;ALG=LU
  fits.push_back(FitList({1, 3, 4}));
  ASSERT_EQ(fits[0].status, 0);
  ASSERT_EQ(fits[1].status, 0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(fits[0].b[i], fits[1].b[i], 1e-12 * std::max(1.0, std::fabs(fits[0].b[i])));
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(fits[0].V[(i - 1) * 3 + j], fits[1].V[(i - 1) * 3 + j], 1e-14);
  }
}

TEST_F(LeastSquaresTest, StartValueCallerNamesThePathInRegrType) {
  Generated(50);
  CurrentCommandNumber = -1;
  FitList({1, 3});
  EXPECT_EQ(ScalarTable.name[13], EngineName("REGRTYPE"));
  EXPECT_EQ(ScalarTable.value[13], 2.0);
  Request.weight_variable = 5;  // weighted: the LU path
  FitList({1, 3});
  EXPECT_EQ(ScalarTable.value[13], 1.0);
}

TEST_F(LeastSquaresTest, OneAloneGivesTheWeightedMean) {
  Generated(30);
  Request.weight_variable = 5;
  const Fit f = FitList({1});
  ASSERT_EQ(f.status, 0);
  double sw = 0, swy = 0;
  for (int r = 1; r <= 30; ++r) {
    sw += FetchDataCell(r, 4);
    swy += FetchDataCell(r, 4) * FetchDataCell(r, 1);
  }
  EXPECT_NEAR(f.b[1], swy / sw, 1e-12);
  EXPECT_NEAR(f.V[1], Request.s2 / sw, 1e-14);
  EXPECT_EQ(Request.r2, 1.0 - Request.s2 * (sw - 1) / ((sw - 1) * Request.sd_z * Request.sd_z));
}

TEST_F(LeastSquaresTest, PerfectFitDependsOnTheCaller) {
  std::vector<double> y, t;
  for (int r = 1; r <= 12; ++r) {
    t.push_back(r);
    y.push_back(1.0 + 2.0 * r);
  }
  Load({"Y", "T"}, {y, t});
  Fit f = FitList({1, 3});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(bridge_.OutputTexts().back().rfind(
                "Error    223: Any regression: OLS gives a perfect fit; check model.", 0),
            0u)
      << bridge_.OutputTexts().back();
  CurrentCommandNumber = -1;
  f = FitList({1, 3});
  EXPECT_EQ(f.status, -2);
  EXPECT_NEAR(f.b[1], 1.0, 1e-12);
  EXPECT_NEAR(f.b[2], 2.0, 1e-12);
  EXPECT_EQ(Request.s2, 0.0);
}

TEST_F(LeastSquaresTest, RefusalsAndTheCallersListKept) {
  Generated(10);
  std::vector<int> list{0, 3, 1, 2};
  Request.k = 3;
  std::vector<double> m(4), s(4), c(4), V(10), b(4);
  int status = 0;
  ComputeLeastSquares(Request, list.data(), m.data(), s.data(), c.data(), V.data(), b.data(),
                      status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(bridge_.OutputTexts().back().rfind(
                "Error    732: Invalid regression. Y        is on both LHS and RHS.", 0),
            0u)
      << bridge_.OutputTexts().back();
  EXPECT_EQ(list, (std::vector<int>{0, 3, 1, 2}));
  // Too few observations for the regressors.
  DataAreaShape.SampleCount = 2;
  for (int r = 3; r <= 10; ++r) SetSampleFlag(r, false);
  const Fit f = FitList({1, 3, 4});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(bridge_.OutputTexts().back().rfind(
                "Error    130: Models - Regression; insufficient degrees of freedom.", 0),
            0u)
      << bridge_.OutputTexts().back();
}

TEST_F(LeastSquaresTest, LogitAndProbitOfProportionsAtTheirBoundaries) {
  // Proportions y with the second variable q = 1 - p given for types 3 (logit) and 4 (probit).
  const std::vector<double> p{0.0001, 0.00011, 0.3, 0.5, 0.7, 0.9999, 0.2, 0.6};
  std::vector<double> x;
  for (std::size_t i = 0; i < p.size(); ++i) x.push_back(static_cast<double>(i));
  Load({"P", "X"}, {p, x});
  for (int type : {3, 4}) {
    Request = LeastSquaresRequestRecord{};
    Request.dependent = 2;
    Request.transformation = type;
    Request.lower_variable = 1;  // proportions
    Request.upper_variable = 3;  // the second variable (unused for q here)
    const Fit f = FitList({1});
    ASSERT_EQ(f.status, 0) << type;
    double mean = 0.0, sum_p = 0.0;
    for (double y : p) {
      double z = 0.0;
      if (type == 3) {
        z = y <= 0.0001 ? -9.2102 : (y >= 0.9999 ? 9.2102 : std::log((1 - y) / std::max(y, 0.01)));
      } else if (y <= 0.0001) {
        z = -5.0;
      } else if (y >= 0.9999) {
        z = 5.0;
      } else {
        // The standard normal quantile of q = 1 - y, by bisection.
        double lo = -10, hi = 10;
        for (int it = 0; it < 200; ++it) {
          const double mid = 0.5 * (lo + hi);
          (0.5 * std::erfc(-mid / std::sqrt(2.0)) < 1 - y ? lo : hi) = mid;
        }
        z = 0.5 * (lo + hi);
      }
      mean += z / static_cast<double>(p.size());
      sum_p += y;
    }
    EXPECT_NEAR(f.b[1], mean, 1e-9) << type;
    EXPECT_NEAR(Request.lower_limit, sum_p, 1e-12) << type;
    EXPECT_NEAR(Request.upper_limit, p.size() - sum_p, 1e-12) << type;
  }
}

TEST(LuPair, SolvesAKnownSystemAndKeepsTheRightHandSide) {
  // A = [[2, 1, 1], [4, -6, 0], [-2, 7, 2]], x = (1, 2, 3).
  std::vector<double> a{0, 2, 1, 1, 4, -6, 0, -2, 7, 2};
  std::vector<double> rhs{0, 7, -8, 18}, x(4);
  std::vector<int> piv(4);
  int status = 9;
  DecomposeLu(a.data(), 3, piv.data(), status);
  ASSERT_EQ(status, 0);
  SolveLu(a.data(), 3, piv.data(), rhs.data(), x.data());
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_NEAR(x[2], 2.0, 1e-14);
  EXPECT_NEAR(x[3], 3.0, 1e-14);
  EXPECT_EQ(rhs, (std::vector<double>{0, 7, -8, 18}));
  std::vector<double> zero_row{0, 1, 2, 0, 0};
  DecomposeLu(zero_row.data(), 2, piv.data(), status);
  EXPECT_EQ(status, 1);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

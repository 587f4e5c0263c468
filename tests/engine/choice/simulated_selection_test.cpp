// The simulated selection criterion of code 39 and the fractional-response criterion of code
// 45, evaluated directly and checked against R (tests/oracle/choice/
// make_selection_logit_oracle.R, which writes the Halton radical inverse itself): the binary
// and multinomial logit with probit selection on PSID1976, the Poisson and negative binomial
// counts with an endogenous regressor on DoctorVisits, the frontier with selection in its
// simulated and closed forms for both signs, and the GEE quadratic form on cbpp; the draws'
// seeds and Halton indices; sums that do not depend on the lane count.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/fractional_response_criterion.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::ScaledStep;

using testing::ExpectClose;
using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

std::map<std::string, Vec>& Ref() {
  static std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/selection_logit_reference.txt");
  return ref;
}

struct Evaluation {
  double F = 0.0;
  Vec g;
  Vec H;
  int err = 0;
};

// The criterion at the full vector p (0-based), with curvature when asked.
template <class Sample, class Routine>
Evaluation Evaluate(Sample& s, const Vec& p, Routine routine, bool curvature = false) {
  const int n = static_cast<int>(p.size());
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 0; i < n; ++i) b[Z(i + 1)] = p[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n),
                      .H = Vec1<double>(H.data(), curvature ? (n + 2) * (n + 2) : n)};
  routine({.curvature = curvature}, Vec1<const double>(b.data(), n), out, s);
  Evaluation e;
  e.F = out.F;
  e.err = out.err;
  e.g.assign(g.begin() + 1, g.end());
  e.H.assign(H.begin() + 1, H.begin() + 1 + n * (n + 1) / 2);
  return e;
}

// The routines over all their parameters: no restrictions.
void Unrestricted39(const CriterionRequest& request, Vec1<const double> b, CriterionOutput& out,
                    SimulatedSelectionSample& s) {
  ComputeRestrictedProbitTypeCriterion(request, b, out, s, NoParameterRestrictions());
}
void Unrestricted45(const CriterionRequest& request, Vec1<const double> b, CriterionOutput& out,
                    FractionalResponseSample& s) {
  ComputeRestrictedFractionalResponseCriterion(request, b, out, s, NoParameterRestrictions());
}

Evaluation Code39(SimulatedSelectionSample& s, const Vec& p, bool curvature = false) {
  return Evaluate(s, p, Unrestricted39, curvature);
}

class SimulatedSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Ref().empty()); }

  // PSID1976: x = one, education, experience; z = the held probit's variables.
  static SimulatedSelectionSample Psid(int kind, const Vec& y, int R = 50) {
    const auto& r = Ref();
    SimulatedSelectionSample s;
    s.kind = kind;
    s.K = 3;
    s.K2 = 5;
    s.J = kind == kMultinomialSelectionKind ? 3 : 2;
    s.N = static_cast<int>(r.at("data.part").size());
    s.draws.R = R;
    s.draws.halton = true;
    for (int o = 0; o < s.N; ++o) {
      const double part = r.at("data.part")[Z(o)];
      s.y.push_back(y[Z(o)]);
      s.w.push_back(1.0);
      s.selected.push_back(part);
      for (double v : {1.0, r.at("data.educ")[Z(o)], r.at("data.exper")[Z(o)]}) s.x.push_back(v);
      for (double v : {1.0, r.at("data.age")[Z(o)], r.at("data.educ")[Z(o)],
                       r.at("data.youngk")[Z(o)], r.at("data.oldk")[Z(o)]})
        s.z.push_back(v);
    }
    return s;
  }

  // DoctorVisits' 400 rows: z = one, age, female, income; x = one, illness, income.
  static SimulatedSelectionSample Visits(int kind, int R = 20) {
    const auto& r = Ref();
    SimulatedSelectionSample s;
    s.kind = kind;
    s.K = 3;
    s.K2 = 4;
    s.N = static_cast<int>(r.at("dv.visits").size());
    s.draws.R = R;
    s.draws.halton = true;
    for (int o = 0; o < s.N; ++o) {
      s.y.push_back(r.at("dv.visits")[Z(o)]);
      s.d.push_back(r.at("dv.illness")[Z(o)]);
      s.w.push_back(1.0);
      for (double v : {1.0, r.at("dv.age")[Z(o)], r.at("dv.female")[Z(o)], r.at("dv.income")[Z(o)]})
        s.z.push_back(v);
      for (double v : {1.0, r.at("dv.illness")[Z(o)], r.at("dv.income")[Z(o)]}) s.x.push_back(v);
    }
    return s;
  }

  // The frontier of log wages on PSID1976, the probit held.
  static SimulatedSelectionSample Frontier(double sign, bool closed, int R = 50) {
    SimulatedSelectionSample s = Psid(kFrontierSelectionKind, Ref().at("data.lwage"), R);
    s.sign = sign;
    s.closed_form = closed;
    s.gamma = Ref().at("probit.gamma");
    return s;
  }
};

TEST_F(SimulatedSelectionTest, LogitSelectionKindsEqualRWithHaltonDraws) {
  struct Case {
    const char* name;
    int kind;
    const char* y;
  };
  for (const Case c : {Case{"kind2", kLogitSelectionKind, "data.ybin"},
                       Case{"kind3", kMultinomialSelectionKind, "data.y3"}}) {
    SCOPED_TRACE(c.name);
    SimulatedSelectionSample s = Psid(c.kind, Ref().at(c.y));
    const Vec& p = Ref().at(std::string(c.name) + ".point");
    const Evaluation e = Code39(s, p);
    ASSERT_EQ(e.err, 0);
    ExpectClose(e.F, Ref().at(std::string(c.name) + ".F")[0], testing::Relative(1e-10), "F");
    ExpectClose(e.g, Ref().at(std::string(c.name) + ".g"),
                {.relative = 1e-9, .floor_of_largest = 1e-3}, "g");
    // The draws come from the same seeds or indices every time: a second evaluation, and one
    // on another lane count with small blocks, gives the same bits.
    const RestoreOnExit blocks(CriterionBlockSettings.block_rows, 7);
    const RestoreOnExit lanes(CriterionBlockSettings.threads, 3);
    const Evaluation again = Code39(s, p);
    EXPECT_EQ(again.F, Code39(s, p).F);
    EXPECT_NEAR(again.F, e.F, 1e-9 * std::fabs(e.F));
    CriterionBlockSettings.threads = 1;
    EXPECT_EQ(Code39(s, p).F, again.F);
  }
}

TEST_F(SimulatedSelectionTest, AtThetaZeroASelectedRowIsPhiTimesTheSimulatedLogit) {
  SimulatedSelectionSample s = Psid(kLogitSelectionKind, Ref().at("data.ybin"));
  Vec p = Ref().at("kind2.point");
  p.back() = 0.0;
  Vec b(p.size() + 1, 0.0);
  std::copy(p.begin(), p.end(), b.begin() + 1);
  for (int o = 0; o < s.N; ++o) {
    if (s.selected[Z(o)] < 0.5) continue;
    double a = 0.0, z = 0.0;
    for (int k = 0; k < 5; ++k) a += p[Z(3 + k)] * s.z[Z(o) * 5 + Z(k)];
    for (int k = 0; k < 3; ++k) z += p[Z(k)] * s.x[Z(o) * 3 + Z(k)];
    Vec u(Z(s.draws.R));
    SimulatedSelectionUniforms(s.draws, o + 1, u.data());
    const double q = 2.0 * s.y[Z(o)] - 1.0;
    double mean = 0.0;
    for (double v : u) {
      double e = 0.0, pdf = 0.0, dpdf = 0.0;
      int status = 0;
      InverseNormalCdf(v, e, pdf, status);
      mean += LogisticCdf(q * (z + p[8] * e), pdf, dpdf) / s.draws.R;
    }
    double lnL = 0.0;
    Vec score(p.size() + 1);
    ASSERT_TRUE(SimulatedSelectionUnitTerms(s, b.data(), o, lnL, score.data()));
    EXPECT_NEAR(lnL, std::log(NormalCdf(a) * mean), 1e-12);
    // The score in theta is then the selection term's: phi(a)/Phi(a) times the mean draw.
    break;
  }
}

TEST_F(SimulatedSelectionTest, UnitsTakeTheirSeedsAndHaltonIndices) {
  SimulationDraws d;
  d.R = 5;
  d.halton = true;
  Vec u(5);
  SimulatedSelectionUniforms(d, 1, u.data());
  double h = 0.0;
  int status = 0;
  HaltonValue(11, 7, h, status);
  EXPECT_EQ(u[0], h);
  SimulatedSelectionUniforms(d, 2, u.data());
  HaltonValue(5 + 11, 7, h, status);
  EXPECT_EQ(u[0], h);
  // Pseudo-random: unit 2 from base + 245, unit 3 from base + 369, as the engine's generator
  // seeded so would give them, and the engine's state is left alone.
  const RestoreOnExit kept(RandomGeneratorState);
  d.halton = false;
  d.base_seed = 1000.0;
  d.generator = RandomGeneratorState;
  const RandomGeneratorStateRecord before = RandomGeneratorState;
  for (const auto& [unit, seed] : {std::pair{2, 1245.0}, std::pair{3, 1369.0}}) {
    SimulatedSelectionUniforms(d, unit, u.data());
    SetRandomSeed(seed);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(u[Z(r)], DrawUniform()) << unit << " " << r;
    RandomGeneratorState = before;
  }
  Vec again(5);
  SimulatedSelectionUniforms(d, 3, again.data());
  EXPECT_EQ(RandomGeneratorState.s10, before.s10);
  SimulatedSelectionUniforms(d, 3, u.data());
  EXPECT_EQ(again, u);
}

TEST_F(SimulatedSelectionTest, EndogenousCountKindsEqualR) {
  SimulatedSelectionSample pois = Visits(kPoissonEndogenousKind);
  // theta = lambda = 0: a normal regression of d times a Poisson count.
  const Evaluation zero = Code39(pois, Ref().at("count.point0"));
  ASSERT_EQ(zero.err, 0);
  ExpectClose(zero.F, Ref().at("count.F0")[0], testing::Relative(1e-11), "F at 0");
  const Evaluation e = Code39(pois, Ref().at("count.point"));
  ExpectClose(e.F, Ref().at("count.F128")[0], testing::Relative(1e-11), "F 128");
  ExpectClose(e.g, Ref().at("count.g128"), {.relative = 1e-6, .floor_of_largest = 1e-5}, "g 128");

  SimulatedSelectionSample nb = Visits(kNegbinEndogenousKind);
  Vec pn = Ref().at("count.point");
  pn.push_back(1.5);
  const Evaluation n = Code39(nb, pn);
  ExpectClose(n.F, Ref().at("count.F129")[0], testing::Relative(1e-11), "F 129");
  ExpectClose(n.g, Ref().at("count.g129"), {.relative = 1e-6, .floor_of_largest = 1e-5}, "g 129");
  // A very large shape is the Poisson model.
  pn.back() = 1e6;
  EXPECT_NEAR(Code39(nb, pn).F, e.F, 1e-4 * std::fabs(e.F));

  // Refused trial values.
  struct Bad {
    SimulatedSelectionSample* s;
    int at;
    double value;
  };
  for (const Bad c : {Bad{&pois, 5, 0.0}, Bad{&pois, 5, -1.0}, Bad{&nb, 10, 1e-9}}) {
    Vec p = Ref().at("count.point");
    if (c.s == &nb) p.push_back(1.5);
    p[Z(c.at)] = c.value;
    EXPECT_EQ(Code39(*c.s, p).err, 141) << c.at << " " << c.value;
  }
}

TEST_F(SimulatedSelectionTest, FrontierWithSelectionEqualsRInBothForms) {
  for (const double sign : {1.0, -1.0}) {
    const std::string tag = sign > 0 ? "frontier.plus." : "frontier.minus.";
    SCOPED_TRACE(tag);
    const Vec& p = Ref().at(tag + "point");
    SimulatedSelectionSample sim = Frontier(sign, false);
    const Evaluation e = Code39(sim, p, true);
    ASSERT_EQ(e.err, 0);
    ExpectClose(e.F, Ref().at(tag + "Fsim")[0], testing::Relative(1e-10), "simulated F");
    EXPECT_EQ(sim.selected_count, 428);
    // The first row not selected adds nothing, yet has its inefficiency estimate.
    int first_out = 0;
    while (sim.selected[Z(first_out)] >= 0.5) ++first_out;
    ExpectClose(sim.inefficiency[Z(first_out)], Ref().at(tag + "ineff1")[0],
                testing::Relative(1e-10), "inefficiency");
    sim.y[Z(first_out)] += 3.0;
    EXPECT_EQ(Code39(sim, p).F, e.F);
    // The two-step products are formed with the Hessian: n x K2 each.
    EXPECT_EQ(sim.two_step_C.size(), 6u * 5u);
    EXPECT_EQ(sim.two_step_R.size(), 6u * 5u);

    SimulatedSelectionSample closed = Frontier(sign, true);
    const Evaluation c = Code39(closed, p);
    ASSERT_EQ(c.err, 0);
    ExpectClose(c.F, Ref().at(tag + "Fclosed")[0], testing::Relative(1e-8), "closed F");
    // Its inefficiency is -ln E[exp(-u) | eps, selected]; none for a row not selected.
    int first_in = 0;
    while (closed.selected[Z(first_in)] < 0.5) ++first_in;
    ExpectClose(closed.inefficiency[Z(first_in)], Ref().at(tag + "ineff_closed")[0],
                testing::Relative(1e-8), "closed inefficiency");
    EXPECT_EQ(closed.inefficiency[Z(first_out)], MissingValueCode);
    // Many draws bring the simulated form to the closed one.
    SimulatedSelectionSample many = Frontier(sign, false, 4000);
    EXPECT_NEAR(Code39(many, p).F, c.F, 0.01 * std::fabs(c.F));
    // |rho| >= 1 is refused.
    Vec q = p;
    q.back() = 1.0;
    EXPECT_EQ(Code39(closed, q).err, 141);
    q.back() = -1.5;
    EXPECT_EQ(Code39(sim, q).err, 141);
  }
}

TEST_F(SimulatedSelectionTest, GradientsEqualCentralDifferences) {
  struct Case {
    const char* name;
    SimulatedSelectionSample s;
    Vec p;
  };
  Vec pn = Ref().at("count.point");
  pn.push_back(1.5);
  std::vector<Case> cases;
  cases.push_back(
      {"kind12", Psid(kGeometricSelectionKind, Ref().at("data.y3"), 10), Ref().at("kind2.point")});
  cases.push_back({"kind129", Visits(kNegbinEndogenousKind, 10), pn});
  cases.push_back({"kind1 sim", Frontier(1.0, false, 10), Ref().at("frontier.plus.point")});
  cases.push_back({"kind1 closed", Frontier(-1.0, true), Ref().at("frontier.minus.point")});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Evaluation e = Code39(c.s, c.p);
    ASSERT_EQ(e.err, 0);
    const Vec num = DifferenceGradient([&c](const Vec& at) { return Code39(c.s, at).F; }, c.p, 0,
                                       ScaledStep(1e-5));
    ASSERT_EQ(num.size(), c.p.size());
    for (std::size_t j = 0; j < c.p.size(); ++j) {
      const double cd = num[j];
      EXPECT_NEAR(e.g[j], cd, 1e-4 * std::max(1.0, std::fabs(cd))) << j;
    }
  }
}

// ---------------------------------------------------------------- code 45

FractionalResponseSample Cbpp(double rho) {
  const auto& r = Ref();
  FractionalResponseSample s;
  s.np = 4;
  s.rho = rho;
  s.b0 = r.at("frac.b0");
  const Vec& herd = r.at("cbpp.herd");
  for (std::size_t o = 0; o < herd.size(); ++o) {
    if (o == 0 || herd[o] != herd[o - 1]) s.first.push_back(static_cast<int>(o));
    const int period = static_cast<int>(r.at("cbpp.period")[o]);
    for (int k = 1; k <= 4; ++k) s.x.push_back(k == 1 || period == k ? 1.0 : 0.0);
    s.y.push_back(r.at("cbpp.y")[o]);
  }
  s.first.push_back(static_cast<int>(herd.size()));
  return s;
}

TEST_F(SimulatedSelectionTest, FractionalResponseFormEqualsR) {
  const Vec& b = Ref().at("frac.b");
  FractionalResponseSample s0 = Cbpp(0.0);
  const Evaluation e0 = Evaluate(s0, b, Unrestricted45);
  ASSERT_EQ(e0.err, 0);
  ExpectClose(e0.F, Ref().at("frac.F0")[0], testing::Relative(1e-11), "F at rho 0");
  FractionalResponseSample s3 = Cbpp(0.3);
  const Evaluation e3 = Evaluate(s3, b, Unrestricted45, true);
  ASSERT_EQ(e3.err, 0);
  ExpectClose(e3.F, Ref().at("frac.F3")[0], testing::Relative(1e-11), "F at rho 0.3");
  ExpectClose(e3.g, Ref().at("frac.g3"), {.relative = 1e-10, .floor_of_largest = 1e-8}, "g");
  Vec H;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      H.push_back(e3.H[Z((i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i) - 1)]);
  ExpectClose(H, Ref().at("frac.H3"), {.relative = 1e-10, .floor_of_largest = 1e-8}, "H");
  ExpectClose(Vec(s3.meat.begin() + 1, s3.meat.end()), Ref().at("frac.M3"),
              {.relative = 1e-10, .floor_of_largest = 1e-8}, "meat");
}

TEST_F(SimulatedSelectionTest, FractionalResponseTakesLargeGroupsAndDropsMissingRows) {
  // One group of 150 rows (the old work arrays held 100): at rho = 0 the sum of r^2 / s^2.
  FractionalResponseSample s;
  s.np = 2;
  s.b0 = {0.1, -0.2};
  s.rho = 0.0;
  s.first = {0, 150};
  double want = 0.0;
  const Vec b = {0.05, -0.1};
  for (int t = 0; t < 150; ++t) {
    const double x = std::sin(0.1 * t), y = 0.5 + 0.4 * std::cos(0.37 * t);
    s.x.insert(s.x.end(), {1.0, x});
    s.y.push_back(y);
    const double P0 = NormalCdf(0.1 - 0.2 * x), r = y - NormalCdf(0.05 - 0.1 * x);
    want += r * r / (P0 * (1.0 - P0));
  }
  Evaluation e = Evaluate(s, b, Unrestricted45);
  ASSERT_EQ(e.err, 0);
  EXPECT_NEAR(e.F, want, 1e-10 * want);
  // A row with a missing regressor leaves its group; with rho > 0 too.
  s.x[Z(2 * 7 + 1)] = MissingValueCode;
  s.rho = 0.2;
  e = Evaluate(s, b, Unrestricted45);
  EXPECT_EQ(e.err, 0);
  EXPECT_TRUE(std::isfinite(e.F));
  EXPECT_GT(e.F, 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// The latent class logit of the choice model against R's optim of the latent class likelihood
// (tests/oracle/discrete/make_latent_class_oracle.R: 500 persons x 8 situations x 3
// alternatives, class model ONE and inc): two and three classes at fixed parameters and
// fitted, with standard errors, posteriors, entropy and the stored class results; the class
// probabilities of a constants-only class model; the edge cases of the kernel; ;FIX, ;CLASSP,
// the class count rules and the specification's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr std::int64_t kCells = 900 * 20000;
constexpr const char* kData = "discrete/latent_class.csv";
constexpr const char* kModel = "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8";

const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = ReadReference("tests/oracle/discrete/latent_class_reference.txt");
  return ref;
}

std::string Values(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t i = 0; i < v.size(); ++i) s << (i > 0 ? "," : "") << v[i];
  return s.str();
}

// The sample's log likelihood and gradient (full parameters) at theta (full, 0-based).
double SampleLogLikelihood(const ChoiceModelWatch& watch, const std::vector<double>& theta,
                           std::vector<double>& g) {
  const MixedLogitModelRecord& model = watch.Mixed();
  std::vector<double> full = {0.0};
  full.insert(full.end(), theta.begin(), theta.end());
  g.assign(theta.size(), 0.0);
  double total = 0.0;
  LatentClassUnitResult r;
  for (const MixedLogitUnit& u : model.sample.units) {
    EvaluateLatentClassUnit(watch.Layout(), model, u, full.data(), true, r);
    total += r.logl;
    for (std::size_t k = 0; k < theta.size(); ++k) g[k] += r.g[k + 1];
  }
  return total;
}

// The free parameters of R's order as the full vector: the last class's class model at 0.
std::vector<double> FullOf(const std::vector<double>& free, int C) {
  std::vector<double> full(free);
  full.insert(full.end(), 2, 0.0);
  (void)C;
  return full;
}

TEST(LatentClassLogit, TwoAndThreeClassesMatchRsOptim) {
  const ChoiceModelWatch watch;
  const auto& ref = Reference();
  struct Case {
    const char* tag;
    int C;
  };
  for (const Case& c : {Case{"C2", 2}, Case{"C3", 3}}) {
    const std::string tag = c.tag;
    const std::string command = std::string(kModel) + ";Lcm=inc;Pts=" + std::to_string(c.C) +
                                ";Par;Start=" + Values(ref.at(tag + ".theta"));
    {
      // At R's start: the log likelihood and its gradient (full parameters).
      RegressHarness h(kCells);
      RegressHarness::LoadCsv(kData);
      h.Run(command + ";Maxit=0$");
      ASSERT_EQ(watch.Layout().k, c.C * 5) << h.Dump();
      std::vector<double> g;
      const double logl = SampleLogLikelihood(watch, FullOf(ref.at(tag + ".theta"), c.C), g);
      EXPECT_NEAR(logl, ref.at(tag + ".logl.at")[0], 1e-10 * std::fabs(logl)) << tag;
      const std::vector<double>& want = ref.at(tag + ".grad.at");
      for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(g[k], want[k], 1e-8 * std::max(1.0, std::fabs(want[k]))) << tag << " " << k;
    }
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(command + ";Tlg=1e-12$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Latent Class Logit Model"));
    EXPECT_TRUE(h.Has("LCM model with panel has     500 groups"));
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(tag + ".logl")[0], 1e-6) << tag;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> se = RegressHarness::StandardErrors();
    const std::vector<double>& want = ref.at(tag + ".estimates");
    const std::vector<double>& want_se = ref.at(tag + ".se");
    ASSERT_EQ(b.size(), want.size() + 2);
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(b[k], want[k], 1e-5) << tag << " " << k;
      EXPECT_NEAR(se[k] / want_se[k], 1.0, 1e-4) << tag << " " << k;
    }
    EXPECT_EQ(b[want.size()], 0.0);
    EXPECT_EQ(se[want.size()], 0.0);
    const std::vector<double> blc = RegressHarness::Matrix("B_LC");
    ASSERT_EQ(blc.size(), static_cast<std::size_t>(c.C) * 3);
    for (std::size_t k = 0; k < blc.size(); ++k) EXPECT_NEAR(blc[k], want[k], 1e-5);
    const std::vector<double> avg = RegressHarness::Matrix("AVGCLASP");
    ASSERT_EQ(avg.size(), static_cast<std::size_t>(c.C));
    for (int j = 0; j < c.C; ++j)
      EXPECT_NEAR(avg[static_cast<std::size_t>(j)], ref.at(tag + ".avgclasp")[j], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("ENTROPY"), ref.at(tag + ".entropy")[0], 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("N_CLASS"), c.C);
    EXPECT_EQ(RegressHarness::Scalar("LC_KREG"), 3.0);
    const std::vector<double> post = RegressHarness::Matrix("CLASSP_I");
    const std::vector<double> best = RegressHarness::Matrix("CLASS_I");
    ASSERT_EQ(post.size(), 500U * c.C);
    ASSERT_EQ(best.size(), 500U);
    const std::vector<double>& first = ref.at(tag + ".classp_i.first");
    for (std::size_t k = 0; k < first.size(); ++k) EXPECT_NEAR(post[k], first[k], 1e-6) << k;
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(best[i], ref.at(tag + ".class_i.first")[i]) << i;
    std::vector<double> sum(static_cast<std::size_t>(c.C), 0.0), count(sum.size(), 0.0);
    for (std::size_t i = 0; i < 500; ++i) {
      for (int j = 0; j < c.C; ++j)
        sum[static_cast<std::size_t>(j)] += post[i * static_cast<std::size_t>(c.C) + j];
      count[static_cast<std::size_t>(best[i] - 1)] += 1.0;
    }
    for (int j = 0; j < c.C; ++j) {
      EXPECT_NEAR(sum[static_cast<std::size_t>(j)], ref.at(tag + ".classp_i.sum")[j], 1e-4);
      EXPECT_EQ(count[static_cast<std::size_t>(j)], ref.at(tag + ".class_i.count")[j]);
    }
    EXPECT_EQ(h.Has("Average Class Probabilities"), true);
  }
}

// Scaled classes with common coefficients, regret classes and the endogenous attribute classes
// against R's optim of their likelihoods (make_latent_class_forms_oracle.R).
TEST(LatentClassLogit, ScaledRegretAndEndogenousClassesMatchRsOptim) {
  static const auto ref = ReadReference("tests/oracle/discrete/latent_class_forms_reference.txt");
  struct Case {
    const char* tag;
    const char* command;
    const char* start;
    std::vector<int> at;  // the full positions of R's parameters (0-based)
    bool se;
    double logl_tolerance;
  };
  const Case cases[] = {
      {"S",
       "SLCL;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pts=2;Pds=8;Fix=x1,x2,x3",
       "-0.7,0.5,0.4,0.3,0.3",
       {0, 1, 2, 6, 8},
       true,
       1e-6},
      {"R",
       "LCRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pts=2;Pds=8",
       "-1.0,0.3,0.8,-0.1,1.5,-0.6,1.0",
       {0, 1, 2, 3, 4, 5, 6},
       true,
       1e-6},
      // Class 4's probability goes to 0: only the coefficients are determined, and the log
      // likelihood only approaches its bound (R's search stopped 1.4e-5 short of this one).
      // No optimum is reached: the search says so (warning 1236, EXITCODE 1).
      {"E",
       "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pts=102;Pds=8",
       "-0.7,0.5,0.4,0.5,0.2,0.1",
       {0, 1, 2},
       false,
       5e-5},
  };
  for (const Case& c : cases) {
    const std::string tag = c.tag;
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(c.command) + ";Start=" + c.start + ";Tlg=1e-12$");
    const bool supremum = tag == "E";
    ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
    EXPECT_EQ(h.HasError(1236, "not a converged optimum"), supremum) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), supremum ? 1.0 : 0.0) << tag;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(tag + ".logl")[0], c.logl_tolerance) << tag;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> se = RegressHarness::StandardErrors();
    for (std::size_t k = 0; k < c.at.size(); ++k) {
      const auto at = static_cast<std::size_t>(c.at[k]);
      EXPECT_NEAR(b[at], ref.at(tag + ".estimates")[k], 1e-5) << tag << " " << k;
      if (c.se) {
        EXPECT_NEAR(se[at] / ref.at(tag + ".se")[k], 1.0, 1e-4) << tag << " " << k;
      }
    }
  }
  // The endogenous attribute classes: the first two coefficients follow 11, 10, 01, 00.
  const std::vector<double> blc = RegressHarness::Matrix("B_LC");
  ASSERT_EQ(blc.size(), 12U);
  const int pattern[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (int cl = 0; cl < 4; ++cl)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(blc[static_cast<std::size_t>(cl * 3 + k)],
                k < 2 && pattern[cl][k] == 0 ? 0.0 : blc[static_cast<std::size_t>(k)])
          << cl << " " << k;
}

// A class model of ONE alone: the class probabilities and their delta-method errors; from the
// multinomial logit's start the fit reaches the same maximum.
TEST(LatentClassLogit, ConstantClassModelReportsClassProbabilities) {
  const auto& ref = Reference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kModel) + ";Pts=2;Tlg=1e-12$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("K.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Estimated latent class probabilities"));
  const std::vector<std::string> rows = h.LinesStarting(" PrbCls");
  ASSERT_EQ(rows.size(), 2U) << h.Dump();
  const std::vector<double> p = RegressHarness::Matrix("CLASSP");
  ASSERT_EQ(p.size(), 2U);
  // The multinomial logit's start may label the classes either way.
  const bool swapped = p[0] < 0.5;
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_NEAR(p[c], ref.at("K.prbcls")[swapped ? 1 - c : c], 1e-5);
    std::string row = rows[c].substr(rows[c].find('|') + 1);
    std::replace(row.begin(), row.end(), '*', ' ');
    std::istringstream s(row);
    double value = 0.0, se = 0.0;
    s >> value >> se;
    EXPECT_NEAR(value, ref.at("K.prbcls")[swapped ? 1 - c : c], 1e-5) << rows[c];
    EXPECT_NEAR(se, ref.at("K.prbcls.se")[0], 1e-5) << rows[c];
  }
}

// The kernel's edge cases: equal class models give 1/C; a class of probability near 1 gives
// the multinomial logit; a person whose situations are all rejected adds nothing.
TEST(LatentClassLogit, KernelEdgeCases) {
  const ChoiceModelWatch watch;
  const auto& ref = Reference();
  const std::vector<double>& mnl = ref.at("M.estimates");
  std::vector<double> theta = {mnl[0], mnl[1], mnl[2], 0.5, -0.3, 0.2, 0.0, 0.0, 0.0, 0.0};
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kModel) + ";Lcm=inc;Pts=2;Maxit=0;Start=" +
        Values(std::vector<double>(theta.begin(), theta.begin() + 8)) + "$");
  ASSERT_EQ(watch.Sample().units.size(), 500U) << h.Dump();
  std::vector<double> full = {0.0};
  full.insert(full.end(), theta.begin(), theta.end());
  LatentClassUnitResult r;
  EvaluateLatentClassUnit(watch.Layout(), watch.Mixed(), watch.Sample().units[3], full.data(),
                          false, r);
  EXPECT_DOUBLE_EQ(r.pi[0], 0.5);
  EXPECT_DOUBLE_EQ(r.pi[1], 0.5);
  full[7] = 60.0;  // class 1's constant: its probability is 1 - 1e-26
  std::vector<double> g;
  const double logl =
      SampleLogLikelihood(watch, std::vector<double>(full.begin() + 1, full.end()), g);
  EXPECT_NEAR(logl, ref.at("M.logl")[0], 1e-7);
  full[7] = 0.5;
  EvaluateLatentClassUnit(watch.Layout(), watch.Mixed(), watch.Sample().units[0], full.data(),
                          false, r);
  const double first = r.logl;
  const double all =
      SampleLogLikelihood(watch, std::vector<double>(full.begin() + 1, full.end()), g);
  // Person 1's situations all rejected (a missing attribute in each).
  RegressHarness k(kCells);
  RegressHarness::LoadCsv(kData);
  for (int row = 1; row <= 24; row += 3) StoreDataCell(row, FindVariable(EngineName("X1")), -999);
  k.Run(std::string(kModel) + ";Lcm=inc;Pts=2;Maxit=0;Start=" +
        Values(std::vector<double>(full.begin() + 1, full.begin() + 9)) + "$");
  ASSERT_EQ(watch.Sample().units.size(), 499U) << k.Dump();
  EXPECT_NEAR(SampleLogLikelihood(watch, std::vector<double>(full.begin() + 1, full.end()), g),
              all - first, 1e-8);
}

// ;FIX=n ties classes to class 1 (and their class models: all held at 0 when n = C - 1;
// classes after n + 1 keep their own); ;FIX=labels ties those coefficients.
TEST(LatentClassLogit, FixTiesClassesAndClassModels) {
  struct Case {
    const char* options;
    int C;
    std::vector<int> free_class_model;  // the classes whose class model is free
    int nf;
  };
  const Case cases[] = {
      {";Pts=3;Fix=2", 3, {}, 3},
      {";Pts=4;Fix=1", 4, {1, 2, 3}, 3 + 3 * 2 + 2 * 2},
      {";Pts=3;Fix=x2", 3, {1, 2}, 3 + 2 * 2 + 2 * 2},
  };
  const ChoiceModelWatch watch;
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kModel) + ";Lcm=inc" + c.options + ";Maxit=0$");
    const ParameterFreeMapRecord& F = watch.FreeMap();
    const int first = 3 * c.C;
    for (int cl = 1; cl <= c.C; ++cl) {
      const bool free = std::find(c.free_class_model.begin(), c.free_class_model.end(), cl) !=
                        c.free_class_model.end();
      for (int j = 1; j <= 2; ++j)
        EXPECT_EQ(F.map[At(first + (cl - 1) * 2 + j)] > 0, free) << c.options << " " << cl;
    }
    EXPECT_EQ(F.nf, c.nf) << c.options;
  }
  // ;FIX=1 of four classes: class 2 shares class 1's class model, class 3 has its own.
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kModel) + ";Lcm=inc;Pts=4;Fix=1;Maxit=0$");
  const ParameterFreeMapRecord& F = watch.FreeMap();
  EXPECT_EQ(F.map[At(13)], F.map[At(15)]);
  EXPECT_NE(F.map[At(13)], F.map[At(17)]);
  EXPECT_EQ(F.map[At(4)], F.map[At(1)]);
  EXPECT_NE(F.map[At(7)], F.map[At(1)]);
}

// ;CLASSP=list: C + 1 names keep the posteriors and the most likely class; C + 2 names or ONE
// are reported (1103) and the model runs.
TEST(LatentClassLogit, ClassProbabilityVariables) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run("CREATE;p1=0;p2=0;cl=0$");
  h.Run(std::string(kModel) + ";Lcm=inc;Pts=2;Par;Classp=p1,p2,cl$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> post = RegressHarness::Matrix("CLASSP_I");
  const std::vector<double> best = RegressHarness::Matrix("CLASS_I");
  auto cell = [](int row, const char* name) {
    return FetchDataCell(row, FindVariable(EngineName(name)));
  };
  // Row 25 is person 2's first row; rows 1..24 are person 1's.
  EXPECT_NEAR(cell(25, "P1"), post[2], 1e-12);
  EXPECT_NEAR(cell(27, "P2"), post[3], 1e-12);
  EXPECT_EQ(cell(24, "CL"), best[0]);
  EXPECT_NEAR(cell(12000, "P1"), post[998], 1e-12);
  for (const char* list : {"p1,p2,cl,p1", "one,p2"}) {
    RegressHarness k(kCells);
    RegressHarness::LoadCsv(kData);
    k.Run("CREATE;p1=0;p2=0;cl=0$");
    k.Run(std::string(kModel) + ";Pts=2;Maxit=0;Classp=" + list + "$");
    EXPECT_TRUE(k.HasError(1103, "CLASSP=list")) << list << "\n" << k.Dump();
    EXPECT_TRUE(k.Has("Latent Class Logit Model")) << list;
  }
}

// Seven classes print no average line but keep AVGCLASP; a request of 31 classes runs 3.
TEST(LatentClassLogit, ClassCountRules) {
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    // Distinct classes at the start (equal ones have no covariance matrix).
    std::vector<double> start;
    for (int c = 0; c < 7; ++c)
      for (int k = 0; k < 3; ++k) start.push_back(0.2 * (c + 1) * (k == 1 ? -1.0 : 1.0) - 0.1 * k);
    for (int c = 0; c < 6; ++c) start.push_back(0.1 * c);
    h.Run(std::string(kModel) + ";Pts=7;Maxit=0;Start=" + Values(start) + "$");
    EXPECT_TRUE(h.Has("Number of latent classes =            7")) << h.Dump();
    EXPECT_FALSE(h.Has("Average Class Probabilities"));
    EXPECT_EQ(RegressHarness::Matrix("AVGCLASP").size(), 7U);
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kModel) + ";Pts=31;Maxit=3$");
  EXPECT_EQ(RegressHarness::Scalar("N_CLASS"), 3.0) << h.Dump();
}

TEST(LatentClassLogit, SpecificationErrors) {
  struct Case {
    const char* options;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {";Tree=L1[fly(a)],L2[rail(b),road(c)];Pts=2", 1053,
       "Latent class VOSKAR allows only two levels."},
      {";Rh2=one,inc,x1;Lcm=inc;Pts=30", 1076, "Latent class model has too many paramaters"},
      {";Pts=3;Fix=x9", 1076, "LCModel: Your ;FIX=list contains an unknown name."},
      {";Pts=3;Fix=3", 1076, "FIX=# must specify 1 up to C-1 fixed classes."},
      {";Pts=3;Rst=b1,b2,b3,b1,b2,b3,b1,b2,b3", 1020, "Problem found in ;RST=list specification."},
      {";Pts=3;Par=xx", 803, "PAR=namelist"},
      {";Pts=2;Hold", 890, "Hol"},
      {";Pts=2;Fcn=x1(n)", 890, "Fcn"},
  };
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kModel) + c.options + ";Maxit=0$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

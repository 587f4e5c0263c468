// The likelihoods that sum over observations in blocks on the worker pool give the same
// estimates, covariance and log likelihood, bit for bit, with any number of lanes: each model
// is fitted with small blocks (so that its sample spans many) on one, two and eight lanes, and
// with the standard block size on one and eight, and the stored B, VARB and LOGL compared.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

struct Model {
  const char* name;
  const char* data;      // a CSV file under tests/oracle whose first column labels the rows
                         // (nullptr: the commands read their own data)
  const char* commands;  // ending in the model command
};

const Model kModels[] = {
    {"Probit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {"Logit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nLOGIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {"Ordered", "limited/affairs.csv", "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr$"},
    {"Tobit", "limited/affairs.csv", "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    {"MultinomialProbit", "discrete/probit3.csv",
     "MNPR;Lhs=choice;Choices=a,b,c;Rhs=x;Rh2=one;Pts=20$"},
    {"MixedLogit", "discrete/rplo_panel.csv",
     "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Pds=6;Halton;Pts=20$"},
    {"ScaledLogit", "discrete/rplo_panel.csv",
     "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Pds=6;Halton;Pts=20$"},
    {"GeneralizedMixedLogit", "discrete/rplo_panel.csv",
     "GMXL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(n);Hfn=h;Pds=6;Halton;Pts=20$"},
    {"Poisson", "limited/affairs.csv", "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    {"Negbin", "limited/affairs.csv", "NEGBIN;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    {"Weibull", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull$"},
    {"LoglinearGammaWeightsCluster", "duration/lung.csv",
     "CREATE;w=1+sex/5$\nLOGLINEAR;Lhs=time;Rhs=one,age,sex;Model=Gamma;Wts=w;Cluster=4$\n"
     "DSTAT;Rhs=logl_obs$"},
    {"ProbitWeightsCluster", "limited/affairs.csv",
     "SAMPLE;1-600$\nCREATE;d=affairs>0;w=1+religion/5$\n"
     "PROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion;Wts=w;Cluster=8$\nDSTAT;Rhs=logl_obs$"},
    {"ProbitHetRobust", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,yrsmarr,religion;Het;Hfn=age;Robust$"},
    // (A correlation inside (-1, 1) at the maximum, away from the bound: with Rhs=one,age and
    // Rh2=one,yrsmarr it is -0.97, and the line search's longer tries step past -1, each
    // reported as the criterion's 142.)
    {"ProbitPartialObservability", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,rating;Rh2=one,yrsmarr$"},
    {"LogitWeightsCluster", "limited/affairs.csv",
     "SAMPLE;1-600$\nCREATE;d=affairs>0;w=1+religion/5$\n"
     "LOGIT;Lhs=d;Rhs=one,age,yrsmarr,religion;Wts=w;Cluster=8$\nDSTAT;Rhs=logl_obs$"},
    {"MultinomialLogitRobust", "limited/affairs.csv",
     "CREATE;r3=(rating>2)+(rating>4)$\nLOGIT;Lhs=r3;Rhs=one,age,yrsmarr;Robust;Summary$"},
    {"Scobit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nBURR;Lhs=d;Rhs=one,age,yrsmarr,religion;Robust$"},
    {"OrderedWeightsCluster", "limited/affairs.csv",
     "SAMPLE;1-600$\nCREATE;r0=rating-1;w=1+religion/5$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Wts=w;Cluster=8$\nDSTAT;Rhs=logl_obs$"},
    {"OrderedHetRobust", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Het;Hfn=religion;Robust$"},
    // Weights, cluster sums and each observation's ln L kept (shown through DSTAT), and the
    // count, censored and survival forms whose evaluations leave further sums: the Poisson
    // fit's sandwich, the hurdle, the zero-inflated model's Vuong sums, the Poisson-inverse
    // Gaussian's outer products, the P form's zeros, the Box-Cox mean, the tobit's normality
    // test, the grouped cells and the split population's probabilities.
    {"NegbinWeightedClustered", "count/biochem.csv",
     "CREATE;wt=1+kid5;cl=Int((_OBSNO-1)/5);logl_obs=0$\n"
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Wts=wt;Cluster=cl$\nDSTAT;Rhs=logl_obs$"},
    {"PoissonWeightedRobust", "count/biochem.csv",
     "CREATE;wt=1+kid5$\nPOISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Wts=wt;Robust$"},
    {"HurdleClustered", "count/biochem.csv",
     "CREATE;cl=Int((_OBSNO-1)/5);logl_obs=0$\n"
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Cluster=cl$\nDSTAT;Rhs=logl_obs$"},
    {"ZeroInflatedNegbin", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP$"},
    {"PoissonInverseGaussian", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=IG$"},
    {"PolyaAeppli", "count/biochem.csv", "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=P$"},
    {"ZeroInflatedPForm", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=GPP;ZIP;Rh2=one,ment$"},
    {"PoissonBoxCox", "count/biochem.csv", "POISSON;Lhs=art;Rhs=one,fem,ment;Model=B$"},
    // The heterogeneity models' Vuong sums and zero averages; NB-X.
    {"ZeroInflatedWithHeterogeneity", "count/biochem.csv",
     "CREATE;wt=1+kid5;logl_obs=0$\n"
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP;Het;Wts=wt$\n"
     "DSTAT;Rhs=logl_obs$"},
    {"NegbinX", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=NBX;Rh2=one,ment$"},
    {"TobitWeightedClustered", "limited/affairs.csv",
     "CREATE;wt=1+rating/5;cl=Int((_OBSNO-1)/7);logl_obs=0$\n"
     "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Wts=wt;Cluster=cl$\nDSTAT;Rhs=logl_obs$"},
    {"Grouped", "limited/affairs_cells.csv",
     "GROUPED;Lhs=cell;Rhs=one,age,yrsmarr,religion;Limits=.5,2,5$"},
    {"WeibullWeightedClustered", "duration/lung.csv",
     "CREATE;logt=log(time);cl=Int((_OBSNO-1)/4);logl_obs=0$\n"
     "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Wts=w;Cluster=cl$\n"
     "DSTAT;Rhs=logl_obs$"},
    {"WeibullSplitPopulation", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Rh2=one,sex$"},
    // The choice kernels of the heteroscedastic extreme value model and the GNL.
    {"HeteroscedasticExtremeValue", "discrete/travelmode.csv",
     "HLOG;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Hf1=income$"},
    {"GeneralizedNestedLogit", "discrete/travelmode.csv",
     "GVOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air,train),ground(train,bus,car)"
     ";Rhs=gcost,wait;Rh2=one;GNL=income$"},
    // Panel likelihoods, summed over blocks of whole groups balanced by rows: the random-effects
    // probit and logit by quadrature, the fixed-effects and random-effects (gamma and normal)
    // Poisson and the fixed-effects negative binomial, with each group's ln L kept.
    // (These panels' files have no row-label column: the engine's READ loads them.)
    {"RandomEffectsProbit", nullptr,
     "READ;FILE=" TBK_SOURCE_DIR "/tests/oracle/choice/probit_panel_generated.csv$\n"
     "CREATE;logl_obs=0$\nPROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20$\nDSTAT;Rhs=logl_obs$"},
    {"RandomEffectsLogit", nullptr,
     "READ;FILE=" TBK_SOURCE_DIR "/tests/oracle/choice/probit_panel_generated.csv$\n"
     "LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20$"},
    {"FixedEffectsPoisson", nullptr,
     "READ;FILE=" TBK_SOURCE_DIR "/tests/oracle/duration/epil.csv$\n"
     "CREATE;logl_obs=0$\nPOISSON;Lhs=y;Rhs=one,v4,v4trt;Pds=4$\nDSTAT;Rhs=logl_obs$"},
    {"FixedEffectsNegbin", nullptr,
     "READ;FILE=" TBK_SOURCE_DIR "/tests/oracle/duration/epil.csv$\n"
     "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;Pds=4$"},
    {"GammaRandomEffectsPoisson", nullptr,
     "READ;FILE=" TBK_SOURCE_DIR "/tests/oracle/duration/epil.csv$\n"
     "POISSON;Lhs=y;Rhs=one,v4,v4trt;Pds=4;Random$"},
    // Small counts: on epil, whose groups count up to 302, the 64-point Hermite rule's ln L is
    // 0.8 from the integral's and the fit rightly warns (1245).
    {"NormalRandomEffectsPoisson", nullptr,
     "READ;FILE=" TBK_SOURCE_DIR "/tests/oracle/count/pcount_normal.csv$\n"
     "POISSON;Lhs=y;Rhs=one,x;Pds=5;Random;Normal$"},
    // The simulated likelihood of the random-parameters driver: the heteroscedastic closed
    // skew normal frontier, with its efficiencies.
    {"ClosedSkewNormalFrontier", "limited/affairs.csv",
     "RESET$\nREAD;FILE=" TBK_SOURCE_DIR "/tests/scripts/frontier_csn_hetero.csv$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
     "FRONTIER;Lhs=y;Rhs=one,x1,x2;CSN;PTS=10;Pds=5;Hf1=z1;Hf2=z2$\nDSTAT;Rhs=eff_sr,eff_lr$"},
};

struct Fit {
  std::vector<double> b, v;
  double logl = 0.0;
  std::string output;
  std::vector<std::string> errors;
};

Fit FitWith(const Model& m, int block_rows, int lanes) {
  const RestoreOnExit size(CriterionBlockSettings.block_rows, block_rows);
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  RegressHarness h;
  if (m.data != nullptr) RegressHarness::LoadCsv(m.data);
  h.Run(m.commands);
  return {RegressHarness::Matrix("B"), RegressHarness::Matrix("VARB"),
          RegressHarness::Scalar("LOGL"), h.Dump(), h.Errors()};
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ExpectSame(const Fit& a, const Fit& b, const std::string& what) {
  EXPECT_TRUE(SameBits(a.b, b.b)) << what << ": B";
  EXPECT_TRUE(SameBits(a.v, b.v)) << what << ": VARB";
  EXPECT_EQ(std::memcmp(&a.logl, &b.logl, sizeof(double)), 0) << what << ": LOGL";
  EXPECT_EQ(a.output, b.output) << what;
}

class CriterionThreads : public ::testing::TestWithParam<Model> {};

TEST_P(CriterionThreads, SameResultsWithAnyNumberOfLanes) {
  const Model& m = GetParam();
  const Fit one = FitWith(m, 64, 1);
  // A fit that failed would leave B from an earlier one: the run must have no errors.
  ASSERT_TRUE(one.errors.empty()) << one.output;
  ASSERT_FALSE(one.b.empty()) << one.output;
  ExpectSame(one, FitWith(m, 64, 2), "64-row blocks, 2 lanes");
  ExpectSame(one, FitWith(m, 64, 8), "64-row blocks, 8 lanes");
  const int standard = CriterionBlockSettingsRecord{}.block_rows;
  ExpectSame(FitWith(m, standard, 1), FitWith(m, standard, 8), "standard blocks, 8 lanes");
}

INSTANTIATE_TEST_SUITE_P(Models, CriterionThreads, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

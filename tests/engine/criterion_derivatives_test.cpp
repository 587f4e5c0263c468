// The derivatives of every registered criterion against central differences. Each model code
// whose routine the dispatch layer registers has a fixture here: a small model fitted through
// that criterion. While the fixture's driver runs, the dispatcher's curvature observer is
// called when the driver asks for the curvature at its estimates; the test then evaluates the
// criterion with the driver's own data at the estimates and at a point moved off them and
// compares the analytic gradient with central differences of the criterion, and, for a
// criterion that declares its curvature to be its Hessian, the analytic Hessian with central
// differences of the analytic gradient. A registered code without a fixture fails the test,
// so a new likelihood is checked the day it is registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace {

struct Fixture {
  int code;
  const char* name;
  const char* data;      // a CSV file under tests/oracle
  const char* commands;  // ending in the model command that fits through the criterion
  // The form fitted leaves the outer products though its code declares a Hessian (the
  // gradient alone is checked).
  bool outer_products = false;
};

// What the criterion declared at its registration that it leaves in H: its Hessian (checked
// against differences of the gradient), Newton's matrix (equal to the Hessian where the
// gradient is zero: checked there), or outer products (the gradient alone is checked).
CriterionCurvature DeclaredCurvature(int code) {
  return ModelCriterionTable.curvature[static_cast<std::size_t>(code)];
}

const Fixture kFixtures[] = {
    {1, "probit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {2, "logit", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nLOGIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
    {3, "selection", "limited/psid1976.csv",
     "CREATE;lw=lwage-1$\nPROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$\n"
     "SELECT;Lhs=lw;Rhs=one,educ,exper;MLE;Tobit$"},
    {4, "ordered", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr$"},
    {5, "tobit", "limited/affairs.csv", "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    {6, "lognormal", "limited/cps1985_wage.csv", "LOGNORMAL;Lhs=wage;Rhs=one,educ,exper$"},
    {49, "extended tobit", "limited/affairs.csv",
     "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating;Hurdle=one,rating;Cor$"},
    {8, "bivariate probit", "limited/affairs.csv",
     "CREATE;d=affairs>0;r=rating>3$\nBIVARIATE "
     "PROBIT;Lhs=d,r;Rh1=one,age,yrsmarr;Rh2=one,religion$"},
    {9, "user function", "limited/affairs.csv",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*exp(d*yrsmarr/10);Labels=a,c,d;Start=3,.1,.5$"},
    {10, "incidental truncation", "choice/incidental_simulated.csv",
     "INCIDENTAL;Lhs=y;Rh1=one,x1;Rh2=one,x1,x2$"},
    {11, "stochastic frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=E$"},
    {11, "heteroscedastic frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Het;Hfu=lsize$"},
    {11, "normal-gamma frontier", "limited/frontier_gamma_sample.csv",
     "FRONTIER;Lhs=y;Rhs=one,x;Model=Gamma;Pts=20$"},
    {42, "Battese-Coelli 1995 frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=BC95;Rh2=lsize$"},
    {50, "normal-Rayleigh frontier", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=Rayleigh$"},
    {11, "random-effects panel frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;Hfu=lsize$"},
    {55, "pairwise-difference frontier", "limited/ricefarms_panel.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Pds=6;PDE;Pts=20$"},
    {12, "Cox", "duration/lung.csv", "SURVIVAL;Lhs=time,died;Rhs=age,sex$"},
    {14, "count", "limited/affairs.csv", "NEGBIN;Lhs=affairs;Rhs=one,age,yrsmarr,religion$"},
    {15, "parametric survival", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Alg=Newton$"},
    {13, "Gompertz fit", "duration/lung.csv", "SURVIVAL;Lhs=time,died;Model=Gompertz$"},
    {15, "generalized F", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=F$", true},
    {15, "step hazard", "duration/heart.csv",
     "CREATE;logt=log(stop)$\nSURVIVAL;Lhs=logt,event,nrec;Rhs=one,age,surgery;Model=W;Het$", true},
    {15, "logistic step hazard", "duration/heart.csv",
     "CREATE;logt=log(stop)$\nSURVIVAL;Lhs=logt,event,nrec;Rhs=one,age,surgery;Model=L$", true},
    {15, "Gompertz step hazard", "duration/heart.csv",
     "SURVIVAL;Lhs=stop,event,nrec;Rhs=one,age;Model=Gompertz;Start=-5,0,1$", true},
    {35, "survival with normal heterogeneity", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Normal$"},
    {35, "survival with selection", "duration/sim_select.csv",
     "PROBIT;Lhs=sel;Rhs=one,w;Hold$\nSURVIVAL;Lhs=logt,died;Rhs=one,x;Model=Weibull;Select$"},
    {16, "Box-Cox", "limited/affairs.csv", "BOXCOX;Lhs=age;Rhs=one,yrsmarr;Lambda=1;MLE;Alg=BFGS$"},
    {17, "nested logit", "discrete/travelmode.csv",
     "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
     "Rhs=one,gcost,wait;Model:U(fly)=bf*income$"},
    {67, "multinomial probit", "discrete/probit3.csv",
     "MNPR;Lhs=choice;Choices=a,b,c;Rhs=x;Rh2=one;Pts=20$"},
    {74, "mixed logit", "discrete/rplo_panel.csv",
     "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3,x5;Fcn=x1(n),x2(l),x3(t);Cor;Rpl=z;Pds=6"
     ";Halton;Pts=10$"},
    {81, "latent class logit", "discrete/latent_class.csv",
     "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Lcm=inc;Pts=2$"},
    {19, "bivariate tobit", "limited/btobit.csv", "BTOBIT;Lhs=y1,y2;Rhs=one,x1,z;Rh2=one,x2$"},
    {7, "switching regressions", "limited/switching.csv",
     "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d;Cor$"},
    {20, "grouped with selection", "limited/psid_grouped.csv",
     "GROUPED;Lhs=wcell,part;Rhs=one,educ,exper;Rh2=one,age,educ,kids5,faminc;Limits=2,4,6$"},
    {22, "multivariate probit", "choice/mprobit_health.csv",
     "MPROBIT;Lhs=health,insuranc;Eq1=one,age,female;Eq2=one,age,married;Pts=20$"},
    {38, "bivariate ordered probit", "limited/affairs.csv",
     "CREATE;r0=rating-1;g0=religion-1$\nORDERED;Lhs=r0,g0;Rhs=one,age,yrsmarr;Rh2=one,age$"},
    {24, "conditional logit", "discrete/travelmode.csv",
     "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait$"},
    {52, "fixed effects logit", "discrete/fem_small.csv",
     "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=3;Pds=6$"},
    {34, "random effects", "panel/grunfeld.csv",
     "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE$"},
    {36, "nested random effects", "linear/oats.csv",
     "REGRESS;Lhs=yield;Rhs=one,nitro;Stratum=block;Cluster=plot;MLE$"},
    {37, "generalized Poisson", "limited/affairs.csv",
     "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Model=GP$"},
    {39, "simulated selection", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nCREATE;y=rating>3$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr;Hold$\n"
     "LOGIT;Lhs=y;Rhs=one,religion;Sel;Halton;Pts=20$"},
    {43, "Poisson-inverse Gaussian", "limited/affairs.csv",
     "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Model=IG$"},
    {40, "probit with an endogenous regressor", "limited/affairs.csv",
     "CREATE;d=affairs>0;ag=age-32$\nPROBIT;Lhs=d,ag;Rhs=one,ag,yrsmarr;Inst=one,yrsmarr,"
     "religion$"},
    {56, "ordered probit with an endogenous regressor", "limited/affairs.csv",
     "CREATE;r0=rating-1;ys=yrsmarr-8$\n"
     "IVOP;Lhs=r0,ys;Rhs=one,ys,religion;Inst=one,age,religion,occup$"},
    {58, "middle inflated ordered probit", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr$\n"
     "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr;Rh2=one,religion;Inf=2;Cor$"},
    {57, "logistic regression", "limited/affairs.csv",
     "CREATE;lage=log(age)$\nREGRESS;Lhs=lage;Rhs=one,yrsmarr,religion;Model=Logistic$"},
    {59, "latent class regression", "linear/npreg.csv", "REGRESS;Lhs=yn;Rhs=one,x;Seq$"},
    {33, "latent classes", "limited/affairs.csv", "POISSON;Lhs=affairs;Rhs=one,age;LCM;PTS=2$"},
    {31, "loglinear", "duration/lung.csv", "LOGLINEAR;Lhs=time;Rhs=one,age,sex;Model=Gamma$"},
    {18, "panel exponential mean", "duration/cbpp.csv",
     "LOGLINEAR;Lhs=incidenc;Rhs=one,period2,period3,period4;Model=Binomial;Trials=size;"
     "Pds=ngrp;Zib=one,size$"},
    {21, "panel count with support points", "count/pcount_points.csv",
     "POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2$"},
    {23, "underreporting with heterogeneity", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;Het$"},
    {23, "negbin with heterogeneity", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Het$"},
    {23, "zip with heterogeneity and rho", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP;Rh2=one,fem,ment;Het;Cor$"},
    {23, "zip tau form with heterogeneity", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP;Het$"},
    {23, "hurdle with heterogeneity", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Rh2=one,fem,ment;Het$"},
    {23, "logit underreporting", "count/biochem.csv",
     "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;Logit$"},
    {25, "count selection negbin", "count/endogenous_count.csv",
     "CREATE;dd=dc>0.5$\nPROBIT;Lhs=dd;Rhs=one,z1,z2;Hold$\n"
     "NEGBIN;Lhs=ycn;Rhs=one,x1;Selection;MLE$"},
    {25, "count treatment", "count/endogenous_count.csv",
     "CREATE;dd=dc>0.5$\nPOISSON;Lhs=yc;Rhs=one,x1,dd;Treatment=dd;Rh2=one,z1,z2$"},
    {25, "count incidental truncation", "count/endogenous_count.csv",
     "CREATE;dd=dc>0.5;yi=dd*yc$\nPROBIT;Lhs=dd;Rhs=one,z1,z2;Hold$\n"
     "POISSON;Lhs=yi;Rhs=one,x1;IncTrunc$"},
    {44, "NB-X", "count/biochem.csv",
     "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=NBX;Rh2=one,ment$"},
    {45, "fractional response", "duration/cbpp.csv",
     "CREATE;frac=incidenc/size$\nFRAC;Lhs=frac;Rhs=one,size,period4;Pds=ngrp$"},
    {41, "random-effects loglinear", "duration/simexp.csv", "LOGLINEAR;Lhs=y;Rhs=one,x;Pds=5;Rem$"},
    {28, "GARCH in mean", "timeseries/dax_returns_rows.csv",
     "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1,1)$"},
    {48, "LOWESS frontier lambda", "limited/ricefarms.csv",
     "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed;LOWESS$"},
    {61, "free parameters", "limited/affairs.csv",
     "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Rst=b1,b2,0,b4,b5$"},
    {30, "random parameters", "limited/affairs.csv",
     "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr;RPM;FCN=one(N),yrsmarr(N);Correlated;PTS=25;"
     "HALTON$"},
};

// One evaluation of the criterion of code at b (1-based), with or without its curvature.
struct Evaluation {
  bool ok = false;
  double F = 0.0;
  std::vector<double> g, H;
};

Evaluation Evaluate(int code, const std::vector<double>& b, const CriterionData& data,
                    bool curvature) {
  const int n = static_cast<int>(b.size()) - 1;
  Evaluation e;
  e.g.assign(static_cast<std::size_t>(n + 4), 0.0);
  e.H.assign(static_cast<std::size_t>((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(e.H)};
  EvaluateModelCriterion(code, {.curvature = curvature}, Vec1<const double>(b), out, data);
  e.F = out.F;
  e.ok = out.err == 0 && std::isfinite(e.F);
  return e;
}

// The difference step of a parameter: relative to its size, so that a small variance or a
// reciprocal is not stepped across a good part of its value.
double Step(double b) {
  return std::max(1e-5 * std::fabs(b), 1e-8);
}

// The central-difference gradient of F at b; false when a point could not be evaluated.
bool DifferenceGradient(int code, const std::vector<double>& b, const CriterionData& data,
                        std::vector<double>& gn) {
  const int n = static_cast<int>(b.size()) - 1;
  gn.assign(b.size(), 0.0);
  for (int k = 1; k <= n; ++k) {
    const double h = Step(b[static_cast<std::size_t>(k)]);
    std::vector<double> up = b, down = b;
    up[static_cast<std::size_t>(k)] += h;
    down[static_cast<std::size_t>(k)] -= h;
    const Evaluation a = Evaluate(code, up, data, false);
    const Evaluation c = Evaluate(code, down, data, false);
    if (!a.ok || !c.ok) return false;
    gn[static_cast<std::size_t>(k)] = (a.F - c.F) / (2.0 * h);
  }
  return true;
}

struct Finding {
  std::string where;
  std::string text;
};

class DerivativeCheck {
 public:
  static DerivativeCheck* active;

  explicit DerivativeCheck(const Fixture& f) : fixture_(f) {}

  // The fit reaches points of its own (Newton's iterations, the end of an optimiser run, the
  // curvature a driver asks for at its estimates). The derivatives are checked at the first
  // and at every stationary one (the estimates of each stage of a fit), each time also at a
  // point moved off it; at most four points in all.
  static void Observe(int code, Vec1<const double> b, const CriterionData& data) {
    if (active == nullptr || code != active->fixture_.code || active->calls_ >= 4) return;
    const int n = b.size();
    std::vector<double> at(b.base(), b.base() + n + 1);
    const Evaluation e = Evaluate(code, at, data, false);
    double norm = 0.0;
    for (int k = 1; k <= n; ++k) norm = std::max(norm, std::fabs(e.g[static_cast<std::size_t>(k)]));
    const bool stationary = e.ok && norm <= 1e-5 * (1.0 + std::fabs(e.F));
    if (active->calls_ > 0 && !stationary) return;
    ++active->calls_;
    const std::string call = " (point " + std::to_string(active->calls_) + ")";
    active->Check(at, data, "at the point the fit reached" + call, stationary);
    std::vector<double> moved = at;
    for (int k = 1; k <= n; ++k) {
      double& v = moved[static_cast<std::size_t>(k)];
      v += (k % 2 == 0 ? -1.0 : 1.0) * (v != 0.0 ? 0.02 * std::fabs(v) : 0.01);
    }
    active->Check(moved, data, "at a point moved off it" + call, false);
    // The criterion's own records as the driver left them: its evaluation at that point.
    (void)Evaluate(code, at, data, true);
  }

  bool checked() const { return calls_ > 0; }
  // Whether the Hessian was checked where the criterion's kind says it can be.
  bool hessian_checked() const {
    return Curvature() == CriterionCurvature::kOuterProducts || hessian_checks_ > 0;
  }
  const std::vector<Finding>& findings() const { return findings_; }

 private:
  CriterionCurvature Curvature() const {
    return fixture_.outer_products ? CriterionCurvature::kOuterProducts
                                   : DeclaredCurvature(fixture_.code);
  }
  void Fail(const std::string& where, const std::string& text) {
    findings_.push_back({where, text});
  }

  void Check(const std::vector<double>& b, const CriterionData& data, const std::string& where,
             bool stationary) {
    const int code = fixture_.code;
    const int n = static_cast<int>(b.size()) - 1;
    const Evaluation e = Evaluate(code, b, data, true);
    if (!e.ok) {
      Fail(where, "the criterion could not be evaluated");
      return;
    }
    std::vector<double> gn;
    if (!DifferenceGradient(code, b, data, gn)) {
      Fail(where, "a difference step could not be evaluated");
      return;
    }
    double scale = 0.0;
    for (int k = 1; k <= n; ++k)
      scale = std::max(scale, std::fabs(gn[static_cast<std::size_t>(k)]));
    for (int k = 1; k <= n; ++k) {
      const double ga = e.g[static_cast<std::size_t>(k)];
      const double gd = gn[static_cast<std::size_t>(k)];
      // 1e-4 of the component (or of the gradient's size), plus the rounding of F over the
      // difference step.
      const double bound = 1e-4 * std::max(std::fabs(gd), 1e-3 * scale) +
                           1e-12 * (1.0 + std::fabs(e.F)) / Step(b[static_cast<std::size_t>(k)]);
      if (!(std::fabs(ga - gd) <= bound)) {
        std::ostringstream s;
        s << "gradient of parameter " << k << ": analytic " << ga << ", differences " << gd;
        Fail(where, s.str());
      }
    }
    // Newton's matrix is the Hessian only where the gradient vanishes: at the estimates.
    const CriterionCurvature curvature = Curvature();
    if (curvature == CriterionCurvature::kOuterProducts ||
        (curvature == CriterionCurvature::kHessianAtEstimates && !stationary))
      return;
    ++hessian_checks_;
    // The Hessian's column k against the differences of the analytic gradient.
    double hscale = 0.0;
    for (int i = 1; i <= n; ++i) hscale = std::max(hscale, std::fabs(e.H[PackedIndex(i, i)]));
    for (int k = 1; k <= n; ++k) {
      const double h = Step(b[static_cast<std::size_t>(k)]);
      std::vector<double> up = b, down = b;
      up[static_cast<std::size_t>(k)] += h;
      down[static_cast<std::size_t>(k)] -= h;
      const Evaluation a = Evaluate(code, up, data, false);
      const Evaluation c = Evaluate(code, down, data, false);
      if (!a.ok || !c.ok) {
        Fail(where, "a difference step of the gradient could not be evaluated");
        return;
      }
      for (int i = 1; i <= n; ++i) {
        const double hd =
            (a.g[static_cast<std::size_t>(i)] - c.g[static_cast<std::size_t>(i)]) / (2.0 * h);
        const double ha = e.H[PackedIndex(std::max(i, k), std::min(i, k))];
        const double bound = 1e-4 * std::max(std::fabs(hd), 1e-4 * hscale);
        if (!(std::fabs(ha - hd) <= bound)) {
          std::ostringstream s;
          s << "Hessian element (" << i << "," << k << "): analytic " << ha << ", differences "
            << hd;
          Fail(where, s.str());
        }
      }
    }
  }

  Fixture fixture_;
  int calls_ = 0;
  int hessian_checks_ = 0;
  std::vector<Finding> findings_;
};

DerivativeCheck* DerivativeCheck::active = nullptr;

class CriterionDerivatives : public ::testing::TestWithParam<Fixture> {};

TEST_P(CriterionDerivatives, AnalyticDerivativesEqualCentralDifferences) {
  const Fixture& f = GetParam();
  RegressHarness h;
  RegressHarness::LoadCsv(f.data);
  DerivativeCheck check(f);
  DerivativeCheck::active = &check;
  ModelCriterionTable.observer = &DerivativeCheck::Observe;
  h.Run(f.commands);
  ModelCriterionTable.observer = nullptr;
  DerivativeCheck::active = nullptr;
  ASSERT_TRUE(check.checked()) << "code " << f.code << " (" << f.name
                               << "): the fixture never asked for the curvature\n"
                               << h.Dump();
  EXPECT_TRUE(check.hessian_checked()) << h.Dump() << "code " << f.code << " (" << f.name
                                       << "): the Hessian was never checked at the estimates";
  for (const Finding& x : check.findings())
    ADD_FAILURE() << "code " << f.code << " (" << f.name << ") " << x.where << ": " << x.text;
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredCriterion, CriterionDerivatives,
                         ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           // "conditional logit" -> ConditionalLogit
                           std::string id;
                           bool start = true;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
                               start = true;
                               continue;
                             }
                             id += start ? static_cast<char>(
                                               std::toupper(static_cast<unsigned char>(*c)))
                                         : *c;
                             start = false;
                           }
                           return id;
                         });

// Criteria that no command fits through yet (the LOGIT forms that will use them answer 890):
// their derivatives are checked against central differences on their own data in
// tests/engine/discrete/fixed_effects_logit_test.cpp. BLPL's GMM criterion (51) and the
// random-parameter user functions' likelihood (46) are checked the same way in
// tests/engine/mixed/blp_logit_test.cpp and user_random_parameters_test.cpp.
constexpr int kCheckedDirectly[] = {29, 46, 51, 53, 54};

// Every code the dispatch layer registers has a fixture above.
TEST(CriterionDerivativesCoverage, EveryRegisteredCodeHasAFixture) {
  InstallCommandRoutines();
  std::set<int> fixtures;
  for (const Fixture& f : kFixtures) fixtures.insert(f.code);
  for (const int code : kCheckedDirectly) fixtures.insert(code);
  for (int code = 1; code <= kModelCodeLimit; ++code)
    if (ModelCriterionTable.routine[static_cast<std::size_t>(code)] != nullptr)
      EXPECT_TRUE(fixtures.count(code) == 1)
          << "model code " << code << " (" << ModelCriterionRoutineName(code)
          << ") is registered without a derivative fixture";
}

}  // namespace
}  // namespace tbk::testing

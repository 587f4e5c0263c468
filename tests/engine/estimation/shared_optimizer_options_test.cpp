// The sub-commands of the shared optimiser (;Maxit=, ;Alg=, ;Output=, ;Tlg=, ;Tlf=, ;Tlb=,
// ;Start=, ;Rst=, ;Cml:) on every estimator that the optimiser runs: each is taken and
// carried to the optimiser, or refused with error 890 naming it where the family has no
// place for it. The restricted fits are checked against R, which refits each model with the
// restriction substituted (tests/oracle/estimation/make_shared_options_oracle.R,
// shared_options_reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

const Values& R(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/estimation/shared_options_reference.txt");
  static const Values none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

Values StandardErrors() {
  const Values V = RegressHarness::Matrix("VARB");
  const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  Values se;
  for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(std::max(V[i * k + i], 0.0)));
  return se;
}

// Relative to |want|, absolute below `floor`.
// The data sets: AER's Affairs with the dependent variables the models need, TravelMode,
// Grunfeld's panel and the mixture data of the latent class regression.
void Load(const std::string& data, RegressHarness& h) {
  if (data == "affairs") {
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(
        "CREATE;d=affairs>0;r0=rating-1;cell=1+(affairs>0)+(affairs>3);lage=log(age)"
        ";dur=yrsmarr$");
  } else if (data == "travel") {
    RegressHarness::LoadCsv("discrete/travelmode.csv");
  } else if (data == "grunfeld") {
    RegressHarness::LoadCsv("panel/grunfeld.csv");
  } else {
    RegressHarness::LoadCsv("linear/npreg.csv");
  }
  h.bridge_.Clear();
}

bool Refused(const std::vector<std::string>& errors, const std::string& code) {
  for (const std::string& e : errors)
    if (e.find(code) != std::string::npos) return true;
  return false;
}

struct VerbCase {
  const char* data;
  std::string command;  // without the final "$"
  std::string start, rst, cml;
  // The shared keys this estimator refuses for a reason of its own.
  std::set<std::string> refused;
};

// Every optimiser-estimated command with every shared sub-command: none ends in 890 or 999
// unless the family refuses that one by name.
TEST(SharedOptimizerOptions, EveryOptimizerVerbTakesTheSharedSubcommands) {
  const std::set<std::string> none;
  const std::vector<VerbCase> cases = {
      {"affairs", "PROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion", "0,0,0,0", "b1,b2,0,b4",
       "b(2)+b(3)=0", none},
      {"affairs", "LOGIT;Lhs=d;Rhs=one,age,yrsmarr,religion", "0,0,0,0", "b1,b2,0,b4",
       "b(2)+b(3)=0", none},
      {"affairs", "ORDERED;Lhs=r0;Rhs=one,age,yrsmarr", "2,0,0,1,2,3", "b1,0,b3,b4,b5,b6",
       "b(2)+b(3)=0", none},
      {"affairs", "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion", "5,0,0,-1,8", "b1,b2,0,b4,b5",
       "b(2)+b(3)=0", none},
      {"affairs", "TRUNCATION;Lhs=affairs;Rhs=one,age,yrsmarr,religion;Limits=0", "5,0,0,-1,4",
       "b1,b2,0,b4,b5", "b(2)+b(3)=0", none},
      {"affairs", "GROUPED;Lhs=cell;Rhs=one,age,yrsmarr,religion;Limits=.5,3.5", "1,0,0,-1,3",
       "b1,b2,0,b4,b5", "b(2)+b(3)=0", none},
      {"affairs", "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion", "1,0,0,0", "b1,b2,0,b4",
       "b(2)+b(3)=0", none},
      {"affairs", "NEGBIN;Lhs=affairs;Rhs=one,age,yrsmarr,religion", "1,0,0,0,4", "b1,b2,0,b4,b5",
       "b(2)+b(3)=0", none},
      {"affairs", "SURVIVAL;Lhs=dur,d;Rhs=one,age;Model=Weibull", "2,0,1", "b1,0,b3", "b(1)+b(2)=2",
       none},
      {"affairs", "SURVIVAL;Lhs=dur,d;Rhs=age,religion", "0,0", "b1,0", "b(1)+b(2)=0", none},
      {"affairs", "BOXCOX;Lhs=age;Rhs=one,yrsmarr;Lambda=1;MLE", "0.005,1.4,-.6,.0004",
       "b1,b0,0.5,s2", "b(3)=-.5", none},
      {"affairs", "REGRESS;Lhs=lage;Rhs=one,yrsmarr,religion;Model=Logistic", "3,0,0,.2",
       "b1,b2,0,b4", "b(2)+b(3)=0", none},
      {"npreg", "REGRESS;Lhs=yn;Rhs=one,x;Seq", "30,0.5,0.1,0,5,0.3,0", "b1,b2,b3,b4,b5,b6,0",
       "b(7)=0", none},
      {"grunfeld", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE",
       ".1,.3,-50,.0004,2", "0.1,bc,b0,t,r", "b(1)+b(2)=.4", none},
      {"travel", "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait", "0,0,0,0,0",
       "0,b2,b3,b4,b5", "b(1)-b(2)=0", none},
      // The user-function estimators need ;Start= always and fix their parameters by ;Fix=;
      // they take no ;Rst= or ;Cml:.
      {"affairs", "MINIMIZE;Fcn=(a-1)^2+(c-2)^2;Labels=a,c;Start=0,0", "", "", "", {"Rst", "Cml"}},
      {"affairs", "NLSQ;Lhs=lage;Fcn=a+c*yrsmarr;Labels=a,c;Start=3,0", "", "", "", {"Rst", "Cml"}},
  };
  const struct {
    const char* name;
    std::string VerbCase::*value;  // nullptr: the fixed text below
    const char* text;
  } options[] = {
      {"Maxit", nullptr, ";Maxit=60"},        {"Alg", nullptr, ";Alg=BFGS"},
      {"Output", nullptr, ";Output=1"},       {"Tlg", nullptr, ";Tlg=1e-5"},
      {"Tlf", nullptr, ";Tlf=1e-9"},          {"Tlb", nullptr, ";Tlb=1e-7"},
      {"Start", &VerbCase::start, ";Start="}, {"Rst", &VerbCase::rst, ";Rst="},
      {"Cml", &VerbCase::cml, ";Cml:"},
  };
  RegressHarness h;
  for (const VerbCase& c : cases) {
    Load(c.data, h);
    for (const auto& o : options) {
      std::string option = o.text;
      if (o.value != nullptr) {
        const std::string& v = c.*o.value;
        if (v.empty() && c.refused.count(o.name) == 0) continue;
        option += v.empty() ? "0" : v;
      }
      const std::string command = c.command + option + "$";
      SCOPED_TRACE(command);
      h.bridge_.Clear();
      h.Run(command);
      const std::vector<std::string> errors = h.Errors();
      EXPECT_FALSE(Refused(errors, "999")) << h.Dump();
      if (c.refused.count(o.name) != 0) {
        EXPECT_TRUE(Refused(errors, "890")) << h.Dump();
        EXPECT_TRUE(h.Has(std::string(";") + o.name)) << h.Dump();
      } else {
        EXPECT_FALSE(Refused(errors, "890")) << h.Dump();
      }
    }
  }
}

// The options take effect: ;Maxit=0 leaves the ;Start= values as the estimates, ;Rst= holds a
// parameter at its value with no variance, ;Output=1 shows the convergence tests, and
// SURVIVAL's ;Maxit= limits its iterations.
TEST(SharedOptimizerOptions, StartRestrictionsAndDisplayReachTheOptimizer) {
  RegressHarness h;
  const struct {
    const char* data;
    std::string command;
    std::string start;
    Values estimates;  // B after ;Start= and ;Maxit=0 (as reported)
    int fixed;         // the parameter that ;Rst= fixes at 0, 0-based
    std::string rst;
  } cases[] = {
      {"affairs",
       "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion",
       ";Start=5,.1,.2,-1,8",
       {5, .1, .2, -1, 8},
       2,
       ";Rst=b1,b2,0,b4,b5"},
      {"affairs",
       "POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion",
       ";Start=1,-.01,.05,-.3",
       {1, -.01, .05, -.3},
       2,
       ";Rst=b1,b2,0,b4"},
      {"affairs",
       "NEGBIN;Lhs=affairs;Rhs=one,age,yrsmarr,religion",
       ";Start=2,0,.1,-.4,4",
       {2, 0, .1, -.4, 4},
       2,
       ";Rst=b1,b2,0,b4,b5"},
      {"travel",
       "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait",
       ";Start=0,-.1,5,4,3",
       {0, -.1, 5, 4, 3},
       0,
       ";Rst=0,b2,b3,b4,b5"},
      // (The Box-Cox start values replace the ;Lambda= start; lambda fixed at 0 is the log.)
      {"affairs",
       "BOXCOX;Lhs=age;Rhs=yrsmarr,one;Lambda=1;MLE",
       ";Start=.005,1.3,-.5,.0004",
       {.005, 1.3, -.5, .0004},
       2,
       ";Rst=b1,b0,0,s2"},
      {"grunfeld",
       "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE",
       ";Start=.1,.3,-50,.0004,2",
       {.1, .3, -50, .0004, 2},
       0,
       ";Rst=0,bc,b0,t,r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Load(c.data, h);
    // (POISSON warns with 136 that its Newton iterations did not converge; NEGBIN's null
    // model may end with 805: neither is a refusal.)
    h.Run(c.command + c.start + ";Maxit=0$");
    EXPECT_FALSE(Refused(h.Errors(), "890")) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), c.estimates, RelativeOrAbsolute(1e-9), "start values");
    h.bridge_.Clear();
    h.Run(c.command + c.rst + "$");
    EXPECT_FALSE(Refused(h.Errors(), "890")) << h.Dump();
    const Values b = RegressHarness::Matrix("B");
    const Values se = StandardErrors();
    ASSERT_EQ(b.size(), c.estimates.size());
    EXPECT_EQ(b[static_cast<std::size_t>(c.fixed)], 0.0);
    EXPECT_EQ(se[static_cast<std::size_t>(c.fixed)], 0.0);
    EXPECT_GT(se[static_cast<std::size_t>(c.fixed) + 1], 0.0);
    h.bridge_.Clear();
    h.Run(c.command + ";Output=1$");
    EXPECT_TRUE(h.Has("Convergence criteria at iteration")) << h.Dump();
  }
  // ;Cml: takes the place of a ;Rst= list: the list is not read (b2 stays free, b3 is 0).
  Load("affairs", h);
  h.bridge_.Clear();
  h.Run("PROBIT;Lhs=d;Rhs=one,age,yrsmarr;Rst=b1,0,b3;Cml:b(3)=0$");
  EXPECT_FALSE(Refused(h.Errors(), "890")) << h.Dump();
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NE(b[1], 0.0);
  EXPECT_NEAR(b[2], 0.0, 1e-12);
}

// Records the header of every iteration display: the optimiser's method and its limit.
class IterationDisplayBridge : public RecordingBridge {
 public:
  void BeginIterationDisplay(std::string_view header) override { headers.emplace_back(header); }
  std::vector<std::string> headers;
};

// The estimators with a method or a limit of their own take the command's ;Alg= and ;Maxit=
// instead: the optimiser announces the method and the limit it runs with.
TEST(SharedOptimizerOptions, AlgAndMaxitOverrideTheEstimatorsOwnChoice) {
  RegressHarness h;
  const struct {
    const char* data;
    std::string command;
    const char* header;  // of the last iteration display
  } cases[] = {
      {"affairs", "BURR;Lhs=d;Rhs=one,age,yrsmarr$", "  BFGS, max=100"},
      {"affairs", "BURR;Lhs=d;Rhs=one,age,yrsmarr;Alg=DFP;Maxit=40$", " D/F/P, max=40"},
      {"affairs", "REGRESS;Lhs=lage;Rhs=one,yrsmarr;Model=Logistic$", "NEWTON, max=100"},
      {"affairs", "REGRESS;Lhs=lage;Rhs=one,yrsmarr;Model=Logistic;Alg=BFGS$", "  BFGS, max=100"},
      {"affairs", "BOXCOX;Lhs=age;Rhs=one,yrsmarr;Lambda=1;MLE;Alg=BFGS;Maxit=30$",
       "  BFGS, max=30"},
      {"grunfeld", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE$",
       "NEWTON, max=500"},
      {"grunfeld", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE;Maxit=20$",
       "NEWTON, max=20"},
      // SURVIVAL keeps its ;Maxit= apart; the optimiser's limit follows it.
      {"affairs", "SURVIVAL;Lhs=dur,d;Rhs=one,age;Model=Weibull;Maxit=7$", "  BFGS, max=7"},
      {"affairs", "SURVIVAL;Lhs=dur,d;Rhs=age,religion;Maxit=9$", "NEWTON, max=9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Load(c.data, h);
    IterationDisplayBridge display;
    h.Run(c.command);
    ASSERT_FALSE(display.headers.empty());
    EXPECT_EQ(display.headers.back(), c.header);
  }
}

// The restricted fits against R: a fixed coefficient (away from 0), two equal coefficients, a
// linear restriction with a nonzero right-hand side and a fixed sigma for TOBIT (stated in
// (b, sigma) as reported); a fixed coefficient and a linear restriction for POISSON; alpha and a
// coefficient fixed for NEGBIN; a fixed coefficient for VOSKAR; for BOXCOX lambda fixed, a
// slope fixed with lambda estimated, and a linear restriction; for the random-effects regression
// a fixed coefficient, a linear restriction and s2u/s2e fixed (in the table's form).
TEST(SharedOptimizerOptions, RestrictedFitsMatchR) {
  RegressHarness h;
  const std::string tobit = "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating";
  const std::string count = ";Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating";
  const std::string boxcox = "BOXCOX;Lhs=age;Rhs=yrsmarr,religion,one;Lambda=1;MLE";
  const std::string random = "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE";
  const struct {
    const char* data;
    std::string command;
    const char* key;
    double tol;
    double floor = 1.0;  // below it the tolerance is absolute
  } cases[] = {
      {"affairs", tobit + ";Rst=b0,b1,b2,-1.5,b4,b5,sg$", "tobit.fixed", 1e-5},
      {"affairs", tobit + ";Rst=b0,bk,bk,b3,b4,b5,sg$", "tobit.equal", 1e-5},
      {"affairs", tobit + ";Cml:b(5)+b(6)=-2$", "tobit.cml", 1e-5},
      {"affairs", tobit + ";Rst=b0,b1,b2,b3,b4,b5,9$", "tobit.sigma", 1e-5},
      {"affairs", "POISSON" + count + ";Cml:b(4)=-.4,b(5)+b(6)=-.5$", "poisson", 1e-6},
      // (The count models' search stops within about 1e-5 of the maximum log-likelihood.)
      {"affairs", "NEGBIN" + count + ";Rst=b0,0,b2,b3,b4,b5,4$", "negbin", 5e-4},
      {"travel",
       "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Rst=-.01,b2,b3,b4,b5$",
       "voskar", 1e-5},
      // (Their small parameters, s2 and 1/s2e near 4e-4, are compared relatively.)
      {"affairs", boxcox + ";Rst=b1,b2,b0,0.5,s2$", "boxcox.lambda", 5e-6, 1e-12},
      {"affairs", boxcox + ";Rst=0.01,b2,b0,l,s2$", "boxcox.fixed", 5e-6, 1e-12},
      {"affairs", boxcox + ";Cml:b(1)+b(2)=0$", "boxcox.cml", 5e-6, 1e-12},
      {"grunfeld", random + ";Rst=0.1,bc,b0,t,r$", "re.fixed", 1e-6, 1e-12},
      {"grunfeld", random + ";Cml:b(1)+b(2)=.4$", "re.cml", 1e-6, 1e-12},
      {"grunfeld", random + ";Rst=bv,bc,b0,t,2$", "re.ratio", 1e-6, 1e-12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Load(c.data, h);
    h.Run(c.command);
    // (NEGBIN's two-parameter null model may end its five iterations with 805 on its own.)
    ASSERT_FALSE(Refused(h.Errors(), "890")) << h.Dump();
    const std::string key = c.key;
    ExpectClose(RegressHarness::Matrix("B"), R(key + ".b"), {.relative = c.tol, .floor = c.floor},
                "b");
    ExpectClose(StandardErrors(), R(key + ".se"), {.relative = 10.0 * c.tol, .floor = c.floor},
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R(key + ".logl")[0], 1e-6 * 1000.0);
  }
}

// GLIM;Model=LOGI, BURR and ARCT are LOGIT and its Scobit and arctangent forms. (On these data
// the Scobit maximum lies at the limit alpha -> 0, beyond the search's reach: both commands
// stop with warning 1236 at the same point.)
TEST(SharedOptimizerOptions, GlimNamesTheLogitForms) {
  RegressHarness h;
  Load("affairs", h);
  const struct {
    const char* glim;
    const char* verb;
  } cases[] = {
      {"GLIM;Lhs=d;Rhs=one,age,yrsmarr,religion;Model=Logit$",
       "LOGIT;Lhs=d;Rhs=one,age,yrsmarr,religion$"},
      {"GLIM;Lhs=d;Rhs=one,age,yrsmarr;Model=Burr$", "BURR;Lhs=d;Rhs=one,age,yrsmarr$"},
      {"GLIM;Lhs=d;Rhs=one,age,yrsmarr;Model=Arctan$", "ARCT;Lhs=d;Rhs=one,age,yrsmarr$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glim);
    h.bridge_.Clear();
    h.Run(c.verb);
    ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
    const Values b = RegressHarness::Matrix("B"), se = StandardErrors();
    const double logl = RegressHarness::Scalar("LOGL");
    const double exitcode = RegressHarness::Scalar("EXITCODE");
    h.bridge_.Clear();
    h.Run(c.glim);
    ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), exitcode);
    ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-12), "b");
    ExpectClose(StandardErrors(), se, RelativeOrAbsolute(1e-12), "se");
    EXPECT_EQ(RegressHarness::Scalar("LOGL"), logl);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// ;2Step=NAME: the Murphy-Topel covariance of a second step whose regressors include NAME,
// generated from the held first step, on AER's PSID1976. The references are built in R from
// the analytic scores of both steps (tests/oracle/limited/make_two_step_oracle.R; the tobit's
// own covariance there comes from numDeriv's Hessian): one case per held kind (probit, logit,
// count, regression) and per second-step family (probit, logit, Poisson, regression, tobit).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Fits a held first step, then second-step models that carry its generated variable and ;2Step=,
// and compares coefficients and corrected covariances with values computed in R. The ;Hold command
// has to run before the second step in the same data, because the correction needs a held
// equation. Results are read back through static accessors as B and VARB, so they are checked
// right after the model that stored them. The later tests cover the printed notices and the
// commands that are refused.
std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/two_step_reference.txt");
}

// A held equation and the variable it supplies to the second step. The key is the first half of a
// reference key: probit followed by tobit reads probit.tobit.b and probit.tobit.V.
struct FirstStep {
  const char* key;
  const char* hold;
  const char* generated;
};
// Each equation contains age and faminc, which none of the second steps include, so the generated
// fit is not an exact linear combination of one and educ.
constexpr FirstStep kFirstSteps[] = {
    {"probit", "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$", "pprob"},
    {"logit", "LOGIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$", "plogit"},
    {"count", "POISSON;Lhs=kids618;Rhs=one,age,educ,faminc;Hold$", "pcount"},
    {"reg", "REGRESS;Lhs=educ;Rhs=one,age,faminc;Hold$", "pfit"},
};

struct SecondStep {
  const char* key;
  const char* command;  // the generated variable's name follows
  // Applies to the covariance alone; B is held to 1e-6 for each model. The tobit gets 1e-6 here
  // because its reference rests on a numerical Hessian.
  double tolerance;
};
constexpr SecondStep kSecondSteps[] = {
    {"probit", "PROBIT;Lhs=city;Rhs=one,educ,", 1e-7},
    {"logit", "LOGIT;Lhs=city;Rhs=one,educ,", 1e-7},
    {"poisson", "POISSON;Lhs=kids618;Rhs=one,educ,", 1e-7},
    {"regress", "REGRESS;Lhs=hours;Rhs=one,educ,", 1e-7},
    {"tobit", "TOBIT;Lhs=hours;Rhs=one,educ,", 1e-6},
};

TEST(TwoStepCovariance, MatchesMurphyTopelFromRForEveryFirstAndSecondStep) {
  const auto ref = Reference();
  for (const FirstStep& f : kFirstSteps) {
    // One harness serves a first step and all its second steps, so the hold must survive each
    // second step without being run again.
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    h.Run(f.hold);
    ASSERT_TRUE(h.Errors().empty()) << f.key << "\n" << h.Dump();
    for (const SecondStep& s : kSecondSteps) {
      const std::string key = std::string(f.key) + "." + s.key;
      const std::string name = f.generated;
      // For probit after probit this gives PROBIT;Lhs=city;Rhs=one,educ,pprob;2Step=pprob$, so the
      // name is both the last regressor and the argument of ;2Step.
      h.Run(std::string(s.command) + name + ";2Step=" + name + "$");
      ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
      ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                  key + " B");
      ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".V"),
                  Tolerance{.relative = s.tolerance, .floor_of_largest = 1.0}, key + " VARB");
      // A second finish finds nothing pending and leaves a covariance as it is.
      std::vector<double> V(10, 1.0);
      // A false result means no correction was waiting. The comparison covers all ten values, one
      // more than a 3 by 3 matrix holds, so a write just past the matrix would show too.
      EXPECT_FALSE(FinishFirstStepScores(V.data(), 3)) << key;
      EXPECT_EQ(V, std::vector<double>(10, 1.0)) << key;
    }
  }
}

// The negative binomial (NB2, in b and alpha) and a three-outcome multinomial logit as second
// steps after the held probit (tests/oracle/limited/make_two_step_more_oracle.R).
TEST(TwoStepCovariance, NegativeBinomialAndMultinomialLogitSecondSteps) {
  const auto ref = ReadReference("tests/oracle/limited/two_step_more_reference.txt");
  struct Case {
    const char* key;
    const char* command;
    double tolerance;
  };
  // Min(kids618,2) folds the larger counts into one class: 0, 1 and 2 stay as they are and 5
  // becomes 2, which gives the three outcomes.
  const Case cases[] = {
      {"negbin", "NEGBIN;Lhs=kids618;Rhs=one,educ,pprob;2Step=pprob$", 1e-6},
      {"mlogit", "CREATE;k3=Min(kids618,2)$\r\nLOGIT;Lhs=k3;Rhs=one,educ,pprob;2Step=pprob$", 1e-7},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    h.Run("PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$");
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                key + " B");
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".V"),
                Tolerance{.relative = c.tolerance, .floor_of_largest = 1.0}, key + " VARB");
  }
}

TEST(TwoStepCovariance, HeaderAndBoxNameTheCorrection) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/psid1976.csv");
  h.Run("PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$");
  h.Run("PROBIT;Lhs=city;Rhs=one,educ,pprob;2Step=pprob$");
  EXPECT_TRUE(h.Has("Murphy/Topel 2Step VC matrix:P=   PPROB")) << h.Dump();
  h.Run("REGRESS;Lhs=hours;Rhs=one,educ,pprob;2Step=pprob$");
  // The regression prints a different sentence from the probit, so the probit's earlier notice
  // cannot satisfy this check.
  EXPECT_TRUE(h.Has("Covariance matrix corrected for two step using M&T")) << h.Dump();
  // The next model without the key has no correction.
  h.Run("PROBIT;Lhs=city;Rhs=one,educ,pprob$");
  // The flag is tested instead of the text, since the two corrected runs in this harness have
  // already printed their notices.
  EXPECT_FALSE(FirstStepCorrectionOn());
}

TEST(TwoStepCovariance, BadNameOrFirstStepGives320AndNoCorrection) {
  struct Case {
    const char* what;
    const char* before;
    const char* command;
  };
  const Case cases[] = {
      {"ONE", "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$",
       "PROBIT;Lhs=city;Rhs=one,educ,pprob;2Step=one$"},
      {"not a regressor", "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$",
       "PROBIT;Lhs=city;Rhs=one,educ,pprob;2Step=age$"},
      {"no such variable", "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$",
       "REGRESS;Lhs=hours;Rhs=one,educ,pprob;2Step=nothere$"},
      {"nothing held", "", "PROBIT;Lhs=city;Rhs=one,educ,pprob;2Step=pprob$"},
      {"a partial-observability hold",
       "PROBIT;Lhs=part;Rhs=one,educ,kids5;Rh2=one,age,faminc;Hold$",
       "PROBIT;Lhs=city;Rhs=one,educ,pprob;2Step=pprob$"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    // The held record is a global outside the harness. Clearing it gives the "nothing held" case
    // an empty start whatever the earlier cases held.
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    if (*c.before != '\0') h.Run(c.before);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(320, ";2Step=NAME. Is NAME OK? Preceded by Probit or Logit?"))
        << c.what << "\n"
        << h.Dump();
    EXPECT_FALSE(FirstStepCorrectionOn()) << c.what;
    EXPECT_FALSE(h.Has("Murphy/Topel")) << c.what;
  }
}

TEST(TwoStepCovariance, FormsWithoutTheCorrectionAnswer890) {
  // The first step and the name are valid in each command, so the refusal comes from the form of
  // the second step: a second equation, NB1, instruments or truncation. That is why the code is
  // 890 and not 320.
  const char* commands[] = {
      "PROBIT;Lhs=city;Rhs=one,educ,pprob;Rh2=one,age;2Step=pprob$",
      "NEGBIN;Lhs=kids618;Rhs=one,educ,pprob;Model=NB1;2Step=pprob$",
      "REGRESS;Lhs=hours;Rhs=one,educ,pprob;Inst=one,educ,age;2Step=pprob$",
      "TRUNCATION;Lhs=hours;Rhs=one,educ,pprob;2Step=pprob$",
  };
  for (const char* command : commands) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    h.Run("PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$");
    h.Run(command);
    EXPECT_TRUE(h.HasError(890, "2Step")) << command << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// The stored model's function forms the main index and hands it to the routine registered for
// the set-up's fitted function: a function with no routine is not available and answers err 1
// with the result untouched, a missing regressor answers 999 before any routine runs, and a
// value that is not finite is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/userfunc/stored_model_function.h"

namespace tbk {
namespace TBK_TEST_FILE {

class FittedFunctionDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFittedFunctionTable();
    ResetPartialsModelSetup();
    MissingValueCode = -999.0;
    CurrentObservation[1] = 1.0;
    CurrentObservation[2] = 2.0;
    PartialsModelSetupRecord& s = PartialsModelSetup;
    s.set_fitted_function(FittedFunction::kProbit);
    s.K = s.K1 = 2;
    s.codes[1] = 1;
    s.codes[2] = 2;
  }
  void TearDown() override {
    ClearFittedFunctionTable();
    ResetPartialsModelSetup();
  }
  // The function at b = (0.5, 0.25): xb = 1.
  double Evaluate(int& err) {
    const double b[] = {0.0, 0.5, 0.25};
    double r = -7.0;
    err = -1;
    ComputeStoredModelFunction(r, b, err);
    return r;
  }
};

TEST_F(FittedFunctionDispatchTest, RoutineOfTheFittedFunctionGetsTheMainIndex) {
  int err = 0;
  EXPECT_FALSE(StoredModelFunctionAvailable(3));
  EXPECT_EQ(Evaluate(err), -7.0);
  EXPECT_EQ(err, 1);

  RegisterFittedFunction(FittedFunction::kProbit, [](const PartialsModelSetupRecord& s,
                                                     const double* b, double xb, double& v) {
    v = 10.0 * xb + b[s.K];  // 10 + 0.25
    return 0;
  });
  EXPECT_TRUE(StoredModelFunctionAvailable(3));
  EXPECT_FALSE(StoredModelFunctionAvailable(5));
  EXPECT_EQ(Evaluate(err), 10.25);
  EXPECT_EQ(err, 0);

  CurrentObservation[2] = MissingValueCode;
  EXPECT_EQ(Evaluate(err), -7.0);
  EXPECT_EQ(err, 999);

  // Another function's routine is not called; an unknown or stored-less type word has none.
  PartialsModelSetup.set_fitted_function(FittedFunction::kLogit);
  CurrentObservation[2] = 2.0;
  EXPECT_EQ(Evaluate(err), -7.0);
  EXPECT_EQ(err, 1);
  for (int type : {0, -2, 99, 5000}) EXPECT_FALSE(StoredModelFunctionAvailable(type)) << type;
}

TEST_F(FittedFunctionDispatchTest, RoutineErrorsAndValuesThatAreNotFiniteLeaveTheResult) {
  RegisterFittedFunction(FittedFunction::kProbit,
                         [](const PartialsModelSetupRecord&, const double*, double, double& v) {
                           v = std::numeric_limits<double>::infinity();
                           return 0;
                         });
  int err = 0;
  EXPECT_EQ(Evaluate(err), -7.0);
  EXPECT_EQ(err, 1);
  RegisterFittedFunction(FittedFunction::kProbit,
                         [](const PartialsModelSetupRecord&, const double*, double, double& v) {
                           v = 1.0;
                           return kFittedMissing;
                         });
  EXPECT_EQ(Evaluate(err), -7.0);
  EXPECT_EQ(err, 999);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// The kernel's operations for one value and over a block of rows (see expression_blocks.h).
// Each operation is written once, as a template on the language and the operation; the
// one-value forms and the loops instantiate the same template, so a row's value is the same
// whichever road computes it. The loops are picked from tables before the rows are walked.
#include "fsrc/transform/expression_blocks.h"

#include <array>
#include <cstddef>
#include <numbers>
#include <utility>

#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/transforms.h"

namespace tbk {

namespace {

using expr_detail::CombineOne;

constexpr std::size_t kFunctions = static_cast<std::size_t>(ExprFunction::kCount);
constexpr std::size_t kOperators = static_cast<std::size_t>(ExprOp::kEndCommand) + 1;

// ---------------------------------------------------------------- the functions

// The normal functions of CREATE: Mills ratios and truncated variances from the density and
// the distribution at x itself.
template <ExprFunction F>
int CreateNormal(double& x) {
  const double a = x;
  if constexpr (F == ExprFunction::kN01) {
    x = NormalPdf(a);
  } else if constexpr (F == ExprFunction::kLmm) {
    x = -NormalPdf(a) / NormalCdf(a);
  } else if constexpr (F == ExprFunction::kLmp) {
    x = NormalPdf(a) / NormalCdf(-a);
  } else if constexpr (F == ExprFunction::kTvm) {
    const double m = -NormalPdf(a) / NormalCdf(a);
    x = 1 - (m - a) * m;
  } else {
    const double m = NormalPdf(a) / NormalCdf(-a);
    x = 1 - (m - a) * m;
  }
  return 0;
}

// The same functions in a user function: from NormalCdfPdfMills at the bounded argument.
template <ExprFunction F>
int UserNormal(double& x) {
  double pdf = 0.0;
  double lambda0 = 0.0;
  double lambda1 = 0.0;
  NormalCdfPdfMills(x, pdf, lambda0, lambda1);
  const double z = std::clamp(x, kNormalLowerLimit, kNormalUpperLimit);
  if constexpr (F == ExprFunction::kN01) x = pdf;
  if constexpr (F == ExprFunction::kLmm) x = -lambda1;
  if constexpr (F == ExprFunction::kLmp) x = -lambda0;
  // The variances of the normal truncated above (TVM) and below (TVP) at x.
  if constexpr (F == ExprFunction::kTvm) x = 1.0 - (-lambda1) * (-lambda1 - z);
  if constexpr (F == ExprFunction::kTvp) x = 1.0 - (-lambda0) * (-lambda0 - z);
  return 0;
}

// The inverse hyperbolic functions and their derivatives: CREATE gives 0 outside the domain
// of ACH and of the derivatives of ACH and ATH (its ATH itself has the guard of its own
// formula), a user function fails there.
template <ExprLanguage L, ExprFunction F>
int InverseHyperbolic(double& x) {
  double d = 0.0;
  int status = 0;
  double v = 0.0;
  constexpr bool value = F == ExprFunction::kAsh || F == ExprFunction::kAch;
  if constexpr (F == ExprFunction::kAsh || F == ExprFunction::kAs1) v = Arcsinh(x, d, status);
  if constexpr (F == ExprFunction::kAch || F == ExprFunction::kAc1) v = Arccosh(x, d, status);
  if constexpr (F == ExprFunction::kAth || F == ExprFunction::kAt1) v = Arctanh(x, d, status);
  if constexpr (L == ExprLanguage::kCreate) {
    if constexpr (F == ExprFunction::kAsh || F == ExprFunction::kAs1)
      x = F == ExprFunction::kAsh ? v : d;
    else
      x = status != 0 ? 0.0 : (value ? v : d);
    return 0;
  } else {
    if (status != 0) return kExprBadParameter;
    x = value || F == ExprFunction::kAth ? v : d;
    return 0;
  }
}

template <ExprFunction F>
int Hyperbolic(double& x) {
  double d = 0.0;
  double v = 0.0;
  if constexpr (F == ExprFunction::kHsn || F == ExprFunction::kHs1) v = Sinh(x, d);
  if constexpr (F == ExprFunction::kHcs || F == ExprFunction::kHc1) v = Cosh(x, d);
  if constexpr (F == ExprFunction::kHtn || F == ExprFunction::kHt1) v = TanhWithDerivative(x, d);
  x = F == ExprFunction::kHsn || F == ExprFunction::kHcs || F == ExprFunction::kHtn ? v : d;
  return 0;
}

// Digamma and trigamma: CREATE keeps GMA's upper guard and takes both from one routine.
// Below 1e-5 every language takes them from Digamma and Trigamma.
template <ExprLanguage L, ExprFunction F>
int Polygamma(double& x) {
  if (x <= 0.0) return kExprGammaNegative;
  if constexpr (L == ExprLanguage::kCreate)
    if (x > kCreateGuards.gamma_upper) return kExprGammaOverflow;
  if (x < kSmallPolygammaArgument) {
    // Where the series routine flags its guard and answers 0: the true values.
    x = F == ExprFunction::kPsi ? Digamma(x) : Trigamma(x);
    return 0;
  }
  if constexpr (L != ExprLanguage::kCreate && F == ExprFunction::kPsi) {
    x = Digamma(x);
  } else {
    double gamma = 0.0;
    double psi = 0.0;
    double psi1 = 0.0;
    int flag = -1;
    DigammaTrigamma(x, gamma, psi, psi1, flag);
    x = F == ExprFunction::kPsi ? psi : psi1;
  }
  return 0;
}

// f(x) for function F of the table in language L.
template <ExprLanguage L, ExprFunction F>
int FunctionOne(double& x) {
  constexpr const ExpressionGuards& g = GuardsOf(L);
  constexpr bool create = L == ExprLanguage::kCreate;
  using enum ExprFunction;
  if constexpr (F == kLog) {
    if (x <= 0.0) return kExprLogMinus;
    x = std::log(x);
  } else if constexpr (F == kExp) {
    if (x > g.exp_upper) return kExprExpOverflow;
    if constexpr (g.exp_floored) {
      x = std::exp(std::max(x, g.exp_lower));
    } else {
      if (x < g.exp_lower) return kExprExpOverflow;
      x = std::exp(x);
    }
  } else if constexpr (F == kGma || F == kLgm) {
    if (x <= 0.0) return kExprGammaNegative;
    if constexpr (F == kGma) {
      if (x > g.gamma_upper) return kExprGammaOverflow;
      x = std::exp(LogGamma(x));
    } else {
      x = LogGamma(x);
    }
  } else if constexpr (F == kPhi) {
    x = NormalCdf(x);
  } else if constexpr (F == kN01 || F == kLmm || F == kLmp || F == kTvm || F == kTvp) {
    return create ? CreateNormal<F>(x) : UserNormal<F>(x);
  } else if constexpr (F == kLgt) {
    if (!(x > 0.0 && x < 1.0)) return kExprProbabilityRange;
    x = std::log(x / (1.0 - x));
  } else if constexpr (F == kLgp || F == kLgd) {
    constexpr double s = g.logistic_saturation;
    const double p = x > s ? 1.0 : x < -s ? 0.0 : 1.0 / (1.0 + std::exp(-x));
    x = F == kLgp ? p : p * (1.0 - p);
  } else if constexpr (F == kPsi || F == kPsp) {
    return Polygamma<L, F>(x);
  } else if constexpr (F == kSqr) {
    // CREATE's square root stops below 0, a user function's at 0 and below.
    if (create ? x < 0.0 : x <= 0.0) return create ? kExprSqrMinus : kExprLogMinus;
    x = std::sqrt(x);
  } else if constexpr (F == kSin) {
    x = std::sin(x);
  } else if constexpr (F == kCos) {
    x = std::cos(x);
  } else if constexpr (F == kAtn) {
    x = std::atan(x);
  } else if constexpr (F == kAbs) {
    x = std::fabs(x);
  } else if constexpr (F == kSgn) {
    x = x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0;
  } else if constexpr (F == kInp) {
    if (!(x > 0.0 && x < 1.0)) return kExprProbabilityRange;
    if constexpr (create) {  // the density at the quantile
      double z = 0.0;
      double pdf = 0.0;
      int status = 0;
      InverseNormalCdf(x, z, pdf, status);
      x = NormalPdf(z);
    } else {
      x = InverseNormalCdfRefined(x);
    }
  } else if constexpr (F == kAth && create) {
    if (std::fabs(x) >= 1) return kExprBadParameter;
    x = 0.5 * std::log((1 + x) / (1 - x));
  } else if constexpr (F == kAsh || F == kAch || F == kAth || F == kAs1 || F == kAc1 || F == kAt1) {
    return InverseHyperbolic<L, F>(x);
  } else if constexpr (F == kHsn || F == kHcs || F == kHtn || F == kHs1 || F == kHc1 || F == kHt1) {
    return Hyperbolic<F>(x);
  } else if constexpr (F == kErf) {
    x = 2.0 * NormalCdf(std::numbers::sqrt2 * x) - 1.0;
  } else if constexpr (F == kErc) {
    if constexpr (create)
      x = 2.0 * NormalCdf(-x * std::numbers::sqrt2);
    else
      x = 2.0 * (1.0 - NormalCdf(std::numbers::sqrt2 * x));
  } else {
    return kExprBadValue;
  }
  return 0;
}

template <ExprLanguage L, ExprFunction F>
void FunctionLoop(double* x, int n, int* kind) {
  for (int i = 0; i < n; ++i) {
    if (kind[i] != 0) continue;
    const int e = FunctionOne<L, F>(x[i]);
    if (e != 0) {
      kind[i] = e;
      x[i] = 0.0;
    }
  }
}

using FunctionOneRoutine = int (*)(double&);
using FunctionLoopRoutine = void (*)(double*, int, int*);

template <ExprLanguage L, std::size_t... F>
constexpr std::array<FunctionOneRoutine, kFunctions> FunctionOnes(std::index_sequence<F...>) {
  return {&FunctionOne<L, static_cast<ExprFunction>(F)>...};
}
template <ExprLanguage L, std::size_t... F>
constexpr std::array<FunctionLoopRoutine, kFunctions> FunctionLoops(std::index_sequence<F...>) {
  return {&FunctionLoop<L, static_cast<ExprFunction>(F)>...};
}

constexpr auto kCreateFunctionOnes =
    FunctionOnes<ExprLanguage::kCreate>(std::make_index_sequence<kFunctions>{});
constexpr auto kUserFunctionOnes =
    FunctionOnes<ExprLanguage::kUserFunction>(std::make_index_sequence<kFunctions>{});
constexpr auto kCreateFunctionLoops =
    FunctionLoops<ExprLanguage::kCreate>(std::make_index_sequence<kFunctions>{});
constexpr auto kUserFunctionLoops =
    FunctionLoops<ExprLanguage::kUserFunction>(std::make_index_sequence<kFunctions>{});

// ---------------------------------------------------------------- the operators

// out[i] := t[i] op y[i], the failures marked; each row's arithmetic is CombineOne's.
template <ExprLanguage L, ExprOp Op>
void CombineLoop(ExprRows t, ExprRows y, double* out, int n, int* kind) {
  for (int i = 0; i < n; ++i) {
    double v = t.At(i);
    const int e = CombineOne<L, Op>(v, y.At(i));
    out[i] = v;
    if (e != 0 && kind[i] == 0) kind[i] = e;
  }
}

// out[i] := t[i] * y[i] alone, for each form of the operands.
void Product(ExprRows t, ExprRows y, double* out, int n) {
  if (t.rows != nullptr && y.rows != nullptr) {
    for (int i = 0; i < n; ++i) out[i] = t.rows[i] * y.rows[i];
  } else if (t.rows != nullptr) {
    for (int i = 0; i < n; ++i) out[i] = t.rows[i] * y.value;
  } else if (y.rows != nullptr) {
    for (int i = 0; i < n; ++i) out[i] = t.value * y.rows[i];
  } else {
    std::fill(out, out + n, t.value * y.value);
  }
}

// CREATE's product: the guard and the product at every row, without a branch (a row that
// fails is multiplied all the same; its value is of no use).
void CreateMultiplyLoop(ExprRows t, ExprRows y, double* out, int n, int* kind) {
  constexpr double g = expr_detail::kProductGuard;
  constexpr double bound = expr_detail::kCreateProductBound;
  for (int i = 0; i < n; ++i) {
    const bool over = (std::fabs(t.At(i)) + g) * (std::fabs(y.At(i)) + g) > bound;
    kind[i] = over && kind[i] == 0 ? kExprOverflow : kind[i];
  }
  Product(t, y, out, n);
}

// Whether a value of x passes size in magnitude.
bool AnyAbove(ExprRows x, int n, double size) {
  if (x.rows == nullptr) return std::fabs(x.value) > size;
  bool above = false;
  for (int i = 0; i < n; ++i) above |= std::fabs(x.rows[i]) > size;
  return above;
}

// A user function's product: where no factor is large enough for the guard to matter, the
// product alone.
void UserMultiplyLoop(ExprRows t, ExprRows y, double* out, int n, int* kind) {
  constexpr double safe = expr_detail::kUserProductSafe;
  if (AnyAbove(t, n, safe) || AnyAbove(y, n, safe)) {
    for (int i = 0; i < n; ++i)
      if (expr_detail::UserProductOverflows(t.At(i), y.At(i)) && kind[i] == 0)
        kind[i] = kExprOverflow;
  }
  Product(t, y, out, n);
}

using CombineLoopRoutine = void (*)(ExprRows, ExprRows, double*, int, int*);
using PowerLoopRoutine = void (*)(double*, ExprRows, int, int*);

template <ExprLanguage L, std::size_t... Op>
constexpr std::array<CombineLoopRoutine, kOperators> CombineLoops(std::index_sequence<Op...>) {
  return {&CombineLoop<L, static_cast<ExprOp>(Op)>...};
}

constexpr auto kCreateCombineLoops = [] {
  auto t = CombineLoops<ExprLanguage::kCreate>(std::make_index_sequence<kOperators>{});
  t[static_cast<std::size_t>(ExprOp::kMultiply)] = &CreateMultiplyLoop;
  return t;
}();
constexpr auto kUserCombineLoops = [] {
  auto t = CombineLoops<ExprLanguage::kUserFunction>(std::make_index_sequence<kOperators>{});
  t[static_cast<std::size_t>(ExprOp::kMultiply)] = &UserMultiplyLoop;
  return t;
}();

template <ExprLanguage L, ExprOp Op>
void PowerLoop(double* x, ExprRows y, int n, int* kind) {
  for (int i = 0; i < n; ++i) {
    if (kind[i] != 0) continue;
    const int e = L == ExprLanguage::kCreate ? expr_detail::CreatePower(Op, x[i], y.At(i))
                                             : expr_detail::UserPower(Op, x[i], y.At(i));
    if (e != 0) {
      kind[i] = e;
      x[i] = 0.0;
    }
  }
}

template <ExprLanguage L>
PowerLoopRoutine PowerLoopOf(ExprOp op) {
  switch (op) {
    case ExprOp::kBoxCox:
      return &PowerLoop<L, ExprOp::kBoxCox>;
    case ExprOp::kNegatedPower:
      return &PowerLoop<L, ExprOp::kNegatedPower>;
    case ExprOp::kNegatedBoxCox:
      return &PowerLoop<L, ExprOp::kNegatedBoxCox>;
    default:
      return &PowerLoop<L, ExprOp::kPower>;
  }
}

std::size_t Index(ExprFunction f) {
  const auto k = static_cast<std::size_t>(f);
  return k < kFunctions ? k : 0;
}

std::size_t Index(ExprOp op) {
  const auto k = static_cast<std::size_t>(op);
  return k < kOperators ? k : 0;
}

// CREATE's function slots 1..kCreateSlots and the function of the table each names.
constexpr int kCreateSlots = 150;
constexpr auto kCreateSlotFunctions = [] {
  std::array<ExprFunction, kCreateSlots + 1> t{};
  for (std::size_t f = 1; f < kFunctions; ++f)
    t[static_cast<std::size_t>(ExprFunctionTable[f].create_slot)] = static_cast<ExprFunction>(f);
  return t;
};
const std::array<ExprFunction, kCreateSlots + 1> CreateSlotTable = kCreateSlotFunctions();

// The user functions' step function codes are the table's order.
constexpr int kUserCodes = 36;

}  // namespace

int ExprFunctionValue(ExprLanguage language, ExprFunction f, double& x) {
  const std::size_t k = Index(f);
  return language == ExprLanguage::kCreate ? kCreateFunctionOnes[k](x) : kUserFunctionOnes[k](x);
}

ExprFunction CreateSlotFunction(int slot) {
  return slot >= 1 && slot <= kCreateSlots ? CreateSlotTable[static_cast<std::size_t>(slot)]
                                           : ExprFunction::kNone;
}

ExprFunction UserCodeFunction(int code) {
  if (code < 1 || code > kUserCodes) return ExprFunction::kNone;
  const auto f = static_cast<ExprFunction>(code);
  return ExprFunctionTable[static_cast<std::size_t>(code)].user_code == code ? f
                                                                             : ExprFunction::kNone;
}

void ExprPowerRows(ExprLanguage language, ExprOp op, double* x, ExprRows y, int n, int* kind) {
  const PowerLoopRoutine loop = language == ExprLanguage::kCreate
                                    ? PowerLoopOf<ExprLanguage::kCreate>(op)
                                    : PowerLoopOf<ExprLanguage::kUserFunction>(op);
  loop(x, y, n, kind);
}

void ExprCombineRows(ExprLanguage language, ExprOp op, ExprRows t, ExprRows y, double* out, int n,
                     int* kind) {
  const std::size_t k = Index(op);
  (language == ExprLanguage::kCreate ? kCreateCombineLoops[k] : kUserCombineLoops[k])(t, y, out, n,
                                                                                      kind);
}

void ExprFunctionRows(ExprLanguage language, ExprFunction f, double* x, int n, int* kind) {
  const std::size_t k = Index(f);
  (language == ExprLanguage::kCreate ? kCreateFunctionLoops[k] : kUserFunctionLoops[k])(x, n, kind);
}

}  // namespace tbk

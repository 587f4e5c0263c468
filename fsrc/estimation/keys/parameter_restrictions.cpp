// Fixed, equal and linearly restricted parameters (see parameter_restrictions.h).
#include "fsrc/estimation/keys/parameter_restrictions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Covers both ;Cml: rows that depend on one another and so many rows that no free parameter is
// left.
constexpr int kDependentError = 46;
constexpr int kSyntaxError = 109;
// Used for unreadable or too few ;Start= values, and also for a reciprocal parameter restricted to
// a value that is not positive.
constexpr int kStartError = 134;
constexpr int kSingularError = 447;
constexpr int kCountError = 819;

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// The view the expansion in numerics reads. Its basis is read only, except by the expansion of
// a covariance under linear restrictions, which borrows it as scratch: that one is handed a
// copy (basis), so that the table itself is never written.
ParameterRestrictionView ViewOf(const ParameterRestrictionTable& t, std::vector<double>* basis) {
  // The view holds pointers into t, and into *basis when given, so both must outlive it. The
  // transform and offset are set only under linear restrictions.
  ParameterRestrictionView v;
  v.linearCount = t.J;
  v.fullCount = t.n;
  v.freeCount = t.nfree;
  if (t.J > 0) {
    if (basis != nullptr) *basis = t.Zt;
    v.transform = basis != nullptr ? basis->data() : const_cast<double*>(t.Zt.data());
    v.offset = t.q0.data();
  }
  v.fixedInForce = t.active;
  v.entries = t.map.data();
  v.fixedValues = t.fixed_value.data();
  return v;
}

// A value as ParseNumericValue reads it from the text (which is put in the command buffer's
// position pos .. for the read and restored after).
bool ReadValueAt(int pos, int end, double& value) {
  const char saved = CommandBuffer[end];
  // The ';' written over the character at end closes the item, so that the read does not run on
  // into the next item of the list; the character is put back whether or not the read worked.
  CommandBuffer[end] = ';';
  int iv = 0, err = 0;
  ParseNumericValue(pos, value, iv, 0, err);
  CommandBuffer[end] = saved;
  return err == 0;
}

bool IsNumberText(std::string_view t) {
  if (t.empty()) return false;
  char* end = nullptr;
  const std::string s(t);
  // The text is a number only if strtod consumes it to the last character; "2b" stops at the b and
  // is refused.
  std::strtod(s.c_str(), &end);
  return end != nullptr && *end == '\0';
}

// One ;RST= item [first, last): appends its parameters' labels and fixed values.
bool ReadRstItem(int first, int last, bool have_start, const double* start,
                 std::vector<EngineName>& labels, std::vector<double>& values, int& err) {
  std::string item(CommandBuffer.View(first, last - 1));
  item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
  // Fixes the next count parameters at their ;Start= values, which is why the form is an error
  // without ;Start=. The index comes from the labels read so far: in "b1,2_()" one label is
  // present, so the two new ones take start[2] and start[3]. The blank label pushed here is what
  // later marks a parameter as fixed.
  auto fixed_at_start = [&](int count) {
    if (!have_start) {
      ReportError(kSyntaxError, err);
      return false;
    }
    for (int c = 0; c < count; ++c) {
      const int k = static_cast<int>(labels.size()) + 1;
      labels.emplace_back();
      values.push_back(k <= kRestrictedParameterLimit ? start[k] : 0.0);
    }
    return true;
  };
  // An underscore makes the item a repeat, count first: "3_0" fixes three parameters at 0, and
  // "2_b" gives two named ones. Writing "2_b,2_b" repeats the same two labels, so parameter 3 is
  // tied to 1 and parameter 4 to 2.
  const std::size_t bar = item.find('_');
  if (bar != std::string::npos) {
    const std::string count_text = item.substr(0, bar);
    const std::string rest = item.substr(bar + 1);
    if (!IsNumberText(count_text)) {
      ReportError(kSyntaxError, err);
      return false;
    }
    const int count = static_cast<int>(std::lround(std::strtod(count_text.c_str(), nullptr)));
    if (count < 1) {
      ReportError(kSyntaxError, err);
      return false;
    }
    if (rest == "()") return fixed_at_start(count);
    double v = 0.0;
    // Text that starts with a letter is taken as a name without trying it as a value; other text
    // goes through ReadValueAt when it is not a plain number.
    if (!rest.empty() &&
        (IsNumberText(rest) || (!std::isalpha(static_cast<unsigned char>(rest[0])) &&
                                ReadValueAt(first + static_cast<int>(bar) + 1, last, v)))) {
      if (IsNumberText(rest)) v = std::strtod(rest.c_str(), nullptr);
      for (int c = 0; c < count; ++c) {
        labels.emplace_back();
        values.push_back(v);
      }
      return true;
    }
    // k_name: the first six characters and the number 1..k.
    const std::string stem = rest.substr(0, 6);
    for (int c = 1; c <= count; ++c) {
      labels.emplace_back(EngineName(stem + recio::FormatLine("(I2)", {c})).upper());
      values.push_back(0.0);
    }
    return true;
  }
  if (item == "()") return fixed_at_start(1);
  double v = 0.0;
  // The value reading comes first; only an item that cannot be read as a value becomes a label.
  if (!item.empty() && ReadValueAt(first, last, v)) {
    labels.emplace_back();
    values.push_back(v);
    return true;
  }
  // Labels are compared in upper case and on eight characters at most, so names that differ only
  // later count as the same parameter.
  labels.emplace_back(EngineName(item.substr(0, 8)).upper());
  values.push_back(0.0);
  return true;
}

// ;CML: the linear restrictions R b = q into Zt and q0.
// The rows of sys restated on the fit's own parameters (the metric of ParseRestrictionList). false
// after a reported error: a row that gives a reciprocal parameter together with others (890: it is
// not linear in the fitted one) or a reciprocal set to no positive value.
bool RestateInFitParameters(std::span<const double> metric, int n, RestrictionSystem& sys,
                            int& status) {
  int err = 0;
  for (int i = 1; i <= sys.J; ++i) {
    // The tables count from 1: row[k] for k = 1..n is the coefficient of parameter k in
    // restriction i.
    double* row = &sys.R[At((i - 1) * n)];
    int reciprocal = 0, others = 0;
    for (int k = 1; k <= n; ++k) {
      if (row[k] == 0.0) continue;
      // A metric entry is the factor from the fitted parameter to the one the user restricts, 0
      // marks a reciprocal, and a parameter beyond the end of metric has factor 1. Scaling the
      // coefficient by m leaves the right-hand side unchanged.
      const double m = k < static_cast<int>(metric.size()) ? metric[At(k)] : 1.0;
      if (m == 0.0) {
        reciprocal = k;
      } else {
        row[k] *= m;
        ++others;
      }
    }
    if (reciprocal == 0) continue;
    if (others > 0) {
      ReportFormNotAvailable(";Cml: with a reciprocal parameter among others");
      status = 1;
      return false;
    }
    const double c = row[reciprocal], q = sys.q[At(i)];
    if (!(q / c > 0.0) || !std::isfinite(q / c) || sys.rel[At(i)] != 0.0) {
      ReportError(kStartError, err);
      status = 1;
      return false;
    }
    // With the restricted parameter equal to 1/x, c/x = q is the same as q x = c, so the
    // coefficient and the right-hand side change places. For 2p = 4 the row becomes 4x = 2, giving
    // x = 0.5 and p = 2.
    row[reciprocal] = q;
    sys.q[At(i)] = c;
  }
  return true;
}

// Finds Zt and q0 such that b = Zt' theta + q0 meets R b = q for whatever theta the fit tries. A
// false return comes with status 1; no rows at all gives true and leaves the table unrestricted.
bool ReadLinearRestrictions(ParameterRestrictionTable& t, int n, std::span<const double> metric,
                            int& status) {
  // Moves the 0-based coefficient list to the 1-based one the parser is handed; coefficients
  // without an entry stay 0.
  std::vector<int> vars(At(n + 1), 0);
  for (int i = 1; i <= n && i <= static_cast<int>(t.coefficient_variables.size()); ++i)
    vars[At(i)] = t.coefficient_variables[At(i - 1)];
  ModelCommandSwitchesRecord& s = S();
  // The parser works from these three words, so they point at the ;Cml: text for this call and get
  // their earlier values back on every return.
  const RestoreOnExit kind(s.Word(kRestrictionKind), kRestrictionModeImpose);
  const RestoreOnExit from(s.Word(kRestrictionPosition), s.Word(kCmlPosition));
  const RestoreOnExit to(s.Word(kRestrictionEnd), s.Word(kCmlEnd));
  RestrictionSystem sys;
  double wald = 0.0;
  int err = 0;
  ParseRestrictionSpec(n, vars.data(), sys, nullptr, nullptr, wald, true, err);
  if (err != 0) {
    status = 1;
    return false;
  }
  const int J = sys.J;
  if (J == 0) return true;
  if (!metric.empty() && !RestateInFitParameters(metric, n, sys, status)) return false;
  // As many restrictions as parameters would leave nothing to estimate, and L below would be 0 or
  // less.
  if (J >= n) {
    ReportError(kDependentError, err);
    status = 1;
    return false;
  }
  const Mat1<const double> Rk(sys.R, J, n);
  // (R R')^-1, packed.
  std::vector<double> RR(At(J * (J + 1) / 2 + J + 1), 0.0), work(At(n + J + 1), 0.0);
  const PackedSym<double> rr(RR, J);
  for (int i = 1; i <= J; ++i)
    for (int j = 1; j <= i; ++j) {
      double s2 = 0.0;
      for (int k = 1; k <= n; ++k) s2 += Rk(i, k) * Rk(j, k);
      rr(i, j) = s2;
    }
  double logdet = 0.0;
  int inv = 0;
  // R R' can be inverted only when the rows of R are linearly independent, so this is also the
  // test for redundant restrictions.
  InvertPackedSymmetricMatrix(logdet, J, RR.data(), work.data(), 0, kDependentError, inv);
  if (inv != 0) {
    status = 1;
    return false;
  }
  // M = I - R'(RR')^-1 R, packed; its eigenvectors (rows of E, eigenvalues descending).
  std::vector<double> M(At(n * (n + 1) / 2 + 2 * n + 1), 0.0), E(At(n * n + n + 1), 0.0);
  const PackedSym<double> m(M, n);
  for (int a = 1; a <= n; ++a)
    for (int c = 1; c <= a; ++c) {
      double s2 = a == c ? 1.0 : 0.0;
      for (int i = 1; i <= J; ++i)
        for (int j = 1; j <= J; ++j) s2 -= Rk(i, a) * rr(i, j) * Rk(j, c);
      m(a, c) = s2;
    }
  ComputeEigenJacobi(n, M.data(), E.data());
  const Mat1<const double> e(E, n, n);
  const int L = n - J;
  // M projects onto the directions that R does not restrict: its eigenvalue is 1 for n - J vectors
  // and 0 for J. In descending order the first L rows of E are therefore the free directions, and
  // the last J rows span the rows of R.
  t.Zt.assign(At(L * n + 1), 0.0);
  const Mat1<double> zt(t.Zt, L, n);
  for (int r = 1; r <= L; ++r)
    for (int k = 1; k <= n; ++k) zt(r, k) = e(r, k);
  // RE (J x J) with E's last J rows as columns; q0 = E (RE)^-1 q.
  std::vector<double> RE(At(J * J + 1), 0.0), w(At(J + 1), 0.0);
  // For b1 + b2 = 1 the free direction is (1, -1)/sqrt(2) and the last row of E is (1, 1)/sqrt(2),
  // up to sign. RE is then sqrt(2), c is 1/sqrt(2) and q0 is (0.5, 0.5), so b = (0.5 +
  // theta/sqrt(2), 0.5 - theta/sqrt(2)) sums to 1 for each theta.
  const Mat1<double> re(RE, J, J);
  for (int i = 1; i <= J; ++i)
    for (int j = 1; j <= J; ++j) {
      double s2 = 0.0;
      for (int k = 1; k <= n; ++k) s2 += Rk(i, k) * e(L + j, k);
      re(i, j) = s2;
    }
  double det = 0.0;
  int gj = 0;
  InvertMatrixGaussJordan(J, RE.data(), w.data(), det, gj);
  if (gj != 0) {
    ReportError(kDependentError, err);
    status = 1;
    return false;
  }
  std::vector<double> c(At(J + 1), 0.0);
  for (int i = 1; i <= J; ++i)
    for (int j = 1; j <= J; ++j) c[At(i)] += re(i, j) * sys.q[At(j)];
  t.q0.assign(At(n + 1), 0.0);
  for (int k = 1; k <= n; ++k)
    for (int j = 1; j <= J; ++j) t.q0[At(k)] += e(L + j, k) * c[At(j)];
  // J is set last because a positive J is what puts the linear form in force; after a failure
  // above it is still the 0 set by ParseRestrictionList, even if Zt was already filled.
  t.J = J;
  t.n = n;
  t.nfree = L;
  return true;
}

}  // namespace

// One shared empty table that lives until the program ends, so the reference can be kept.
const ParameterRestrictionTable& NoParameterRestrictions() {
  static const ParameterRestrictionTable none;
  return none;
}

const ParameterRestrictionTable& RestrictionsOrNone(const ParameterRestrictionTable* t) {
  return t != nullptr ? *t : NoParameterRestrictions();
}

// The two forms are flagged apart: active for the map of fixed and equal parameters, J for linear
// restrictions, which leave active at 0.
bool RestrictionsInForce(const ParameterRestrictionTable& t) {
  return t.active != 0 || t.J > 0;
}

void ExpandRestrictedParameters(const ParameterRestrictionTable& t, double* theta, double* out,
                                int n, int mode) {
  std::vector<double> basis;
  // Only mode 2 under linear restrictions pays for a copy of the basis; the copy is declared here
  // so that it outlives the call that uses the view.
  const bool borrows = t.J > 0 && mode == 2;
  ExpandRestrictedParametersWith(ViewOf(t, borrows ? &basis : nullptr), theta, out, n, mode);
}

// Turns the command text and the driver's own fixes into t, then reduces the start values to the
// nfree free ones, left at the front of both b and bfree. The arrays count from 1, and metric
// matters only to ;Cml:. On failure status is 1 and the stored positions are not cleared.
void ParseRestrictionList(ParameterRestrictionTable& t, double* b, int n, double* bfree, int& nfree,
                          int& status, std::span<const double> metric) {
  ModelCommandSwitchesRecord& s = S();
  status = 0;
  // Both forms are switched off before anything is read, so the early return below leaves a table
  // without restrictions from an earlier fit.
  t.active = 0;
  t.J = 0;
  t.n = n;
  t.nfree = n;
  for (int i = 1; i <= n; ++i) bfree[i] = b[i];
  nfree = n;
  for (int i = 1; i <= std::min(n, kRestrictedParameterLimit); ++i) {
    t.map[At(i)] = i;
    t.label[At(i)] = EngineName();
  }
  const int start_pos = s.start_position();
  const int rst_pos = s.Word(kRstPosition);
  const int cml_pos = s.Word(kCmlPosition);
  // A driver can fix parameters without any command text, through driver_fixed (parameter numbers)
  // and driver_values (their values, at the same places).
  const bool driver = !t.driver_fixed.empty();
  if (start_pos == 0 && cml_pos == 0 && !driver && rst_pos == 0) return;
  int err = 0;
  // A restricted model of more than 150 parameters has no room in the map.
  if (n > kRestrictedParameterLimit && (cml_pos != 0 || driver || rst_pos != 0)) {
    ReportErrorText(
        kCountError,
        recio::FormatLine("('Restrictions need at most 150 parameters. Found',I6,'.')", {n}), err);
    status = 1;
    return;
  }
  // ;Start= values.
  if (start_pos != 0) {
    DynamicTable<double> values(At(n + 2));
    int count = 0, read = -7;
    ParseValueSpec(start_pos, values, count, read);
    // More values than parameters are accepted and the extra ones ignored; fewer are an error.
    if (read != 0 || count < n) {
      ReportError(kStartError, err);
      status = 1;
      return;
    }
    for (int i = 1; i <= n; ++i) bfree[i] = values[At(i)];
  }
  // The linear restrictions of ;Cml: take the place of a ;Rst= list: with both given the list
  // is not read (its position is cleared below with the rest).
  if (cml_pos != 0) {
    if (!ReadLinearRestrictions(t, n, metric, status)) return;
    nfree = t.nfree;
  } else if (rst_pos == 0 && !driver) {
    // With ;Start= alone the new values are in bfree only; b keeps what the caller passed in.
    s.start_position() = 0;
    return;
  } else {
    std::vector<EngineName> labels;
    std::vector<double> values;
    if (rst_pos != 0) {
      int end = rst_pos;
      // The list runs to the next ';' or '$', or to the end of the buffer.
      while (end <= kCommandBufferLength && CommandBuffer[end] != ';' && CommandBuffer[end] != '$')
        ++end;
      for (int first = rst_pos; first < end;) {
        int last = first;
        while (last < end && CommandBuffer[last] != ',') ++last;
        // bfree already holds the ;Start= values here, which the "()" forms fix parameters at.
        if (!ReadRstItem(first, last, start_pos != 0, bfree, labels, values, err)) {
          status = 1;
          return;
        }
        first = last + 1;
      }
      // Repeats count in full, so "2_0,b1" describes three parameters; the list must describe each
      // of the n.
      if (static_cast<int>(labels.size()) != n) {
        ReportErrorText(
            kCountError,
            recio::FormatLine("('Expected',I4,' specifications in RST/CML list. Found',I4,'.')",
                              {n, static_cast<int>(labels.size())}),
            err);
        status = 1;
        return;
      }
      for (int i = 1; i <= n; ++i) {
        t.label[At(i)] = labels[At(i - 1)];
        t.fixed_value[At(i)] = values[At(i - 1)];
      }
    } else {
      // Without a list each parameter gets a label of its own, so that none are tied and only
      // those the driver fixes below drop out.
      for (int i = 1; i <= n; ++i)
        t.label[At(i)] = EngineName(recio::FormatLine("('B',I3,4X)", {i})).upper();
    }
    // Runs after the list so that the driver's value wins over the list's for the same parameter;
    // numbers outside 1..n are passed over.
    for (std::size_t d = 0; d < t.driver_fixed.size(); ++d) {
      const int j = t.driver_fixed[d];
      if (j < 1 || j > n) continue;
      t.fixed_value[At(j)] = t.driver_values[d];
      t.label[At(j)] = EngineName();
    }
    nfree = 0;
    // A blank label gives -i (fixed), a new label the next free number, and a repeated label the
    // number of its first use. The list "b1,0,b1,b2" gives the map 1, -2, 1, 2 and nfree = 2. The
    // sign matters: the reductions below skip entries that are not positive.
    for (int i = 1; i <= n; ++i) {
      if (t.label[At(i)].blank()) {
        t.map[At(i)] = -i;
        continue;
      }
      int same = 0;
      for (int k = 1; k < i && same == 0; ++k)
        if (t.label[At(k)] == t.label[At(i)]) same = k;
      t.map[At(i)] = same != 0 ? t.map[At(same)] : ++nfree;
    }
    t.nfree = nfree;
    t.active = 1;
  }
  // A later call will not find ;Start= or ;Rst= again, while the ;Cml: position is left as it is.
  s.start_position() = 0;
  s.Word(kRstPosition) = 0;
  status = 0;
  // theta from the start values.
  std::vector<double> x(bfree, bfree + n + 1);
  // b serves as work space here and the result comes back in x. Under linear restrictions q0 need
  // not be subtracted first, since it is orthogonal to the rows of Zt: for b1 + b2 = 1, starts
  // (0.7, 0.3) give theta = 0.4/sqrt(2), which expands back to (0.7, 0.3).
  MapToFreeParameters(t, x.data(), n, b, nfree, 0);
  for (int j = 1; j <= nfree; ++j) b[j] = bfree[j] = x[At(j)];
}

// Reduces X in place from n to nfree parameters, with W as work space: mode 0 for parameter
// values, 1 for a gradient, 2 for a packed symmetric matrix, where W needs nfree(nfree + 1)/2
// places. Without restrictions X is left alone.
void MapToFreeParameters(const ParameterRestrictionTable& t, double* X, int n, double* W, int nfree,
                         int mode) {
  if (t.J > 0) {
    if (mode == 2) {
      AccumulatePackedQuadraticForm(W, t.Zt.data(), X, nfree, n, 1, 1);
      CopyMatrix(W, X, nfree * (nfree + 1) / 2, 1);
    } else {
      // One product serves values and gradient alike: the rows of Zt are orthonormal, so theta is
      // Zt b, and by the chain rule the gradient in theta is Zt times the one in b.
      const Mat1<const double> zt(t.Zt, nfree, n);
      for (int r = 1; r <= nfree; ++r) {
        double s2 = 0.0;
        for (int k = 1; k <= n; ++k) s2 += zt(r, k) * X[k];
        W[r] = s2;
      }
      CopyMatrix(W, X, nfree, 1);
    }
    return;
  }
  if (t.active != 1) return;
  const int m = std::min(n, kRestrictedParameterLimit);
  if (mode == 0) {
    for (int j = 1; j <= nfree; ++j) {
      W[j] = 0.0;
      // Equal parameters take the value of the first of them: starts 0.4 and 0.9 under one label
      // give 0.4.
      for (int i = 1; i <= m; ++i)
        if (t.map[At(i)] == j) {
          W[j] = X[i];
          break;
        }
    }
    CopyMatrix(W, X, nfree, 1);
  } else if (mode == 1) {
    for (int j = 1; j <= nfree; ++j) W[j] = 0.0;
    // By the chain rule a shared parameter's derivative is the sum over its uses: 2 and 3 give 5.
    // Fixed parameters add nothing.
    for (int i = 1; i <= m; ++i)
      if (t.map[At(i)] > 0) W[t.map[At(i)]] += X[i];
    CopyMatrix(W, X, nfree, 1);
  } else if (mode == 2) {
    for (int k = 1; k <= nfree * (nfree + 1) / 2; ++k) W[k] = 0.0;
    // Both orders of i1 and i2 are visited, so the cross term of two tied parameters counts twice,
    // as the second derivative needs: entries 4, 1 and 3 of a tied pair give 4 + 1 + 1 + 3 = 9.
    // Skipping j2 > j1 keeps each pair of different free parameters from being added twice.
    for (int i1 = 1; i1 <= m; ++i1)
      for (int i2 = 1; i2 <= m; ++i2) {
        const int j1 = t.map[At(i1)], j2 = t.map[At(i2)];
        if (j1 <= 0 || j2 <= 0 || j2 > j1) continue;
        W[PackedIndex(j1, j2)] += X[PackedIndex(i1, i2)];
      }
    CopyMatrix(W, X, nfree * (nfree + 1) / 2, 1);
  }
}

// Lets the caller go on with a finite matrix when the inversion fails: A becomes 1e6 on the
// diagonal and 0 elsewhere. It is no inverse then, and only status = 1 tells the caller so.
void InvertOrFallback(double& logdet, int n, double* A, double* work, int mode, int code,
                      int& status) {
  InvertPackedSymmetricMatrix(logdet, n, A, work, mode, code, status);
  if (status == 0) return;
  int err = 0;
  ReportError(kSingularError, err);
  if (mode == 1) {
    FillMatrix(0.0, A, n * n, 1);
    const Mat1<double> full(A, n, n);
    for (int i = 1; i <= n; ++i) full(i, i) = 1e6;
  } else {
    FillMatrix(0.0, A, n * (n + 1) / 2, 1);
    for (int i = 1; i <= n; ++i) A[PackedIndex(i, i)] = 1e6;
  }
  status = 1;
}

}  // namespace tbk

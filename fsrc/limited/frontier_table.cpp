// The frontier's coefficient table and stored results (see frontier_table.h).
#include "fsrc/limited/frontier_table.h"

#include <cmath>
#include <utility>

#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/limited/limited_reports.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

// Fills the caller's EstimationResult in row order and writes the variance lines and stored
// scalars that go with it. FrontierTableRows keeps a cursor, at_, which the row methods advance
// before writing; a heading does not move it but points at the row to come. The order of calls is
// therefore the order of the table, and it must match the order of the parameters in the
// coefficient vector.
constexpr int kFirstTableSlot = 901;

}  // namespace

FrontierTableRows::FrontierTableRows(EstimationResult& r, int n)
    : r_(r), next_slot_(kFirstTableSlot) {
  // The arrays are 1-based with entry 0 unused, so at most n rows may be added.
  r.codes.assign(Z(n) + 1, 0);
  r.aux.assign(Z(n) + 1, 0.0);
  r.labels.names.assign(Z(n) + 1, EngineName());
}

void FrontierTableRows::Heading(std::string text) {
  // A heading therefore has to be added before its rows; after three rows it is tied to row 4.
  r_.blocks.push_back({at_ + 1, ++block_, std::move(text)});
}

void FrontierTableRows::Variable(int v, double mean) {
  ++at_;
  r_.codes[Z(at_)] = v;
  r_.aux[Z(at_)] = mean;
  GetVariableName(v, r_.labels.names[Z(at_)]);
}

void FrontierTableRows::Named(const std::string& label, const std::string& stored) {
  ++at_;
  r_.codes[Z(at_)] = next_slot_;
  // The slot number moves on only after the code above has taken it, so the row's code and its
  // label agree: the first named row gets 901, the next 902.
  r_.label_slots.push_back({next_slot_++, label});
  r_.labels.names[Z(at_)] = EngineName(stored);
}

void FrontierTableRows::List(std::string heading, const std::vector<int>& list) {
  if (!list.empty()) Heading(std::move(heading));
  for (int v : list) Variable(v);
}

void FrontierTableRows::Section(std::string heading, const std::vector<int>& list) {
  Heading(std::move(heading));
  for (int v : list) Variable(v);
}

void FrontierTableRows::ExponentialVariances(bool gamma, const std::vector<int>& hfu) {
  Heading("Variance parameters for compound error");
  Named("Theta", "THETA");
  if (gamma) Named("P", "PGAMMA");
  Named("Sigmav", "SIGMAV");
  List("Heterogeneity in theta for exp/gamma model", hfu);
}

void FrontierTableRows::RayleighVariances(const std::vector<int>& hfv,
                                          const std::vector<int>& hfu) {
  Heading("Variance parameters for compound error");
  Named("lnSIGMAv", "LNSIGMAV");
  Named("lnSIGMAu", "LNSIGMAU");
  List("Heteroscedasticity in V in Rayleigh model", hfv);
  List("Heteroscedasticity in U in Rayleigh model", hfu);
}

void PutFrontierVarianceLines(double sv2, double su2, bool shares) {
  PutBoxLine(ReportLine("('Variances: Sigma-squared(v)=',F11.5)", {sv2}));
  PutBoxLine(ReportLine("('           Sigma-squared(u)=',F11.5)", {su2}));
  PutBoxLine(ReportLine("('           Sigma(',A1,')        =',F11.5)", {"v", std::sqrt(sv2)}));
  PutBoxLine(ReportLine("('           Sigma(',A1,')        =',F11.5)", {"u", std::sqrt(su2)}));
  PutBoxLine(ReportLine("('Sigma = Sqr[(s^2(u)+s^2(v)]=',F11.5)", {std::sqrt(sv2 + su2)}));
  if (shares) {
    PutBoxLine(ReportLine("('Gamma = sigma(u)^2/sigma^2 =',F11.5)", {su2 / (su2 + sv2)}));
    // Var[u] is 0.36338 su2, not su2 itself. With su2 = 0.09 and sv2 = 0.04, gamma is 0.69231 but
    // this share is 0.0327/0.0727, about 0.4498.
    PutBoxLine(ReportLine("('Var[u]/{Var[u]+Var[v]}     =',F11.5)",
                          {0.36338 * su2 / (0.36338 * su2 + sv2)}));
  }
}

double StoreFrontierResults(EstimationResult& r, double sv2, double su2, double sdy, double ybar,
                            int K, int N, double logL) {
  const double sigma = std::sqrt(sv2 + su2);
  // Lambda divides by sv2, so sv2 must be above zero.
  SetLimitedScalars(r, sigma, sdy, ybar, K, N, logL, {{kScalarLmda, std::sqrt(su2 / sv2)}});
  r.table_entry.label = "Frontier";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  r.exit_code.reset();
  return sigma;
}

}  // namespace tbk

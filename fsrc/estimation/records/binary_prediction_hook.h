// The prediction table of a binary response model (actual against predicted outcomes), which
// the binary choice family writes, for estimators of other families: the maximum score model of
// descriptive. The dispatch layer installs the routine; an empty slot writes nothing.
#pragma once

namespace tbk {

struct MaximumScorePredictionRequest {
  int outcome = 0;            // variable number of the 0/1 response
  int K = 0;                  // index variables: list[1..K], b[1..K]
  const int* list = nullptr;  // base pointers: element 1 is the first
  const double* b = nullptr;
};

struct BinaryPredictionHandoversRecord {
  // The table of a maximum score fit: predicted 1 when x'b > 0.
  void (*report_maximum_score)(const MaximumScorePredictionRequest& request) = nullptr;
};

}  // namespace tbk

// The ;Test: restrictions of a model, tested where its coefficient table is printed: one
// group gives the Wald line (and, after a least-squares box, the F line) inside the results
// box the estimator left in the page buffer and the scalar CHISQnnn (nnn = the number of
// restrictions); two or more groups give a listing of one test per group after the table.
#pragma once

namespace tbk {

// Before the table is written: tests a pending ;Test: specification at b with V (in the form
// of the table's layout form) for the K parameters with the given codes. Returns true when the
// Wald line went into a wide box (the table then leaves out its first rule).
bool WriteRestrictionTestLines(int K, const double* b, const double* V, const int* codes, int form);

// The F form of the Wald test after a least-squares box, added to the page buffer once the
// table has opened the box (nothing when none is pending).
void AppendRestrictionFLine();

// True while a test of two or more groups waits for its listing after the table.
bool RestrictionGroupListingPending();

// The listing of the groups' tests after the table (nothing when none is pending).
void WriteRestrictionGroupListing();

}  // namespace tbk

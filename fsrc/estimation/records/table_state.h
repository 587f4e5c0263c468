// The words the posting doors, the coefficient table and the least-squares results box leave
// for one another and for the commands around them (posting.h, coefficient_table.h,
// results_boxes.h): whether a model's table is held back or collected as the bootstrap result,
// the F form of the Wald test, and the s and N of the last least-squares fit.
#pragma once

namespace tbk {

// 1 while a model's results are held back (the coefficient table prints nothing).
extern int ModelOutputHold;

// 1 while this posting collects the coefficient vector as the bootstrap result B.
extern int BootstrapFlag;

// The F form of a Wald test: set by the least-squares box and table, cleared by the likelihood
// header, and read by the ;Test: lines of the next coefficient table, in that command or a later
// one whose table follows no box of its own; RESET clears it.
struct WaldFormStateRecord {
  int f_form = 0;           // 1 after a least-squares box or table
  int residual_df = 0;      // at most 32,760
  int panel_no_f_mark = 0;  // -87 while the panel regression posts
};
extern WaldFormStateRecord WaldFormState;

// The s and N of the last box (either form), written by the box and read when an imputation
// equation of a linear regression is stored.
struct LastLeastSquaresFitRecord {
  double s = 0.0;
  double n = 0.0;
};
extern LastLeastSquaresFitRecord LastLeastSquaresFit;

}  // namespace tbk

// MINIMIZE and MAXIMIZE with ;Alg=SI: a linear program read from named matrices,
//   minimise (or maximise) C'x subject to lower <= A x <= upper (rows) and Xl <= x <= Xu,
// with ;Lhs=C (NX values), ;Limits=Xl,Xu (NX values each; below -1e10 no lower bound, above
// 1e10 no upper bound) and ;Rhs=A (M rows of NX + 2 columns: the row's lower limit, its NX
// coefficients, its upper limit). Prints the solution with its binding limits and keeps
// B = x, VARB = 0, LPWEIGHT = C (matrix slot 3), KLP = NX and LPFUNCTN = the optimum (scalar
// slots 12 and 13, until the next model).
#pragma once

namespace tbk {

void SolveLinearProgram();

// Reports code for the programs of this folder (the linear program, LAD and ICLS): codes above
// 450 take their text from the message registry, the others from the message table.
void ReportProgramError(int code);

}  // namespace tbk

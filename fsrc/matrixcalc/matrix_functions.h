// The MATRIX function names and the calls the processor routes: the table of the 150
// four-letter function names (a name's slot is its function code), the lookup of a term that
// calls one, the rules some functions impose on the statement's target, the routing of a call
// to the routine that computes it (the processor's generators, the argument loader and
// function engine, WHCI), the generators INIT and IDEN, and the list scanner that reads a
// comma list of MATRIX operands.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

inline constexpr int kMatrixFunctionSlots = 150;

// The names of slots 1 to 116, in slot order.
inline constexpr std::array<std::string_view, 116> kMatrixFunctionNames = {
    "MVEC", "PART", "INIT", "IPDL", "RNDM", "INNR", "OUTR", "PROJ", "GINV", "SINV", "VECD", "DIAG",
    "XMLT", "INDX", "VCTR", "RCPM", "CVEC", "SQRT", "ISQR", "ORTH", "QFRM", "MSUM", "MDIF", "MPRD",
    "MTPR", "MTTP", "MIPR", "MPRI", "QFRI", "XDOT", "XCPM", "XVCM", "XCOR", "XLSQ", "XDEV", "XSTD",
    "XORN", "PCOM", "LOGD", "DTRM", "NORM", "LOGE", "EXPN", "KRON", "TRCE", "RANK", "IDEN", "COPY",
    "MEAN", "SDEV", "ROOT", "XPXI", "XCPI", "DIRP", "DIRI", "G2NV", "MPNV", "CHOL", "QFII", "QFIM",
    "CXRT", "ESQR", "NVSM", "BHHH", "GRPS", "GXBR", "GSDV", "GMAX", "GMIN", "GSIZ", "QROW", "IPRD",
    "RCPI", "MVNP", "MVND", "LADB", "SVDX", "KRNL", "SIGN", "HLTN", "QUAD", "GSUM", "NWST", "GMMW",
    "CNUM", "MCOR", "VSDV", "MSDV", "MDVC", "MDCR", "CSET", "PRPN", "ABND", "BLKD", "RUNR", "RUNC",
    "STKR", "STKC", "VECH", "EVEC", "ONES", "SVDD", "2NRM", "CNUM", "2CNM", "XTAU", "BHHI", "XTXP",
    "XTXI", "WHCI", "MSUB", "ROWS", "COLS", "VECM", "VECH", "BOOT"};

// The code of a function name: its first slot (CNUM and VECH stand twice). Used as
// FunctionCode("GINV") where the code is meant, so no bare slot number appears.
consteval int FunctionCode(std::string_view name) {
  for (std::size_t k = 0; k < kMatrixFunctionNames.size(); ++k)
    if (kMatrixFunctionNames[k] == name) return static_cast<int>(k) + 1;
  throw "not a MATRIX function name";
}

// Function codes the processor treats specially.
inline constexpr int kFunctionInit = 3;
inline constexpr int kFunctionXmlt = 13;
inline constexpr int kFunctionIndx = 14;
inline constexpr int kFunctionVctr = 15;
inline constexpr int kFunctionXdev = 35;
inline constexpr int kFunctionPcom = 38;
inline constexpr int kFunctionIden = 47;
inline constexpr int kFunctionCopy = 48;
inline constexpr int kFunctionCset = 91;
inline constexpr int kFunctionAbnd = 93;
inline constexpr int kFunctionRunr = 95;
// The second slots of CNUM and VECH, never found by name.
inline constexpr int kFunctionCnumSecond = 104;
inline constexpr int kFunctionVechSecond = 115;

// The code of the function a term calls: the first slot whose name equals the term's first
// four characters when its fifth is "(" (the data transforms XDEV, XSTD, XORN and PCOM also
// without it); 0 when the term calls none.
int FindMatrixFunction(std::string_view term);

// True for the data transforms, the only functions a namelist target may receive.
bool IsDataTransformFunction(int code);

// Computes the function call term (its argument list ends at "$" or ")") with code for the
// statement described by st's context: the result goes to st's result buffer with the
// context's ResultRows and ResultColumns. Returns 0, an error code for the caller to report, or
// matrixcalc::kAlreadyReported. The data transforms of a namelist target rewrite its data
// and leave no result. MSUB, ROWS, COLS and KRNL, which compute nothing, answer error 890.
int EvaluateMatrixFunctionTerm(MatrixStatement& st, std::string_view term, int code);

// The generators, from their argument values: INIT(r,c,v) an r x c matrix of v; IDEN(n) the
// identity, IDEN(-n) the band of ones beside the diagonal, IDEN(n,m) a unit column (m >= 0)
// or row (m < 0). The result goes to the result buffer R (from R[1]); returns 0 or 164, 165,
// 193.
int GenerateInitMatrix(double* R, std::span<const double> args, int& rows, int& columns);
int GenerateIdentityMatrix(double* R, std::span<const double> args, int& rows, int& columns);

// Reads a comma list of MATRIX operands from text: each operand (up to the next ",", ";",
// "$" or ")" outside brackets) is evaluated as a term of the statement st and its MatrixTable slot
// (a named matrix or a new temporary) appended to slots. status on entry: 0 asks for no message
// when the list has no separator; on return 0 success, 1 no separator (or an operand that is not a
// term), 2 an error already reported (after error 73, MessageBuffer holds "Error in " and the text
// for the caller's own report).
void ExtractListItem(MatrixStatement& st, std::string_view text, int& count,
                     std::vector<int>& slots, int& status);

}  // namespace tbk

// The engine data accessors (stand-in bodies; the readers follow).
#include "gui/shell/engine_data.h"

#include <cassert>
#include <cstring>

namespace tbk {

// Turns a blank-padded field of n characters into a terminated string. For src "GDP   " and n 6,
// len falls from 6 to 3, three characters are copied and dst[3] gets the terminator. dst needs
// room for n + 1 characters, because a field without trailing blanks is copied whole. src and dst
// must not overlap, as memcpy does the copying.
void PaddedToTerminatedText(const char* src, int n, char* dst) {
  int len = 0;
  // A field whose first character is the terminator counts as empty, whatever follows it. With n
  // zero or negative the test stops before src is read, so dst just becomes the empty string.
  if (n > 0 && src[0] != '\0') {
    // Only trailing blanks are dropped; blanks inside the text stay. The len > 0 test ends the
    // loop for a field of nothing but blanks, which gives an empty string.
    len = n;
    while (len > 0 && src[len - 1] == ' ') --len;
    std::memcpy(dst, src, static_cast<std::size_t>(len));
  }
  // Runs on both paths, so dst is terminated even when nothing was copied.
  dst[len] = '\0';
}

// The reverse of PaddedToTerminatedText: fills exactly n characters of dst and writes no
// terminator, so dst must not be read as a C string. With n 6, "GDP" becomes "GDP" and three
// blanks; with n 8, "CONSUMPTION" is cut to "CONSUMPT" without any sign to the caller.
void TerminatedToPaddedText(const char* src, char* dst, int n) {
  int i = 0;
  // i < n is tested before src[i], so a source that fills all n places needs no terminator: the
  // character after the last one is never read.
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  // Goes on from where the copy stopped. An empty source therefore gives n blanks, and a source of
  // n or more characters leaves nothing to fill.
  for (; i < n; ++i) dst[i] = ' ';
}

// The rule behind the accessors below: engine data may be touched only between runs. The check is
// an assert, so it stops the program in a debug build and vanishes when NDEBUG is defined; callers
// must still test IsBusy themselves.
void CEngineData::CheckIdle() const {
  assert(!IsBusy() && "engine data read or written while a run is busy");
}

// CheckIdle comes before anything else here and in the accessors that follow, so a call made
// during a run stops at the assert before a value is returned. A new accessor should keep that
// order.
int CEngineData::GetSampleSize() const {
  CheckIdle();
  return 0;
}

int CEngineData::GetDataType() const {
  CheckIdle();
  return 0;
}

int CEngineData::GetFirstYear() const {
  CheckIdle();
  return 0;
}

int CEngineData::GetFirstMonth() const {
  CheckIdle();
  return 0;
}

int CEngineData::GetFirstQuarter() const {
  CheckIdle();
  return 0;
}

int CEngineData::GetScalarCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetScalarName(int /*i*/) const {
  CheckIdle();
  return QString();
}

double CEngineData::GetScalarValue(int /*i*/) const {
  CheckIdle();
  return 0.0;
}

bool CEngineData::IsUserScalar(int /*i*/) const {
  CheckIdle();
  return false;
}

int CEngineData::GetProcedureCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetProcedureName(int /*i*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetProcedureParameterCount(int /*i*/) const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetProcedureParameterName(int /*a*/, int /*b*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetProcedureLineCount(int /*i*/) const {
  CheckIdle();
  return 0;
}

int CEngineData::FindProcedure(const QString& /*name*/) const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetProcedureText(int /*i*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetNamelistCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetNamelistName(int /*j*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetNamelistSize(int /*j*/) const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetNamelistMember(int /*j*/, int /*i*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetModelCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetModelName(int /*i*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetImputationEquationCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetImputationEquationName(int /*i*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetLabelListCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetLabelListName(int /*i*/) const {
  CheckIdle();
  return QString();
}

QString CEngineData::GetStringText(int /*k*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetMatrixCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetMatrixName(int /*i*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetMatrixRows(int /*i*/) const {
  CheckIdle();
  return 0;
}

int CEngineData::GetMatrixColumns(int /*i*/) const {
  CheckIdle();
  return 0;
}

int CEngineData::FindMatrix(const QString& /*name*/) const {
  CheckIdle();
  return 0;
}

int CEngineData::ReadMatrix(const QString& /*name*/, double* /*dest*/) const {
  CheckIdle();
  return 0;
}

int CEngineData::WriteMatrix(const QString& /*name*/, const double* /*values*/, int /*rows*/,
                             int /*cols*/) {
  CheckIdle();
  return 0;
}

int CEngineData::GetResultTableCount() const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetResultTableName(int /*k*/) const {
  CheckIdle();
  return QString();
}

QString CEngineData::GetResultTableType(int /*k*/) const {
  CheckIdle();
  return QString();
}

int CEngineData::GetResultTableCoefficientCount(int /*k*/) const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetResultTableCoefficientName(int /*i*/, int /*k*/) const {
  CheckIdle();
  return QString();
}

double CEngineData::GetResultTableCoefficient(int /*i*/, int /*k*/) const {
  CheckIdle();
  return 0.0;
}

double CEngineData::GetResultTableStandardError(int /*i*/, int /*k*/) const {
  CheckIdle();
  return 0.0;
}

int CEngineData::GetResultTableStatisticCount(int /*k*/) const {
  CheckIdle();
  return 0;
}

QString CEngineData::GetResultTableStatisticName(int /*i*/, int /*k*/) const {
  CheckIdle();
  return QString();
}

double CEngineData::GetResultTableStatistic(int /*i*/, int /*k*/) const {
  CheckIdle();
  return 0.0;
}

bool CEngineData::IsSkipOn() const {
  CheckIdle();
  return false;
}

bool CEngineData::GetOutputSwitch() const {
  CheckIdle();
  return false;
}

void CEngineData::SetOutputSwitch(int /*on*/) {
  CheckIdle();
}

bool CEngineData::IsOutputSuppressed() const {
  CheckIdle();
  return false;
}

void CEngineData::SetOutputSuppressed(int /*on*/) {
  CheckIdle();
}

QString CEngineData::GetCurrentDataPath() const {
  CheckIdle();
  return QString();
}

bool CEngineData::SetCurrentDataPath(const QString& /*path*/) {
  CheckIdle();
  return false;
}

}  // namespace tbk

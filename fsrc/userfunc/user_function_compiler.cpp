// The user-function compiler (see user_function_compiler.h): the function compiler loop with
// its bracket depths, and the translation of one subexpression into steps.
#include "fsrc/userfunc/user_function_compiler.h"

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_translator.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
UserFunctionCompilerStateRecord UserFunctionCompilerState;

constexpr int kTranslateCode = 69;
constexpr int kBlockRowsCode = 297;
constexpr int kFormSizeCode = 298;
constexpr int kUnmatchedCode = 30;
constexpr int kThreeValueSetupCode = 419;
constexpr int kTooComplexCode = 460;
constexpr int kSimplifyCode = 600;
constexpr int kTranslationFailureCode = 588;
constexpr int kUnknownNameCode = 759;
constexpr int kFormBracketCode = 760;
constexpr int kBlockSizeCode = 761;
constexpr int kErrorTextWidth = 47;
constexpr int kNamelistMatrixOffset = 25;  // forms number matrices as slot + 25

constexpr std::string_view kUnknownNameText =
    "Name in expr not label,variable,scalar,matrix,list,or FNi.";

CompiledUserFunctionsRecord& U() {
  return CompiledUserFunctions;
}
char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : '$';
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The operator code of c, 0 when c is no operator (the blanks of the table are none).
int OperatorCode(char c) {
  if (c == ' ') return 0;
  const std::size_t k = kUserOperatorText.find(c);
  return k == std::string_view::npos ? 0 : static_cast<int>(k) + 1;
}

// The limit check over the four count arrays; true (after its messages) when one is broken.
bool LimitBroken() {
  CompiledUserFunctionsRecord& c = U();
  int err = 0;
  ReportExpressionTooComplex(std::span<const int>(c.SubexpressionCount.begin(), kUserFunctionSlots),
                             std::span<const int>(c.ThreeValueCount.begin(), kUserFunctionSlots),
                             std::span<const int>(c.StepCount.begin(), kUserFunctionSlots),
                             c.ConstantCount, err);
  return err != 0;
}

// The general lines after a failed translation of CommandBuffer(first..last).
void ReportTranslationFailure(int first, int last) {
  int err = 0;
  ReportErrorText(kTranslationFailureCode, "Error translating function in optimization command.",
                  err);
  const std::string text(last >= first ? CommandBuffer.View(first, last) : std::string_view());
  const int n = static_cast<int>(text.size());
  WriteOutputLine("Error is in " + text.substr(0, kErrorTextWidth));
  if (n > kErrorTextWidth)
    WriteOutputLine("         ..." + text.substr(kErrorTextWidth, kErrorTextWidth));
  if (n > 2 * kErrorTextWidth) WriteOutputLine("ending with " + text.substr(n - kErrorTextWidth));
  WriteOutputLine("(Bad code is upper case.Lower case such as aa is internal.)");
}

// A new pool constant; its operand code, or 0 after the limit messages.
int AddConstant(double value) {
  CompiledUserFunctionsRecord& c = U();
  ++c.ConstantCount;
  if (LimitBroken()) return 0;
  c.ConstantPool[At(c.ConstantCount)] = value;
  return kConstantCodeBase + c.ConstantCount;
}

// True when text is a number: digits with an optional point, an optional E or D exponent;
// with signed, an optional leading sign.
bool IsNumericLiteral(std::string_view text, bool signed_allowed) {
  std::size_t i = 0;
  if (signed_allowed && i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'D')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int exponent = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

bool IsPlainName(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)) return false;
  for (char ch : text)
    if (!IsNameChar(ch)) return false;
  return true;
}

// The value of the number, scalar or result scalar CommandBuffer(first..first+n-1), read while
// the character after it is a "," and the fixed result matrices (B, VARB, SIGMA) count as
// having no rows, so that labels named like them stay labels. False when it is none of these.
bool ReadConstant(int first, int n, bool signed_allowed, double& value) {
  const std::string_view text = CommandBuffer.View(first, first + n - 1);
  if (!IsNumericLiteral(text, signed_allowed) && !IsPlainName(text)) return false;
  const RestoreOnExit after(CommandBuffer[first + n], ',');
  const RestoreOnExit b_rows(MatrixTable.rows[1], 0);
  const RestoreOnExit varb_rows(MatrixTable.rows[2], 0);
  const RestoreOnExit sigma_rows(MatrixTable.rows[3], 0);
  int ivalue = 0;
  int err = 0;
  ParseNumericValue(first, value, ivalue, 0, err);
  return err == 0;
}

int FindLabel(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)) return 0;
  const EngineName name(text);
  for (int i = 1; i <= U().ParameterCount; ++i)
    if (U().ParameterLabels[At(i)] == name) return i;
  return 0;
}

// An earlier function (1..f-1) named text, by its name or, under WALD, its alternative name or
// the form FNi; 0 when none.
int FindEarlierFunction(std::string_view text, int f) {
  if (text.empty()) return 0;
  if (text.size() <= static_cast<std::size_t>(EngineName::kLength)) {
    const EngineName name(text);
    for (int i = 1; i < f; ++i)
      if (!U().FunctionName[At(i)].blank() && U().FunctionName[At(i)] == name) return i;
    if (U().CommandKind == 2)
      for (int i = 1; i < f; ++i)
        if (!U().AlternativeName[At(i)].blank() && U().AlternativeName[At(i)] == name) return i;
  }
  if (U().CommandKind == 2 && text.size() > 2 && text.substr(0, 2) == "FN") {
    int i = 0;
    for (char ch : text.substr(2)) {
      if (!IsDigit(ch) || i > 100) return 0;
      i = 10 * i + (ch - '0');
    }
    if (i > 0 && i < f) return i;
  }
  return 0;
}

// Under WALD the estimates may be named by position: B(j), written B%j by IndexParameters
// before the brackets are compiled. The parameter number j (1..ParameterCount), 0 otherwise.
int FindIndexedParameter(std::string_view text) {
  if (U().CommandKind != 2 || text.size() < 3 || text.substr(0, 2) != "B%") return 0;
  int j = 0;
  for (char ch : text.substr(2)) {
    if (!IsDigit(ch) || j > 1000) return 0;
    j = 10 * j + (ch - '0');
  }
  return j >= 1 && j <= U().ParameterCount ? j : 0;
}

// The earlier subexpression (of the function being compiled) that an internal name stands for.
int FindInternalName(std::string_view text) {
  const int t = SubexpressionOfInternalName(text);
  const int f = U().CurrentFunction;
  return t >= 1 && t < U().SubexpressionCount[At(f)] ? t : 0;
}

int FindPlainVariable(std::string_view text) {
  return IsPlainName(text) ? FindVariable(EngineName(text)) : 0;
}

// The kind of three-value function whose name stands at p..p+2, 0 when none.
int ThreeValueKindAt(int p) {
  const std::string_view name = CommandBuffer.View(p, p + 2);
  if (name == "BVN") return kBvn;
  if (name == "BVD") return kBvd;
  if (name == "BDS") return kBds;
  if (name == "GMP") return kGmp;
  if (name == "MIN") return kMin;
  if (name == "MAX") return kMax;
  return 0;
}

// The one-argument function code whose prefix stands at p (the operand runs to q - 1), 0 when
// none: codes 1..36 only before a lower-case letter (an internal name), SUM, GMN and PRD
// before anything.
int FunctionPrefixAt(int p, int q) {
  if (q - p < 3 || IsNameChar(C(p + 3))) return 0;
  const std::string_view name = CommandBuffer.View(p, p + 2);
  if (name == "SUM" || name == "GMN" || name == "PRD") return kUfAccumulation;
  if (!IsLower(C(p + 3))) return 0;
  for (int k = 1; k <= kOneArgumentSlots; ++k) {
    const int slot = U().OneArgumentFunctionSlots[At(k)];
    if (slot >= 1 && slot <= kCreateFunctionSlots &&
        CreateFunctionNameTable[At(slot)].substr(0, 3) == name)
      return k;
  }
  static constexpr std::string_view kFixed[] = {"ATN", "ABS", "SGN", "INP", "ASH", "ACH",
                                                "ATH", "AS1", "AC1", "AT1", "HSN", "HCS",
                                                "HTN", "HS1", "HC1", "HT1", "ERF", "ERC"};
  for (int k = 0; k < 18; ++k)
    if (kFixed[k] == name) return kUfAtn + k;
  return 0;
}

// The outcome of resolving one operand.
struct Operand {
  int code = 0;
  int function = 0;  // a function code the operand itself sets (DOT and linear forms), -1 none
  int error = 0;     // 0, or the code to report (-1: the general lines alone)
  std::string_view message;
};

Operand Fail(int code, std::string_view message = {}) {
  Operand o;
  o.error = code;
  o.message = message;
  return o;
}

// A piece of a linear or bilinear form: a namelist, a matrix or a label.
struct FormPiece {
  char kind = ' ';  // 'N', 'M', 'L'
  int index = 0;
};

bool LookUpFormPiece(std::string_view text, FormPiece& piece) {
  if (!IsPlainName(text)) return false;
  const EngineName name(text);
  if (const int n = FindNamelist(name); n > 0) {
    piece = {'N', n};
    U().NoDataSwitch = 0;
    return true;
  }
  if (const int m = FindMatrix(name); m > 0 && m < kMatrixCodeLast - kMatrixCodeBase + 1) {
    piece = {'M', m};
    return true;
  }
  if (const int l = FindLabel(text); l > 0) {
    piece = {'L', l};
    return true;
  }
  return false;
}

// A'B or A'[M\n\]B.
Operand ResolveForm(std::string_view text) {
  const std::size_t quote = text.find('\'');
  const std::string_view a = text.substr(0, quote);
  std::string_view rest = text.substr(quote + 1);
  std::string_view m;
  int block = 0;
  bool bracket = false;
  if (!rest.empty() && rest.front() == '[') {
    bracket = true;
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
      return Fail(kFormBracketCode, "Optimization or WALD. Expression has unmatched brackets.");
    m = rest.substr(1, close - 1);
    const std::size_t slash = m.find('\\');
    if (slash != std::string_view::npos) {
      const std::string_view size = m.substr(slash + 1);
      m = m.substr(0, slash);
      int digits = 0;
      std::size_t i = 0;
      while (i < size.size() && IsDigit(size[i]) && digits < 6) {
        block = 10 * block + (size[i] - '0');
        ++i;
        ++digits;
      }
      if (digits == 0 || i + 1 != size.size() || size[i] != '\\')
        return Fail(kBlockSizeCode, "Found \\, expected \\number\\ did not find it.");
    }
    rest = rest.substr(close + 1);
  }
  FormPiece first;
  FormPiece second;
  FormPiece middle;
  if (!LookUpFormPiece(a, first) || !LookUpFormPiece(rest, second) ||
      (bracket && !LookUpFormPiece(m, middle)))
    return Fail(kUnknownNameCode, kUnknownNameText);
  const int P = U().ParameterCount;
  Operand o;
  if (!bracket) {
    // A label with a namelist or a matrix, in either order: the linear form b(q..)'x.
    const FormPiece& label = first.kind == 'L' ? first : second;
    const FormPiece& list = first.kind == 'L' ? second : first;
    if (label.kind != 'L' || list.kind == 'L') return Fail(kUnknownNameCode, kUnknownNameText);
    o.code = list.kind == 'N' ? kNamelistCodeBase + list.index : kMatrixCodeBase + list.index;
    o.function = (label.index - 1) * kLinearFormStride + kLinearFormFunction;
    return o;
  }
  // Two labels around a namelist or matrix: the bilinear form b(q1..)' A b(q2..).
  if (first.kind != 'L' || second.kind != 'L' || middle.kind == 'L')
    return Fail(kUnknownNameCode, kUnknownNameText);
  const int q1 = first.index;
  const int q2 = second.index;
  int rows = 0;
  int columns = 0;
  if (middle.kind == 'N') {
    const int length = NamelistTable.size[At(middle.index)];
    if (block <= 0 || block > P - q1 + 1 || length % block != 0) return Fail(kBlockRowsCode);
    rows = block;
    columns = length / block;
  } else {
    rows = MatrixTable.rows[At(middle.index)];
    columns = MatrixTable.columns[At(middle.index)];
  }
  // The pool code c*10000 + q1*100 + q2 carries labels up to 99.
  if (rows > P - q1 + 1 || columns > P - q2 + 1 || q1 > 99 || q2 > 99) return Fail(kFormSizeCode);
  const int c = U().BilinearFormCount + 1;
  const int code = AddConstant(c * 10000.0 + q1 * 100.0 + q2 + 0.1);
  if (code == 0) return Fail(-1);
  U().BilinearFormCount = c;
  U().BilinearMatrix[At(c)] =
      middle.kind == 'N' ? middle.index : middle.index + kNamelistMatrixOffset;
  U().BilinearBlockRows[At(c)] = middle.kind == 'N' ? block : 0;
  o.code = kBilinearFormCodeBase + (code - kConstantCodeBase);
  o.function = -1;
  return o;
}

// DOT[label,list] or DOT[list].
Operand ResolveDot(std::string_view text) {
  const std::string_view inside = text.substr(4, text.size() - 5);
  const std::size_t comma = inside.find(',');
  int label = 0;
  std::string_view list = inside;
  if (comma != std::string_view::npos) {
    label = FindLabel(inside.substr(0, comma));
    if (label == 0) return Fail(-1);
    list = inside.substr(comma + 1);
  }
  if (!IsPlainName(list)) return Fail(-1);
  Operand o;
  const EngineName name(list);
  if (const int n = FindNamelist(name); n > 0) {
    o.code = kNamelistCodeBase + n;
    U().NoDataSwitch = 0;
  } else if (const int m = FindMatrix(name); m > 0 && m < kMatrixCodeLast - kMatrixCodeBase + 1) {
    o.code = kMatrixCodeBase + m;
  } else {
    return Fail(-1);
  }
  o.function =
      label > 0 ? (label - 1) * kLinearFormStride + kLinearFormFunction : kLinearFormFunction;
  return o;
}

// The code of a parameter named by its label or as an indexed parameter (0 for neither).
int ParameterCode(std::string_view text) {
  if (const int l = FindLabel(text); l > 0) return kParameterCodeBase + l;
  if (const int j = FindIndexedParameter(text); j > 0) return kParameterCodeBase + j;
  return 0;
}

// The code of a data variable, whose use makes the functions read the data (0 for none).
int VariableCode(std::string_view text) {
  const int v = FindPlainVariable(text);
  if (v <= 0 || v > kVariableCodeLast - kVariableCodeBase) return 0;
  U().NoDataSwitch = 0;
  return kVariableCodeBase + v;
}

// The operand CommandBuffer(p..q-1), in the order: internal name, number or scalar, variable,
// label, integration variable, random term, earlier function, DOT[...]; forms A'B.
Operand ResolveOperand(int p, int q) {
  CompiledUserFunctionsRecord& c = U();
  const int f = c.CurrentFunction;
  const std::string_view text = CommandBuffer.View(p, q - 1);
  Operand o;
  o.function = -1;
  if (q <= p) return Fail(kUnknownNameCode, kUnknownNameText);
  if (text.find('\'') != std::string_view::npos) return ResolveForm(text);
  // Internal names are the only lower-case text: they are taken before any name of the
  // workspace, which the upper-cased command could never spell in lower case.
  if (SubexpressionOfInternalName(text) != 0) {
    const int t = FindInternalName(text);
    if (t == 0) return Fail(kUnknownNameCode, kUnknownNameText);
    o.code = kSubexpressionCodeBase + t;
    return o;
  }
  double value = 0.0;
  if (ReadConstant(p, q - p, false, value)) {
    o.code = AddConstant(value);
    if (o.code == 0) return Fail(-1);
    return o;
  }
  if (const int code = VariableCode(text); code != 0) {
    o.code = code;
    return o;
  }
  if (const int code = ParameterCode(text); code != 0) {
    o.code = code;
    return o;
  }
  if (IsPlainName(text)) {
    const EngineName name(text);
    if (!c.IntegrationVariableName.blank() && c.IntegrationVariableName == name) {
      o.code = kIntegrationVariableCode;
      return o;
    }
    for (int k = 1; k <= c.RandomTermCount && k <= kRandomTermLimit; ++k)
      if (!c.RandomTermNames[At(k)].blank() && c.RandomTermNames[At(k)] == name) {
        o.code = k;
        return o;
      }
  }
  if (const int g = FindEarlierFunction(text, f); g > 0) {
    o.code = kFunctionCodeBase + g;
    return o;
  }
  if (text.size() > 5 && text.substr(0, 4) == "DOT[" && text.back() == ']') return ResolveDot(text);
  return Fail(kUnknownNameCode, kUnknownNameText);
}

// One argument of a three-value function: a single operand.
Operand ResolveArgument(int p, int q) {
  const std::string_view text = CommandBuffer.View(p, q - 1);
  Operand o;
  if (q <= p) return Fail(kUnknownNameCode, kUnknownNameText);
  if (SubexpressionOfInternalName(text) != 0) {
    const int t = FindInternalName(text);
    if (t == 0) return Fail(kUnknownNameCode, kUnknownNameText);
    o.code = kSubexpressionCodeBase + t;
    return o;
  }
  if (const int code = VariableCode(text); code != 0) {
    o.code = code;
    return o;
  }
  double value = 0.0;
  if (ReadConstant(p, q - p, true, value)) {
    o.code = AddConstant(value);
    if (o.code == 0) return Fail(-1);
    return o;
  }
  if (const int g = FindEarlierFunction(text, U().CurrentFunction); g > 0) {
    o.code = kFunctionCodeBase + g;
    return o;
  }
  if (const int code = ParameterCode(text); code != 0) {
    o.code = code;
    return o;
  }
  return Fail(kUnknownNameCode, kUnknownNameText);
}

// Reports a failed operand: its own message (when it has one), then the general lines.
void ReportOperandFailure(const Operand& o, int first, int last) {
  int err = 0;
  if (o.error > 0) {
    if (o.error == kBlockRowsCode || o.error == kFormSizeCode) {
      UserFunctionCompilerState.caller_code =
          o.error == kBlockRowsCode ? kBlockRowsCode : kTranslateCode;
      ReportError(o.error, err);
    } else {
      ReportErrorText(o.error, o.message, err);
    }
  }
  ReportTranslationFailure(first, last);
}

// The steps so far of the subexpression being compiled would pass the room of the function.
bool StepRoomExceeded(int base, int count) {
  if (base + count <= kStepLimit) return false;
  const int f = U().CurrentFunction;
  const RestoreOnExit total(U().StepCount[At(f)], base + count);
  return LimitBroken();
}

// Ends the subexpression: its steps counted, the limit check.
bool FinishSubexpression(int t, int count) {
  CompiledUserFunctionsRecord& c = U();
  const int f = c.CurrentFunction;
  c.SubexpressionSteps(t, f) = count;
  c.StepCount[At(f)] += count;
  return !LimitBroken();
}

// BVN(x1,x2,r) and the others: the argument list pos..end. Returns 1 after a reported failure,
// 0 when compiled, -1 when the commas are not there (the text is compiled as usual).
int CompileThreeValue(int kind, int pos, int end) {
  CompiledUserFunctionsRecord& c = U();
  const int f = c.CurrentFunction;
  const int t = c.SubexpressionCount[At(f)];
  const int arguments = (kind == kMin || kind == kMax) ? 2 : 3;
  int comma[3] = {0, 0, 0};
  int found = 0;
  for (int p = pos; p <= end && found < arguments - 1; ++p)
    if (C(p) == ',') comma[found++] = p;
  if (found < arguments - 1) return -1;
  ++c.ThreeValueCount[At(f)];
  if (LimitBroken()) {
    ReportTranslationFailure(pos, end);
    return 1;
  }
  const int n = c.ThreeValueCount[At(f)];
  // The code ranges hold 10 BVN, BVD and BDS, 8 GMP and 5 MIN and MAX numbers: a running number
  // past its kind's room would read as a function of the next range.
  if (n > kThreeValueKindRoom[At(kind)]) {
    int err = 0;
    ReportErrorText(kTooComplexCode,
                    recio::FormatLine("('Expression/eqn is too complex. Too many ',A14,'(',I3,')')",
                                      {"3 value funcs.", kThreeValueKindRoom[At(kind)]}),
                    err);
    ReportRegisteredError(kSimplifyCode, err);
    ReportTranslationFailure(pos, end);
    return 1;
  }
  int from = pos;
  for (int k = 1; k <= arguments; ++k) {
    const int to = k < arguments ? comma[k - 1] : end + 1;
    const Operand o = ResolveArgument(from, to);
    if (o.error != 0) {
      ReportOperandFailure(o, pos, end);
      return 1;
    }
    c.ThreeValueArgument(n, k, f) = o.code;
    from = to + 1;
  }
  const int base = c.StepCount[At(f)];
  if (StepRoomExceeded(base, 1)) {
    ReportTranslationFailure(pos, end);
    return 1;
  }
  c.PackedStep(base + 1, f) =
      kUfEndSemicolon * kPackedOperatorScale + kThreeValueCodeBase[At(kind)] + n;
  c.StepFunction(base + 1, f) = 0;
  if (!FinishSubexpression(t, 1)) {
    ReportTranslationFailure(pos, end);
    return 1;
  }
  return 0;
}

// True when the "+" or "-" at q belongs to the exponent of a number that starts at p.
bool InExponent(int p, int q) {
  if (q < p + 2) return false;
  const char e = C(q - 1);
  const char before = C(q - 2);
  return (e == 'E' || e == 'D') && (IsDigit(before) || before == '.') &&
         (IsDigit(C(p)) || C(p) == '.');
}

}  // namespace

int TranslateUserFunction(int& pos, int& end) {
  CompiledUserFunctionsRecord& c = U();
  ++c.generation;
  for (int i = 1; i <= c.ParameterCount; ++i)
    c.ParameterLabels[At(i)] = c.ParameterLabels[At(i)].upper();
  const int f = c.CurrentFunction;
  const int t = c.SubexpressionCount[At(f)];
  const int first = pos;
  const int last = end;
  const RestoreOnExit after(CommandBuffer[end + 1], ';');
  UserFunctionCompilerState.caller_code = kTranslateCode;

  // The argument list of a three-value function.
  if (pos > 4 && !IsNameChar(C(pos - 1))) {
    const int kind = ThreeValueKindAt(pos - 4);
    if (kind != 0) {
      const int status = CompileThreeValue(kind, pos, end);
      if (status == 0) pos = 0;
      if (status >= 0) return status;
    }
  }

  const int base = c.StepCount[At(f)];
  int count = 0;
  int sign = 1;
  int p = pos;
  for (;;) {
    // The next operator; a leading "+" is dropped and each leading "-" flips the sign.
    int q = p;
    int op = 0;
    for (;; ++q) {
      op = OperatorCode(C(q));
      if (op == 0) continue;
      if ((op == kUfAdd || op == kUfSubtract) && q > p && InExponent(p, q)) continue;
      break;
    }
    if (q == p && op == kUfAdd) {
      ++p;
      continue;
    }
    if (q == p && op == kUfSubtract) {
      sign = -sign;
      ++p;
      continue;
    }
    ++count;
    // A minus before a power applies to the power's result.
    if ((op == kUfPower || op == kUfBoxCox) && sign == -1) {
      op += 2;
      sign = 1;
    }
    int function = FunctionPrefixAt(p, q);
    const int operand_first = function != 0 ? p + 3 : p;
    const Operand o = ResolveOperand(operand_first, q);
    if (o.error != 0) {
      CommandBuffer[end + 1] = after.saved();
      ReportOperandFailure(o, first, last);
      return 1;
    }
    if (o.function >= 0) function = o.function;
    int next = q + 1;
    if ((op == kUfGreater || op == kUfLess) && C(q + 1) == '=') {
      ++op;
      ++next;
    }
    if (StepRoomExceeded(base, count)) {
      CommandBuffer[end + 1] = after.saved();
      ReportTranslationFailure(first, last);
      return 1;
    }
    c.PackedStep(base + count, f) = sign * (op * kPackedOperatorScale + o.code);
    c.StepFunction(base + count, f) = function;
    if (op == kUfEndSemicolon || op == kUfEndDollar) {
      if (!FinishSubexpression(t, count)) {
        CommandBuffer[end + 1] = after.saved();
        ReportTranslationFailure(first, last);
        return 1;
      }
      return 0;
    }
    p = next;
    sign = 1;
  }
}

namespace {

// Under WALD, each B(j) with a whole number j (blanks allowed around it) becomes B%j, which
// the operand resolution reads as the j-th parameter; a B that ends a longer name is left.
std::string IndexParameters(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = text[i] == 'B' && (i == 0 || !IsNameChar(text[i - 1])) &&
                        i + 1 < text.size() && text[i + 1] == '(';
    const std::size_t close = starts ? text.find(')', i + 2) : std::string_view::npos;
    if (close != std::string_view::npos) {
      std::string digits;
      bool whole = true;
      for (char ch : text.substr(i + 2, close - i - 2)) {
        if (ch == ' ') continue;
        if (!IsDigit(ch)) whole = false;
        digits += ch;
      }
      if (whole && !digits.empty()) {
        out += "B%" + digits;
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The text of function f: under WALD a leading name= gives its alternative name.
std::string_view TakeAlternativeName(std::string_view text, int f) {
  CompiledUserFunctionsRecord& c = U();
  if (c.AlternativeName[At(f)].blank()) c.AlternativeName[At(f)] = EngineName("not_used");
  std::size_t eq = std::string_view::npos;
  for (std::size_t i = 1; i < text.size() && i <= 8; ++i) {
    if (text[i] == ';' || text[i] == '$') break;
    if (text[i] == '=') {
      eq = i;
      break;
    }
  }
  if (eq == std::string_view::npos) return text;
  const EngineName name(text.substr(0, eq));
  bool valid = true;
  for (int kind : {kVariableKind, kMatrixKind, kScalarKind, kNamelistKind, kLabelListKind}) {
    int conflict = 0;
    int err = 0;
    CheckNameValidity(name, kind, conflict, err);
    if (err != 0) {
      valid = false;
      break;
    }
  }
  if (valid && FindLabel(name.trimmed()) > 0) {
    WriteOutputLine("Alternative function name may not equal a label.");
    valid = false;
  }
  if (valid) c.AlternativeName[At(f)] = name;
  return text.substr(eq + 1);
}

// Bracket depths of CommandBuffer(1..L): "(" takes the raised depth, ")" the current one.
// Returns the largest depth, or -1 when the brackets do not balance.
int BracketDepths(int L, std::vector<int>& depth) {
  depth.assign(static_cast<std::size_t>(L) + 2, 0);
  int d = 0;
  int largest = 0;
  for (int p = 1; p <= L; ++p) {
    if (C(p) == '(') {
      ++d;
      depth[At(p)] = d;
    } else if (C(p) == ')') {
      depth[At(p)] = d;
      --d;
      if (d < 0) return -1;
    }
    if (d > largest) largest = d;
  }
  return d == 0 ? largest : -1;
}

// Raises the subexpression count of f; false (after the limit messages) when it breaks it.
bool CountSubexpression(int f) {
  ++U().SubexpressionCount[At(f)];
  return !LimitBroken();
}

// Compiles one function whose text stands at CommandBuffer(1..L). Returns 0 or 1.
int CompileOneFunction(int f, int L) {
  CompiledUserFunctionsRecord& c = U();
  std::vector<int> depth;
  for (;;) {
    const int D = BracketDepths(L, depth);
    if (D < 0) {
      int err = 0;
      ReportError(kUnmatchedCode, err);
      return 1;
    }
    if (D == 0) {
      if (!CountSubexpression(f)) return 1;
      int pos = 1;
      int end = L;
      if (TranslateUserFunction(pos, end) != 0) return 2;
      const int t = c.SubexpressionCount[At(f)];
      c.InternalName(t, f) = InternalNameOf(t);
      return 0;
    }
    for (int open = 1; open <= L; ++open) {
      if (C(open) != '(' || depth[At(open)] != D) continue;
      int close = open + 1;
      while (close <= L && !(depth[At(close)] == D && C(close) == ')')) ++close;
      if (!CountSubexpression(f)) return 1;
      int pos = open + 1;
      int end = close - 1;
      if (TranslateUserFunction(pos, end) != 0) return 2;
      int start = open;
      if (pos == 0) {
        if (open < 4 || ThreeValueKindAt(open - 3) == 0) {
          int err = 0;
          ReportError(kThreeValueSetupCode, err);
          return 1;
        }
        start = open - 3;
      }
      const int t = c.SubexpressionCount[At(f)];
      const std::array<char, 2> name = InternalNameOf(t);
      c.InternalName(t, f) = name;
      CommandBuffer[start] = name[0];
      CommandBuffer[start + 1] = name[1];
      for (int p = start + 2; p <= close; ++p) CommandBuffer[p] = ' ';
      open = close;
    }
    // The blanks squeezed out; the text ends at its new length.
    std::string text;
    for (int p = 1; p <= L; ++p)
      if (C(p) != ' ') text += C(p);
    L = static_cast<int>(text.size());
    CommandBuffer.Assign(text + "$");
  }
}

}  // namespace

int CompileUserFunctions(std::string_view command, int count) {
  CompiledUserFunctionsRecord& c = U();
  const RestoreOnExit current(c.CurrentFunction);
  for (int f = 1; f <= count; ++f) {
    c.CurrentFunction = f;
    const int first = c.TextFirst[At(f)];
    const int last = c.TextLast[At(f)];
    std::string_view text;
    if (first >= 1 && last >= first && static_cast<std::size_t>(last) <= command.size())
      text = command.substr(static_cast<std::size_t>(first - 1),
                            static_cast<std::size_t>(last - first + 1));
    std::string body(text);
    if (U().CommandKind == 2) body = IndexParameters(TakeAlternativeName(text, f));
    ClearFunctionCounts(f);
    CommandBuffer.Assign(body + "$");
    const int status = CompileOneFunction(f, static_cast<int>(body.size()));
    if (status != 0) {
      if (status == 2) {
        int err = 0;
        ReportError(UserFunctionCompilerState.caller_code, err);
      }
      c.ParameterCount = 0;
      return 1;
    }
  }
  DecodeCompiledUserFunctions();
  return 0;
}

}  // namespace tbk

// What the files of the shared key reader share (model_switches.cpp holds the key table, the
// resets and the dispatch; model_switches_handlers.cpp the handlers of the shared keys).
#ifndef FSRC_ESTIMATION_KEYS_MODEL_SWITCHES_INTERNAL_H_
#define FSRC_ESTIMATION_KEYS_MODEL_SWITCHES_INTERNAL_H_

#include <initializer_list>
#include <string_view>

#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/subcommand_segment.h"
#include "fsrc/estimation/records/model_variable_list.h"

namespace tbk::model_switches_internal {

using Seg = SubcommandSegment;

// The records and the command text the handlers read: the switches, the model's lists, the
// model number, a set test, the character at p (blank outside the buffer), the latent class
// form, the three letters of slot k's key; a failure with a text of its own (codes above 450);
// the number at pos; the variable list or matrix list at pos into the lists; the variable
// named at pos (0 when none); the EXPAND(name) and #name items of a list.
ModelCommandSwitchesRecord& S();
ModelVariableListRecord& L();
int Model();
bool In(int m, std::initializer_list<int> set);
char C(int p);
bool LatentClass(const Seg& s);
std::string_view SlotKey(int k);
void Fail(int& code, int& err, int c, std::string_view text);
bool ReadNumber(int pos, double& value, int& ivalue, bool integer = false);
bool ReadList(int pos, const Seg& s, int mode, int first, int room, int& count);
bool ReadMatrixList(int pos, const Seg& s, int first, int room, int& count);
int VariableAt(int pos, int* end_out = nullptr);
bool ExpandItems(int pos, int& code, int& err);

// The handlers of the shared keys (model_switches_handlers.cpp) that the key table and the
// family rows reach, and the readings they share.
using Handler = void (*)(int slot, Seg& s, int& code, int& err);
void HandleAlgorithm(int slot, Seg& s, int& code, int& err);
void HandleAllOrCusum(int slot, Seg& s, int& code, int& err);
void HandleCount(int slot, Seg& s, int& code, int& err);
void HandleDescribe(int slot, Seg& s, int& code, int& err);
void HandleFill(int slot, Seg& s, int& code, int& err);
void HandleFormGroup(int slot, Seg& s, int& code, int& err);
void HandleFunction(int slot, Seg& s, int& code, int& err);
void HandleIas(int slot, Seg& s, int& code, int& err);
void HandleInstruments(int slot, Seg& s, int& code, int& err);
void HandleIterations(int slot, Seg& s, int& code, int& err);
void HandleKeepOrProb(int slot, Seg& s, int& code, int& err);
void HandleLhs(int slot, Seg& s, int& code, int& err);
void HandleLimits(int slot, Seg& s, int& code, int& err);
void HandleList(int slot, Seg& s, int& code, int& err);
void HandleLogGroup(int slot, Seg& s, int& code, int& err);
void HandleMleGroup(int slot, Seg& s, int& code, int& err);
void HandleNothing(int slot, Seg& s, int& code, int& err);
void HandleNumeric(int slot, Seg& s, int& code, int& err);
void HandleOutputGroup(int slot, Seg& s, int& code, int& err);
void HandleParameters(int slot, Seg& s, int& code, int& err);
void HandlePath(int slot, Seg& s, int& code, int& err);
void HandlePrint(int slot, Seg& s, int& code, int& err);
void HandleQuadratureGroup(int slot, Seg& s, int& code, int& err);
void HandleRestrictions(int slot, Seg& s, int& code, int& err);
void HandleResult(int slot, Seg& s, int& code, int& err);
void HandleRhs(int slot, Seg& s, int& code, int& err);
void HandleSave(int slot, Seg& s, int& code, int& err);
void HandleSelection(int slot, Seg& s, int& code, int& err);
void HandleSigma(int slot, Seg& s, int& code, int& err);
void HandleStartGroup(int slot, Seg& s, int& code, int& err);
void HandleTolerance(int slot, Seg& s, int& code, int& err);
void HandleWeightsOrGroup(int slot, Seg& s, int& code, int& err);
void HandleWidthGroup(int slot, Seg& s, int& code, int& err);
void ReadAlgorithm(int method, Seg& s, int& code, int& err);
void ReadChoiceDraws(int slot, Seg& s, int& code, int& err);
void ReadFormSpan(int slot, Seg& s);
void ReadHeldImrName(Seg& s, int& code, int& err);
bool ReadInstruments(int slot, Seg& s, int& code, int& err, int& count);
void ReadIterations(int slot, Seg& s, int& code, int& err, bool unreadable_default);
void ReadLimits(int slot, Seg& s, int& code, int& err, double* number_sink, bool cut_points = false,
                bool function_list = false);
void ReadParameterNames(Seg& s, int& code, int& err);
void ReadSelectionLimits(Seg& s);
bool ReadSmoothing(const Seg& s, double& x, int& code, int& err);
void StorePanelPeriods(int pos, bool readable, double x, int n, int& code, int& err);
// ;Model= (model_switches.cpp).
void HandleModelDecoder(int slot, Seg& s, int& code, int& err);

}  // namespace tbk::model_switches_internal

#endif  // FSRC_ESTIMATION_KEYS_MODEL_SWITCHES_INTERNAL_H_

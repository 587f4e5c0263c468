// The condition compiler and evaluator: every command that takes a logical condition
// (IF[...] of CREATE, REJECT, INCLUDE, CALC and MATRIX, ;While and ;Until of EXECUTE, GOTO,
// DOIF, DOWHILE, DOUNTIL) compiles it once into a numbered slot of three-address
// instructions and evaluates the slot per observation.
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kConditionSlots = 34;
inline constexpr int kConditionSegments = 25;
inline constexpr int kConditionInstructions = 25;
inline constexpr int kConditionConstants = 100;

struct ConditionInstruction {
  int operand1 = 0;
  int operand2 = 0;
  int opcode = 0;
  double result = 0.0;
};
struct ConditionSegment {
  int count = 0;
  Table<ConditionInstruction, kConditionInstructions> instruction;
  double result = 0.0;
};
struct ConditionSlot {
  int count = 0;
  Table<ConditionSegment, kConditionSegments> segment;
};
struct ConditionCodeRecord {
  Table<ConditionSlot, kConditionSlots> slot;
  Table<double, kConditionConstants> constant{};
  int constant_count = 0;
};
// The compiled conditions, as CompileCondition left them (read-only: for the tests).
const ConditionCodeRecord& CompiledConditions();

// Compiles CommandBuffer(first..last) (the text inside the caller's brackets) into slot.
// status 0, or 1 after a reported error. The command text is unchanged.
void CompileCondition(int slot, int first, int last, int& status);
// Compiles one parenthesis-free piece as the next segment of slot (CompileCondition only).
void CompileConditionSegment(int slot, const char* text, int length, int& status);
// flag := 1 when the slot's value for the current observation exceeds 1e-7 in magnitude.
void EvaluateCondition(int slot, int& flag);

}  // namespace tbk

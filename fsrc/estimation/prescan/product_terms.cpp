// Kept product terms (see product_terms.h).
#include "fsrc/estimation/prescan/product_terms.h"

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kTermColumns = 11;
constexpr int kCommandTermBase = kCommandTermFirstSlot - 1;  // 920
constexpr int kKeptTermBase = kNamelistTermFirstSlot - 1;    // 940
const EngineName kProductMatrixName("ProdTabl");

auto& Kept() {
  return NamelistTermTable;
}

// The entry of the kept table with these factors and code, 0 when none.
int FindKeptTerm(int base, int operand, int code) {
  for (int p = 1; p <= kNamelistTermSlots; ++p) {
    const auto k = static_cast<std::size_t>(p);
    if (Kept().base[k] == base && Kept().operand[k] == operand && Kept().code[k] == code &&
        base > 1)
      return p;
  }
  return 0;
}

int FirstFreeKeptTerm() {
  for (int p = 1; p <= kNamelistTermSlots; ++p)
    if (Kept().base[static_cast<std::size_t>(p)] == 1) return p;
  return 0;
}

bool HeldEquationUses(int v) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (h.kind == 0) return false;
  bool uses = false;
  VisitHeldVariables(h, [&](int& x) { uses = uses || x == v; });
  return uses;
}

// The variable number of a factor name among ONE and the data variables; 0 when it is gone.
int FactorNumber(const EngineName& name) {
  return name.blank() ? 0 : FindVariable(name);
}

}  // namespace

void RegisterInteractionTerms() {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (h.kind == 0) return;
  auto keep = [&](int& v) -> bool {
    const int t = v - kCommandTermBase;
    if (t < 1 || t > kCommandTermSlots) return true;
    const auto k = static_cast<std::size_t>(t);
    const auto& c = CommandTermTable;
    if (c.base[k] <= 1) return true;
    int p = FindKeptTerm(c.base[k], c.operand[k], c.code[k]);
    if (p == 0) {
      p = FirstFreeKeptTerm();
      if (p == 0) return false;
      const auto q = static_cast<std::size_t>(p);
      Kept().base[q] = c.base[k];
      Kept().operand[q] = c.operand[k];
      Kept().code[q] = c.code[k];
      Kept().base_name[q] = c.base_name[k];
      Kept().operand_name[q] = c.operand_name[k];
      Kept().term_name[q] = c.term_name[k];
      VariableNameTable[static_cast<std::size_t>(kKeptTermBase + p)] = c.term_name[k];
    }
    v = kKeptTermBase + p;
    return true;
  };
  bool ok = true;
  VisitHeldVariables(h, [&](int& v) { ok = ok && keep(v); });
  if (!ok) {
    h.kind = 0;
    ReportErrorText(794, "Product term table is full. ;HOLD equation is not kept.");
  }
}

void ResolveInteractionTermNames(bool command_terms) {
  if (command_terms) {
    bool reported = false;
    auto& c = CommandTermTable;
    for (int t = 1; t <= kCommandTermSlots; ++t) {
      if (!c.InUse(t)) continue;
      const auto k = static_cast<std::size_t>(t);
      const int base = FactorNumber(c.base_name[k]);
      const int operand = FactorNumber(c.operand_name[k]);
      if (base == 0 || operand == 0) {
        c.Free(t);
        if (!reported)
          ReportErrorText(794, "Interaction variable no longer exists. Last model is unuseable.");
        reported = true;
        continue;
      }
      c.base[k] = base;
      c.operand[k] = operand;
    }
  }
  NamelistTableRecord& nl = NamelistTable;
  std::vector<bool> dropped(static_cast<std::size_t>(kNamelistSlots) + 1, false);
  for (int p = 1; p <= kNamelistTermSlots; ++p) {
    if (!Kept().InUse(p)) continue;
    const auto k = static_cast<std::size_t>(p);
    const int base = Kept().base[k] == 0 ? 0 : FactorNumber(Kept().base_name[k]);
    const int operand = FactorNumber(Kept().operand_name[k]);
    if (base != 0 && operand != 0) {
      Kept().base[k] = base;
      Kept().operand[k] = operand;
      if (!Kept().term_name[k].blank())
        VariableNameTable[static_cast<std::size_t>(kKeptTermBase + p)] = Kept().term_name[k];
      continue;
    }
    Kept().Free(p);
    VariableNameTable[static_cast<std::size_t>(kKeptTermBase + p)] = EngineName();
    const int v = kKeptTermBase + p;
    if (HeldEquationUses(v)) {
      HeldSelectionEquation.kind = 0;
      ReportErrorText(794, "Eqn. kept with ;HOLD no longer useable. Int.varbl missing.");
    }
    for (int j = 1; j <= nl.count; ++j) {
      const auto q = static_cast<std::size_t>(j);
      if (dropped[q]) continue;
      for (int i = 1; i <= nl.size[q] && i <= kNamelistMembers; ++i)
        if (nl.member[q][static_cast<std::size_t>(i)] == v) {
          dropped[q] = true;
          ReportErrorText(
              794,
              recio::FormatLine("('Namelist ',A8,' no longer useable. Int.',' var. is missing.')",
                                {nl.name[q].padded()}));
          break;
        }
    }
  }
  int kept = 0;
  for (int j = 1; j <= nl.count; ++j) {
    const auto q = static_cast<std::size_t>(j);
    if (dropped[q]) continue;
    const auto to = static_cast<std::size_t>(++kept);
    if (to != q) {
      nl.name[to] = nl.name[q];
      nl.size[to] = nl.size[q];
      nl.member[to] = nl.member[q];
    }
  }
  for (int j = kept + 1; j <= nl.count; ++j) {
    const auto q = static_cast<std::size_t>(j);
    nl.name[q] = EngineName();
    nl.size[q] = 0;
    nl.member[q].fill(0);
  }
  nl.count = kept;
}

void StoreProductTable(int mode) {
  auto& t = Kept();
  if (mode == 0) {
    const int count = t.Count();
    if (count == 0) return;
    std::vector<double> values;
    for (int p = 1; p <= count; ++p) {
      const auto k = static_cast<std::size_t>(p);
      values.push_back(t.base[k]);
      values.push_back(t.operand[k]);
      values.push_back(t.code[k]);
      for (int c = 0; c < EngineName::kLength; ++c)
        values.push_back(static_cast<unsigned char>(t.term_name[k][c]));
    }
    int err = 0;
    StoreNamedMatrix(values, kProductMatrixName, count, kTermColumns, err);
    return;
  }
  t.Clear();
  const int slot = FindMatrix(kProductMatrixName);
  if (slot == 0) return;
  const int rows = MatrixTable.rows[static_cast<std::size_t>(slot)];
  const int columns = MatrixTable.columns[static_cast<std::size_t>(slot)];
  const int start = MatrixTable.start[static_cast<std::size_t>(slot)];
  if (rows >= 1 && rows <= kNamelistTermSlots && columns == kTermColumns) {
    for (int p = 1; p <= rows; ++p) {
      const auto k = static_cast<std::size_t>(p);
      auto at = [&](int j) { return GetMatrixWorkElement(start + (p - 1) * kTermColumns + j); };
      const auto whole = [](double x) { return static_cast<int>(std::lround(x)); };
      t.base[k] = whole(at(0));
      t.operand[k] = whole(at(1));
      t.code[k] = whole(at(2));
      std::string name;
      for (int c = 0; c < EngineName::kLength; ++c) {
        const int code = whole(at(3 + c));
        name += code >= 32 && code < 127 ? static_cast<char>(code) : ' ';
      }
      t.term_name[k] = EngineName(name);
      if (!t.InUse(p)) {
        t.Free(p);
        continue;
      }
      VariableNameTable[static_cast<std::size_t>(kKeptTermBase + p)] = t.term_name[k];
      auto name_of = [](int v) {
        return v >= 1 && v <= kVariableNameSlots ? VariableNameTable[static_cast<std::size_t>(v)]
                                                 : EngineName();
      };
      t.base_name[k] = name_of(t.base[k]);
      t.operand_name[k] = name_of(t.operand[k]);
    }
  }
  DeleteNamedMatrix(kProductMatrixName);
}

}  // namespace tbk

/*
 * Two constant tables and three lookups over them connect the Model menu to the command objects it
 * opens. A menu id goes through ModelMenuCommandClass to a class name, and that name goes through
 * CreateCommand to a newly made object. The two tables are joined by the spelling of the name
 * alone, so a class renamed in one table and not in the other still compiles, but its menu entry
 * then yields null. Both tables are fixed at compile time, so the lookups need no set-up call
 * first and change nothing.
 */
#include "gui/shell/commands/command_classes.h"

#include <type_traits>

#include "gui/shell/commands/command_binary.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_censored.h"
#include "gui/shell/commands/command_count_duration.h"
#include "gui/shell/commands/command_describe.h"
#include "gui/shell/commands/command_discrete_choice.h"
#include "gui/shell/commands/command_frontier_selection.h"
#include "gui/shell/commands/command_linear_models.h"
#include "gui/shell/commands/command_plot.h"
#include "gui/shell/commands/command_regress.h"
#include "gui/shell/commands/command_user_functions.h"

namespace tbk {

namespace {

// Each instantiation has the same signature whatever T is, which lets its address stand in the
// create column as a plain function pointer. The caller owns the result through the base class
// pointer.
template <class T>
std::unique_ptr<CCommand> Make(CEngineBridge* engine) {
  // The test is settled at compile time and the branch not taken is never instantiated, so a class
  // without an engine constructor still builds. A class that has one gets the pointer as it came,
  // null included, and must cope with null itself.
  if constexpr (std::is_constructible_v<T, CEngineBridge*>)
    return std::make_unique<T>(engine);
  else
    return std::make_unique<T>();
}

// One row per command class.
// clang-format off
constexpr CommandClass kCommandClasses[] = {
    {"CCommandREGRESS", &Make<CCommandREGRESS>},
    {"CCommandDSTAT", &Make<CCommandDSTAT>},
    {"CCommandCROSSTAB", &Make<CCommandCROSSTAB>},
    {"CCommandHISTOGRAM", &Make<CCommandHISTOGRAM>},
    {"CCommandPLOT", &Make<CCommandPLOT>},
    {"CCommandMPLOT", &Make<CCommandMPLOT>},
    {"CCommandSPLOT", &Make<CCommandSPLOT>},
    // The discrete choice models.
    {"CCommandORDEREDPROBABILITY", &Make<CCommandORDEREDPROBABILITY>},
    {"CCommandVOSKAR", &Make<CCommandVOSKAR>},
    {"CCommandVOSKAR_MPROBIT", &Make<CCommandVOSKAR_MPROBIT>},
    {"CCommandDISCRETECHOICE", &Make<CCommandDISCRETECHOICE>},
    {"CCommandLOGIT", &Make<CCommandLOGIT>},
    // The commands on user functions.
    {"CCommandNLSQ", &Make<CCommandNLSQ>},
    {"CCommandNLSURE", &Make<CCommandNLSURE>},
    {"CCommandMINIMISE", &Make<CCommandMINIMISE>},
    {"CCommandMAXIMISE", &Make<CCommandMAXIMISE>},
    {"CCommandFINTEGRATE", &Make<CCommandFINTEGRATE>},
    {"CCommandFPLOT", &Make<CCommandFPLOT>},
    {"CCommandWALD", &Make<CCommandWALD>},
    // Linear models and time series; binary choice.
    {"CCommand2SLS", &Make<CCommand2SLS>},
    {"CCommand3SLS", &Make<CCommand3SLS>},
    {"CCommandSURE", &Make<CCommandSURE>},
    {"CCommandHREG", &Make<CCommandHREG>},
    {"CCommandTSCS", &Make<CCommandTSCS>},
    {"CCommandIDENTIFY", &Make<CCommandIDENTIFY>},
    {"CCommandARMAX", &Make<CCommandARMAX>},
    {"CCommandPROBIT", &Make<CCommandPROBIT>},
    {"CCommandBLOGIT", &Make<CCommandBLOGIT>},
    {"CCommandBIVARIATEPROBIT", &Make<CCommandBIVARIATEPROBIT>},
    {"CCommandMPROBIT", &Make<CCommandMPROBIT>},
    {"CCommandMSCORE", &Make<CCommandMSCORE>},
    // Transformed, nonparametric and censored regressions.
    {"CCommandBOXCOX", &Make<CCommandBOXCOX>},
    {"CCommandLOGNORMAL", &Make<CCommandLOGNORMAL>},
    {"CCommandNPREG", &Make<CCommandNPREG>},
    {"CCommandTOBIT", &Make<CCommandTOBIT>},
    {"CCommandTRUNCATION", &Make<CCommandTRUNCATION>},
    {"CCommandGROUPEDDATA", &Make<CCommandGROUPEDDATA>},
    // Count and duration models.
    {"CCommandPOISSON", &Make<CCommandPOISSON>},
    {"CCommandNEGBIN", &Make<CCommandNEGBIN>},
    {"CCommandSURVIVAL_P", &Make<CCommandSURVIVAL_P>},
    {"CCommandSURVIVAL_S", &Make<CCommandSURVIVAL_S>},
    {"CCommandSURVIVAL_N", &Make<CCommandSURVIVAL_N>},
    // Frontiers, selection and the two-equation models.
    {"CCommandFRONTIER", &Make<CCommandFRONTIER>},
    {"CCommandSELECTION", &Make<CCommandSELECTION>},
    {"CCommandINCIDENTAL", &Make<CCommandINCIDENTAL>},
    {"CCommandSWITCH", &Make<CCommandSWITCH>},
    {"CCommandNTOBIT", &Make<CCommandNTOBIT>},
    {"CCommandBTOBIT", &Make<CCommandBTOBIT>},
};
// clang-format on

struct ModelEntry {
  // Ids need not be sorted or consecutive, because the lookup scans the rows. They must be unique,
  // since a second row with the same id would never be reached.
  int id;
  // Several ids may share a name: 51014 and 33022 both give "CCommandLOGIT", so a name can't be
  // turned back into one id. The view points at a string literal and stays valid as long as the
  // program runs.
  std::string_view name;
};

// The Model menu's entries and the classes they open (Gen. Maximum Entropy, 33022, opens
// MLogit's).
constexpr ModelEntry kModelEntries[] = {
    {51000, "CCommandARMAX"},
    {51001, "CCommandBIVARIATEPROBIT"},
    {51002, "CCommandBOXCOX"},
    {51003, "CCommandCROSSTAB"},
    {51004, "CCommandDISCRETECHOICE"},
    {51005, "CCommandDSTAT"},
    {51006, "CCommandFINTEGRATE"},
    {51007, "CCommandFPLOT"},
    {51008, "CCommandFRONTIER"},
    {51009, "CCommandGROUPEDDATA"},
    {51010, "CCommandHISTOGRAM"},
    {51011, "CCommandHREG"},
    {51012, "CCommandIDENTIFY"},
    {51013, "CCommandINCIDENTAL"},
    {51014, "CCommandLOGIT"},
    {33022, "CCommandLOGIT"},
    {51015, "CCommandLOGNORMAL"},
    {51016, "CCommandMAXIMISE"},
    {51017, "CCommandMINIMISE"},
    {51018, "CCommandMPLOT"},
    {51019, "CCommandMSCORE"},
    {51020, "CCommandNEGBIN"},
    {51021, "CCommandVOSKAR"},
    {51022, "CCommandNLSURE"},
    {51023, "CCommandNPREG"},
    {51024, "CCommandNTOBIT"},
    {51025, "CCommandORDEREDPROBABILITY"},
    {51026, "CCommandPROBIT"},
    {51027, "CCommandTOBIT"},
    {51028, "CCommandTRUNCATION"},
    {51029, "CCommandPLOT"},
    {51030, "CCommandPOISSON"},
    {51031, "CCommandREGRESS"},
    {51032, "CCommandSELECTION"},
    {51033, "CCommandSURE"},
    {51034, "CCommandSWITCH"},
    {51035, "CCommandTSCS"},
    {51036, "CCommandWALD"},
    {51037, "CCommand2SLS"},
    {51038, "CCommand3SLS"},
    {51039, "CCommandMPROBIT"},
    {51040, "CCommandBTOBIT"},
    {51041, "CCommandSPLOT"},
    {51042, "CCommandNLSQ"},
    {51043, "CCommandBLOGIT"},
    {51044, "CCommandSURVIVAL_P"},
    {51045, "CCommandSURVIVAL_N"},
    {51046, "CCommandSURVIVAL_S"},
    {51047, "CCommandVOSKAR_MPROBIT"},
};

}  // namespace

// The span refers to the static table itself, so a caller may keep it, and its length follows the
// table when a row is added.
std::span<const CommandClass> CommandClasses() {
  return kCommandClasses;
}

// The comparison is exact, case included, and the first matching row wins. For "CCommandPOISSON"
// the scan stops at that row and calls Make<CCommandPOISSON>, so each call gives a separate
// object.
std::unique_ptr<CCommand> CreateCommand(std::string_view name, CEngineBridge* engine) {
  for (const CommandClass& c : kCommandClasses)
    if (c.name == name) return c.create(engine);
  // An unknown or empty name matches no row and ends here, so the empty result of
  // ModelMenuCommandClass can be passed on without a test of its own.
  return nullptr;
}

// The name comes back without a look at the registry. For example 51030 gives "CCommandPOISSON",
// and it is CreateCommand that finds out whether such a class can be made.
std::string_view ModelMenuCommandClass(int id) {
  for (const ModelEntry& e : kModelEntries)
    if (e.id == id) return e.name;
  // An empty view rather than an error tells the caller that the id belongs to some other menu.
  return {};
}

}  // namespace tbk

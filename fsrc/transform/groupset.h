// The report of a GROUPS( ) definition: after CREATE has built observation groups the table
// "Constructed Groups" lists each group's label or code with the values or tags it holds.
#pragma once

namespace tbk {

// Writes the table of GroupsetTable through WriteOutputLine; nothing when it has no groups.
void ReportConstructedGroups();

}  // namespace tbk

// NAMELIST and SORT: two model verbs whose whole work is done inside the model pre-scan.
// NAMELIST defines, combines, creates and deletes named lists of variables in NamelistTable;
// SORT reorders the observations of the current sample by one variable, carrying others with
// it. Both leave CurrentModelCode at 0: no model routine runs after them.
#pragma once

namespace tbk {

// NAMELIST: each sub-command of CommandBuffer is one definition --
//   name=list            a variable list (namelists expanded, product terms kept with it)
//   name=OR(a,b,...)     the union of namelists, in order of first appearance
//   name=AND(a,b,...)    the members of the union in every listed namelist
//   name=XOR(a,b,...)    the members of the union not in every listed namelist
//   DELETE[=]a,b,...     the namelists of these names removed, the table closed up
// and the form (NEW[=0|N|U]) name=a,b,...$ makes the listed variables (missing, 0, standard
// normal or uniform draws) over every row, sets the sample to all rows and defines the
// namelist of them. Errors (reported here): 48, 74, 75, 77, 78, 805.
void RunNamelistCommand();

// SORT, after the pre-scan has packed the lists: the single LHS variable is sorted ascending
// (descending under ;Descending) over the current sample, and every RHS variable moves with
// it; observation labels follow the rows. Rows outside the sample are not touched. Its
// messages are ordinary output lines.
void SortDataByVariable();

}  // namespace tbk

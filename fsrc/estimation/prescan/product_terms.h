// Product terms that outlive their command. The terms a model list builds (x*z, x^2, x/z)
// normally live in the loop's CommandTermTable for one command (elements 921..940); when an
// estimator keeps an equation with ;Hold, RegisterInteractionTerms moves the terms that
// equation uses into NamelistTermTable (elements 941..990), the table namelists keep their
// terms in, where they last until the program ends and are saved with the project as the
// matrix ProdTabl. Every entry keeps the names of its factors; the model pre-scan binds the
// kept terms to the variables by name again (ResolveInteractionTermNames), so that a term
// whose variable was deleted is dropped with what used it.
#pragma once

namespace tbk {

// The terms of HeldSelectionEquation's variables (its list and its first word) that are
// current-command terms become kept terms: an entry with the same factors and code is used
// again, else the first free one. The held numbers become 940 + entry. When the 50 entries
// are full the equation is dropped (kind 0) with error 794.
void RegisterInteractionTerms();

// The pre-scan's check of the product terms: with command_terms, first the terms of the
// current-command table (a missing factor frees the term and reports, once, error 794
// "Interaction variable no longer exists. Last model is unuseable."); then every kept term:
// its factors are found by name among ONE and the data variables (the last match); a lost
// term is freed, and the held equation that uses it is dropped and each namelist holding it
// removed, each with error 794.
void ResolveInteractionTermNames(bool command_terms);

// Project save (mode 0): the kept terms as the matrix ProdTabl (one row per entry, 11
// columns: factor 1, factor 2, code, the character codes of the term's 8-character name);
// nothing when no term is kept. Load (any other mode): the kept terms from ProdTabl, which
// is then deleted; a missing matrix, or one of another shape or with more than 50 rows,
// leaves no term kept.
void StoreProductTable(int mode);

}  // namespace tbk

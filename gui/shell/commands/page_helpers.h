// The small helpers the command pages share, beside the page functions of command_builder.h:
// numbers and list items written into command text, an option that names a value when it has
// one, and a few rules on a page's controls (a box that counts only while enabled, a rule run
// on clicks or on a combo's selection, the first item of a combo chosen, items edited in place).
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class QAbstractItemView;
class QWidget;

namespace tbk {

class CCBPage;
class CEngineBridge;

// A whole number as the command language writes it.
QString Int(int value);
// A number of a float field in its shortest form ("%g": 0.05, 1e-06, 100).
QString Real(float value);
// The items of list control id joined by ",".
QString Items(const QWidget& page, int id);
// ";Lhs=" the dependent variable's combo, ";Rhs=" the chosen list's items, of a main page.
QString LhsRhs(const QWidget& page);
// The same with a second dependent variable after the first ("," second) when with_second.
QString LhsRhs(const QWidget& page, bool with_second, const QString& second);
// keyword, then LhsRhs and the weight (CCBPage::WeightText) of the main page: the start of a
// regression's text.
QString ModelStart(const char* keyword, const QWidget& page);
// option alone when value is empty, else option "=" value: ";Keep" or ";Keep=name".
QString Named(const char* option, const QString& value);

// Check box id counts: it is enabled and checked.
bool EnabledAndChecked(const QWidget& page, int id);
// Each control follows its check box (FollowCheck), in order: pairs of {check, control}.
void FollowChecks(QWidget& page, std::initializer_list<std::pair<int, int>> pairs);
// Enables or disables every control of ids.
void EnableAll(QWidget& page, std::initializer_list<int> ids, bool on);
// Combo box id gets ONE and the variables of engine (of the page's own engine).
void FillCombo(QWidget& page, int id, const CEngineBridge* engine);
void FillCombo(CCBPage& page, int id);
// The first item of combo box id is chosen.
void SelectFirst(QWidget& page, int id);
// handler runs on every change of combo box id's selection.
void OnSelectionChanged(QWidget& page, int id, std::function<void()> handler);
// The items of view are edited in place (double click, F2, a click on the selected item); an
// edit that ends with an empty text leaves the item as it was.
void EditItemsInPlace(QAbstractItemView& view);
// rule runs now and on every click of the buttons and boxes ids.
void RuleOnClicks(QWidget& page, std::initializer_list<int> ids, const std::function<void()>& rule);

// The marginal effects of a page with "Display marginal effects" (margin), "Stratify using
// variable:" (1183, 1180) and "Label strata:" (label_box) with the labels' edit (labels).
struct MarginControls {
  int margin = 0;
  int label_box = 0;
  int labels = 0;
};
// The stratification box follows the margin box; the stratifying variable and the label box
// need the stratification box too; the labels all three.
void UpdateMargins(QWidget& page, const MarginControls& ids);
// UpdateMargins now and on every click of the three boxes; 1180 gets ONE and the variables.
void SetUpMargins(CCBPage& page, const MarginControls& ids);
// ";Margin", then "=" and the stratifying variable while 1183 is checked, with labels in
// brackets while the label box is checked too; "" while the margin box is not checked.
QString MarginText(const QWidget& page, const MarginControls& ids, const QString& labels);

}  // namespace tbk

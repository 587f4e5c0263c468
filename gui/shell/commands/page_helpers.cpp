/*
 * Writes control contents as command text and keeps dependent controls enabled or disabled to
 * match their boxes. The text functions read a page without changing it, while the rule functions
 * act on the page and may connect to its signals. The three margin functions share one
 * MarginControls, so the text follows the same nesting of boxes as the enabling.
 */
#include "gui/shell/commands/page_helpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

namespace {

// An in-place edit that ends with an empty text leaves the item as it was.
class KeepTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    const auto* edit = qobject_cast<QLineEdit*>(editor);
    // Returning before the base call leaves the model untouched. Blanks count as text, and an
    // editor that is not a line edit takes the normal path.
    if (edit != nullptr && edit->text().isEmpty()) return;
    QStyledItemDelegate::setModelData(editor, model, index);
  }
};

}  // namespace

QString Int(int value) {
  return QString::number(value);
}

// Six significant digits hide the rounding of a float widened to double: 0.1f prints as 0.1, while
// 1234567 becomes 1.23457e+06.
QString Real(float value) {
  return QString::asprintf("%g", static_cast<double>(value));
}

QString Items(const QWidget& page, int id) {
  return ListItemTexts(page, id).join(',');
}

QString LhsRhs(const QWidget& page) {
  return ";Lhs=" + ControlText(page, res::kComboDependent) +
         ";Rhs=" + Items(page, res::kListChosen);
}

// With Y in the combo, second Z and the items X1 and X2 this gives ";Lhs=Y,Z;Rhs=X1,X2".
QString LhsRhs(const QWidget& page, bool with_second, const QString& second) {
  QString text = ";Lhs=" + ControlText(page, res::kComboDependent);
  if (with_second) text += "," + second;
  return text + ";Rhs=" + Items(page, res::kListChosen);
}

QString ModelStart(const char* keyword, const QWidget& page) {
  return keyword + LhsRhs(page) + CCBPage::WeightText(page);
}

QString Named(const char* option, const QString& value) {
  return QString(option) + (value.isEmpty() ? QString() : "=" + value);
}

// A disabled box keeps its check mark, so the mark alone would not be enough.
bool EnabledAndChecked(const QWidget& page, int id) {
  return IsControlEnabled(page, id) && IsChecked(page, id);
}

void FollowChecks(QWidget& page, std::initializer_list<std::pair<int, int>> pairs) {
  for (const auto& [check, control] : pairs) FollowCheck(page, check, control);
}

void EnableAll(QWidget& page, std::initializer_list<int> ids, bool on) {
  for (int id : ids) EnableControl(page, id, on);
}

void FillCombo(QWidget& page, int id, const CEngineBridge* engine) {
  if (auto* combo = DialogControl<QComboBox>(page, id)) CCBPage::FillVariableCombo(*combo, engine);
}

void FillCombo(CCBPage& page, int id) {
  FillCombo(page, id, page.engine());
}

void SelectFirst(QWidget& page, int id) {
  if (auto* combo = DialogControl<QComboBox>(page, id)) combo->setCurrentIndex(0);
}

// Selections made by code count too, so SelectFirst runs the handler when it changes the index.
// Unlike RuleOnClicks, nothing runs at the time of the call.
void OnSelectionChanged(QWidget& page, int id, std::function<void()> handler) {
  if (auto* combo = DialogControl<QComboBox>(page, id))
    QObject::connect(combo, &QComboBox::currentIndexChanged, &page,
                     [handler = std::move(handler)] { handler(); });
}

// A click runs the rule but setChecked from code does not. The connections copy rule and end with
// the page, so what it captures by reference must live that long.
void RuleOnClicks(QWidget& page, std::initializer_list<int> ids,
                  const std::function<void()>& rule) {
  rule();
  for (int id : ids)
    if (auto* button = DialogControl<QAbstractButton>(page, id))
      QObject::connect(button, &QAbstractButton::clicked, &page, rule);
}

void UpdateMargins(QWidget& page, const MarginControls& ids) {
  const bool margins = IsChecked(page, ids.margin);
  // Requiring margins too makes a mark left in the disabled stratification box count for nothing.
  const bool strata = margins && IsChecked(page, res::kCheckStratify);
  EnableControl(page, res::kCheckStratify, margins);
  EnableControl(page, res::kComboStratify, strata);
  EnableControl(page, ids.label_box, strata);
  EnableControl(page, ids.labels, strata && IsChecked(page, ids.label_box));
}

void SetUpMargins(CCBPage& page, const MarginControls& ids) {
  // ids is copied into the rule, since the caller's object may be gone by the time of a click.
  RuleOnClicks(page, {ids.margin, res::kCheckStratify, ids.label_box},
               [&page, ids] { UpdateMargins(page, ids); });
  FillCombo(page, res::kComboStratify);
}

// With the three boxes checked, the variable SEX and the labels "M,F", this gives
// ";Margin=SEX(M,F)". A checked label box adds nothing while the stratification box is unchecked.
QString MarginText(const QWidget& page, const MarginControls& ids, const QString& labels) {
  if (!IsChecked(page, ids.margin)) return {};
  QString text = ";Margin";
  if (IsChecked(page, res::kCheckStratify)) {
    text += "=" + ControlText(page, res::kComboStratify);
    if (IsChecked(page, ids.label_box)) text += "(" + labels + ")";
  }
  return text;
}

void EditItemsInPlace(QAbstractItemView& view) {
  view.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::SelectedClicked);
  // The view does not take ownership of a delegate, so the view is made its parent.
  view.setItemDelegate(new KeepTextDelegate(&view));
}

}  // namespace tbk

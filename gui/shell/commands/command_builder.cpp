/*
 * Moves values between controls and fields for command pages and option dialogs, offers them the
 * engine's variables, matrices and namelists, and wraps finished commands. The helpers find
 * controls by id and treat a missing one as nothing to do, so one routine serves templates with
 * different controls. An exchange either shows fields or saves controls, and ends at the first
 * refusal; CBuilderDialog first makes a checking pass that stores nothing. Lists hold plain names,
 * and the set-up methods tie them to buttons and to the dependent variable. Those methods take the
 * engine from the page, so it must be set before they run.
 */
#include "gui/shell/commands/command_builder.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <utility>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

namespace {

// Refuses the exchange at control: its box, then the focus.
bool Refuse(CDataExchange& dx, QWidget* control, const QString& text) {
  ShowBuilderMessage(dx.dialog, text);
  if (control != nullptr) {
    // The focus shows the user which field was refused, and the selected text of an edit is
    // replaced by the first key typed. The result is always false, so a caller can end its
    // exchange with "return Refuse(...)".
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  }
  return false;
}

QTreeWidgetItem* NewItem(const QString& text) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, text);
  return item;
}

// Case is ignored: a list with X1 already holds x1.
bool HoldsText(const QTreeWidget& list, const QString& text) {
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (QString::compare(list.topLevelItem(i)->text(0), text, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// The variables the engine keeps for itself (the model commands fill them): never offered.
bool IsInternalVariable(const QString& name) {
  // Trimmed first, so a name padded with blanks is still recognised.
  const QString n = name.trimmed();
  return n.compare("_SAMPLE_", Qt::CaseInsensitive) == 0 ||
         n.compare("LOGL_OBS", Qt::CaseInsensitive) == 0;
}

// ONE (unless without_one), then the data variables in their order, the internal ones left out.
QStringList VariableNames(const CEngineBridge* engine, bool without_one = false) {
  // Without an engine the result is ONE alone, or empty when ONE is not wanted. The engine numbers
  // its variables from 1 up to and including the count.
  QStringList names;
  if (!without_one) names << "ONE";
  if (engine == nullptr) return names;
  auto& area = const_cast<CEngineBridge*>(engine)->data_area();
  for (int i = 1; i <= area.GetVariableCount(); ++i) {
    const QString name = QString::fromStdString(area.GetVariableName(i));
    if (!IsInternalVariable(name)) names << name;
  }
  return names;
}

bool SameName(const QString& a, const QString& b) {
  return QString::compare(a.trimmed(), b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Appends names at the end of the combo's list; the selection and the text stay as they were
// (a combo filled with nothing chosen shows the text it had, often none).
void AppendComboItems(QComboBox& combo, const QStringList& names) {
  // Qt selects the first item when an empty combo is filled, which would look like a choice by the
  // user. The lack of a selection is therefore noted before the fill and put back after it.
  // Setting the index to -1 clears an editable combo's text, so the text is restored last.
  const bool none = combo.currentIndex() < 0;
  const QString text = combo.currentText();
  combo.addItems(names);
  if (!none) return;
  combo.setCurrentIndex(-1);
  if (combo.isEditable()) combo.setEditText(text);
}

// Makes the click of button id (a push button or a check box) run handler.
void ConnectClick(QWidget& dialog, int id, std::function<void()> handler) {
  // The dialog is the context of the connection, so the handler is dropped with it. clicked,
  // unlike toggled, is not sent by setChecked: code that changes a box must run the rule itself.
  if (auto* button = DialogControl<QAbstractButton>(dialog, id))
    QObject::connect(button, &QAbstractButton::clicked, &dialog,
                     [handler = std::move(handler)] { handler(); });
}

}  // namespace

// ---------------------------------------------------------------- boxes and controls

BuilderMessageHook& BuilderMessageBox() {
  // Returned by reference, so a caller can put another function in its place, for instance to run
  // without a modal box. An empty function silences the messages.
  static BuilderMessageHook hook = [](QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, "TARBEK", text, QMessageBox::Ok);
  };
  return hook;
}

void ShowBuilderMessage(QWidget* parent, const QString& text) {
  if (BuilderMessageBox()) BuilderMessageBox()(parent, text);
}

bool IsChecked(const QWidget& dialog, int id) {
  const auto* button = DialogControl<QAbstractButton>(dialog, id);
  // A missing button counts as unchecked, so option text can be built from a page whose template
  // lacks the box.
  return button != nullptr && button->isChecked();
}

void SetChecked(QWidget& dialog, int id, bool on) {
  if (auto* button = DialogControl<QAbstractButton>(dialog, id)) button->setChecked(on);
}

bool IsControlEnabled(const QWidget& dialog, int id) {
  const auto* w = DialogControl<QWidget>(dialog, id);
  // Asks for the state relative to the dialog: a control in a disabled group counts as shut, while
  // the dialog's own disabled state does not matter.
  return w != nullptr && w->isEnabledTo(&dialog);
}

void EnableControl(QWidget& dialog, int id, bool on) {
  if (auto* w = DialogControl<QWidget>(dialog, id)) w->setEnabled(on);
}

QString ControlText(const QWidget& dialog, int id) {
  // Tries the three kinds of control that carry text, one after another; an id of any other kind,
  // or none, gives an empty text.
  if (const auto* edit = DialogControl<QLineEdit>(dialog, id)) return edit->text();
  if (const auto* combo = DialogControl<QComboBox>(dialog, id)) return combo->currentText();
  if (const auto* lines = DialogControl<QPlainTextEdit>(dialog, id)) return lines->toPlainText();
  return {};
}

int SelectedIndex(const QWidget& dialog, int id) {
  const auto* combo = DialogControl<QComboBox>(dialog, id);
  // -1 stands both for a missing combo and for one with nothing selected.
  return combo == nullptr ? -1 : combo->currentIndex();
}

QStringList ListItemTexts(const QWidget& dialog, int id) {
  QStringList texts;
  if (const auto* list = DialogControl<QTreeWidget>(dialog, id))
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(0);
  return texts;
}

// Sets the control at once and again on each click of the box. The connection keeps the ids and
// not the controls, which are looked up anew each time. Only the check is considered, so a box
// that can itself be shut needs a rule of its own.
void FollowCheck(QWidget& dialog, int check, int control) {
  EnableControl(dialog, control, IsChecked(dialog, check));
  if (auto* box = DialogControl<QAbstractButton>(dialog, check))
    QObject::connect(box, &QAbstractButton::clicked, &dialog, [&dialog, check, control] {
      EnableControl(dialog, control, IsChecked(dialog, check));
    });
}

// ---------------------------------------------------------------- CCBPage

CCBPage::CCBPage(int template_id) : CPropertyPage(template_id) {
  show_message = [this](const QString& text) { ShowBuilderMessage(this, text); };
}

// One pass, whose result is that of the page's Exchange. When saving, a false means a field was
// refused; the fields exchanged before it already have their new values.
bool CCBPage::DoDataExchange(bool save) {
  CDataExchange dx{this, save};
  return Exchange(dx);
}

bool CCBPage::Exchange(CDataExchange&) {
  return true;
}

void CCBPage::MoveSelectedItems(QTreeWidget& from, QTreeWidget& to) {
  // Searches from the top after each move, because deleting an item shifts those behind it. Hidden
  // items are passed over, which keeps the dependent variable from being moved. A new item goes to
  // the end of the other list, so moving a name there and back does not restore its place.
  for (;;) {
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < from.topLevelItemCount() && first == nullptr; ++i)
      if (from.topLevelItem(i)->isSelected() && !from.topLevelItem(i)->isHidden())
        first = from.topLevelItem(i);
    if (first == nullptr) return;
    to.addTopLevelItem(NewItem(first->text(0)));
    delete first;
  }
}

void CCBPage::CopySelectedItems(QTreeWidget& from, QTreeWidget& to) {
  // The source keeps its items, so the test for a name already present is what stops a second copy
  // when the button is pressed twice.
  for (int i = 0; i < from.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = from.topLevelItem(i);
    if (item->isSelected() && !item->isHidden() && !HoldsText(to, item->text(0)))
      to.addTopLevelItem(NewItem(item->text(0)));
  }
}

int CCBPage::DeleteSelectedItems(QTreeWidget& list) {
  // selectedItems returns a list of its own, so deleting items, each of which leaves the tree as
  // it goes, does not disturb the loop.
  qDeleteAll(list.selectedItems());
  return -1;
}

void CCBPage::InitVariableListColumn(QTreeWidget& list) {
  list.setColumnCount(1);
  list.setHeaderHidden(true);
  // The one column spans the list, whose vertical scroll bar takes its own room.
  list.header()->setStretchLastSection(true);
  list.header()->setMinimumSectionSize(0);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setRootIsDecorated(false);
}

void CCBPage::FillVariableList(QTreeWidget& list, const CEngineBridge* engine) {
  for (const QString& name : VariableNames(engine)) list.addTopLevelItem(NewItem(name));
}

// Names in taken are left out whatever their case; ONE is left out too if it is among them.
void CCBPage::FillVariableListExcept(QTreeWidget& list, const CEngineBridge* engine,
                                     const QStringList& taken) {
  for (const QString& name : VariableNames(engine))
    if (!taken.contains(name, Qt::CaseInsensitive)) list.addTopLevelItem(NewItem(name));
}

void CCBPage::FillVariableCombo(QComboBox& combo, const CEngineBridge* engine) {
  AppendComboItems(combo, VariableNames(engine));
}

// ONE is not offered, as it cannot be the dependent variable.
void CCBPage::FillDependentCombo(QComboBox& combo, const CEngineBridge* engine) {
  AppendComboItems(combo, VariableNames(engine, /*without_one=*/true));
}

bool CCBVariablesPage::Exchange(CDataExchange& dx) {
  return DDV_ListNotEmpty(dx, res::kListChosen, "variable");
}

void CCBVariablesPage::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListChosen);
}

bool CCBCombosPage::Exchange(CDataExchange& dx) {
  // Checked in the order of combos_, and the first refusal ends it, so that order decides which
  // message comes first.
  for (const Combo& combo : combos_)
    if (!DDX_VariableInCombo(dx, combo.id, combo.what)) return false;
  return true;
}

void CCBCombosPage::OnInitDialog() {
  CCBPage::OnInitDialog();
  for (const Combo& combo : combos_) {
    auto* box = DialogControl<QComboBox>(*this, combo.id);
    if (box == nullptr) continue;
    if (combo.names == Names::kMatrices)
      FillMatrixCombo(*box, engine());
    else if (combo.names == Names::kDependent)
      FillDependentCombo(*box, engine());
    else
      FillVariableCombo(*box, engine());
  }
}

void CCBDependentPage::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(with_weight_);
}

void CCBPage::SetUpDependentAndList(bool with_weight) {
  SetUpDependentAndList(with_weight, res::kButtonChoose, res::kButtonRelease);
}

void CCBPage::SetUpDependentAndList(bool with_weight, int choose, int release) {
  // The lists come first: SetUpDependent applies its rule at once, and on a list not yet filled it
  // would find no item to hide.
  SetUpVariableLists(res::kListAvailable, res::kListChosen, choose, release);
  SetUpDependent(res::kComboDependent, res::kListAvailable, {res::kListChosen});
  if (with_weight) SetUpWeight();
}

bool CCBPage::DDX_DependentAndList(CDataExchange& dx, bool with_weight,
                                   std::initializer_list<VariableCombo> combos) {
  // The order here is the order of the messages: dependent variable, weight, the page's further
  // combos, then the list. A weight combo shut by its box passes.
  if (!DDX_VariableInCombo(dx, res::kComboDependent, "dependent variable")) return false;
  if (with_weight && !DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  for (const VariableCombo& combo : combos)
    if (!DDX_VariableInCombo(dx, combo.id, combo.what)) return false;
  return DDV_ListNotEmpty(dx, res::kListChosen, "independent variable");
}

// Keeps a variable from being both dependent variable and regressor of the same equation. An
// available id of 0 means there is no list to give names back to, as on a page whose lists are
// copied. With Y among the regressors, choosing Y moves it to the available list and hides it
// there; choosing X afterwards shows Y again.
void CCBPage::SetUpDependent(int combo_id, int available, std::initializer_list<int> regressors) {
  auto* combo = DialogControl<QComboBox>(*this, combo_id);
  if (combo == nullptr) return;
  FillDependentCombo(*combo, engine_);
  auto* source = available != 0 ? DialogControl<QTreeWidget>(*this, available) : nullptr;
  std::vector<QTreeWidget*> lists;
  for (int id : regressors)
    if (auto* list = DialogControl<QTreeWidget>(*this, id)) lists.push_back(list);
  if (source == nullptr && lists.empty()) return;
  // The dependent variable leaves the regressor lists (back to the available list when that
  // lost it to them) and is not offered there while it is the dependent variable.
  auto rule = [combo, source, lists] {
    const QString dependent = combo->currentText().trimmed();
    for (QTreeWidget* list : lists) {
      // Runs backwards because taking an item out moves the later ones up, and a forward loop
      // would skip one. An empty dependent variable matches nothing, so the lists stay as they
      // are.
      for (int i = list->topLevelItemCount() - 1; i >= 0; --i) {
        const QString name = list->topLevelItem(i)->text(0);
        if (dependent.isEmpty() || !SameName(name, dependent)) continue;
        delete list->takeTopLevelItem(i);
        if (source != nullptr && !HoldsText(*source, name)) source->addTopLevelItem(NewItem(name));
      }
    }
    if (source == nullptr) return;
    for (int i = 0; i < source->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = source->topLevelItem(i);
      const bool hide = !dependent.isEmpty() && SameName(item->text(0), dependent);
      // Hiding instead of deleting keeps the name and its place for when another dependent
      // variable is chosen.
      item->setHidden(hide);
      if (hide) item->setSelected(false);
    }
  };
  // Applied once now for a combo that already holds a text, then on each change of it.
  rule();
  connect(combo, &QComboBox::currentTextChanged, this, rule);
}

void CCBPage::FillMatrixCombo(QComboBox& combo, const CEngineBridge* engine) {
  QStringList names;
  // Matrices are numbered from 1; without an engine the loop does not start and the combo gets no
  // names.
  for (int i = 1; engine != nullptr && i <= engine->GetMatrixCount(); ++i)
    names << engine->GetMatrixName(i);
  AppendComboItems(combo, names);
}

void CCBPage::FillNamelistCombo(QComboBox& combo, const CEngineBridge* engine) {
  QStringList names;
  for (int j = 1; engine != nullptr && j <= engine->GetNamelistCount(); ++j)
    names << engine->GetNamelistName(j);
  AppendComboItems(combo, names);
}

// A check and no more: it stores nothing, and the command reads the combo's text itself. Showing
// always passes, and so does a combo that is shut, which makes an optional variable compulsory
// only when its box opens it.
bool CCBPage::DDX_VariableInCombo(CDataExchange& dx, int id, const char* what) {
  if (!dx.save) return true;
  auto* combo = DialogControl<QComboBox>(*dx.dialog, id);
  if (combo == nullptr || !combo->isEnabledTo(dx.dialog)) return true;
  const QString text = combo->currentText();
  // The text must be one of the entries, which matters when the combo can be typed in.
  // MatchFixedString compares whole texts without regard to case, so x1 is accepted for X1.
  if (!text.isEmpty() && combo->findText(text, Qt::MatchFixedString) >= 0) return true;
  return Refuse(dx, combo,
                QString("Please specify a %1.").arg(what != nullptr ? what : "variable"));
}

bool CCBPage::DDV_ListNotEmpty(CDataExchange& dx, int id, const char* what) {
  if (!dx.save) return true;
  auto* list = DialogControl<QTreeWidget>(*dx.dialog, id);
  // Hidden or shut lists need no entry. Both states are asked relative to the dialog, so a page
  // that is itself not on the screen is still judged by its own controls.
  if (list == nullptr || !list->isVisibleTo(dx.dialog) || !list->isEnabledTo(dx.dialog) ||
      list->topLevelItemCount() > 0)
    return true;
  return Refuse(
      dx, list,
      QString("Please specify at least one %1.").arg(what != nullptr ? what : "variable"));
}

bool CCBPage::DDX_ListItems(CDataExchange& dx, int id, QString& text) {
  auto* list = DialogControl<QTreeWidget>(*dx.dialog, id);
  if (list == nullptr) return true;
  if (dx.save) {
    // The checking pass leaves the text alone. Saved names are joined by commas, the form that the
    // loop below takes apart.
    if (!dx.check_only) text = ListItemTexts(*dx.dialog, id).join(',');
    return true;
  }
  list->clear();
  QString rest = text;
  // Cuts off one name per round: "X1,X2" gives X1, then X2. Two commas in a row make an empty
  // item, but a comma at the very end makes none, because nothing remains and the loop stops.
  while (!rest.isEmpty()) {
    const qsizetype comma = rest.indexOf(',');
    list->addTopLevelItem(NewItem(comma < 0 ? rest : rest.left(comma)));
    rest = comma < 0 ? QString() : rest.mid(comma + 1);
  }
  return true;
}

namespace {

// A number field: shown as shown(value); read by parse(text, &ok), a text that does not parse
// refused with refusal.
template <class T, class Show, class Parse>
bool ExchangeNumber(CDataExchange& dx, int id, T& value, Show shown, Parse parse,
                    const char* refusal) {
  auto* edit = DialogControl<QLineEdit>(*dx.dialog, id);
  if (edit == nullptr) return true;
  // Showing cannot fail. Saving parses the trimmed text; an empty one does not parse and is
  // refused like any other text that is no number.
  if (!dx.save) {
    edit->setText(shown(value));
    return true;
  }
  bool ok = false;
  const T v = parse(edit->text().trimmed(), &ok);
  if (!ok) return Refuse(dx, edit, refusal);
  // value changes only in a storing pass and after a successful parse, so a refusal leaves the old
  // number in place.
  if (!dx.check_only) value = v;
  return true;
}

}  // namespace

bool CCBPage::DDX_Int(CDataExchange& dx, int id, int& value) {
  return ExchangeNumber(
      dx, id, value, Int, [](const QString& text, bool* ok) { return text.toInt(ok); },
      "Please enter an integer.");
}

bool CCBPage::DDX_Float(CDataExchange& dx, int id, float& value) {
  return ExchangeNumber(
      dx, id, value, Real, [](const QString& text, bool* ok) { return text.toFloat(ok); },
      "Please enter a number.");
}

bool CCBPage::DDX_Text(CDataExchange& dx, int id, QString& value, int max_chars) {
  auto* edit = DialogControl<QLineEdit>(*dx.dialog, id);
  auto* combo = edit == nullptr ? DialogControl<QComboBox>(*dx.dialog, id) : nullptr;
  if (edit == nullptr && combo == nullptr) {
    // An edit of several lines: its text with its line breaks.
    auto* lines = DialogControl<QPlainTextEdit>(*dx.dialog, id);
    if (lines == nullptr) return true;
    if (!dx.save)
      lines->setPlainText(value);
    else if (!dx.check_only)
      value = lines->toPlainText();
    return true;
  }
  if (!dx.save) {
    if (edit != nullptr) {
      // The limit is set before the text, so a longer stored value is cut to fit. A max_chars of 0
      // means no limit.
      if (max_chars > 0) edit->setMaxLength(max_chars);
      edit->setText(value);
    } else {
      combo->setCurrentText(value);
    }
    return true;
  }
  const QString text = edit != nullptr ? edit->text() : combo->currentText();
  // An edit is already held by its maximum length; the test is needed for a combo, to which no
  // limit was given.
  if (max_chars > 0 && text.size() > max_chars)
    return Refuse(dx, edit != nullptr ? static_cast<QWidget*>(edit) : combo,
                  QString("Please enter no more than %1 characters.").arg(max_chars));
  if (!dx.check_only) value = text;
  return true;
}

void CCBPage::DDX_Check(CDataExchange& dx, int id, bool& value) {
  // Cannot refuse, so it returns nothing and has nothing to do in the checking pass.
  if (dx.save && dx.check_only) return;
  if (dx.save)
    value = IsChecked(*dx.dialog, id);
  else
    SetChecked(*dx.dialog, id, value);
}

void CCBPage::DDX_CBIndex(CDataExchange& dx, int id, int& value) {
  auto* combo = DialogControl<QComboBox>(*dx.dialog, id);
  if (combo == nullptr || (dx.save && dx.check_only)) return;
  // Saving keeps -1 for no selection. Showing turns a value outside the entries into -1, so the
  // entries must be in the combo before this runs.
  if (dx.save)
    value = combo->currentIndex();
  else
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
}

void CCBPage::DDX_Radio(CDataExchange& dx, std::span<const int> ids, int& value) {
  if (dx.save && dx.check_only) return;
  int index = 0;
  // The value is the position of the checked button in ids, or -1 when none is checked: with two
  // buttons and the second checked it becomes 1. Showing checks the button at that position and,
  // for a value outside the range, touches none.
  if (dx.save) value = -1;
  for (int id : ids) {
    if (dx.save && IsChecked(*dx.dialog, id)) value = index;
    if (!dx.save && index == value) SetChecked(*dx.dialog, id, true);
    ++index;
  }
}

void CCBPage::SetUpAvailableList(int available) {
  auto* list = DialogControl<QTreeWidget>(*this, available);
  if (list == nullptr) return;
  InitVariableListColumn(*list);
  FillVariableList(*list, engine_);
  // The first item is ONE, so the choose button has something to act on as soon as the window
  // opens.
  if (list->topLevelItemCount() > 0) list->topLevelItem(0)->setSelected(true);
}

void CCBPage::SetUpCopiedList(int available, int list, int copy, int remove) {
  auto* from = DialogControl<QTreeWidget>(*this, available);
  auto* to = DialogControl<QTreeWidget>(*this, list);
  if (from == nullptr || to == nullptr) return;
  InitVariableListColumn(*to);
  // These lists only receive copies. Removing from one therefore just deletes the items, as the
  // available list never lost them.
  OnClicked(copy, [from, to] { CopySelectedItems(*from, *to); });
  OnClicked(remove, [to] { DeleteSelectedItems(*to); });
  connect(to, &QTreeWidget::itemDoubleClicked, this, [to] { DeleteSelectedItems(*to); });
}

void CCBPage::SetUpCopiedLists(std::initializer_list<CopiedList> lists, bool select_first) {
  // Both branches prepare and fill the available list; they differ only in whether its first item
  // starts out selected.
  if (select_first) {
    SetUpAvailableList(res::kListAvailable);
  } else if (auto* available = DialogControl<QTreeWidget>(*this, res::kListAvailable)) {
    InitVariableListColumn(*available);
    FillVariableList(*available, engine_);
  }
  for (const CopiedList& l : lists) SetUpCopiedList(res::kListAvailable, l.list, l.copy, l.remove);
}

void CCBPage::SetUpVariableLists(int chosen) {
  SetUpVariableLists(res::kListAvailable, chosen, res::kButtonChoose, res::kButtonRelease);
}

void CCBPage::SetUpVariableLists(int available, int chosen, int choose, int release) {
  auto* from = DialogControl<QTreeWidget>(*this, available);
  auto* to = DialogControl<QTreeWidget>(*this, chosen);
  if (from == nullptr || to == nullptr) return;
  // Fills the available list alone: the chosen list gets its column but no names, and moves
  // between the two are connected last.
  SetUpAvailableList(available);
  InitVariableListColumn(*to);
  ConnectMoves(*this, *from, *to, choose, release);
}

void CCBPage::ConnectMoves(QWidget& dialog, QTreeWidget& from, QTreeWidget& to, int choose,
                           int release) {
  // The two directions are the same move with the lists exchanged. A double click moves the whole
  // selection, just as the button does. The lists are captured by reference, so they must live as
  // long as the connections.
  auto forth = [&from, &to] { MoveSelectedItems(from, to); };
  auto back = [&from, &to] { MoveSelectedItems(to, from); };
  ConnectClick(dialog, choose, forth);
  ConnectClick(dialog, release, back);
  QObject::connect(&from, &QTreeWidget::itemDoubleClicked, &dialog, forth);
  QObject::connect(&to, &QTreeWidget::itemDoubleClicked, &dialog, back);
}

void CCBPage::OnClicked(int id, std::function<void()> handler) {
  ConnectClick(*this, id, std::move(handler));
}

void CCBPage::SetUpWeight() {
  if (auto* combo = DialogControl<QComboBox>(*this, res::kComboWeight))
    FillVariableCombo(*combo, engine_);
  // One box governs two controls, so FollowCheck, which handles a single control, does not do
  // here. A shut weight combo is also skipped by DDX_VariableInCombo.
  auto rule = [this] {
    const bool on = IsChecked(*this, res::kCheckWeight);
    EnableControl(*this, res::kComboWeight, on);
    EnableControl(*this, res::kCheckNoScaling, on);
  };
  rule();
  OnClicked(res::kCheckWeight, rule);
}

void CCBPage::SetUpStratify() {
  if (auto* combo = DialogControl<QComboBox>(*this, res::kComboStratify))
    FillVariableCombo(*combo, engine_);
  FollowCheck(*this, res::kCheckStratify, res::kComboStratify);
}

void CCBPage::OpenOnClick(int button, CBuilderDialog& dialog) {
  OnClicked(button, [this, &dialog] {
    // The engine is passed at the moment of the click, so the dialog gets the page's present one.
    // The dialog is held by reference and must outlive the connection; it keeps its fields between
    // openings.
    dialog.SetEngine(engine_);
    dialog.DoModal(window());
  });
}

QString CCBPage::WeightText(const QWidget& page) {
  // Empty while the box is off. A chosen weight W gives ";Wts=W", and ";Wts=W,N" when scaling is
  // switched off.
  if (!IsChecked(page, res::kCheckWeight)) return {};
  return ";Wts=" + ControlText(page, res::kComboWeight) +
         (IsChecked(page, res::kCheckNoScaling) ? ",N" : "");
}

QString CCBPage::StratifyText(const QWidget& page) {
  if (!IsChecked(page, res::kCheckStratify)) return {};
  return ";Str=" + ControlText(page, res::kComboStratify);
}

// ---------------------------------------------------------------- CBuilderDialog

CBuilderDialog::CBuilderDialog(int template_id) : template_id_(template_id) {}

CBuilderDialog::~CBuilderDialog() = default;

void CBuilderDialog::MakeWindow() {
  // A second opening builds the controls anew, so the old ones go first or both sets would stand
  // in the dialog. Only direct children are deleted: each takes its own children with it, and a
  // list that named those as well would be left with dead pointers. Button groups are no widgets
  // and need their own loop.
  if (made_) {
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
    for (QButtonGroup* g : findChildren<QButtonGroup*>(Qt::FindDirectChildrenOnly)) delete g;
  }
  BuildDialog(*this, template_id_);
  made_ = true;
}

void CBuilderDialog::Prepare(QWidget* parent) {
  // The controls must exist before the fields can be shown, and the fields are shown before
  // OnInitDialog so that its rules see the boxes as they were saved. Combos filled there keep the
  // text just shown, since AppendComboItems preserves it.
  setParent(parent, Qt::Dialog);
  MakeWindow();
  CDataExchange dx{this, false};
  Exchange(dx);
  OnInitDialog();
}

int CBuilderDialog::DoModal(QWidget* parent) {
  Prepare(parent);
  const int result = exec();
  // The dialog is a member of its page, never a child window that Qt would delete.
  setParent(nullptr, Qt::Dialog);
  return result;
}

void CBuilderDialog::accept() {
  // Exchanges twice: the first pass only checks, the second stores. If the third field is refused,
  // the first two still hold their old values and a later cancel loses nothing. An Exchange that
  // stores something by itself must therefore respect check_only.
  CDataExchange check{this, true, true};
  if (!Exchange(check)) return;
  CDataExchange dx{this, true};
  if (Exchange(dx)) QDialog::accept();
}

void CBuilderDialog::OnClicked(int id, std::function<void()> handler) {
  ConnectClick(*this, id, std::move(handler));
}

void CBuilderDialog::ConnectHelp() {
  OnClicked(res::kButtonBuilderHelp, [this] { ShowNotAvailableBox(this, HelpNotAvailableText()); });
}

// ---------------------------------------------------------------- CCommand

CCommand::~CCommand() = default;

// Breaks lines before a ";", "," or "=", so the mark opens the next line. "AB;CD=EF" at width 4
// becomes "AB", ";CD" and "=EF". width must be positive, or i would not advance.
QString CCommand::WrapText(const QString& text, int width) {
  QString result;
  const qsizetype length = text.size();
  qsizetype i = 0;
  while (i < length) {
    const qsizetype b = std::min<qsizetype>(i + width, length);
    qsizetype p = -1;
    if (b < length) {
      // Looks backwards for the last mark that fits. It stops short of i, because the mark opening
      // the current line would give an empty line and no progress.
      for (qsizetype k = b; k > i; --k) {
        const QChar c = text[k];
        if (c == ';' || c == ',' || c == '=') {
          p = k;
          break;
        }
      }
    }
    if (p > 0) {
      result += text.mid(i, p - i);
      result += "\r\n";
      i = p;
    } else {
      // Reached with the last piece, or when the stretch has no mark to break at; the text is then
      // copied without a line break, so no name is split.
      result += text.mid(i, b - i);
      i = b;
    }
  }
  return result;
}

QString CCommand::WrapCommandText(int width) const {
  return WrapText(GetCommandText(), width);
}

void CCommand::SetEngine(CEngineBridge* engine) {
  // The pages get the pointer itself and no copy of the engine, so it must stay valid while they
  // use it.
  for (CCBPage* page : pages_) page->SetEngine(engine);
}

}  // namespace tbk

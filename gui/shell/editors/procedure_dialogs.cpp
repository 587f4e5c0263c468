/*
 * Defines stored procedures and composes the commands that run them, through dialogs built from
 * resource templates. New Procedure and its subclass for editing parameters share one list of
 * names, but the first sends a definition to the engine while the second only writes the list back
 * to its caller. The run dialog fills its Parameters page from the engine whenever another
 * procedure is chosen, and on OK gathers both pages into one command text. The Parameters page has
 * a single edit for the values of all rows, tied to the current row by signals, so the order in
 * which edit and current row change matters.
 */
#include "gui/shell/editors/procedure_dialogs.h"

#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/resource_builder.h"

namespace tbk {

namespace {

constexpr char kUnnamed[] = "Unnamed";

// Characters that would end or split the command a name goes into: blanks, "$", ";", ",",
// the brackets of the parameter list, "=" and quotes.
const QRegularExpression& NameCharacters() {
  // Built once and shared by the name edit and the label editors. The validator matches the whole
  // text, and the "*" also lets an empty text through, so callers deal with empty names
  // themselves. A comma, for example, would turn the one name "a,b" into two parameters in
  // "(a,b)".
  static const QRegularExpression allowed(R"([^\s$;,(){}="']*)");
  return allowed;
}

// The item icon of the lists: a small page with lines.
QIcon ItemIcon() {
  return SheetIcon(
      QColor(120, 170, 235), QRectF(3.5, 2.5, 9, 11),
      {QLineF(5.5, 5.5, 10.5, 5.5), QLineF(5.5, 8.5, 10.5, 8.5), QLineF(5.5, 11.5, 10.5, 11.5)});
}

// Puts a report list with the columns in place of the template's list control of id.
QTreeWidget* MakeReportList(QWidget& dialog, int id, const QStringList& columns) {
  // The template's control only lends its geometry and place; the new tree takes over its id as
  // object name. Without such a control the tree is still made, at its default geometry.
  auto* old = DialogControl<QListWidget>(dialog, id);
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName(QString::number(id));
  if (old != nullptr) {
    list->setGeometry(old->geometry());
    QWidget* next = old->nextInFocusChain();
    delete old;
    if (next != nullptr && next != &dialog) QWidget::setTabOrder(list, next);
  }
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setIconSize(QSize(16, 16));
  list->setHeaderLabels(columns);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  // The columns share the client area less a vertical scroll bar; the last takes what is left.
  const int width = list->width() - 2 * list->frameWidth() -
                    list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Integer division leaves a remainder, which goes to the last column: a width of 201 with two
  // columns gives 100 and 101.
  const auto n = static_cast<int>(columns.size());
  for (int c = 0; c < n; ++c)
    list->setColumnWidth(c, c + 1 < n ? width / n : width - (n - 1) * (width / n));
  return list;
}

// The label editor of the parameter list: at most 8 characters of a name; an empty text keeps
// the old label.
class ParameterLabelDelegate : public QStyledItemDelegate {
 public:
  // The dialog is both the parent, which deletes the delegate, and the receiver of finished edits.
  explicit ParameterLabelDelegate(CProcedureDlg& dialog)
      : QStyledItemDelegate(&dialog), dialog_(dialog) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* editor = new QLineEdit(parent);
    editor->setMaxLength(res::kProcedureNameLimit);
    editor->setValidator(new QRegularExpressionValidator(NameCharacters(), editor));
    editor->setFrame(false);
    return editor;
  }
  // Hands the text to the dialog instead of writing to the model, so the rule for empty texts
  // stays in EndLabelEdit. The list is flat, so the index's row is also the top-level item's
  // position; the cast holds because createEditor makes nothing but line edits.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    dialog_.EndLabelEdit(dialog_.list()->topLevelItem(index.row()),
                         static_cast<QLineEdit*>(editor)->text());
  }

 private:
  CProcedureDlg& dialog_;
};

}  // namespace

QString MissingParametersQuestion(int missing) {
  return QString(
             "You did not specify %1 of the procedure's parameters.\nDo you wish to run the "
             "procedure anyway?")
      .arg(missing);
}

QString RepetitionsRangeText() {
  return QString("Please enter an integer between 1 and %1.").arg(res::kRunRepetitionsLimit);
}

// ---------------------------------------------------------------- New Procedure

CProcedureDlg::CProcedureDlg(CEngineBridge& bridge, QWidget* parent)
    : CEngineDialog(bridge, res::kDialogNewProcedure, parent) {
  name_ = DialogControl<QLineEdit>(*this, res::kEditProcedureName);
  name_->setMaxLength(res::kProcedureNameLimit);
  name_->setValidator(new QRegularExpressionValidator(NameCharacters(), name_));
  count_ = DialogControl<QLabel>(*this, res::kTextParameterCount);
  ok_ = DialogControl<QPushButton>(*this, res::kIdOk);
  list_ = MakeReportList(*this, res::kListProcedureParameters, {"Parameters"});
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // The delegate brings the length limit and the character rule of the name edit to the labels
  // edited in the list.
  list_->setItemDelegate(new ParameterLabelDelegate(*this));
  QObject::connect(name_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonAddParameter),
                   &QPushButton::clicked, this, [this] { OnAdd(); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonRemoveParameter),
                   &QPushButton::clicked, this, [this] { OnRemove(); });
  // No signal has fired yet, so the count and the OK button are set by hand; with the name still
  // empty, OK starts disabled.
  UpdateCount();
  UpdateOk();
  name_->setFocus();
}

QString CProcedureDlg::name() const {
  return name_->text();
}

void CProcedureDlg::SetName(const QString& name) {
  // Setting the text from code does not run the validator; only the length is limited here. The
  // textChanged signal brings the OK button up to date.
  name_->setText(name.left(res::kProcedureNameLimit));
}

QStringList CProcedureDlg::Parameters() const {
  QStringList names;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) names << list_->topLevelItem(i)->text(0);
  return names;
}

// Builds a definition with an empty body. The name P without parameters gives "PROC = P$", a line
// break and "ENDPROC$"; the brackets appear only when the list has items.
QString CProcedureDlg::CommandText() const {
  QString text = "PROC = " + name();
  const QStringList parameters = Parameters();
  if (!parameters.isEmpty()) text += "(" + parameters.join(",") + ")";
  return text + "$\r\nENDPROC$";
}

void CProcedureDlg::AppendParameter(const QString& text) {
  auto* item = new QTreeWidgetItem(list_, QStringList{text});
  item->setIcon(0, ItemIcon());
  // Tree items are not editable by default; without this flag neither the edit triggers nor
  // editItem in OnAdd would open the label editor.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void CProcedureDlg::OnAdd() {
  if (list_->topLevelItemCount() >= res::kProcedureParameterMaximum) return;
  AppendParameter(kUnnamed);
  QTreeWidgetItem* item = list_->topLevelItem(list_->topLevelItemCount() - 1);
  list_->clearSelection();
  list_->setFocus();
  // NoUpdate makes the new item current without selecting it, and the old selection was cleared
  // before, so items selected earlier are not removed by a later Remove.
  list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  list_->editItem(item, 0);
  UpdateCount();
}

void CProcedureDlg::OnRemove() {
  // selectedItems returns a copy of the list, so deleting items while walking it is possible; a
  // deleted item takes itself out of the tree.
  for (QTreeWidgetItem* item : list_->selectedItems()) delete item;
  UpdateCount();
}

void CProcedureDlg::EndLabelEdit(QTreeWidgetItem* item, const QString& text) {
  if (item != nullptr && !text.isEmpty()) item->setText(0, text);
}

void CProcedureDlg::UpdateCount() {
  count_->setText(QString::number(list_->topLevelItemCount()));
}

void CProcedureDlg::UpdateOk() {
  ok_->setEnabled(!name().isEmpty());
}

void CProcedureDlg::accept() {
  // The disabled OK button does not cover a call of accept from code, so the empty name is checked
  // again.
  if (name().isEmpty()) return;
  RunAndClose(bridge_, *this, CommandText());
}

CProcedureParamsDlg::CProcedureParamsDlg(CEngineBridge& bridge, const QString& name,
                                         QStringList& parameters, QWidget* parent)
    : CProcedureDlg(bridge, parent), parameters_(parameters) {
  setWindowTitle("Edit parameters");
  // The base constructor has already built the controls and connected the name edit, so setting
  // the name also enables OK.
  SetName(name);
  name_->setReadOnly(true);
  for (const QString& p : parameters_) {
    // The same limit as in OnAdd holds for a list that comes from the caller.
    if (list_->topLevelItemCount() >= res::kProcedureParameterMaximum) break;
    AppendParameter(p);
  }
  if (QTreeWidgetItem* first = list_->topLevelItem(0)) {
    list_->setCurrentItem(first);
    first->setSelected(true);
  }
  UpdateCount();
}

void CProcedureParamsDlg::accept() {
  // parameters_ refers to the caller's own list, which must outlive the dialog. It is written only
  // here, so Cancel leaves it as it was. The base class's accept is not called, because that would
  // send a definition to the engine.
  parameters_ = Parameters();
  done(QDialog::Accepted);
}

// ---------------------------------------------------------------- Run Procedure: Parameters

CRunProcedureParametersPage::CRunProcedureParametersPage(CEngineBridge& bridge)
    : CTabPageEx(res::kDialogRunParameters), bridge_(bridge) {}

// Until this has run the control pointers are null, which SetProcedure checks for. The list itself
// cannot be edited: values are typed in the edit below, and each change is copied to the current
// row at once.
void CRunProcedureParametersPage::OnInitDialog() {
  count_ = DialogControl<QLabel>(*this, res::kTextParameterCount);
  value_ = DialogControl<QLineEdit>(*this, res::kEditRunParameterValue);
  list_ = MakeReportList(*this, res::kListRunParameters, {"Name", "Value"});
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(list_, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* item) { OnCurrentRowChanged(item); });
  QObject::connect(value_, &QLineEdit::textChanged, this, [this] { StoreValue(); });
  value_->setEnabled(false);
}

void CRunProcedureParametersPage::SetProcedure(const QString& name) {
  if (list_ == nullptr) return;
  {
    // Keeps OnCurrentRowChanged from running while the rows go, since it would store the edit's
    // text by a row index that is about to lose its meaning.
    const QSignalBlocker quiet(list_);
    list_->clear();
  }
  const int p = bridge_.FindProcedure(name);
  // Only a positive number counts as found; an unknown name leaves an empty list and a disabled
  // edit. Procedures and their parameters are numbered from 1 in the engine, while the list's rows
  // start at 0.
  const int n = p > 0 ? bridge_.GetProcedureParameterCount(p) : 0;
  const QIcon icon = ItemIcon();
  for (int a = 1; a <= n; ++a) {
    auto* item =
        new QTreeWidgetItem(list_, QStringList{bridge_.GetProcedureParameterName(a, p), QString()});
    item->setIcon(0, icon);
  }
  count_->setText(QString::number(n));
  value_->setEnabled(n > 0);
  // The first row is current, with its empty value in the edit: no value typed for the
  // procedure chosen before lands in a row of this one.
  current_ = n > 0 ? 0 : -1;
  value_->clear();
  if (n > 0) {
    // current_ and the edit already stand for row 0, so the handler has nothing to do for this
    // change.
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(list_->topLevelItem(0));
    list_->topLevelItem(0)->setSelected(true);
  }
}

void CRunProcedureParametersPage::StoreValue() {
  // current_ can be -1, or 0 while the list is still empty; in both cases there is no row to take
  // the text.
  if (current_ < 0 || current_ >= list_->topLevelItemCount()) return;
  list_->topLevelItem(current_)->setText(1, value_->text());
}

void CRunProcedureParametersPage::OnCurrentRowChanged(QTreeWidgetItem* item) {
  // The edit still holds the previous row's value, so it is stored before current_ moves. current_
  // must then move before setText, whose textChanged signal calls StoreValue again: in the other
  // order the new row's value would overwrite the previous row's.
  StoreValue();
  if (item == nullptr) return;
  current_ = list_->indexOfTopLevelItem(item);
  value_->setText(item->text(1));
}

QStringList CRunProcedureParametersPage::Values() const {
  QStringList values;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) values << list_->topLevelItem(i)->text(1);
  return values;
}

QString CRunProcedureParametersPage::GetParameterText(int& missing) {
  StoreValue();
  missing = 0;
  if (list_->topLevelItemCount() == 0) return {};
  const QStringList values = Values();
  // Empty values are counted but keep their place between the commas, so later values stay with
  // their parameters: "5", "" and "x" give "(5,,x)" and a missing count of 1.
  for (const QString& v : values)
    if (v.isEmpty()) ++missing;
  return "(" + values.join(",") + ")";
}

// ---------------------------------------------------------------- Run Procedure: Options

CRunProcedureOptionsPage::CRunProcedureOptionsPage(bool show)
    : CTabPageEx(res::kDialogRunOptions), show_output(show) {}

void CRunProcedureOptionsPage::OnInitDialog() {
  DialogControl<QLineEdit>(*this, res::kEditRunRepetitions)->setText(QString::number(repetitions));
  DialogControl<QCheckBox>(*this, res::kCheckRunQuery)->setChecked(query);
  DialogControl<QCheckBox>(*this, res::kCheckRunShowOutput)->setChecked(show_output);
}

// The members change only after the number has passed, so a refused entry leaves all three as they
// were. Blanks around the number are ignored: " 5 " gives 5, while "", "0" and "2.5" are refused.
bool CRunProcedureOptionsPage::Exchange() {
  auto* edit = DialogControl<QLineEdit>(*this, res::kEditRunRepetitions);
  bool ok = false;
  const int n = edit->text().trimmed().toInt(&ok);
  if (!ok || n < 1 || n > res::kRunRepetitionsLimit) {
    if (show_box) show_box(RepetitionsRangeText());
    // The user may have pressed OK with the other page in front, so this page is brought up first;
    // otherwise the focus would go to an edit that is not visible.
    if (CTabCtrlEx* tabs = owner())
      for (int i = 0; i < tabs->GetPageCount(); ++i)
        if (tabs->GetPage(i) == this) tabs->SelectPage(i);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  repetitions = n;
  query = DialogControl<QCheckBox>(*this, res::kCheckRunQuery)->isChecked();
  show_output = DialogControl<QCheckBox>(*this, res::kCheckRunShowOutput)->isChecked();
  return true;
}

// ---------------------------------------------------------------- Run Procedure

CRunProcedureDlg::CRunProcedureDlg(CEngineBridge& bridge, const QString& name,
                                   bool select_output_window, QWidget* parent)
    : QDialog(parent),
      bridge_(bridge),
      name_(name),
      select_output_window_(select_output_window),
      parameters_(bridge),
      options_(!bridge.IsOutputSuppressed()) {
  BuildDialog(*this, res::kDialogRunProcedure);
  combo_ = DialogControl<QComboBox>(*this, res::kComboRunProcedure);
  // The tab control takes the place the template keeps for it.
  auto* place = DialogControl<QLabel>(*this, res::kTabRunProcedure);
  tabs_ = new CTabCtrlEx(this);
  tabs_->setObjectName(QString::number(res::kTabRunProcedure));
  tabs_->setGeometry(place->geometry());
  QWidget::setTabOrder(combo_, tabs_);
  // The label only marks the position, so it can go once its geometry has been taken over.
  delete place;
  ask_yes_no = [this](const QString& text) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  options_.show_box = [this](const QString& text) {
    QMessageBox::warning(this, windowTitle(), text);
  };
  for (int p = 1; p <= bridge_.GetProcedureCount(); ++p)
    combo_->addItem(bridge_.GetProcedureName(p));
  // findText gives -1 for a name the engine does not hold, and the combo box then shows no choice.
  combo_->setCurrentIndex(name_.isEmpty() ? (combo_->count() > 0 ? 0 : -1)
                                          : combo_->findText(name_, Qt::MatchExactly));
  // SetProcedure does nothing while its page has no list, so the pages are added before it is
  // called.
  tabs_->AddPage(&parameters_);
  tabs_->AddPage(&options_);
  parameters_.SetProcedure(combo_->currentText());
  // Connected after the first choice was made, which is why SetProcedure is called once by hand
  // above.
  QObject::connect(combo_, &QComboBox::currentIndexChanged, this,
                   [this] { parameters_.SetProcedure(combo_->currentText()); });
}

// The options are checked first, so a bad repetition count is reported before the question about
// empty values, and the members read below are current. Procedure P with values 1 and 2, three
// repetitions, the query on and the output off gives "EXEC;PROC=P(1,2);N=3;Query;Silent$". With
// one repetition both N and Query are left out, even when the query box is ticked. On false, text
// may already be partly filled. Without an ask_yes_no function, empty values count as a refusal.
bool CRunProcedureDlg::ComposeCommand(QString& text) {
  if (!options_.Exchange()) return false;
  int missing = 0;
  text = "EXEC;PROC=" + combo_->currentText() + parameters_.GetParameterText(missing);
  if (missing > 0 && !(ask_yes_no && ask_yes_no(MissingParametersQuestion(missing)))) return false;
  if (options_.repetitions >= 2) {
    text += QString(";N=%1").arg(options_.repetitions);
    if (options_.query) text += ";Query";
  }
  if (!options_.show_output) text += ";Silent";
  text += "$";
  return true;
}

void CRunProcedureDlg::accept() {
  QString text;
  // A refusal keeps the dialog open with the entries as they are. The command is composed before
  // done, and the output window is brought up before the command starts.
  if (!ComposeCommand(text)) return;
  done(QDialog::Accepted);
  if (select_output_window_ && show_output_window) show_output_window();
  bridge_.RunCommands(text.toStdString(), nullptr, true, 1);
}

}  // namespace tbk

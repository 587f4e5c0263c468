// The command builder's base: a command (CCommand) owns the pages (CCBPage) on which the user
// fills it in and composes one statement of the command language from them: the keyword,
// options each beginning with ";", and "$", without blanks, list items joined by ",". Two
// hosts show a command's pages as tabs: the Model dialog runs the text at once, the Insert
// Command wizard puts it into the command bar.
//
// Here too: the page functions every command's pages share (moving names between the two
// variable lists, filling the lists and combos with the engine's names, and the data exchange
// with its two validation messages), the dialog base of the option dialogs a page opens
// (CBuilderDialog: its window is made from its template each time it opens and its fields
// change only on OK), and the rule that breaks a command's text into lines at separators.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/shell/frame/property_sheet.h"

class QComboBox;
class QTreeWidget;

namespace tbk {

class CBuilderDialog;
class CEngineBridge;

// One data exchange of a page or dialog: save moves the controls' values into the fields and
// validates them; otherwise the fields go into the controls. A refused value has shown its box
// and has the focus; the caller stops the exchange at once.
struct CDataExchange {
  QWidget* dialog = nullptr;
  bool save = false;
  // With save: only the checks run and no field changes (a dialog's OK checks every value
  // before it keeps any, so that a refused OK and then Cancel leave the fields as they were).
  bool check_only = false;
};

// The box of a refused value (the exclamation icon) over parent. Tests replace it.
using BuilderMessageHook = std::function<void(QWidget* parent, const QString& text)>;
BuilderMessageHook& BuilderMessageBox();
void ShowBuilderMessage(QWidget* parent, const QString& text);

// Small readers and writers of a built page's or dialog's controls by id.
bool IsChecked(const QWidget& dialog, int id);
void SetChecked(QWidget& dialog, int id, bool on);
// The control's own state (a hidden page's disabled state does not count).
bool IsControlEnabled(const QWidget& dialog, int id);
void EnableControl(QWidget& dialog, int id, bool on);
// The window text of an edit box (of one line or several) or a combo box.
QString ControlText(const QWidget& dialog, int id);
// A drop-down list's selected index, -1 when none.
int SelectedIndex(const QWidget& dialog, int id);
// Every item of a list control, in list order.
QStringList ListItemTexts(const QWidget& dialog, int id);
// Control is enabled exactly when check box check is checked, now and after every click.
void FollowCheck(QWidget& dialog, int check, int control);

class CCBPage : public CPropertyPage {
 public:
  explicit CCBPage(int template_id);

  // The engine whose names the page's lists show: set by the host before the page's window is
  // made (without one the lists hold ONE alone).
  void SetEngine(CEngineBridge* engine) { engine_ = engine; }
  CEngineBridge* engine() const { return engine_; }

  // Takes the first selected item of from to the end of to until from has none selected; to
  // may end up with the same name twice.
  static void MoveSelectedItems(QTreeWidget& from, QTreeWidget& to);
  // Appends each selected item of from, in order, unless to holds that name already (letter
  // case aside); from is unchanged.
  static void CopySelectedItems(QTreeWidget& from, QTreeWidget& to);
  // choose, and a double click in from, move from's selected names to to; release, and a
  // double click in to, move them back (buttons and lists of dialog).
  static void ConnectMoves(QWidget& dialog, QTreeWidget& from, QTreeWidget& to, int choose,
                           int release);
  // Deletes the selected items; returns -1.
  static int DeleteSelectedItems(QTreeWidget& list);
  // One column without a heading across the list; several rows may be selected, whole rows.
  static void InitVariableListColumn(QTreeWidget& list);
  // ONE, then the data variables in their order (not the engine's own _SAMPLE_ and LOGL_OBS).
  static void FillVariableList(QTreeWidget& list, const CEngineBridge* engine);
  // The same without the names of taken (letter case aside): a reopened dialog's available list
  // beside its earlier choice.
  static void FillVariableListExcept(QTreeWidget& list, const CEngineBridge* engine,
                                     const QStringList& taken);
  static void FillVariableCombo(QComboBox& combo, const CEngineBridge* engine);
  // A dependent variable's choice: the data variables alone (no model explains ONE).
  static void FillDependentCombo(QComboBox& combo, const CEngineBridge* engine);
  // The matrices' names (no ONE), the namelists' names.
  static void FillMatrixCombo(QComboBox& combo, const CEngineBridge* engine);
  static void FillNamelistCombo(QComboBox& combo, const CEngineBridge* engine);

  // Validation only: an enabled combo's text must be one of its items (letter case aside),
  // else "Please specify a <what>." (what null: "variable").
  static bool DDX_VariableInCombo(CDataExchange& dx, int id, const char* what);
  // Validation only: a visible, enabled list must hold an item, else "Please specify at least
  // one <what>." (what null: "variable").
  static bool DDV_ListNotEmpty(CDataExchange& dx, int id, const char* what);
  // Saving: the list's items joined by ","; loading: the items cut at each "," (an empty
  // piece is an empty item; a final "," gives none).
  static bool DDX_ListItems(CDataExchange& dx, int id, QString& text);
  // The framework's exchanges of numbers, texts, checks, list indexes and radio groups; a
  // number that does not parse or a text longer than max_chars is refused with its message.
  static bool DDX_Int(CDataExchange& dx, int id, int& value);
  static bool DDX_Float(CDataExchange& dx, int id, float& value);
  static bool DDX_Text(CDataExchange& dx, int id, QString& value, int max_chars = -1);
  static void DDX_Check(CDataExchange& dx, int id, bool& value);
  static void DDX_CBIndex(CDataExchange& dx, int id, int& value);
  static void DDX_Radio(CDataExchange& dx, std::span<const int> ids, int& value);
  static void DDX_Radio(CDataExchange& dx, std::initializer_list<int> ids, int& value) {
    DDX_Radio(dx, std::span<const int>(ids.begin(), ids.size()), value);
  }

  bool DoDataExchange(bool save) final;

 protected:
  // The page's own exchange (the base exchanges nothing).
  virtual bool Exchange(CDataExchange& dx);
  // Sets up a pair of variable lists: both get their column, available gets ONE and the
  // variables with its first item selected; the buttons and double clicks move the selected
  // names across.
  void SetUpVariableLists(int available, int chosen, int choose, int release);
  // The same with the page's usual available list and Choose and Release buttons.
  void SetUpVariableLists(int chosen);
  // The dependent variable's combo (FillDependentCombo); while a name is chosen there it is
  // taken out of the regressor lists and hidden in the available list (0: none, as when
  // two equations share it), coming back there when another name is chosen.
  void SetUpDependent(int combo, int available, std::initializer_list<int> regressors);
  // The main page's dependent variable over its regressors: the available and chosen lists
  // moved by choose and release (SetUpVariableLists), the dependent variable kept out of the
  // chosen list (SetUpDependent), and with_weight the weight (SetUpWeight). Without choose and
  // release: the usual "<<" and ">>".
  void SetUpDependentAndList(bool with_weight);
  void SetUpDependentAndList(bool with_weight, int choose, int release);
  // The same fields validated in the order the page shows them: the dependent variable, the
  // weight variable (with_weight), the page's other variable combos (each named by its word in
  // the message), at least one independent variable.
  struct VariableCombo {
    int id = 0;
    const char* what = nullptr;
  };
  static bool DDX_DependentAndList(CDataExchange& dx, bool with_weight,
                                   std::initializer_list<VariableCombo> combos = {});
  // The available names alone: its column, ONE and the variables, the first selected.
  void SetUpAvailableList(int available);
  // A list filled by copying from available (set up already): copy appends the selected names
  // the list lacks; remove, and a double click in the list, delete the list's selected names.
  void SetUpCopiedList(int available, int list, int copy, int remove);
  // The available list 1084 (its first name selected when select_first) and each of lists
  // filled from it by its copy and remove buttons, as above.
  struct CopiedList {
    int list = 0;
    int copy = 0;
    int remove = 0;
  };
  void SetUpCopiedLists(std::initializer_list<CopiedList> lists, bool select_first = true);
  // The button's clicks, and a check box's, run handler.
  void OnClicked(int id, std::function<void()> handler);
  // The weight: 1231 "Weight using variable:" enables 1297 (and 1232 "No scaling" where the
  // page has it), now and on every click; 1297 gets ONE and the variables.
  void SetUpWeight();
  // The stratification in the same way: 1183 enables 1180.
  void SetUpStratify();
  // A button (1212 to 1215, or a page's own) that opens one of the page's option dialogs
  // modally over the host.
  void OpenOnClick(int button, CBuilderDialog& dialog);

 public:
  // ";Wts=" and the weight, ",N" when 1232 is checked, while 1231 is checked; else "".
  static QString WeightText(const QWidget& page);
  // ";Str=" and the stratification variable while 1183 is checked; else "".
  static QString StratifyText(const QWidget& page);

 private:
  CEngineBridge* engine_ = nullptr;
};

// A main page of the dependent variable over the chosen list (with the weight when with_weight):
// set up and exchanged by SetUpDependentAndList and DDX_DependentAndList; a page with more
// fields exchanges this first.
class CCBDependentPage : public CCBPage {
 protected:
  CCBDependentPage(int template_id, bool with_weight)
      : CCBPage(template_id), with_weight_(with_weight) {}
  bool Exchange(CDataExchange& dx) override { return DDX_DependentAndList(dx, with_weight_); }
  void OnInitDialog() override;

 private:
  bool with_weight_;
};

// A main page of the chosen list alone, which must hold a variable.
class CCBVariablesPage : public CCBPage {
 protected:
  explicit CCBVariablesPage(int template_id) : CCBPage(template_id) {}
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;
};

// A main page of combo boxes, each of which must name one of its items (checked in the order
// given), and nothing else to exchange: a page with more fields exchanges these first.
class CCBCombosPage : public CCBPage {
 protected:
  // The names a combo offers: the variables with ONE (FillVariableCombo), a dependent
  // variable's (FillDependentCombo) or the matrices'.
  enum class Names { kVariables, kDependent, kMatrices };
  struct Combo {
    int id = 0;
    const char* what = nullptr;  // the word of the refusal's message (null: "variable")
    Names names = Names::kVariables;
  };
  CCBCombosPage(int template_id, std::initializer_list<Combo> combos)
      : CCBPage(template_id), combos_(combos) {}
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  std::vector<Combo> combos_;
};

// An option dialog a page owns as a member: its fields persist with the command; each opening
// makes its window from the template, loads the fields into it, and OK saves them back when
// they pass the exchange (Cancel leaves them).
class CBuilderDialog : public QDialog {
 public:
  explicit CBuilderDialog(int template_id);
  ~CBuilderDialog() override;

  // Runs the dialog modally over parent; the dialog's result.
  int DoModal(QWidget* parent);
  // What DoModal does before it runs the dialog: the window made afresh from the template and
  // the fields loaded into it.
  void Prepare(QWidget* parent);
  void SetEngine(CEngineBridge* engine) { engine_ = engine; }
  CEngineBridge* engine() const { return engine_; }
  int template_id() const { return template_id_; }

  // OK: the fields from the controls; the dialog stays open when one is refused.
  void accept() override;

 protected:
  virtual bool Exchange(CDataExchange& dx) = 0;
  // After the fields were loaded into the new window: the enabling and the handlers.
  virtual void OnInitDialog() {}
  void OnClicked(int id, std::function<void()> handler);
  // "?": this version has no help file; the box says so.
  void ConnectHelp();

 private:
  void MakeWindow();
  int template_id_;
  CEngineBridge* engine_ = nullptr;
  bool made_ = false;
};

class CCommand {
 public:
  CCommand() = default;
  virtual ~CCommand();
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  virtual int GetPageCount() const { return static_cast<int>(pages_.size()); }
  // The page at index, 0 .. GetPageCount() - 1 (not checked).
  virtual CCBPage* GetPage(int index) const { return pages_[static_cast<std::size_t>(index)]; }
  // The whole command, keyword first and "$" last; reads the pages' controls, so every page's
  // window must exist. Validates nothing.
  virtual QString GetCommandText() const { return {}; }

  QString GetTitle() const { return title_; }
  int help_context_id() const { return help_context_id_; }
  // GetCommandText broken into lines of at most width characters (CR LF) at ";", "," and "=",
  // each separator beginning the next line; a stretch without one is not broken.
  QString WrapCommandText(int width) const;
  static QString WrapText(const QString& text, int width);

  // Gives every page the engine whose names its lists show.
  void SetEngine(CEngineBridge* engine);

 protected:
  // pages: the derived command's page members in tab order (their addresses only are kept).
  CCommand(QString title, int help_context_id, std::vector<CCBPage*> pages)
      : title_(std::move(title)), help_context_id_(help_context_id), pages_(std::move(pages)) {}

  QString title_;
  int help_context_id_ = -1;
  // The pages in tab order; members of the derived command, not owned here.
  std::vector<CCBPage*> pages_;
};

// A command of a main page and an Options page, in that tab order; the derived command gives
// its title, its help context and its text.
template <class Main, class Options>
class CTwoPageCommand : public CCommand {
 public:
  Main main;
  Options options;

 protected:
  CTwoPageCommand(QString title, int help_context_id)
      : CCommand(std::move(title), help_context_id, {&main, &options}) {}
  // Pages made from their constructors' arguments (main_args, options_args).
  template <class... MainArgs, class... OptionsArgs>
  CTwoPageCommand(QString title, int help_context_id, std::tuple<MainArgs...> main_args,
                  std::tuple<OptionsArgs...> options_args)
      : CCommand(std::move(title), help_context_id, {&main, &options}),
        main(std::make_from_tuple<Main>(std::move(main_args))),
        options(std::make_from_tuple<Options>(std::move(options_args))) {}
};

// The same with an Output page after the Options page.
template <class Main, class Options, class Output>
class CThreePageCommand : public CCommand {
 public:
  Main main;
  Options options;
  Output output;

 protected:
  CThreePageCommand(QString title, int help_context_id)
      : CCommand(std::move(title), help_context_id, {&main, &options, &output}) {}
};

}  // namespace tbk

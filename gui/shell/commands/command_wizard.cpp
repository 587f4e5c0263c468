/*
 * Runs a three-page wizard that turns a catalogue name into command text. The catalogue page owns
 * every command object and, with each change of selection, puts the matching one, or nullptr, into
 * the sheet's chosen command. The builder page shows that command's pages as tabs and on Next
 * composes the sheet's result text, which the text page loads for editing and stores again on
 * Finish. A name without a command skips both later pages and becomes the result itself. Pages
 * never switch each other: they set the sheet's buttons, and the sheet asks the active page before
 * it moves on or closes.
 */
#include "gui/shell/commands/command_wizard.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/data_windows/insert_function.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/tab_control.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

namespace {

constexpr char kSection[] = "CommandBuilder";
constexpr int kFirstCategoryString = res::kStringCatalogueAll;  // "All", then the categories
constexpr int kCatalogueBase = 50000;
constexpr int kWrapWidth = 55;

struct HelpEntry {
  const char* name;
  int id;
};

// Help contexts for names that FindCommand does not resolve; GetHelpContextId asks the commands
// first, so an entry here has no effect once its name has a command. Several names may share an
// id, as DOFOR, DOUNTIL, DOWHILE and ENDDO share 94.
constexpr HelpEntry kHelpTable[] = {
    {"APPEND", 78},   {"CALCULATE", 83},  {"CLOSE", 84},   {"CREATE", 85},  {"DATA", 88},
    {"DATES", 89},    {"DEBUG", 90},      {"DELETE", 91},  {"DO", 93},      {"DOFOR", 94},
    {"DOUNTIL", 94},  {"DOWHILE", 94},    {"DRAW", 95},    {"EDIT", 97},    {"ENDDO", 94},
    {"ENDPROC", 98},  {"EXECUTE", 99},    {"FAST", 100},   {"GOTO", 104},   {"INCLUDE", 110},
    {"LABEL", 111},   {"LIST", 112},      {"LOAD", 113},   {"MATRIX", 116}, {"NAMELIST", 122},
    {"NODEBUG", 128}, {"NOSILENT", 129},  {"NOSKIP", 130}, {"OPEN", 134},   {"PAUSE", 136},
    {"PERIOD", 137},  {"PROCEDURE", 141}, {"READ", 142},   {"RECODE", 143}, {"REJECT", 145},
    {"RENAME", 146},  {"RESET", 147},     {"REVIEW", 148}, {"ROWS", 149},   {"SAMPLE", 150},
    {"SAVE", 151},    {"SHOW", 153},      {"SILENT", 154}, {"SKIP", 155},   {"SLOW", 156},
    {"SORT", 157},    {"STATUS", 159},    {"STOP", 160},   {"STRING", 161}, {"TIMER", 165},
    {"TITLE", 166},   {"TYPE", 170},      {"WRITE", 172},
};

// The entries of category c (1 for the first), each split at its first line feed.
std::vector<std::pair<QString, QString>> CategoryEntries(int c) {
  std::vector<std::pair<QString, QString>> entries;
  for (int k = 0;; ++k) {
    // The string id encodes both numbers: the third entry of category 2 is 50000 + 200 + 2 =
    // 50202. The first empty string ends the category, so its ids must run without a gap. A
    // category has room for 99 entries; with 100, k = 100 would go on into the next category's
    // first entry.
    const QString entry = LoadString(kCatalogueBase + 100 * c + k);
    if (entry.isEmpty()) break;
    const qsizetype feed = entry.indexOf('\n');
    // "NAME\ntext" gives NAME and text; later line feeds stay in the description. An entry without
    // a line feed is all name, with an empty description.
    entries.emplace_back(feed < 0 ? entry : entry.left(feed),
                         feed < 0 ? QString() : entry.mid(feed + 1));
  }
  return entries;
}

int ReadIndex(const char* value) {
  const std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  bool ok = false;
  // An absent setting gives 0 by default, and one that is no number gives 0 through ok. A negative
  // or too large number passes here and is caught by SelectRow.
  const int index = settings->value(QString(kSection) + "/" + value, 0).toInt(&ok);
  return ok ? index : 0;
}

// Selects row index of list, or the first row when index lies outside it.
void SelectRow(QListWidget& list, int index) {
  list.setCurrentRow(index >= 0 && index < list.count() ? index : 0);
}

}  // namespace

int CatalogueHelpContextId(const QString& name) {
  for (const HelpEntry& e : kHelpTable)
    if (name == e.name) return e.id;
  return 0;
}

// ---------------------------------------------------------------- pages

CWizardPage::CWizardPage(int template_id, CCommandBuilderDlg& sheet)
    : CPropertyPage(template_id), sheet_(sheet) {}

void CWizardPage::MakeNameBold() {
  if (auto* name = DialogControl<QLabel>(*this, res::kTextWizardName)) {
    QFont bold = name->font();
    bold.setWeight(QFont::Bold);
    name->setFont(bold);
  }
}

// Builds one object of each command class at once and keeps it as long as the page lives, so a
// command's pages outlast a change of selection. titles_ points into commands_; growth of the
// vector moves the unique_ptrs, not the commands. The bridge comes from the sheet while the sheet
// is still being constructed, so services_ must stay declared before catalogue_ there.
CCommandBuilderPage::CCommandBuilderPage(CCommandBuilderDlg& sheet)
    : CWizardPage(res::kDialogWizardCatalogue, sheet) {
  for (const CommandClass& c : CommandClasses()) {
    commands_.push_back(c.create(sheet.services().bridge));
    titles_[commands_.back()->GetTitle()] = commands_.back().get();
  }
}

CCommandBuilderPage::~CCommandBuilderPage() {
  SaveSelection();
}

// Tries the name as a title, then as an alias: "MSCORE" is no title itself, so it is looked up
// again as "MSCORE/Klein&Spady". The nullptr result decides the route through the wizard, because
// SetButtons then offers Finish in place of Next.
CCommand* CCommandBuilderPage::FindCommand(const QString& name) const {
  auto found = titles_.find(name);
  if (found != titles_.end()) return found->second;
  for (const CatalogueAlias& a : kCatalogueAliases)
    if (name == a.name) {
      found = titles_.find(a.title);
      return found != titles_.end() ? found->second : nullptr;
    }
  return nullptr;
}

int CCommandBuilderPage::GetHelpContextId(const QString& name) const {
  // A command that was found settles the answer: a negative id becomes 0, and the table is not
  // consulted.
  if (const CCommand* command = FindCommand(name)) return std::max(command->help_context_id(), 0);
  return CatalogueHelpContextId(name);
}

QString CCommandBuilderPage::SelectedName() const {
  const auto* list = DialogControl<QListWidget>(*this, res::kListWizardCommands);
  return list != nullptr && list->currentItem() != nullptr ? list->currentItem()->text()
                                                           : QString();
}

QString CCommandBuilderPage::Description(const QString& name) const {
  const auto found = descriptions_.find(name);
  return found != descriptions_.end() ? found->second : QString();
}

void CCommandBuilderPage::OnInitDialog() {
  auto* categories = DialogControl<QListWidget>(*this, res::kListWizardCategories);
  auto* commands = DialogControl<QListWidget>(*this, res::kListWizardCommands);
  // The strings are read until the first empty one. "All" lands in row 0, so row c is category c,
  // which OnCategoryChanged relies on.
  for (int id = kFirstCategoryString;; ++id) {
    const QString name = LoadString(id);
    if (name.isEmpty()) break;
    categories->addItem(name);
  }
  const int last_category = ReadIndex("lastCategory");
  const int last_command = ReadIndex("lastCommand");
  // The signals are connected further down, so both handlers are called by hand here. The category
  // comes first, because its handler fills the command list in which the remembered row is then
  // selected.
  SelectRow(*categories, last_category);
  OnCategoryChanged();
  SelectRow(*commands, last_command);
  OnCommandChanged();
  MakeNameBold();
  if (auto* description = DialogControl<QLabel>(*this, res::kTextWizardDescription)) {
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setWordWrap(true);
  }
  connect(categories, &QListWidget::currentRowChanged, this, [this] { OnCategoryChanged(); });
  connect(commands, &QListWidget::currentRowChanged, this, [this] { OnCommandChanged(); });
  // Takes the same route as the button on show: Next for a name with a command, Finish for a bare
  // name.
  connect(commands, &QListWidget::itemDoubleClicked, this, [this] {
    if (FindCommand(SelectedName()) != nullptr)
      sheet_.Next();
    else
      sheet_.Finish();
  });
}

void CCommandBuilderPage::OnCategoryChanged() {
  auto* categories = DialogControl<QListWidget>(*this, res::kListWizardCategories);
  auto* commands = DialogControl<QListWidget>(*this, res::kListWizardCommands);
  // Clearing and refilling would report passing selections while descriptions_ is incomplete. The
  // commands list stays quiet, and OnCommandChanged runs once at the end instead.
  const QSignalBlocker quiet(commands);
  commands->setUpdatesEnabled(false);
  commands->clear();
  descriptions_.clear();
  // With no category selected the row is -1; neither branch applies and the command list ends up
  // empty.
  const int selected = categories->currentRow();
  std::vector<std::pair<QString, QString>> entries;
  if (selected == 0) {
    // "All": every category in turn, up to the first without an entry.
    for (int c = 1;; ++c) {
      auto more = CategoryEntries(c);
      if (more.empty()) break;
      entries.insert(entries.end(), more.begin(), more.end());
    }
  } else if (selected > 0) {
    entries = CategoryEntries(selected);
  }
  QStringList names;
  for (const auto& [name, description] : entries) {
    // The map is keyed by name, so under "All" a name that stands in two categories shows the
    // description of the later one.
    descriptions_[name] = description;
    help_ids_[name] = GetHelpContextId(name);
    names << name;
  }
  // The list is sorted, letter case aside, as the system's sorted list boxes are.
  EndSortedRefill(*commands, std::move(names));
  OnCommandChanged();
}

void CCommandBuilderPage::OnCommandChanged() {
  const QString name = SelectedName();
  if (auto* label = DialogControl<QLabel>(*this, res::kTextWizardName)) label->setText(name);
  if (auto* label = DialogControl<QLabel>(*this, res::kTextWizardDescription))
    label->setText(Description(name));
  SetButtons();
}

// Keeps the chosen command, the buttons and "?" in step with the selection. Back is never asked
// for, so it is disabled on this page.
void CCommandBuilderPage::SetButtons() {
  const QString name = SelectedName();
  CCommand* command = FindCommand(name);
  sheet_.set_chosen_command(command);
  sheet_.SetWizardButtons(command != nullptr ? kWizardButtonNext : kWizardButtonFinish);
  if (sheet_.help_button() != nullptr)
    sheet_.help_button()->setEnabled(!name.isEmpty() && GetHelpContextId(name) != 0);
}

bool CCommandBuilderPage::OnSetActive() {
  SetButtons();
  return true;
}

// Reached when the selected name has no command, as Finish is hidden otherwise; the bare name is
// the whole result.
bool CCommandBuilderPage::OnWizardFinish() {
  sheet_.set_result_text(SelectedName());
  return true;
}

void CCommandBuilderPage::OnHelp() {
  sheet_.ShowHelp(GetHelpContextId(SelectedName()));
}

// Called from the sheet's done() and destructor and from this page's destructor; saved_ lets the
// first call write and turns the others into no-ops. Before the page is created there are no lists
// to read. What is stored are row numbers, the command's being its row in the sorted list of that
// category.
void CCommandBuilderPage::SaveSelection() {
  if (saved_ || !IsCreated()) return;
  saved_ = true;
  const auto* categories = DialogControl<QListWidget>(*this, res::kListWizardCategories);
  const auto* commands = DialogControl<QListWidget>(*this, res::kListWizardCommands);
  const std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  settings->setValue(QString(kSection) + "/lastCategory", categories->currentRow());
  settings->setValue(QString(kSection) + "/lastCommand", commands->currentRow());
}

CCommandBuilder1Page::CCommandBuilder1Page(CCommandBuilderDlg& sheet)
    : CWizardPage(res::kDialogWizardBuilder, sheet) {}

// The sheet declares builder_ after catalogue_, so this destructor runs first and the commands'
// pages still exist when they are removed.
CCommandBuilder1Page::~CCommandBuilder1Page() {
  // The pages belong to the catalogue's commands: they leave the tab control first.
  if (tabs_ != nullptr) tabs_->RemoveAllPages();
}

void CCommandBuilder1Page::OnInitDialog() {
  MakeNameBold();
  if (auto* name = DialogControl<QLabel>(*this, res::kTextWizardName))
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  tabs_ = new CTabCtrlEx(this);
  tabs_->setObjectName(QString::number(res::kTabWizardPages));
  const int* r = res::kWizardTabRect;
  tabs_->setGeometry(DialogUnitsToPixels(font(), r[0], r[1], r[2], r[3]));
  // Puts the tab control behind the page's other controls, so that it does not cover them.
  tabs_->lower();
}

bool CCommandBuilder1Page::OnSetActive() {
  CCommand* chosen = sheet_.chosen_command();
  // Going Back and then Next with the same command leaves the tabs as they are. For another
  // command the old pages are only taken out, since their command owns them, and the new command
  // gets the engine before its pages are added.
  if (chosen != shown_) {
    tabs_->RemoveAllPages();
    if (chosen != nullptr) {
      chosen->SetEngine(sheet_.services().bridge);
      for (int i = 0; i < chosen->GetPageCount(); ++i) tabs_->AddPage(chosen->GetPage(i));
    }
    if (auto* name = DialogControl<QLabel>(*this, res::kTextWizardName))
      name->setText(chosen != nullptr ? chosen->GetTitle() : QString());
    shown_ = chosen;
  }
  sheet_.SetWizardButtons(kWizardButtonBack | kWizardButtonNext);
  if (sheet_.help_button() != nullptr)
    sheet_.help_button()->setEnabled(shown_ != nullptr && shown_->help_context_id() > 0);
  return true;
}

bool CCommandBuilder1Page::OnWizardNext() {
  if (shown_ == nullptr) return false;
  const int index = tabs_->GetCurSel();
  // Reads the fields of the tab in front before the text is composed; input that the page refuses
  // keeps the wizard here. Without any tab the index is negative and there is nothing to read.
  if (index >= 0 && !static_cast<CPropertyPage*>(tabs_->GetPage(index))->UpdateData(true))
    return false;
  // Each Next composes the text afresh and replaces the result, so edits on the text page do not
  // survive going Back and then Next.
  sheet_.set_result_text(shown_->WrapCommandText(kWrapWidth));
  return true;
}

void CCommandBuilder1Page::OnHelp() {
  if (shown_ != nullptr) sheet_.ShowHelp(shown_->help_context_id());
}

CCommandBuilder2Page::CCommandBuilder2Page(CCommandBuilderDlg& sheet)
    : CWizardPage(res::kDialogWizardText, sheet) {}

void CCommandBuilder2Page::OnInitDialog() {
  MakeNameBold();
  if (auto* edit = DialogControl<QPlainTextEdit>(*this, res::kEditWizardText)) {
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab types a tab character here instead of moving the focus, and without wrapping the lines
    // break only where the text itself does.
    edit->setTabChangesFocus(false);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
}

bool CCommandBuilder2Page::OnSetActive() {
  sheet_.SetWizardButtons(kWizardButtonBack | kWizardButtonFinish);
  if (auto* edit = DialogControl<QPlainTextEdit>(*this, res::kEditWizardText)) {
    QString shown = sheet_.result_text();
    // The result holds CR LF line ends while the editor works with LF alone; OnWizardFinish turns
    // them back.
    shown.replace("\r\n", "\n");
    edit->setPlainText(shown);
  }
  const CCommand* chosen = sheet_.chosen_command();
  if (auto* name = DialogControl<QLabel>(*this, res::kTextWizardName))
    name->setText((chosen != nullptr ? chosen->GetTitle() : QString()) + " command");
  if (sheet_.help_button() != nullptr)
    sheet_.help_button()->setEnabled(chosen != nullptr && chosen->help_context_id() > 0);
  return true;
}

bool CCommandBuilder2Page::OnWizardFinish() {
  if (const auto* edit = DialogControl<QPlainTextEdit>(*this, res::kEditWizardText)) {
    QString text = edit->toPlainText();
    // toPlainText separates lines by LF, so each becomes one CR LF: "a\nb" is stored as "a\r\nb".
    text.replace("\n", "\r\n");
    sheet_.set_result_text(text);
  }
  return true;
}

void CCommandBuilder2Page::OnHelp() {
  if (const CCommand* chosen = sheet_.chosen_command()) sheet_.ShowHelp(chosen->help_context_id());
}

// ---------------------------------------------------------------- the sheet

CCommandBuilderDlg::CCommandBuilderDlg(int caption_id, QWidget* parent, WizardServices services,
                                       int first_page)
    : QDialog(parent),
      services_(std::move(services)),
      catalogue_(*this),
      builder_(*this),
      text_(*this) {
  setObjectName("CCommandBuilderDlg");
  setWindowTitle(LoadString(caption_id));
  // The buttons must exist before the pages are created, because the catalogue page's SetButtons
  // reaches SetWizardButtons, which uses them without a check.
  stack_ = new QStackedWidget(this);
  back_ = new QPushButton("< &Back", this);
  next_ = new QPushButton("&Next >", this);
  finish_ = new QPushButton("&Finish", this);
  cancel_ = new QPushButton("Cancel", this);
  help_ = new QPushButton("?", this);
  help_->setObjectName(QString::number(res::kButtonBuilderHelp));
  help_->setFixedSize(21, 20);
  // Keeps a focused button from becoming the default by itself; SetWizardButtons alone picks the
  // button that Enter presses.
  for (QPushButton* b : {back_, next_, finish_, cancel_, help_}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(30, 0, 0, 10);
  buttons->addWidget(help_);
  buttons->addStretch(1);
  for (QPushButton* b : {back_, next_, finish_}) buttons->addWidget(b);
  buttons->addSpacing(8);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stack_);
  layout->addLayout(buttons);
  connect(back_, &QPushButton::clicked, this, [this] { Back(); });
  connect(next_, &QPushButton::clicked, this, [this] { Next(); });
  connect(finish_, &QPushButton::clicked, this, [this] { Finish(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_, &QPushButton::clicked, this, [this] {
    if (CWizardPage* page = Page(active_)) page->OnHelp();
  });
  // Every page's window is made now; the stack is as large as the largest page.
  QSize largest;
  for (CWizardPage* page :
       {static_cast<CWizardPage*>(&catalogue_), static_cast<CWizardPage*>(&builder_),
        static_cast<CWizardPage*>(&text_)}) {
    page->Create(stack_);
    // The pages are added in the order of their numbers in Page(), so that a stack index and a
    // page number mean the same in Activate.
    stack_->addWidget(page);
    if (const res::DialogTemplate* t = res::FindDialogTemplate(page->GetTemplateId()))
      largest = largest.expandedTo(DialogUnitsToPixels(font(), 0, 0, t->cx, t->cy).size());
  }
  stack_->setMinimumSize(largest);
  // A start page outside 0 to 2 falls back to the catalogue.
  Activate(first_page >= 0 && first_page < 3 ? first_page : 0);
}

CCommandBuilderDlg::~CCommandBuilderDlg() {
  catalogue_.SaveSelection();
  // The pages are members: they leave the stack before Qt would delete them.
  for (CWizardPage* page : {static_cast<CWizardPage*>(&text_), static_cast<CWizardPage*>(&builder_),
                            static_cast<CWizardPage*>(&catalogue_)})
    stack_->removeWidget(page);
}

CWizardPage* CCommandBuilderDlg::Page(int index) {
  switch (index) {
    case 0:
      return &catalogue_;
    case 1:
      return &builder_;
    case 2:
      return &text_;
    default:
      return nullptr;
  }
}

// index must be 0 to 2, as Page() gives nullptr for anything else. The result of OnSetActive is
// not used: a page can refuse to be left through OnWizardNext, but not to be shown.
void CCommandBuilderDlg::Activate(int index) {
  active_ = index;
  stack_->setCurrentIndex(index);
  Page(index)->OnSetActive();
}

// Next and Finish take turns: asking for Finish hides Next and makes Finish the default. Back with
// Finish is 1 | 4 = 5, which enables Back and hides Next; Next alone is 2, which disables Back.
void CCommandBuilderDlg::SetWizardButtons(unsigned buttons) {
  back_->setEnabled((buttons & kWizardButtonBack) != 0);
  const bool finish = (buttons & kWizardButtonFinish) != 0;
  finish_->setVisible(finish);
  next_->setVisible(!finish);
  next_->setEnabled((buttons & kWizardButtonNext) != 0);
  (finish ? finish_ : next_)->setDefault(true);
}

void CCommandBuilderDlg::Next() {
  // The check is repeated here because a double click calls this without the button. isVisible()
  // is also false while the sheet itself is hidden, so Next and Finish do nothing before it is
  // shown.
  if (!next_->isVisible() || !next_->isEnabled() || active_ >= 2) return;
  if (!Page(active_)->OnWizardNext()) return;
  Activate(active_ + 1);
}

// Asks the page nothing and stores nothing; the page being left keeps its fields, but the result
// text stays as it was.
void CCommandBuilderDlg::Back() {
  if (!back_->isEnabled() || active_ <= 0) return;
  Activate(active_ - 1);
}

void CCommandBuilderDlg::Finish() {
  if (!finish_->isVisible()) return;
  // The page stores its result text before the sheet closes, so the caller can read it once the
  // sheet is accepted.
  if (!Page(active_)->OnWizardFinish()) return;
  accept();
}

void CCommandBuilderDlg::done(int result) {
  // Both accept() and reject() pass through here, so the last selection is remembered after Cancel
  // too.
  catalogue_.SaveSelection();
  QDialog::done(result);
}

void CCommandBuilderDlg::ShowHelp(int context_id) {
  // Zero or less means there is no help topic. The builder and text pages pass their command's id
  // unchanged, so a negative one can arrive here.
  if (context_id <= 0) return;
  // No help file comes with this version: the box says so.
  if (services_.show_not_available)
    services_.show_not_available(HelpNotAvailableText());
  else
    ShowNotAvailableBox(this, HelpNotAvailableText());
}

QString CCommandBuilderDlg::GetCommandTextWithoutLineBreaks() const {
  QString text = result_;
  // No blank takes the place of a line break: "a\r\nb" becomes "ab". This works on a copy, so
  // result_text() keeps its breaks.
  text.remove('\r').remove('\n');
  return text;
}

}  // namespace tbk

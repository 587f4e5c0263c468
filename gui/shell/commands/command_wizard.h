// The Insert Command wizard: the user picks a command from the catalogue by category, fills in
// its builder pages when the command has a class, looks at and edits the composed text, and
// gets it back to insert where the caret is. Three pages: the catalogue (CCommandBuilderPage),
// the chosen command's pages as tabs (CCommandBuilder1Page) and the text
// (CCommandBuilder2Page). A name without a command class (a class not built yet among them)
// is finished at once and gives the bare name. The catalogue page remembers the category and
// the command last shown under "CommandBuilder" in the settings.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui/shell/frame/property_sheet.h"

class QPushButton;
class QStackedWidget;

namespace tbk {

class CCommand;
class CCommandBuilderDlg;
class CEngineBridge;

// The wizard's buttons a page asks for.
enum WizardButtons : unsigned {
  kWizardButtonBack = 1,
  kWizardButtonNext = 2,
  kWizardButtonFinish = 4,
};

// The catalogue names that are not the titles of their command classes, and those titles.
struct CatalogueAlias {
  const char* name;
  const char* title;
};
inline constexpr CatalogueAlias kCatalogueAliases[] = {
    {"IDENTIFY", "IDENTIFY/SPECTRAL"},
    {"LOGIT (Multinomial)", "LOGIT (Multinomial and Generalized Maximum Entropy)"},
    {"MSCORE", "MSCORE/Klein&Spady"},
};

// The help context of a catalogue name that has no command class; 0 for none.
int CatalogueHelpContextId(const QString& name);

// One wizard page: a property page that the sheet drives.
class CWizardPage : public CPropertyPage {
 public:
  CWizardPage(int template_id, CCommandBuilderDlg& sheet);
  bool DoDataExchange(bool) override { return true; }
  // Next and Finish: false keeps the wizard on the page.
  virtual bool OnWizardNext() { return true; }
  virtual bool OnWizardFinish() { return true; }
  // "?".
  virtual void OnHelp() {}

 protected:
  CCommandBuilderDlg& sheet_;
  // A bold copy of the page's font on the static 1021.
  void MakeNameBold();
};

class CCommandBuilderPage : public CWizardPage {
 public:
  explicit CCommandBuilderPage(CCommandBuilderDlg& sheet);
  ~CCommandBuilderPage() override;

  // The command of a catalogue name (its title, or the title its alias names), or nullptr.
  CCommand* FindCommand(const QString& name) const;
  // The command's help context when the name has one, else the table's, else 0.
  int GetHelpContextId(const QString& name) const;
  QString SelectedName() const;
  QString Description(const QString& name) const;

  bool OnSetActive() override;
  bool OnWizardFinish() override;
  void OnHelp() override;
  // Writes the category and the command shown to "lastCategory" and "lastCommand" (once).
  void SaveSelection();

 protected:
  void OnInitDialog() override;

 private:
  void OnCategoryChanged();
  void OnCommandChanged();
  void SetButtons();

  std::vector<std::unique_ptr<CCommand>> commands_;
  std::map<QString, CCommand*> titles_;
  std::map<QString, QString> descriptions_;
  std::map<QString, int> help_ids_;
  bool saved_ = false;
};

class CCommandBuilder1Page : public CWizardPage {
 public:
  explicit CCommandBuilder1Page(CCommandBuilderDlg& sheet);
  ~CCommandBuilder1Page() override;

  CTabCtrlEx& tab_control() const { return *tabs_; }
  CCommand* shown_command() const { return shown_; }

  bool OnSetActive() override;
  bool OnWizardNext() override;
  void OnHelp() override;

 protected:
  void OnInitDialog() override;

 private:
  CTabCtrlEx* tabs_ = nullptr;
  CCommand* shown_ = nullptr;
};

class CCommandBuilder2Page : public CWizardPage {
 public:
  explicit CCommandBuilder2Page(CCommandBuilderDlg& sheet);

  bool OnSetActive() override;
  bool OnWizardFinish() override;
  void OnHelp() override;

 protected:
  void OnInitDialog() override;
};

struct WizardServices {
  CEngineBridge* bridge = nullptr;
  // The box of a request this version cannot serve (help); the shared box when empty.
  std::function<void(const QString& text)> show_not_available;
};

class CCommandBuilderDlg : public QDialog {
 public:
  // caption_id: the caption's string; first_page: the page shown first.
  CCommandBuilderDlg(int caption_id, QWidget* parent, WizardServices services, int first_page = 0);
  ~CCommandBuilderDlg() override;

  // Rejected when the user cancelled, Accepted after Finish.
  int DoModal() { return exec(); }
  // The result with every CR and LF removed.
  QString GetCommandTextWithoutLineBreaks() const;

  const QString& result_text() const { return result_; }
  void set_result_text(const QString& text) { result_ = text; }
  CCommand* chosen_command() const { return chosen_; }
  void set_chosen_command(CCommand* command) { chosen_ = command; }
  const WizardServices& services() const { return services_; }

  void SetWizardButtons(unsigned buttons);
  // What the buttons do; a page may refuse.
  void Next();
  void Back();
  void Finish();
  // The help box of a page's "?".
  void ShowHelp(int context_id);

  int active_index() const { return active_; }
  CCommandBuilderPage& catalogue() { return catalogue_; }
  CCommandBuilder1Page& builder() { return builder_; }
  CCommandBuilder2Page& text_page() { return text_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* next_button() const { return next_; }
  QPushButton* finish_button() const { return finish_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* help_button() const { return help_; }

 protected:
  void done(int result) override;

 private:
  void Activate(int index);
  CWizardPage* Page(int index);

  WizardServices services_;
  QPushButton* help_ = nullptr;
  CCommandBuilderPage catalogue_;
  CCommandBuilder1Page builder_;
  CCommandBuilder2Page text_;
  CCommand* chosen_ = nullptr;
  QString result_;
  QStackedWidget* stack_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* finish_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int active_ = -1;
};

}  // namespace tbk

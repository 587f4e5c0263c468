// The main menu's own commands: File > Save Project As and Close Project; Project > Import,
// Export, Set Sample (All, Reject, Draw) and Reset; Insert > Item into Project; Run > Run File;
// the help entries; the Model menu; and the greying of the submenus with their rules.
#include "gui/shell/frame/menu_commands.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>

#include <utility>
#include <vector>

#include "gui/shell/bridge/command_text.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/dialogs/sample_dialogs.h"
#include "gui/shell/editors/command_editor.h"
#include "gui/shell/frame/command_rules.h"
#include "gui/shell/frame/export_wizard.h"
#include "gui/shell/frame/insert_item.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/wait_cursor.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

QString FileDialogFilter(const QString& pairs) {
  const QStringList parts = pairs.split('|', Qt::SkipEmptyParts);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i].trimmed();
    // A pattern list written into the name goes: the dialog takes the patterns from the one
    // it is given, separated by blanks.
    if (const qsizetype open = name.indexOf('('); open > 0 && name.endsWith(')'))
      name = name.left(open).trimmed();
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) patterns << p.trimmed();
    filters << QString("%1 (%2)").arg(name, patterns.join(' '));
  }
  return filters.join(";;");
}

ModelMenuState ReadModelMenuState(const CommandRules& rules) {
  ModelMenuState s;
  s.project_open = rules.ProjectOpen();
  s.idle = rules.Idle();
  s.variables = rules.WithVariables();
  s.matrices = rules.WithMatrices();
  return s;
}

bool ModelCommandEnabled(int id, const ModelMenuState& s) {
  if (!s.project_open || !s.idle) return false;
  switch (id) {
    case 51018:  // Plot Matrix
      return s.matrices;
    case 51006:  // Integrate Function
    case 51007:  // Plot Function
    case 51016:  // Maximize Function
    case 51017:  // Minimize Function
    case 51036:  // Wald
      return true;
    default:
      return s.variables;
  }
}

bool ModelSubmenuEnabled(int position, int first_id, const ModelMenuState& s) {
  if (position == 0) return s.project_open && s.idle && s.matrices;
  return ModelCommandEnabled(first_id, s);
}

QString DocumentationFolder() {
  QDir program(QCoreApplication::applicationDirPath());
  if (program.dirName() == "bin") program.cdUp();
  return QDir::toNativeSeparators(program.filePath("docs"));
}

QString DocumentationText(const QString& folder) {
  return QString(
             "The VOSKAR reference guides, in PDF format, are found in the folder\n%1\nof the "
             "VOSKAR installation.")
      .arg(folder);
}

namespace {

constexpr char kBoxTitle[] = "TARBEK";

// A message box over parent with the given buttons and default; the button pressed.
QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, kBoxTitle, text, buttons, parent);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  Ask(parent, icon, text, QMessageBox::Ok, QMessageBox::Ok);
}

// The file dialogs of the menu commands.
QString OpenFileDialog(QWidget* parent, const QString& title, const QString& filter,
                       const QString& suffix) {
  QFileDialog dialog(parent, title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(FileDialogFilter(filter).split(";;"));
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// A name typed without an extension takes the chosen file type's, when it has one, else
// suffix.
QString SaveFileDialog(QWidget* parent, const QString& title, const QString& filter,
                       const QString& suffix, const QString& initial) {
  QFileDialog dialog(parent, title, initial);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = FileDialogFilter(filter).split(";;");
  dialog.setNameFilters(filters);
  auto follow = [&dialog, suffix](const QString& chosen) {
    const QString patterns = chosen.section('(', -1).chopped(1);
    const bool single =
        !patterns.contains(' ') && patterns.startsWith("*.") && patterns.count('*') == 1;
    dialog.setDefaultSuffix(single ? patterns.mid(2) : suffix);
  };
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
  if (!filters.isEmpty()) follow(filters.first());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// The submenus of the main menu that grey with a rule: (menu, submenu) titles as in the
// table, and the rule.
struct SubmenuRule {
  const char* menu;
  const char* submenu;
  bool (CommandRules::*rule)() const;
};
constexpr SubmenuRule kSubmenuRules[] = {
    {"&Project", "&New", &CommandRules::ProjectIdle},
    {"&Project", "&Import", &CommandRules::ProjectIdle},
    {"&Project", "E&xport", &CommandRules::WithVariables},
    {"&Project", "Set &Sample", &CommandRules::WithVariables},
};

QMenu* SubmenuOf(QMenu& menu, const QString& title) {
  for (QAction* a : menu.actions())
    if (a->menu() != nullptr && a->menu()->title() == title) return a->menu();
  return nullptr;
}

// The submenus' entries in their parent menus follow their rules.
void UpdateSubmenus(QMenuBar& bar, const CommandRules& rules) {
  for (const SubmenuRule& r : kSubmenuRules) {
    QMenu* menu = FindSubmenu(bar, r.menu);
    QMenu* sub = menu != nullptr ? SubmenuOf(*menu, r.submenu) : nullptr;
    if (sub != nullptr) sub->menuAction()->setEnabled((rules.*r.rule)());
  }
  QMenu* model = FindSubmenu(bar, "&Model");
  if (model == nullptr) return;
  const ModelMenuState state = ReadModelMenuState(rules);
  int position = 0;
  for (QAction* a : model->actions()) {
    QMenu* sub = a->menu();
    if (sub == nullptr) continue;
    const int first = sub->actions().isEmpty() ? 0 : sub->actions().first()->data().toInt();
    a->setEnabled(ModelSubmenuEnabled(position++, first, state));
  }
}

// Run > Run File: the file in a command editor that is not shown, all of it selected and run
// as the editor's Run runs a selection, then the editor closed. A file the user has open in a
// window is run from a hidden copy, so that window keeps its selection and stays open.
void RunCommandFile(CEditorDocTemplate& editors, QMdiArea& area, const QString& path) {
  const QString wanted = QFileInfo(path).absoluteFilePath();
  bool already_open = false;
  for (QMdiSubWindow* sub : area.subWindowList()) {
    auto* open = dynamic_cast<CEditorWnd*>(sub);
    if (open != nullptr && open->document().GetPathName() == wanted) already_open = true;
  }
  if (already_open) {
    auto* document = new CEditorDocument;
    CEditorWnd hidden(document, editors.services());
    QString error;
    if (!document->OnOpenDocument(path, error)) {
      if (editors.services().show_box) editors.services().show_box(error);
      return;
    }
    hidden.view().selectAll();
    hidden.view().OnCommand(res::kCommandRun);
    return;
  }
  auto* document = dynamic_cast<CEditorDocument*>(editors.OpenDocumentFile(path, false));
  if (document == nullptr || document->view() == nullptr) return;
  CEditorView* view = document->view();
  view->selectAll();
  view->OnCommand(res::kCommandRun);
  for (QWidget* w = view; w != nullptr; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<CEditorWnd*>(w)) {
      frame->close();
      break;
    }
  }
}

void OnSaveProjectAs(CMainApp& app) {
  const CProjectDoc* document = app.projects().document();
  if (document == nullptr) return;
  const QString path = app.menu_hooks.ask_save_file("Save As", "Projects (*.tpj)|*.tpj|", "tpj",
                                                    document->GetPathName());
  if (!path.isEmpty()) app.projects().SaveAs(path);
  app.frame()->UpdateCommands();
}

void OnImport(CMainApp& app) {
  const QString path = app.menu_hooks.ask_open_file("Import", kFilterImport, "wks");
  if (path.isEmpty()) return;
  try {
    WaitCursor wait;
    app.bridge().ImportDataFile(path);
  } catch (const Error& e) {
    Tell(app.frame(), QMessageBox::Information, e.message());
    return;
  }
  app.frame()->OnRunFinished();
}

// The file dialog, then the wizard: Back goes to the file dialog again (showing the file
// chosen), Cancel in either ends, Finish runs the EXPORT.
void OnExport(CMainApp& app) {
  QString path;
  for (;;) {
    path = app.menu_hooks.ask_save_file("Export", kFilterExport, "wks", path);
    if (path.isEmpty()) return;
    if (!PathFitsCommand(path)) {
      Tell(app.frame(), QMessageBox::Warning, PathRefusedText(path));
      return;
    }
    CExportVariablesPage page(app.bridge().data_area());
    int result = QDialog::Rejected;
    {
      CExportWizard wizard(page, app.frame());
      result = wizard.exec();
    }
    if (result == kWizardBack) continue;
    if (result == QDialog::Accepted)
      app.bridge().RunCommands(ExportCommandText(page.result(), path).toStdString(), nullptr, false,
                               1);
    return;
  }
}

void OnReset(CMainApp& app) {
  if (Ask(app.frame(), QMessageBox::Warning, kResetQuestion, QMessageBox::Yes | QMessageBox::No,
          QMessageBox::No) != QMessageBox::Yes)
    return;
  WaitCursor wait;
  app.bridge().ResetEngine();
}

void OnWebSite(CMainApp& app) {
  const QString address = app.settings().home_page;
  if (Ask(app.frame(), QMessageBox::Information, QString(kWebSiteQuestion).arg(address),
          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
    return;
  bool opened = false;
  {
    WaitCursor wait;
    opened = app.menu_hooks.open_url(QUrl::fromUserInput(address));
  }
  if (!opened) Tell(app.frame(), QMessageBox::Critical, kWebSiteFailure);
}

void RunModelDialog(CMainApp& app, int id) {
  const auto found = app.menu_hooks.model_dialogs.find(id);
  if (found == app.menu_hooks.model_dialogs.end() || !found->second) return;
  std::unique_ptr<QDialog> dialog = found->second(app.frame());
  if (dialog) dialog->exec();
}

// MLogit's entry, whose dialog Gen. Maximum Entropy opens too.
constexpr int kMultinomialLogit = 51014;

// The Model menu: each entry once its dialog exists, under the shared rule; Gen. Maximum
// Entropy opens MLogit's dialog and is enabled whenever there is one.
void InstallModelCommands(CMainApp& app) {
  CommandRegistry& c = app.frame()->commands();
  // The entries whose command class is built open it in the Model dialog.
  for (int id = res::kCommandModelFirst; id <= res::kCommandModelLast; ++id) {
    const std::string_view name = ModelMenuCommandClass(id);
    if (name.empty() || !CreateCommand(name)) continue;
    app.menu_hooks.model_dialogs[id] = [&app, name](QWidget* parent) {
      ModelDialogServices services;
      services.bridge = &app.bridge();
      services.bring_output_to_front = app.settings().select_Output_Window != 0;
      services.show_output_window = [&app] {
        app.frame()->commands().Action(res::kCommandOutputWindow)->trigger();
      };
      services.show_not_available = [&app](const QString& text) {
        if (app.show_not_available) app.show_not_available(text);
      };
      return std::unique_ptr<QDialog>(std::make_unique<CModelDlg>(
          CreateCommand(name, &app.bridge()), std::move(services), parent));
    };
  }
  for (int id = res::kCommandModelFirst; id <= res::kCommandModelLast; ++id) {
    c.SetHandler(
        id, [&app, id] { RunModelDialog(app, id); },
        [&app, id] {
          return app.menu_hooks.model_dialogs.count(id) != 0 &&
                 ModelCommandEnabled(id, ReadModelMenuState(app.rules()));
        });
  }
  c.SetHandler(
      res::kCommandMaximumEntropy, [&app] { RunModelDialog(app, kMultinomialLogit); },
      [&app] { return app.menu_hooks.model_dialogs.count(kMultinomialLogit) != 0; });
}

// The default file dialogs and browser.
void InstallDefaultHooks(MenuHooks& hooks, QWidget* parent) {
  hooks.ask_open_file = [parent](const QString& title, const QString& filter,
                                 const QString& suffix) {
    return OpenFileDialog(parent, title, filter, suffix);
  };
  hooks.ask_save_file = [parent](const QString& title, const QString& filter, const QString& suffix,
                                 const QString& initial) {
    return SaveFileDialog(parent, title, filter, suffix, initial);
  };
  hooks.open_url = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
}

}  // namespace

void CMainApp::InstallMenuCommands() {
  InstallDefaultHooks(menu_hooks, frame_.get());
  CommandRegistry& c = frame_->commands();
  const CommandRules& rules = rules_;
  auto project_idle = [&rules] { return rules.ProjectIdle(); };
  auto with_variables = [&rules] { return rules.WithVariables(); };
  // File
  c.SetHandler(
      res::kCommandSaveProjectAs, [this] { OnSaveProjectAs(*this); }, project_idle);
  c.SetHandler(
      res::kCommandCloseProject,
      [this] {
        projects_.CloseDocument();
        frame_->UpdateCommands();
      },
      project_idle);
  // Project
  c.SetHandler(
      res::kCommandImportVariables, [this] { OnImport(*this); }, project_idle);
  c.SetHandler(
      res::kCommandExportVariables, [this] { OnExport(*this); }, with_variables);
  c.SetHandler(
      res::kCommandSampleAll, [this] { bridge_.RunCommands("SAMPLE;ALL$", nullptr, false, 1); },
      with_variables);
  c.SetHandler(
      res::kCommandRejectSample,
      [this] {
        CRejectDlg dialog(bridge_, frame_.get());
        dialog.show_not_available = show_not_available;
        dialog.exec();
      },
      with_variables);
  c.SetHandler(
      res::kCommandDrawSample,
      [this] {
        CDrawSampleDlg dialog(bridge_, frame_.get());
        dialog.exec();
      },
      with_variables);
  c.SetHandler(
      res::kCommandReset, [this] { OnReset(*this); }, project_idle);
  // Insert, Run
  c.SetHandler(
      res::kCommandInsertIntoProject,
      [this] { RunInsertItemDialog(bridge_, frame_->commands(), frame_.get()); }, project_idle);
  c.SetHandler(
      res::kCommandRunFile,
      [this] {
        const QString path = menu_hooks.ask_open_file("Run File", kFilterRunFile, "tbk");
        if (!path.isEmpty()) RunCommandFile(*editor_template_, *frame_->client(), path);
      },
      project_idle);
  // Help
  auto not_available = [this](const char* what) {
    return [this, what] {
      show_not_available(LoadString(res::kStringNotAvailable).replace("%s", what));
    };
  };
  c.SetHandler(res::kCommandHelpTopics, not_available("Help Topics"));
  c.SetHandler(res::kCommandHelpOnHelp, not_available("Help on help"));
  c.SetHandler(res::kCommandDocumentation, [this] {
    Tell(frame_.get(), QMessageBox::Information, DocumentationText(DocumentationFolder()));
  });
  c.SetHandler(
      res::kCommandWebSite, [this] { OnWebSite(*this); },
      [this] { return !settings_.home_page.isEmpty(); });
  InstallModelCommands(*this);
  // The submenus grey with their rules whenever their menu opens.
  QMenuBar& bar = *frame_->menuBar();
  for (const char* title : {"&Project", "&Model"}) {
    if (QMenu* menu = FindSubmenu(bar, title))
      QObject::connect(menu, &QMenu::aboutToShow, menu,
                       [&bar, &rules] { UpdateSubmenus(bar, rules); });
  }
  UpdateSubmenus(bar, rules);
}

}  // namespace tbk

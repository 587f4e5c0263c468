#include "tests/gui/builder_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <utility>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/tab_control.h"
#include "res/command_builder_dialogs.h"
#include "res/dialog_templates.h"
#include "res/linear_model_dialogs.h"

namespace tbk::testing {

void Click(const QWidget& dialog, int id) {
  auto* button = Control<QAbstractButton>(dialog, id);
  QVERIFY2(button != nullptr && button->isEnabled(), qPrintable(QString::number(id)));
  button->click();
}

void Type(const QWidget& dialog, int id, const QString& text) {
  if (auto* edit = Control<QLineEdit>(dialog, id))
    edit->setText(text);
  else
    Control<QComboBox>(dialog, id)->setCurrentText(text);
}

void Choose(const QWidget& dialog, int id, int index) {
  Control<QComboBox>(dialog, id)->setCurrentIndex(index);
}

void Select(const QWidget& dialog, int id, const QStringList& texts) {
  auto* list = Control<QTreeWidget>(dialog, id);
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    list->topLevelItem(i)->setSelected(texts.contains(list->topLevelItem(i)->text(0)));
}

void ChooseVariables(const QWidget& page, const QStringList& texts) {
  for (const QString& text : texts) {
    Select(page, res::kListAvailable, {text});
    Click(page, res::kButtonChoose);
  }
}

void Add(QTreeWidget& list, const QStringList& texts) {
  for (const QString& t : texts) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, t);
    list.addTopLevelItem(item);
  }
}

QStringList Items(const QTreeWidget& list) {
  QStringList texts;
  for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(0);
  return texts;
}

Host::Host(const char* name, CEngineBridge& bridge) : command(CreateCommand(name, &bridge)) {
  ModelDialogServices services;
  services.bridge = &bridge;
  dialog = std::make_unique<CModelDlg>(command.get(), services);
  dialog->show();
}

Host::~Host() = default;

QWidget& Host::page(int i) const {
  return *command->GetPage(i);
}

void Host::Show(int i) {
  QVERIFY(dialog->tab_control().SelectPage(i));
}

QString Host::Compose() {
  auto* shown =
      static_cast<CCBPage*>(dialog->tab_control().GetPage(dialog->tab_control().GetCurSel()));
  if (!shown->UpdateData(true)) return "refused";
  return command->GetCommandText();
}

QTreeWidget& List(const QWidget& dialog, int id) {
  return *Control<QTreeWidget>(dialog, id);
}

void Copy(const QWidget& page, int copy, const QStringList& texts) {
  Move(page, res::kListAvailable, copy, texts);
}

void Move(const QWidget& page, int from, int choose, const QStringList& texts) {
  Select(page, from, texts);
  Click(page, choose);
}

void AddEquation(const QWidget& page, const QStringList& names) {
  Answer<CEquationDlg>([names](CEquationDlg& d) {
    for (const QString& name : names) Move(d, res::kListAvailable, res::kButtonChoose, {name});
  });
  Click(page, res::kButtonAddEquation);
}

QStringList ScriptCommands(const char* name) {
  return ScriptCommands(name, QRegularExpression("^(READ;|SAMPLE;|MATRIX;)"));
}

QStringList ScriptCommands(const char* name, const QRegularExpression& set_up) {
  QFile file(QString(TBK_SOURCE_DIR "/tests/scripts/") + name + ".tbk");
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList commands;
  for (const QString& line : QString::fromLatin1(file.readAll()).split('\n'))
    if (!line.isEmpty() && !line.startsWith('?') && !set_up.match(line).hasMatch())
      commands << line;
  return commands;
}

Messages::Messages() {
  BuilderMessageBox() = [this](QWidget*, const QString& text) { shown << text; };
}

Messages::~Messages() {
  BuilderMessageBox() = nullptr;
}

QString States(const QWidget& page, std::initializer_list<int> ids) {
  QString s;
  for (int id : ids) s += IsControlEnabled(page, id) ? '1' : '0';
  return s;
}

QString OpenedModelDialogTitle(QAction& action) {
  QString title;
  AnswerModalDialog([&title](QWidget* w) {
    auto* d = dynamic_cast<CModelDlg*>(w);
    if (d == nullptr) return false;
    title = d->windowTitle();
    d->reject();
    return true;
  });
  action.trigger();
  return title;
}

void CheckMenuEntriesReachTheirDialogs(EngineApp& engine, std::span<const ModelMenuEntry> entries) {
  CCommandBuilderDlg wizard(138, nullptr, WizardServices{&engine.bridge(), {}});
  for (const ModelMenuEntry& entry : entries) {
    engine.app.frame()->UpdateCommands();
    QAction* action = engine.app.frame()->commands().Action(entry.id);
    QVERIFY2(action != nullptr && action->isEnabled(), entry.title);
    QCOMPARE(OpenedModelDialogTitle(*action), QString(entry.title));
    const CCommand* command = wizard.catalogue().FindCommand(entry.title);
    QVERIFY2(command != nullptr && command->GetTitle() == entry.title, entry.title);
    QCOMPARE(wizard.catalogue().GetHelpContextId(entry.title), entry.help);
  }
}

void CheckComposedTexts(std::span<const ComposedRow> rows, CEngineBridge& bridge,
                        const std::function<void(const char*)>& use, const Messages& messages,
                        const QStringList& script) {
  QStringList composed;
  for (const ComposedRow& row : rows) {
    use(row.data);
    BuilderHost h(row.command, bridge);
    row.set(h);
    const QString text = h.Compose();
    QVERIFY2(text == row.text, qPrintable(QString(row.name) + ": " + text));
    composed << text;
  }
  QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join('\n')));
  QCOMPARE(script, composed);
}

std::function<void(BuilderHost&)> MainAndOptions(const char* lhs, QStringList rhs,
                                                 std::function<void(QWidget&)> options,
                                                 std::function<void(QWidget&)> main) {
  return [=](BuilderHost& h) {
    Type(h.page(0), res::kComboDependent, lhs);
    ChooseVariables(h.page(0), rhs);
    if (main) main(h.page(0));
    h.Show(1);
    if (options) options(h.page(1));
  };
}

QString OracleFile(const char* relative) {
  return QString(TBK_SOURCE_DIR "/tests/oracle/") + relative;
}

EngineAppTest::EngineAppTest(QString data_file, int variables, std::vector<std::string> setup)
    : data_file_(std::move(data_file)), variables_(variables), setup_(std::move(setup)) {}

EngineAppTest::~EngineAppTest() = default;

void EngineAppTest::initTestCase() {
  PrepareGuiTestEnvironment();
  engine_ = std::make_unique<EngineApp>(data_file_, variables_);
  for (const std::string& command : setup_) engine_->Run(command);
}

void EngineAppTest::cleanupTestCase() {
  engine_.reset();
}

EngineApp::EngineApp(const QString& data_file, int variables) {
  app.InitInstance({}, false);
  app.bridge().SetBoxes(&boxes);
  app.bridge().SetOutputDocument(&output);
  Run("READ;FILE=\"" + data_file.toStdString() + "\"$");
  if (app.bridge().data_area().GetVariableCount() != variables) qFatal("the data were not read");
}

EngineApp::~EngineApp() {
  app.bridge().SetOutputDocument(nullptr);
}

void EngineApp::Run(const std::string& text) {
  if (app.bridge().RunCommandsAndWait(text) == 0) return;
  for (const OutputLine& line : output.lines) qWarning("%s", line.text.c_str());
  qFatal("%s failed", text.c_str());
}

QStringList EngineApp::LinesFrom(std::size_t first) const {
  QStringList lines;
  for (std::size_t i = first; i < output.lines.size(); ++i)
    lines << QString::fromStdString(output.lines[i].text);
  return lines;
}

QStringList Trimmed(QStringList lines) {
  for (QString& line : lines) line = line.trimmed();
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QStringList Undated(QStringList lines) {
  for (QString& line : lines)
    if (line.startsWith("Model was estimated on")) line = "Model was estimated on";
  return lines;
}

QList<double> Reference(const char* relative, const QString& key) {
  QFile file(OracleFile(relative));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QString& line : QString::fromLatin1(file.readAll()).split('\n')) {
    QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    if (fields.isEmpty() || fields.takeFirst() != key) continue;
    QList<double> values;
    for (const QString& f : fields) values << f.toDouble();
    return values;
  }
  return {};
}

QList<double> Coefficients(const QStringList& lines) {
  static const QRegularExpression row(R"(^\s*[A-Za-z][A-Za-z0-9_]*\|\s+(-?[0-9]*\.[0-9]+))");
  QList<double> values;
  for (const QString& line : lines)
    if (const QRegularExpressionMatch m = row.match(line); m.hasMatch())
      values << m.captured(1).toDouble();
  return values;
}

bool SameCoefficients(const QList<double>& coefficients, const QList<double>& reference) {
  if (reference.isEmpty() || coefficients.size() < reference.size()) return false;
  for (qsizetype k = 0; k < reference.size(); ++k)
    if (std::abs(coefficients[k] - reference[k]) > 1e-4 * std::abs(reference[k])) return false;
  return true;
}

QStringList ExpectedSection(const char* expected_file, const QString& command) {
  QFile file(QString(TBK_SOURCE_DIR "/tests/scripts/") + expected_file);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLatin1(file.readAll()).split('\n');
  const qsizetype at = lines.indexOf("|-> " + command);
  if (at < 0) return {};
  lines = lines.mid(at);
  return Trimmed(lines.mid(0, lines.indexOf(QRegularExpression("^\\|-> .*"), 1)));
}

void SetOption(const QWidget& page, int button, const QString& test) {
  switch (button) {
    case res::kButtonModelEstimates:
      AnswerOk<CModelEstimatesDlg>([](QWidget& d) { Click(d, res::kCheckPrintCovariance); });
      break;
    case res::kButtonFittedValues:
      AnswerOk<CFittedValuesDlg>([](QWidget& d) { Click(d, res::kCheckListPredictions); });
      break;
    case res::kButtonOptimization:
      AnswerOk<COptimizationDlg>([](QWidget& d) {
        Click(d, res::kCheckMaxIterations);
        Type(d, res::kEditMaxIterations, "50");
      });
      break;
    default:
      AnswerOk<CHypothesisTestsDlg>([test](QWidget& d) {
        Click(d, res::kCheckTestRestrictions);
        Type(d, res::kEditTestRestrictions, test);
      });
      break;
  }
  Click(page, button);
}

void ChooseOnOptions(const QWidget& page, const QStringList& names) {
  for (const QString& name : names) {
    Select(page, res::kListAvailable, {name});
    Click(page, res::kButtonTobitChooseSecond);
  }
}

void ChooseText(const QWidget& page, int id, const QString& text) {
  auto* combo = Control<QComboBox>(page, id);
  combo->setCurrentIndex(combo->findText(text));
}

QStringList ResultLines(QStringList lines) {
  while (!lines.isEmpty() && !lines.takeFirst().endsWith('$')) {
  }
  for (QString& line : lines)
    if (line.startsWith("Model was estimated on")) line = "Model was estimated on";
  return lines;
}

}  // namespace tbk::testing

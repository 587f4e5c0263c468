/*
 * Creates each command's QAction on demand and ties its trigger to a handler that may be set
 * later. Action makes the map entry, and SetHandler and SetChecker go through it first, so
 * UpdateAll can use an entry's action without a null check. An action starts disabled and is
 * enabled by an UpdateAll once it has a handler.
 */
#include "gui/shell/frame/command_registry.h"

#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"

namespace tbk {

CommandRegistry::CommandRegistry(QObject* owner) : owner_(owner) {}

QAction* CommandRegistry::Action(int id) {
  Entry& e = entries_[id];
  if (e.action != nullptr) return e.action;
  e.action = new QAction(owner_);
  e.action->setObjectName(QString::number(id));
  e.action->setData(id);
  e.action->setEnabled(false);
  for (const res::CommandDefinition& d : res::kCommands) {
    if (d.id != id) continue;
    e.action->setText(Utf8Text(d.text));
  }
  QObject::connect(e.action, &QAction::triggered, [this, id] {
    const Entry& entry = entries_[id];
    // Asks the enabler again, because the enabled state is only as fresh as the last UpdateAll.
    if (entry.handler && (!entry.enabler || entry.enabler())) entry.handler();
  });
  return e.action;
}

QAction* CommandRegistry::Find(int id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.action;
}

void CommandRegistry::SetHandler(int id, std::function<void()> handler,
                                 std::function<bool()> enabler) {
  Action(id);
  entries_[id].handler = std::move(handler);
  entries_[id].enabler = std::move(enabler);
}

void CommandRegistry::SetChecker(int id, std::function<bool()> checker) {
  Action(id)->setCheckable(true);
  entries_[id].checker = std::move(checker);
}

void CommandRegistry::UpdateAll() {
  for (auto& [id, e] : entries_) {
    e.action->setEnabled(e.handler && (!e.enabler || e.enabler()));
    // setChecked emits toggled, not triggered, so the handler does not run here.
    if (e.checker) e.action->setChecked(e.checker());
  }
}

}  // namespace tbk

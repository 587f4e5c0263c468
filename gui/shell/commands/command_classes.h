// The one registry of the command builder's command classes: each is made by its class name
// (the Model menu and the Insert Command wizard find them there), and the Model menu's table of
// which class each entry opens. A class not built yet is not in the registry, and its menu
// entry stays disabled.
#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace tbk {

class CCommand;
class CEngineBridge;

struct CommandClass {
  std::string_view name;  // "CCommandREGRESS"
  // engine: the engine a command may read as it is built (SELECTION's held equation); may be
  // null.
  std::unique_ptr<CCommand> (*create)(CEngineBridge* engine);
};

// Every command class built so far, in the order they were registered.
std::span<const CommandClass> CommandClasses();
// A new command of the class named name, or nullptr when there is none; engine (idle, or null)
// is what the command reads as it is built.
std::unique_ptr<CCommand> CreateCommand(std::string_view name, CEngineBridge* engine = nullptr);
// The class name that Model menu entry id opens ("" when id is no Model menu entry).
std::string_view ModelMenuCommandClass(int id);

}  // namespace tbk

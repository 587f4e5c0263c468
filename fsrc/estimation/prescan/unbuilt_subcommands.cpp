// The refusal of the sub-commands a model routine does not read, and the optimiser's keys it
// reads for every routine (see prescan.h).
#include "fsrc/estimation/prescan/prescan.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"

namespace tbk {

namespace {

// The first sub-command whose key none of the lists handles (see FindUnbuiltSubcommand).
std::string FirstUnhandledSubcommand(std::span<const std::string_view> first,
                                     std::span<const std::string_view> second) {
  constexpr std::size_t kNameLimit = 20;
  const std::string_view text = CommandBuffer.View(1, kCommandBufferLength);
  const std::size_t dollar = std::min(text.find('$'), text.size());
  std::size_t start = 0;
  while (start < dollar) {
    std::size_t end = std::min(text.find(';', start), dollar);
    const std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment.front() == '(') continue;
    const auto handles = [&](std::string_view key) { return segment.substr(0, key.size()) == key; };
    if (std::any_of(first.begin(), first.end(), handles) ||
        std::any_of(second.begin(), second.end(), handles))
      continue;
    std::string name(segment.substr(0, std::min(segment.find_first_of("=:([,"), kNameLimit)));
    for (std::size_t i = 1; i < name.size(); ++i)
      name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
  }
  return {};
}

}  // namespace

std::string FindUnbuiltSubcommand(std::initializer_list<std::string_view> handled) {
  return FirstUnhandledSubcommand({handled.begin(), handled.size()}, {});
}

std::string FindUnbuiltOptimizerSubcommand(std::initializer_list<std::string_view> own) {
  return FirstUnhandledSubcommand(kOptimizerSubcommandKeys, {own.begin(), own.size()});
}

namespace {

bool RefuseFormKey(std::string_view form, const std::string& unbuilt) {
  if (unbuilt.empty()) return false;
  ReportFormNotAvailable(std::string(form) + unbuilt);
  return true;
}

}  // namespace

bool RefuseUnbuiltSubcommand(std::string_view form,
                             std::initializer_list<std::string_view> handled) {
  return RefuseFormKey(form, FindUnbuiltSubcommand(handled));
}

bool RefuseUnbuiltOptimizerSubcommand(std::string_view form,
                                      std::initializer_list<std::string_view> own) {
  return RefuseFormKey(form, FindUnbuiltOptimizerSubcommand(own));
}

std::string FindUnbuiltOptimizerSubcommand(std::span<const std::string_view> own) {
  return FirstUnhandledSubcommand(kOptimizerSubcommandKeys, own);
}

bool OptimizerSettingsGiven() {
  return std::any_of(std::begin(kOptimizerSettingKeys), std::end(kOptimizerSettingKeys),
                     [](std::string_view key) { return FindShortSubcommand(key); });
}

int ChosenOptimizerMethod(int usual) {
  return FindShortSubcommand("ALG") ? OptimizerSettings.method : usual;
}

}  // namespace tbk

// What every command shares: its messages and its checks of numbers.
#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "engine/module_format.h"
#include "files/printable_text.h"
#include "songs/language/machine_names.h"
#include "songs/language/suggest.h"

namespace zeb::cli {

void Say(const char* command, const std::string& message) {
  std::fprintf(stderr, "zeb %s: %s\n", command, files::Printable(message).c_str());
}

int Fail(const char* command, int code, const std::string& message) {
  Say(command, message);
  return code;
}

CLI::Validator WholeNumber(int64_t lo, int64_t hi) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        const size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
        const bool plain = digits > 0 && digits <= 18 &&
                           text.find_first_not_of("0123456789", text.size() - digits) == std::string::npos;
        if (plain) {
          const int64_t value = std::stoll(text);
          if (value >= lo && value <= hi) return "";
        }
        // Whatever was typed is quoted short: the range says what is wanted.
        const std::string shown = text.size() > 24 ? text.substr(0, 20) + "..." : text;
        return "expected a whole number from " + range + ", not '" + shown + "'";
      },
      range);
}

bool ResolveMachines(const LoadedModule& module, const std::vector<std::string>& words, std::vector<int>& indices,
                     std::string& error) {
  return song::FindMachines(words, module.bytes[HeaderLayout::kMachineCount], module.machineNames, indices, error);
}

void AddMixOptions(CLI::App& command, std::vector<std::string>& mute, std::vector<std::string>& solo) {
  // One value per --mute and --solo, so that an input may follow them.
  command
      .add_option("--mute", mute,
                  "Silence what these machines route on: names in a song, or numbers (comma-separated: drums,pad)")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  command.add_option("--solo", solo, "Silence every generator but these (names or numbers, comma-separated)")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
}

std::string MachineName(const LoadedModule& module, int index) {
  if (static_cast<size_t>(index) < module.machineNames.size()) return module.machineNames[static_cast<size_t>(index)];
  return std::to_string(index) + " (" + MachineKindName(module.bytes[HeaderLayout::kMachineTypes + index]) + ")";
}

}  // namespace zeb::cli

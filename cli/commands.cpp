// What every command shares: its messages and its checks of numbers.
#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "engine/module_format.h"
#include "songs/language/suggest.h"

namespace zeb::cli {

int Fail(const char* command, int code, const std::string& message) {
  std::fprintf(stderr, "zeb %s: %s\n", command, message.c_str());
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
  const int count = module.bytes[HeaderLayout::kMachineCount];
  for (const std::string& word : words) {
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos && word.size() < 4) {
      const int index = std::stoi(word);
      if (index < 1 || index >= count) {
        error = word + ": no machine with that number (1 to " + std::to_string(count - 1) + ")";
        return false;
      }
      indices.push_back(index);
      continue;
    }
    const auto& names = module.machineNames;
    const auto found = std::find(names.begin() + std::min<size_t>(1, names.size()), names.end(), word);
    if (found != names.end()) {
      indices.push_back(static_cast<int>(found - names.begin()));
      continue;
    }
    if (names.empty()) {
      error = "'" + word + "' is no machine number, and a module has no machine names (1 to " +
              std::to_string(count - 1) + ")";
      return false;
    }
    std::string listed;
    for (size_t i = 1; i < names.size(); ++i) listed += (listed.empty() ? "" : ", ") + names[i];
    error = "no machine named '" + word + "'" + song::DidYouMean(word, {names.begin() + 1, names.end()}) +
            " (machines: " + listed + ")";
    return false;
  }
  return true;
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

// What every command shares: its messages and its checks of numbers.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/commands.h"
#include "engine/module_format.h"
#include "files/printable_text.h"
#include "songs/language/machine_names.h"
#include "songs/language/suggest.h"

namespace zeb::cli {

// Passes the message through files::Printable before writing it to standard error.
void Say(const char* command, const std::string& message) {
  std::fprintf(stderr, "zeb %s: %s\n", command, files::Printable(message).c_str());
}

int Fail(const char* command, int code, const std::string& message) {
  Say(command, message);
  return code;
}

// Accepts an optional minus sign and 1 to 18 digits. The 18-digit cap keeps stoll inside int64,
// whose largest value has 19 digits. So "-5" and "007" pass the format check, while "+5", "-" and
// "" do not. An empty return string means the value is accepted. The range text is also the
// validator's description.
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
  // The machine count is read from the module header's machine-count byte.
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

bool CheckSectionNames(const std::map<std::string, int64_t>& sections, const std::string& from, const std::string& to,
                       std::string& error) {
  if (sections.empty()) return true;  // the positions' own message says the song has none
  std::vector<std::pair<int64_t, std::string>> inOrder;
  for (const auto& [name, tick] : sections) inOrder.emplace_back(tick, name);
  // Pairs compare by tick first, then by name, so sections at the same tick are listed
  // alphabetically.
  std::stable_sort(inOrder.begin(), inOrder.end());
  std::vector<std::string> names;
  std::string listed;
  for (const auto& [tick, name] : inOrder) {
    names.push_back(name);
    listed += (listed.empty() ? "" : ", ") + name;
  }
  // --from is checked before --to; the first unknown name ends the check.
  for (const auto& [option, text] : {std::pair{"--from", &from}, std::pair{"--to", &to}}) {
    // Bars, beats, ticks and times start with a digit; a section with a name.
    if (text->empty() || !(std::isalpha(static_cast<unsigned char>((*text)[0])) || (*text)[0] == '_')) continue;
    // An offset is cut off at the first + or -, so "chorus+2" looks up "chorus".
    const std::string name = text->substr(0, text->find_first_of("+-"));
    if (sections.count(name)) continue;
    error = std::string(option) + " " + *text + ": no section named '" + name + "'" + song::DidYouMean(name, names) +
            " (sections: " + listed + ")";
    return false;
  }
  return true;
}

// Returns the song's name when the index has one. Otherwise it returns the number and the kind
// name read from the type byte at kMachineTypes + index.
std::string MachineName(const LoadedModule& module, int index) {
  if (static_cast<size_t>(index) < module.machineNames.size()) return module.machineNames[static_cast<size_t>(index)];
  return std::to_string(index) + " (" + MachineKindName(module.bytes[HeaderLayout::kMachineTypes + index]) + ")";
}

}  // namespace zeb::cli

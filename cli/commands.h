// zeb's subcommands. Each registers its options on the CLI11 app and runs
// after parsing; every one returns the process exit code.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/input.h"

namespace zeb::cli {

enum ExitCode { kSuccess = 0, kBadInput = 1, kUsage = 2, kIoFailure = 3 };

// Says "zeb COMMAND: message" on standard error, the message made printable
// (files/printable_text.h).
void Say(const char* command, const std::string& message);
// Says it, and returns code.
int Fail(const char* command, int code, const std::string& message);

// Machines by number (1, 2, ...) or, for a song, by the names it gives
// them; false with a message that names what there is.
bool ResolveMachines(const LoadedModule& module, const std::vector<std::string>& words, std::vector<int>& indices,
                     std::string& error);
// --mute and --solo, as render and play take them.
void AddMixOptions(CLI::App& command, std::vector<std::string>& mute, std::vector<std::string>& solo);
// How a machine is called: its name in the song, or "3 (synth)" for a module.
std::string MachineName(const LoadedModule& module, int index);
// A --from or --to that names a section the song lacks, answered with the
// nearest one and the sections in the order they play; true when both are
// no section or one the song has.
bool CheckSectionNames(const std::map<std::string, int64_t>& sections, const std::string& from, const std::string& to,
                       std::string& error);

// A numeric option's check: a whole number from lo to hi, or a short message.
CLI::Validator WholeNumber(int64_t lo, int64_t hi);
// The most render threads an option accepts: far beyond any gain.
inline constexpr int64_t kMaxRenderThreads = 64;
// The most ticks a song has: its length is a 32-bit field.
inline constexpr int64_t kMaxTicks = 2147483647;

void AddRenderCommand(CLI::App& app, int& exitCode);
void AddPlayCommand(CLI::App& app, int& exitCode);
void AddInfoCommand(CLI::App& app, int& exitCode);
void AddValidateCommand(CLI::App& app, int& exitCode);
void AddPictureCommand(CLI::App& app, int& exitCode);
void AddBuildCommand(CLI::App& app, int& exitCode);
void AddDecompileCommand(CLI::App& app, int& exitCode);
void AddColumnsCommand(CLI::App& app, int& exitCode);
void AddImportCommand(CLI::App& app, int& exitCode);
void AddExportCommand(CLI::App& app, int& exitCode);
void AddPageCommand(CLI::App& app, int& exitCode);

}  // namespace zeb::cli

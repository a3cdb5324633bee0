// Small fixture modules and helpers shared by the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/machine.h"
#include "engine/module_writer.h"

// GCC says a build has AddressSanitizer with a macro, clang with a feature;
// the build says it for the suite, whose own code it compiles without.
#if defined(ZEB_ADDRESS_SANITIZER)
#elif defined(__SANITIZE_ADDRESS__)
#define ZEB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEB_ADDRESS_SANITIZER 1
#endif
#endif

namespace zeb::test {

// A stand-in machine whose tests never save its state.
struct StatelessMachine : Machine {
  std::unique_ptr<MachineState> SaveState() const override { return std::make_unique<MachineState>(); }
  void RestoreState(const MachineState&) override {}
};

// A module design with a master (one row setting the header tempo) and nothing else.
ModuleDesign MinimalDesign(int32_t songLength = 4);

// Starts an engine on the module; fails the test if it cannot.
std::unique_ptr<Engine> StartTestEngine(const std::vector<uint8_t>& module);

// Runs a shell command; returns its exit status and captures stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Under the sanitizers the programs the tests start skip the leak check at
// their exit (fixtures.cpp says why); a shell command that starts with this
// has it. Empty in other builds.
std::string LeakChecked();

// Runs zeb with the arguments, standard error joined to the output.
inline int Zeb(const std::string& arguments, std::string* output = nullptr) {
  return RunCommand(std::string(ZEB_BINARY) + " " + arguments + " 2>&1", output);
}

std::string Sha256OfFile(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The little-endian 32-bit value at `at` (WAV header fields).
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at);

// 64-bit FNV-1a over bytes as they lie in memory, continuing from `hash`.
inline constexpr uint64_t kFnv1aStart = 14695981039346656037ull;
inline uint64_t Fnv1a(const void* bytes, size_t size, uint64_t hash = kFnv1aStart) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
  return hash;
}

// A fresh empty folder under the test temp dir, removed with what it holds
// when the test program ends.
std::string TempDir();

}  // namespace zeb::test

// What the module fuzz targets share: starting an engine on bytes that
// validated, and a meter that holds the engine to the memory its module was
// allowed (engine/limits.h).
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "engine/limits.h"
#include "engine/engine.h"
#include "engine/validate.h"

namespace zeb::fuzz {

// Reports a broken promise and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zeb fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Counts the bytes this thread holds from the allocator while armed, and
// their peak. Frees of blocks from before arming lower the count, which can
// only hide an overshoot, never invent one.
class AllocationMeter {
 public:
  AllocationMeter() {
    static const bool installed = [] {
      __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
      return true;
    }();
    (void)installed;
    live_ = 0;
    peak_ = 0;
    armed_ = true;
  }
  ~AllocationMeter() { armed_ = false; }
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  int64_t Peak() const { return peak_; }

 private:
  static void OnMalloc(const volatile void*, size_t size) {
    if (!armed_) return;
    live_ += static_cast<int64_t>(size);
    if (live_ > peak_) peak_ = live_;
  }
  static void OnFree(const volatile void* p) {
    if (armed_) live_ -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
  }

  static inline thread_local bool armed_ = false;
  static inline thread_local int64_t live_ = 0;
  static inline thread_local int64_t peak_ = 0;
};

// What StartEngine allocates beyond the engine proper: its own validation
// report and error strings (a GSM decoder's state is a plain struct on the
// stack, nothing allocated).
inline constexpr int64_t kBookkeepingBytes = 256 << 10;

// Checks that what was allocated stayed within what validation allowed.
// Validation counts the renderer's tick buffers for the longest tick there
// can be; renderFrames is the longest tick they were sized for here, 0 when
// nothing was rendered.
inline void CheckFootprint(const AllocationMeter& meter, const ValidationReport& report, int32_t renderFrames) {
  if (report.facts.engineBytes > kMaxEngineBytes)
    Fail("validation passed a module over the memory limit", std::to_string(report.facts.engineBytes));
  const int64_t allowed = static_cast<int64_t>(report.facts.engineBytes - kRenderBufferBytes +
                                               kRenderBufferBytesPerFrame * static_cast<uint64_t>(renderFrames));
  if (meter.Peak() > allowed + kBookkeepingBytes)
    Fail("the engine allocated more than validation allowed",
         std::to_string(meter.Peak()) + " bytes, allowed " + std::to_string(allowed));
}

// Validates arbitrary bytes. Every problem must be describable, whatever
// the bytes.
inline ValidationReport Validate(std::span<const uint8_t> module) {
  ValidationReport report = ValidateModule(module);
  for (const ModuleProblem& problem : report.problems) (void)problem.Describe(module);
  return report;
}

// An engine started on bytes that validated (which must succeed), with the
// meter counting from before the start.
struct StartedEngine {
  ValidationReport report;
  AllocationMeter meter;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
};

// Validates the bytes and, when they pass, starts an engine on them.
inline std::unique_ptr<StartedEngine> StartIfValid(std::span<const uint8_t> module) {
  ValidationReport report = Validate(module);
  if (!report.Valid()) return nullptr;
  auto started = std::make_unique<StartedEngine>();
  started->report = std::move(report);
  std::string error;
  if (!StartEngine(*started->engine, module, error)) Fail("a valid module did not start", error);
  return started;
}

}  // namespace zeb::fuzz

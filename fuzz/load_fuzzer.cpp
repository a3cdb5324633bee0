// Fuzz target: validation and loading of arbitrary bytes.
//
// Whatever the bytes, validation answers without reading outside them. When
// it accepts them, the engine starts on them: the loader reads every section
// and every machine is built, the sampler decoding its waves, within the
// memory validation allowed.
//
// Dictionary: module.dict

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/audio_output.h"
#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> module(data, size);
  const zeb::ValidationReport report = zeb::fuzz::Validate(module);
  if (!report.Valid()) return 0;
  zeb::NullAudioOutput audio;
  zeb::fuzz::AllocationMeter meter;
  auto song = zeb::fuzz::Start(module, audio);
  zeb::fuzz::CheckFootprint(meter, report, 0);
  zeb::ShutdownEngine(*song);
  return 0;
}

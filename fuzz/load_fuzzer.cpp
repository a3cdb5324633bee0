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

#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto started = zeb::fuzz::StartIfValid({data, size});
  if (!started) return 0;
  zeb::fuzz::CheckFootprint(started->meter, started->report, 0);
  zeb::ShutdownEngine(*started->engine);
  return 0;
}

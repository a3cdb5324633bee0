// zeb-random-module --seed N -o OUT.zeb: writes the generated module of a
// seed, to look at one that the differential reports (zeb info, zeb render).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/determinism/module_generator.h"

int main(int argc, char** argv) {
  long seed = -1;
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seed") seed = std::strtol(argv[i + 1], nullptr, 10);
    else if (arg == "-o") out = argv[i + 1];
  }
  if (seed < 0 || seed > 0xFFFFFFFFl || out.empty() || argc != 5) {
    std::fprintf(stderr, "usage: zeb-random-module --seed N -o OUT.zeb\n");
    return 2;
  }
  const std::vector<uint8_t> module = zeb::GenerateModule(static_cast<uint32_t>(seed));
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "zeb-random-module: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

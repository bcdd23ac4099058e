// libFuzzer target over the NMEA decoder's entry points (GetType, ParseGGA, ParseRMC, ParseGSA).
// Each input is tried as it is and with its checksum repaired; a broken property aborts.
// Built and run by fuzz/run-nmea.sh with clang's -fsanitize=fuzzer,address,undefined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/nmea_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace position;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : {input, nmeafuzz::WithRepairedChecksum(input)}) {
    const std::string broken = nmeafuzz::Violation(line);
    if (!broken.empty()) {
      std::fprintf(stderr, "property broken: %s\n", broken.c_str());
      std::abort();
    }
  }
  return 0;
}

// The fuzz targets' entry points, one function per fuzz/fuzz_<name>.cpp, for the fuzzer
// programs (fuzz_main.cpp) and for the test that replays fuzz/regressions/<name>/.
//
// Each takes one input of any size and returns 0; a fault it finds aborts the process
// (or is reported by the sanitizers), as libFuzzer expects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kinemor::fuzz {

int FuzzAudio(const uint8_t* data, size_t size);
int FuzzBlw(const uint8_t* data, size_t size);
int FuzzChunkReader(const uint8_t* data, size_t size);
int FuzzDxr(const uint8_t* data, size_t size);
int FuzzFeh(const uint8_t* data, size_t size);
int FuzzKrn(const uint8_t* data, size_t size);
int FuzzReader(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // fuzz/fuzz_<name>.cpp, kinemor_fuzz_<name>, fuzz/regressions/<name>/
  int (*run)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"audio", FuzzAudio},   {"blw", FuzzBlw}, {"chunk_reader", FuzzChunkReader},
    {"dxr", FuzzDxr},       {"feh", FuzzFeh}, {"krn", FuzzKrn},
    {"reader", FuzzReader},
};

}  // namespace kinemor::fuzz

#pragma once

// The command line and timing loop shared by the JSON drivers:
//
//   DRIVER FILE            one whole read, for a peak-memory figure
//   DRIVER FILE SECONDS [RUNS]
//                          repeats both forms for at least SECONDS and at
//                          least RUNS times (default 3) and prints
//                          "RUNS WHOLE_MEDIAN WHOLE_MIN TEXT_MEDIAN TEXT_MIN"
//                          in seconds: WHOLE reads the file each time, TEXT
//                          works on its bytes read once beforehand
//   DRIVER --idle          does nothing: the process's own memory
//
// Exit status 1 when the values are not those of the generated manifests.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Timing {
  double median = 0;
  double minimum = 0;
};

inline Timing summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return Timing{times[times.size() / 2], times.front()};
}

// whole(path) and text(bytes) give whether the values came out right;
// read(path, bytes) reads the file.
template <typename Whole, typename Text, typename Read>
int run_driver(int argc, char** argv, Whole whole, Text text, Read read) {
  if (argc == 2 && std::string_view(argv[1]) == "--idle") {
    return 0;
  }
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FILE [SECONDS [RUNS]] | --idle\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  if (argc == 2) {
    return whole(path) ? 0 : 1;
  }
  std::string bytes;
  if (!read(path, bytes)) {
    return 1;
  }
  const double minimum = std::strtod(argv[2], nullptr);
  const std::size_t runs = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 3;
  std::vector<double> whole_times;
  std::vector<double> text_times;
  double spent = 0;
  while (whole_times.size() < std::max<std::size_t>(runs, 1) || spent < minimum) {
    const auto start = std::chrono::steady_clock::now();
    const bool whole_right = whole(path);
    const auto middle = std::chrono::steady_clock::now();
    const bool text_right = text(bytes);
    const auto end = std::chrono::steady_clock::now();
    if (!whole_right || !text_right) {
      std::fprintf(stderr, "%s: wrong values from %s\n", argv[0], path);
      return 1;
    }
    whole_times.push_back(std::chrono::duration<double>(middle - start).count());
    text_times.push_back(std::chrono::duration<double>(end - middle).count());
    spent += std::chrono::duration<double>(end - start).count();
  }
  const Timing w = summary(whole_times);
  const Timing t = summary(text_times);
  std::printf("%zu %.9g %.9g %.9g %.9g\n", whole_times.size(), w.median, w.minimum, t.median, t.minimum);
  return 0;
}

}  // namespace bench

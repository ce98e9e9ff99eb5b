#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// The seed of the random planes: VANTREL_TEST_SEED when set (to replay a failure), else a
// fresh one; always printed.
inline uint32_t TestSeed() {
  const char* env = std::getenv("VANTREL_TEST_SEED");
  const uint32_t seed = env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("random seed %u (replay with VANTREL_TEST_SEED=%u)\n", seed, seed);
  return seed;
}

// Random planes of the kinds a recording holds: noise over the whole range, dark frames with
// a little noise and a few bright pixels (near the black-frame limit), flat pictures,
// gradients, and texture within a window of random width (blocks spanning a few to many bins).
constexpr int kPlaneKinds = 5;
inline std::vector<uint8_t> RandomPlane(std::mt19937& rng, size_t n, int kind) {
  std::vector<uint8_t> plane(n);
  std::uniform_int_distribution<int> byte(0, 255);
  switch (kind % kPlaneKinds) {
    case 0:
      for (auto& p : plane) p = uint8_t(byte(rng));
      break;
    case 1: {
      const int base = std::uniform_int_distribution<int>(0, 28)(rng);
      const int spread = std::uniform_int_distribution<int>(0, 6)(rng);
      const double bright = std::uniform_real_distribution<double>(0.0, 0.08)(rng);
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      for (auto& p : plane)
        p = unit(rng) < bright ? uint8_t(byte(rng)) : uint8_t(base + std::uniform_int_distribution<int>(0, spread)(rng));
      break;
    }
    case 2:
      std::fill(plane.begin(), plane.end(), uint8_t(byte(rng)));
      break;
    case 3: {
      const int width = std::uniform_int_distribution<int>(1, 96)(rng);
      const int base = std::uniform_int_distribution<int>(0, 255 - width)(rng);
      std::uniform_int_distribution<int> texture(0, width);
      for (auto& p : plane) p = uint8_t(base + texture(rng));
      break;
    }
    default:  // smooth gradient with noise, like a picture
      for (size_t i = 0; i < n; ++i) plane[i] = uint8_t((i / 7 + std::uniform_int_distribution<int>(0, 3)(rng)) & 0xFF);
  }
  return plane;
}

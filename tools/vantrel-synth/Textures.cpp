/*
 * Builds the tile textures that shots are cut from, with one thread per tile. Each thread draws
 * from its own seed and fills its own slot, so the result depends on the seed and not on how the
 * threads are scheduled. A tile starts as a field of floats made from wrapping noise, shaped by
 * the kind of surface, and is then stretched to bytes by its own percentiles. Joining two sets
 * moves the tiles and shifts the colour indexes, so that a luma tile still finds its colour tile.
 */
#include "tools/vantrel-synth/Textures.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "tools/vantrel-synth/SynthRandom.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A periodic lattice of random values, smoothly interpolated: one octave of value noise
// that wraps around the tile without a seam.
class Lattice {
 public:
  // Takes cells * cells draws from the shared generator, so the order in which lattices are built
  // decides the values of everything drawn after them.
  Lattice(SynthRng& rng, int cells) : cells(cells), values(static_cast<size_t>(cells) * cells) {
    for (float& v : values) v = static_cast<float>(rng.Uniform(-1, 1));
  }
  // x and y in cells.
  float At(double x, double y) const {
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    // Smoothstep weights have zero slope at the lattice points, which hides the creases that plain
    // linear blending would show there. A fraction of 0.25 becomes 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    int x0 = Wrap(ix), x1 = Wrap(ix + 1), y0 = Wrap(iy), y1 = Wrap(iy + 1);
    double top = values[y0 * cells + x0] * (1 - fx) + values[y0 * cells + x1] * fx;
    double bottom = values[y1 * cells + x0] * (1 - fx) + values[y1 * cells + x1] * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
  }

 private:
  // The second modulo brings negative indexes into range: with 4 cells, -1 becomes 3. Index 4
  // becomes 0, so the last cell blends into the first and the tile has no seam.
  int Wrap(int i) const { return ((i % cells) + cells) % cells; }
  int cells;
  std::vector<float> values;
};

enum class TileKind { Clouds, Foliage, Ridges, Blobs, Wood, Bricks };

// Octaves of value noise, each twice as fine as the one before.
class Fbm {
 public:
  Fbm(SynthRng& rng, int baseCells, int count, double persistence)
      : baseCells(baseCells), persistence(persistence) {
    // Base 4 with 7 octaves gives lattices of 4 to 256 cells; on a 1024 texel tile the finest cell
    // is then 4 texels wide.
    for (int o = 0; o < count; ++o) octaves.emplace_back(rng, baseCells << o);
  }
  // u, v in tile units [0, 1). Ridged noise folds each octave for sharp crests.
  double At(double u, double v, bool ridged = false) const {
    double sum = 0, amp = 1, cells = baseCells;
    for (const Lattice& octave : octaves) {
      double n = octave.At(u * cells, v * cells);
      // Zero crossings of the noise become peaks of 1 and both extremes fall to -1, which turns
      // smooth slopes into thin crests.
      if (ridged) n = 1 - 2 * std::fabs(n);
      sum += amp * n;
      amp *= persistence;
      cells *= 2;
    }
    return sum;
  }

 private:
  std::vector<Lattice> octaves;
  int baseCells;
  double persistence;
};

// Stretches values to 0..255 between their 1st and 99th percentile.
std::vector<uint8_t> Normalise(const std::vector<float>& values) {
  // Selection reorders its input, so it works on a copy; the original order is still needed to
  // write the pixels.
  std::vector<float> sorted(values);
  size_t lo = sorted.size() / 100, hi = sorted.size() - 1 - sorted.size() / 100;
  std::nth_element(sorted.begin(), sorted.begin() + lo, sorted.end());
  float low = sorted[lo];
  std::nth_element(sorted.begin(), sorted.begin() + hi, sorted.end());
  float high = sorted[hi];
  // Keeps a flat field from dividing by zero.
  float range = std::max(high - low, 1e-6f);
  std::vector<uint8_t> out(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    out[i] = static_cast<uint8_t>(std::clamp((values[i] - low) / range * 255.0f + 0.5f, 0.0f, 255.0f));
  return out;
}

std::vector<uint8_t> LumaTile(uint64_t seed, TileKind kind) {
  SynthRng rng(seed);
  const int n = kTileSize;
  std::vector<float> values(static_cast<size_t>(n) * n);
  auto fbm = [&](int base, int count, double persistence) { return Fbm(rng, base, count, persistence); };
  switch (kind) {
    case TileKind::Clouds:
    case TileKind::Foliage:
    case TileKind::Ridges:
    case TileKind::Blobs: {
      bool ridged = kind == TileKind::Ridges;
      Fbm f = kind == TileKind::Clouds    ? fbm(4, 7, 0.5)
              : kind == TileKind::Foliage ? fbm(16, 6, 0.7)
              : kind == TileKind::Ridges  ? fbm(4, 7, 0.55)
                                          : fbm(3, 4, 0.35);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          double v = f.At(static_cast<double>(x) / n, static_cast<double>(y) / n, ridged);
          // Saturates the noise into plateaus with soft edges: 0.5 becomes about 0.91, while
          // values near zero stay steep.
          if (kind == TileKind::Blobs) v = std::tanh(3 * v);
          values[static_cast<size_t>(y) * n + x] = static_cast<float>(v);
        }
      break;
    }
    case TileKind::Wood: {
      Fbm f = fbm(4, 5, 0.5);
      // A whole number of rings makes the sine end where it began, so the grain joins up across
      // the tile edge.
      int rings = rng.Int(6, 14);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          double u = static_cast<double>(x) / n, v = static_cast<double>(y) / n;
          double w = std::sin(2 * kPi * (rings * u + 1.5 * f.At(u, v)));
          values[static_cast<size_t>(y) * n + x] = static_cast<float>(w + 0.3 * f.At(v, u));
        }
      break;
    }
    case TileKind::Bricks: {
      Fbm f = fbm(32, 4, 0.5);
      // Bricks are 64 by 32 texels, which divides the tile exactly into 16 columns and 32 rows.
      const int bw = n / 16, bh = n / 32, mortar = 3;
      std::vector<float> brick(16 * 32);
      for (float& b : brick) b = static_cast<float>(rng.Uniform(-0.6, 0.6));
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          int row = y / bh;
          // Odd rows shift by half a brick, 32 texels; the modulo carries the brick cut at the
          // right edge over to the left one.
          int xs = (x + (row % 2) * bw / 2) % n;
          bool joint = (y % bh) < mortar || (xs % bw) < mortar;
          double v = joint ? -1.2 : brick[row * 16 + xs / bw];
          values[static_cast<size_t>(y) * n + x] =
              static_cast<float>(v + 0.35 * f.At(static_cast<double>(x) / n, static_cast<double>(y) / n));
        }
      break;
    }
  }
  return Normalise(values);
}

ChromaTile MakeChromaTile(uint64_t seed) {
  SynthRng rng(seed);
  const int n = kChromaTileSize;
  ChromaTile tile;
  tile.gain = 0.15;
  Fbm a(rng, 2, 4, 0.5), b(rng, 2, 4, 0.5);
  std::vector<float> u(static_cast<size_t>(n) * n), v(u.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double s = static_cast<double>(x) / n, t = static_cast<double>(y) / n;
      double first = a.At(s, t), second = b.At(s, t);
      // Colours of natural scenes lean towards the warm-cool axis (earth, skin, sky), on
      // which blue-difference and red-difference run against each other.
      u[static_cast<size_t>(y) * n + x] = static_cast<float>(first);
      v[static_cast<size_t>(y) * n + x] = static_cast<float>(-0.7 * first + 0.5 * second);
    }
  // Each plane is stretched on its own, so the factors used for v set how it runs against u, not
  // how strong it ends up.
  tile.u = Normalise(u);
  tile.v = Normalise(v);
  return tile;
}

}  // namespace

TextureSet BuildTextures(uint64_t seed) {
  static const TileKind kinds[kProceduralLumaTiles] = {TileKind::Clouds, TileKind::Foliage, TileKind::Ridges, TileKind::Blobs,
                                   TileKind::Wood,   TileKind::Bricks,  TileKind::Clouds, TileKind::Foliage,
                                   TileKind::Ridges, TileKind::Blobs};
  constexpr int kLuma = kProceduralLumaTiles, kChroma = kProceduralChromaTiles;
  TextureSet set;
  // All slots exist before the threads start, so no vector reallocates while they write into it.
  set.luma.resize(kLuma);
  set.chroma.resize(kChroma);
  std::vector<std::thread> workers;
  for (int i = 0; i < kLuma; ++i)
    workers.emplace_back([&, i] { set.luma[i] = LumaTile(MixSeed(seed, 0x1000 + i), kinds[i]); });
  for (int i = 0; i < kChroma; ++i)
    workers.emplace_back([&, i] { set.chroma[i] = MakeChromaTile(MixSeed(seed, 0x2000 + i)); });
  for (std::thread& t : workers) t.join();
  set.ownChroma.assign(kLuma, -1);
  return set;
}

void AppendTextures(TextureSet from, TextureSet* to) {
  // Taken before any colour tile moves: with 6 tiles already in the target, index 2 of the source
  // becomes 8.
  const int chromaOffset = static_cast<int>(to->chroma.size());
  for (size_t i = 0; i < from.luma.size(); ++i) {
    to->luma.push_back(std::move(from.luma[i]));
    to->ownChroma.push_back(from.ownChroma[i] < 0 ? -1 : from.ownChroma[i] + chromaOffset);
  }
  for (ChromaTile& tile : from.chroma) to->chroma.push_back(std::move(tile));
}

#pragma once
// Seamless texture tiles the shots are cut from: luma tiles with the detail of landscapes,
// foliage, walls and clouds, and smooth colour tiles a quarter of their size, so that a
// colour texel covers 4x4 luma texels.
#include <cstdint>
#include <string>
#include <vector>

constexpr int kTileBits = 10;
constexpr int kTileSize = 1 << kTileBits;
constexpr int kChromaTileSize = kTileSize / 4;
constexpr int kProceduralLumaTiles = 10;
constexpr int kProceduralChromaTiles = 6;

struct ChromaTile {
  std::vector<uint8_t> u, v;  // kChromaTileSize squared, 128 is grey
  double gain = 0.25;         // how strongly the tile colours the picture at saturation 1
};

struct TextureSet {
  std::vector<std::vector<uint8_t>> luma;  // kTileSize squared each, full range
  std::vector<ChromaTile> chroma;
  // For each luma tile the colour tile that belongs to it (photos), or -1 when a shot may
  // colour it with any procedural colour tile.
  std::vector<int> ownChroma;
};

// Procedural tiles drawn from the seed, built on several threads.
TextureSet BuildTextures(uint64_t seed);

// Moves the tiles of from behind those of to, keeping each luma tile with its colour tile.
void AppendTextures(TextureSet from, TextureSet* to);

// Adds every picture in the folder (in name order) as a luma tile with its own colour tile.
// Returns false with *error when the folder cannot be read or holds no readable picture.
bool AddPhotoTextures(const std::string& folder, TextureSet* set, std::string* error);

#pragma once
#include <cstdint>
#include <vector>

namespace vartel {

struct ImageRgba {
  std::vector<std::uint8_t> pixels;  // R, G, B, A per pixel, rows top to bottom
  std::uint32_t largeur = 0;
  std::uint32_t hauteur = 0;
};

}  // namespace vartel

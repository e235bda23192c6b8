// Filling a surface, or a box of it, with one pixel value: what a clear does to each surface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d9::pipeline {

// A surface's rows (`pitch` bytes apart) and the value of 1 to 16 bytes each pixel gets.
struct SurfaceFill {
  std::uint8_t* data = nullptr;
  std::ptrdiff_t pitch = 0;
  int width = 0, height = 0;
  int bytes_per_pixel = 0;
  std::uint8_t pixel[16] = {};
};

// Fills the pixels [x0, x1) x [y0, y1), inside the surface.
void FillBox(const SurfaceFill& fill, int x0, int y0, int x1, int y1);

}  // namespace d3d9::pipeline

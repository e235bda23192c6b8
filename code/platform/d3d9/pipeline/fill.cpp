#include "d3d9/pipeline/fill.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace d3d9::pipeline {

void FillBox(const SurfaceFill& fill, int x0, int y0, int x1, int y1) {
  if (x0 >= x1 || y0 >= y1) return;
  const int bpp = fill.bytes_per_pixel;
  const std::uint8_t* pixel = fill.pixel;
  const auto count = static_cast<std::size_t>(x1 - x0);
  const auto rows = static_cast<std::size_t>(y1 - y0);
  auto row = [&](int y) { return fill.data + y * fill.pitch + static_cast<std::ptrdiff_t>(x0) * bpp; };
  // Clearing runs over every pixel of every frame: a pixel of one byte repeated, or of four, is
  // memset or wmemset (wchar_t has 32 bits here), over all the rows at once where they follow one
  // another without a gap; the library's fill beats copying rows.
  const bool uniform = std::all_of(pixel + 1, pixel + bpp, [&](std::uint8_t b) { return b == pixel[0]; });
  const bool wide = sizeof(wchar_t) == 4 && bpp == 4;
  if (uniform || wide) {
    const bool contiguous = x0 == 0 && static_cast<std::ptrdiff_t>(count) * bpp == fill.pitch;
    const std::size_t run = contiguous ? count * rows : count;
    wchar_t value = 0;
    std::memcpy(&value, pixel, wide ? sizeof value : 0);
    for (int y = y0; y < y1; y += contiguous ? static_cast<int>(rows) : 1) {
      if (uniform) {
        std::memset(row(y), pixel[0], run * bpp);
      } else {
        std::wmemset(reinterpret_cast<wchar_t*>(row(y)), value, run);
      }
    }
    return;
  }
  // Other sizes: the first row from one pixel by doubling, the others copied from it.
  std::uint8_t* first = row(y0);
  std::memcpy(first, pixel, bpp);
  for (std::size_t done = 1; done < count;) {
    const std::size_t n = std::min(done, count - done);
    std::memcpy(first + done * bpp, first, n * bpp);
    done += n;
  }
  for (int y = y0 + 1; y < y1; ++y) std::memcpy(row(y), first, count * bpp);
}

}  // namespace d3d9::pipeline

// Separable resampling in 8-bit ARGB with straight alpha, and the mip box filter.
#include "image_filter.h"

#include <algorithm>
#include <cmath>

namespace d3dx9 {
namespace {

struct Taps {
  int64_t first = 0;
  std::vector<float> weights;
};

// Tent weights for each destination index along one axis; source indices clamp at the edges.
std::vector<Taps> TentTaps(uint32_t src, uint32_t dst) {
  std::vector<Taps> taps(dst);
  const double scale = double(src) / dst;
  const double radius = std::max(1.0, scale);
  for (uint32_t d = 0; d < dst; ++d) {
    const double center = (d + 0.5) * scale - 0.5;
    const int64_t lo = static_cast<int64_t>(std::ceil(center - radius));
    const int64_t hi = static_cast<int64_t>(std::floor(center + radius));
    Taps& t = taps[d];
    t.first = lo;
    double sum = 0;
    std::vector<double> w;
    for (int64_t i = lo; i <= hi; ++i) {
      const double v = std::max(0.0, 1.0 - std::abs(i - center) / radius);
      w.push_back(v);
      sum += v;
    }
    for (double v : w) t.weights.push_back(static_cast<float>(sum > 0 ? v / sum : 0));
  }
  return taps;
}

uint32_t Pack(const float (&c)[4]) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const float v = std::clamp(c[k], 0.0f, 255.0f);
    out |= static_cast<uint32_t>(v + 0.5f) << (8 * k);
  }
  return out;
}

// One pass along rows (horizontal) or along columns (vertical).
Image Pass(const Image& src, uint32_t new_size, bool horizontal) {
  const uint32_t length = horizontal ? src.width : src.height;
  const std::vector<Taps> taps = TentTaps(length, new_size);
  Image out;
  out.width = horizontal ? new_size : src.width;
  out.height = horizontal ? src.height : new_size;
  out.pixels.resize(size_t{out.width} * out.height);
  const uint32_t lines = horizontal ? src.height : src.width;
  for (uint32_t line = 0; line < lines; ++line) {
    for (uint32_t d = 0; d < new_size; ++d) {
      float c[4] = {0, 0, 0, 0};
      const Taps& t = taps[d];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const int64_t i = std::clamp<int64_t>(t.first + static_cast<int64_t>(k), 0, length - 1);
        const uint32_t p = horizontal ? src.pixels[size_t{line} * src.width + i]
                                      : src.pixels[size_t(i) * src.width + line];
        for (int ch = 0; ch < 4; ++ch) c[ch] += t.weights[k] * ((p >> (8 * ch)) & 0xFF);
      }
      const size_t at = horizontal ? size_t{line} * out.width + d : size_t{d} * out.width + line;
      out.pixels[at] = Pack(c);
    }
  }
  return out;
}

}  // namespace

size_t ApplyColorKey(std::span<uint32_t> pixels, uint32_t key) {
  size_t count = 0;
  for (uint32_t& p : pixels) {
    if (p == key) {
      p = 0;
      ++count;
    }
  }
  return count;
}

Image Resample(const Image& source, uint32_t width, uint32_t height, ResampleFilter filter) {
  if (width == source.width && height == source.height) return source;
  Image out;
  out.width = width;
  out.height = height;
  switch (filter) {
    case ResampleFilter::kNone: {
      out.pixels.assign(size_t{width} * height, 0u);
      const uint32_t w = std::min(width, source.width);
      const uint32_t h = std::min(height, source.height);
      for (uint32_t y = 0; y < h; ++y) {
        std::copy_n(source.pixels.begin() + size_t{y} * source.width, w,
                    out.pixels.begin() + size_t{y} * width);
      }
      return out;
    }
    case ResampleFilter::kPoint: {
      out.pixels.resize(size_t{width} * height);
      for (uint32_t y = 0; y < height; ++y) {
        const uint64_t sy = (uint64_t{y} * 2 + 1) * source.height / (uint64_t{height} * 2);
        for (uint32_t x = 0; x < width; ++x) {
          const uint64_t sx = (uint64_t{x} * 2 + 1) * source.width / (uint64_t{width} * 2);
          out.pixels[size_t{y} * width + x] = source.pixels[sy * source.width + sx];
        }
      }
      return out;
    }
    case ResampleFilter::kLinear:
      break;
  }
  // The pass order that keeps the intermediate image smaller.
  const uint64_t horizontal_first = uint64_t{width} * source.height;
  const uint64_t vertical_first = uint64_t{source.width} * height;
  if (horizontal_first <= vertical_first) {
    return Pass(Pass(source, width, true), height, false);
  }
  return Pass(Pass(source, height, false), width, true);
}

Image BoxDownsample(const Image& source) {
  Image out;
  out.width = std::max(1u, source.width / 2);
  out.height = std::max(1u, source.height / 2);
  out.pixels.resize(size_t{out.width} * out.height);
  if (source.width % 2 == 0 && source.height % 2 == 0 && !source.pixels.empty()) {
    // Every pixel is the mean of a 2x2 block: the channels summed two at a time in 16-bit
    // lanes (four values of at most 255 never carry into the next lane), then (sum + 2) / 4.
    constexpr uint32_t kLanes = 0x00FF00FFu;
    for (uint32_t y = 0; y < out.height; ++y) {
      const uint32_t* top = source.pixels.data() + size_t{2} * y * source.width;
      const uint32_t* bottom = top + source.width;
      uint32_t* row = out.pixels.data() + size_t{y} * out.width;
      for (uint32_t x = 0; x < out.width; ++x) {
        const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        const uint32_t even = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes);
        const uint32_t odd = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) +
                             ((d >> 8) & kLanes);
        row[x] = (((even + 0x00020002u) >> 2) & kLanes) |
                 ((((odd + 0x00020002u) >> 2) & kLanes) << 8);
      }
    }
    return out;
  }
  for (uint32_t y = 0; y < out.height; ++y) {
    const uint64_t y0 = uint64_t{y} * source.height / out.height;
    const uint64_t y1 = uint64_t{y + 1} * source.height / out.height;
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint64_t x0 = uint64_t{x} * source.width / out.width;
      const uint64_t x1 = uint64_t{x + 1} * source.width / out.width;
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint64_t sy = y0; sy < y1; ++sy) {
        for (uint64_t sx = x0; sx < x1; ++sx) {
          const uint32_t p = source.pixels[sy * source.width + sx];
          for (int ch = 0; ch < 4; ++ch) sum[ch] += (p >> (8 * ch)) & 0xFF;
        }
      }
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      uint32_t packed = 0;
      for (int ch = 0; ch < 4; ++ch) packed |= ((sum[ch] + n / 2) / n) << (8 * ch);
      out.pixels[size_t{y} * out.width + x] = packed;
    }
  }
  return out;
}

uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  for (uint32_t size = std::max(width, height); size > 1; size /= 2) ++levels;
  return levels;
}

}  // namespace d3dx9

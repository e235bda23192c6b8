// Colour key, resampling and the mip box filter on tiny images with values worked out by hand.
#include <gtest/gtest.h>

#include <random>

#include "d3dx9/image_filter.h"

namespace {

using d3dx9::Image;
using d3dx9::ResampleFilter;

TEST(D3dx9ImageFilter, ColorKeyComparesAlphaToo) {
  std::vector<uint32_t> pixels = {0xFFFF00FF, 0x00FF00FF, 0xFFFF00FF, 0xFF000000};
  EXPECT_EQ(d3dx9::ApplyColorKey(pixels, 0xFFFF00FF), 2u);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0x00FF00FF, 0, 0xFF000000}));
}

TEST(D3dx9ImageFilter, LinearEnlargementInterpolatesBetweenCentres) {
  // 2x1 black and white to 4x1: the centres of the new pixels fall at -0.25, 0.25, 0.75, 1.25.
  const Image src{2, 1, {0xFF000000, 0xFFFFFFFF}};
  const Image out = d3dx9::Resample(src, 4, 1, ResampleFilter::kLinear);
  ASSERT_EQ(out.pixels.size(), 4u);
  EXPECT_EQ(out.pixels[0], 0xFF000000u);
  EXPECT_EQ(out.pixels[1], 0xFF404040u);
  EXPECT_EQ(out.pixels[2], 0xFFBFBFBFu);
  EXPECT_EQ(out.pixels[3], 0xFFFFFFFFu);
  const Image tall = d3dx9::Resample(Image{1, 2, {0xFF000000, 0xFFFFFFFF}}, 1, 4, ResampleFilter::kLinear);
  EXPECT_EQ(tall.pixels, out.pixels);
}

TEST(D3dx9ImageFilter, PointAndNoneFilters) {
  const Image src{3, 1, {1, 2, 3}};
  EXPECT_EQ(d3dx9::Resample(src, 4, 1, ResampleFilter::kPoint).pixels,
            (std::vector<uint32_t>{1, 2, 2, 3}));  // centres at 0.375, 1.125, 1.875, 2.625
  EXPECT_EQ(d3dx9::Resample(src, 4, 2, ResampleFilter::kNone).pixels,
            (std::vector<uint32_t>{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST(D3dx9ImageFilter, ShrinkingAveragesTheSource) {
  // A 4x1 checker shrunk to 1x1 covers everything: mid grey.
  const Image src{4, 1, {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}};
  const Image out = d3dx9::Resample(src, 1, 1, ResampleFilter::kLinear);
  EXPECT_EQ(out.pixels, std::vector<uint32_t>{0xFF808080});
}

TEST(D3dx9ImageFilter, BoxDownsampleAndChainLength) {
  const Image src{2, 2, {0xFF000000, 0xFFFFFFFF, 0x00FF0000, 0xFF0000FF}};
  const Image level = d3dx9::BoxDownsample(src);
  ASSERT_EQ(level.width, 1u);
  ASSERT_EQ(level.height, 1u);
  // Each channel the rounded mean: alpha 765/4, red 510/4, green 255/4, blue 510/4.
  EXPECT_EQ(level.pixels[0], 0xBF804080u);
  const Image strip = d3dx9::BoxDownsample(Image{4, 1, {0, 0x04040404, 0x08080808, 0x0C0C0C0C}});
  EXPECT_EQ(strip.width, 2u);
  EXPECT_EQ(strip.height, 1u);
  EXPECT_EQ(strip.pixels, (std::vector<uint32_t>{0x02020202, 0x0A0A0A0A}));

  EXPECT_EQ(d3dx9::FullMipCount(256, 256), 9u);
  EXPECT_EQ(d3dx9::FullMipCount(8, 2), 4u);
  EXPECT_EQ(d3dx9::FullMipCount(1, 1), 1u);
}

// The rounded mean of the source pixels each level pixel covers, channel by channel.
Image ReferenceBox(const Image& src) {
  Image out{std::max(1u, src.width / 2), std::max(1u, src.height / 2), {}};
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t x0 = x * src.width / out.width, x1 = (x + 1) * src.width / out.width;
      const uint32_t y0 = y * src.height / out.height, y1 = (y + 1) * src.height / out.height;
      const uint32_t n = (x1 - x0) * (y1 - y0);
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (uint32_t sy = y0; sy < y1; ++sy)
          for (uint32_t sx = x0; sx < x1; ++sx)
            sum += (src.pixels[sy * src.width + sx] >> shift) & 0xFF;
        pixel |= (sum + n / 2) / n << shift;
      }
      out.pixels.push_back(pixel);
    }
  }
  return out;
}

TEST(D3dx9ImageFilter, BoxDownsampleOfEvenAndOddSizesIsTheRoundedMean) {
  std::mt19937 random(7);
  const struct { uint32_t width, height; } sizes[] = {
      {2, 2}, {4, 2}, {2, 8}, {6, 4}, {256, 2}, {3, 3}, {5, 4}, {4, 5}, {1, 6}, {7, 1}};
  for (const auto& size : sizes) {
    for (int fill = 0; fill < 3; ++fill) {
      Image src{size.width, size.height, {}};
      for (uint32_t i = 0; i < size.width * size.height; ++i) {
        // Random, all channels full (sums that would carry between channels), or all empty.
        src.pixels.push_back(fill == 0   ? static_cast<uint32_t>(random())
                             : fill == 1 ? 0xFFFFFFFFu
                                         : 0u);
      }
      const Image level = d3dx9::BoxDownsample(src);
      const Image want = ReferenceBox(src);
      EXPECT_EQ(level.width, want.width);
      EXPECT_EQ(level.height, want.height);
      EXPECT_EQ(level.pixels, want.pixels) << size.width << "x" << size.height << " fill " << fill;
    }
  }
}

}  // namespace

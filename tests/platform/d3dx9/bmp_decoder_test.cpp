// The bitmap decoder on small files built byte by byte: every depth and header, both row
// orders, run-length data with its escapes, and broken files that must fail cleanly.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "d3dx9/picture.h"

namespace {

using d3dx9::DecodePicture;
using d3dx9::DecodeStatus;
using d3dx9::Picture;
using d3dx9::SourceLayout;
using d3dx9_test::BmpFields;
using d3dx9_test::Bytes;
using d3dx9_test::MakeBmp;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kGray = 0xFF808080;

// The 3x2 reference picture, top row first: red green blue / white black gray.
const std::vector<uint32_t> kReference = {kRed, kGreen, kBlue, kWhite, kBlack, kGray};
const std::vector<uint32_t> kPalette6 = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};

BmpFields Fields(int32_t width, int32_t height, uint16_t bits) {
  BmpFields s;
  s.width = width;
  s.height = height;
  s.bit_count = bits;
  return s;
}

struct GoodCase {
  std::string name;
  BmpFields fields;
  std::vector<uint32_t> expected;
  bool has_alpha;
  SourceLayout layout;
};

std::vector<GoodCase> GoodCases() {
  std::vector<GoodCase> cases;
  {
    BmpFields s = Fields(3, 2, 24);
    // Bottom row first, BGR, rows padded to 12 bytes.
    s.pixels = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0,
                0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0};
    cases.push_back({"Rgb24BottomUp", s, kReference, false, SourceLayout::kR8G8B8});
    BmpFields core = s;
    core.header_size = 12;
    cases.push_back({"Rgb24CoreHeader", core, kReference, false, SourceLayout::kR8G8B8});
    BmpFields v5 = s;
    v5.header_size = 124;
    cases.push_back({"Rgb24V5Header", v5, kReference, false, SourceLayout::kR8G8B8});
  }
  {
    BmpFields s = Fields(3, -2, 24);
    s.pixels = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0,
                0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0};
    cases.push_back({"Rgb24TopDown", s, kReference, false, SourceLayout::kR8G8B8});
  }
  {
    BmpFields s = Fields(3, 2, 32);
    // The fourth byte of BI_RGB is unused, whatever it holds.
    s.pixels = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x11, 0x80, 0x80, 0x80, 0,
                0, 0, 0xFF, 0, 0, 0xFF, 0, 0x22, 0xFF, 0, 0, 0};
    cases.push_back({"Xrgb32", s, kReference, false, SourceLayout::kX8R8G8B8});
  }
  {
    BmpFields s = Fields(3, 2, 32);
    s.header_size = 124;
    s.compression = 3;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    s.pixels = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x00, 0x80, 0x80, 0x80, 0xFF,
                0, 0, 0xFF, 0x80, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0xFF};
    cases.push_back({"Argb32BitfieldsV5", s,
                     {0x80FF0000, kGreen, kBlue, kWhite, 0x00000000, kGray}, true,
                     SourceLayout::kA8R8G8B8});
  }
  {
    BmpFields s = Fields(3, 2, 16);
    // X1R5G5B5; gray is 16 of 31 in each field, which widens to 132.
    s.pixels = {0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42, 0, 0,
                0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0};
    cases.push_back({"Rgb555", s, {kRed, kGreen, kBlue, kWhite, kBlack, 0xFF848484}, false,
                     SourceLayout::kX1R5G5B5});
  }
  {
    BmpFields s = Fields(3, 2, 16);
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0xFF, 0xFF, 0x00, 0x00, 0x10, 0x84, 0, 0,
                0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0};
    cases.push_back({"Rgb565Bitfields", s, {kRed, kGreen, kBlue, kWhite, kBlack, 0xFF848284}, false,
                     SourceLayout::kR5G6B5});
  }
  {
    BmpFields s = Fields(3, 2, 8);
    s.palette = kPalette6;
    s.colors_used = 6;
    s.pixels = {3, 4, 5, 0, 0, 1, 2, 0};
    cases.push_back({"Palette8", s, kReference, false, SourceLayout::kPalette8});
    BmpFields core = s;
    core.header_size = 12;
    // The core header has no count: the table holds all 256 entries.
    core.palette.resize(256, 0);
    cases.push_back({"Palette8CoreHeader", core, kReference, false, SourceLayout::kPalette8});
  }
  {
    BmpFields s = Fields(3, 2, 4);
    s.palette = kPalette6;
    s.colors_used = 6;
    s.pixels = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0};
    cases.push_back({"Palette4", s, kReference, false, SourceLayout::kPalette8});
  }
  {
    BmpFields s = Fields(3, 2, 1);
    s.palette = {0x000000, 0xFFFFFF};
    s.pixels = {0x40, 0, 0, 0, 0xA0, 0, 0, 0};
    cases.push_back({"Palette1", s, {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}, false,
                     SourceLayout::kPalette8});
  }
  {
    BmpFields s = Fields(4, 3, 8);
    s.compression = 1;
    s.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    s.colors_used = 4;
    s.pixels = {4, 1, 0, 0,                       // bottom: four green, end of line
                0, 3, 2, 3, 2, 0, 1, 0, 0, 0,     // absolute blue white blue (padded), one red
                0, 2, 2, 0, 2, 3, 0, 1};          // delta of two, two white, end of bitmap
    cases.push_back({"Rle8WithEscapes", s,
                     {0, 0, kWhite, kWhite, kBlue, kWhite, kBlue, kRed, kGreen, kGreen, kGreen, kGreen},
                     true, SourceLayout::kPalette8});
  }
  {
    BmpFields s = Fields(5, 2, 4);
    s.compression = 2;
    s.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    s.colors_used = 3;
    s.pixels = {5, 0x12, 0, 0,                 // bottom: 1 2 1 2 1
                0, 3, 0x01, 0x20, 2, 0x00,     // absolute 0 1 2, then 0 0
                0, 1};
    cases.push_back({"Rle4", s,
                     {kRed, kGreen, kBlue, kRed, kRed, kGreen, kBlue, kGreen, kBlue, kGreen},
                     false, SourceLayout::kPalette8});
  }
  return cases;
}

TEST(D3dx9BmpDecoder, DecodesEveryLayout) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    Picture picture;
    const Bytes file = MakeBmp(c.fields);
    ASSERT_EQ(DecodePicture(file, &picture), DecodeStatus::kOk);
    EXPECT_EQ(picture.width, static_cast<uint32_t>(c.fields.width));
    EXPECT_EQ(picture.height, static_cast<uint32_t>(std::abs(c.fields.height)));
    EXPECT_EQ(picture.pixels, c.expected);
    EXPECT_EQ(picture.has_alpha, c.has_alpha);
    EXPECT_EQ(picture.layout, c.layout);
    EXPECT_EQ(picture.file, d3dx9::PictureFile::kBmp);
  }
}

// Rows of every width from 1 to 9 (whole groups of four pixels and what is left over), from
// random bytes: each pixel as its stored bytes give it.
TEST(D3dx9BmpDecoder, TwentyFourAndThirtyTwoBitRowsOfEveryWidth) {
  std::mt19937 random(11);
  for (int32_t width = 1; width <= 9; ++width) {
    for (const int mode : {24, 32, 33}) {  // 33: 32 bits with an alpha mask
      for (const int32_t height : {3, -3}) {
        SCOPED_TRACE(testing::Message()
                     << width << " wide, mode " << mode << ", height " << height);
        BmpFields s = Fields(width, height, mode == 24 ? 24 : 32);
        if (mode == 33) {
          s.header_size = 124;
          s.compression = 3;
          s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        }
        const int bytes_per_pixel = mode == 24 ? 3 : 4;
        const int stride = (width * bytes_per_pixel + 3) / 4 * 4;
        for (int i = 0; i < stride * 3; ++i) s.pixels.push_back(static_cast<uint8_t>(random()));
        std::vector<uint32_t> expected;
        for (int y = 0; y < 3; ++y) {
          const int row = height < 0 ? y : 2 - y;
          for (int x = 0; x < width; ++x) {
            const uint8_t* p = s.pixels.data() + row * stride + x * bytes_per_pixel;
            const uint32_t a = mode == 33 ? p[3] : 0xFF;
            expected.push_back(a << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
          }
        }
        Picture picture;
        ASSERT_EQ(DecodePicture(MakeBmp(s), &picture), DecodeStatus::kOk);
        EXPECT_EQ(picture.pixels, expected);
      }
    }
  }
}

TEST(D3dx9BmpDecoder, LastRowMayLackItsPaddingAndOutOfRangeIndexIsBlack) {
  BmpFields s = Fields(3, 2, 8);
  s.palette = {0xFF0000, 0x00FF00};
  s.colors_used = 2;
  s.pixels = {1, 1, 1, 0, 0, 9, 0};  // the top row's padding is missing
  Picture picture;
  ASSERT_EQ(DecodePicture(MakeBmp(s), &picture), DecodeStatus::kOk);
  EXPECT_EQ(picture.pixels, (std::vector<uint32_t>{kRed, kBlack, kRed, kGreen, kGreen, kGreen}));
}

struct BadCase {
  std::string name;
  Bytes file;
  DecodeStatus expected;
};

Bytes Good24() { return MakeBmp(GoodCases()[0].fields); }

Bytes Rle8(int32_t width, int32_t height, Bytes stream) {
  BmpFields s = Fields(width, height, 8);
  s.compression = 1;
  s.palette = {0xFF0000, 0x00FF00};
  s.colors_used = 2;
  s.pixels = std::move(stream);
  return MakeBmp(s);
}

std::vector<BadCase> BadCases() {
  std::vector<BadCase> cases;
  const DecodeStatus kInvalid = DecodeStatus::kInvalidData;
  cases.push_back({"Empty", {}, DecodeStatus::kUnknownFormat});
  cases.push_back({"SignatureOnly", {'B', 'M'}, kInvalid});
  Bytes header = Good24();
  header.resize(30);
  cases.push_back({"TruncatedHeader", header, kInvalid});
  Bytes pixels = Good24();
  pixels.resize(pixels.size() - 4);
  cases.push_back({"TruncatedPixels", pixels, kInvalid});

  BmpFields huge = Fields(100000, 1, 24);
  huge.pixels = {0, 0, 0, 0};
  cases.push_back({"WidthBeyondLimit", MakeBmp(huge), DecodeStatus::kTooLarge});
  huge = Fields(16384, 16384, 24);
  cases.push_back({"AreaBeyondLimit", MakeBmp(huge), DecodeStatus::kTooLarge});
  huge = Fields(8192, -8192, 32);
  huge.pixels = {1, 2, 3, 4};
  cases.push_back({"LargeButNoPixels", MakeBmp(huge), kInvalid});
  BmpFields lowest = Fields(1, INT32_MIN, 24);
  lowest.pixels = {0, 0, 0, 0};
  cases.push_back({"MostNegativeHeight", MakeBmp(lowest), kInvalid});

  BmpFields s = Fields(3, 2, 8);
  s.colors_used = 300;
  s.palette.assign(300, 0);
  s.pixels.assign(8, 0);
  cases.push_back({"PaletteLargerThanDepthAllows", MakeBmp(s), kInvalid});
  s = Fields(2, 1, 8);
  s.palette = {0, 0, 0};  // no count, so 256 entries are due and the file ends
  Bytes short_palette = MakeBmp(s);
  cases.push_back({"PalettePastEndOfFile", short_palette, kInvalid});

  auto with = [](auto change) {
    BmpFields fields = GoodCases()[0].fields;
    change(fields);
    return MakeBmp(fields);
  };
  cases.push_back({"ZeroWidth", with([](BmpFields& b) { b.width = 0; }), kInvalid});
  cases.push_back({"ZeroHeight", with([](BmpFields& b) { b.height = 0; }), kInvalid});
  cases.push_back({"BadBitCount", with([](BmpFields& b) { b.bit_count = 7; }), kInvalid});
  cases.push_back({"BadPlanes", with([](BmpFields& b) { b.planes = 2; }), kInvalid});
  cases.push_back({"UnknownHeaderSize", with([](BmpFields& b) { b.header_size = 20; }), kInvalid});
  cases.push_back({"JpegInsideBitmap", with([](BmpFields& b) { b.compression = 4; }), kInvalid});
  cases.push_back({"PixelOffsetPastEnd", with([](BmpFields& b) { b.pixel_offset = 4000; b.pixels.clear(); }), kInvalid});
  cases.push_back({"PixelOffsetInsideHeader", with([](BmpFields& b) { b.pixel_offset = 20; }), kInvalid});
  cases.push_back({"SplitMask", with([](BmpFields& b) {
                     b.bit_count = 16;
                     b.compression = 3;
                     b.masks = {0xF00F, 0x00F0, 0x0F00};
                   }), kInvalid});
  cases.push_back({"MaskWiderThanPixel", with([](BmpFields& b) {
                     b.bit_count = 16;
                     b.compression = 3;
                     b.masks = {0x1F0000, 0x07E0, 0x001F};
                   }), kInvalid});
  cases.push_back({"BitfieldsMasksMissing", with([](BmpFields& b) {
                     b.bit_count = 16;
                     b.compression = 3;
                     b.pixels.clear();
                   }), kInvalid});

  cases.push_back({"RleRunPastRowEnd", Rle8(4, 1, {5, 1, 0, 1}), kInvalid});
  cases.push_back({"RleAbsolutePastRowEnd", Rle8(2, 1, {0, 3, 1, 1, 1, 0, 0, 1}), kInvalid});
  cases.push_back({"RleDeltaOffImage", Rle8(4, 2, {0, 2, 1, 5, 0, 1}), kInvalid});
  cases.push_back({"RleTruncatedDelta", Rle8(4, 2, {0, 2, 1}), kInvalid});
  cases.push_back({"RleTruncatedAbsolute", Rle8(4, 2, {0, 4, 1, 1}), kInvalid});
  cases.push_back({"RleEndsBeforeLastRow", Rle8(4, 2, {4, 1, 0, 0}), kInvalid});
  cases.push_back({"RleRowsPastHeight", Rle8(2, 1, {2, 1, 0, 0, 2, 1, 0, 1}), kInvalid});
  Bytes rle_top_down = Rle8(2, -1, {2, 1, 0, 1});
  cases.push_back({"RleTopDown", rle_top_down, kInvalid});
  BmpFields rle_depth = Fields(2, 1, 4);
  rle_depth.compression = 1;
  rle_depth.palette = {0, 0};
  rle_depth.colors_used = 2;
  rle_depth.pixels = {2, 1, 0, 1};
  cases.push_back({"Rle8AtFourBits", MakeBmp(rle_depth), kInvalid});
  return cases;
}

TEST(D3dx9BmpDecoder, BrokenFilesFailAndLeaveTheOutputAlone) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    Picture picture;
    picture.width = 77;
    picture.pixels = {0x12345678};
    EXPECT_EQ(DecodePicture(c.file, &picture), c.expected);
    EXPECT_EQ(picture.width, 77u);
    EXPECT_EQ(picture.pixels, std::vector<uint32_t>{0x12345678});
  }
}

TEST(D3dx9BmpDecoder, EveryTruncationOfAGoodFileFailsCleanly) {
  for (const GoodCase& c : GoodCases()) {
    const Bytes file = MakeBmp(c.fields);
    for (size_t n = 0; n + 1 < file.size(); ++n) {
      Picture picture;
      const DecodeStatus status = DecodePicture({file.data(), n}, &picture);
      // A file cut inside the last row's padding is still whole.
      if (status == DecodeStatus::kOk) {
        EXPECT_GT(n, file.size() - 4) << c.name << " at " << n;
      }
    }
  }
}

}  // namespace

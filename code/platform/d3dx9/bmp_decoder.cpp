// Windows bitmaps: the file header, then a BITMAPCOREHEADER (12 bytes), BITMAPINFOHEADER (40),
// its V2/V3 extensions (52, 56), BITMAPV4HEADER (108) or BITMAPV5HEADER (124); a colour table;
// pixel rows padded to 32 bits, bottom-up unless the height is negative. Every size and offset is
// checked against the file before it is used.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bmp_format.h"

namespace d3dx9 {
namespace {

using bmp::Channel;
using bmp::Layout;
using bmp::U16;
using bmp::U32;

constexpr size_t kFileHeaderSize = 14;

bool MakeChannel(uint32_t mask, uint32_t bit_count, Channel* out) {
  *out = Channel{};
  if (mask == 0) return true;
  if (bit_count < 32 && (mask >> bit_count) != 0) return false;
  const uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
  const uint32_t field = mask >> shift;
  if ((field & (field + 1)) != 0) return false;  // not one run of bits
  out->mask = mask;
  out->shift = shift;
  out->max = field;
  return true;
}

uint32_t Expand(const Channel& c, uint32_t value) {
  if (c.max == 0) return 0;
  const uint64_t v = (value & c.mask) >> c.shift;
  return static_cast<uint32_t>((v * 255 + c.max / 2) / c.max);
}

SourceLayout LayoutOf(const Layout& l) {
  if (l.bit_count <= 8) return SourceLayout::kPalette8;
  if (l.bit_count == 24) return SourceLayout::kR8G8B8;
  const bool alpha = l.alpha.max != 0;
  if (l.bit_count == 32) return alpha ? SourceLayout::kA8R8G8B8 : SourceLayout::kX8R8G8B8;
  if (alpha) return l.alpha.max == 1 ? SourceLayout::kA1R5G5B5 : SourceLayout::kA4R4G4B4;
  return l.green.max == 63 ? SourceLayout::kR5G6B5 : SourceLayout::kX1R5G5B5;
}

// Reads and checks everything up to the pixel data.
DecodeStatus ReadLayout(std::span<const uint8_t> d, const DecodeLimits& limits, Layout* l) {
  if (d.size() < kFileHeaderSize + 4) return DecodeStatus::kInvalidData;
  const uint32_t pixel_offset = U32(d, 10);
  const uint32_t header_size = U32(d, kFileHeaderSize);
  const size_t h = kFileHeaderSize;  // where the info header starts
  bool core = false;
  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t colors_used = 0;
  uint32_t image_size = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t table_start = h + header_size;

  if (header_size == 12) {
    if (d.size() < h + 12) return DecodeStatus::kInvalidData;
    core = true;
    width = U16(d, h + 4);
    height = U16(d, h + 6);
    planes = U16(d, h + 8);
    l->bit_count = U16(d, h + 10);
    l->compression = bmp::kBiRgb;
  } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
             header_size == 124) {
    if (d.size() < h + header_size) return DecodeStatus::kInvalidData;
    width = static_cast<int32_t>(U32(d, h + 4));
    height = static_cast<int32_t>(U32(d, h + 8));
    planes = U16(d, h + 12);
    l->bit_count = U16(d, h + 14);
    l->compression = U32(d, h + 16);
    image_size = U32(d, h + 20);
    colors_used = U32(d, h + 32);
    const bool bitfields =
        l->compression == bmp::kBiBitfields || l->compression == bmp::kBiAlphaBitfields;
    if (header_size >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = U32(d, h + 40 + 4 * i);
      if (header_size >= 56) masks[3] = U32(d, h + 52);
    } else if (bitfields) {
      // A plain info header keeps its masks right after it.
      const size_t count = l->compression == bmp::kBiAlphaBitfields ? 4 : 3;
      if (d.size() < table_start + 4 * count) return DecodeStatus::kInvalidData;
      for (size_t i = 0; i < count; ++i) masks[i] = U32(d, table_start + 4 * i);
      table_start += 4 * count;
    }
  } else {
    return DecodeStatus::kInvalidData;
  }

  if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) {
    return DecodeStatus::kInvalidData;
  }
  l->top_down = height < 0;
  l->width = static_cast<uint32_t>(width);
  l->height = static_cast<uint32_t>(std::abs(height));
  if (!WithinLimits(l->width, l->height, limits)) return DecodeStatus::kTooLarge;

  const uint32_t bits = l->bit_count;
  switch (l->compression) {
    case bmp::kBiRgb:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return DecodeStatus::kInvalidData;
      }
      if (core && bits != 1 && bits != 4 && bits != 8 && bits != 24) return DecodeStatus::kInvalidData;
      break;
    case bmp::kBiRle8:
    case bmp::kBiRle4:
      // Compressed bitmaps are bottom-up by definition.
      if (bits != (l->compression == bmp::kBiRle8 ? 8u : 4u) || l->top_down) {
        return DecodeStatus::kInvalidData;
      }
      break;
    case bmp::kBiBitfields:
    case bmp::kBiAlphaBitfields:
      if (bits != 16 && bits != 32) return DecodeStatus::kInvalidData;
      break;
    default:  // JPEG or PNG inside a bitmap, and unknown methods
      return DecodeStatus::kInvalidData;
  }

  if (l->compression == bmp::kBiRgb && bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
    masks[3] = 0;
  } else if (l->compression == bmp::kBiRgb && bits == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
    masks[3] = 0;
  }
  if (bits == 16 || bits == 32) {
    if (!MakeChannel(masks[0], bits, &l->red) || !MakeChannel(masks[1], bits, &l->green) ||
        !MakeChannel(masks[2], bits, &l->blue) || !MakeChannel(masks[3], bits, &l->alpha)) {
      return DecodeStatus::kInvalidData;
    }
  }

  size_t table_end = table_start;
  if (bits <= 8) {
    const uint32_t capacity = 1u << bits;
    if (colors_used > capacity) return DecodeStatus::kInvalidData;
    l->palette_size = colors_used != 0 ? colors_used : capacity;
    const size_t entry = core ? 3 : 4;
    table_end = table_start + size_t{l->palette_size} * entry;
    if (table_end > d.size()) return DecodeStatus::kInvalidData;
    for (uint32_t i = 0; i < l->palette_size; ++i) {
      const size_t at = table_start + i * entry;
      l->palette[i] = 0xFF000000u | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 1]} << 8 | d[at];
    }
  }
  if (pixel_offset < table_end || pixel_offset >= d.size()) return DecodeStatus::kInvalidData;

  size_t end = d.size();
  if ((l->compression == bmp::kBiRle8 || l->compression == bmp::kBiRle4) && image_size != 0) {
    end = std::min<size_t>(end, size_t{pixel_offset} + image_size);
  }
  l->bits = d.subspan(pixel_offset, end - pixel_offset);
  return DecodeStatus::kOk;
}

uint64_t Stride(const Layout& l) { return (uint64_t{l.width} * l.bit_count + 31) / 32 * 4; }

// Checked before the pixels are allocated, so that a short file cannot claim a huge picture.
bool RowsFit(const Layout& l) {
  const uint64_t row_bytes = (uint64_t{l.width} * l.bit_count + 7) / 8;
  // The last row may go without its padding.
  return Stride(l) * (l.height - 1) + row_bytes <= l.bits.size();
}

// Blue, green, red triples: four pixels from three words where the row has them.
void Rgb24Row(const uint8_t* src, uint32_t* dst, uint64_t width) {
  uint64_t x = 0;
  for (; x + 4 <= width; x += 4, src += 12) {
    uint32_t w[3];
    std::memcpy(w, src, sizeof w);  // b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3
    dst[x] = 0xFF000000u | (w[0] & 0xFFFFFFu);
    dst[x + 1] = 0xFF000000u | w[0] >> 24 | (w[1] & 0xFFFFu) << 8;
    dst[x + 2] = 0xFF000000u | w[1] >> 16 | (w[2] & 0xFFu) << 16;
    dst[x + 3] = 0xFF000000u | w[2] >> 8;
  }
  for (; x < width; ++x, src += 3) {
    dst[x] = 0xFF000000u | uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
  }
}

// 32-bit pixels whose channels are the usual bytes: the words as they stand (made opaque
// without an alpha mask), which is what expanding each 8-bit field gives.
bool UsualBytes(const Layout& l) {
  return l.bit_count == 32 && l.red.mask == 0x00FF0000u && l.green.mask == 0x0000FF00u &&
         l.blue.mask == 0x000000FFu && (l.alpha.mask == 0 || l.alpha.mask == 0xFF000000u);
}

DecodeStatus DecodeRows(const Layout& l, std::span<uint32_t> pixels) {
  const uint64_t width = l.width;
  const uint64_t stride = Stride(l);
  const bool alpha = l.alpha.max != 0;
  const bool usual_bytes = UsualBytes(l);

  for (uint64_t row = 0; row < l.height; ++row) {
    const uint8_t* src = l.bits.data() + row * stride;
    const uint64_t y = l.top_down ? row : l.height - 1 - row;
    uint32_t* dst = pixels.data() + y * width;
    switch (l.bit_count) {
      case 1:
      case 4:
      case 8: {
        const uint32_t bits = l.bit_count;
        const uint32_t per_byte = 8 / bits;
        const uint32_t value_mask = (1u << bits) - 1;
        for (uint64_t x = 0; x < width; ++x) {
          const uint32_t byte = src[x / per_byte];
          const uint32_t shift = 8 - bits * (static_cast<uint32_t>(x % per_byte) + 1);
          dst[x] = bmp::PaletteColor(l, (byte >> shift) & value_mask);
        }
        break;
      }
      case 24:
        Rgb24Row(src, dst, width);
        break;
      default: {  // 16 and 32 bits through the channel masks
        if (usual_bytes) {
          const uint32_t opaque = alpha ? 0u : 0xFF000000u;
          for (uint64_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, src + 4 * x, sizeof v);
            dst[x] = v | opaque;
          }
          break;
        }
        for (uint64_t x = 0; x < width; ++x) {
          const uint32_t v = l.bit_count == 16 ? U16(l.bits, row * stride + 2 * x)
                                               : U32(l.bits, row * stride + 4 * x);
          const uint32_t a = alpha ? Expand(l.alpha, v) : 0xFF;
          dst[x] = a << 24 | Expand(l.red, v) << 16 | Expand(l.green, v) << 8 | Expand(l.blue, v);
        }
        break;
      }
    }
  }
  return DecodeStatus::kOk;
}

}  // namespace

bool IsBmp(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

DecodeStatus DecodeBmp(std::span<const uint8_t> data, const DecodeLimits& limits, Picture* out) {
  if (!IsBmp(data)) return DecodeStatus::kUnknownFormat;
  Layout layout;
  if (const DecodeStatus s = ReadLayout(data, limits, &layout); s != DecodeStatus::kOk) return s;

  const bool rle = layout.compression == bmp::kBiRle8 || layout.compression == bmp::kBiRle4;
  if (!rle && !RowsFit(layout)) return DecodeStatus::kInvalidData;
  Picture picture;
  picture.width = layout.width;
  picture.height = layout.height;
  picture.file = PictureFile::kBmp;
  picture.layout = LayoutOf(layout);
  picture.pixels.assign(size_t{layout.width} * layout.height, 0u);
  const DecodeStatus s = rle ? bmp::DecodeRle(layout, picture.pixels)
                             : DecodeRows(layout, picture.pixels);
  if (s != DecodeStatus::kOk) return s;
  if (rle) {
    picture.has_alpha = std::any_of(picture.pixels.begin(), picture.pixels.end(),
                                    [](uint32_t p) { return (p >> 24) == 0; });
  } else {
    picture.has_alpha = layout.alpha.max != 0;
  }
  *out = std::move(picture);
  return DecodeStatus::kOk;
}

}  // namespace d3dx9

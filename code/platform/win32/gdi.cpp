// The GDI subset that presenting needs: window DCs, stock objects, brushes, FillRect and
// StretchDIBits of 24- and 32-bit DIBs into a window's client area.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lent_rows.h"
#include "process_state.h"
#include "window_internals.h"

using namespace win32;

namespace {

constexpr LONG kMaxDibSide = 1 << 16;
static_assert(std::endian::native == std::endian::little, "a 32-bit DIB pixel is read as one word");

// The window a DC draws on; null with `ok` false for a dead DC, null with `ok` true for the
// screen (drawing there is accepted and goes nowhere).
Window* TargetOf(HDC dc, bool* ok) {
  const std::optional<HWND> owner = Process().gdi.WindowOf(dc);
  *ok = owner.has_value();
  if (!owner || *owner == nullptr) return nullptr;
  Window* w = Process().windows.Find(*owner);
  if (w == nullptr) *ok = false;
  return w;
}

struct DibLayout {
  int width = 0;
  int height = 0;  // positive
  bool top_down = false;
  int bytes_per_pixel = 0;
  std::int64_t stride = 0;
};

bool ReadLayout(const BITMAPINFO* info, UINT usage, DibLayout* out) {
  if (info == nullptr || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1) return false;
  if (h.biWidth <= 0 || h.biWidth > kMaxDibSide || h.biHeight == 0 ||
      h.biHeight < -kMaxDibSide || h.biHeight > kMaxDibSide) {
    return false;
  }
  if (h.biBitCount == 32 && h.biCompression == BI_BITFIELDS) {
    // Only the usual X8R8G8B8 masks.
    DWORD masks[3];
    std::memcpy(masks, info->bmiColors, sizeof(masks));
    if (masks[0] != 0x00FF0000u || masks[1] != 0x0000FF00u || masks[2] != 0x000000FFu) {
      return false;
    }
  } else if (h.biCompression != BI_RGB || (h.biBitCount != 32 && h.biBitCount != 24)) {
    return false;
  }
  out->width = h.biWidth;
  out->height = std::abs(h.biHeight);
  out->top_down = h.biHeight < 0;
  out->bytes_per_pixel = h.biBitCount / 8;
  out->stride = ((static_cast<std::int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  return true;
}

// Turns a signed extent into a start, a positive length and a mirror flag.
void Normalise(int* start, int* length, bool* mirrored) {
  if (*length < 0) {
    *start += *length;
    *length = -*length;
    *mirrored = !*mirrored;
  }
}


struct Stretch {
  int x_dest, y_dest, dest_width, dest_height;  // lengths positive
  int x_src, y_src, src_width, src_height;
  bool mirror_x, mirror_y;
};

// Nearest source pixel along one axis, sampled at the destination pixel's centre.
std::int64_t NearestSource(std::int64_t i, int src_length, int dest_length) {
  return ((2 * i + 1) * src_length) / (2 * std::int64_t{dest_length});
}

// Built twice, for AVX2 and for the baseline, the better chosen when the program loads (GCC on
// x86-64 outside sanitizer builds); the same bits either way.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(QUILLET_NO_TARGET_CLONES)
#define QUILLET_GDI_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILLET_GDI_CLONES
#endif

// Blue, green, red, unused: little-endian XRGB words made opaque. Every frame presents a
// whole back buffer through here, eight words a step (GCC at -O2 leaves the plain loop scalar;
// the baseline build does the eight in two halves).
typedef std::uint32_t Words8 __attribute__((vector_size(32)));
QUILLET_GDI_CLONES
void CopyOpaqueRow(const std::uint8_t* __restrict from, std::uint32_t* __restrict to, int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    Words8 v;
    std::memcpy(&v, from + std::size_t{4} * x, sizeof v);
    v |= 0xFF000000u;
    std::memcpy(to + x, &v, sizeof v);
  }
  for (; x < count; ++x) {
    std::uint32_t v;
    std::memcpy(&v, from + std::size_t{4} * x, 4);
    to[x] = v | 0xFF000000u;
  }
}

std::uint32_t ReadPixel(const std::uint8_t* p) {
  return 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The runner lent to this thread's StretchDIBits calls, if any.
thread_local const RowRunner* t_lent_rows = nullptr;

// A copy is worth spreading over lent threads from this many pixels.
constexpr std::int64_t kLentRowsMinimum = 1 << 16;

// What copying one destination row needs; rows are independent of one another.
struct RowCopy {
  const DibLayout& dib;
  const std::uint8_t* bits;
  Surface& s;
  const Stretch& r;
  int x0, x1;
  bool straight;
  int run_x0, run_x1;              // the columns a straight copy writes
  const std::int32_t* columns;     // otherwise each column's byte offset, -1 outside the DIB

  // The DIB row that destination row y reads, -1 when it lies outside the DIB.
  std::int64_t SourceRow(int y) const {
    std::int64_t j = y - r.y_dest;
    if (r.mirror_y) j = r.dest_height - 1 - j;
    const std::int64_t offset_y = NearestSource(j, r.src_height, r.dest_height);
    // A bottom-up DIB counts its rows, and the source rectangle, from the bottom.
    const std::int64_t row =
        dib.top_down ? r.y_src + offset_y : r.y_src + r.src_height - 1 - offset_y;
    return row >= 0 && row < dib.height ? row : -1;
  }

  void Copy(int y, std::int64_t row) const {
    std::uint32_t* out = s.pixels.data() + static_cast<std::ptrdiff_t>(y) * s.width;
    const std::uint8_t* line = bits + row * dib.stride;
    if (straight) {
      const std::uint8_t* p =
          line + (static_cast<std::int64_t>(r.x_src) - r.x_dest + run_x0) * dib.bytes_per_pixel;
      if (dib.bytes_per_pixel == 4) {
        CopyOpaqueRow(p, out + run_x0, run_x1 - run_x0);
      } else {
        for (int x = run_x0; x < run_x1; ++x, p += 3) out[x] = ReadPixel(p);
      }
    } else {
      for (int x = x0; x < x1; ++x) {
        const std::int32_t offset = columns[x - x0];
        if (offset >= 0) out[x] = ReadPixel(line + offset);
      }
    }
  }
};

// Nearest-neighbour copy of the source rectangle onto the destination rectangle, clipped to
// the surface; destination pixels whose source lies outside the DIB are left as they are.
// Every column's source is worked out once; a destination row whose source row is the one
// before it is a copy of that row. Without vertical stretching every row reads a row of its
// own, and a large copy goes to the threads lent for it.
void CopyStretched(const DibLayout& dib, const std::uint8_t* bits, Surface& s, const Stretch& r) {
  const int x0 = std::max(r.x_dest, 0);
  const int x1 = static_cast<int>(
      std::min<std::int64_t>(static_cast<std::int64_t>(r.x_dest) + r.dest_width, s.width));
  const int y0 = std::max(r.y_dest, 0);
  const int y1 = static_cast<int>(
      std::min<std::int64_t>(static_cast<std::int64_t>(r.y_dest) + r.dest_height, s.height));
  if (x0 >= x1 || y0 >= y1) return;

  // Byte offset of each destination column's source pixel within a row, -1 outside the DIB.
  // A 1:1 copy without mirroring reads one run of consecutive pixels instead.
  const bool straight = !r.mirror_x && r.src_width == r.dest_width;
  int run_x0 = x0, run_x1 = x1;
  thread_local std::vector<std::int32_t> columns;
  // A row may be copied from the one before only when that one wrote every column.
  bool every_column_inside = true;
  if (straight) {
    // column = x_src + (x - x_dest), kept inside [0, dib.width).
    const std::int64_t shift = static_cast<std::int64_t>(r.x_src) - r.x_dest;
    run_x0 = static_cast<int>(std::max<std::int64_t>(x0, -shift));
    run_x1 = static_cast<int>(std::min<std::int64_t>(x1, dib.width - shift));
    if (run_x0 >= run_x1) return;
  } else {
    columns.resize(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
      std::int64_t i = x - r.x_dest;
      if (r.mirror_x) i = r.dest_width - 1 - i;
      const std::int64_t column = r.x_src + NearestSource(i, r.src_width, r.dest_width);
      const bool inside = column >= 0 && column < dib.width;
      every_column_inside &= inside;
      columns[x - x0] = inside ? static_cast<std::int32_t>(column * dib.bytes_per_pixel) : -1;
    }
  }
  const RowCopy copy{dib, bits, s, r, x0, x1, straight, run_x0, run_x1, columns.data()};

  if (t_lent_rows != nullptr && r.src_height == r.dest_height &&
      static_cast<std::int64_t>(y1 - y0) * (x1 - x0) >= kLentRowsMinimum) {
    struct Job {
      const RowCopy& copy;
      int y0;
    } job{copy, y0};
    t_lent_rows->run(
        t_lent_rows->self, y1 - y0,
        [](void* context, int first, int last) {
          const Job& job = *static_cast<const Job*>(context);
          for (int y = job.y0 + first; y < job.y0 + last; ++y) {
            const std::int64_t row = job.copy.SourceRow(y);
            if (row >= 0) job.copy.Copy(y, row);
          }
        },
        &job);
    return;
  }

  std::int64_t previous_row = -1;
  const std::uint32_t* previous_out = nullptr;
  for (int y = y0; y < y1; ++y) {
    const std::int64_t row = copy.SourceRow(y);
    if (row < 0) continue;
    std::uint32_t* out = s.pixels.data() + static_cast<std::ptrdiff_t>(y) * s.width;
    if (row == previous_row && every_column_inside) {
      std::memcpy(out + run_x0, previous_out + run_x0, sizeof(std::uint32_t) * (run_x1 - run_x0));
    } else {
      copy.Copy(y, row);
    }
    previous_row = row;
    previous_out = out;
  }
}

}  // namespace

namespace win32 {

LendRows::LendRows(const RowRunner* runner) : previous_(t_lent_rows) { t_lent_rows = runner; }
LendRows::~LendRows() { t_lent_rows = previous_; }

}  // namespace win32

extern "C" {

HGDIOBJ WINAPI GetStockObject(int i) { return StockObjectHandle(i); }

HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return Process().gdi.CreateBrush(color); }

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  if (ho == nullptr) return FALSE;
  return Process().gdi.DeleteBrush(ho) ? TRUE : FALSE;
}

HDC WINAPI GetDC(HWND hWnd) {
  if (hWnd != nullptr && RequireWindow(hWnd) == nullptr) return nullptr;
  return Process().gdi.AcquireDc(hWnd);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  const std::optional<HWND> owner = Process().gdi.WindowOf(hDC);
  if (!owner || *owner != hWnd) return 0;
  return Process().gdi.ReleaseDc(hDC) ? 1 : 0;
}

HWND WINAPI WindowFromDC(HDC hDC) {
  const std::optional<HWND> owner = Process().gdi.WindowOf(hDC);
  return owner ? *owner : nullptr;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  if (!Process().gdi.WindowOf(hdc)) return 0;
  DisplayMode mode;
  if (!ActiveBackend().display_mode(&mode)) mode = DisplayMode{};
  switch (index) {
    case HORZRES: return mode.width;
    case VERTRES: return mode.height;
    case BITSPIXEL: return mode.bits_per_pixel;
    case PLANES: return 1;
    case VREFRESH: return mode.refresh_rate;
    default: return 0;
  }
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  bool ok = false;
  Window* w = TargetOf(hDC, &ok);
  const std::optional<Brush> brush = Process().gdi.Resolve(hbr);
  if (!ok || lprc == nullptr || !brush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (w == nullptr || brush->hollow) return 1;
  w->client.Fill(lprc->left, lprc->top, lprc->right, lprc->bottom, brush->argb);
  ShowClient(*w);
  return 1;
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                         int ySrc, int SrcWidth, int SrcHeight, const void* lpBits,
                         const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  bool ok = false;
  Window* w = TargetOf(hdc, &ok);
  DibLayout dib;
  if (!ok || lpBits == nullptr || rop != SRCCOPY || !ReadLayout(lpbmi, iUsage, &dib)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int lines = std::abs(SrcHeight);
  if (w == nullptr) return lines;

  bool mirror_x = false;
  bool mirror_y = false;
  Normalise(&xDest, &DestWidth, &mirror_x);
  Normalise(&yDest, &DestHeight, &mirror_y);
  Normalise(&xSrc, &SrcWidth, &mirror_x);
  Normalise(&ySrc, &SrcHeight, &mirror_y);
  if (DestWidth > 0 && DestHeight > 0 && SrcWidth > 0 && SrcHeight > 0) {
    CopyStretched(dib, static_cast<const std::uint8_t*>(lpBits), w->client,
                  Stretch{xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight,
                          mirror_x, mirror_y});
  }
  const int index = ++w->present_count;
  const HWND hwnd = w->handle;
  ShowClient(*w);
  {
    // The hook is not the lender's: what it presents is copied on this thread alone.
    LendRows none(nullptr);
    RunPresentHook(hwnd, index);
  }
  return lines;
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                             UINT StartScan, UINT cLines, const void* lpvBits,
                             const BITMAPINFO* lpbmi, UINT ColorUse) {
  // Only whole pictures (StartScan 0, every line) are supported: that is a 1:1 stretch.
  if (lpbmi == nullptr || StartScan != 0 ||
      cLines != static_cast<UINT>(std::abs(lpbmi->bmiHeader.biHeight))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return StretchDIBits(hdc, xDest, yDest, static_cast<int>(w), static_cast<int>(h), xSrc, ySrc,
                       static_cast<int>(w), static_cast<int>(h), lpvBits, lpbmi, ColorUse,
                       SRCCOPY);
}

}  // extern "C"

// Clearing and presenting.
#include "device_fixture.h"

#include <cmath>
#include <vector>

namespace d3d9_test {
namespace {

using d3d9::testing::ReadBackBuffer;

struct Expected {
  DWORD color;
  float depth;
};

// How many pixels of the 624x441 back buffer and its depth buffer differ from want(x, y)
// (depths by more than one D16 step).
template <typename Want>
int WrongPixels(IDirect3DDevice9* device, Want want) {
  const d3d9::testing::Pixels p = ReadBackBuffer(device);
  int w = 0, h = 0;
  const std::vector<float> z = d3d9::testing::ReadDepth(device, &w, &h);
  EXPECT_EQ(w, 624);
  if (w != 624) return -1;
  int wrong = 0;
  for (int y = 0; y < 441; ++y) {
    for (int x = 0; x < 624; ++x) {
      const Expected e = want(x, y);
      wrong += p.At(x, y) != e.color;
      wrong += std::abs(z[y * w + x] - e.depth) > 1.0f / 65535;
    }
  }
  return wrong;
}

TEST_F(DeviceTest, ClearWithRectanglesIsClippedToTheViewport) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            D3D_OK);
  D3DVIEWPORT9 vp{100, 50, 200, 100, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
  const D3DRECT rects[] = {{0, 0, 150, 80}, {290, 140, 700, 700}};
  ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  d3d9::testing::Pixels p = ReadBackBuffer(device_);
  EXPECT_EQ(p.At(0, 0), 0xFF000000u);       // outside the viewport
  EXPECT_EQ(p.At(100, 50), 0xFF336699u);    // first rectangle, inside
  EXPECT_EQ(p.At(149, 79), 0xFF336699u);
  EXPECT_EQ(p.At(150, 79), 0xFF000000u);    // right edge is exclusive
  EXPECT_EQ(p.At(99, 60), 0xFF000000u);
  EXPECT_EQ(p.At(290, 140), 0xFF336699u);   // second rectangle, clipped at the viewport
  EXPECT_EQ(p.At(299, 149), 0xFF336699u);
  EXPECT_EQ(p.At(300, 149), 0xFF000000u);
  EXPECT_EQ(p.At(299, 150), 0xFF000000u);

  // No rectangles: the whole viewport.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  p = ReadBackBuffer(device_);
  EXPECT_EQ(p.At(100, 50), 0xFFFFFFFFu);
  EXPECT_EQ(p.At(299, 149), 0xFFFFFFFFu);
  EXPECT_EQ(p.At(300, 150), 0xFF000000u);

  EXPECT_EQ(device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // D16
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0), D3DERR_INVALIDCALL);
  D3DVIEWPORT9 bad{600, 0, 100, 10, 0.0f, 1.0f};
  EXPECT_EQ(device_->SetViewport(&bad), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, LargeClearsOverBandsKeepTheirEdges) {
  // Big enough to be spread over the draw workers; the edges fall inside the workers' bands.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            D3D_OK);
  const RECT scissor{2, 7, 620, 430};
  ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
  const D3DRECT rects[] = {{3, 5, 600, 211}, {100, 200, 400, 437}, {500, 0, 501, 441}};
  ASSERT_EQ(device_->Clear(3, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 0.5f, 0),
            D3D_OK);
  EXPECT_EQ(WrongPixels(device_, [&](int x, int y) {
              bool in = false;
              for (const D3DRECT& r : rects) in |= x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
              in &= x >= scissor.left && x < scissor.right && y >= scissor.top && y < scissor.bottom;
              return in ? Expected{0xFF336699u, 0.5f} : Expected{0xFF000000u, 1.0f};
            }),
            0);
}

// A clear of the whole target and depth buffer, then what comes next: the cleared values must
// reach every pixel the draw does not write, whether the draw writes some, none (all off the
// target), or only inside a smaller viewport, and whether the pixels are copied out, or cleared
// again in part first.
TEST_F(DeviceTest, WholeClearsReachEveryPixelWhateverComesNext) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD color;
  };
  // Pixels 10..19 by 5..8 at depth 0.5, or nothing (the same rectangle far off the target).
  auto rect = [](float dx) {
    return std::vector<Vertex>{{9.5f + dx, 4.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                               {19.5f + dx, 4.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                               {9.5f + dx, 8.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                               {19.5f + dx, 8.5f, 0.5f, 1.0f, 0xFFFFFFFF}};
  };
  enum class Next { kDraw, kDrawNothing, kDrawInViewport, kClearAgain, kLock };
  for (Next next : {Next::kDraw, Next::kDrawNothing, Next::kDrawInViewport, Next::kClearAgain, Next::kLock}) {
    D3DVIEWPORT9 full{0, 0, 624, 441, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&full), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 0.75f, 0), D3D_OK);
    ReadBackBuffer(device_);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 0.25f, 0), D3D_OK);
    const bool draws = next == Next::kDraw || next == Next::kDrawInViewport;
    if (next == Next::kClearAgain) {
      const D3DRECT part{0, 0, 5, 5};
      ASSERT_EQ(device_->Clear(1, &part, D3DCLEAR_TARGET, 0xFF405060, 1.0f, 0), D3D_OK);
    } else if (next == Next::kLock) {
      IDirect3DSurface9* back = nullptr;
      IDirect3DSurface9* copy = nullptr;
      ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
      ASSERT_EQ(device_->CreateOffscreenPlainSurface(624, 441, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     &copy, nullptr),
                D3D_OK);
      ASSERT_EQ(device_->GetRenderTargetData(back, copy), D3D_OK);
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(copy->LockRect(&locked, nullptr, 0), D3D_OK);
      EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[624 * 441 - 1], 0xFF102030u);
      copy->UnlockRect();
      copy->Release();
      back->Release();
    } else {
      if (next == Next::kDrawInViewport) {
        D3DVIEWPORT9 part{8, 4, 16, 8, 0.0f, 1.0f};
        ASSERT_EQ(device_->SetViewport(&part), D3D_OK);
      }
      device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
      ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
      const std::vector<Vertex> v = rect(next == Next::kDrawNothing ? 2000.0f : 0.0f);
      device_->BeginScene();
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v.data(), sizeof(Vertex)), D3D_OK);
      device_->EndScene();
    }
    EXPECT_EQ(WrongPixels(device_, [&](int x, int y) {
                const bool drawn = draws && x >= 10 && x <= 19 && y >= 5 && y <= 8;
                const bool cleared_again = next == Next::kClearAgain && x < 5 && y < 5;
                const DWORD color = drawn ? 0xFFFFFFFFu : cleared_again ? 0xFF405060u : 0xFF102030u;
                return Expected{color, drawn ? 0.5f : 0.25f};
              }),
              0)
        << static_cast<int>(next);
  }
}

TEST_F(DeviceTest, ClearDepth) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  const D3DRECT rect{10, 10, 20, 20};
  ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
  int w = 0, h = 0;
  std::vector<float> z = d3d9::testing::ReadDepth(device_, &w, &h);
  ASSERT_EQ(w, 624);
  ASSERT_EQ(h, 441);
  EXPECT_EQ(z[0], 1.0f);
  EXPECT_NEAR(z[10 * w + 10], 0.25f, 1.0f / 65535);
  EXPECT_EQ(z[20 * w + 20], 1.0f);
}

TEST_F(DeviceTest, PresentStretchesTheBackBufferOverTheClientArea) {
  // Left half red, right half blue, a green top row.
  const D3DRECT left{0, 0, 312, 441};
  const D3DRECT right{312, 0, 624, 441};
  const D3DRECT top{0, 0, 624, 1};
  device_->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  device_->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  device_->Clear(1, &top, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(win32::headless::PresentCount(hwnd_), 1);
  win32::headless::Image image = win32::headless::ClientImage(hwnd_);
  ASSERT_EQ(image.width, 624);
  ASSERT_EQ(image.height, 441);
  auto at = [&](int x, int y) { return image.pixels[y * image.width + x] & 0xFFFFFF; };
  EXPECT_EQ(at(0, 0), 0x00FF00u);
  EXPECT_EQ(at(10, 200), 0xFF0000u);
  EXPECT_EQ(at(311, 440), 0xFF0000u);
  EXPECT_EQ(at(312, 440), 0x0000FFu);

  // After a resize the same back buffer is stretched over the new client area.
  win32::headless::Resize(hwnd_, 312, 882);
  PumpMessages();
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  image = win32::headless::ClientImage(hwnd_);
  ASSERT_EQ(image.width, 312);
  ASSERT_EQ(image.height, 882);
  EXPECT_EQ(at(0, 1), 0x00FF00u);     // the top row doubled
  EXPECT_EQ(at(0, 2), 0xFF0000u);
  EXPECT_EQ(at(155, 500), 0xFF0000u);
  EXPECT_EQ(at(156, 500), 0x0000FFu);
}

TEST_F(DeviceTest, PresentRectanglesAndOverride) {
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  const D3DRECT corner{0, 0, 10, 10};
  device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  HWND other = MakeWindow(216, 139);  // a client area of 200 by 100
  const RECT source{0, 0, 10, 10};
  const RECT dest{0, 0, 100, 50};
  ASSERT_EQ(device_->Present(&source, &dest, other, nullptr), D3D_OK);
  win32::headless::Image image = win32::headless::ClientImage(other);
  ASSERT_EQ(image.width, 200);
  EXPECT_EQ(image.pixels[49 * 200 + 99] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(win32::headless::PresentCount(hwnd_), 0);

  // A source rectangle away from the origin: rows count from the top of the back buffer.
  const D3DRECT bottom_right{614, 431, 624, 441};
  device_->Clear(1, &bottom_right, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  const RECT from{614, 431, 624, 441};
  const RECT to{100, 50, 200, 100};
  ASSERT_EQ(device_->Present(&from, &to, other, nullptr), D3D_OK);
  image = win32::headless::ClientImage(other);
  EXPECT_EQ(image.pixels[60 * 200 + 150] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(image.pixels[49 * 200 + 99] & 0xFFFFFF, 0x00FF00u);  // the first present stays
  DestroyWindow(other);
  EXPECT_EQ(device_->Present(nullptr, nullptr, other, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, PresentCopiesOneToOneRectanglesExactly) {
  // A colour per column and some rows across, written with alpha 0: presenting makes it opaque.
  auto paint = [&](DWORD seed) {
    for (LONG x = 0; x < 624; ++x) {
      const D3DRECT column{x, 0, x + 1, 441};
      device_->Clear(1, &column, D3DCLEAR_TARGET, (x * 2654435761u + seed) & 0x00FFFFFFu, 1.0f, 0);
    }
    for (LONG y = 3; y < 441; y += 7) {
      const D3DRECT row{0, y, 624, y + 1};
      device_->Clear(1, &row, D3DCLEAR_TARGET, (y * 40503u + seed) & 0x00FFFFFFu, 1.0f, 0);
    }
  };
  struct Case {
    RECT source;
    POINT to;
  };
  // Widths below, at and between vector lengths, at odd offsets on both sides.
  const Case cases[] = {
      {{0, 0, 624, 441}, {0, 0}},  {{3, 2, 16, 9}, {5, 1}},    {{1, 0, 612, 441}, {7, 0}},
      {{17, 5, 25, 30}, {0, 3}},   {{0, 0, 7, 441}, {600, 0}}, {{601, 400, 624, 441}, {11, 13}},
      {{9, 9, 10, 10}, {623, 440}}, {{2, 1, 623, 440}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source.left << "," << c.source.top << " to "
                                    << c.to.x << "," << c.to.y);
    paint(0x123456u);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const win32::headless::Image before = win32::headless::ClientImage(hwnd_);
    paint(0xABCDEFu);
    const d3d9::testing::Pixels back = ReadBackBuffer(device_);
    const LONG w = c.source.right - c.source.left, h = c.source.bottom - c.source.top;
    const RECT dest{c.to.x, c.to.y, c.to.x + w, c.to.y + h};
    ASSERT_EQ(device_->Present(&c.source, &dest, nullptr, nullptr), D3D_OK);
    const win32::headless::Image after = win32::headless::ClientImage(hwnd_);
    ASSERT_EQ(after.width, 624);
    int wrong = 0;
    for (int y = 0; y < 441; ++y) {
      for (int x = 0; x < 624; ++x) {
        const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
        const std::uint32_t want =
            inside ? back.At(x - c.to.x + c.source.left, y - c.to.y + c.source.top)
                   : before.pixels[y * 624 + x];
        wrong += after.pixels[y * 624 + x] != want;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(after.pixels[dest.top * 624 + dest.left] >> 24, 0xFFu);
  }

  // Stretched across, one to one down: every row still reads a row of its own.
  paint(0x5A5A5Au);
  const d3d9::testing::Pixels back = ReadBackBuffer(device_);
  win32::headless::Resize(hwnd_, 400, 441);
  PumpMessages();
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const win32::headless::Image narrow = win32::headless::ClientImage(hwnd_);
  ASSERT_EQ(narrow.width, 400);
  ASSERT_EQ(narrow.height, 441);
  int wrong = 0;
  for (int y = 0; y < 441; ++y) {
    for (int x = 0; x < 400; ++x) {
      wrong += narrow.pixels[y * 400 + x] != back.At((2 * x + 1) * 624 / 800, y);  // centres
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace d3d9_test

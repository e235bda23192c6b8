// Texture sampling: filters, addressing, mip levels and formats, directly and
// through texld* in a pixel program.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "d3d9/shader/sampler.h"
#include "d3d9/shader/sampler_vector.h"
#include "shader_test_util.h"

namespace d3d9::shader {
namespace {

using testing::Vec4;

// A texture with its levels; texel (x, y) of level 0 is ARGB(255, 60x, 60y, 10).
struct TestTexture {
  // The three members form a chain of pointers: levels point into the buffers of texels, and view
  // points into the buffer of levels. Returning a TestTexture by value keeps the chain intact,
  // because moving a vector hands over its heap buffer. A copy would still point at the storage of
  // the object it was copied from, so pass these by reference.
  std::vector<std::vector<uint32_t>> texels;
  std::vector<TextureLevel> levels;
  TextureView view;

  // Builds square levels from one word vector per level, largest first. The width halves from
  // level to level, so data for width 4 must hold 16, 4 and 1 texels in that order.
  TestTexture(TextureFormat format, std::vector<std::vector<uint32_t>> data, int width) {
    // The data moves into the member before any address is taken, so the level pointers refer to
    // storage that lives as long as the object.
    texels = std::move(data);
    for (auto& level : texels) {
      TextureLevel l;
      l.texels = reinterpret_cast<const std::byte*>(level.data());
      l.width = width;
      l.height = width;
      // The pitch is in bytes and assumes four bytes per texel. A wider format has to overwrite it
      // afterwards, as the float case in the Formats test does.
      l.row_pitch = width * 4;
      levels.push_back(l);
      // Halving stops at 1, so a level of width 1 is followed by another of width 1 and not by an
      // empty one.
      width = std::max(width / 2, 1);
    }
    view.format = format;
    // Taken only after the loop, since push_back may reallocate levels and move its elements.
    view.levels = levels.data();
    view.level_count = static_cast<int>(levels.size());
  }
};

// Each argument must lie in 0 to 255, as nothing is masked and a larger value would spill into the
// neighbouring channel. The cast comes before the shift so that an alpha of 255 does not shift
// into the sign bit of an int.
uint32_t Argb(int a, int r, int g, int b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Builds a single 4x4 level whose red gives the column and green the row, so a wrong texel shows
// which axis went astray. For the X8 format the stored alpha is 0, which makes a sampler that
// returned the stored byte differ from the alpha of 1 that Texel expects.
TestTexture Grid(TextureFormat format = TextureFormat::kA8R8G8B8) {
  std::vector<uint32_t> t(16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) t[y * 4 + x] = Argb(format == TextureFormat::kX8R8G8B8 ? 0 : 255, 60 * x, 60 * y, 10);
  return TestTexture(format, {t}, 4);
}

// The colour a sampler should return for texel (x, y) of Grid, in RGBA order. Texel (1, 2) is
// (60/255, 120/255, 10/255, 1). Alpha is 1 for both formats that Grid is used with.
Vec4 Texel(int x, int y) { return {60 * x / 255.0f, 60 * y / 255.0f, 10 / 255.0f, 1.0f}; }

// Blends each component linearly: t = 0 gives a and t = 1 gives b. Red and green at 0.25 give
// (0.75, 0.25, 0, 1). Nesting two calls inside a third gives the expected value of a bilinear
// sample.
Vec4 Mix(const Vec4& a, const Vec4& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,
          a[3] + (b[3] - a[3]) * t};
}

// Runs the lane interface for a single coordinate. The mask 1u enables lane 0 alone, so the
// outputs of the other lanes stay uninitialised and must not be read.
Vec4 SampleOne(const SamplerBinding& binding, float u, float v, float lod = 0.0f) {
  float us[kLanes] = {u}, vs[kLanes] = {v}, ws[kLanes] = {}, lods[kLanes] = {lod};
  float r[kLanes], g[kLanes], b[kLanes], a[kLanes];
  SampleLanes(binding, us, vs, ws, lods, 1u, r, g, b, a);
  return {r[0], g[0], b[0], a[0]};
}

// Compares all four channels and reports the whole vectors on a mismatch. The tolerance absorbs
// filter rounding, yet is far smaller than 1/255, about 0.0039, so a result one byte step off
// still fails.
void ExpectNear(const Vec4& got, const Vec4& want) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], want[c], 1e-5f) << "got " << testing::Show(got) << ", want " << testing::Show(want);
}

// On four texels, point sampling takes floor(u * 4) and then applies the address mode. Wrap turns
// 1.125 into 4.5, index 4, texel 0. Mirror turns -0.125 into index -1, texel 0, and 2.125 into
// index 8, one full period of eight, texel 0 again. Mirror once turns -0.375 into index -2, texel
// 1. Linear filtering starts from u * 4 - 0.5, so u = 0.25 lies halfway between texels 0 and 1.
TEST(SamplerTest, AddressModesAndFilters) {
  TestTexture tex = Grid();
  struct Case {
    const char* name;
    Filter filter;
    Address address;
    float u, v;
    Vec4 want;
  };
  // Written in RGBA order, while the state below packs the same four bytes as ARGB. The two must
  // be changed together.
  const Vec4 border{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f};
  const Case cases[] = {
      {"point at a texel centre", Filter::kPoint, Address::kWrap, 1.5f / 4, 2.5f / 4, Texel(1, 2)},
      {"point near an edge", Filter::kPoint, Address::kWrap, 0.99f, 0.01f, Texel(3, 0)},
      {"wrap past 1", Filter::kPoint, Address::kWrap, 1.125f, 0.125f, Texel(0, 0)},
      {"wrap below 0", Filter::kPoint, Address::kWrap, -0.125f, 0.125f, Texel(3, 0)},
      {"mirror below 0", Filter::kPoint, Address::kMirror, -0.125f, 0.125f, Texel(0, 0)},
      {"mirror past 1", Filter::kPoint, Address::kMirror, 1.125f, 0.125f, Texel(3, 0)},
      {"mirror past 2", Filter::kPoint, Address::kMirror, 2.125f, 0.125f, Texel(0, 0)},
      {"clamp", Filter::kPoint, Address::kClamp, -3.0f, 5.0f, Texel(0, 3)},
      {"border", Filter::kPoint, Address::kBorder, -0.125f, 0.5f, border},
      {"mirror once", Filter::kPoint, Address::kMirrorOnce, -0.375f, 0.125f, Texel(1, 0)},
      {"mirror once clamps", Filter::kPoint, Address::kMirrorOnce, -2.0f, 0.125f, Texel(3, 0)},
      {"linear at a centre", Filter::kLinear, Address::kClamp, 2.5f / 4, 1.5f / 4, Texel(2, 1)},
      {"linear between two", Filter::kLinear, Address::kClamp, 0.25f, 0.125f,
       Mix(Texel(0, 0), Texel(1, 0), 0.5f)},
      {"linear wraps across the edge", Filter::kLinear, Address::kWrap, 0.0f, 0.125f,
       Mix(Texel(3, 0), Texel(0, 0), 0.5f)},
      {"linear against the border", Filter::kLinear, Address::kBorder, 0.0f, 0.125f,
       Mix(border, Texel(0, 0), 0.5f)},
      {"linear in two directions", Filter::kLinear, Address::kClamp, 0.1875f, 0.25f,
       Mix(Mix(Texel(0, 0), Texel(1, 0), 0.25f), Mix(Texel(0, 1), Texel(1, 1), 0.25f), 0.5f)},
      {"huge coordinates", Filter::kPoint, Address::kClamp, 1e30f, -1e30f, Texel(3, 0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SamplerBinding b;
    b.texture = &tex.view;
    // Both filters are set alike, so the result does not depend on whether the sample counts as
    // minified or magnified.
    b.state.min_filter = b.state.mag_filter = k.filter;
    b.state.address_u = b.state.address_v = k.address;
    b.state.border_color = Argb(0x44, 0x11, 0x22, 0x33);
    ExpectNear(SampleOne(b, k.u, k.v), k.want);
  }
}

// Point sampling on a wrap axis reads texel floor(u * size) mod size, for
// any u whose floor lies within 32 bits, and texel 0 beyond them or for
// NaN: on 256 texels, u * 256 between 2^30 and 2^31 lands on texel 128 or
// 0. The same through 8-bit texels and through float texels.
TEST(SamplerTest, PointWrapTakesTheFloorOfAnyCoordinate) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Both arrays hold x/255 in blue for texel x, one as a byte and one as a float. Index x * 4 + 2
  // is the blue component, as the float format stores red first.
  std::vector<uint32_t> bytes(256);
  std::vector<float> floats(256 * 4);
  for (int x = 0; x < 256; ++x) {
    bytes[x] = Argb(255, 0, 0, x);
    floats[x * 4 + 2] = x / 255.0f;
  }
  // The initialisers run: texels, width, height, depth, row pitch in bytes, slice pitch. A float
  // texel takes 16 bytes against 4 here, hence the different pitch on the next level.
  TextureLevel level8{reinterpret_cast<const std::byte*>(bytes.data()), 256, 1, 1, 256 * 4, 0};
  TextureLevel level32{reinterpret_cast<const std::byte*>(floats.data()), 256, 1, 1, 256 * 16, 0};
  const TextureView views[] = {{TextureType::k2D, TextureFormat::kA8R8G8B8, &level8, 1},
                               {TextureType::k2D, TextureFormat::kA32B32G32R32F, &level32, 1}};
  // The factor 256 is exact in a float, so the landing texel can be worked out by hand.
  // 0x1.000002p22 * 256 is 2^30 + 128, which leaves 128 modulo 256. 0x1.fffffep22 * 256 is 2^31 -
  // 128, again texel 128. -2^23 * 256 is exactly -2^31, the lowest value that still fits. -1/512
  // gives -0.5, whose floor is -1, so texel 255.
  const struct {
    float u;
    int texel;
  } cases[] = {{-1.0f / 512, 255},      {0x1.000002p22f, 128}, {-0x1.000002p22f, 128},
               {0x1.fffffep22f, 128},   {0x1p22f, 0},          {-0x1p23f, 0},
               {-0x1.000002p23f, 0},    {0x1p23f, 0},          {1e10f, 0},
               {kNaN, 0},               {kInf, 0},             {-kInf, 0}};
  for (const TextureView& view : views) {
    SamplerBinding b;
    // The state keeps its defaults; the expected values hold only while these mean point sampling
    // with wrap.
    b.texture = &view;
    for (const auto& k : cases) {
      SCOPED_TRACE(::testing::Message() << "u " << k.u << " format " << int(view.format));
      // An exact comparison, unlike ExpectNear: both formats have to give the very float that x /
      // 255.0f gives.
      EXPECT_EQ(SampleOne(b, k.u, 0.5f)[2], k.texel / 255.0f);
    }
  }
}

TEST(SamplerTest, Formats) {
  // Grid stores alpha 0 for this format, so an expected alpha of 1 cannot come from the stored
  // byte.
  TestTexture x8 = Grid(TextureFormat::kX8R8G8B8);
  SamplerBinding b;
  b.texture = &x8.view;
  ExpectNear(SampleOne(b, 0.6f, 0.1f), Texel(2, 0));  // alpha reads 1

  std::vector<uint32_t> f(4 * 4);
  // The values lie partly outside 0 to 1, so clamping in the float path would fail the comparison.
  const float rgba[4] = {0.5f, -2.0f, 3.25f, 8.0f};
  std::memcpy(f.data(), rgba, sizeof(rgba));
  TestTexture f32(TextureFormat::kA32B32G32R32F, {f}, 1);
  // The constructor assumed four bytes for this one texel, but four floats take 16. The write
  // reaches the sampler because view.levels points at this same vector.
  f32.levels[0].row_pitch = 16;
  b.texture = &f32.view;
  ExpectNear(SampleOne(b, 0.5f, 0.5f), {0.5f, -2.0f, 3.25f, 8.0f});

  std::vector<uint32_t> r(1);
  const float red = 0.75f;
  std::memcpy(r.data(), &red, 4);
  // One float per texel matches the constructor's four-byte pitch, so nothing needs correcting
  // here. The three channels that the format lacks are expected to read 1.
  TestTexture r32(TextureFormat::kR32F, {r}, 1);
  b.texture = &r32.view;
  ExpectNear(SampleOne(b, 0.5f, 0.5f), {0.75f, 1, 1, 1});

  b.texture = nullptr;  // nothing bound reads opaque black
  ExpectNear(SampleOne(b, 0.5f, 0.5f), {0, 0, 0, 1});
}

// Level 0 red, level 1 green, level 2 blue.
TestTexture Mipped() {
  // Every level is a single colour, so the result depends only on the level chosen and the blend
  // between levels, and not on the coordinates.
  return TestTexture(TextureFormat::kA8R8G8B8,
                     {std::vector<uint32_t>(16, Argb(255, 255, 0, 0)),
                      std::vector<uint32_t>(4, Argb(255, 0, 255, 0)),
                      std::vector<uint32_t>(1, Argb(255, 0, 0, 255))},
                     4);
}

// Each case names the level by its colour. The bias is added to the lod, and max_mip_level is the
// most detailed level allowed: with a limit of 1, lod 0.4 still gives green while lod 2 passes
// through to blue. Without a mip filter the lod is ignored, but the limit still picks the base
// level, which is why the last case reads blue.
TEST(SamplerTest, MipLevels) {
  TestTexture tex = Mipped();
  const Vec4 red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  struct Case {
    const char* name;
    Filter mip;
    float lod, bias;
    int max_level;
    Vec4 want;
  };
  const Case cases[] = {
      {"no mip filter", Filter::kNone, 1.0f, 0, 0, red},
      {"point, lod 1", Filter::kPoint, 1.0f, 0, 0, green},
      {"point rounds", Filter::kPoint, 1.6f, 0, 0, blue},
      {"point past the last level", Filter::kPoint, 7.0f, 0, 0, blue},
      {"linear between levels", Filter::kLinear, 0.25f, 0, 0, Mix(red, green, 0.25f)},
      {"magnified", Filter::kLinear, -3.0f, 0, 0, red},
      {"bias", Filter::kPoint, 0.0f, 1.0f, 0, green},
      {"max mip level", Filter::kPoint, 0.0f, 0, 1, green},
      {"max mip level above the lod", Filter::kPoint, 0.4f, 0, 1, green},
      {"max mip level below the lod", Filter::kPoint, 2.0f, 0, 1, blue},
      {"max mip level without mips", Filter::kNone, 0.0f, 0, 2, blue},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SamplerBinding b;
    b.texture = &tex.view;
    b.state.mip_filter = k.mip;
    b.state.mip_lod_bias = k.bias;
    b.state.max_mip_level = k.max_level;
    ExpectNear(SampleOne(b, 0.3f, 0.3f, k.lod), k.want);
  }
}

// Checks how each texld form arrives at its level of detail. Since the levels are plain colours,
// the output colour reveals the level: red for 0, green for 1, blue for 2.
TEST(SamplerTest, TexldFormsInAPixelProgram) {
  TestTexture tex = Mipped();
  SamplerBinding binding;
  binding.texture = &tex.view;
  // Point mip filtering picks one whole level, so the expected colours are pure and need no
  // blending.
  binding.state.mip_filter = Filter::kPoint;
  Bindings bindings;
  bindings.samplers = &binding;
  bindings.sampler_count = 1;
  // Constant c0 holds 2 in w and 0 elsewhere. The texldd case uses c0.w as its x gradient and c0.x
  // as its y gradient: 2 * 4 texels is 8 texels per pixel, lod 3, which is held at the last level,
  // blue.
  const char* head = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndef c0, 0, 0, 0, 2\n";
  struct Case {
    const char* name;
    const char* code;
    float step;  // coordinate change per pixel inside each quad
    Vec4 coord;
    Vec4 want;
  };
  // With step 0.25 the quad moves one texel per pixel, lod 0, and texldb adds w = 2 to reach blue.
  // For texldp, step 0.5 divided by w = 2 is also one texel per pixel, so it reads red. The
  // swizzle case reads red from level 0 too: (1, 0, 0, 1) taken as yzwx is (0, 0, 1, 1), which
  // only happens to equal blue.
  const Case cases[] = {
      // Half a texture per pixel on a 4-texel level: 2 texels per pixel, lod 1.
      {"texld takes the lod from the quad", "texld r0, v0, s0", 0.5f, {0.1f, 0.1f, 0, 1}, {0, 1, 0, 1}},
      {"texld magnified", "texld r0, v0, s0", 0.0f, {0.1f, 0.1f, 0, 1}, {1, 0, 0, 1}},
      {"texldb adds w", "texldb r0, v0, s0", 0.25f, {0.1f, 0.1f, 0, 2}, {0, 0, 1, 1}},
      {"texldl takes w", "texldl r0, v0, s0", 0.5f, {0.1f, 0.1f, 0, 2}, {0, 0, 1, 1}},
      {"texldp divides by w", "texldp r0, v0, s0", 0.5f, {0.1f, 0.1f, 0, 2}, {1, 0, 0, 1}},
      {"texldd takes gradients", "texldd r0, v0, s0, c0.w, c0.x", 0.0f, {0.1f, 0.1f, 0, 1}, {0, 0, 1, 1}},
      {"sampler swizzle", "texld r0, v0, s0.yzwx", 0.0f, {0.1f, 0.1f, 0, 1}, {0, 0, 1, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto program = testing::Build(std::string(head) + k.code + "\nmov oC0, r0\n");
    // A program that did not build ends this case alone; the remaining cases still run.
    if (!program) continue;
    ExecutorContext ctx;
    for (int lane = 0; lane < kLanes; ++lane) {
      // Four consecutive lanes form a 2x2 quad: the low bit of the lane number is the x position
      // and the next bit the y position. Lane 3 is thus offset by step in both directions. These
      // differences within a quad are what texld derives its lod from.
      float dx = static_cast<float>(lane % 2) * k.step, dy = static_cast<float>((lane / 2) % 2) * k.step;
      testing::SetLane(ctx, slot::kInput, lane, {k.coord[0] + dx, k.coord[1] + dy, k.coord[2], k.coord[3]});
    }
    ctx.Run(*program, bindings, kAllLanes);
    // The first and the last lane are checked. They hold different coordinates when step is not
    // zero, but plain-coloured levels make the expected value the same.
    ExpectNear(testing::GetLane(ctx, slot::kColorOut, 0), k.want);
    ExpectNear(testing::GetLane(ctx, slot::kColorOut, 31), k.want);
  }
}

// Each direction has one component of magnitude 1 and two small ones, so the major axis is
// unambiguous. The order of dirs fixes the face numbering: +x, -x, +y, -y, +z, -z.
TEST(SamplerTest, CubeFacesFollowTheMajorAxis) {
  // Face f is a 1x1 texel of colour f.
  std::vector<uint32_t> faces[6];
  // A cube stores its faces as consecutive entries, one per face here, as there is a single mip
  // level.
  std::vector<TextureLevel> levels(6);
  for (int f = 0; f < 6; ++f) {
    // Red steps by 40 from face to face, up to 200, so every wrong face gives a clearly different
    // value.
    faces[f] = {Argb(255, f * 40, 0, 0)};
    levels[f].texels = reinterpret_cast<const std::byte*>(faces[f].data());
    levels[f].width = levels[f].height = 1;
    levels[f].row_pitch = 4;
  }
  TextureView view;
  view.type = TextureType::kCube;
  view.format = TextureFormat::kA8R8G8B8;
  view.levels = levels.data();
  // Counts the mip levels of one face, not the entries of the array, which number six.
  view.level_count = 1;
  SamplerBinding b;
  b.texture = &view;
  const float dirs[6][3] = {{1, 0.2f, 0.1f}, {-1, 0.2f, 0.1f}, {0.1f, 1, 0.2f},
                            {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1}, {0.1f, 0.2f, -1}};
  for (int f = 0; f < 6; ++f) {
    float u[kLanes] = {dirs[f][0]}, v[kLanes] = {dirs[f][1]}, w[kLanes] = {dirs[f][2]}, lod[kLanes] = {};
    float r[kLanes], g[kLanes], bl[kLanes], a[kLanes];
    SampleLanes(b, u, v, w, lod, 1u, r, g, bl, a);
    EXPECT_NEAR(r[0], f * 40 / 255.0f, 1e-6f) << "face " << f;
  }
}

}  // namespace
}  // namespace d3d9::shader

namespace d3d9::shader {
namespace {

TEST(SamplerTest, VolumeTexturesFilterInThreeDimensions) {
  // 2x2x2 texels, red = 10 * (x + 2y + 4z).
  std::vector<uint32_t> texels(8);
  // The index i equals x + 2y + 4z, so the texels lie row by row and then slice by slice.
  for (int i = 0; i < 8; ++i) texels[i] = 0xFF000000u | (uint32_t(10 * i) << 16);
  TextureLevel level;
  level.texels = reinterpret_cast<const std::byte*>(texels.data());
  level.width = level.height = level.depth = 2;
  // Two texels of four bytes make a row of 8 bytes, and two rows make a slice of 16.
  level.row_pitch = 8;
  level.slice_pitch = 16;
  TextureView view;
  view.type = TextureType::kVolume;
  view.format = TextureFormat::kA8R8G8B8;
  view.levels = &level;
  view.level_count = 1;
  SamplerBinding b;
  b.texture = &view;
  // All three axes clamp, the w axis included, since a volume is addressed in depth as well.
  b.state.address_u = b.state.address_v = b.state.address_w = Address::kClamp;
  // Lane 0 sits on a texel centre: 0.25 * 2 is 0.5, index 0, and 0.75 * 2 is 1.5, index 1, so it
  // reads i = 4, red 40. Lane 1 sits at the centre of the volume, where each of the eight texels
  // weighs 1/8: 10 * (0 + 1 + ... + 7) / 8 is 35.
  float u[kLanes] = {0.25f, 0.5f}, v[kLanes] = {0.25f, 0.5f}, w[kLanes] = {0.75f, 0.5f}, lod[kLanes] = {};
  float r[kLanes], g[kLanes], bl[kLanes], a[kLanes];
  SampleLanes(b, u, v, w, lod, 0b11u, r, g, bl, a);
  EXPECT_NEAR(r[0], 40 / 255.0f, 1e-6f);  // texel (0, 0, 1)
  // The first call ran with the default filter. Lane 1 lies on a texel boundary there, so it is
  // only checked after this switch to linear.
  b.state.min_filter = b.state.mag_filter = Filter::kLinear;
  SampleLanes(b, u, v, w, lod, 0b11u, r, g, bl, a);
  EXPECT_NEAR(r[1], 35 / 255.0f, 1e-5f);  // the mean of all eight
}

}  // namespace
}  // namespace d3d9::shader

namespace d3d9::shader {
namespace {

// The 8-bit fast paths against the general path on the same texels stored as
// floats: every filter, address mode and level of detail gives the same bits.
TEST(SamplerTest, FastPathsMatchTheGeneralPath) {
  // A fixed seed repeats the same rounds on each run, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 rng(7);
  std::vector<std::vector<uint32_t>> bytes, floats;
  std::vector<TextureLevel> levels8, levels32;
  for (int size = 8; size >= 1; size /= 2) {
    // The float copy is held as raw words, four per texel, and filled through memcpy.
    std::vector<uint32_t> b(size * size), f(size * size * 4);
    for (int i = 0; i < size * size; ++i) {
      b[i] = rng();
      // The float texel is stored in RGBA order, while the packed word has alpha on top and blue
      // at the bottom. Dividing by 255.0f here is what the 8-bit path has to reproduce exactly.
      const float rgba[4] = {((b[i] >> 16) & 0xFF) / 255.0f, ((b[i] >> 8) & 0xFF) / 255.0f,
                             (b[i] & 0xFF) / 255.0f, (b[i] >> 24) / 255.0f};
      std::memcpy(&f[i * 4], rgba, 16);
    }
    bytes.push_back(std::move(b));
    floats.push_back(std::move(f));
  }
  for (size_t l = 0; l < bytes.size(); ++l) {
    // Repeats the sizes of the loop above: 8, 4, 2, 1 for levels 0 to 3.
    int size = 8 >> l;
    levels8.push_back({reinterpret_cast<const std::byte*>(bytes[l].data()), size, size, 1, size * 4, 0});
    levels32.push_back({reinterpret_cast<const std::byte*>(floats[l].data()), size, size, 1, size * 16, 0});
  }
  TextureView view8{TextureType::k2D, TextureFormat::kA8R8G8B8, levels8.data(), 4};
  TextureView view32{TextureType::k2D, TextureFormat::kA32B32G32R32F, levels32.data(), 4};
  std::uniform_real_distribution<float> coord(-1.5f, 2.5f), lods(-2.0f, 5.0f);
  const Filter filters[] = {Filter::kNone, Filter::kPoint, Filter::kLinear};
  for (int round = 0; round < 300; ++round) {
    SamplerBinding a, b;
    // The index starts at 1 to leave out kNone, which is used for the mip filter only.
    a.state.min_filter = filters[1 + rng() % 2];
    a.state.mag_filter = filters[1 + rng() % 2];
    a.state.mip_filter = filters[rng() % 3];
    // Address values start at 1, so the cast yields 1 to 5 and never 0.
    a.state.address_u = static_cast<Address>(1 + rng() % 5);
    a.state.address_v = static_cast<Address>(1 + rng() % 5);
    a.state.border_color = rng();
    // Between 0 and 3, so the limit names an existing level of the four-level chain.
    a.state.max_mip_level = static_cast<int>(rng() % 4);
    // Gives a bias of -0.5, 0 or 0.5.
    a.state.mip_lod_bias = (rng() % 3) * 0.5f - 0.5f;
    // Both bindings share one state and differ only in the texture, so any difference in output
    // comes from the path taken for the format.
    b.state = a.state;
    a.texture = &view8;
    b.texture = &view32;
    float u[kLanes], v[kLanes], lod[kLanes];
    for (int i = 0; i < kLanes; ++i) {
      u[i] = coord(rng);
      v[i] = coord(rng);
      lod[i] = lods(rng);
    }
    // Coordinates the conversions must keep in range, in a few lanes.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, -0.0f,
                         std::numeric_limits<float>::infinity(), 0x1p-149f};
    // The same lane may be picked twice, so between one and three lanes end up with an odd value,
    // in u, in v or in both.
    for (int k = 0; k < 3; ++k) {
      const int lane = static_cast<int>(rng() % kLanes);
      (rng() % 2 ? u : v)[lane] = odd[rng() % std::size(odd)];
    }
    // When the state does not depend on a level of detail, the lod pointer is null, which also
    // exercises the call without one. The lods are drawn anyway, so the random sequence does not
    // depend on the state.
    const float* lod_in = NeedsLod(a) ? lod : nullptr;
    float fast[4][kLanes], slow[4][kLanes];
    SampleLanes(a, u, v, nullptr, lod_in, kAllLanes, fast[0], fast[1], fast[2], fast[3]);
    SampleLanes(b, u, v, nullptr, lod_in, kAllLanes, slow[0], slow[1], slow[2], slow[3]);
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < kLanes; ++i)
        ASSERT_EQ(fast[c][i], slow[c][i]) << "round " << round << " lane " << i << " channel " << c;
  }
}

}  // namespace
}  // namespace d3d9::shader

namespace d3d9::shader {
namespace {

// Every byte reads as itself divided by 255, in each channel, on the vector
// path and the lane loops alike (point and linear at texel centres, the
// mipped path through a level of detail).
TEST(SamplerTest, EveryByteReadsAsItsDivisionBy255) {
  std::vector<uint32_t> texels(256);
  // Each channel runs through all 256 byte values once, in a different arrangement: texel 0 has
  // alpha 0, red 255, green 0 and blue 0x5A. Mixed-up channels therefore show as wrong values.
  for (uint32_t i = 0; i < 256; ++i) texels[i] = i << 24 | (255 - i) << 16 | i << 8 | (i ^ 0x5A);
  // Level 1 is all zero, so reading it by mistake would not match the bytes of level 0.
  std::vector<uint32_t> small(64, 0);
  TextureLevel levels[2] = {{reinterpret_cast<const std::byte*>(texels.data()), 16, 16, 1, 64, 0},
                            {reinterpret_cast<const std::byte*>(small.data()), 8, 8, 1, 32, 0}};
  TextureView view{TextureType::k2D, TextureFormat::kA8R8G8B8, levels, 2};
  struct Case {
    const char* name;
    Filter filter;
    Filter mip;
    Address address;
  };
  const Case cases[] = {
      {"point, wrap", Filter::kPoint, Filter::kNone, Address::kWrap},
      {"linear, clamp", Filter::kLinear, Filter::kNone, Address::kClamp},
      {"point, mirror (lane loop)", Filter::kPoint, Filter::kNone, Address::kMirror},
      {"linear, mipped", Filter::kLinear, Filter::kPoint, Address::kWrap},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SamplerBinding b;
    b.texture = &view;
    b.state.min_filter = b.state.mag_filter = k.filter;
    b.state.mip_filter = k.mip;
    b.state.address_u = b.state.address_v = k.address;
    // The 256 texels are covered in consecutive blocks of kLanes, each texel exactly once.
    for (int first = 0; first < 256; first += kLanes) {
      float u[kLanes], v[kLanes], lod[kLanes], out[4][kLanes];
      for (int i = 0; i < kLanes; ++i) {
        // Index 17 is column 1, row 1, giving u = v = 1.5 / 16. Sixteenths are exact in a float,
        // so linear filtering gets a weight of exactly 0 for the neighbours and must return the
        // plain texel.
        u[i] = ((first + i) % 16 + 0.5f) / 16;
        v[i] = ((first + i) / 16 + 0.5f) / 16;
        lod[i] = -1.0f;  // magnified: level 0
      }
      SampleLanes(b, u, v, nullptr, lod, kAllLanes, out[0], out[1], out[2], out[3]);
      for (int i = 0; i < kLanes; ++i) {
        const uint32_t t = texels[first + i];
        // Reordered to red, green, blue, alpha, to match the order of the output arrays.
        const uint32_t bytes[4] = {(t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF, t >> 24};
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(out[c][i], static_cast<float>(bytes[c]) / 255.0f) << "byte " << bytes[c];
      }
    }
  }
}

// The vector paths (point and linear on 2D 8-bit levels, clamp or wrap on a
// power of two) against the lane loop on the same texels stored as floats,
// over the coordinates where they could part: edges, half-texel positions,
// negative, huge, NaN and infinite values; and the states that must fall
// back to the lane loop.
TEST(SamplerTest, VectorPathsMatchTheLaneLoopAtTheEdges) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    TextureFormat format;
    int width, height, pitch;  // pitch in texels
    Filter filter;
    Address address_u, address_v;
    bool vector;  // whether SampleLanesFast takes it
  };
  const Case cases[] = {
      {"point, wrap, 256x256", TextureFormat::kA8R8G8B8, 256, 256, 256, Filter::kPoint,
       Address::kWrap, Address::kWrap, true},
      {"point, wrap, X8", TextureFormat::kX8R8G8B8, 8, 8, 8, Filter::kPoint, Address::kWrap,
       Address::kWrap, true},
      {"linear, wrap, 8x4", TextureFormat::kA8R8G8B8, 8, 4, 8, Filter::kLinear, Address::kWrap,
       Address::kWrap, true},
      {"linear, wrap, X8", TextureFormat::kX8R8G8B8, 4, 8, 4, Filter::kLinear, Address::kWrap,
       Address::kWrap, true},
      {"point, clamp, odd size", TextureFormat::kA8R8G8B8, 5, 3, 5, Filter::kPoint,
       Address::kClamp, Address::kClamp, true},
      {"linear, clamp, odd size, wide pitch", TextureFormat::kX8R8G8B8, 7, 5, 9, Filter::kLinear,
       Address::kClamp, Address::kClamp, true},
      {"linear, wrap u, clamp v", TextureFormat::kA8R8G8B8, 16, 3, 16, Filter::kLinear,
       Address::kWrap, Address::kClamp, true},
      {"point, 1x1", TextureFormat::kA8R8G8B8, 1, 1, 1, Filter::kPoint, Address::kWrap,
       Address::kClamp, true},
      {"linear, 1x1", TextureFormat::kX8R8G8B8, 1, 1, 1, Filter::kLinear, Address::kClamp,
       Address::kWrap, true},
      {"wrap on an odd size falls back", TextureFormat::kA8R8G8B8, 6, 4, 6, Filter::kLinear,
       Address::kWrap, Address::kWrap, false},
      {"point, wrap on an odd size falls back", TextureFormat::kX8R8G8B8, 6, 4, 6, Filter::kPoint,
       Address::kWrap, Address::kClamp, false},
      {"linear, border", TextureFormat::kA8R8G8B8, 4, 4, 4, Filter::kLinear, Address::kBorder,
       Address::kBorder, true},
      {"linear, border, X8, odd size", TextureFormat::kX8R8G8B8, 5, 3, 6, Filter::kLinear,
       Address::kBorder, Address::kClamp, true},
      {"point, border, X8", TextureFormat::kX8R8G8B8, 4, 4, 4, Filter::kPoint, Address::kBorder,
       Address::kWrap, true},
      {"point, mirror", TextureFormat::kA8R8G8B8, 8, 8, 8, Filter::kPoint, Address::kMirror,
       Address::kWrap, true},
      {"linear, mirror and border", TextureFormat::kA8R8G8B8, 4, 16, 4, Filter::kLinear,
       Address::kMirror, Address::kBorder, true},
      {"linear, mirror once, odd size", TextureFormat::kA8R8G8B8, 7, 5, 7, Filter::kLinear,
       Address::kClamp, Address::kMirrorOnce, true},
      {"point, mirror once", TextureFormat::kX8R8G8B8, 8, 2, 8, Filter::kPoint,
       Address::kMirrorOnce, Address::kMirror, true},
      {"mirror on an odd size falls back", TextureFormat::kA8R8G8B8, 6, 4, 6, Filter::kLinear,
       Address::kMirror, Address::kClamp, false},
  };
  // Per lane; sizes scale these, so each case sees its own edges.
  const float unusual[] = {0.0f,  -0.0f, 1.0f,  -1e-7f, 1 + 1e-7f, 0.5f,   -0.75f, -3.2f, 2.5f,
                           1e10f, -1e10f, kNaN, kInf,   -kInf,     0x1p-149f, 0x1.8p31f,
                           -0x1.8p31f, 0x1p30f, 0x1.000002p30f,
                           // times 256: between 2^30 and 2^31, where the clamp matters
                           0x1.8p22f, -0x1.8p22f, 0x1.000002p22f,
                           // times 256: either side of 2^31 and -2^31
                           0x1.fffffep22f, 0x1p23f, -0x1p23f, -0x1.000002p23f};
  // One generator serves all the cases, so the texels of a case depend on the cases before it;
  // reordering the table changes them.
  std::mt19937 rng(11);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Sized by the pitch, so rows may be wider than the texture. The padding stays zero, and code
    // that steps by width instead of pitch would read the wrong texels.
    std::vector<uint32_t> bytes(k.pitch * k.height);
    std::vector<float> floats(k.width * k.height * 4);
    for (int y = 0; y < k.height; ++y) {
      for (int x = 0; x < k.width; ++x) {
        const uint32_t t = rng();
        bytes[y * k.pitch + x] = t;
        // For X8 the random top byte stays in the 8-bit texel but the float copy holds alpha 1, so
        // the comparison also checks that the stored byte is ignored.
        const float rgba[4] = {((t >> 16) & 0xFF) / 255.0f, ((t >> 8) & 0xFF) / 255.0f,
                               (t & 0xFF) / 255.0f,
                               k.format == TextureFormat::kX8R8G8B8 ? 1.0f : (t >> 24) / 255.0f};
        std::memcpy(&floats[(y * k.width + x) * 4], rgba, 16);
      }
    }
    TextureLevel level8{reinterpret_cast<const std::byte*>(bytes.data()), k.width, k.height, 1,
                        k.pitch * 4, 0};
    // The float copy is packed tightly, with 16 bytes per texel and no padding, even where the
    // 8-bit level has some.
    TextureLevel level32{reinterpret_cast<const std::byte*>(floats.data()), k.width, k.height, 1,
                         k.width * 16, 0};
    TextureView view8{TextureType::k2D, k.format, &level8, 1};
    TextureView view32{TextureType::k2D, TextureFormat::kA32B32G32R32F, &level32, 1};
    SamplerBinding fast, slow;
    fast.state.min_filter = fast.state.mag_filter = k.filter;
    fast.state.address_u = k.address_u;
    fast.state.address_v = k.address_v;
    // Each channel has a different value, so a border colour with swapped channels is caught.
    fast.state.border_color = 0x80402010u;
    slow.state = fast.state;
    fast.texture = &view8;
    slow.texture = &view32;
    // The plan worked out once, as the device does for each draw, takes the
    // same path as the one worked out on every call.
    SamplerBinding planned = fast;
    // Planned after both the state and the texture are set on the copied binding, while fast
    // itself stays without a plan for the comparison below.
    PlanSampling(planned);
    // Every unusual value against every other, then half-texel positions
    // and their neighbours, 32 lanes at a time.
    std::vector<std::pair<float, float>> coords;
    for (float a : unusual)
      for (float b : unusual) coords.emplace_back(a, b);
    // Steps by half a texel from just below -1 to just above 2: with width 8, i = 1 is the centre
    // of texel 0 and i = 2 the edge between texels 0 and 1. The remainder gives v a different
    // period, so the pairs vary, and it keeps the sign of i, so v goes negative too.
    for (int i = -2 * k.width - 1; i <= 4 * k.width + 1; ++i) {
      const float s = i / (2.0f * k.width);
      const float t = (i % (2 * k.height + 3)) / (2.0f * k.height);
      coords.emplace_back(s, t);
      // The closest floats below s and above t, where a floor or a blend weight is most likely to
      // round differently between the two paths.
      coords.emplace_back(std::nextafter(s, -kInf), std::nextafter(t, kInf));
    }
    while (coords.size() % kLanes != 0) coords.emplace_back(0.25f, 0.75f);
    // The list was padded to a multiple of kLanes, so each block is full and no index runs past
    // the end.
    for (size_t first = 0; first < coords.size(); first += kLanes) {
      float u[kLanes], v[kLanes], got[4][kLanes], want[4][kLanes];
      for (int i = 0; i < kLanes; ++i) std::tie(u[i], v[i]) = coords[first + i];
      // The return value tells whether the vector path handled the block. If it is false, the
      // results in got are not used, and SampleLanes fills them below.
      const bool took = SampleLanesFast(fast, u, v, got[0], got[1], got[2], got[3]);
      float again[4][kLanes];
      ASSERT_EQ(SampleLanesFast(planned, u, v, again[0], again[1], again[2], again[3]), took);
      if (took) {
        // Compares the raw bytes, which is stricter than ==, as it also tells -0 from 0.
        ASSERT_EQ(std::memcmp(again, got, sizeof(got)), 0);
      }
      if (!took)
        SampleLanes(fast, u, v, nullptr, nullptr, kAllLanes, got[0], got[1], got[2], got[3]);
      // The float texture gives the reference values. No lod is passed, as the min and mag filters
      // are equal and the mip filter keeps its default.
      SampleLanes(slow, u, v, nullptr, nullptr, kAllLanes, want[0], want[1], want[2], want[3]);
      for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < kLanes; ++i) {
          ASSERT_EQ(got[c][i], want[c][i])
              << "u " << u[i] << " v " << v[i] << " channel " << c << (took ? " (vector)" : "");
        }
      }
      // Checked once per case. Where vector::Available() is false, each case is expected to
      // decline, and the comparison above still runs through SampleLanes.
      if (first == 0) {
        EXPECT_EQ(took, k.vector && vector::Available());
      }
    }
  }
}

}  // namespace
}  // namespace d3d9::shader

namespace d3d9::shader {
namespace {

// Mipped 8-bit sampling against the lane loop on the same levels stored as
// floats: the level choice at unusual levels of detail, a mip chain whose
// smaller levels no longer wrap on a power of two, and lanes left out (they
// keep what the output held).
TEST(SamplerTest, MippedLevelChoiceMatchesTheLaneLoop) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::mt19937 rng(5);
  // The level entries point into the buffers of bytes and floats, which keep their addresses when
  // a Chain is returned from the lambda. The chains must outlive the cases that point to them.
  struct Chain {
    std::vector<std::vector<uint32_t>> bytes;
    std::vector<std::vector<float>> floats;
    std::vector<TextureLevel> levels8, levels32;
  };
  // Makes the same random texels twice, as packed words and as floats. The format only decides the
  // float alpha: 1 for X8, the stored byte otherwise. The generator is captured by reference, so
  // the second chain continues where the first stopped.
  auto make_chain = [&](std::vector<std::pair<int, int>> sizes, TextureFormat format) {
    Chain c;
    for (auto [w, h] : sizes) {
      std::vector<uint32_t> b(w * h);
      std::vector<float> f(w * h * 4);
      for (int i = 0; i < w * h; ++i) {
        b[i] = rng();
        const float rgba[4] = {((b[i] >> 16) & 0xFF) / 255.0f, ((b[i] >> 8) & 0xFF) / 255.0f,
                               (b[i] & 0xFF) / 255.0f,
                               format == TextureFormat::kX8R8G8B8 ? 1.0f : (b[i] >> 24) / 255.0f};
        std::memcpy(&f[i * 4], rgba, 16);
      }
      c.bytes.push_back(std::move(b));
      c.floats.push_back(std::move(f));
    }
    for (size_t l = 0; l < sizes.size(); ++l) {
      auto [w, h] = sizes[l];
      c.levels8.push_back(
          {reinterpret_cast<const std::byte*>(c.bytes[l].data()), w, h, 1, w * 4, 0});
      c.levels32.push_back(
          {reinterpret_cast<const std::byte*>(c.floats[l].data()), w, h, 1, w * 16, 0});
    }
    return c;
  };
  const Chain square =
      make_chain({{16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}, TextureFormat::kA8R8G8B8);
  const Chain odd = make_chain({{12, 8}, {6, 4}, {3, 2}, {1, 1}}, TextureFormat::kX8R8G8B8);
  struct Case {
    const char* name;
    const Chain* chain;
    // Has to be the format that the chain was made with, because the alpha of the float copy
    // depends on it.
    TextureFormat format;
    Filter min, mag, mip;
    Address address;
    float bias;
    int max_level;
  };
  const Case cases[] = {
      {"point mips, point", &square, TextureFormat::kA8R8G8B8, Filter::kPoint, Filter::kPoint,
       Filter::kPoint, Address::kWrap, 0.0f, 0},
      {"linear mips, linear", &square, TextureFormat::kA8R8G8B8, Filter::kLinear, Filter::kLinear,
       Filter::kLinear, Address::kWrap, 0.0f, 0},
      {"linear mips, linear min, point mag", &square, TextureFormat::kA8R8G8B8, Filter::kLinear,
       Filter::kPoint, Filter::kLinear, Address::kClamp, 0.0f, 0},
      {"no mips, point min, linear mag", &square, TextureFormat::kA8R8G8B8, Filter::kPoint,
       Filter::kLinear, Filter::kNone, Address::kWrap, 0.0f, 2},
      {"bias and max mip level", &square, TextureFormat::kA8R8G8B8, Filter::kLinear,
       Filter::kLinear, Filter::kLinear, Address::kWrap, -0.75f, 1},
      {"point mips past the last level", &square, TextureFormat::kA8R8G8B8, Filter::kPoint,
       Filter::kLinear, Filter::kPoint, Address::kClamp, 2.5f, 3},
      {"odd levels wrap in the lane loop", &odd, TextureFormat::kX8R8G8B8, Filter::kLinear,
       Filter::kLinear, Filter::kLinear, Address::kWrap, 0.0f, 0},
      {"odd levels, clamp", &odd, TextureFormat::kX8R8G8B8, Filter::kLinear, Filter::kPoint,
       Filter::kPoint, Address::kClamp, 0.25f, 0},
  };
  const float unusual[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 0x1p-149f, -1e-30f, 0.25f, 0.5f,
                           0.5000001f, 1.0f, 1.5f, 2.0f, 2.4999998f, 3.0f, 4.0f, 63.9f, 64.0f,
                           65.0f, 1e30f, -1e30f, -2.0f};
  std::uniform_real_distribution<float> coord(-1.25f, 2.25f), lods(-1.0f, 6.0f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int count = static_cast<int>(k.chain->levels8.size());
    TextureView view8{TextureType::k2D, k.format, k.chain->levels8.data(), count};
    TextureView view32{TextureType::k2D, TextureFormat::kA32B32G32R32F, k.chain->levels32.data(),
                       count};
    SamplerBinding fast, slow;
    fast.state.min_filter = k.min;
    fast.state.mag_filter = k.mag;
    fast.state.mip_filter = k.mip;
    fast.state.address_u = fast.state.address_v = k.address;
    fast.state.mip_lod_bias = k.bias;
    fast.state.max_mip_level = k.max_level;
    slow.state = fast.state;
    fast.texture = &view8;
    slow.texture = &view32;
    // Each case has a mip filter or differing min and mag filters, so the lod matters in all of
    // them. A case for which this fails would not test the level choice.
    ASSERT_TRUE(NeedsLod(fast));
    // Rounds 0-1: a unusual lod per lane; 2-9: one for all lanes; then random.
    for (int round = 0; round < 14; ++round) {
      float u[kLanes], v[kLanes], lod[kLanes], got[4][kLanes], want[4][kLanes];
      // Drawn in every round, though only rounds 2 to 9 use it.
      const float shared = unusual[rng() % std::size(unusual)];
      for (int i = 0; i < kLanes; ++i) {
        u[i] = coord(rng);
        v[i] = coord(rng);
        // Round 1 samples all lanes, and its 32 consecutive indices wrap around the 22 values, so
        // each unusual lod is tried at least once whatever mask round 0 draws.
        lod[i] = round < 2    ? unusual[(round * kLanes + i) % std::size(unusual)]
                 : round < 10 ? shared
                              : lods(rng);
      }
      // Odd rounds sample all lanes; even rounds take a random mask.
      const LaneMask lanes = round % 2 ? kAllLanes : static_cast<LaneMask>(rng());
      for (int c = 0; c < 4; ++c) {
        // No sample can give -7, since both textures hold values from 0 to 1. A lane outside the
        // mask must still hold it in both arrays, so a path that writes to a disabled lane fails
        // the comparison.
        for (int i = 0; i < kLanes; ++i) got[c][i] = want[c][i] = -7.0f;
      }
      SampleLanes(fast, u, v, nullptr, lod, lanes, got[0], got[1], got[2], got[3]);
      SampleLanes(slow, u, v, nullptr, lod, lanes, want[0], want[1], want[2], want[3]);
      for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < kLanes; ++i) {
          ASSERT_EQ(got[c][i], want[c][i]) << "round " << round << " lane " << i << " lod "
                                           << lod[i] << " channel " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace d3d9::shader

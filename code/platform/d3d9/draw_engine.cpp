#include "d3d9/draw_engine.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "d3d9/formats.h"
#include "d3d9/shader_objects.h"

namespace d3d9 {
namespace {

namespace slot = shader::slot;

std::atomic<int> g_draw_threads{0};

template <typename E>
E Checked(DWORD value, DWORD low, DWORD high, E fallback) {
  return value >= low && value <= high ? static_cast<E>(value) : fallback;
}

shader::Filter FilterOf(DWORD f) {
  if (f == D3DTEXF_NONE) return shader::Filter::kNone;
  if (f == D3DTEXF_POINT) return shader::Filter::kPoint;
  return shader::Filter::kLinear;  // linear and the better filters this device does not have
}

shader::TextureFormat TextureFormatOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: return shader::TextureFormat::kA8R8G8B8;
    case D3DFMT_X8R8G8B8: return shader::TextureFormat::kX8R8G8B8;
    case D3DFMT_A32B32G32R32F: return shader::TextureFormat::kA32B32G32R32F;
    case D3DFMT_R32F: return shader::TextureFormat::kR32F;
    default: return shader::TextureFormat::kUnknown;
  }
}

pipeline::DepthFormat DepthFormatOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D32: return pipeline::DepthFormat::kD32;
    case D3DFMT_D24S8: return pipeline::DepthFormat::kD24S8;
    case D3DFMT_D24X8: return pipeline::DepthFormat::kD24X8;
    case D3DFMT_D32F_LOCKABLE: return pipeline::DepthFormat::kD32FLockable;
    default: return pipeline::DepthFormat::kD16;
  }
}

pipeline::DrawState MakeDrawState(const DeviceState& s) {
  const auto& rs = s.render_states;
  pipeline::DrawState d;
  d.viewport = {static_cast<int>(s.viewport.X), static_cast<int>(s.viewport.Y),
                static_cast<int>(s.viewport.Width), static_cast<int>(s.viewport.Height),
                s.viewport.MinZ, s.viewport.MaxZ};
  d.cull = Checked(rs[D3DRS_CULLMODE], 1, 3, pipeline::CullMode::kCcw);
  d.scissor_enable = rs[D3DRS_SCISSORTESTENABLE] != FALSE;
  d.scissor = {s.scissor.left, s.scissor.top, s.scissor.right, s.scissor.bottom};
  const Surface* depth = s.depth_stencil.get();
  d.z_enable = rs[D3DRS_ZENABLE] != D3DZB_FALSE && depth;
  d.z_func = Checked(rs[D3DRS_ZFUNC], 1, 8, pipeline::CmpFunc::kLessEqual);
  d.z_write = rs[D3DRS_ZWRITEENABLE] != FALSE;
  d.alpha_test_enable = rs[D3DRS_ALPHATESTENABLE] != FALSE;
  d.alpha_func = Checked(rs[D3DRS_ALPHAFUNC], 1, 8, pipeline::CmpFunc::kAlways);
  d.alpha_ref = rs[D3DRS_ALPHAREF] & 0xFF;
  d.blend_enable = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  d.src_blend = Checked(rs[D3DRS_SRCBLEND], 1, 15, pipeline::Blend::kOne);
  d.dest_blend = Checked(rs[D3DRS_DESTBLEND], 1, 15, pipeline::Blend::kZero);
  d.blend_op = Checked(rs[D3DRS_BLENDOP], 1, 5, pipeline::BlendOp::kAdd);
  d.blend_factor = rs[D3DRS_BLENDFACTOR];
  d.color_write_enable = rs[D3DRS_COLORWRITEENABLE] & 0xF;

  // As stored: a fill put off by a clear goes to the renderer (DrawEngine::Draw).
  Surface* target = s.render_targets[0].get();
  Image& color = target->stored_image();
  d.target = {color.bytes.data(), static_cast<int>(color.pitch), static_cast<int>(color.width),
              static_cast<int>(color.height), static_cast<pipeline::ColorFormat>(color.format)};
  if (depth) {
    Image& z = const_cast<Surface*>(depth)->stored_image();
    d.depth = {z.bytes.data(), static_cast<int>(z.pitch), static_cast<int>(z.width),
               static_cast<int>(z.height), DepthFormatOf(z.format)};
  }
  return d;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

}  // namespace

void SetDrawThreads(int threads) { g_draw_threads = std::max(0, threads); }

DrawEngine::DrawEngine()
    : pool_(g_draw_threads > 0 ? g_draw_threads.load() : pipeline::DefaultThreadCount()),
      renderer_(pool_),
      vertex_context_(std::make_unique<shader::ExecutorContext>()) {
  pixel_contexts_.resize(static_cast<std::size_t>(pool_.ThreadCount()));
}

DrawEngine::~DrawEngine() = default;

void DrawEngine::BindSamplers(const DeviceState& s, int first_slot, int count, SamplerSet& set) {
  for (int i = 0; i < count; ++i) {
    const int slot_index = first_slot + i;
    shader::SamplerBinding& binding = set.bindings[i];
    const auto& ss = s.sampler_states[slot_index];
    binding.state.min_filter = FilterOf(ss[D3DSAMP_MINFILTER]);
    binding.state.mag_filter = FilterOf(ss[D3DSAMP_MAGFILTER]);
    binding.state.mip_filter = FilterOf(ss[D3DSAMP_MIPFILTER]);
    binding.state.address_u = Checked(ss[D3DSAMP_ADDRESSU], 1, 5, shader::Address::kWrap);
    binding.state.address_v = Checked(ss[D3DSAMP_ADDRESSV], 1, 5, shader::Address::kWrap);
    binding.state.address_w = Checked(ss[D3DSAMP_ADDRESSW], 1, 5, shader::Address::kWrap);
    binding.state.border_color = ss[D3DSAMP_BORDERCOLOR];
    binding.state.mip_lod_bias = std::bit_cast<float>(ss[D3DSAMP_MIPMAPLODBIAS]);
    const SampledTexture* texture = s.textures[slot_index].get();
    if (!texture) {
      binding.texture = nullptr;
      shader::PlanSampling(binding);
      continue;
    }
    const UINT level_count = texture->level_count();
    binding.state.max_mip_level = static_cast<int>(std::min<DWORD>(
        std::max<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], texture->lod()), level_count - 1));
    // levels[face * level_count + level], as the sampler reads them.
    auto& levels = set.levels[i];
    levels.resize(static_cast<std::size_t>(texture->face_count()) * level_count);
    for (UINT f = 0; f < texture->face_count(); ++f) {
      for (UINT l = 0; l < level_count; ++l) {
        const LevelData data = texture->face_level(f, l);
        levels[f * level_count + l] = {reinterpret_cast<const std::byte*>(data.bytes),
                                       static_cast<int>(data.width),
                                       static_cast<int>(data.height),
                                       static_cast<int>(data.depth),
                                       static_cast<ptrdiff_t>(data.row_pitch),
                                       static_cast<ptrdiff_t>(data.slice_pitch)};
      }
    }
    const shader::TextureType type =
        texture->kind() == TextureKind::kCube     ? shader::TextureType::kCube
        : texture->kind() == TextureKind::kVolume ? shader::TextureType::kVolume
                                                  : shader::TextureType::k2D;
    set.views[i] = {type, TextureFormatOf(texture->format()), levels.data(),
                    static_cast<int>(level_count)};
    binding.texture = &set.views[i];
    shader::PlanSampling(binding);
  }
}

HRESULT DrawEngine::Draw(DeviceState& s, const DrawCall& call) {
  const VertexDeclaration* declaration = s.declaration.get();
  const shader::Program* vp = s.vertex_shader ? &s.vertex_shader->program() : nullptr;
  const shader::Program* pp = s.pixel_shader ? &s.pixel_shader->program() : nullptr;

  for (int i = 0; i < kMaxStreams; ++i) {
    const StreamSource& stream = s.streams[i];
    streams_[i] = {};
    if (const VertexBuffer* buffer = stream.buffer.get()) {
      streams_[i] = {buffer->bytes().data(), buffer->bytes().size(), stream.offset, stream.stride};
    }
  }

  // What the pixel stage reads, in order.
  std::vector<Varying>& pixel_inputs = pixel_inputs_;
  pixel_inputs.clear();
  pixel_input_slots_.clear();
  if (pp) {
    if (pp->inputs.size() > static_cast<std::size_t>(pipeline::kMaxVaryings)) {
      return D3DERR_INVALIDCALL;
    }
    for (const shader::InputDecl& in : pp->inputs) {
      pixel_inputs.push_back({in.usage, in.usage_index});
      // Only the declared components: the stage keeps the others at 0.
      pixel_input_slots_.push_back({in.slot, in.mask});
    }
  } else {
    const DWORD tci = s.texture_stage_states[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    pixel_inputs.push_back({D3DDECLUSAGE_COLOR, 0});
    pixel_inputs.push_back(
        {D3DDECLUSAGE_TEXCOORD, static_cast<std::uint8_t>(std::min<DWORD>(tci, 7))});
  }

  // Vertex input: each element goes to the register that reads it.
  elements_.clear();
  bool pretransformed = false;
  for (const D3DVERTEXELEMENT9& e : declaration->elements()) {
    int reg = -1;
    if (vp) {
      if (const shader::InputDecl* in = vp->FindInput(e.Usage, e.UsageIndex)) {
        reg = in->slot - slot::kInput;
      }
    } else {
      reg = FixedRegister(e);
      if (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0) pretransformed = true;
    }
    if (reg < 0) continue;
    elements_.push_back({e.Stream, e.Offset, static_cast<pipeline::DeclType>(e.Type),
                         static_cast<std::uint8_t>(reg)});
  }
  const pipeline::VertexLayout layout{elements_, streams_};

  pipeline::DrawState draw_state = MakeDrawState(s);
  draw_state.varying_count = static_cast<int>(pixel_inputs.size());
  const bool flat = s.render_states[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  const bool clamp_colors = !pp || pp->major < 3 || !vp || vp->major < 3;
  for (std::size_t v = 0; v < pixel_inputs.size() && v < pipeline::kMaxVaryings; ++v) {
    if (pixel_inputs[v].usage != D3DDECLUSAGE_COLOR) continue;
    std::uint8_t flags = 0;
    if (clamp_colors) flags |= pipeline::kVaryingClamp;
    if (flat) flags |= pipeline::kVaryingFlat;
    draw_state.varying_flags[v] = flags;
  }
  if (pp) {
    draw_state.shader_writes_depth = pp->writes_depth;
    draw_state.shader_may_kill = pp->uses_texkill;
  }

  BindSamplers(s, 0, kPixelSamplers, pixel_samplers_);
  BindSamplers(s, kPixelSamplers + 1, kVertexSamplers, vertex_samplers_);

  pipeline::DrawCall pcall;
  pcall.type = static_cast<pipeline::PrimitiveType>(call.type);
  pcall.primitive_count = call.primitive_count;
  if (call.indices) {
    pcall.indices = call.indices;
    pcall.index_format = static_cast<pipeline::IndexFormat>(call.index_format);
    pcall.base_vertex = call.base_vertex;
  } else {
    pcall.start_vertex = static_cast<std::uint32_t>(call.base_vertex);
  }

  // The vertex stage.
  // The stages live on the stack: nothing is allocated per draw once the scratch has grown.
  std::optional<ProgramVertexStage> program_vertex;
  std::optional<FixedVertexStage> fixed_vertex;
  pipeline::VertexStage* vertex_stage = nullptr;
  const shader::Bindings vertex_bindings{
      {s.vs_constants.f.data(), kVertexFloatConstants, s.vs_constants.i.data(), kIntConstants,
       s.vs_constants.b.data(), kBoolConstants},
      vertex_samplers_.bindings.data(),
      kVertexSamplers};
  if (vp) {
    varying_links_.assign(pixel_inputs.size(), VaryingLink{});
    for (std::size_t v = 0; v < pixel_inputs.size(); ++v) {
      if (const shader::OutputDecl* out = vp->FindOutput(pixel_inputs[v].usage,
                                                          pixel_inputs[v].index)) {
        varying_links_[v].slot = out->slot;
      }
    }
    const shader::OutputDecl* position = vp->FindOutput(D3DDECLUSAGE_POSITION, 0);
    if (!position) position = vp->FindOutput(D3DDECLUSAGE_POSITIONT, 0);
    vertex_stage = &program_vertex.emplace(*vertex_context_, *vp, vertex_bindings, layout,
                                           position ? position->slot : -1, varying_links_);
  } else {
    fixed_outputs_.assign(pixel_inputs.size(), -1);
    for (std::size_t v = 0; v < pixel_inputs.size(); ++v) {
      const Varying& in = pixel_inputs[v];
      if (in.usage == D3DDECLUSAGE_COLOR && in.index < 2) {
        fixed_outputs_[v] = fixed_reg::kColor0 + in.index;
      } else if (in.usage == D3DDECLUSAGE_TEXCOORD && in.index < 8) {
        fixed_outputs_[v] = fixed_reg::kTexcoord0 + in.index;
      }
    }
    const D3DMATRIX wvp = Multiply(Multiply(s.world[0], s.view), s.projection);
    vertex_stage =
        &fixed_vertex.emplace(layout, wvp, pretransformed, s.viewport, fixed_outputs_);
  }

  // The pixel stage.
  std::optional<ProgramPixelStage> program_pixel;
  std::optional<FixedPixelStage> fixed_pixel;
  pipeline::PixelStage* pixel_stage = nullptr;
  const shader::Bindings pixel_bindings{
      {s.ps_constants.f.data(), kPixelFloatConstants, s.ps_constants.i.data(), kIntConstants,
       s.ps_constants.b.data(), kBoolConstants},
      pixel_samplers_.bindings.data(),
      kPixelSamplers};
  if (pp) {
    pixel_stage = &program_pixel.emplace(pixel_contexts_, *pp, pixel_bindings, pixel_input_slots_);
  } else {
    const auto& t = s.texture_stage_states[0];
    FixedPixelState fixed;
    fixed.color_op = t[D3DTSS_COLOROP];
    fixed.color_arg1 = t[D3DTSS_COLORARG1];
    fixed.color_arg2 = t[D3DTSS_COLORARG2];
    fixed.alpha_op = t[D3DTSS_ALPHAOP];
    fixed.alpha_arg1 = t[D3DTSS_ALPHAARG1];
    fixed.alpha_arg2 = t[D3DTSS_ALPHAARG2];
    fixed.texture_factor = s.render_states[D3DRS_TEXTUREFACTOR];
    fixed.texture = pixel_samplers_.bindings[0].texture ? &pixel_samplers_.bindings[0] : nullptr;
    pixel_stage = &fixed_pixel.emplace(fixed);
  }

  // Fills put off by a clear are done tile by tile as the draw reaches each; a depth buffer
  // larger than the target, whose tiles do not cover it, is filled now.
  pipeline::SurfaceFill fills[2];
  int fill_count = 0;
  Surface* target = s.render_targets[0].get();
  Surface* depth = s.depth_stencil.get();
  for (Surface* surface : {target, depth}) {
    if (surface == nullptr) continue;
    const bool fits = surface->width() == target->width() && surface->height() == target->height();
    if (!fits) {
      surface->image();
    } else if (surface->TakePendingFill(fills[fill_count])) {
      ++fill_count;
    }
  }
  renderer_.FillFirst(fills, fill_count);
  renderer_.Draw(draw_state, pcall, *vertex_stage, *pixel_stage);
  renderer_.FinishFills();
  return D3D_OK;
}

void DrawEngine::ApplyPendingFill(Surface& surface) {
  pipeline::SurfaceFill fill;
  if (!surface.TakePendingFill(fill)) return;
  renderer_.FillFirst(&fill, 1);
  renderer_.FinishFills();
}

}  // namespace d3d9

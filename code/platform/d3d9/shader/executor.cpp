#include "d3d9/shader/executor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "d3d9/shader/operations.h"
#include "d3d9/shader/vec8.h"

namespace d3d9::shader {
namespace {

constexpr float kZeros[kLanes] = {};

inline bool Lane(LaneMask m, int i) { return (m >> i) & 1u; }

// Lanes whose value passes the comparison.
template <typename Cmp>
LaneMask LanesWhere(const float* a, const float* b, Cmp cmp) {
  LaneMask m = 0;
  for (int i = 0; i < kLanes; ++i) m |= static_cast<LaneMask>(cmp(a[i], b[i])) << i;
  return m;
}

LaneMask CompareMask(Compare c, const float* a, const float* b) {
  switch (c) {
    case Compare::kGt: return LanesWhere(a, b, [](float x, float y) { return x > y; });
    case Compare::kEq: return LanesWhere(a, b, [](float x, float y) { return x == y; });
    case Compare::kGe: return LanesWhere(a, b, [](float x, float y) { return x >= y; });
    case Compare::kLt: return LanesWhere(a, b, [](float x, float y) { return x < y; });
    case Compare::kNe: return LanesWhere(a, b, [](float x, float y) { return x != y; });
    case Compare::kLe: return LanesWhere(a, b, [](float x, float y) { return x <= y; });
    case Compare::kNone: break;
  }
  return 0;
}

}  // namespace

ExecutorContext::ExecutorContext() {
  for (auto& v : uniform_values_) v = {0.0f, 0.0f, 0.0f, 0.0f};
  std::memset(regs_, 0, sizeof(regs_));
  std::memset(scratch_, 0, sizeof(scratch_));
  std::memset(result_, 0, sizeof(result_));
  std::memset(address_, 0, sizeof(address_));
  std::memset(predicate_, 0, sizeof(predicate_));
}

// Constants change between draws, not between the batches of one: refill
// only the entries whose values differ from what their lanes hold. Inlined:
// most runs return at the first comparison.
__attribute__((always_inline)) inline void ExecutorContext::FillUniforms(const Program& program) {
  if (program.uniforms.empty()) return;
  // Uniforms of literals only, filled for this program already: the device's
  // constants need no look.
  if (program.uniform_const_used <= 0 && program.id != 0 && program.id == filled_program_ &&
      filled_count_ == 0)
    return;
  const Constants& k = bindings_->constants;
  // The device's constants the uniforms read, compared whole: usually a few
  // registers, and the same from one batch of a draw to the next.
  const int used =
      k.f == nullptr ? 0 : std::max(0, std::min({program.uniform_const_used, k.f_count, 256}));
  const size_t bytes = sizeof(k.f[0]) * static_cast<size_t>(used);
  if (program.id != 0 && program.id == filled_program_ && used == filled_count_ &&
      (used == 0 || std::memcmp(filled_constants_, k.f, bytes) == 0))
    return;
  filled_program_ = program.id;
  filled_count_ = used;
  if (used > 0) std::memcpy(filled_constants_, k.f, bytes);
  const std::vector<int16_t>& literal_of = program.literal_of_const;
  const size_t n = program.uniforms.size();
  for (size_t u = 0; u < n; ++u) {
    const UniformSource& src = program.uniforms[u];
    std::array<float, 4> v{0.0f, 0.0f, 0.0f, 0.0f};
    if (src.index < literal_of.size() && literal_of[src.index] >= 0)
      v = program.literals[literal_of[src.index]];
    else if (src.index < k.f_count && k.f != nullptr)
      v = k.f[src.index];
    std::array<float, 4> w;
    for (int c = 0; c < 4; ++c) w[c] = ApplyModifier(src.mod, v[src.swizzle[c]]);
    if (std::memcmp(w.data(), uniform_values_[u].data(), sizeof(w)) == 0) continue;
    uniform_values_[u] = w;
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < kLanes; ++i) regs_[kUniformSlot + u][c][i] = w[c];
  }
}

QUILLET_LANE_CLONES
void ExecutorContext::Run(const Program& program, const Bindings& bindings, LaneMask lanes) {
  program_ = &program;
  bindings_ = &bindings;
  // Results depend only on this batch's inputs, whichever batch ran before;
  // registers the program writes whole before reading need no clearing.
  // Vector stores: a row is too small for memset's string instructions,
  // which plain loops become.
  const Vec8 zero{};
  for (size_t k = 0; k < program.clear_slots.size(); ++k) {
    Register& r = regs_[program.clear_slots[k]];
    const uint8_t m = program.clear_masks[k];
    for (int c = 0; c < 4; ++c)
      if ((m >> c) & 1u)
        for (int i = 0; i < kLanes; i += 8) Store8(r[c] + i, zero);
  }
  if (program.uses_address)
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < kLanes; ++i) address_[c][i] = 0;
  if (program.uses_predicate)
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < kLanes; ++i) predicate_[c][i] = 0;
  batch_ = exec_ = lanes;
  broken_ = returned_ = killed_ = 0;
  loop_ = 0;
  executed_ = 0;
  // Only record-by-record runs credit lanes; a straight run leaves them at 0
  // (and clearing them takes the string instructions, slow for so few).
  if (lane_counts_written_) {
    std::memset(lane_executed_, 0, sizeof(lane_executed_));
    lane_counts_written_ = false;
  }
  segment_start_ = 0;
  segment_lanes_ = lanes;
  stopped_ = 0;
  if (lanes != 0) {
    FillUniforms(program);
    if (program.straight_length > 0) RunStraight(program);
    else Execute(program, bindings);
  }
}

void ExecutorContext::FlushCounts() {
  lane_counts_written_ = true;
  const uint32_t n = executed_ - segment_start_;
  const LaneMask m = segment_lanes_;
  for (int i = 0; i < kLanes; ++i) lane_executed_[i] += ((m >> i) & 1u) ? n : 0u;
  segment_start_ = executed_;
  segment_lanes_ = exec_;
}

bool ExecutorContext::BoolConstant(uint16_t index) const {
  for (const BoolDef& d : program_->bool_defs)
    if (d.index == index) return d.value;
  const Constants& k = bindings_->constants;
  return index < k.b_count && k.b != nullptr && k.b[index] != 0;
}

std::array<int32_t, 4> ExecutorContext::IntConstant(uint16_t index) const {
  for (const IntDef& d : program_->int_defs)
    if (d.index == index) return d.value;
  const Constants& k = bindings_->constants;
  if (index < k.i_count && k.i != nullptr) return k.i[index];
  return {0, 0, 0, 0};
}

LaneMask ExecutorContext::PredicateLanes(uint8_t component, bool negate) const {
  LaneMask m = 0;
  const uint8_t* p = predicate_[component];
  for (int i = 0; i < kLanes; ++i) m |= static_cast<LaneMask>(p[i] != 0) << i;
  return negate ? ~m : m;
}

QUILLET_LANE_CLONES
void ExecutorContext::Fetch(const Source& s, int which, Operand& out) {
  float(&dst)[4][kLanes] = scratch_[which];
  if (s.file == File::kLane && !s.relative) {
    const Register& r = regs_[s.index];
    for (int c = 0; c < 4; ++c) out.c[c] = r[s.swizzle[c]];
    if (s.mod == SourceMod::kNone) return;
    for (int c = 0; c < 4; ++c) {
      if (!((s.read_mask >> c) & 1u)) continue;
      const float* from = out.c[c];
      float* to = dst[c];
      switch (s.mod) {
        case SourceMod::kNeg:
          for (int i = 0; i < kLanes; ++i) to[i] = -from[i];
          break;
        case SourceMod::kAbs:
          for (int i = 0; i < kLanes; ++i) to[i] = std::fabs(from[i]);
          break;
        case SourceMod::kAbsNeg:
          for (int i = 0; i < kLanes; ++i) to[i] = -std::fabs(from[i]);
          break;
        default:
          for (int i = 0; i < kLanes; ++i) to[i] = from[i];
          break;
      }
      out.c[c] = to;
    }
    return;
  }
  if (s.uniform != kNoUniform) {
    for (int c = 0; c < 4; ++c) out.c[c] = regs_[kUniformSlot + s.uniform][c];
    return;
  }
  if (s.file == File::kConst && !s.relative) {
    std::array<float, 4> v{0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<int16_t>& literal_of = program_->literal_of_const;
    const Constants& k = bindings_->constants;
    if (s.index < literal_of.size() && literal_of[s.index] >= 0)
      v = program_->literals[literal_of[s.index]];
    else if (s.index < k.f_count && k.f != nullptr)
      v = k.f[s.index];
    for (int c = 0; c < 4; ++c) {
      out.c[c] = dst[c];
      if (!((s.read_mask >> c) & 1u)) continue;
      float x = ApplyModifier(s.mod, v[s.swizzle[c]]);
      float* to = dst[c];
      for (int i = 0; i < kLanes; ++i) to[i] = x;
      out.c[c] = to;
    }
    return;
  }
  if (s.relative) {
    // Per-lane register index; anything out of the register file reads 0.
    // aL is any integer constant: add in 64 bits.
    int64_t index[kLanes];
    if (s.rel_file == File::kLoop) {
      for (int i = 0; i < kLanes; ++i) index[i] = int64_t{s.index} + loop_;
    } else {
      const int32_t* a = address_[s.rel_component];
      for (int i = 0; i < kLanes; ++i) index[i] = int64_t{s.index} + a[i];
    }
    const int64_t first = s.rel_first, count = s.rel_count;
    if (s.file == File::kLane) {
      for (int i = 0; i < kLanes; ++i) {
        int64_t r = index[i];
        bool in_range = r >= first && r < first + count;
        for (int c = 0; c < 4; ++c)
          dst[c][i] = in_range ? ApplyModifier(s.mod, regs_[r][s.swizzle[c]][i]) : 0.0f;
      }
    } else {
      const Constants& k = bindings_->constants;
      const std::vector<int16_t>& literal_of = program_->literal_of_const;
      for (int i = 0; i < kLanes; ++i) {
        int64_t r = index[i] - first;
        const float* v = kZeros;
        if (r >= 0 && r < count) {
          if (r < static_cast<int>(literal_of.size()) && literal_of[r] >= 0)
            v = program_->literals[literal_of[r]].data();
          else if (r < k.f_count && k.f != nullptr)
            v = k.f[r].data();
        }
        for (int c = 0; c < 4; ++c) dst[c][i] = ApplyModifier(s.mod, v[s.swizzle[c]]);
      }
    }
    for (int c = 0; c < 4; ++c) out.c[c] = dst[c];
    return;
  }
  for (int c = 0; c < 4; ++c) {
    std::fill(std::begin(dst[c]), std::end(dst[c]), 0.0f);
    out.c[c] = dst[c];
  }
}

// Write mask, saturation, predication and the execution mask: applied here
// and nowhere else.
QUILLET_LANE_CLONES
void ExecutorContext::Commit(const Instruction& in) {
  const Dest& d = in.dst;
  if (out_ != result_) {  // computed in place: only saturation is left
    if (d.saturate)
      for (int c = 0; c < 4; ++c) {
        if (!((d.mask >> c) & 1u)) continue;
        float* v = out_[c];
        for (int i = 0; i < kLanes; ++i) v[i] = Saturate(v[i]);
      }
    return;
  }
  LaneMask lanes = exec_;
  LaneMask comp_lanes[4] = {lanes, lanes, lanes, lanes};
  if (in.predicated) {
    for (int c = 0; c < 4; ++c)
      if ((d.mask >> c) & 1u)
        comp_lanes[c] &= PredicateLanes(in.predicate_swizzle[c], in.predicate_not);
  }
  if (d.saturate) {
    for (int c = 0; c < 4; ++c) {
      if (!((d.mask >> c) & 1u)) continue;
      float* v = result_[c];
      for (int i = 0; i < kLanes; ++i) v[i] = Saturate(v[i]);
    }
  }
  switch (d.file) {
    case File::kLane: {
      if (d.relative) {
        for (int i = 0; i < kLanes; ++i) {
          int64_t r = int64_t{d.index} +
                      (d.rel_file == File::kLoop ? loop_ : address_[d.rel_component][i]);
          if (r < d.rel_first || r >= d.rel_first + d.rel_count) continue;
          for (int c = 0; c < 4; ++c)
            if (((d.mask >> c) & 1u) && Lane(comp_lanes[c], i)) regs_[r][c][i] = result_[c][i];
        }
        return;
      }
      Register& r = regs_[d.index];
      for (int c = 0; c < 4; ++c) {
        if (!((d.mask >> c) & 1u)) continue;
        float* to = r[c];
        const float* from = result_[c];
        // Lanes outside the batch hold nothing anyone reads.
        if ((comp_lanes[c] | ~batch_) == kAllLanes) {
          std::memcpy(to, from, sizeof(float) * kLanes);
        } else {
          LaneMask m = comp_lanes[c];
          for (int i = 0; i < kLanes; ++i) to[i] = Lane(m, i) ? from[i] : to[i];
        }
      }
      return;
    }
    case File::kAddress:
      for (int c = 0; c < 4; ++c) {
        if (!((d.mask >> c) & 1u)) continue;
        for (int i = 0; i < kLanes; ++i)
          if (Lane(comp_lanes[c], i)) address_[c][i] = RoundToAddress(result_[c][i]);
      }
      return;
    case File::kPredicate:
      for (int c = 0; c < 4; ++c) {
        if (!((d.mask >> c) & 1u)) continue;
        for (int i = 0; i < kLanes; ++i)
          if (Lane(comp_lanes[c], i)) predicate_[c][i] = result_[c][i] != 0.0f;
      }
      return;
    default:
      return;
  }
}

LaneMask ExecutorContext::CompareLanes(const Instruction& in) {
  Operand a, b;
  Fetch(in.src[0], 0, a);
  Fetch(in.src[1], 1, b);
  // Both sources carry a replicate swizzle; its first lane is the one.
  return CompareMask(in.compare, a.c[0], b.c[0]);
}

void ExecutorContext::Derivative(const Instruction& in, const Operand& src, bool horizontal) {
  const int neighbour = horizontal ? 1 : 2;
  for (int c = 0; c < 4; ++c) {
    if (!((in.dst.mask >> c) & 1u)) continue;
    const float* v = src.c[c];
    float* out = out_[c];
    for (int q = 0; q < kLanes; q += 4) {
      float delta = v[q + neighbour] - v[q];
      out[q] = out[q + 1] = out[q + 2] = out[q + 3] = delta;
    }
  }
}

void ExecutorContext::Sample(const Instruction& in, const Operand& coord) {
  const Source& sampler_src = in.src[1];
  static const SamplerBinding kUnbound{};
  const SamplerBinding& binding =
      sampler_src.index < bindings_->sampler_count && bindings_->samplers != nullptr
          ? bindings_->samplers[sampler_src.index]
          : kUnbound;
  float(&tmp)[4][kLanes] = scratch_[3];
  const float* u = coord.c[0];
  const float* v = coord.c[1];
  const float* w = coord.c[2];
  float* lod = tmp[3];
  if (in.op == Op::kTexldp) {
    for (int i = 0; i < kLanes; ++i) {
      float q = coord.c[3][i];
      tmp[0][i] = u[i] / q;
      tmp[1][i] = v[i] / q;
      tmp[2][i] = w[i] / q;
    }
    u = tmp[0];
    v = tmp[1];
    w = tmp[2];
  }
  const std::array<uint8_t, 4>& sw = sampler_src.swizzle;
  const bool identity = sw[0] == 0 && sw[1] == 1 && sw[2] == 2 && sw[3] == 3;
  if (identity && SampleLanesFast(binding, u, v, out_[0], out_[1], out_[2], out_[3])) return;
  const bool needs_lod = NeedsLod(binding);
  const LaneMask lanes = exec_;
  if (in.op == Op::kTexldl) {
    std::memcpy(lod, coord.c[3], sizeof(float) * kLanes);
  } else if (in.op == Op::kTexldd && needs_lod) {
    Operand dx, dy;
    Fetch(in.src[2], 1, dx);
    Fetch(in.src[3], 2, dy);
    ComputeLod(binding, dx.c[0], dx.c[1], dx.c[2], dy.c[0], dy.c[1], dy.c[2], lanes, lod);
  } else if (!needs_lod) {
    lod = nullptr;  // point or linear without mips: the level of detail changes nothing
  } else {
    // Implicit level of detail from the differences inside each quad: one
    // value per quad, worked out in the first kLanes / 4 entries.
    constexpr int kQuads = kLanes / 4;
    float d[6][kLanes] = {};
    const float* axis[3] = {u, v, w};
    LaneMask quads = 0;
    for (int q = 0; q < kQuads; ++q) {
      const int l = 4 * q;
      if (((lanes >> l) & 0xFu) != 0) quads |= LaneMask{1} << q;
      for (int k = 0; k < 3; ++k) {
        d[k][q] = axis[k][l + 1] - axis[k][l];
        d[3 + k][q] = axis[k][l + 2] - axis[k][l];
      }
    }
    float per_quad[kLanes];
    ComputeLod(binding, d[0], d[1], d[2], d[3], d[4], d[5], quads, per_quad);
    for (int i = 0; i < kLanes; ++i) lod[i] = per_quad[i / 4];
    if (in.op == Op::kTexldb)
      for (int i = 0; i < kLanes; ++i) lod[i] += coord.c[3][i];
  }
  if (identity) {
    SampleLanes(binding, u, v, w, lod, lanes, out_[0], out_[1], out_[2], out_[3]);
    return;
  }
  alignas(64) float rgba[4][kLanes];
  SampleLanes(binding, u, v, w, lod, lanes, rgba[0], rgba[1], rgba[2], rgba[3]);
  for (int c = 0; c < 4; ++c) std::memcpy(out_[c], rgba[sw[c]], sizeof(float) * kLanes);
}

}  // namespace d3d9::shader

// Marks a function whose loops vectorise to be built twice, for AVX2 and for the baseline, the
// better chosen when the program loads. Neither uses fused multiply-add, so both give the same
// bits. Only with GCC on x86-64 outside sanitizer builds; elsewhere it is plain.
//
// Eight lanes as one value (GCC vector extensions: one 256-bit register with AVX2, two 128-bit
// ones without), for the per-pixel loops of the fixed stages. The operators are the scalar ones
// lane by lane, so a value computed here has the bits of the same expression on floats.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(QUILLET_NO_TARGET_CLONES)
#define QUILLET_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILLET_VECTOR_CLONES
#endif

// The eight-lane values are passed only to functions inlined into their callers, so the calling
// convention of 256-bit values never matters (in the including file either).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace d3d9::pipeline {

typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));
typedef std::uint16_t Depth16x8 __attribute__((vector_size(16)));   // eight D16 depths
typedef std::uint16_t Depth16x16 __attribute__((vector_size(32)));  // two rows of them

// Raw bytes (a surface's rows) move through memcpy, which may alias anything.
template <typename V>
[[gnu::always_inline]] inline V Load8(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
[[gnu::always_inline]] inline void Store8(void* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Rows of floats and 32-bit integers move as vectors of their own type, unaligned, so that the
// compiler knows a store there changes no pointer or count it holds.
typedef float F8Unaligned __attribute__((vector_size(32), aligned(4)));
typedef std::uint32_t U8Unaligned __attribute__((vector_size(32), aligned(4)));
[[gnu::always_inline]] inline void Store8(float* p, F8 v) { *reinterpret_cast<F8Unaligned*>(p) = v; }
[[gnu::always_inline]] inline void Store8(std::uint32_t* p, U8 v) {
  *reinterpret_cast<U8Unaligned*>(p) = v;
}

// Lanes picked from the sixteen of a and b (b's are 8 to 15); GCC and Clang both have it.
#define QUILLET_PICK8(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)

// One value in every lane. A shuffle, not the eight-element constructor, which GCC builds lane by
// lane where the function is cloned.
[[gnu::always_inline]] inline F8 Splat8(float f) {
  const F8 v{f};
  return QUILLET_PICK8(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
}
[[gnu::always_inline]] inline I8 Splat8(std::int32_t f) {
  const I8 v{f};
  return QUILLET_PICK8(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
}
[[gnu::always_inline]] inline U8 Splat8(std::uint32_t f) {
  const U8 v{f};
  return QUILLET_PICK8(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
}

// {l, l, l, l, r, r, r, r}.
[[gnu::always_inline]] inline I8 Halves8(std::int32_t l, std::int32_t r) {
  const I8 v{l, r};
  return QUILLET_PICK8(v, v, 0, 0, 0, 0, 1, 1, 1, 1);
}

// The even and the odd pixel pairs of two groups of eight lanes (quads q, q + 1 and q + 2,
// q + 3): the top and the bottom row of the four quads, left to right.
template <typename V>
[[gnu::always_inline]] inline V TopRow(V left, V right) {
  return QUILLET_PICK8(left, right, 0, 1, 4, 5, 8, 9, 12, 13);
}
template <typename V>
[[gnu::always_inline]] inline V BottomRow(V left, V right) {
  return QUILLET_PICK8(left, right, 2, 3, 6, 7, 10, 11, 14, 15);
}

// `f`, as a value the compiler cannot see through. A selection between a vector and a known
// constant is folded into masks (0 < v ? v : 0 becomes a compare and an and, two operations where
// one maximum would do); against a value it does not know, GCC keeps the selection and makes it
// the single instruction that selects the same way (maxps and minps pick as these comparisons do,
// NaN included).
[[gnu::always_inline]] inline float Opaque(float f) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(f));
#endif
  return f;
}

// std::min(hi, std::max(lo, v)) lane by lane: NaN gives lo.
[[gnu::always_inline]] inline F8 Clamp8(F8 v, float lo, float hi) {
  const F8 l = Splat8(Opaque(lo)), h = Splat8(Opaque(hi));
  const F8 m = l < v ? v : l;
  return m < h ? m : h;
}

// Clamp8(v, 0, 1) of one value: NaN gives 0.
inline float Clamp01(float v) {
  const float m = 0.0f < v ? v : 0.0f;
  return m < 1.0f ? m : 1.0f;
}

// Bit l set where lane l is all ones (a comparison's true).
[[gnu::always_inline]] inline unsigned LaneBits(I8 v) {
#if defined(__SSE2__)
  __m128 lo, hi;
  std::memcpy(&lo, &v, 16);
  std::memcpy(&hi, reinterpret_cast<const char*>(&v) + 16, 16);
  return static_cast<unsigned>(_mm_movemask_ps(lo) | (_mm_movemask_ps(hi) << 4));
#else
  unsigned bits = 0;
  for (int l = 0; l < 8; ++l) bits |= static_cast<unsigned>(v[l] != 0) << l;
  return bits;
#endif
}

// Bit l set where 16-bit lane l is all ones.
[[gnu::always_inline]] inline unsigned LaneBits(Depth16x16 v) {
#if defined(__SSE2__)
  __m128i lo, hi;
  std::memcpy(&lo, &v, 16);
  std::memcpy(&hi, reinterpret_cast<const char*>(&v) + 16, 16);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
#else
  unsigned bits = 0;
  for (int l = 0; l < 16; ++l) bits |= static_cast<unsigned>(v[l] != 0) << l;
  return bits;
#endif
}

}  // namespace d3d9::pipeline

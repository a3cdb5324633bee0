// The voice kernels of one vector width, chosen by ZEB_LANES (2, 4 or 8):
// the build compiles this file once per width, on x86-64 with that width's
// instruction set. The vectors are GCC/clang vector extensions, so the same
// source builds for any target the compiler knows (NEON, WebAssembly SIMD,
// or plain registers); where x86 has one instruction for a step
// (truncation, a strided load, the conversions), its widths use it: done by
// hand, the workload of bench/render_bench.cpp renders 7 % slower.
// Every step is an IEEE operation defined element by element (add,
// multiply, divide, compare, the conversions between float and double), so
// no width and no target can change a bit.
// GCC 12's AVX-512 conversion intrinsics read an undefined vector on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "dsp/constants.h"
#include "dsp/exact_math.h"
#include "machines/synth/biquad_filter.h"
#include "machines/synth/voice_kernels.h"

#if ZEB_LANES != 2 && ZEB_LANES != 4 && ZEB_LANES != 8
#error "ZEB_LANES must be 2, 4 or 8"
#endif

#define ZEB_PASTE(a, b) a##b
#define ZEB_KERNELS(lanes) ZEB_PASTE(kVoiceKernels, lanes)

namespace zeb {

namespace {

constexpr int kLanes = ZEB_LANES;

typedef double Doubles __attribute__((vector_size(8 * kLanes)));
typedef float Floats __attribute__((vector_size(4 * kLanes)));
typedef int64_t Bits __attribute__((vector_size(8 * kLanes)));
// The same in memory, at any address of an element.
typedef double LooseDoubles __attribute__((vector_size(8 * kLanes), aligned(8), may_alias));
typedef float LooseFloats __attribute__((vector_size(4 * kLanes), aligned(4), may_alias));

// fmod(y, 1.0) and fmod(y, 2.0) without the library call: for every finite y
// both differences are exact, so the results equal fmod's bit for bit (but
// for the sign of a zero result, which no waveform can tell apart).
inline double FractionOfOne(double y) { return y - std::trunc(y); }
inline double RemainderOfTwo(double y) { return y - 2.0 * std::trunc(y * 0.5); }

// One element of each kernel: the formulas every width computes.
inline float SawOf(double phase, double volume) {
  return Store((FractionOfOne(static_cast<float>(phase)) - 0.5) * volume);
}
inline float SquareOf(double phase, double volume) {
  return Store((FractionOfOne(static_cast<float>(phase)) < 0.5 ? 1.0 : -1.0) * volume);
}
inline float TriangleOf(double phase, double volume) {
  const double a = RemainderOfTwo(static_cast<float>(phase));
  const double t = a <= 1.0 ? a : 2.0 - a;
  return Store((t - 0.5) * 2.0 * volume);
}
inline float MixOf(float o0, float o1, float o2) { return Store((static_cast<double>(o0) + o1 + o2) / 3.0); }

// The conversions between floats and doubles, lane by lane. GCC 12 splits
// the generic ones at 512 bits into halves it moves between registers, which
// costs the workload a fifth of its speed: x86 takes its instructions.
#if ZEB_LANES == 8 && defined(__AVX512F__)
inline Doubles ToDoubles(Floats f) { return _mm512_cvtps_pd(f); }
inline Floats ToFloats(Doubles d) { return _mm512_cvtpd_ps(d); }
#elif ZEB_LANES == 4 && defined(__AVX2__)
inline Doubles ToDoubles(Floats f) { return _mm256_cvtps_pd(f); }
inline Floats ToFloats(Doubles d) { return _mm256_cvtpd_ps(d); }
#else
inline Doubles ToDoubles(Floats f) { return __builtin_convertvector(f, Doubles); }
inline Floats ToFloats(Doubles d) { return __builtin_convertvector(d, Floats); }
#endif

// kLanes doubles; their float roundings travel as kLanes floats.
struct V {
  Doubles v;
  static V Load(const double* p) { return {*reinterpret_cast<const LooseDoubles*>(p)}; }
  void Store(double* p) const { *reinterpret_cast<LooseDoubles*>(p) = v; }
  static V LoadFloats(const float* p) { return {ToDoubles(*reinterpret_cast<const LooseFloats*>(p))}; }
  // x - 0 is x for every x, -0 included (0 + x would turn -0 into +0).
  static V Set(double x) { return {x - Doubles{}}; }
  // Floats p[0], p[stride], ... p[(kLanes - 1) x stride].
  static V GatherFloats(const float* p, int stride) {
#if ZEB_LANES == 8 && defined(__AVX512F__)
    const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(stride));
    return {ToDoubles(_mm256_i32gather_ps(p, index, 4))};
#elif ZEB_LANES == 4 && defined(__AVX2__)
    const __m128i index = _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(stride));
    return {ToDoubles(_mm_i32gather_ps(p, index, 4))};
#else
    Floats f;
    for (int lane = 0; lane < kLanes; ++lane) f[lane] = p[lane * stride];
    return {ToDoubles(f)};
#endif
  }
  void StoreFloats(float* p) const { *reinterpret_cast<LooseFloats*>(p) = ToFloats(v); }
  V RoundedToFloat() const { return {ToDoubles(ToFloats(v))}; }
  // trunc of every lane, bit for bit (the sign of a zero included).
  V Truncated() const {
#if ZEB_LANES == 8 && defined(__AVX512F__)
    return {_mm512_roundscale_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
#elif ZEB_LANES == 4 && defined(__AVX2__)
    return {_mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
#else
    // Below 2^52, adding 2^52 and taking it away rounds the magnitude to the
    // nearest integer, one too high where it rounded up; trunc keeps the
    // sign, so its bit goes back on. From 2^52 up every double is an integer
    // already, and infinities and NaN stay as they are.
    constexpr int64_t kSign = INT64_MIN;
    const Doubles magnitude = (Doubles)((Bits)v & ~kSign);
    Doubles nearest = (magnitude + 0x1p52) - 0x1p52;
    nearest = nearest > magnitude ? nearest - 1.0 : nearest;
    const Doubles truncated = (Doubles)((Bits)nearest | ((Bits)v & kSign));
    return {magnitude < 0x1p52 ? truncated : v};
#endif
  }
  friend V operator+(V a, V b) { return {a.v + b.v}; }
  friend V operator-(V a, V b) { return {a.v - b.v}; }
  friend V operator*(V a, V b) { return {a.v * b.v}; }
  friend V operator/(V a, V b) { return {a.v / b.v}; }
  // where a < b (or a <= b): x, else y
  static V IfLess(V a, V b, V x, V y) { return {a.v < b.v ? x.v : y.v}; }
  static V IfLessOrEqual(V a, V b, V x, V y) { return {a.v <= b.v ? x.v : y.v}; }
};

// Runs `vector` over whole groups of lanes and `scalar` over the rest.
template <class Vector, class Scalar>
void ForEach(int count, Vector vector, Scalar scalar) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) vector(i);
  for (; i < count; ++i) scalar(i);
}

void Saw(const double* phases, int count, double volume, float* out) {
  const V vol = V::Set(volume), half = V::Set(0.5);
  ForEach(
      count,
      [&](int i) {
        const V y = V::Load(phases + i).RoundedToFloat();
        ((y - y.Truncated() - half) * vol).StoreFloats(out + i);
      },
      [&](int i) { out[i] = SawOf(phases[i], volume); });
}

void Square(const double* phases, int count, double volume, float* out) {
  const V up = V::Set(volume), down = V::Set(-1.0) * V::Set(volume), half = V::Set(0.5);
  ForEach(
      count,
      [&](int i) {
        const V y = V::Load(phases + i).RoundedToFloat();
        V::IfLess(y - y.Truncated(), half, up, down).StoreFloats(out + i);
      },
      [&](int i) { out[i] = SquareOf(phases[i], volume); });
}

void Triangle(const double* phases, int count, double volume, float* out) {
  const V vol = V::Set(volume), half = V::Set(0.5), one = V::Set(1.0), two = V::Set(2.0);
  ForEach(
      count,
      [&](int i) {
        const V y = V::Load(phases + i).RoundedToFloat();
        const V a = y - two * (y * half).Truncated();
        const V t = V::IfLessOrEqual(a, one, a, two - a);
        ((t - half) * two * vol).StoreFloats(out + i);
      },
      [&](int i) { out[i] = TriangleOf(phases[i], volume); });
}

void Scale(const double* values, int count, double volume, float* out) {
  const V vol = V::Set(volume);
  ForEach(
      count, [&](int i) { (V::Load(values + i) * vol).StoreFloats(out + i); },
      [&](int i) { out[i] = Store(values[i] * volume); });
}

void Mix(const float* o0, const float* o1, const float* o2, int count, float* out) {
  const V three = V::Set(3.0);
  ForEach(
      count,
      [&](int i) {
        ((V::LoadFloats(o0 + i) + V::LoadFloats(o1 + i) + V::LoadFloats(o2 + i)) / three).StoreFloats(out + i);
      },
      [&](int i) { out[i] = MixOf(o0[i], o1[i], o2[i]); });
}

// The three oscillators side by side: each copy's phase is a chain of
// additions from frame to frame, and three chains hide each other's latency.
void RunPhases(double* const* phase, const double* offsets, int copies, const float* const* increments, int frames,
               double* const* out) {
  int j = 0;
  for (; j + kLanes <= copies; j += kLanes) {
    const V offset = V::Load(offsets + j);
    V p0 = V::Load(phase[0] + j), p1 = V::Load(phase[1] + j), p2 = V::Load(phase[2] + j);
    for (int f = 0; f < frames; ++f) {
      const int at = f * copies + j;
      p0.Store(out[0] + at);
      p1.Store(out[1] + at);
      p2.Store(out[2] + at);
      p0 = V::Set(increments[0][f]) + offset + p0;
      p1 = V::Set(increments[1][f]) + offset + p1;
      p2 = V::Set(increments[2][f]) + offset + p2;
    }
    p0.Store(phase[0] + j);
    p1.Store(phase[1] + j);
    p2.Store(phase[2] + j);
  }
  for (; j < copies; ++j) {
    const double offset = offsets[j];
    double p0 = phase[0][j], p1 = phase[1][j], p2 = phase[2][j];
    for (int f = 0; f < frames; ++f) {
      const int at = f * copies + j;
      out[0][at] = p0;
      out[1][at] = p1;
      out[2][at] = p2;
      p0 = increments[0][f] + offset + p0;
      p1 = increments[1][f] + offset + p1;
      p2 = increments[2][f] + offset + p2;
    }
    phase[0][j] = p0;
    phase[1][j] = p1;
    phase[2][j] = p2;
  }
}

void Sine(const double* phases, int count, double volume, double* scratch, float* out) {
  // 3.14 in single precision, not pi: the sine runs 0.05 % flat.
  constexpr double kTwoPi = 2.0 * static_cast<double>(3.1400001f);
  for (int i = 0; i < count; ++i) scratch[i] = kTwoPi * phases[i];
  ExactSin(scratch, scratch, count, ZEB_LANES);
  Scale(scratch, count, volume, out);
}

// A frame's pan sums, copy by copy in order, divided by the count, times
// the amplitude envelope.
inline void FrameSums(const float* mix, int copies, const float* weightLeft, const float* weightRight, double e1,
                      float& left, float& right) {
  float sumL = 0.0f, sumR = 0.0f;
  for (int j = 0; j < copies; ++j) {
    sumL = Store(static_cast<double>(sumL) + static_cast<double>(mix[j]) * weightLeft[j]);
    sumR = Store(static_cast<double>(sumR) + static_cast<double>(mix[j]) * weightRight[j]);
  }
  if (copies > 0) {  // no copies: silence, not 0 / 0
    sumL = Store(static_cast<double>(sumL) / copies);
    sumR = Store(static_cast<double>(sumR) / copies);
  }
  left = Store(static_cast<double>(sumL) * e1);
  right = Store(static_cast<double>(sumR) * e1);
}

// The mixes as vectors, then the sums: each frame's in a lane of its own,
// two groups of frames side by side so that one's chain of roundings runs
// beside the other's.
void PanSums(const float* const* values, int frames, int copies, const float* __restrict weightLeft,
             const float* __restrict weightRight, const float* __restrict ampLevel, float* __restrict mix,
             float* __restrict left, float* __restrict right) {
  Mix(values[0], values[1], values[2], frames * copies, mix);
  int f = 0;
  if (copies > 0) {
    const V count = V::Set(copies);
    for (; f + 2 * kLanes <= frames; f += 2 * kLanes) {
      const V zero = V::Set(0.0);
      V left0 = zero, right0 = zero, left1 = zero, right1 = zero;
      const float* m0 = mix + f * copies;
      const float* m1 = mix + (f + kLanes) * copies;
      for (int j = 0; j < copies; ++j) {
        const V wL = V::Set(weightLeft[j]), wR = V::Set(weightRight[j]);
        const V a = V::GatherFloats(m0 + j, copies), b = V::GatherFloats(m1 + j, copies);
        left0 = (left0 + a * wL).RoundedToFloat();
        right0 = (right0 + a * wR).RoundedToFloat();
        left1 = (left1 + b * wL).RoundedToFloat();
        right1 = (right1 + b * wR).RoundedToFloat();
      }
      const V e0 = V::LoadFloats(ampLevel + f), e1 = V::LoadFloats(ampLevel + f + kLanes);
      ((left0 / count).RoundedToFloat() * e0).StoreFloats(left + f);
      ((right0 / count).RoundedToFloat() * e0).StoreFloats(right + f);
      ((left1 / count).RoundedToFloat() * e1).StoreFloats(left + f + kLanes);
      ((right1 / count).RoundedToFloat() * e1).StoreFloats(right + f + kLanes);
    }
  }
  for (; f < frames; ++f) FrameSums(mix + f * copies, copies, weightLeft, weightRight, ampLevel[f], left[f], right[f]);
}

// The coefficients of every cutoff: the angles, their sines and cosines as
// vectors, then the formulas of BiquadCoefficients element by element.
void Coefficients(int type, float q, const float* cutoffs, int count, double* sines, double* cosines, float* b0,
                  float* b1, float* b2, float* a1, float* a2) {
  for (int i = 0; i < count; ++i) sines[i] = BiquadCoefficients::Angle(cutoffs[i]);
  ExactSinCos(sines, sines, cosines, count, ZEB_LANES);
  int i = 0;
  if (!(q >= kMinimumQ)) q = kMinimumQ;
  const V one = V::Set(1.0), two = V::Set(2.0), minusOne = V::Set(-1.0), minusTwo = V::Set(-2.0);
  const V twiceQ = V::Set(2.0 * static_cast<double>(q));
  for (; i + kLanes <= count; i += kLanes) {
    const V sn = V::Load(sines + i).RoundedToFloat(), cs = V::Load(cosines + i).RoundedToFloat();
    const V alpha = (sn / twiceQ).RoundedToFloat();
    V c0, c1, c2;
    switch (type) {
      case kLowPass:
        c0 = c2 = ((one - cs) / two).RoundedToFloat();
        c1 = (one - cs).RoundedToFloat();
        break;
      case kHighPass:
        c0 = c2 = ((one + cs) / two).RoundedToFloat();
        c1 = (minusOne * (one + cs)).RoundedToFloat();
        break;
      case kBandPassSkirt:
        c0 = (sn / two).RoundedToFloat();
        c1 = V::Set(0.0);
        c2 = (minusOne * sn / two).RoundedToFloat();
        break;
      case kBandPassPeak:
        c0 = alpha;
        c1 = V::Set(0.0);
        c2 = minusOne * alpha;
        break;
      case kNotch:
        c0 = c2 = one;
        c1 = (minusTwo * cs).RoundedToFloat();
        break;
      default:  // all-pass
        c0 = (one - alpha).RoundedToFloat();
        c1 = (minusTwo * cs).RoundedToFloat();
        c2 = (one + alpha).RoundedToFloat();
        break;
    }
    const V d0 = (one + alpha).RoundedToFloat(), d1 = (minusTwo * cs).RoundedToFloat();
    const V d2 = (one - alpha).RoundedToFloat();
    (c0 / d0).StoreFloats(b0 + i);
    (c1 / d0).StoreFloats(b1 + i);
    (c2 / d0).StoreFloats(b2 + i);
    (d1 / d0).StoreFloats(a1 + i);
    (d2 / d0).StoreFloats(a2 + i);
  }
  for (; i < count; ++i) {
    const BiquadCoefficients c = BiquadCoefficients::FromSineCosine(type, sines[i], cosines[i], q);
    b0[i] = c.b0, b1[i] = c.b1, b2[i] = c.b2, a1[i] = c.a1, a2[i] = c.a2;
  }
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const VoiceKernels ZEB_KERNELS(ZEB_LANES) = {RunPhases, Sine, Saw, Square, Triangle, PanSums, Coefficients};

}  // namespace zeb

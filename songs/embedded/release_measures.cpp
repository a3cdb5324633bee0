/*
 * Measures a stereo mix: K-weighted loudness with BS.1770-style gating, an oversampled true peak,
 * isolated clicks, and band energies and stereo balance from one whole-signal FFT. The stereo
 * functions read interleaved left/right samples, with frames = size / 2. WeightedPower produces
 * per-frame weighted power, and MeasureLoudness takes its block means from that. StereoSpectrum
 * computes both channel spectra once in its constructor, and every query sums bins through
 * Between.
 */
#include "songs/embedded/release_measures.h"
#include "dsp/constants.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace zeb::release {

namespace {

constexpr double kRate = kSampleRate;

struct Biquad {
  // Transposed direct form II: z1 and z2 carry state between calls, so a Biquad must see one
  // channel's samples in order, starting from zeroed state.
  double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  double Step(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The two stages of BS.1770's K-weighting, derived for 44.1 kHz from the
// analog prototype the recommendation's 48 kHz coefficients come from.
std::array<Biquad, 2> KWeighting() {
  // K is the bilinear transform's prewarped tangent, and a0 normalises each stage so its leading
  // denominator coefficient is 1.
  double K = std::tan(kPi * 1681.974450955533 / kRate);
  const double Vh = std::pow(10.0, 3.999843853973347 / 20.0), Vb = std::pow(Vh, 0.4996667741545416);
  double Q = 0.7071752369554196, a0 = 1.0 + K / Q + K * K;
  const Biquad shelf{(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                     2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
  K = std::tan(kPi * 38.13547087602444 / kRate);
  Q = 0.5003270373238773;
  a0 = 1.0 + K / Q + K * K;
  const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
  return {shelf, highPass};
}

}  // namespace

std::vector<double> WeightedPower(const std::vector<float>& x) {
  const size_t frames = x.size() / 2;
  std::vector<double> out(frames, 0.0);
  for (int c = 0; c < 2; ++c) {
    // A fresh pair for each channel, so the left channel's filter state never carries into the
    // right.
    auto k = KWeighting();
    for (size_t n = 0; n < frames; ++n) {
      const double y = k[1].Step(k[0].Step(x[2 * n + c]));
      // Both channels add with unit weight, so out[n] is the frame's summed weighted power; a
      // trailing odd sample is dropped.
      out[n] += y * y;
    }
  }
  return out;
}

// -1e9 stands for minus infinity. A 0/0 mean gives NaN, which fails the test and also yields -1e9.
double Lufs(double meanSquare) { return meanSquare > 0 ? -0.691 + 10.0 * std::log10(meanSquare) : -1e9; }
double Db(double ratio) { return ratio > 0 ? 10.0 * std::log10(ratio) : -1e9; }

Loudness MeasureLoudness(const std::vector<double>& power) {
  std::vector<double> prefix(power.size() + 1, 0.0);
  for (size_t n = 0; n < power.size(); ++n) prefix[n + 1] = prefix[n] + power[n];
  // Prefix sums make each mean O(1): mean(a, b) averages power[a..b).
  auto mean = [&](size_t a, size_t b) { return (prefix[b] - prefix[a]) / static_cast<double>(b - a); };
  // At 44.1 kHz these are 0.4 s gating blocks, a 0.1 s hop (75% overlap) and 3 s short-term
  // windows. Input shorter than a block yields no blocks.
  const size_t block = 17640, hop = 4410, window = 132300;
  Loudness out;
  std::vector<double> blocks;
  for (size_t a = 0; a + block <= power.size(); a += hop) blocks.push_back(mean(a, a + block));
  for (size_t a = 0; a + window <= power.size(); a += hop) out.shortTerm.push_back(Lufs(mean(a, a + window)));
  double sum = 0;
  int count = 0;
  for (double z : blocks)
    if (Lufs(z) > -70.0) sum += z, ++count;
  // The relative gate sits 10 LU below the blocks that pass the -70 absolute gate. If none pass,
  // the mean is NaN and both the gate and integrated end at about -1e9.
  const double relative = Lufs(sum / count) - 10.0;
  sum = 0, count = 0;
  for (double z : blocks)
    if (Lufs(z) > -70.0 && Lufs(z) > relative) sum += z, ++count;
  out.integrated = Lufs(sum / count);
  return out;
}

// A Kaiser-windowed sinc of 32 taps per phase (the last one zero).
double TruePeak(const std::vector<int16_t>& pcm) {
  // Four phases of 32 taps make a 128-tap kernel. Only 127 taps are filled, centred on index 63.
  constexpr int L = 4, taps = 32, total = L * taps;
  std::array<double, total> h{};
  auto bessel = [](double x) {
    double sum = 1, term = 1;
    // Series for the zero-order modified Bessel function I0 used by the Kaiser window.
    for (int k = 1; k < 30; ++k) term *= (x / (2 * k)) * (x / (2 * k)), sum += term;
    return sum;
  };
  // An odd length centres the kernel on a sample, so the four phases land
  // on quarters of a sample, halfway between two samples among them.
  const double beta = 9.0, centre = (total - 2) / 2.0;
  for (int i = 0; i < total - 1; ++i) {
    const double t = (i - centre) / L, cut = 0.98;
    // The cutoff is 0.98 of the input Nyquist. At t = 0, sin(pi cut t)/(pi t) tends to cut.
    const double sinc = t == 0 ? cut : std::sin(kPi * cut * t) / (kPi * t);
    const double r = (i - centre) / centre;
    h[i] = sinc * bessel(beta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel(beta);
  }
  for (int p = 0; p < L; ++p) {  // each phase passes a constant at unit gain
    double s = 0;
    // Sums phase p's taps h[p], h[4+p], and so on. After dividing by that sum, a constant input of
    // 1000 comes out as 1000 on every phase.
    for (int j = 0; j < taps; ++j) s += h[j * L + p];
    for (int j = 0; j < taps; ++j) h[j * L + p] /= s;
  }
  const size_t frames = pcm.size() / 2;
  double peak = 0;
  // Output starts at frame 32, so n - j never goes negative. Each frame yields one interpolated
  // value per phase.
  for (int c = 0; c < 2; ++c)
    for (size_t n = taps; n < frames; ++n)
      for (int p = 0; p < L; ++p) {
        double y = 0;
        for (int j = 0; j < taps; ++j) y += h[j * L + p] * pcm[2 * (n - j) + c];
        peak = std::max(peak, std::fabs(y));
      }
  // Scaled to int16 full scale, so 1.0 is 0 dBFS and inter-sample overs exceed 1.
  return peak / 32768.0;
}

// Noise and drum hits keep changing as fast after their start, so they do
// not count; a sine cut or restarted off its zero does.
std::vector<Click> FindClicks(const std::vector<float>& x, int channels, double floor) {
  const size_t frames = x.size() / channels;
  std::vector<float> e(frames, 0.0f);
  std::vector<Click> clicks;
  constexpr size_t span = 441, guard = 2, B = 32;
  for (int c = 0; c < channels; ++c) {
    // e is the absolute second difference. It stays small on smooth waveforms and jumps where the
    // slope breaks; e[0] and e[1] stay zero.
    for (size_t n = 2; n < frames; ++n)
      e[n] = std::fabs(x[n * channels + c] - 2 * x[(n - 1) * channels + c] + x[(n - 2) * channels + c]);
    std::vector<float> blockMax((frames + B - 1) / B, 0.0f);
    // blockMax keeps each 32-frame block's maximum, so rangeMax scans unaligned ends sample by
    // sample and whole blocks at once.
    for (size_t n = 0; n < frames; ++n) blockMax[n / B] = std::max(blockMax[n / B], e[n]);
    auto rangeMax = [&](size_t a, size_t b) {  // [a, b)
      float m = 0;
      while (a < b && a % B) m = std::max(m, e[a++]);
      while (a + B <= b) m = std::max(m, blockMax[a / B]), a += B;
      while (a < b) m = std::max(m, e[a++]);
      return m;
    };
    for (size_t n = span + 2; n + span < frames; ++n) {
      if (e[n] < floor) continue;
      // The neighbourhood skips n-1 through n+2, where a single jump spreads its second
      // difference. A click needs e[n] at or above floor and more than four times the largest
      // value around it.
      const float around = std::max(rangeMax(n - span, n - guard), rangeMax(n + guard + 1, n + span + 1));
      if (e[n] > 4 * around) clicks.push_back({n, c, e[n]});
    }
  }
  std::sort(clicks.begin(), clicks.end(), [](const Click& a, const Click& b) { return a.frame < b.frame; });
  std::vector<Click> events;  // one per 10 ms, whichever channel
  for (const Click& k : clicks)
    if (events.empty() || k.frame > events.back().frame + span) events.push_back(k);
  return events;
}

StereoSpectrum::StereoSpectrum(const std::vector<float>& x) {
  const int frames = static_cast<int>(x.size() / 2), bins = frames / 2 + 1;
  // Bin k lies at k * binHz; 44100 frames at 44.1 kHz give 1 Hz bins.
  binHz_ = kRate / frames;
  std::vector<double> in(frames);
  fftw_complex* out = fftw_alloc_complex(bins);
  // One plan serves both channels because in is refilled before each execute. The output is
  // unnormalised, which only matters outside ratios.
  fftw_plan plan = fftw_plan_dft_r2c_1d(frames, in.data(), out, FFTW_ESTIMATE);
  for (int c = 0; c < 2; ++c) {
    for (int n = 0; n < frames; ++n) in[n] = x[2 * n + c];
    fftw_execute(plan);
    std::vector<double>& re = c ? rightRe_ : leftRe_;
    std::vector<double>& im = c ? rightIm_ : leftIm_;
    re.resize(bins), im.resize(bins);
    for (int k = 0; k < bins; ++k) re[k] = out[k][0], im[k] = out[k][1];
  }
  fftw_destroy_plan(plan);
  fftw_free(out);
}

StereoSpectrum::Sums StereoSpectrum::Between(double lo, double hi) const {
  Sums s;
  // Bin 0 holds the DC, which is no part of any band's sound.
  const size_t a = std::max<size_t>(1, static_cast<size_t>(std::ceil(lo / binHz_)));
  // Sums bins [ceil(lo/binHz), ceil(hi/binHz)), clipped to the spectrum. With 1 Hz bins,
  // Between(100, 200) covers bins 100 through 199.
  const size_t b = std::min(leftRe_.size(), static_cast<size_t>(std::ceil(hi / binHz_)));
  for (size_t k = a; k < b; ++k) {
    const double lr = leftRe_[k], li = leftIm_[k], rr = rightRe_[k], ri = rightIm_[k];
    // cross is Re(L·conj R); mid and side are |L+R|² and |L−R|².
    s.left += lr * lr + li * li, s.right += rr * rr + ri * ri, s.cross += lr * rr + li * ri;
    s.mid += (lr + rr) * (lr + rr) + (li + ri) * (li + ri);
    s.side += (lr - rr) * (lr - rr) + (li - ri) * (li - ri);
  }
  return s;
}

double StereoSpectrum::Share(double lo, double hi) const {
  // hi = kRate runs past Nyquist and is clipped, so all covers every bin above DC.
  const Sums band = Between(lo, hi), all = Between(0, kRate);
  return (band.left + band.right) / (all.left + all.right);
}

double StereoSpectrum::SideOverMidDb(double from) const {
  const Sums s = Between(from, kRate);
  // A mono signal has zero side and gives -1e9.
  return Db(s.side / s.mid);
}

double StereoSpectrum::CorrelationBelow(double to) const {
  const Sums s = Between(0, to);
  // Gives +1 when the channels match and -1 when one is the other inverted.
  return s.cross / std::sqrt(s.left * s.right);
}

double StereoSpectrum::MirrorImageDb(double top) const {
  const double fold = kRate / 4;
  // The source band mirrors the image band about a quarter of the rate. With top 16000 at 44.1
  // kHz, fold is 11025, image is [11025, 16000) and source is [6050, 11025).
  const Sums image = Between(fold, top), source = Between(2 * fold - top, fold);
  return Db((image.left + image.right) / (source.left + source.right));
}

}  // namespace zeb::release

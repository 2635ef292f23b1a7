#include "SlipDetection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace
{
// In standard deviations of the noise: how far a step has to clear zero, so that noise alone
// never fakes one however many candidates and measurements there are, and how far it has to
// clear half a sample, so that a loop that bends the estimate a little (a long filter) does not
// tip over it with a little help from the noise.
constexpr double confidence = 6.0;
constexpr double marginOverHalf = 1.0;

// A step of half a sample or more leaves unexplained about a quarter at most of what a whole
// sample's move changes: the misfit grows with the square of the move left over (and the fits
// take up a little of the move, hence some room). A loop whose response outlasts the taps
// leaves more than that whichever way the pattern is cut.
constexpr double maximumMisfitShare = 0.35;

// The pattern has almost no energy near Nyquist, so the taps could follow the noise there
// freely and differently in every fit. A ridge of this share of the pattern's energy keeps the
// fits to the band the pattern covers.
constexpr double ridgeShare = 1.0e-3;

// Stands for "no limit" in a range of samples: far beyond any pattern, far from overflow.
constexpr int unbounded = 1 << 24;

/** Delays around the latency at which the search fits the loop's response: enough for a
    fractional delay's interpolation and a converter's or cable's smoothing. A filter's response
    lasts longer after its strongest lag than before it, hence more taps after. */
struct NearTaps
{
    static constexpr std::array<int, 11> delays { -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6 };
};

/** Delays at which a slip the search found is fitted once more before it is reported: the near
    taps, and every eighth delay beyond them out to where the tail of a slow low-pass or
    high-pass, an echo or a long linear-phase filter's ringing would still overlap much of the
    pattern. Such a loop can look like a step to the near taps where the noise hides what they
    leave over; these follow it instead. Tails are smooth and the pattern holds little above a
    twentieth of the sample rate, so a tap every eighth delay will do. */
struct WideTaps
{
    static constexpr std::array<int, 20> delays { -20, -12, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 14, 22, 30, 38, 46, 54, 62 };
};

template <std::size_t size>
using Vector = std::array<double, size>;

template <std::size_t size>
using Matrix = std::array<Vector<size>, size>;

template <std::size_t size>
double dot (const Vector<size>& a, const Vector<size>& b)
{
    double sum = 0.0;

    for (std::size_t i = 0; i < size; ++i)
        sum += a[i] * b[i];

    return sum;
}

template <std::size_t size>
Vector<size> multiply (const Matrix<size>& m, const Vector<size>& v)
{
    Vector<size> result {};

    for (std::size_t i = 0; i < size; ++i)
        result[i] = dot (m[i], v);

    return result;
}

/** The inverse of a symmetric positive definite matrix, by Cholesky; nothing when it is not. */
template <std::size_t size>
std::optional<Matrix<size>> inverse (const Matrix<size>& m)
{
    Matrix<size> lower {};

    for (std::size_t i = 0; i < size; ++i)
    {
        for (std::size_t j = 0; j <= i; ++j)
        {
            auto sum = m[i][j];

            for (std::size_t k = 0; k < j; ++k)
                sum -= lower[i][k] * lower[j][k];

            if (i != j)
            {
                lower[i][j] = sum / lower[j][j];
                continue;
            }

            if (! (sum > 0.0))
                return std::nullopt;

            lower[i][i] = std::sqrt (sum);
        }
    }

    Matrix<size> result {};

    for (std::size_t column = 0; column < size; ++column)
    {
        Vector<size> x {};

        for (std::size_t i = 0; i < size; ++i)
        {
            auto sum = i == column ? 1.0 : 0.0;

            for (std::size_t k = 0; k < i; ++k)
                sum -= lower[i][k] * x[k];

            x[i] = sum / lower[i][i];
        }

        for (std::size_t i = size; i-- > 0;)
        {
            auto sum = x[i];

            for (std::size_t k = i + 1; k < size; ++k)
                sum -= lower[k][i] * x[k];

            x[i] = sum / lower[i][i];
        }

        for (std::size_t i = 0; i < size; ++i)
            result[i][column] = x[i];
    }

    return result;
}

/** Running sums of the pattern's products with itself up to some distance, so that the sum
    over any range costs a subtraction. */
class PatternProducts
{
public:
    PatternProducts (const float* pattern, int length, int maxDistanceToUse)
        : patternLength (length), maxDistance (maxDistanceToUse), sums (new double[(std::size_t) (length + 1) * (std::size_t) (maxDistance + 1)])
    {
        std::fill (sums.get(), sums.get() + maxDistance + 1, 0.0);

        // Pairs are filed under their later sample; all distances build up side by side.
        std::vector<double> padded ((std::size_t) (maxDistance + length), 0.0);
        std::copy (pattern, pattern + length, padded.begin() + maxDistance);

        for (int s = 0; s < length; ++s)
        {
            auto* next = sums.get() + (std::size_t) (s + 1) * (std::size_t) (maxDistance + 1);
            const auto* previous = next - (maxDistance + 1);
            const auto* later = padded.data() + maxDistance + s;

            for (int distance = 0; distance <= maxDistance; ++distance)
                next[distance] = previous[distance] + later[0] * later[-distance];
        }
    }

    /** Σ pattern[s] · pattern[s + lag] over s in [from, to), the pattern being zero outside. */
    double sum (int lag, int from, int to) const
    {
        const auto low = std::max ({ from, 0, -lag });
        const auto high = std::min ({ to, patternLength, patternLength - lag });

        if (low >= high)
            return 0.0;

        const auto later = std::max (lag, 0);
        return at (high + later, std::abs (lag)) - at (low + later, std::abs (lag));
    }

private:
    double at (int end, int distance) const { return sums[(std::size_t) end * (std::size_t) (maxDistance + 1) + (std::size_t) distance]; }

    int patternLength, maxDistance;
    std::unique_ptr<double[]> sums;
};

/** Running sums of pattern[s] · recording[s + lag] at a few lags, side by side for each s so
    that they build up together. */
class Correlations
{
public:
    /** lags is sorted, without repeats; recording[s + lag] must be readable for every s of the
        pattern and every lag. */
    Correlations (const float* pattern, int length, const float* recording, std::vector<int> lagsToUse)
        : patternLength (length), lags (std::move (lagsToUse)), columns ((std::size_t) (lags.back() - lags.front() + 1), 0), sums (new double[(std::size_t) (length + 1) * lags.size()])
    {
        const auto numLags = lags.size();

        for (std::size_t column = 0; column < numLags; ++column)
        {
            columns[(std::size_t) (lags[column] - lags.front())] = column;
            sums[column] = 0.0;
        }

        for (int s = 0; s < length; ++s)
        {
            auto* next = sums.get() + (std::size_t) (s + 1) * numLags;
            const auto* previous = next - numLags;
            const auto weight = (double) pattern[s];

            for (std::size_t column = 0; column < numLags; ++column)
                next[column] = previous[column] + weight * (double) recording[s + lags[column]];
        }
    }

    /** Σ pattern[s] · recording[s + lag] over s in [from, to), for one of the lags. */
    double sum (int lag, int from, int to) const
    {
        const auto low = std::clamp (from, 0, patternLength);
        const auto high = std::clamp (to, 0, patternLength);

        if (low >= high)
            return 0.0;

        return at (high, lag) - at (low, lag);
    }

private:
    double at (int end, int lag) const { return sums[(std::size_t) end * lags.size() + columns[(std::size_t) (lag - lags.front())]]; }

    int patternLength;
    std::vector<int> lags;
    std::vector<std::size_t> columns;
    std::unique_ptr<double[]> sums;
};

/** The recording slipped at `position` (in samples of the pattern as it returns): from there on
    every sample comes `shift` samples late, +1 after a repeated sample, −1 after a dropped one. */
struct Hypothesis
{
    int position = 0;
    int shift = 0;
};

/** The response of the loop fitted under one hypothesis. */
template <std::size_t numTaps>
struct Fit
{
    Hypothesis hypothesis;
    Vector<numTaps> taps {};

    /** Energy of the fitted return. */
    double energy = 0.0;

    /** By how much the fit lowers the energy of the recording left over: the better fit
        explains more. */
    double explained = 0.0;
};

/** How a fit's return differs from the steady fit's. */
struct Difference
{
    /** Σ fitted return · steady return. */
    double overlap = 0.0;

    /** The energy of the noise, in multiples of its variance, that the difference between the
        two returns holds on average. */
    double noise = 0.0;
};

/** Fits the loop's response at a layout of delays to the recording around the returned pattern,
    as it is and under hypotheses of a slip. Recording row t of a fit follows pattern[t − delay]
    at each tap's delay; a slip moves the rows from its position on to pattern[t − shift − delay],
    which repeats or leaves out one row of the steady fit, so every hypothesis is a rank-one
    change of that fit. */
template <typename Layout>
class LoopFit
{
public:
    static constexpr auto delays = Layout::delays;
    static constexpr auto numTaps = delays.size();

    // A slip moves the later part by one sample, so the fits read one lag past the taps.
    static constexpr int reach = std::max (-delays.front(), delays.back()) + 1;

    using Taps = Vector<numTaps>;
    using Square = Matrix<numTaps>;

    /** aligned[reach + t] is the recording where pattern[t] returns at the latency. */
    LoopFit (const float* patternToUse, int length, const float* aligned)
        : pattern (patternToUse), patternLength (length), products (patternToUse, length, maxDistance), recording (patternToUse, length, aligned + reach, lagsRead())
    {
        for (int t = 0; t < length + 2 * reach; ++t)
            recordedEnergy += (double) aligned[t] * (double) aligned[t];

        ridge = ridgeShare * products.sum (0, 0, length);
        Square gram {};

        for (std::size_t i = 0; i < numTaps; ++i)
            for (std::size_t j = 0; j < numTaps; ++j)
                gram[i][j] = products.sum (delays[i] - delays[j], 0, length) + (i == j ? ridge : 0.0);

        if (const auto steadyInverse = inverse (gram))
        {
            inverseGram = *steadyInverse;
            const auto target = correlations ({});
            steady = finish ({}, multiply (inverseGram, target), target);
            valid = true;
        }
    }

    bool isValid() const { return valid; }

    const Fit<numTaps>& steadyFit() const { return steady; }

    /** Energy of the recording over the rows the fits cover, and how many rows they are. */
    double recordingEnergy() const { return recordedEnergy; }
    int numRows() const { return patternLength + 2 * reach; }

    std::optional<Fit<numTaps>> fit (Hypothesis hypothesis) const
    {
        const auto change = rankOneChange (hypothesis);

        if (! change)
            return std::nullopt;

        const auto target = correlations (hypothesis);
        const auto steadySolution = multiply (inverseGram, target);
        const auto scale = change->sign * dot (change->row, steadySolution) / change->denominator;
        Taps taps {};

        for (std::size_t i = 0; i < numTaps; ++i)
            taps[i] = steadySolution[i] - scale * change->solution[i];

        return finish (hypothesis, taps, target);
    }

    std::optional<Difference> compare (const Fit<numTaps>& fitted) const
    {
        const auto hypothesis = fitted.hypothesis;
        const auto change = rankOneChange (hypothesis);

        if (! change)
            return std::nullopt;

        // Sherman-Morrison: the hypothesis's inverse gram matrix from the steady one.
        auto changedInverse = inverseGram;

        for (std::size_t i = 0; i < numTaps; ++i)
            for (std::size_t j = 0; j < numTaps; ++j)
                changedInverse[i][j] -= change->sign * change->solution[i] * change->solution[j] / change->denominator;

        // Σ over the rows of the hypothesis's row times the steady row.
        Square cross {};

        for (std::size_t i = 0; i < numTaps; ++i)
            for (std::size_t j = 0; j < numTaps; ++j)
                cross[i][j] = products.sum (delays[i] - delays[j], -unbounded, hypothesis.position - delays[i])
                              + products.sum (hypothesis.shift + delays[i] - delays[j], hypothesis.position - hypothesis.shift - delays[i], unbounded);

        // The returns are the recording times the smoothers S = U (UᵀU + ridge)⁻¹ Uᵀ, so their
        // difference holds trace ((S − S₀)²) of the noise: both traces of S² less twice
        // trace (S S₀) = trace (A B), with A = changedInverse · cross, B = inverseGram · crossᵀ.
        Square a {}, b {};

        for (std::size_t i = 0; i < numTaps; ++i)
        {
            for (std::size_t j = 0; j < numTaps; ++j)
            {
                for (std::size_t k = 0; k < numTaps; ++k)
                {
                    a[i][j] += changedInverse[i][k] * cross[k][j];
                    b[i][j] += inverseGram[i][k] * cross[j][k];
                }
            }
        }

        double trace = 0.0;

        for (std::size_t i = 0; i < numTaps; ++i)
            for (std::size_t j = 0; j < numTaps; ++j)
                trace += a[i][j] * b[j][i];

        Difference difference;
        difference.overlap = dot (fitted.taps, multiply (cross, steady.taps));
        difference.noise = noiseDimensions (changedInverse) + noiseDimensions (inverseGram) - 2.0 * trace;
        return difference;
    }

    /** Where the whole-pattern correlation would peak, relative to the latency, had all of the
        pattern returned through these taps: the sub-sample peak of their convolution with the
        pattern's autocorrelation. */
    double correlationPeak (const Taps& taps) const
    {
        Taps correlation {};

        for (std::size_t i = 0; i < numTaps; ++i)
            for (std::size_t j = 0; j < numTaps; ++j)
                correlation[i] += taps[j] * products.sum (delays[i] - delays[j], 0, patternLength);

        std::size_t peak = 0;

        for (std::size_t i = 1; i < numTaps; ++i)
            if (std::abs (correlation[i]) > std::abs (correlation[peak]))
                peak = i;

        auto delay = (double) delays[peak];

        if (peak == 0 || peak == numTaps - 1 || delays[peak + 1] - delays[peak - 1] != 2)
            return delay;

        const auto polarity = correlation[peak] < 0.0 ? -1.0 : 1.0;
        const auto before = polarity * correlation[peak - 1];
        const auto centre = polarity * correlation[peak];
        const auto after = polarity * correlation[peak + 1];
        const auto curvature = before - 2.0 * centre + after;

        if (curvature < 0.0)
            delay += 0.5 * (before - after) / curvature;

        return delay;
    }

private:
    // Products of the pattern with itself are needed up to this distance: between any two taps,
    // and one more for the slip.
    static constexpr int maxDistance = delays.back() - delays.front() + 1;

    /** The lags at which the fits correlate the pattern with the recording: each tap's delay,
        and one sample either side of it for a slip. */
    static std::vector<int> lagsRead()
    {
        std::vector<int> lags;

        for (const auto delay : delays)
            for (const auto shift : { -1, 0, 1 })
                lags.push_back (delay + shift);

        std::sort (lags.begin(), lags.end());
        lags.erase (std::unique (lags.begin(), lags.end()), lags.end());
        return lags;
    }

    /** What a hypothesis changes in the steady fit: `row` counted once more (sign +1) or left
        out (sign −1), with inverseGram · row and the Sherman-Morrison denominator. */
    struct RankOneChange
    {
        Taps row, solution;
        double sign, denominator;
    };

    std::optional<RankOneChange> rankOneChange (Hypothesis hypothesis) const
    {
        RankOneChange change;
        change.row = row (hypothesis.position - (hypothesis.shift > 0 ? 1 : 0));
        change.sign = (double) hypothesis.shift;
        change.solution = multiply (inverseGram, change.row);
        change.denominator = 1.0 + change.sign * dot (change.row, change.solution);

        // Leaving out a row the fit cannot do without makes it singular.
        if (! (change.denominator > 1.0e-9))
            return std::nullopt;

        return change;
    }

    /** The steady fit's row t: pattern[t − delay] at each tap. */
    Taps row (int t) const
    {
        Taps values {};

        for (std::size_t i = 0; i < numTaps; ++i)
            if (const auto s = t - delays[i]; s >= 0 && s < patternLength)
                values[i] = (double) pattern[s];

        return values;
    }

    /** Σ recording[t] · row of t over the rows of a hypothesis. */
    Taps correlations (Hypothesis hypothesis) const
    {
        Taps sums {};

        for (std::size_t i = 0; i < numTaps; ++i)
        {
            const auto lag = delays[i];
            const auto laterLag = lag + hypothesis.shift;
            sums[i] = recording.sum (lag, -unbounded, hypothesis.position - lag)
                      + recording.sum (laterLag, hypothesis.position - laterLag, unbounded);
        }

        return sums;
    }

    /** The energies of a fit whose taps solve (UᵀU + ridge) · taps = target. */
    Fit<numTaps> finish (Hypothesis hypothesis, const Taps& taps, const Taps& target) const
    {
        Fit<numTaps> result;
        result.hypothesis = hypothesis;
        result.taps = taps;

        // ‖U taps‖² = tapsᵀ UᵀU taps, and UᵀU taps = target − ridge · taps.
        const auto projected = dot (taps, target);
        const auto shrunk = ridge * dot (taps, taps);
        result.energy = projected - shrunk;
        result.explained = projected + shrunk;
        return result;
    }

    /** trace (S²) for S = U (UᵀU + ridge)⁻¹ Uᵀ, from that inverse M: numTaps − 2 ridge
        trace (M) + ridge² trace (M²). */
    double noiseDimensions (const Square& m) const
    {
        double trace = 0.0, squares = 0.0;

        for (std::size_t i = 0; i < numTaps; ++i)
        {
            trace += m[i][i];
            squares += dot (m[i], m[i]);
        }

        return (double) numTaps - 2.0 * ridge * trace + ridge * ridge * squares;
    }

    const float* pattern;
    int patternLength;
    PatternProducts products;
    Correlations recording;
    double recordedEnergy = 0.0;
    double ridge = 0.0;
    Square inverseGram {};
    Fit<numTaps> steady;
    bool valid = false;
};

/** A slip fitted to the recording, and how far the recording goes along with it. */
struct Step
{
    Hypothesis hypothesis;

    /** Fraction of the one-sample move the recording supports (1: all of it), and its
        standard deviation under the noise. */
    double size = 0.0;
    double uncertainty = 0.0;

    /** How much a whole sample's move changes the fitted return, and how much of the recording
        the slip still leaves unexplained beyond what the noise accounts for (energies). */
    double distance = 0.0;
    double misfit = 0.0;

    bool isConvincing() const
    {
        return size >= 0.5 + marginOverHalf * uncertainty
               && size >= confidence * uncertainty
               && misfit <= maximumMisfitShare * distance;
    }
};

/** How far the recording goes along with a slip fitted to it. */
template <typename Layout>
std::optional<Step> weigh (const LoopFit<Layout>& loop, const Fit<LoopFit<Layout>::numTaps>& fitted, float noiseRms)
{
    const auto difference = loop.compare (fitted);

    if (! difference)
        return std::nullopt;

    // What no fit explains is noise, or the part of the loop the taps cannot follow; either
    // makes a step harder to trust, so the larger of it and the silence's noise counts.
    const auto degreesOfFreedom = (double) (loop.numRows() - (int) LoopFit<Layout>::numTaps);
    const auto unexplained = loop.recordingEnergy() - fitted.explained;
    const auto silenceVariance = (double) noiseRms * (double) noiseRms;
    const auto noiseVariance = std::max (silenceVariance, std::max (0.0, unexplained) / degreesOfFreedom);

    // Moving the later part by a whole sample moves the fitted return by `distance` (an
    // energy), once the noise that both fits pick up is taken out; where that noise is most
    // of it, the fits tell nothing. The misfit grows with the square of a move, so the energy
    // the move gains tells what fraction of that sample the recording has actually moved.
    const auto& steady = loop.steadyFit();
    const auto noiseInDistance = difference->noise * silenceVariance;
    const auto distance = fitted.energy + steady.energy - 2.0 * difference->overlap - noiseInDistance;

    if (! (distance > noiseInDistance))
        return std::nullopt;

    // Noise of the silence's level leaves this much unexplained, give or take five standard
    // deviations of its chi-square spread.
    const auto noiseEnergy = (degreesOfFreedom + 5.0 * std::sqrt (2.0 * degreesOfFreedom)) * silenceVariance;

    Step step;
    step.hypothesis = fitted.hypothesis;
    step.distance = distance;
    step.misfit = std::max (0.0, unexplained - noiseEnergy);
    step.size = 0.5 + (fitted.explained - steady.explained) / (2.0 * distance);
    step.uncertainty = std::sqrt (noiseVariance / distance);
    return step;
}

/** Tries a slip either way at every pulse boundary, then at every sample of the pulse between
    the best of those and the better of its neighbours: the fit that explains most. */
template <typename Layout>
std::optional<Fit<LoopFit<Layout>::numTaps>> mostLikelySlip (const LoopFit<Layout>& loop, const std::vector<int>& segments)
{
    const auto numPulses = segments.size();
    constexpr auto none = std::numeric_limits<double>::lowest();
    std::vector<std::array<double, 2>> explainedAtBoundary (numPulses + 1, { none, none });
    std::optional<Fit<LoopFit<Layout>::numTaps>> best;
    std::size_t bestBoundary = 0;

    for (std::size_t k = 1; k < numPulses; ++k)
    {
        for (const auto shift : { -1, 1 })
        {
            const auto candidate = loop.fit ({ segments[k], shift });

            if (! candidate)
                continue;

            explainedAtBoundary[k][shift > 0 ? 1 : 0] = candidate->explained;

            if (! best || candidate->explained > best->explained)
            {
                best = candidate;
                bestBoundary = k;
            }
        }
    }

    if (! best)
        return std::nullopt;

    // A slip inside a pulse fits the boundaries on either side of it only in part, and those
    // two come out best. Slips inside the first and last pulses are left out (their boundaries
    // 0 and numPulses never get a value): they have no whole pulse on one side to judge by. A
    // sample repeated at a boundary shows one row after it, hence one row past the far one.
    const auto side = (std::size_t) (best->hypothesis.shift > 0 ? 1 : 0);
    const auto neighbour = explainedAtBoundary[bestBoundary - 1][side] > explainedAtBoundary[bestBoundary + 1][side]
                               ? bestBoundary - 1
                               : bestBoundary + 1;

    if (explainedAtBoundary[neighbour][side] > none)
    {
        const auto first = segments[std::min (bestBoundary, neighbour)] + 1;
        const auto last = segments[std::max (bestBoundary, neighbour)] + 1;

        for (auto position = first; position <= last; ++position)
            if (const auto candidate = loop.fit ({ position, best->hypothesis.shift }); candidate && candidate->explained > best->explained)
                best = candidate;
    }

    return best;
}

/** Whether the recording holds the pattern, at the latency, with `reach` samples either side. */
bool holdsPattern (int recordingLength, int patternStart, int latency, int patternLength, int reach)
{
    const auto first = (std::int64_t) patternStart + latency - reach;
    const auto last = (std::int64_t) patternStart + latency + patternLength - 1 + reach;
    return first >= 0 && last < recordingLength;
}

bool isUsable (const float* pattern, int patternLength, const std::vector<int>& segments, const float* recording, float noiseRms)
{
    if (pattern == nullptr || recording == nullptr || patternLength <= 0 || segments.size() < 2)
        return false;

    if (! std::isfinite (noiseRms) || noiseRms < 0.0f)
        return false;

    if (segments.front() < 0 || segments.back() >= patternLength)
        return false;

    for (std::size_t k = 1; k < segments.size(); ++k)
        if (segments[k] <= segments[k - 1])
            return false;

    return true;
}
} // namespace

namespace SlipDetection
{
std::optional<Slip> findSlip (const float* pattern, int patternLength, const std::vector<int>& segments, const float* recording, int recordingLength, int patternStart, int latency, float noiseRms)
{
    using Near = LoopFit<NearTaps>;
    using Wide = LoopFit<WideTaps>;

    // The wide fit needs the recording around the pattern as well, so both are asked for up
    // front: a check that could never confirm has nothing to say.
    if (! isUsable (pattern, patternLength, segments, recording, noiseRms)
        || ! holdsPattern (recordingLength, patternStart, latency, patternLength, Wide::reach))
        return std::nullopt;

    const auto* returned = recording + patternStart + latency;
    const Near near (pattern, patternLength, returned - Near::reach);

    if (! near.isValid())
        return std::nullopt;

    const auto best = mostLikelySlip (near, segments);
    const auto step = best ? weigh (near, *best, noiseRms) : std::nullopt;

    if (! step || ! step->isConvincing())
        return std::nullopt;

    const Wide wide (pattern, patternLength, returned - Wide::reach);
    const auto wideFit = wide.isValid() ? wide.fit (step->hypothesis) : std::nullopt;
    const auto confirmation = wideFit ? weigh (wide, *wideFit, noiseRms) : std::nullopt;

    if (! confirmation || ! confirmation->isConvincing())
        return std::nullopt;

    // The fit's rows count from the latency; the pattern's samples from where the earlier part
    // actually returns.
    const auto delay = near.correlationPeak (best->taps);
    const auto offset = step->hypothesis.position - (int) std::lround (delay);
    const auto pulse = std::upper_bound (segments.begin(), segments.end(), offset) - segments.begin() - 1;
    const auto delayBefore = latency + delay;
    return Slip { (int) std::max (pulse, (std::ptrdiff_t) 0), offset, delayBefore, delayBefore + step->hypothesis.shift * step->size };
}
} // namespace SlipDetection

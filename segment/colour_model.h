// Colour models of the refinement: each class (region, background) of a crop is
// described by a mixture of five three-dimensional Gaussians over r, g, b.
// Colours are 32-bit floats in [0, 1] (8-bit values divided by 255); every
// stored field is a 32-bit float. The two models always work as a pair over one
// labelling: label 1 (background) feeds backgroundModel, label 0 (region)
// feeds foregroundModel.
//
// Order of use for one crop: InitialiseModels once after the labels are set,
// then LearnModels at the start of every pass; the graph construction then
// evaluates MixtureDensity of both models for every undecided pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "segment/pixel_grid.h"

// Values of the label grid of a crop.
constexpr int32_t LabelRegion = 0;
constexpr int32_t LabelBackground = 1;

struct Colour {
    float r;
    float g;
    float b;
};

// One Gaussian. A component with weight 0 (or not a number), or with a
// determinant that is not positive, contributes nothing to any density.
struct MixtureComponent {
    float mean[3];             // r, g, b
    float covariance[3][3];    // row-major, 0.0001 added to the diagonal
    float determinant;         // of covariance
    float inverse[3][3];       // of covariance, row-major
    float weight;              // pixel count of the component / pixel count of its class
    float eigenvalues[3];      // singular values of covariance, largest first
    float eigenvectors[3][3];  // columns are the singular vectors; column 0 is the principal axis
};

struct ColourMixture {
    static constexpr uint32_t kComponentCount = 5;

    // All fields of every component zero: means zero, weights zero (so an
    // unfitted component has density 0), eigenvalues zero.
    ColourMixture();

    uint32_t componentCount;  // always kComponentCount
    MixtureComponent components[kComponentCount];
};

// Accumulator of the colours from which one component is fitted.
struct ComponentSums {
    float sum[3];
    float products[3][3];  // products[i][j] = sum of c_i * c_j, all nine kept
    uint32_t count;
};

void ClearSums(ComponentSums& sums);
void AddColour(ComponentSums& sums, const Colour& c);

// Unweighted density of component k at c, without the (2 pi)^(3/2) factor
// (it would only shift both data costs by the same constant).
float ComponentDensity(const ColourMixture& model, uint32_t k, const Colour& c);
// Sum over the components, in order, of weight * ComponentDensity.
float MixtureDensity(const ColourMixture& model, const Colour& c);
// Index of the largest ComponentDensity; ties to the lower index, 0 when every
// density is 0.
uint32_t MostLikelyComponent(const ColourMixture& model, const Colour& c);

// Fits component m from its sums. classSize is the pixel count of the class the
// component belongs to. With count 0 only the weight changes (to 0). withEigen
// adds the eigen-decomposition of the covariance.
void FitComponent(MixtureComponent& m, const ComponentSums& s, uint32_t classSize, bool withEigen);

// Builds both models from the labels by four principal-axis splits per model
// and writes each pixel's component index (within its class's model).
void InitialiseModels(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                      PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                      const PixelGrid<int32_t>& labels);

// Assigns every pixel to the most likely component of its class's model as the
// models stand, then refits every component from its pixels (no eigen-decomposition).
void LearnModels(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                 PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                 const PixelGrid<int32_t>& labels);

// What one LearnModels call found for each colour, for pixels that share one:
// two entries per colour (background model, foreground model), each the
// call's stamp << 3 | the component, valid only in the call of that stamp.
struct ComponentMemo {
    std::vector<uint32_t> entries;
    uint32_t stamp = 0;
};

// The same, for pixels numbered by colour: colourIds[i] is the number of cell
// i's colour, cells of one number have the same colour, and the numbers are
// below colourCount. The result is that of the plain call.
void LearnModels(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                 PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                 const PixelGrid<int32_t>& labels, const std::vector<uint32_t>& colourIds,
                 uint32_t colourCount, ComponentMemo& memo);

// A model prepared for evaluating many colours: the per-component constants are
// worked out once and components that contribute nothing are left out. Its
// results are bit for bit those of the plain functions above. It refers to
// nothing after construction; rebuild it when the model changes.
class MixtureEvaluator {
  public:
    explicit MixtureEvaluator(const ColourMixture& model);

    float Density(uint32_t k, const Colour& c) const;  // ComponentDensity
    float MixtureDensity(const Colour& c) const;
    uint32_t MostLikelyComponent(const Colour& c) const;
    // Natural logarithm of MixtureDensity computed in the log domain, so that it
    // stays finite where the density underflows to 0; -infinity when no
    // component contributes.
    float LogMixtureDensity(const Colour& c) const;

  private:
    struct Term {
        uint32_t index;
        float mean[3];
        float inverse[9];
        float scale;  // 1 / sqrt(determinant)
        float weight;
        float logFactor;  // ln(weight) - ln(determinant) / 2
        float logScale;   // ln(scale), to within a few units in the last place
    };
    // Margins of the shortcuts below, in the log domain. A float log-density
    // here is off by less than 1e-4 from the exact one (|ln scale| < 60 and
    // exponents above -104, each rounded once or twice). Where the exponent is
    // at least kExactExponent, the float exponential is a normal float and the
    // density is within 3 units in the last place of its exact value; below,
    // the exponential is denormal and may be off by up to a factor of 2
    // (kLosesByDenormal covers that). So a density more than kLosesBy below
    // another is strictly smaller as a float, and a term more than kVanishesBy
    // below another is less than 2^-28 of it: adding it, or a few of its like,
    // to the larger changes no bit. Both hold only where the larger is computed
    // from a normal exponential and is itself a normal float with room to
    // spare, above kNormalFloor.
    static constexpr float kLosesBy = 0.01f;
    static constexpr float kLosesByDenormal = 2.0f;
    static constexpr float kVanishesBy = 20.0f;
    static constexpr float kNormalFloor = -80.0f;
    static constexpr float kExactExponent = -87.0f;
    static float QuadraticForm(const Term& t, const Colour& c);
    static float Gaussian(const Term& t, const Colour& c) {
        // Below -104 the float exponential is 0; skipping the call there avoids
        // the library's slow underflow path without changing any result.
        const float exponent = -0.5f * QuadraticForm(t, c);
        return exponent < -104.0f ? 0.0f : t.scale * std::exp(exponent);
    }

    // The exponents -q/2 of all terms at c, computed side by side over lanes
    // laid out field by field, so that the compiler can use vector arithmetic;
    // each lane does the float operations of QuadraticForm in its order, and so
    // gets its result bit for bit. Lanes past m_nTerms hold zeros.
    static constexpr int kLanes = 8;
    void Exponents(const Colour& c, float* exponents) const;
    // logs[i] = the term's constant (a lane of m_laneLogFactor or
    // m_laneLogScale) + exponents[i], all lanes at once; returns the first index
    // of the largest among the terms (0 when there is none).
    uint32_t LogsAndTop(const float* exponents, const float* constants, float* logs) const {
        for (int k = 0; k < kLanes; ++k) logs[k] = constants[k] + exponents[k];
        uint32_t top = 0;
        float largest = logs[0];
        for (uint32_t i = 1; i < m_nTerms; ++i) {
            if (logs[i] > largest) {
                largest = logs[i];
                top = i;
            }
        }
        return top;
    }

    Term m_terms[ColourMixture::kComponentCount];
    uint32_t m_nTerms;
    alignas(32) float m_laneMean[3][kLanes];
    alignas(32) float m_laneInverse[9][kLanes];
    alignas(32) float m_laneLogFactor[kLanes];
    alignas(32) float m_laneLogScale[kLanes];
};

inline void MixtureEvaluator::Exponents(const Colour& c, float* exponents) const {
    for (int k = 0; k < kLanes; ++k) {
        const float d0 = c.r - m_laneMean[0][k];
        const float d1 = c.g - m_laneMean[1][k];
        const float d2 = c.b - m_laneMean[2][k];
        const float q =
            d0 * (m_laneInverse[0][k] * d0 + m_laneInverse[1][k] * d1 + m_laneInverse[2][k] * d2) +
            d1 * (m_laneInverse[3][k] * d0 + m_laneInverse[4][k] * d1 + m_laneInverse[5][k] * d2) +
            d2 * (m_laneInverse[6][k] * d0 + m_laneInverse[7][k] * d1 + m_laneInverse[8][k] * d2);
        exponents[k] = -0.5f * q;
    }
}

inline float MixtureEvaluator::QuadraticForm(const Term& t, const Colour& c) {
    const float d0 = c.r - t.mean[0];
    const float d1 = c.g - t.mean[1];
    const float d2 = c.b - t.mean[2];
    const float* v = t.inverse;
    return d0 * (v[0] * d0 + v[1] * d1 + v[2] * d2) + d1 * (v[3] * d0 + v[4] * d1 + v[5] * d2) +
           d2 * (v[6] * d0 + v[7] * d1 + v[8] * d2);
}

// The sum of the weighted densities in component order, as floats. With the
// largest term computed from a normal exponential and above kNormalFloor, a
// term more than kVanishesBy below it changes no bit of the sum when it comes
// after it (the running sum is then at least the largest term), and the terms
// before it change nothing when every one of them is that small (their sum
// stays below half a unit in the last place of the largest term); those
// terms' exponentials are not taken.
inline float MixtureEvaluator::MixtureDensity(const Colour& c) const {
    alignas(32) float exponents[kLanes];
    Exponents(c, exponents);
    alignas(32) float logTerms[kLanes];
    const uint32_t top = LogsAndTop(exponents, m_laneLogFactor, logTerms);
    const auto term = [&](uint32_t i) {
        const Term& t = m_terms[i];
        return (exponents[i] < -104.0f ? 0.0f : t.scale * std::exp(exponents[i])) * t.weight;
    };
    float total = 0.0f;
    if (m_nTerms != 0 && logTerms[top] > kNormalFloor && exponents[top] >= kExactExponent) {
        const float negligible = logTerms[top] - kVanishesBy;
        bool headNegligible = true;
        for (uint32_t i = 0; i < top; ++i) {
            if (!(logTerms[i] < negligible)) headNegligible = false;
        }
        if (headNegligible) {
            total = term(top);
        } else {
            for (uint32_t i = 0; i <= top; ++i) total += term(i);
        }
        for (uint32_t i = top + 1; i < m_nTerms; ++i) {
            if (!(logTerms[i] < negligible)) total += term(i);
        }
        return total;
    }
    for (uint32_t i = 0; i < m_nTerms; ++i) total += term(i);
    return total;
}

// The first component of the largest density. Components more than kLosesBy
// below the largest log-density cannot have the largest density, and their
// exponentials are not taken.
inline uint32_t MixtureEvaluator::MostLikelyComponent(const Colour& c) const {
    alignas(32) float exponents[kLanes];
    Exponents(c, exponents);
    alignas(32) float logDensities[kLanes];
    const uint32_t top = LogsAndTop(exponents, m_laneLogScale, logDensities);
    const bool prune =
        m_nTerms != 0 && logDensities[top] > kNormalFloor && exponents[top] >= kExactExponent;
    // With pruning, the top term's density is a positive normal float; when no
    // other term is left to compare it with, it wins without being computed.
    bool contested = !prune;
    bool candidate[ColourMixture::kComponentCount];
    for (uint32_t i = 0; i < m_nTerms; ++i) {
        const float margin = exponents[i] >= kExactExponent ? kLosesBy : kLosesByDenormal;
        candidate[i] = !(prune && logDensities[i] < logDensities[top] - margin);
        if (candidate[i] && i != top) contested = true;
    }
    if (!contested) return m_terms[top].index;
    float best = 0.0f;
    uint32_t bestIndex = 0;
    for (uint32_t i = 0; i < m_nTerms; ++i) {
        if (!candidate[i]) continue;
        const float density =
            exponents[i] < -104.0f ? 0.0f : m_terms[i].scale * std::exp(exponents[i]);
        if (density > best) {
            best = density;
            bestIndex = m_terms[i].index;
        }
    }
    return bestIndex;
}

// Fitting, splitting and re-learning of the colour models.
#include "segment/colour_model.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>

ColourMixture::ColourMixture() : componentCount(kComponentCount) {
    // All-zero bytes are 0.0f in every field. The zero weights make MixtureEvaluator skip
    // components that have not been fitted.
    std::memset(components, 0, sizeof(components));
}

void ClearSums(ComponentSums& sums) { std::memset(&sums, 0, sizeof(sums)); }

// The three sums and nine products are twelve floats in a row, added as three
// vectors of four: lane by lane the same float operations as one by one.
static_assert(offsetof(ComponentSums, products) == 3 * sizeof(float),
              "the sums and products must lie in a row");
void AddColour(ComponentSums& sums, const Colour& c) {
    // Used as a pointer to all twelve floats, running on from sum into products; the assertion
    // above guarantees that there is no gap.
    float* f = sums.sum;
    const float r = c.r, g = c.g, b = c.b;
    // Lanes, first to last: the sums {r, g, b} and r r; r g, r b, g r, g g;
    // g b, b r, b g, b b (a colour times 1 is the colour itself).
    const __m128 add0 = _mm_mul_ps(_mm_set_ps(r, b, g, r), _mm_set_ps(r, 1.0f, 1.0f, 1.0f));
    // _mm_set_ps takes the highest lane first, so read its arguments from right to left. These
    // four lanes land in products[0][1], [0][2], [1][0] and [1][1].
    const __m128 add1 = _mm_mul_ps(_mm_set_ps(g, g, r, r), _mm_set_ps(g, r, b, g));
    const __m128 add2 = _mm_mul_ps(_mm_set_ps(b, b, b, g), _mm_set_ps(b, g, r, b));
    // Unaligned loads and stores, because ComponentSums promises no 16-byte alignment.
    _mm_storeu_ps(f, _mm_add_ps(_mm_loadu_ps(f), add0));
    _mm_storeu_ps(f + 4, _mm_add_ps(_mm_loadu_ps(f + 4), add1));
    _mm_storeu_ps(f + 8, _mm_add_ps(_mm_loadu_ps(f + 8), add2));
    sums.count += 1;
}

// Packs the usable components to the front: position i in m_terms and lane i of the arrays
// describe the same component, and both must be filled together.
MixtureEvaluator::MixtureEvaluator(const ColourMixture& model) : m_nTerms(0) {
    // Exponents works through all eight lanes, so the lanes without a term need defined values.
    std::memset(m_laneMean, 0, sizeof(m_laneMean));
    std::memset(m_laneInverse, 0, sizeof(m_laneInverse));
    std::memset(m_laneLogFactor, 0, sizeof(m_laneLogFactor));
    std::memset(m_laneLogScale, 0, sizeof(m_laneLogScale));
    for (uint32_t k = 0; k < model.componentCount; ++k) {
        const MixtureComponent& m = model.components[k];
        // Written as negated comparisons so that NaN is rejected along with zero and negative
        // values.
        if (!(m.weight > 0.0f) || !(m.determinant > 0.0f)) continue;
        Term& t = m_terms[m_nTerms++];
        // Keeps the model's own numbering. If component 1 is skipped, component 2 sits at position
        // 1 but is still reported as 2.
        t.index = k;
        std::memcpy(t.mean, m.mean, sizeof(t.mean));
        std::memcpy(t.inverse, m.inverse, sizeof(t.inverse));
        t.scale = 1.0f / std::sqrt(m.determinant);
        t.weight = m.weight;
        // With weight 0.5 and determinant 1e-6, scale is 1000, logScale about 6.908 and logFactor
        // about 6.215.
        t.logFactor = std::log(m.weight) - 0.5f * std::log(m.determinant);
        t.logScale = -0.5f * std::log(m.determinant);
        for (int i = 0; i < 3; ++i) m_laneMean[i][m_nTerms - 1] = t.mean[i];
        for (int i = 0; i < 9; ++i) m_laneInverse[i][m_nTerms - 1] = t.inverse[i];
        m_laneLogFactor[m_nTerms - 1] = t.logFactor;
        m_laneLogScale[m_nTerms - 1] = t.logScale;
    }
}

float MixtureEvaluator::Density(uint32_t k, const Colour& c) const {
    // Searches by original index, since packing may have moved the component; one that was left
    // out has density 0.
    for (uint32_t i = 0; i < m_nTerms; ++i) {
        if (m_terms[i].index == k) return Gaussian(m_terms[i], c);
    }
    return 0.0f;
}

float MixtureEvaluator::LogMixtureDensity(const Colour& c) const {
    // ln sum(w_k g_k) = top + ln sum exp(l_k - top), l_k the log of each term.
    float logs[ColourMixture::kComponentCount];
    float top = -std::numeric_limits<float>::infinity();
    for (uint32_t i = 0; i < m_nTerms; ++i) {
        logs[i] = m_terms[i].logFactor - 0.5f * QuadraticForm(m_terms[i], c);
        if (logs[i] > top) top = logs[i];
    }
    // Also reached with no terms at all, where top keeps its starting value.
    if (!std::isfinite(top)) return -std::numeric_limits<float>::infinity();
    double total = 0.0;
    for (uint32_t i = 0; i < m_nTerms; ++i) {
        // The largest term contributes exp(0) = 1, so total is at least 1 and its logarithm is
        // finite. Logs of -200 and -201 give total 1.368 and a result near -199.69, although
        // exp(-200) is 0 as a float.
        if (std::isfinite(logs[i])) total += std::exp(static_cast<double>(logs[i] - top));
    }
    return static_cast<float>(top + std::log(total));
}

float ComponentDensity(const ColourMixture& model, uint32_t k, const Colour& c) {
    // A one-component evaluator; the same arithmetic as the batch path.
    ColourMixture single;
    // The other slots keep weight 0 and drop out, so the copied component is asked for as number
    // 0. Its own weight still matters: if that is 0, the density is 0.
    single.components[0] = model.components[k];
    return MixtureEvaluator(single).Density(0, c);
}

float MixtureDensity(const ColourMixture& model, const Colour& c) {
    return MixtureEvaluator(model).MixtureDensity(c);
}

uint32_t MostLikelyComponent(const ColourMixture& model, const Colour& c) {
    return MixtureEvaluator(model).MostLikelyComponent(c);
}

void FitComponent(MixtureComponent& m, const ComponentSums& s, uint32_t classSize, bool withEigen) {
    const uint32_t n = s.count;
    // Avoids dividing by zero. The remaining fields keep their old values, which MixtureEvaluator
    // ignores because of the weight.
    if (n == 0) {
        m.weight = 0.0f;
        return;
    }
    const float count = static_cast<float>(n);
    for (int i = 0; i < 3; ++i) m.mean[i] = s.sum[i] / count;
    // Covariance as the mean of the products minus the product of the means, so the means must be
    // complete first. Red values 0.2 and 0.6 give 0.4 / 2 - 0.4 * 0.4 = 0.04, then 0.0401 on the
    // diagonal.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.covariance[i][j] = s.products[i][j] / count - m.mean[i] * m.mean[j];
        // Keeps a component of a single colour invertible: its covariance is then about 0.0001
        // times the identity, with determinant near 1e-12, instead of zero.
        m.covariance[i][i] += 0.0001f;
    }

    const float(*c)[3] = m.covariance;
    // Cofactors; cofactor[i][j] belongs to entry C[i][j].
    float cofactor[3][3];
    cofactor[0][0] = c[1][1] * c[2][2] - c[1][2] * c[2][1];
    cofactor[0][1] = -(c[1][0] * c[2][2] - c[1][2] * c[2][0]);
    cofactor[0][2] = c[1][0] * c[2][1] - c[1][1] * c[2][0];
    cofactor[1][0] = -(c[0][1] * c[2][2] - c[0][2] * c[2][1]);
    cofactor[1][1] = c[0][0] * c[2][2] - c[0][2] * c[2][0];
    cofactor[1][2] = -(c[0][0] * c[2][1] - c[0][1] * c[2][0]);
    cofactor[2][0] = c[0][1] * c[1][2] - c[0][2] * c[1][1];
    cofactor[2][1] = -(c[0][0] * c[1][2] - c[0][2] * c[1][0]);
    cofactor[2][2] = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    // Expansion along the first row, the same minors as in cofactor[0][0] to cofactor[0][2].
    m.determinant = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                    c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                    c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
    // No test for a zero determinant: the densities ignore such a component.
    for (int i = 0; i < 3; ++i) {
        // The indices are swapped because the inverse is the transposed cofactor matrix over the
        // determinant. A zero determinant leaves infinities or NaN here, which are never
        // evaluated.
        for (int j = 0; j < 3; ++j) m.inverse[i][j] = cofactor[j][i] / m.determinant;
    }
    // A share of the whole class, not of a parent component: 30 pixels out of 120 give 0.25, and
    // the shares of a fully assigned class add up to 1, up to rounding.
    m.weight = count / static_cast<float>(classSize);

    if (withEigen) {
        const cv::Matx33f a(&m.covariance[0][0]);
        cv::Matx31f w;
        cv::Matx33f u, vt;
        // For a symmetric matrix with no negative eigenvalues, as a covariance is, the singular
        // values are the eigenvalues, so w(0, 0) is the variance along the principal axis.
        cv::SVD::compute(a, w, u, vt);  // descending values, columns of u the vectors
        for (int i = 0; i < 3; ++i) {
            m.eigenvalues[i] = w(i, 0);
            for (int j = 0; j < 3; ++j) m.eigenvectors[i][j] = u(i, j);
        }
    }
}

namespace {

using SumSet = ComponentSums[ColourMixture::kComponentCount];

void ClearSumSet(SumSet& sums) {
    for (ComponentSums& s : sums) ClearSums(s);
}

// The sums of one class (region or background) per component, and its size.
struct ClassSums {
    SumSet sums;
    uint32_t size = 0;
    ClassSums() { ClearSumSet(sums); }
    // Raises size together with the component's count, so size stays the sum of the counts and can
    // serve as classSize.
    void Add(uint32_t component, const Colour& c) {
        AddColour(sums[component], c);
        ++size;
    }
};

// The two labels that index the classes; any other label is left out of both.
static_assert(LabelRegion == 0 && LabelBackground == 1, "the labels index the classes");
// Must be checked before a label is used as an index, since the arrays of classes, models and
// evaluators have just two elements.
bool IsModelled(int32_t label) { return label == LabelRegion || label == LabelBackground; }

// Position of a colour along the principal axis, column 0 of the eigenvectors. It needs a
// component fitted with withEigen set.
float Project(const MixtureComponent& m, const Colour& c) {
    return m.eigenvectors[0][0] * c.r + m.eigenvectors[1][0] * c.g + m.eigenvectors[2][0] * c.b;
}

// The four splits of one model; componentMap holds 0 for every pixel of the
// class and sums[0] their sums, component 0 is fitted with its eigen-decomposition.
void SplitModel(ColourMixture& model, SumSet& sums, int32_t label, uint32_t classSize,
                PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                const PixelGrid<int32_t>& labels) {
    const size_t cellCount = colours.cells.size();
    // s is the component to split next, n the free slot that receives part of its pixels.
    uint32_t s = 0;
    for (uint32_t n = 1; n < model.componentCount; ++n) {
        // sums[s] is gathered again from the pixels that stay. sums[n] needs no clearing, as
        // ClassSums starts all sums at zero and slot n is new.
        ClearSums(sums[s]);
        // A reference to the live component, so the refit has to wait until the sweep is over;
        // otherwise axis and threshold would shift between pixels.
        const MixtureComponent& split = model.components[s];
        const Colour mean = {split.mean[0], split.mean[1], split.mean[2]};
        const float threshold = Project(split, mean);
        for (size_t i = 0; i < cellCount; ++i) {
            // The label test is needed as well as the index, because both classes share
            // componentMap and use the same component numbers.
            if (labels.cells[i] != label || componentMap.cells[i] != s) continue;
            const Colour& c = colours.cells[i];
            // Strictly greater, so a colour that projects exactly onto the mean stays in s.
            if (Project(split, c) > threshold) {
                componentMap.cells[i] = n;
                AddColour(sums[n], c);
            } else {
                AddColour(sums[s], c);
            }
        }
        // Both halves need their eigen-decomposition: the choice below compares their eigenvalues,
        // and a later split projects onto their axes.
        FitComponent(model.components[s], sums[s], classSize, true);
        FitComponent(model.components[n], sums[n], classSize, true);

        // Picks the component with the largest spread along its main axis among the n + 1 in use.
        // Ties go to the lower index: 0.02, 0.05, 0.05 selects 1.
        s = 0;
        for (uint32_t k = 1; k <= n; ++k) {
            if (model.components[k].eigenvalues[0] > model.components[s].eigenvalues[0]) s = k;
        }
    }
}

}  // namespace

void InitialiseModels(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                      PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                      const PixelGrid<int32_t>& labels) {
    ClassSums classes[2];
    const size_t cellCount = colours.cells.size();
    for (size_t i = 0; i < cellCount; ++i) {
        // Done for every cell, so cells with other labels also hold a defined index, although they
        // join no class.
        componentMap.cells[i] = 0;
        const int32_t label = labels.cells[i];
        if (IsModelled(label)) classes[label].Add(0, colours.cells[i]);
    }
    // Indexed by label, with region (0) first, so the order is the reverse of the parameters.
    ColourMixture* models[2] = {&foregroundModel, &backgroundModel};
    for (int32_t label : {LabelBackground, LabelRegion}) {
        // The starting state SplitModel relies on: the whole class in component 0, with its
        // principal axis known. An empty class just gets weight 0, here and in every split.
        FitComponent(models[label]->components[0], classes[label].sums[0], classes[label].size,
                     true);
    }
    for (int32_t label : {LabelBackground, LabelRegion}) {
        SplitModel(*models[label], classes[label].sums, label, classes[label].size, componentMap,
                   colours, labels);
    }
}

namespace {

// The body of both LearnModels: component(model, isBackground, i) gives the
// most likely component of cell i within the model of its class.
template <typename Component>
void LearnModelsWith(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                     PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                     const PixelGrid<int32_t>& labels, Component&& component) {
    // The assignment reads the models as they stand; they are refitted only
    // after the sweep, so assigning and accumulating can share it.
    const MixtureEvaluator evaluators[2] = {MixtureEvaluator(foregroundModel),
                                            MixtureEvaluator(backgroundModel)};
    ClassSums classes[2];
    const size_t cellCount = colours.cells.size();
    for (size_t i = 0; i < cellCount; ++i) {
        const int32_t label = labels.cells[i];
        if (!IsModelled(label)) continue;
        // The evaluators are indexed by label like the models, so k is a component number within
        // the cell's own class.
        const uint32_t k = component(evaluators[label], label == LabelBackground, i);
        // Cells with other labels were skipped above and keep the index they had.
        componentMap.cells[i] = k;
        classes[label].Add(k, colours.cells[i]);
    }
    ColourMixture* models[2] = {&foregroundModel, &backgroundModel};
    for (int32_t label : {LabelBackground, LabelRegion}) {
        for (uint32_t k = 0; k < models[label]->componentCount; ++k) {
            // A component that won no pixels gets weight 0 and is left out of the next evaluators.
            // The eigen-decomposition is skipped because only the splits read it.
            FitComponent(models[label]->components[k], classes[label].sums[k], classes[label].size,
                         false);
        }
    }
}

}  // namespace

void LearnModels(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                 PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                 const PixelGrid<int32_t>& labels) {
    LearnModelsWith(backgroundModel, foregroundModel, componentMap, colours, labels,
                    [&](const MixtureEvaluator& model, bool, size_t i) {
                        return model.MostLikelyComponent(colours.cells[i]);
                    });
}

void LearnModels(ColourMixture& backgroundModel, ColourMixture& foregroundModel,
                 PixelGrid<uint32_t>& componentMap, const PixelGrid<Colour>& colours,
                 const PixelGrid<int32_t>& labels, const std::vector<uint32_t>& colourIds,
                 uint32_t colourCount, ComponentMemo& memo) {
    // The shift binds tighter than the comparison: the incremented stamp must fit in 29 bits to
    // survive the shift by 3 below. On overflow or a changed colour count the memo starts over
    // with stamp 1, which zeroed entries cannot match.
    if (memo.entries.size() != 2 * static_cast<size_t>(colourCount) || ++memo.stamp >> 29 != 0) {
        memo.entries.assign(2 * static_cast<size_t>(colourCount), 0);
        memo.stamp = 1;
    }
    // The low three bits are left for the component, 0 to 4. Stamp 5 with component 3 is stored as
    // 40 | 3 = 43.
    const uint32_t stamp = memo.stamp << 3;
    uint32_t* entries = memo.entries.data();
    // Reusing an answer within the call is valid because the evaluators do not change during the
    // sweep. The models are refitted afterwards, hence a new stamp for each call.
    LearnModelsWith(backgroundModel, foregroundModel, componentMap, colours, labels,
                    [&](const MixtureEvaluator& model, bool isBackground, size_t i) {
                        // Two slots per colour, since one colour can occur in both classes and get
                        // different components: colour 7 uses entry 14 for background and 15 for
                        // region.
                        uint32_t& entry = entries[2 * colourIds[i] + (isBackground ? 0 : 1)];
                        // An entry from an earlier call carries another stamp and is worked out
                        // again, so the memo needs no clearing between calls.
                        if ((entry & ~7u) != stamp) {
                            entry = stamp | model.MostLikelyComponent(colours.cells[i]);
                        }
                        return entry & 7u;
                    });
}

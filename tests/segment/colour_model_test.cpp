/*
 * Checks Gaussian mixture colour models of five components: fitting, densities, the choice of the
 * most likely component, and the initialisation and learning of a background and a foreground
 * model. Colours reach the fit either summed by hand, or as one-row grids that InitialiseModels
 * splits into components and LearnModels then reassigns and refits. LearnModels works from the
 * components it is given, so initialisation comes first. MixtureEvaluator is built from a finished
 * model and held to the plain functions, and to a formula written out here, by exact equality.
 * Expressions in that formula therefore must not be reordered, since float results depend on the
 * order of operations.
 */
#include "segment/colour_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Adds the colours up in list order. That order matters where a fit is compared byte for byte,
// because float sums depend on it.
ComponentSums SumsOf(const std::vector<Colour>& colours) {
    ComponentSums s;
    ClearSums(s);
    for (const Colour& c : colours) AddColour(s, c);
    return s;
}

// A component with identity inverse, centred on c: its density at c is
// 1 / sqrt(determinant).
MixtureComponent PeakAt(const Colour& c, float determinant, float weight) {
    MixtureComponent m;
    // Clears the covariance and the eigen fields too, so that no field is left indeterminate. The
    // determinant is set apart from the inverse and need not agree with it, which lets a test pick
    // the peak freely: 0.25 gives 2, and 1e-12 gives 1e6.
    std::memset(&m, 0, sizeof(m));
    m.mean[0] = c.r;
    m.mean[1] = c.g;
    m.mean[2] = c.b;
    for (int i = 0; i < 3; ++i) m.inverse[i][i] = 1.0f;
    m.determinant = determinant;
    m.weight = weight;
    return m;
}

// Grids of one row holding the given colours and labels.
struct Row {
    // Both lists must have the same length, since the component map is sized by the colours alone.
    // The map starts at 99, outside the valid indices 0 to 4, so a cell that was never assigned
    // shows up in a comparison.
    explicit Row(const std::vector<Colour>& cs, const std::vector<int32_t>& ls)
        : colours(static_cast<int>(cs.size()), 1),
          labels(static_cast<int>(ls.size()), 1),
          componentMap(static_cast<int>(cs.size()), 1, 99u) {
        colours.cells = cs;
        labels.cells = ls;
    }
    PixelGrid<Colour> colours;
    PixelGrid<int32_t> labels;
    PixelGrid<uint32_t> componentMap;
};

// Only r varies, so all the variance lies along one axis and every split of such colours runs
// along r.
Colour Red(float r) { return {r, 0.5f, 0.5f}; }

}  // namespace

TEST(PixelGridTest, AccessClampsToTheEdges) {
    PixelGrid<int> grid(3, 2, 0);
    // Each cell holds ten times its row plus its column, so a wrong result shows which cell was
    // read instead.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) grid.cells[y * 3 + x] = 10 * y + x;
    EXPECT_EQ(grid(-5, -1), 0);
    EXPECT_EQ(grid(7, 0), 2);
    EXPECT_EQ(grid(1, 9), 11);
    // One past the end in both directions, the nearest miss: it clamps to column 2, row 1.
    EXPECT_EQ(grid(3, 2), 12);
    // Writing clamps as well: column -1 becomes 0 and row 5 becomes 1, which is cell 1 * 3 + 0 =
    // 3.
    grid(-1, 5) = 42;
    EXPECT_EQ(grid.cells[3], 42);
    EXPECT_EQ(grid.Row(1)[2], 12);
}

TEST(FitComponentTest, IdenticalColoursGiveTheDiagonalFloor) {
    const Colour c = {0.2f, 0.6f, 0.9f};
    const ComponentSums s = SumsOf(std::vector<Colour>(40, c));
    MixtureComponent m;
    // Forty of 160 pixels give the weight 0.25. The colours have no spread, so the covariance is
    // just the 1e-4 added to its diagonal, without which it could not be inverted.
    FitComponent(m, s, 160, true);

    EXPECT_NEAR(m.mean[0], c.r, 1e-6);
    EXPECT_NEAR(m.mean[1], c.g, 1e-6);
    EXPECT_NEAR(m.mean[2], c.b, 1e-6);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.covariance[i][j], i == j ? 1e-4 : 0.0, 1e-6);
        // The wide tolerance is needed: an error of 1e-6 in a variance of 1e-4 is one percent, and
        // the inverse carries it over.
        EXPECT_NEAR(m.inverse[i][i], 1e4, 200);
        EXPECT_NEAR(m.eigenvalues[i], 1e-4, 1e-6);
    }
    // The product of three variances of 1e-4. The peak of the density is one over its root, 1e6,
    // which the weight brings down to 0.25e6 in the mixture.
    EXPECT_NEAR(m.determinant, 1e-12, 1e-13);
    EXPECT_FLOAT_EQ(m.weight, 0.25f);

    ColourMixture model;
    model.components[2] = m;
    EXPECT_NEAR(ComponentDensity(model, 2, c), 1e6, 5e4);
    EXPECT_NEAR(MixtureDensity(model, c), 0.25e6, 2e4);
}

TEST(FitComponentTest, KnownCovarianceInverseAndPrincipalAxis) {
    // Four colours spread along r and, less, along g: covariance diag(1/16, 1/64, 0).
    const std::vector<Colour> colours = {
        {0.25f, 0.375f, 0.5f}, {0.75f, 0.375f, 0.5f}, {0.25f, 0.625f, 0.5f}, {0.75f, 0.625f, 0.5f}};
    MixtureComponent m;
    FitComponent(m, SumsOf(colours), 4, true);
    // The r values lie 0.25 from their mean and the g values 0.125, which squared are 1/16 and
    // 1/64. The sum of squares is divided by the number of colours, not by one less, which would
    // give 1/12 for r. Each entry also has the added 1e-4, and it is all that b has.
    const double d[3] = {1.0 / 16 + 1e-4, 1.0 / 64 + 1e-4, 1e-4};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(m.covariance[i][j], i == j ? d[i] : 0.0, 1e-7);
            EXPECT_NEAR(m.inverse[i][j], i == j ? 1.0 / d[i] : 0.0, 1e-3 / d[i]);
        }
        // The eigenvalues come largest first, which is why they can be compared with d in order.
        EXPECT_NEAR(m.eigenvalues[i], d[i], 1e-7);
    }
    EXPECT_NEAR(m.determinant, d[0] * d[1] * d[2], 1e-6 * d[0] * d[1] * d[2]);
    // Column 0 is the r axis, up to its sign.
    EXPECT_NEAR(std::fabs(m.eigenvectors[0][0]), 1.0f, 1e-6);
    // Eigenvectors are stored as columns, so the second index picks the vector and the first its
    // r, g or b part.
    EXPECT_NEAR(m.eigenvectors[1][0], 0.0f, 1e-6);
    EXPECT_NEAR(m.eigenvectors[2][0], 0.0f, 1e-6);
    EXPECT_NEAR(std::fabs(m.eigenvectors[1][1]), 1.0f, 1e-6);
}

TEST(FitComponentTest, NoColoursChangesOnlyTheWeight) {
    MixtureComponent m;
    FitComponent(m, SumsOf({{0.1f, 0.2f, 0.3f}, {0.3f, 0.1f, 0.7f}}), 5, true);
    // The component holds a real fit before the empty one, so the test can tell fields left alone
    // from fields reset to zero.
    MixtureComponent before = m;
    ComponentSums empty;
    ClearSums(empty);
    FitComponent(m, empty, 5, true);
    EXPECT_EQ(m.weight, 0.0f);
    before.weight = 0.0f;
    // Compares every byte, eigen fields included. Only the weight may differ from the copy, and it
    // must be positive zero to match.
    EXPECT_EQ(std::memcmp(&m, &before, sizeof(m)), 0);
}

TEST(ComponentDensityTest, ComponentsThatContributeNothing) {
    const Colour c = {0.5f, 0.5f, 0.5f};
    struct Case {
        float determinant, weight;
        bool contributes;
    };
    const Case cases[] = {
        {0.25f, 1.0f, true},   {0.25f, 0.0f, false}, {0.25f, NAN, false},   {0.0f, 1.0f, false},
        {-0.25f, 1.0f, false}, {NAN, 1.0f, false},   {0.25f, -1.0f, false},
    };
    // A determinant of 0.25 gives the density 1 / sqrt(0.25) = 2 at the centre. Zero, negative and
    // NaN values must each give a plain 0, so that one bad component cannot turn the whole mixture
    // into NaN.
    for (const Case& k : cases) {
        ColourMixture model;
        model.components[0] = PeakAt(c, k.determinant, k.weight);
        const float expected = k.contributes ? 2.0f : 0.0f;
        EXPECT_EQ(ComponentDensity(model, 0, c), expected) << k.determinant << " " << k.weight;
        // The weight is multiplied in only where the component counts: 0 times a NaN weight would
        // be NaN and equal to nothing.
        EXPECT_EQ(MixtureDensity(model, c), expected * (k.contributes ? k.weight : 0.0f));
        EXPECT_EQ(MixtureEvaluator(model).Density(0, c), expected);
    }
}

TEST(MostLikelyComponentTest, TiesGoToTheLowerIndex) {
    const Colour c = {0.4f, 0.3f, 0.2f};
    ColourMixture model;
    const float determinants[5] = {1.0f, 0.25f, 4.0f, 0.25f, 1.0f};  // densities 1, 2, .5, 2, 1
    // The weights are all equal, so the determinants alone decide. Components 1 and 3 share the
    // highest density, 2, and the lower index must win.
    for (int k = 0; k < 5; ++k) model.components[k] = PeakAt(c, determinants[k], 0.2f);
    EXPECT_EQ(ComponentDensity(model, 1, c), 2.0f);
    EXPECT_EQ(MostLikelyComponent(model, c), 1u);
    EXPECT_EQ(MixtureEvaluator(model).MostLikelyComponent(c), 1u);
    model.components[1].weight = 0.0f;  // an empty component is never picked
    EXPECT_EQ(MostLikelyComponent(model, c), 3u);
}

TEST(MostLikelyComponentTest, ColourFarFromEveryComponentGetsZero) {
    ColourMixture model;
    for (int k = 0; k < 5; ++k) {
        // Five tight components along the b axis, at 0 to 0.4. An inverse of 1e4 stands for a
        // variance of 1e-4, so white is about a hundred standard deviations or more away from each
        // of them.
        model.components[k] = PeakAt({0.0f, 0.0f, 0.1f * k}, 1e-12f, 0.2f);
        for (int i = 0; i < 3; ++i) model.components[k].inverse[i][i] = 1e4f;
    }
    const Colour far = {1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ComponentDensity(model, k, far), 0.0f);
    // With every density at exactly 0 none is better than another, and the index stays at its
    // start, 0.
    EXPECT_EQ(MostLikelyComponent(model, far), 0u);
    EXPECT_EQ(MixtureDensity(model, far), 0.0f);
    // The log-domain form still tells how far; component 4, nearest, dominates:
    // ln(0.2 * 1e6) - 0.5 * 1e4 * (1 + 1 + 0.6^2).
    EXPECT_NEAR(MixtureEvaluator(model).LogMixtureDensity(far), std::log(0.2e6) - 11800.0, 1.0);
    // A model with no weighted component has density 0, whose logarithm is minus infinity rather
    // than NaN.
    EXPECT_EQ(MixtureEvaluator(ColourMixture()).LogMixtureDensity(far), -INFINITY);
}

TEST(MixtureEvaluatorTest, MatchesThePlainFunctionsBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Colour> colours(400);
    std::vector<int32_t> labels(400);
    for (size_t i = 0; i < colours.size(); ++i) {
        // Four clusters take turns along the row. Clusters 0 and 1 belong to the region and 2 and
        // 3 to the background, so each model learns from 200 colours.
        const int cluster = static_cast<int>(i % 4);
        colours[i] = {0.25f * cluster + 0.1f * unit(random), 0.3f * unit(random),
                      1.0f - 0.2f * cluster * unit(random)};
        labels[i] = cluster < 2 ? LabelRegion : LabelBackground;
    }
    Row row(colours, labels);
    ColourMixture background, foreground;
    InitialiseModels(background, foreground, row.componentMap, row.colours, row.labels);
    for (const ColourMixture* model : {&background, &foreground}) {
        const MixtureEvaluator fast(*model);
        for (int i = 0; i < 200; ++i) {
            // Drawn from the whole cube and not from the clusters, so that densities close to zero
            // occur as well as high ones.
            const Colour c = {unit(random), unit(random), unit(random)};
            for (uint32_t k = 0; k < 5; ++k)
                EXPECT_EQ(fast.Density(k, c), ComponentDensity(*model, k, c));
            EXPECT_EQ(fast.MixtureDensity(c), MixtureDensity(*model, c));
            EXPECT_EQ(fast.MostLikelyComponent(c), MostLikelyComponent(*model, c));
            const float density = MixtureDensity(*model, c);
            // The logarithm of a density of 0 is infinite, and one close to the denormals has lost
            // most of its digits. The log form does not pass through such a value, so the two can
            // be compared only above this limit.
            if (density > 1e-30f) {
                EXPECT_NEAR(fast.LogMixtureDensity(c), std::log(density),
                            1e-3f * std::fabs(std::log(density)) + 1e-4f);
            }
        }
    }
}

// The density as first described: every component, the exponential always taken.
float ReferenceDensity(const MixtureComponent& m, const Colour& c) {
    // Written as a negated comparison because every comparison with NaN is false: this form turns
    // NaN away, where a test for less than or equal to 0 would let it through.
    if (!(m.weight > 0.0f) || !(m.determinant > 0.0f)) return 0.0f;
    const float d[3] = {c.r - m.mean[0], c.g - m.mean[1], c.b - m.mean[2]};
    float q = 0.0f;
    for (int i = 0; i < 3; ++i)
        q += d[i] * (m.inverse[i][0] * d[0] + m.inverse[i][1] * d[1] + m.inverse[i][2] * d[2]);
    return (1.0f / std::sqrt(m.determinant)) * std::exp(-0.5f * q);
}

// Models learnt from clustered colours, tight and loose, evaluated at every
// colour of a lattice over the 8-bit cube (step 3) and at random colours: the
// evaluator's shortcuts (one term that swamps the others, components that cannot
// be the most likely) give the direct formula's results bit for bit. Several
// million arguments; both the shortcut and the full sum must occur.
TEST(MixtureEvaluatorTest, LearntModelsMatchTheDirectFormulaOverTheColourCube) {
    std::mt19937 random(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<ColourMixture> models;
    // The standard deviations run from half to one and a half times the spread. At 0.002 the
    // variances are at most 9e-6, far below the 1e-4 added in the fit, so the components are as
    // narrow as they get; at 0.08 they overlap widely.
    for (float spread : {0.002f, 0.02f, 0.08f}) {
        std::vector<Colour> colours;
        std::vector<int32_t> labels;
        for (int cluster = 0; cluster < 8; ++cluster) {
            const Colour centre = {unit(random), unit(random), unit(random)};
            const float s = spread * (0.5f + unit(random));
            for (int i = 0; i < 700; ++i) {
                // The normal distribution has no bounds, so colours near a face of the cube are
                // brought back into 0 to 1.
                const auto clamp = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
                colours.push_back({clamp(centre.r + s * normal(random)),
                                   clamp(centre.g + s * normal(random)),
                                   clamp(centre.b + s * normal(random))});
                labels.push_back(cluster < 4 ? LabelRegion : LabelBackground);
            }
        }
        Row row(colours, labels);
        ColourMixture background, foreground;
        InitialiseModels(background, foreground, row.componentMap, row.colours, row.labels);
        // Learning assigns each pixel to the best of the components that initialisation left, so
        // the two calls cannot be swapped. Each spread yields two models, six in all.
        LearnModels(background, foreground, row.componentMap, row.colours, row.labels);
        models.push_back(background);
        models.push_back(foreground);
    }

    long alone = 0, mixed = 0, arguments = 0;
    const auto check = [&](const ColourMixture& model, const MixtureEvaluator& fast,
                           const Colour& c) {
        // Next to the mixture, top keeps the largest weighted term and rest the sum of the others.
        // Terms 3, 5, 1 give top 3, then top 5 with rest 3, then rest 4. A rest below 1e-12 of the
        // top is too small to change the float sum, which is when one term can stand for all.
        float mixture = 0.0f, best = 0.0f, top = 0.0f, rest = 0.0f;
        uint32_t bestIndex = 0;
        for (uint32_t k = 0; k < 5; ++k) {
            const float density = ReferenceDensity(model.components[k], c);
            const float term = density * model.components[k].weight;
            mixture += term;
            if (term > top) {
                rest += top;
                top = term;
            } else {
                rest += term;
            }
            // The most likely component is chosen by density without its weight, and strictly
            // greater leaves a tie with the lower index.
            if (density > best) {
                best = density;
                bestIndex = k;
            }
        }
        (rest < top * 1e-12f ? alone : mixed) += 1;
        ++arguments;
        // A fatal assertion ends only this lambda, so each caller wraps it to stop the test too.
        // Otherwise one fault could be reported millions of times.
        ASSERT_EQ(fast.MixtureDensity(c), mixture) << c.r << " " << c.g << " " << c.b;
        ASSERT_EQ(fast.MostLikelyComponent(c), bestIndex) << c.r << " " << c.g << " " << c.b;
    };
    for (const ColourMixture& model : models) {
        const MixtureEvaluator fast(model);
        // Steps of 3 from 0 to 255 give 86 values per channel and 636056 colours. With the 100000
        // random ones and six models that makes 4416336 arguments, above the three million
        // required below.
        for (int r = 0; r < 256; r += 3)
            for (int g = 0; g < 256; g += 3)
                for (int b = 0; b < 256; b += 3)
                    ASSERT_NO_FATAL_FAILURE(
                        check(model, fast, {r / 255.0f, g / 255.0f, b / 255.0f}));
        for (int i = 0; i < 100000; ++i)
            ASSERT_NO_FATAL_FAILURE(check(model, fast, {unit(random), unit(random), unit(random)}));
    }
    EXPECT_GT(arguments, 3000000);
    // Guards the test itself: if one of the two kinds hardly occurred, the matching results would
    // say little about it. The limits are two percent for a single dominant term and one percent
    // for real sums.
    EXPECT_GT(alone, arguments / 50);
    EXPECT_GT(mixed, arguments / 100);
}

// The evaluator leaves out components and exponentials that cannot count; that
// must not change a bit. The exponents run through the float exponential's
// underflow (about -103.3 to -104), where a peak of 1e6 still lifts the last
// denormals to normal values.
TEST(MixtureEvaluatorTest, MatchesTheDirectFormulaBitForBit) {
    ColourMixture model;
    // All components share the peak of 1e6 and differ in width. The scale 0 makes component 3
    // flat, at its peak for every colour, so it would win almost everywhere if its zero weight did
    // not shut it out.
    const float inverseScale[5] = {1.0f, 400.0f, 2000.0f, 0.0f, 900.0f};
    for (int k = 0; k < 5; ++k) {
        model.components[k] = PeakAt({0.1f * k, 0.5f, 0.3f}, 1e-12f, 0.1f + 0.05f * k);
        for (int i = 0; i < 3; ++i) model.components[k].inverse[i][i] = inverseScale[k];
    }
    model.components[3].weight = 0.0f;  // an empty component in the middle
    const MixtureEvaluator fast(model);
    int denormalLifts = 0;
    for (int i = 0; i <= 40000; ++i) {
        // Along r from component 2's mean: 0.5 * 2000 * t^2 from 0 to 108.
        const float t = 0.3286f * static_cast<float>(i) / 40000.0f;
        const Colour c = {0.2f + t, 0.5f, 0.3f};
        float mixture = 0.0f, best = 0.0f;
        uint32_t bestIndex = 0;
        for (uint32_t k = 0; k < 5; ++k) {
            const float density = ReferenceDensity(model.components[k], c);
            ASSERT_EQ(fast.Density(k, c), density) << k << " " << t;
            mixture += density * model.components[k].weight;
            if (density > best) {
                best = density;
                bestIndex = k;
            }
        }
        // Recomputed from the colour, because 0.2 + t has been rounded and the density sees the
        // rounded value. At -103 the exponential is about 1.9e-45, next to the smallest positive
        // float, 1.4e-45, so these points show that the density there is still above 0 and may not
        // be cut off early.
        const float exponent = -0.5f * 2000.0f * (c.r - 0.2f) * (c.r - 0.2f);
        if (exponent < -103.0f && ReferenceDensity(model.components[2], c) > 0.0f) ++denormalLifts;
        ASSERT_EQ(fast.MixtureDensity(c), mixture) << t;
        ASSERT_EQ(fast.MostLikelyComponent(c), bestIndex) << t;
    }
    // Fails if no point fell into that range, since the loop would then have passed without
    // testing it.
    EXPECT_GT(denormalLifts, 0);
}

TEST(InitialiseModelsTest, ColourOnTheSplitPlaneStaysInTheSplitComponent) {
    // Along r: 0, 0.5 (exactly the mean) and 1. Whatever the sign of the axis,
    // 0.5 stays with one end in the first split and only leaves it in the second,
    // for component 2; had it moved in the first split it would end in 1.
    Row row({Red(0.0f), Red(0.5f), Red(1.0f)}, {LabelRegion, LabelRegion, LabelRegion});
    ColourMixture background, foreground;
    InitialiseModels(background, foreground, row.componentMap, row.colours, row.labels);
    EXPECT_EQ(row.componentMap.cells[1], 2u);
    EXPECT_EQ(std::set<uint32_t>(row.componentMap.cells.begin(), row.componentMap.cells.end()),
              (std::set<uint32_t>{0, 1, 2}));
    // Three pixels in three components, one third each. No component has any variance left to
    // split, so the last two stay empty with weight 0.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(foreground.components[k].weight, 1.0f / 3);
    EXPECT_EQ(foreground.components[3].weight, 0.0f);
    EXPECT_EQ(foreground.components[4].weight, 0.0f);
}

TEST(InitialiseModelsTest, EqualLargestVarianceSplitsTheLowerComponent) {
    // The first split leaves two mirror halves with the same covariance; the
    // half in component 0 is split next (into 0 and 2), the other one after it
    // (into 1 and 3).
    Row row({Red(0.0f), Red(0.25f), Red(0.75f), Red(1.0f)},
            {LabelBackground, LabelBackground, LabelBackground, LabelBackground});
    ColourMixture background, foreground;
    InitialiseModels(background, foreground, row.componentMap, row.colours, row.labels);
    const std::vector<uint32_t>& map = row.componentMap.cells;
    // The sign of the first axis decides which half becomes component 0, so both layouts are
    // accepted. What must hold is that 0 and 2 share one half and 1 and 3 the other.
    const std::set<uint32_t> low = {map[0], map[1]}, high = {map[2], map[3]};
    const std::set<uint32_t> first = {0, 2}, second = {1, 3};
    EXPECT_TRUE((low == first && high == second) || (low == second && high == first))
        << map[0] << map[1] << map[2] << map[3];
    // Four single colours fill four components, and the fifth has nothing to take.
    EXPECT_EQ(background.components[4].weight, 0.0f);
}

TEST(InitialiseModelsTest, EmptyClassHasNoDensity) {
    Row row({Red(0.1f), Red(0.4f), Red(0.8f)}, {LabelBackground, LabelBackground, LabelBackground});
    ColourMixture background, foreground;
    InitialiseModels(background, foreground, row.componentMap, row.colours, row.labels);
    // The foreground has no pixels at all, so a weight taken as a share of its total would be 0 /
    // 0. Comparing with 0 catches the NaN as well.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(foreground.components[k].weight, 0.0f);
    EXPECT_EQ(MixtureDensity(foreground, Red(0.4f)), 0.0f);
    EXPECT_GT(MixtureDensity(background, Red(0.4f)), 0.0f);

    // Learning goes through the same empty class again and must leave it empty, not divide by its
    // total or take pixels from the background.
    LearnModels(background, foreground, row.componentMap, row.colours, row.labels);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(foreground.components[k].weight, 0.0f);
    EXPECT_EQ(MixtureDensity(foreground, Red(0.4f)), 0.0f);
}

TEST(LearnModelsTest, AssignsWithTheOldComponentsThenRefitsWithoutEigen) {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    const Colour centres[4] = {
        {0.2f, 0.2f, 0.8f}, {0.8f, 0.3f, 0.3f}, {0.3f, 0.8f, 0.2f}, {0.6f, 0.6f, 0.6f}};
    std::vector<Colour> colours;
    std::vector<int32_t> labels;
    // Every fourth pixel belongs to the same centre, and the labels split the 600 pixels into 300
    // of each class.
    for (int i = 0; i < 600; ++i) {
        const Colour& m = centres[i % 4];
        colours.push_back({m.r + noise(random), m.g + noise(random), m.b + noise(random)});
        labels.push_back(i % 4 < 2 ? LabelBackground : LabelRegion);
    }
    Row row(colours, labels);
    ColourMixture background, foreground;
    InitialiseModels(background, foreground, row.componentMap, row.colours, row.labels);

    // A model whose components are out of date: the assignment must use them
    // as they are, not as they become.
    background.components[0].mean[0] += 0.05f;
    // Worked out before learning, since LearnModels overwrites the components this depends on.
    // Each pixel is judged only by the model of its own label.
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < colours.size(); ++i) {
        expected.push_back(MostLikelyComponent(
            labels[i] == LabelBackground ? background : foreground, colours[i]));
    }
    const ColourMixture backgroundBefore = background, foregroundBefore = foreground;
    LearnModels(background, foreground, row.componentMap, row.colours, row.labels);
    EXPECT_EQ(row.componentMap.cells, expected);

    for (const auto& pair : {std::make_pair(&background, &backgroundBefore),
                             std::make_pair(&foreground, &foregroundBefore)}) {
        float weights = 0.0f;
        for (int k = 0; k < 5; ++k) {
            const MixtureComponent& now = pair.first->components[k];
            const MixtureComponent& was = pair.second->components[k];
            weights += now.weight;
            // Learning refits without the eigen decomposition, so these fields keep the values
            // from initialisation and no longer belong to the new covariance.
            EXPECT_EQ(std::memcmp(now.eigenvalues, was.eigenvalues, sizeof(now.eigenvalues)), 0);
            EXPECT_EQ(std::memcmp(now.eigenvectors, was.eigenvectors, sizeof(now.eigenvectors)), 0);
        }
        // Each pixel goes to exactly one component of its class, so the shares add up to 1.
        EXPECT_NEAR(weights, 1.0f, 1e-5f);
    }
    // Refitted from the pixels now assigned to it.
    std::vector<Colour> members;
    for (size_t i = 0; i < colours.size(); ++i) {
        if (labels[i] == LabelBackground && expected[i] == 0) members.push_back(colours[i]);
    }
    // With no members the refit would leave the old mean and covariance in place, and the
    // comparison below would prove nothing about them.
    ASSERT_FALSE(members.empty());
    // Starts from the earlier copy because the fit leaves the eigen fields alone, and the
    // comparison of all bytes covers them too.
    MixtureComponent refit = backgroundBefore.components[0];
    // The total is the 300 background pixels, not all 600, because weights are shares within a
    // class. The members were gathered in pixel order, so the sums round the same way as in the
    // learning.
    FitComponent(refit, SumsOf(members), 300, false);
    EXPECT_EQ(std::memcmp(&refit, &background.components[0], sizeof(refit)), 0);
}

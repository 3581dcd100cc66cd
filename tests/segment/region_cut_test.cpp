#include "segment/region_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

namespace {

PixelGrid<Colour> GridOf(int width, int height, const std::vector<Colour>& cells) {
    PixelGrid<Colour> grid(width, height);
    grid.cells = cells;
    return grid;
}

bool Written(float weight) { return weight != 0.0f; }

// The energy the cut minimises, evaluated for the cut's current labels.
double Energy(const RegionCut& cut) {
    double energy = 0.0;
    for (int y = 0; y < cut.height; ++y) {
        for (int x = 0; x < cut.width; ++x) {
            const bool region = cut.labels(x, y) == LabelRegion;
            if (cut.trimap(x, y) == TrimapBackground) {
                energy += region ? cut.hardCapacity : 0.0f;
            } else {
                const Colour& c = cut.colours(x, y);
                energy += region ? -std::log(MixtureDensity(cut.foregroundModel, c))
                                 : -std::log(MixtureDensity(cut.backgroundModel, c));
            }
            const NeighbourWeights& w = cut.smoothness(x, y);
            const auto pair = [&](bool exists, int nx, int ny, float weight) {
                if (exists && cut.labels(nx, ny) != cut.labels(x, y)) energy += weight;
            };
            const bool top = y == cut.height - 1, last = x == cut.width - 1;
            pair(x > 0 && !top, x - 1, y + 1, w.upLeft);
            pair(!top, x, y + 1, w.up);
            pair(!last && !top, x + 1, y + 1, w.upRight);
            pair(!last, x + 1, y, w.right);
        }
    }
    return energy;
}

// A noisy picture: a disc of one colour on a background of another, inside a
// larger image so that the crop is a view with the full image's stride.
struct DiscScene {
    DiscScene() : image(80, 90, CV_8UC3), mask(80, 90, CV_8UC1, cv::Scalar(0)) {
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 12.0f);
        for (int row = 0; row < image.rows; ++row) {
            for (int col = 0; col < image.cols; ++col) {
                const bool inDisc = InDisc(col - crop.x, row - crop.y);
                const float base[3] = {inDisc ? 50.0f : 190.0f, inDisc ? 60.0f : 90.0f,
                                       inDisc ? 200.0f : 40.0f};  // blue, green, red
                cv::Vec3b& p = image.at<cv::Vec3b>(row, col);
                for (int i = 0; i < 3; ++i)
                    p[i] = cv::saturate_cast<uint8_t>(base[i] + noise(random));
            }
        }
        // A rough mask: a larger disc, off centre, that holds the whole disc.
        cv::circle(mask, cv::Point(crop.x + 27, crop.y + 21), 18, cv::Scalar(255), cv::FILLED);
    }
    static bool InDisc(int col, int row) {
        return (col - 24) * (col - 24) + (row - 24) * (row - 24) <= 12 * 12;
    }
    int Wrong(const cv::Mat& maskView) const {
        int wrong = 0;
        for (int row = 0; row < maskView.rows; ++row)
            for (int col = 0; col < maskView.cols; ++col)
                wrong += (maskView.at<uint8_t>(row, col) != 0) != InDisc(col, row);
        return wrong;
    }
    const cv::Rect crop{7, 11, 48, 48};
    cv::Mat image;
    cv::Mat mask;
};

}  // namespace

TEST(ColoursFromImageTest, RowsRunBottomUpInRedGreenBlue) {
    cv::Mat image(6, 7, CV_8UC3, cv::Scalar(9, 9, 9));
    cv::Mat view = image(cv::Rect(2, 1, 3, 2));
    view.at<cv::Vec3b>(0, 0) = cv::Vec3b(10, 20, 30);  // top-left of the view
    view.at<cv::Vec3b>(1, 2) = cv::Vec3b(255, 0, 51);  // bottom-right
    const PixelGrid<Colour> grid = ColoursFromImage(view);
    ASSERT_EQ(grid.width, 3);
    ASSERT_EQ(grid.height, 2);
    EXPECT_EQ(grid(0, 1).r, 30.0f / 255.0f);
    EXPECT_EQ(grid(0, 1).g, 20.0f / 255.0f);
    EXPECT_EQ(grid(0, 1).b, 10.0f / 255.0f);
    EXPECT_EQ(grid(2, 0).r, 0.2f);
    EXPECT_EQ(grid(2, 0).g, 0.0f);
    EXPECT_EQ(grid(2, 0).b, 1.0f);
    EXPECT_EQ(grid(1, 0).r, 9.0f / 255.0f);
}

TEST(GridFromMaskTest, WritesOnlyInsideTheFivePixelBand) {
    struct Case {
        int width, height, written;
    };
    const Case cases[] = {{10, 30, 0}, {30, 10, 0}, {11, 11, 1}, {11, 10, 0}, {16, 14, 24}};
    std::mt19937 random(5);
    for (const Case& k : cases) {
        cv::Mat full(k.height + 4, k.width + 6, CV_8UC1);
        for (int row = 0; row < full.rows; ++row)
            for (int col = 0; col < full.cols; ++col)
                full.at<uint8_t>(row, col) = random() % 3 ? 0 : 200;
        const cv::Mat view = full(cv::Rect(3, 2, k.width, k.height));
        PixelGrid<int32_t> grid(k.width, k.height, 7);
        GridFromMask(view, grid, 1, 4);
        int written = 0;
        for (int y = 0; y < k.height; ++y) {
            for (int x = 0; x < k.width; ++x) {
                const bool inside = x >= 5 && x < k.width - 5 && y >= 5 && y < k.height - 5;
                const int expected = !inside ? 7 : (view.at<uint8_t>(k.height - 1 - y, x) ? 1 : 4);
                EXPECT_EQ(grid(x, y), expected)
                    << k.width << "x" << k.height << " at " << x << "," << y;
                written += grid(x, y) != 7;
            }
        }
        EXPECT_EQ(written, k.written) << k.width << "x" << k.height;
    }
}

TEST(RegionCutTest, StartsUndecidedAndBackground) {
    const PixelGrid<Colour> colours(4, 3, Colour{0.1f, 0.2f, 0.3f});
    const RegionCut cut(colours);
    EXPECT_EQ(cut.width, 4);
    EXPECT_EQ(cut.height, 3);
    EXPECT_EQ(&cut.colours, &colours);
    EXPECT_EQ(cut.lambda, 50.0f);
    EXPECT_EQ(cut.hardCapacity, 401.0f);
    EXPECT_EQ(cut.trimap.cells, std::vector<int32_t>(12, TrimapUndecided));
    EXPECT_EQ(cut.labels.cells, std::vector<int32_t>(12, LabelBackground));
    EXPECT_FALSE(cut.graph);
}

TEST(RegionCutTest, TwoPixelsGiveOnePairOfWeightFiftyOverRootE) {
    const Colour pairs[][2] = {{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
                               {{0.2f, 0.5f, 0.1f}, {0.21f, 0.5f, 0.1f}},
                               {{0.9f, 0.1f, 0.4f}, {0.3f, 0.7f, 0.4f}}};
    for (const auto& pair : pairs) {
        const PixelGrid<Colour> colours = GridOf(2, 1, {pair[0], pair[1]});
        const RegionCut cut(colours);
        const float dr = pair[0].r - pair[1].r, dg = pair[0].g - pair[1].g,
                    db = pair[0].b - pair[1].b;
        const float s = dr * dr + dg * dg + db * db;
        EXPECT_FLOAT_EQ(cut.beta, 1.0f / (2.0f * s));
        EXPECT_NEAR(cut.smoothness(0, 0).right, 50.0 * std::exp(-0.5), 1e-4);
        EXPECT_NEAR(cut.smoothness(0, 0).right, 30.33, 0.01);
        EXPECT_EQ(cut.SmoothnessWeight(0, 0, 1, 0), cut.smoothness(0, 0).right);
        EXPECT_FALSE(Written(cut.smoothness(1, 0).right));
    }
}

TEST(RegionCutTest, TwoByTwoHasSixPairs) {
    const PixelGrid<Colour> colours = GridOf(
        2, 2, {{0.1f, 0.2f, 0.3f}, {0.5f, 0.2f, 0.3f}, {0.1f, 0.6f, 0.3f}, {0.1f, 0.2f, 0.9f}});
    const RegionCut cut(colours);
    const NeighbourWeights& a = cut.smoothness(0, 0);
    const NeighbourWeights& b = cut.smoothness(1, 0);
    const NeighbourWeights& c = cut.smoothness(0, 1);
    const NeighbourWeights& d = cut.smoothness(1, 1);
    EXPECT_FALSE(Written(a.upLeft));
    EXPECT_EQ(a.up, cut.SmoothnessWeight(0, 0, 0, 1));
    EXPECT_EQ(a.upRight, cut.SmoothnessWeight(0, 0, 1, 1));
    EXPECT_EQ(a.right, cut.SmoothnessWeight(0, 0, 1, 0));
    EXPECT_EQ(b.upLeft, cut.SmoothnessWeight(1, 0, 0, 1));
    EXPECT_EQ(b.up, cut.SmoothnessWeight(1, 0, 1, 1));
    EXPECT_FALSE(Written(b.upRight) || Written(b.right));
    EXPECT_FALSE(Written(c.upLeft) || Written(c.up) || Written(c.upRight));
    EXPECT_EQ(c.right, cut.SmoothnessWeight(0, 1, 1, 1));
    EXPECT_FALSE(Written(d.upLeft) || Written(d.up) || Written(d.upRight) || Written(d.right));
    for (float w : {a.up, a.upRight, a.right, b.upLeft, b.up, c.right}) EXPECT_GT(w, 0.0f);

    // Squared differences of the six pairs: from (0,0) up .16, up-right .36,
    // right .16; from (1,0) up-left .16 + .16, up .16 + .36; from (0,1) right .16 + .36.
    const float sum = 0.16f + 0.36f + 0.16f + 0.32f + 0.52f + 0.52f;
    EXPECT_NEAR(cut.beta, 6.0f / (2.0f * sum), 1e-5);
    // Diagonal pairs count the distance as the square root of 2.
    const float e = std::exp(-cut.beta * 0.36f);
    EXPECT_NEAR(a.upRight, 50.0f * e / std::sqrt(2.0f), 1e-4);
}

TEST(RegionCutTest, TopRowAndLastColumn) {
    // A single colour: every difference is 0, beta is 0 and each weight is
    // 50 over the distance of its pair.
    const PixelGrid<Colour> colours(4, 3, Colour{0.4f, 0.4f, 0.4f});
    const RegionCut cut(colours);
    EXPECT_EQ(cut.beta, 0.0f);
    const float diagonal = 50.0f / std::sqrt(2.0f);
    for (int x = 0; x < 4; ++x) {
        const NeighbourWeights& top = cut.smoothness(x, 2);
        EXPECT_FALSE(Written(top.upLeft) || Written(top.up) || Written(top.upRight));
        EXPECT_EQ(top.right, x < 3 ? 50.0f : 0.0f);
    }
    for (int y = 0; y < 2; ++y) {
        const NeighbourWeights& last = cut.smoothness(3, y);
        EXPECT_EQ(last.upLeft, diagonal);
        EXPECT_EQ(last.up, 50.0f);
        EXPECT_FALSE(Written(last.upRight) || Written(last.right));
        const NeighbourWeights& inner = cut.smoothness(1, y);
        EXPECT_EQ(inner.upLeft, diagonal);
        EXPECT_EQ(inner.upRight, diagonal);
        EXPECT_EQ(inner.up, 50.0f);
        EXPECT_EQ(inner.right, 50.0f);
    }
}

TEST(RegionCutTest, SinglePixelHasFiniteBetaAndCuts) {
    const PixelGrid<Colour> colours(1, 1, Colour{0.3f, 0.3f, 0.3f});
    RegionCut cut(colours);
    EXPECT_EQ(cut.beta, 0.0f);
    cut.labels(0, 0) = LabelRegion;
    InitialiseModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours,
                     cut.labels);
    // No background pixel at all: the background cost is infinite, the pixel is region.
    float flow;
    EXPECT_EQ(cut.Pass(&flow), 0);
    EXPECT_TRUE(std::isfinite(flow));
    EXPECT_EQ(cut.labels(0, 0), LabelRegion);
}

TEST(RegionCutTest, LabelsToMaskClearsBackgroundInsideTheViewOnly) {
    const PixelGrid<Colour> colours(3, 2, Colour{0.3f, 0.3f, 0.3f});
    RegionCut cut(colours);
    cut.labels(0, 0) = LabelRegion;  // bottom-left of the view
    cut.labels(2, 1) = LabelRegion;  // top-right
    cv::Mat full(5, 6, CV_8UC1, cv::Scalar(77));
    cv::Mat view = full(cv::Rect(1, 2, 3, 2));
    cut.LabelsToMask(view);
    cv::Mat expected(5, 6, CV_8UC1, cv::Scalar(77));
    expected(cv::Rect(1, 2, 3, 2)).setTo(0);
    expected.at<uint8_t>(3, 1) = 77;
    expected.at<uint8_t>(2, 3) = 77;
    EXPECT_EQ(cv::countNonZero(full != expected), 0) << full;
}

TEST(RegionCutTest, OnePassMovesTheLabelsTowardsTheDisc) {
    DiscScene scene;
    const cv::Mat colourView = scene.image(scene.crop);
    cv::Mat maskView = scene.mask(scene.crop);
    const cv::Mat outsideBefore = scene.mask.clone();
    const int wrongBefore = scene.Wrong(maskView);

    const PixelGrid<Colour> colours = ColoursFromImage(colourView);
    RegionCut cut(colours);
    cut.Start(maskView);
    const std::vector<int32_t> startLabels = cut.labels.cells;
    float flow;
    const int32_t changed = cut.Pass(&flow);
    maskView.setTo(255);
    cut.LabelsToMask(maskView);

    int differences = 0;
    for (size_t i = 0; i < startLabels.size(); ++i)
        differences += startLabels[i] != cut.labels.cells[i];
    EXPECT_EQ(changed, differences);
    EXPECT_GT(changed, 100);
    const int wrongAfter = scene.Wrong(maskView);
    EXPECT_GT(wrongBefore, 400);
    EXPECT_LT(wrongAfter, 20) << "before " << wrongBefore;
    // Outside the crop the mask is as it was.
    cv::Mat outside = scene.mask != outsideBefore;
    outside(scene.crop).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0);

    // The flow is the energy of the cut it gave, and no single pixel can be
    // relabelled for less.
    const double energy = Energy(cut);
    EXPECT_NEAR(flow, energy, 1e-4 * std::fabs(energy) + 1e-2);
    for (size_t i = 0; i < cut.labels.cells.size(); i += 11) {
        if (cut.trimap.cells[i] == TrimapBackground) continue;
        cut.labels.cells[i] = LabelRegion + LabelBackground - cut.labels.cells[i];
        EXPECT_GE(Energy(cut), energy - 1e-2) << "pixel " << i;
        cut.labels.cells[i] = LabelRegion + LabelBackground - cut.labels.cells[i];
    }

    // The same cut read again changes nothing.
    EXPECT_EQ(cut.UpdateLabels(), 0);
}

// The region cut leaves out the edges between two fixed background pixels.
// Pass after pass, its graph and a plain graph with every edge end with the
// same flow and residual terminal capacities, bit for bit, and the same side
// for every node.
TEST(RegionCutTest, GraphWithoutFixedPairsCutsAsAPlainGraph) {
    // The rough mask, and one that ends at the disc's edge, so that flow
    // crosses into the fixed band.
    DiscScene scene;
    cv::Mat atEdge(scene.mask.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(atEdge, cv::Point(scene.crop.x + 24, scene.crop.y + 24), 12, cv::Scalar(255),
               cv::FILLED);
    const PixelGrid<Colour> colours = ColoursFromImage(scene.image(scene.crop));
    for (const cv::Mat& mask : {scene.mask, atEdge}) {
        RegionCut cut(colours);
        cut.Start(mask(scene.crop));
        const int w = cut.width, h = cut.height;
        for (int pass = 0; pass < 3; ++pass) {
            cut.LearnAndBuild();
            // The plain graph gets the same terminal weights, in the same order.
            FlowGraph plain;
            for (FlowGraph::NodeHandle node : cut.nodes.cells) {
                plain.AddNode();
                if (cut.trimap.cells[node] == TrimapBackground) {
                    plain.SetTerminalWeights(node, 0.0f, cut.hardCapacity);
                    continue;
                }
                const Colour& c = colours.cells[node];
                const auto cost = [&](const ColourMixture& model) {
                    return -static_cast<float>(
                        std::log(static_cast<double>(MixtureDensity(model, c))));
                };
                plain.SetTerminalWeights(node, cost(cut.backgroundModel),
                                         cost(cut.foregroundModel));
                ASSERT_EQ(plain.TerminalCapacity(node), cut.graph->TerminalCapacity(node)) << node;
            }
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const NeighbourWeights& n = cut.smoothness(x, y);
                    const uint32_t i = y * w + x;
                    if (y + 1 < h) {
                        if (x > 0) plain.AddEdge(i, i + w - 1, n.upLeft, n.upLeft);
                        plain.AddEdge(i, i + w, n.up, n.up);
                        if (x + 1 < w) plain.AddEdge(i, i + w + 1, n.upRight, n.upRight);
                    }
                    if (x + 1 < w) plain.AddEdge(i, i + 1, n.right, n.right);
                }
            }
            ASSERT_EQ(cut.graph->MaxFlow(), plain.MaxFlow()) << "pass " << pass;
            for (FlowGraph::NodeHandle node : cut.nodes.cells) {
                ASSERT_EQ(cut.graph->TerminalCapacity(node), plain.TerminalCapacity(node))
                    << "pass " << pass << " node " << node;
                ASSERT_EQ(cut.graph->SegmentOf(node), plain.SegmentOf(node))
                    << "pass " << pass << " node " << node;
            }
            cut.UpdateLabels();
        }
    }
}

TEST(RegionCutTest, FixedBackgroundStaysBackground) {
    // Blue along the band, red inside, and one fixed-background pixel that is
    // as red as the region around it.
    PixelGrid<Colour> colours(30, 30, Colour{0.1f, 0.2f, 0.9f});
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 25; ++x) colours(x, y) = {0.8f, 0.2f, 0.2f};
    RegionCut cut(colours);
    cv::Mat mask(30, 30, CV_8UC1, cv::Scalar(255));
    mask.at<uint8_t>(15, 15) = 0;  // grid (15, 14)
    cut.Start(mask);
    ASSERT_EQ(cut.trimap(15, 14), TrimapBackground);
    float flow;
    cut.Pass(&flow);
    EXPECT_TRUE(std::isfinite(flow));
    EXPECT_EQ(cut.labels(15, 14), LabelBackground);
    EXPECT_EQ(cut.labels(15, 15), LabelRegion);
    EXPECT_EQ(cut.labels(2, 2), LabelBackground);

    // A pixel whose node is on the region side but that is fixed afterwards
    // still reads as background.
    const int x = 20, y = 9;
    ASSERT_EQ(cut.graph->SegmentOf(cut.nodes(x, y)), FlowGraph::Source);
    ASSERT_EQ(cut.labels(x, y), LabelRegion);
    cut.trimap(x, y) = TrimapBackground;
    EXPECT_EQ(cut.UpdateLabels(), 1);
    EXPECT_EQ(cut.labels(x, y), LabelBackground);
}

TEST(RegionCutTest, ColourFarFromBothModelsGoesWithTheNearerOne) {
    // Both models are single exact colours, red and blue; the pixel (0.9, 0.5,
    // 0.5) underflows under both, yet it lies nearer to red.
    const Colour red = {1.0f, 0.0f, 0.0f}, blue = {0.0f, 0.0f, 1.0f}, odd = {0.9f, 0.5f, 0.5f};
    PixelGrid<Colour> colours(3, 1, blue);
    colours(1, 0) = odd;
    RegionCut cut(colours);
    for (const auto& pair :
         {std::make_pair(&cut.foregroundModel, red), std::make_pair(&cut.backgroundModel, blue)}) {
        ComponentSums sums;
        ClearSums(sums);
        for (int i = 0; i < 4; ++i) AddColour(sums, pair.second);
        FitComponent(pair.first->components[0], sums, 4, false);
        ASSERT_EQ(MixtureDensity(*pair.first, odd), 0.0f);
    }
    cut.BuildGraph();
    const float flow = cut.graph->MaxFlow();
    EXPECT_TRUE(std::isfinite(flow)) << flow;
    cut.UpdateLabels();
    EXPECT_EQ(cut.labels(1, 0), LabelRegion);
    EXPECT_EQ(cut.labels(0, 0), LabelBackground);
    EXPECT_EQ(cut.labels(2, 0), LabelBackground);
}

TEST(RegionCutTest, EmptyMaskCutsEverythingToBackground) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    PixelGrid<Colour> colours(20, 16);
    for (Colour& c : colours.cells) c = {unit(random), unit(random), unit(random)};
    RegionCut cut(colours);
    const cv::Mat mask(16, 20, CV_8UC1, cv::Scalar(0));
    cut.Start(mask);
    float flow;
    EXPECT_EQ(cut.Pass(&flow), 0);
    EXPECT_TRUE(std::isfinite(flow));
}

// The logarithm of a data cost and the exponential of a smoothness weight are
// the exact values rounded to floats; the single-precision library functions
// are a unit in the last place off for some arguments (these runs include some).
TEST(RegionCutTest, CostsRoundTheExactLogarithmAndExponential) {
    const Colour c = {0.25f, 0.5f, 0.75f};
    const PixelGrid<Colour> pixel(1, 1, c);
    float density = 0x1.47b00ep-7f;
    for (int i = 0; i < 2000; ++i, density = std::nextafter(density, 1.0f)) {
        RegionCut cut(pixel);
        // Unit determinant and inverse, centred on c: each density is the weight.
        for (ColourMixture* model : {&cut.backgroundModel, &cut.foregroundModel}) {
            MixtureComponent& m = model->components[0];
            m.mean[0] = c.r;
            m.mean[1] = c.g;
            m.mean[2] = c.b;
            for (int k = 0; k < 3; ++k) m.inverse[k][k] = 1.0f;
            m.determinant = 1.0f;
        }
        cut.backgroundModel.components[0].weight = density;
        cut.foregroundModel.components[0].weight = 1e-30f;  // the dearer side
        cut.BuildGraph();
        // A lone node: the flow is the smaller capacity, the background cost.
        const float expected = -static_cast<float>(std::log(static_cast<double>(density)));
        ASSERT_EQ(cut.graph->MaxFlow(), expected) << std::hexfloat << density;
    }

    // Two pixels a unit of squared difference apart: the exponent is -beta.
    const PixelGrid<Colour> pair = GridOf(2, 1, {{0.0f, 0.2f, 0.2f}, {1.0f, 0.2f, 0.2f}});
    RegionCut cut(pair);
    cut.beta = 0x1.00033cp+0f;
    for (int i = 0; i < 2000; ++i, cut.beta = std::nextafter(cut.beta, 2.0f)) {
        const float expected = 50.0f * static_cast<float>(std::exp(-static_cast<double>(cut.beta)));
        ASSERT_EQ(cut.SmoothnessWeight(0, 0, 1, 0), expected) << std::hexfloat << cut.beta;
        cut.ComputeSmoothness();
        ASSERT_EQ(cut.smoothness(0, 0).right, expected) << std::hexfloat << cut.beta;
    }
}

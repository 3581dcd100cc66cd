// Box means of the guide, the input and their products, then per pixel the
// window's 3 x 3 covariance of the guide solved for the slopes, then box means
// of the slopes and offsets and the output. All in 32-bit floats: eps keeps the
// systems well away from singular, so the rounding of the variances is harmless.
#include "cutout/guided_filter.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/imgproc.hpp>

namespace {

// The image halved: every 2 x 2 block's mean, an odd last row or column taken
// as its own block's pair.
void Halve(const cv::Mat& src, cv::Mat& padded, cv::Mat dst) {
    // Isolated: a view's neighbours in the image it belongs to are not read.
    cv::copyMakeBorder(src, padded, 0, src.rows % 2, 0, src.cols % 2,
                       cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::resize(padded, dst, dst.size(), 0, 0, cv::INTER_AREA);
}

// The halved image's values brought back to the full size: pixel x of the full
// image lies at (x - 0.5) / 2 of the halved one (block centres), for every piece
// that begins at an even row and column.
void Double(const cv::Mat& src, cv::Mat dst) {
    const cv::Matx23d fullToHalf(0.5, 0, -0.25, 0, 0.5, -0.25);
    cv::warpAffine(src, dst, fullToHalf, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
}

}  // namespace

GuidedFilter::GuidedFilter(int radius, float eps, int subsampling)
    : m_radius(radius), m_eps(eps), m_subsampling(subsampling) {
    CV_Assert(radius >= 1 && (subsampling == 1 || subsampling == 2));
}

int GuidedFilter::Reach() const {
    if (m_subsampling == 1) return 2 * m_radius;
    // Two halved radii, the bilinear step and the 2 x 2 block, in full pixels.
    const int halved = std::max(1, (m_radius + 1) / 2);
    return 2 * (2 * halved + 2);
}

template <class Place>
void GuidedFilter::ForEachBuffer(cv::Size largest, Place place) {
    const cv::Size half((largest.width + 1) / 2, (largest.height + 1) / 2);
    const cv::Size fit = m_subsampling == 1 ? largest : half;
    place(m_guide3, fit, CV_32FC3);
    for (cv::Mat* planes : {m_guide, m_meanI, m_meanIp, m_slope, m_meanA})
        for (int c = 0; c < 3; ++c) place(planes[c], fit, CV_32F);
    for (cv::Mat& plane : m_meanII) place(plane, fit, CV_32F);
    for (cv::Mat* plane : {&m_input, &m_meanP, &m_offset, &m_meanB}) place(*plane, fit, CV_32F);
    place(m_product, largest, CV_32F);
    place(m_output, largest, CV_32F);
    if (m_subsampling == 1) return;
    place(m_smallGuide, half, CV_8UC3);
    place(m_smallInput, half, CV_8UC1);
    for (cv::Mat& plane : m_fullA) place(plane, largest, CV_32F);
    place(m_fullB, largest, CV_32F);
    place(m_fullGuide3, largest, CV_32FC3);
    for (cv::Mat& plane : m_fullGuide) place(plane, largest, CV_32F);
}

namespace {

// Buffers begin on cache lines.
size_t Aligned(size_t bytes) { return (bytes + 63) / 64 * 64; }

size_t BufferBytes(cv::Size size, int type) {
    return static_cast<size_t>(size.width) * size.height * CV_ELEM_SIZE(type);
}

}  // namespace

size_t GuidedFilter::RoomFor(cv::Size largest) {
    size_t bytes = 0;
    ForEachBuffer(largest, [&](cv::Mat&, cv::Size size, int type) {
        bytes += Aligned(BufferBytes(size, type));
    });
    return bytes + 64;
}

void GuidedFilter::Reserve(cv::Size largest, unsigned char* room) {
    unsigned char* at = room + (64 - reinterpret_cast<uintptr_t>(room) % 64) % 64;
    ForEachBuffer(largest, [&](cv::Mat& buffer, cv::Size size, int type) {
        buffer = cv::Mat(size, type, at);
        at += Aligned(BufferBytes(size, type));
    });
}

cv::Mat GuidedFilter::Part(cv::Mat& buffer, cv::Size size, int type) {
    if (buffer.type() != type || buffer.cols < size.width || buffer.rows < size.height)
        buffer.create(std::max(buffer.rows, size.height), std::max(buffer.cols, size.width), type);
    return buffer(cv::Rect(cv::Point(0, 0), size));
}

void GuidedFilter::Fit(const cv::Mat& guide8U3C, const cv::Mat& input8U1C, int radius) {
    const cv::Size size = input8U1C.size();
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    // Every buffer is a view into a larger one: the box filter must not read
    // past the view, so the border is isolated.
    auto boxMean = [&](const cv::Mat& src, cv::Mat dst) {
        cv::boxFilter(src, dst, CV_32F, window, cv::Point(-1, -1), true,
                      cv::BORDER_REFLECT | cv::BORDER_ISOLATED);
    };
    cv::Mat guide3 = Part(m_guide3, size, CV_32FC3);
    guide8U3C.convertTo(guide3, CV_32F, 1.0 / 255);
    cv::Mat guide[3];
    for (int c = 0; c < 3; ++c) guide[c] = Part(m_guide[c], size, CV_32F);
    cv::split(guide3, guide);
    cv::Mat p = Part(m_input, size, CV_32F);
    input8U1C.convertTo(p, CV_32F, 1.0 / 255);
    cv::Mat product = Part(m_product, size, CV_32F);

    cv::Mat meanI[3], meanIp[3], meanII[6];
    for (int c = 0; c < 3; ++c) {
        meanI[c] = Part(m_meanI[c], size, CV_32F);
        boxMean(guide[c], meanI[c]);
        meanIp[c] = Part(m_meanIp[c], size, CV_32F);
        cv::multiply(guide[c], p, product);
        boxMean(product, meanIp[c]);
    }
    const cv::Mat meanP = Part(m_meanP, size, CV_32F);
    boxMean(p, meanP);
    // The six distinct entries of the window's second moments: rr rg rb gg gb bb.
    static const int kPairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int k = 0; k < 6; ++k) {
        meanII[k] = Part(m_meanII[k], size, CV_32F);
        cv::multiply(guide[kPairs[k][0]], guide[kPairs[k][1]], product);
        boxMean(product, meanII[k]);
    }

    cv::Mat a[3], b = Part(m_offset, size, CV_32F);
    for (int c = 0; c < 3; ++c) a[c] = Part(m_slope[c], size, CV_32F);
    const float eps = m_eps;
    for (int y = 0; y < size.height; ++y) {
        const float* mI[3] = {meanI[0].ptr<float>(y), meanI[1].ptr<float>(y),
                              meanI[2].ptr<float>(y)};
        const float* mIp[3] = {meanIp[0].ptr<float>(y), meanIp[1].ptr<float>(y),
                               meanIp[2].ptr<float>(y)};
        const float* mII[6];
        for (int k = 0; k < 6; ++k) mII[k] = meanII[k].ptr<float>(y);
        const float* mP = meanP.ptr<float>(y);
        float* outA[3] = {a[0].ptr<float>(y), a[1].ptr<float>(y), a[2].ptr<float>(y)};
        float* outB = b.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            const float m0 = mI[0][x], m1 = mI[1][x], m2 = mI[2][x], mp = mP[x];
            // Covariance of the guide plus eps on the diagonal, and the guide's
            // covariance with the input.
            const float s00 = mII[0][x] - m0 * m0 + eps, s01 = mII[1][x] - m0 * m1,
                        s02 = mII[2][x] - m0 * m2, s11 = mII[3][x] - m1 * m1 + eps,
                        s12 = mII[4][x] - m1 * m2, s22 = mII[5][x] - m2 * m2 + eps;
            const float c0 = mIp[0][x] - m0 * mp, c1 = mIp[1][x] - m1 * mp,
                        c2 = mIp[2][x] - m2 * mp;
            // The symmetric inverse by cofactors.
            const float i00 = s11 * s22 - s12 * s12, i01 = s02 * s12 - s01 * s22,
                        i02 = s01 * s12 - s02 * s11, i11 = s00 * s22 - s02 * s02,
                        i12 = s01 * s02 - s00 * s12, i22 = s00 * s11 - s01 * s01;
            const float inverseDet = 1.0f / (s00 * i00 + s01 * i01 + s02 * i02);
            const float a0 = (i00 * c0 + i01 * c1 + i02 * c2) * inverseDet;
            const float a1 = (i01 * c0 + i11 * c1 + i12 * c2) * inverseDet;
            const float a2 = (i02 * c0 + i12 * c1 + i22 * c2) * inverseDet;
            outA[0][x] = a0;
            outA[1][x] = a1;
            outA[2][x] = a2;
            outB[x] = mp - a0 * m0 - a1 * m1 - a2 * m2;
        }
    }
    boxMean(b, Part(m_meanB, size, CV_32F));
    for (int c = 0; c < 3; ++c) boxMean(a[c], Part(m_meanA[c], size, CV_32F));
}

cv::Mat GuidedFilter::Apply(const cv::Mat& guide8U3C, const cv::Mat& input8U1C) {
    CV_Assert(guide8U3C.type() == CV_8UC3 && input8U1C.type() == CV_8UC1 &&
              guide8U3C.size() == input8U1C.size());
    const cv::Size size = input8U1C.size();
    cv::Mat meanA[3], meanB, guide[3];
    if (m_subsampling == 1) {
        Fit(guide8U3C, input8U1C, m_radius);
        for (int c = 0; c < 3; ++c) {
            meanA[c] = Part(m_meanA[c], size, CV_32F);
            guide[c] = Part(m_guide[c], size, CV_32F);
        }
        meanB = Part(m_meanB, size, CV_32F);
    } else {
        const cv::Size half((size.width + 1) / 2, (size.height + 1) / 2);
        cv::Mat padded;
        const cv::Mat smallGuide = Part(m_smallGuide, half, CV_8UC3);
        const cv::Mat smallInput = Part(m_smallInput, half, CV_8UC1);
        Halve(guide8U3C, padded, smallGuide);
        Halve(input8U1C, padded, smallInput);
        Fit(smallGuide, smallInput, std::max(1, (m_radius + 1) / 2));
        for (int c = 0; c < 3; ++c) {
            meanA[c] = Part(m_fullA[c], size, CV_32F);
            Double(Part(m_meanA[c], half, CV_32F), meanA[c]);
            guide[c] = Part(m_fullGuide[c], size, CV_32F);
        }
        meanB = Part(m_fullB, size, CV_32F);
        Double(Part(m_meanB, half, CV_32F), meanB);
        cv::Mat guide3 = Part(m_fullGuide3, size, CV_32FC3);
        guide8U3C.convertTo(guide3, CV_32F, 1.0 / 255);
        cv::split(guide3, guide);
    }
    // q = mean(b) + sum over the channels of mean(a_c) * I_c.
    cv::Mat q = Part(m_output, size, CV_32F);
    meanB.copyTo(q);
    cv::Mat product = Part(m_product, size, CV_32F);
    for (int c = 0; c < 3; ++c) {
        cv::multiply(meanA[c], guide[c], product);
        cv::add(q, product, q);
    }
    return q;
}

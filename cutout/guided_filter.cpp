// Box means of the guide, the input and their products, then per pixel the
// window's 3 x 3 covariance of the guide solved for the slopes, then box means
// of the slopes and offsets and the output. All in 32-bit floats: eps keeps the
// systems well away from singular, so the rounding of the variances is harmless.
#include "cutout/guided_filter.h"

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat BoxMean(const cv::Mat& src, int radius) {
    cv::Mat mean;
    cv::boxFilter(src, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1),
                  true, cv::BORDER_REFLECT);
    return mean;
}

}  // namespace

cv::Mat GuidedFilter(const cv::Mat& guide8U3C, const cv::Mat& input8U1C, int radius, float eps) {
    CV_Assert(guide8U3C.type() == CV_8UC3 && input8U1C.type() == CV_8UC1 &&
              guide8U3C.size() == input8U1C.size() && radius >= 1);
    const cv::Size size = input8U1C.size();
    cv::Mat guide[3], p;
    {
        cv::Mat scaled;
        guide8U3C.convertTo(scaled, CV_32F, 1.0 / 255);
        cv::split(scaled, guide);
    }
    input8U1C.convertTo(p, CV_32F, 1.0 / 255);

    cv::Mat meanI[3], meanIp[3];
    for (int c = 0; c < 3; ++c) {
        meanI[c] = BoxMean(guide[c], radius);
        meanIp[c] = BoxMean(guide[c].mul(p), radius);
    }
    const cv::Mat meanP = BoxMean(p, radius);
    // The six distinct entries of the window's second moments: rr rg rb gg gb bb.
    static const int kPairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    cv::Mat meanII[6];
    for (int k = 0; k < 6; ++k)
        meanII[k] = BoxMean(guide[kPairs[k][0]].mul(guide[kPairs[k][1]]), radius);

    cv::Mat a[3], b(size, CV_32F);
    for (int c = 0; c < 3; ++c) a[c].create(size, CV_32F);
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

    cv::Mat q = BoxMean(b, radius);
    for (int c = 0; c < 3; ++c) q += BoxMean(a[c], radius).mul(guide[c]);
    return q;
}

// The guided filter of He, Sun and Tang ("Guided Image Filtering", TPAMI 2013)
// with a colour guide: within every (2r+1) x (2r+1) window the output is a
// linear function of the guide's three channels, fitted to the input by least
// squares with the regulariser eps on the slopes, and every pixel averages the
// fits of the windows that hold it. So the output follows the input where the
// guide is flat and takes the guide's edges where the input changes near them.
// Every mean is a normalised box filter; windows are completed past the image's
// edges by mirroring it (the edge pixel repeated first).
#pragma once

#include <opencv2/core.hpp>

class GuidedFilter {
  public:
    GuidedFilter(int radius, float eps);

    // The filtered input, CV_32F, in units where 255 of the 8-bit input is 1.
    // guide8U3C and input8U1C have one size; views of larger images are read as
    // the images they show (nothing outside them is looked at). Guide values are
    // scaled to [0, 1] too, so eps is in those units. The result lives in this
    // object's buffers until the next call: the buffers are kept and grown, so
    // that filtering many pieces of a picture allocates memory only a few times.
    // Throws only what OpenCV throws (running out of memory).
    cv::Mat Apply(const cv::Mat& guide8U3C, const cv::Mat& input8U1C);

  private:
    // A buffer's top-left part of the size, the buffer grown first if need be.
    cv::Mat Part(cv::Mat& buffer, cv::Size size, int type);

    int m_radius;
    float m_eps;
    // Scaled guide and input, their box means, the second moments' means (rr rg
    // rb gg gb bb), the slopes and offset, a product and the output.
    cv::Mat m_guide3, m_guide[3], m_input, m_meanI[3], m_meanIp[3], m_meanP, m_meanII[6],
        m_slope[3], m_offset, m_product, m_output;
};

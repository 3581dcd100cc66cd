// The guided filter of He, Sun and Tang ("Guided Image Filtering", TPAMI 2013)
// with a colour guide: within every (2r+1) x (2r+1) window the output is a
// linear function of the guide's three channels, fitted to the input by least
// squares with the regulariser eps on the slopes, and every pixel averages the
// fits of the windows that hold it. So the output follows the input where the
// guide is flat and takes the guide's edges where the input changes near them.
// Every mean is a normalised box filter; windows are completed past the image's
// edges by mirroring it (the edge pixel repeated first).
//
// With subsampling 2 the fits are made on the guide and input halved (means of
// 2 x 2 blocks, radius halved) and their slopes and offsets brought back to full
// size bilinearly, before they meet the full-size guide: the fast variant of He
// and Sun, a quarter of the work of the fits for wide windows, where the fits
// change slowly from pixel to pixel.
#pragma once

#include <opencv2/core.hpp>

class GuidedFilter {
  public:
    // subsampling is 1 (the filter as defined) or 2.
    GuidedFilter(int radius, float eps, int subsampling = 1);

    // How far from an output pixel the input and guide it depends on reach.
    int Reach() const;

    // The filtered input, CV_32F, in units where 255 of the 8-bit input is 1.
    // guide8U3C and input8U1C have one size; views of larger images are read as
    // the images they show (nothing outside them is looked at). Guide values are
    // scaled to [0, 1] too, so eps is in those units. The result lives in this
    // object's buffers until the next call: the buffers are kept and grown, so
    // that filtering many pieces of a picture allocates memory only a few times.
    // With subsampling 2, pieces of a picture filtered alone give what the whole
    // picture gives when they begin at even rows and columns of it. Throws only
    // what OpenCV throws (running out of memory).
    cv::Mat Apply(const cv::Mat& guide8U3C, const cv::Mat& input8U1C);

    // The bytes of memory Reserve needs for pieces up to largest.
    size_t RoomFor(cv::Size largest);

    // Makes every buffer at once, for a guide and input up to largest, in
    // room (RoomFor(largest) bytes at least, alive as long as the filter is
    // used), so that no Apply within that size takes memory of its own.
    void Reserve(cv::Size largest, unsigned char* room);

  private:
    // Calls place(buffer, size, type) for every buffer, at the largest size
    // an Apply within largest makes it.
    template <class Place>
    void ForEachBuffer(cv::Size largest, Place place);

    // The box means of the slopes and offsets of the fits over the guide and
    // input, with the given radius, into m_meanA and m_meanB; the guide's float
    // planes stay in m_guide.
    void Fit(const cv::Mat& guide8U3C, const cv::Mat& input8U1C, int radius);

    // A buffer's top-left part of the size, the buffer grown first if need be.
    cv::Mat Part(cv::Mat& buffer, cv::Size size, int type);

    int m_radius;
    float m_eps;
    int m_subsampling;
    // Scaled guide and input, their box means, the second moments' means (rr rg
    // rb gg gb bb), the slopes and offset and their means, a product.
    cv::Mat m_guide3, m_guide[3], m_input, m_meanI[3], m_meanIp[3], m_meanP, m_meanII[6],
        m_slope[3], m_offset, m_meanA[3], m_meanB, m_product;
    // Subsampling: the halved guide and input, the means at full size, the
    // full-size guide's planes; and the output.
    cv::Mat m_smallGuide, m_smallInput, m_fullA[3], m_fullB, m_fullGuide3, m_fullGuide[3], m_output;
};

/*
 * Runs a salient-object network on a picture: it prepares the input blob, loads the ONNX bytes and
 * turns the raw output into a soft map. Load must succeed before SoftMap, and a non-empty
 * m_outputName is the sign that it did. SoftMap builds the blob, runs forward to that output,
 * checks its shape, stretches the values and resizes them to the picture.
 */
#include "saliency/salient_object_net.h"

#include <opencv2/imgproc.hpp>

namespace stages {

cv::Mat SalientObjectBlob(const cv::Mat& imageBgr) {
    CV_Assert(imageBgr.type() == CV_8UC3);
    cv::Mat resized;
    cv::resize(imageBgr, resized, cv::Size(kSalientObjectNetSide, kSalientObjectNetSide), 0, 0,
               cv::INTER_LINEAR);
    double largest = 0;
    // minMaxLoc wants one channel here, so the samples are viewed as one; the maximum is shared by
    // all three colours.
    cv::minMaxLoc(resized.reshape(1), nullptr, &largest);
    if (largest <= 0) largest = 1;
    // Blue, green, red in the picture; red, green, blue in the blob's planes.
    const float mean[3] = {0.485f, 0.456f, 0.406f};
    const float deviation[3] = {0.229f, 0.224f, 0.225f};
    const int side = kSalientObjectNetSide;
    cv::Mat blob(std::vector<int>{1, 3, side, side}, CV_32F);
    std::vector<cv::Mat> planes(3);
    // These are headers over the blob's own memory. Size and type already match in convertTo
    // below, so it fills the blob without reallocating.
    for (int c = 0; c < 3; ++c) planes[c] = cv::Mat(side, side, CV_32F, blob.ptr<float>(0, c));
    std::vector<cv::Mat> bgr;
    cv::split(resized, bgr);
    for (int c = 0; c < 3; ++c) {
        // (v / largest - mean) / deviation, rearranged as one multiplication and one offset. For
        // red with v = largest = 200 it gives 4.367 - 2.118 = 2.249.
        const double scale = 1.0 / (largest * deviation[c]);
        bgr[2 - c].convertTo(planes[c], CV_32F, scale, -mean[c] / deviation[c]);
    }
    return blob;
}

bool SalientObjectNet::Load(const std::vector<unsigned char>& onnxBytes, std::string* whyNot) {
    // Cleared first, so every failing path below leaves Loaded() false, even after an earlier
    // success.
    m_outputName.clear();
    try {
        m_net = cv::dnn::readNetFromONNX(onnxBytes);
        m_net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        const std::vector<std::string> outputs = m_net.getUnconnectedOutLayersNames();
        if (m_net.empty() || outputs.empty()) {
            *whyNot = "it holds no network";
            return false;
        }
        // The importer numbers layers in the graph's order, so the first
        // unconnected one is the graph's first output.
        m_outputName = outputs.front();
        return true;
    } catch (const cv::Exception& e) {
        *whyNot = e.err;
        return false;
    }
}

cv::Mat SalientObjectNet::SoftMap(const cv::Mat& imageBgr) {
    CV_Assert(Loaded());
    m_net.setInput(SalientObjectBlob(imageBgr));
    cv::Mat output = m_net.forward(m_outputName);
    if (output.depth() != CV_32F || output.dims != 4 || output.size[0] != 1 || output.size[1] != 1)
        CV_Error(cv::Error::StsBadSize, "its first output is not one plane (1 x 1 x H x W)");
    // A view of output's data, not a copy, so output must stay alive while plane is used.
    const cv::Mat plane(output.size[2], output.size[3], CV_32F, output.ptr<float>());
    double low = 0, high = 0;
    cv::minMaxLoc(plane, &low, &high);
    // With low 0.1 and high 0.6, a value of 0.35 becomes 0.7 - 0.2 = 0.5. A flat output would
    // divide by zero and gets zeros instead.
    cv::Mat normalised;
    if (high > low)
        plane.convertTo(normalised, CV_32F, 1.0 / (high - low), -low / (high - low));
    else
        normalised = cv::Mat::zeros(plane.size(), CV_32F);
    cv::Mat map;
    cv::resize(normalised, map, imageBgr.size(), 0, 0, cv::INTER_LINEAR);
    return map;
}

}  // namespace stages

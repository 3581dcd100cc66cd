// A learned salient-object map: the u2netp network of Qin, Zhang, Huang,
// Dehghan, Zaiane and Jagersand ("U^2-Net: Going deeper with nested U-structure
// for salient object detection", Pattern Recognition 106, 2020), the small
// variant of their nested U-structure, run from an ONNX file through the image
// library's dnn module on the CPU (one thread, as every program runs).
//
// Parameters, as the network was trained:
//   input size           320 x 320 (the paper's and its code's)
//   channel order        red, green, blue
//   scale                the picture divided by its largest sample, to [0, 1]
//   mean, deviation      ImageNet's (0.485, 0.456, 0.406), (0.229, 0.224, 0.225)
//   output               the first (the fused side outputs), min-max normalised
// The map is scaled back to the picture with bilinear interpolation.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

namespace stages {

// The network's side of the input, in pixels.
constexpr int kSalientObjectNetSide = 320;

// The network's input for an 8-bit BGR picture: a 1 x 3 x 320 x 320 CV_32F
// blob, prepared as the table above says. An all-black picture gives the
// normalised black (its largest sample taken as 1).
cv::Mat SalientObjectBlob(const cv::Mat& imageBgr);

class SalientObjectNet {
  public:
    // Reads the network from the bytes of an ONNX file; false, with the image
    // library's reason in *whyNot, when they are not a network it can run.
    bool Load(const std::vector<unsigned char>& onnxBytes, std::string* whyNot);

    bool Loaded() const { return !m_outputName.empty(); }

    // The soft map of an 8-bit BGR picture: CV_32F in [0, 1], the picture's
    // size; all 0 where the network's output is flat. Throws the image
    // library's exception where the network cannot run on its input.
    cv::Mat SoftMap(const cv::Mat& imageBgr);

  private:
    cv::dnn::Net m_net;
    std::string m_outputName;
};

}  // namespace stages

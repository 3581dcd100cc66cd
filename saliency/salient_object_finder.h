// What makes a picture's saliency map and region mask for the saliency cut:
// the learned network (saliency/salient_object_net.h) where its model file loads,
// with the seed of saliency/saliency_seed.h; otherwise the classical map and mask
// of saliency/saliency.h.
//
// The model is read once per process, when the first picture needs it (a run
// that finds everything done reads nothing). A model file that is missing or
// does not load, or a network that does not run on the first picture (one of
// another interface), is reported once, on the error stream, with its path and
// the set-up command, and every picture from there on gets the classical map.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "saliency/salient_object_net.h"

namespace stages {

// The model Saliencer uses when none is named: u2netp.onnx in the models folder
// of the source tree it was built from, where ./scripts/setup installs it.
std::string DefaultSaliencyModelPath();

struct SalientObject {
    cv::Mat map8U;         // the saliency map, 8-bit, the picture's size
    cv::Mat mask;          // the region mask, 0 and 255
    bool learned = false;  // the network made the map (a soft matte), not the classical method
};

class SalientObjectFinder {
  public:
    explicit SalientObjectFinder(std::string modelPath) : m_modelPath(std::move(modelPath)) {}

    SalientObject Find(const cv::Mat& imageBgr);

    // True once the network has loaded (false before the first Find).
    bool UsesNetwork() const { return m_net.Loaded(); }

  private:
    void LoadOnce();

    std::string m_modelPath;
    bool m_tried = false;
    SalientObjectNet m_net;
};

}  // namespace stages

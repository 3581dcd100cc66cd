/*
 * Turns a picture into a saliency map and region mask, using a network when it works and the
 * classical computation otherwise. Find starts with LoadOnce, which tries the model file at most
 * once per finder, and from then on whether m_net is loaded picks the path. A network that throws
 * cv::Exception is dropped, so later pictures go straight to the classical path.
 */
#include "saliency/salient_object_finder.h"

#include <vector>

#include "platform/file_system.h"
#include "saliency/saliency.h"
#include "saliency/saliency_seed.h"
#include "support/stage_walk.h"

namespace stages {

std::string DefaultSaliencyModelPath() { return QUENDA_MODELS_DIR "/u2netp.onnx"; }

namespace {

// what: "is missing", "does not load (<reason>)", ...
void ReportFallback(const std::string& modelPath, const std::string& what) {
    ReportProblem(
        "Saliency model %s %s; run ./scripts/setup to install the default model. Using the "
        "classical saliency map.\n",
        modelPath.c_str(), what.c_str());
}

}  // namespace

void SalientObjectFinder::LoadOnce() {
    if (m_tried) return;
    // Set before the attempt, so a failed load is neither repeated nor reported again for the next
    // picture.
    m_tried = true;
    std::vector<unsigned char> bytes;
    if (!platform::PathExists(m_modelPath) || !platform::ReadWholeFile(m_modelPath, &bytes)) {
        ReportFallback(m_modelPath, "is missing");
        return;
    }
    std::string whyNot;
    if (!m_net.Load(bytes, &whyNot)) ReportFallback(m_modelPath, "does not load (" + whyNot + ")");
}

SalientObject SalientObjectFinder::Find(const cv::Mat& imageBgr) {
    LoadOnce();
    SalientObject found;
    if (m_net.Loaded()) {
        try {
            m_net.SoftMap(imageBgr).convertTo(found.map8U, CV_8U, 255);
            // The seed is taken from the rounded 8-bit map, so this must follow the conversion,
            // where 0.2 becomes 51.
            found.mask = SeedFromMap(found.map8U);
            found.learned = true;
            return found;
        } catch (const cv::Exception& e) {
            // A network that loads but does not take the picture as prepared or
            // gives no one-plane map (another model named in the settings).
            ReportFallback(m_modelPath, "does not run (" + e.err + ")");
            // An empty network makes Loaded() false. Control then falls through to the classical
            // code, which assigns both images afresh; learned is still false, being set last.
            m_net = SalientObjectNet();
        }
    }
    cv::Mat lab;
    found.map8U = ComputeSaliency(imageBgr, &lab);
    found.mask = SalientRegionMask(imageBgr, found.map8U, lab);
    return found;
}

}  // namespace stages

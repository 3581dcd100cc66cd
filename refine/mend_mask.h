// Refinement of one region mask against its colour image: the mask's largest
// region, grown, sets a box; inside it two colour mixtures and a minimum cut
// relabel the pixels pass after pass, and the mask ends as the largest region
// of the result.
#pragma once

#include <opencv2/core.hpp>

class KpLog;

// The program's one log, created by the driver at start and destroyed at its
// end; every pass of a refinement is logged through it. Null: passes are not logged.
extern KpLog* g_programLog;

// colourImage: CV_8UC3, blue-green-red, only read. maskImage: CV_8UC1 of the
// same size, 0 and 255, rewritten with the refined mask. A mask whose largest
// region is smaller than 200 pixels is only reduced to that region.
// Each pass prints one line to standard output and logs one line.
void MendMask(const cv::Mat& colourImage, cv::Mat& maskImage);

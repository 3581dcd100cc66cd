#include "platform/image_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <thread>

namespace {

TEST(PrepareImageLibrary, ParallelLoopsRunOnTheCallingThread) {
    platform::PrepareImageLibrary();
    std::mutex lock;
    std::set<std::thread::id> threads;
    // Slow enough pieces of work that a pool's threads would take some of them.
    cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // A missing file is an empty image, reported by nobody here.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(platform::LoadImage("/nonexistent/quenda.jpg", cv::IMREAD_COLOR).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

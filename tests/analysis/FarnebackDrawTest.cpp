// Drawing a flow field: which pixels a vector turns blue, on crafted fields.
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "analysis/FarnebackAnalysis.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

struct DrawCase {
    const char* fault;  // what a wrong drawing would show
    cv::Point at;       // where the flow field holds the vector
    cv::Vec2f vector;
    Pixels segment;  // pixels of the segment beyond the grid's points
};

// Every grid point of a 40 x 30 image: (0..30 step 10) x (0..20 step 10).
Pixels GridPoints() {
    Pixels p;
    for (int y = 0; y < 30; y += 10)
        for (int x = 0; x < 40; x += 10) p.emplace(x, y);
    return p;
}

class DrawFlowTest : public ::testing::TestWithParam<DrawCase> {};

}  // namespace

TEST_P(DrawFlowTest, DrawsTruncatedSegmentsInBlueAtGridPoints) {
    const DrawCase& c = GetParam();
    SCOPED_TRACE(c.fault);
    const cv::Vec3b ground(10, 20, 30);
    cv::Mat frame(30, 40, CV_8UC3, cv::Scalar(ground[0], ground[1], ground[2]));
    cv::Mat flow(30, 40, CV_32FC2, cv::Scalar(0, 0));
    flow.at<cv::Vec2f>(c.at) = c.vector;

    FarnebackAnalysis::DrawFlow(frame, flow);

    Pixels expected = GridPoints();
    expected.insert(c.segment.begin(), c.segment.end());
    Pixels drawn;
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x) {
            const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            if (p == ground) continue;
            EXPECT_EQ(p, cv::Vec3b(255, 0, 0)) << "colour at " << x << "," << y;
            drawn.emplace(x, y);
        }
    EXPECT_EQ(drawn, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawFlowTest,
    ::testing::Values(
        DrawCase{"a zero vector draws more than its point", {10, 20}, {0.f, 0.f}, {}},
        DrawCase{"rounding: (9.5, 20.7) ends at (9, 20), not (10, 21)",
                 {10, 20},
                 {-0.5f, 0.7f},
                 {{9, 20}}},
        DrawCase{"rounding: (32.9, 18.8) ends at (32, 18), not (33, 19)",
                 {30, 20},
                 {2.9f, -1.2f},
                 {{31, 19}, {32, 18}}},
        DrawCase{"a thick or anti-aliased line", {0, 0}, {3.0f, 0.f}, {{1, 0}, {2, 0}, {3, 0}}},
        DrawCase{"flow read off the grid", {5, 5}, {3.0f, 3.0f}, {}},
        DrawCase{"a vector out of the picture is not clipped",
                 {30, 10},
                 {100.0f, 0.f},
                 {{31, 10},
                  {32, 10},
                  {33, 10},
                  {34, 10},
                  {35, 10},
                  {36, 10},
                  {37, 10},
                  {38, 10},
                  {39, 10}}}));

// Catches a drawing that writes outside a frame of the wrong shape or type
// (the field must match the frame; otherwise nothing is drawn).
TEST(DrawFlowShapes, MismatchedFieldDrawsNothing) {
    cv::Mat frame(30, 40, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat before = frame.clone();
    for (const cv::Mat& flow : {cv::Mat(20, 40, CV_32FC2, cv::Scalar(0, 0)),
                                cv::Mat(30, 40, CV_64FC2, cv::Scalar(0, 0)), cv::Mat()}) {
        FarnebackAnalysis::DrawFlow(frame, flow);
        EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0);
    }
}

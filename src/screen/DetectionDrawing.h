#pragma once

#include <QImage>
#include <array>
#include <opencv2/core.hpp>
#include <vector>

// Drawing of the detection preview: the screen in grey with every match framed in red and
// the count written in the middle.

// One match as the screen search gives it: left, top, one past the right and bottom edges.
using DetectionBox = std::array<int, 4>;

// The preview picture (8-bit, three channels, B G R) of `screen`, a grey, BGR or BGRA capture:
// the screen shown in grey, each box framed in red 10 pixels thick, "FOUND n TIMES" (or
// "NOT FOUND" without boxes) in green and "(PRESS ESC TO CLOSE)" in white under it.
// Throws cv::Exception for an empty picture or one of another kind.
cv::Mat draw_detections(const cv::Mat &screen, const std::vector<DetectionBox> &boxes);

// A deep copy of an 8-bit B G R picture as a QImage.
QImage bgr_to_qimage(const cv::Mat &bgr);

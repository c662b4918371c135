/*
 * Paints the outcome of a search onto a grey copy of the screen and converts pictures for Qt.
 * draw_detections gets its canvas from grey_as_bgr, which rejects unsuitable pictures, then draws
 * the frames first and the text last, so that the text stays on top.
 */
#include "screen/DetectionDrawing.h"

#include <opencv2/imgproc.hpp>
#include <string>

namespace {

constexpr int FONT = cv::FONT_HERSHEY_SIMPLEX;
constexpr double FONT_SCALE = 4.0;
constexpr int FONT_THICKNESS = 3;

// Division rounding towards minus infinity, so that text wider than the picture is centred
// the same way as narrower text.
int floor_div(int a, int b)
{
    // C++ division rounds towards zero, so a negative quotient with a remainder needs one less: -3
    // / 2 gives -1, and the result is -2.
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

cv::Size text_size(const std::string &text)
{
    int baseline = 0;
    return cv::getTextSize(text, FONT, FONT_SCALE, FONT_THICKNESS, &baseline);
}

cv::Mat grey_as_bgr(const cv::Mat &screen)
{
    CV_Assert(!screen.empty() && screen.depth() == CV_8U);
    cv::Mat grey;
    switch (screen.channels()) {
    case 1:
        // Shares the capture's pixels; the conversion below writes into a new picture, so the
        // capture itself is not drawn on.
        grey = screen;
        break;
    case 3:
        cv::cvtColor(screen, grey, cv::COLOR_BGR2GRAY);
        break;
    case 4:
        cv::cvtColor(screen, grey, cv::COLOR_BGRA2GRAY);
        break;
    default:
        CV_Error(cv::Error::StsBadArg, "the screen picture must have 1, 3 or 4 channels");
    }
    cv::Mat out;
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

} // namespace

cv::Mat draw_detections(const cv::Mat &screen, const std::vector<DetectionBox> &boxes)
{
    cv::Mat out = grey_as_bgr(screen);
    for (const DetectionBox &box : boxes)
        cv::rectangle(out, cv::Point(box[0], box[1]), cv::Point(box[2], box[3]), cv::Scalar(0, 0, 255), 10);

    const std::string text = boxes.empty() ? std::string("NOT FOUND")
                                           : "FOUND " + std::to_string(boxes.size()) + " TIMES";
    const cv::Size size = text_size(text);
    const int x = floor_div(out.cols - size.width, 2);
    // putText takes the bottom left corner of the text. With 1080 rows and text 90 high this gives
    // 585 - 50 = 535, and a hint of the same height goes to 535 + 90 + 20 = 645.
    const int y = floor_div(out.rows + size.height, 2) - 50;
    cv::putText(out, text, cv::Point(x, y), FONT, FONT_SCALE, cv::Scalar(0, 255, 0), FONT_THICKNESS, cv::LINE_AA);

    const std::string hint = "(PRESS ESC TO CLOSE)";
    const cv::Size hint_size = text_size(hint);
    cv::putText(out, hint, cv::Point(floor_div(out.cols - hint_size.width, 2), y + hint_size.height + 20), FONT,
                FONT_SCALE, cv::Scalar(255, 255, 255), FONT_THICKNESS, cv::LINE_AA);
    return out;
}

QImage bgr_to_qimage(const cv::Mat &bgr)
{
    CV_Assert(bgr.type() == CV_8UC3);
    const QImage view(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step), QImage::Format_BGR888);
    // The view borrows the Mat's memory and would dangle once that is freed, so the pixels are
    // copied.
    return view.copy();
}

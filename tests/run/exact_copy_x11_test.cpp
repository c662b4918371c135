// A picture that another program's window shows, cut from it pixel for pixel as screenshot
// tools save it (a plain PNG, or one with the gamma and chromaticity chunks those tools
// write), is framed by "Show detected image" and clicked by a run at precision 1 and 0.97,
// on a real X server (Xvfb, the xcb platform, no window manager).
#include "ProgramOnX.h"
#include "TemplateFiles.h"

#include <QDoubleSpinBox>

using namespace program_on_x;

namespace {

// Whether the screen shows `picture` (B, G, R) at `where`, pixel for pixel.
bool screen_shows(XUser &user, const QRect &where, const cv::Mat &picture)
{
    if (where.width() != picture.cols || where.height() != picture.rows)
        return false;
    const QImage shown = user.grab(where.x(), where.y(), where.width(), where.height());
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
            if ((shown.pixel(x, y) & 0xffffff) != (qRgb(p[2], p[1], p[0]) & 0xffffff))
                return false;
        }
    }
    return true;
}

using ExactCopyOnX = ProgramOnX;

} // namespace

TEST_F(ExactCopyOnX, ThePreviewFramesAndARunClicksAPictureCutFromTheScreenAtPrecisionOneAndBelow)
{
    struct Shown {
        const char *name;
        cv::Mat picture;
        QPoint at;
        OtherProgram program;
    };
    Shown shown[] = {{"textured picture", template_files::textured_picture(false), {1200, 120}, {}},
                     {"flat button", template_files::flat_button(false), {1200, 560}, {}}};
    for (Shown &s : shown) {
        const QString file = dir.filePath(QString(s.name) + " shown.png");
        ASSERT_TRUE(template_files::write_file(file, template_files::encoding("PNG").encode(s.picture)));
        ASSERT_TRUE(s.program.start(file, s.at)) << s.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_shows(user, s.program.shown, s.picture); }, 10000))
            << "the screen does not show the " << s.name << " as it is";
    }

    const Placed image = image_model(0.2, dir.filePath("textured picture shown.png"));
    image.window->init_options();
    image.window->init_current_options_box();
    auto *precision_box = image.window->named_widget_as<QDoubleSpinBox>(QStringLiteral("precision_spinbox"));
    ASSERT_NE(precision_box, nullptr);
    int file_number = 0;
    for (const char *encoding : {"PNG", "PNG with gAMA and cHRM"}) {
        for (Shown &s : shown) {
            // The module's picture: the shown pixels, saved as a screenshot tool saves them.
            const QString file = dir.filePath(QString::number(++file_number) + ".png");
            ASSERT_TRUE(template_files::write_file(file, template_files::encoding(encoding).encode(s.picture)));
            image.window->loadImage(file);
            for (const double precision : {1.0, 0.97}) {
                SCOPED_TRACE(testing::Message() << s.name << " as " << encoding << ", precision " << precision);
                precision_box->setValue(precision);

                const QImage drawn = preview_of(image);
                ASSERT_FALSE(drawn.isNull()) << "no preview opened";
                EXPECT_EQ(count_written(drawn), 1);
                const QRect seen = s.program.shown;
                for (const QPoint &edge :
                     {QPoint(seen.left(), seen.center().y()), QPoint(seen.left() + seen.width(), seen.center().y()),
                      QPoint(seen.center().x(), seen.top()), QPoint(seen.center().x(), seen.top() + seen.height())})
                    EXPECT_TRUE(is_red(drawn.pixel(edge))) << "no frame at " << edge.x() << "," << edge.y();

                ASSERT_TRUE(start_run()) << "RUN started nothing";
                ASSERT_TRUE(wait_for_end()) << "the run never ended";
                const QString middle = at(centre_of(seen));
                EXPECT_EQ(pointer_now(), middle.toStdString());
                if (pointer_now() == middle.toStdString()) {
                    EXPECT_EQ(s.program.lines_until("release").join(" | ").toStdString(),
                              ("press left " + middle + " | release left " + middle).toStdString());
                }
                user.move_to(away.x(), away.y());
            }
        }
    }
}

#pragma once

// The program as a user has it on a real X server (Xvfb, the xcb platform, no window
// manager): the main window on its Models tab, a model with an Image module run with RUN
// and previewed with "Show detected image", and another program's window that shows a
// picture and reports the presses on it.
#include "ModelsTabOnX.h"
#include "PreviewPixels.h"
#include "ReportingProcess.h"
#include "ScreenScale.h"
#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/pictures/DetectionPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "model/ModuleType.h"
#include "platform/X11Backend.h"
#include "screen/DetectionDrawing.h"
#include "screen/FindImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace program_on_x {

using tree_helpers::Placed;
using tree_helpers::set_type;

// Another program: shows a picture at a place of the screen and reports the presses on it.
class OtherProgram : public test_support::ReportingProcess
{
public:
    bool start(const QString &picture, QPoint at)
    {
        if (!ReportingProcess::start(test_support::bin_dir() + "/screen_helper",
                                     {picture, QString::number(at.x()), QString::number(at.y())}))
            return false;
        const QStringList f = next_line_starting("ready ", 15000).split(' ');
        if (f.size() < 5)
            return false;
        shown = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        return true;
    }
    QRect shown; // where the picture shows, in device pixels
};

inline QString at(QPoint p) { return QString::number(p.x()) + ' ' + QString::number(p.y()); }

// The middle of a box as the search reports it: (left + right) / 2, (top + bottom) / 2.
inline QPoint centre_of(const QRect &r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }

// The rectangle of `widget` on the screen, in device pixels.
inline QRect on_screen(const QWidget *widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
}

// The number of matches the preview's text gives (0 for NOT FOUND), read by drawing each
// count up to 9 on a blank screen of the same size; -1 when none of them is what it wrote.
inline int count_written(const QImage &preview)
{
    const std::vector<QPoint> written = pure_green(preview);
    const cv::Mat blank(preview.height(), preview.width(), CV_8UC1, cv::Scalar(0));
    for (std::size_t n = 0; n <= 9; ++n) {
        if (written == pure_green(bgr_to_qimage(draw_detections(blank, std::vector<DetectionBox>(n, {0, 0, 1, 1})))))
            return static_cast<int>(n);
    }
    return -1;
}

struct ProgramOnX : ModelsTabOnX
{
    QTemporaryDir dir;
    platform::X11Backend pointer{1.0};
    // Where the pointer waits while nothing of the test needs it: on no window.
    const QPoint away{1880, 1040};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test_support::take_screen_scale());
        ASSERT_NO_FATAL_FAILURE(show_models_tab());
        main_window->move(0, 0);
        QTest::qWait(200);
    }

    // Where the pointer is, as "x y".
    std::string pointer_now()
    {
        const platform::PointF p = pointer.pointer_position();
        return at(QPoint(static_cast<int>(p.x), static_cast<int>(p.y))).toStdString();
    }

    // A model whose root sleeps `nap` seconds, then whose Image module clicks its picture.
    Placed image_model(double nap, const QString &picture)
    {
        const Placed root = new_model(model::ModuleType::Sleep);
        root.window->set_option_value("sleep_spinbox", nap);
        const QPointF origin = tree_helpers::at(root);
        const Placed image = tree_helpers::attach_child(root, origin.x() + 300, origin.y());
        set_type(image, model::ModuleType::Image);
        image.window->source_images_path = dir.filePath("save");
        image.window->img_finder->SOURCE_IMAGES_PATH = dir.filePath("temp");
        image.window->loadImage(picture);
        QTest::qWait(300);
        return image;
    }

    // Starts the model with RUN as a user does, and takes the pointer off the window again.
    bool start_run()
    {
        const QPoint run = on_screen(tab->run_btn).center();
        user.click(run.x(), run.y());
        user.move_to(away.x(), away.y());
        return QTest::qWaitFor([this] { return tab->is_busy(); }, 5000);
    }
    bool wait_for_end() { return QTest::qWaitFor([this] { return !tab->is_busy(); }, 30000); }

    // What "Show detected image" of `image` draws, taken before its window closes; null
    // when no preview opened.
    static QImage preview_of(const Placed &image)
    {
        QImage drawn;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *preview = qobject_cast<DetectionPreview *>(QApplication::activeModalWidget())) {
                drawn = preview->picture();
                preview->reject();
            }
        });
        watch.start(20);
        image.window->init_options();
        image.window->init_current_options_box();
        image.window->named_widget_as<QAbstractButton>(QStringLiteral("show_screenshot_button"))->click();
        return drawn;
    }
};

} // namespace program_on_x

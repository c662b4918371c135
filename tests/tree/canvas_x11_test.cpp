// The Models tab on a real X server (Xvfb, the xcb platform, no window manager), driven as a
// user drives it. After each step, once the event loop is idle, what the server shows of the
// main window must be what a full repaint of the window shows: no window of the canvas cut
// off or left as canvas background, no leftover of a dialog that closed.

#include "FormatTestSupport.h"
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "gui/module/ModelOptions.h"
#include "gui/module/ModuleWindow.h"
#include "gui/widgets/CQDialog.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/TitleBar.h"
#include "format/ModelFileIO.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"

#include <QApplication>
#include <QGraphicsView>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the X server shows of `window` (its area of the screen, dialogs above it included),
// read back from the server's root window.
QImage server_pixels(const QWidget *window)
{
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    return window->screen()
        ->grabWindow(0, at.x(), at.y(), window->width(), window->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop until what the server shows stops changing; those pixels.
QImage settled_pixels(const QWidget *window)
{
    QImage last;
    for (int round = 0; round < 60; ++round) {
        QTest::qWait(40);
        QImage now = server_pixels(window);
        if (!last.isNull() && now == last)
            return now;
        last = std::move(now);
    }
    ADD_FAILURE() << "the screen never stopped changing";
    return last;
}

// Whether two pixels differ by more than the raster engine's rounding: it draws the edges
// of a thick line a level or two apart when a repaint clips the line elsewhere.
bool apart(QRgb a, QRgb b)
{
    constexpr int rounding = 4;
    return std::abs(qRed(a) - qRed(b)) > rounding || std::abs(qGreen(a) - qGreen(b)) > rounding ||
           std::abs(qBlue(a) - qBlue(b)) > rounding;
}

// The bounds of the pixels in which `a` and `b` differ.
QRect differing(const QImage &a, const QImage &b)
{
    QRect bounds;
    if (a.size() != b.size())
        return QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
    for (int y = 0; y < a.height(); ++y) {
        const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (apart(left[x], right[x]))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

constexpr int kModules = 200;

// A root and its sub-modules in rows, with a few levels below some of them.
nlohmann::ordered_json wide_model()
{
    Node root;
    std::vector<Node *> parents{&root};
    for (int made = 1; made < kModules; ++made) {
        Node &child = model::make_child_node(*parents[static_cast<std::size_t>(made) % parents.size()], {});
        child.record.position = {20 + 270 * (made % 12), 60 + 420 * (made / 12)};
        child.record.type = made % 3 == 0 ? model::ModuleType::Sleep : model::ModuleType::Image;
        if (made % 4 == 0)
            parents.push_back(&child);
    }
    return model::export_node(root, {true, true, nullptr}).value();
}

class CanvasOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(dir.isValid());
        // The text cursor of a focused field shown steadily: it would blink between two grabs.
        QApplication::setCursorFlashTime(0);
        qputenv("TAVREL_MODEL_KEY", format_test::key_text());
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 600));
        ASSERT_NE(main_window, nullptr);
        tab->storing_instance = std::make_unique<Storing>();
        tab->storing_instance->pictures_folder = dir.filePath("pictures");
    }

    // What the server shows of the main window, once idle, is what it shows after the
    // window is repainted whole.
    void expect_shown_whole(const char *step)
    {
        SCOPED_TRACE(step);
        const QImage shown = settled_pixels(main_window.get());
        main_window->repaint();
        const QImage repainted = settled_pixels(main_window.get());
        const QRect wrong = differing(shown, repainted);
        EXPECT_TRUE(wrong.isEmpty()) << step << ": pixels differ from a full repaint within " << wrong.x() << ","
                                     << wrong.y() << " " << wrong.width() << "x" << wrong.height();
        if (!wrong.isEmpty()) {
            // Runs at other scale factors keep theirs apart.
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
            const QString name = test_support::bin_dir() + "/../canvas_x11_" +
                                 (scale.isEmpty() ? QString() : "x" + scale + "_") + QString::number(++pictures_kept);
            shown.save(name + "_shown.png");
            repainted.save(name + "_repainted.png");
            QImage marked = repainted;
            for (int y = 0; y < marked.height() && marked.size() == shown.size(); ++y) {
                for (int x = 0; x < marked.width(); ++x) {
                    if (apart(shown.pixel(x, y), repainted.pixel(x, y)))
                        marked.setPixel(x, y, qRgb(255, 0, 255));
                }
            }
            marked.save(name + "_marked.png");
        }
    }

    ModuleWindow *window(Node *node) const { return NodeModuleMapping::instance().get_module_window(node); }
    CGraphicsProxyWidget *proxy(Node *node) const { return NodeModuleMapping::instance().get_proxy_widget(node); }
    QWidget *viewport() const { return tab->canvas->viewport(); }

    // Where a point of a widget inside a module window shows in the view.
    QPoint on_view(Node *node, const QWidget *inside, QPoint at = QPoint(8, 8)) const
    {
        const QPoint in_window = inside->mapTo(window(node), at);
        return tab->canvas->mapFromScene(proxy(node)->mapToScene(QPointF(in_window)));
    }

    void click(Node *node, const QWidget *button) const
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, on_view(node, button, button->rect().center()));
    }

    // "Add Sub Module" of `parent`, clicked; the new child.
    Node *add_under(Node *parent) const
    {
        const std::size_t before = parent->children.size();
        click(parent, window(parent)->add_child_button);
        QTest::qWait(20);
        EXPECT_EQ(parent->children.size(), before + 1);
        return parent->children.size() > before ? parent->children.back() : nullptr;
    }

    // Drags a window by its title through `via`, offsets of the pointer in the view, in
    // steps of a user's pointer.
    void drag_by(Node *node, std::initializer_list<QPoint> via) const
    {
        QPoint at = on_view(node, window(node)->title_bar->title_label);
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
        for (const QPoint offset : via) {
            const QPoint from = at;
            for (int step = 1; step <= 6; ++step) {
                at = from + offset * step / 6;
                QTest::mouseMove(viewport(), at);
                QTest::qWait(5);
            }
        }
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    }

    void set_type(Node *node, const char *type) const
    {
        window(node)->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type)));
    }

    // Hands each message box that opens to `answer`, until answering stops.
    void answer_boxes(std::function<void(QMessageBox *)> answer)
    {
        answering.disconnect();
        QObject::connect(&answering, &QTimer::timeout, [this, answer = std::move(answer)] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || answering_now)
                return;
            answering_now = true;
            answer(box);
            answering_now = false;
        });
        answering.start(20);
    }

    QTimer answering;
    bool answering_now = false;
    QTemporaryDir dir;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;
    int pictures_kept = 0;
};

TEST_F(CanvasOnX11, WhatTheScreenShowsIsAFullRepaintAfterEveryStep)
{
    expect_shown_whole("start");
    Node *root = tab->root_node;
    Node *first = add_under(root);
    ASSERT_NE(first, nullptr);
    expect_shown_whole("first sub-module added");
    Node *second = add_under(root);
    ASSERT_NE(second, nullptr);
    expect_shown_whole("second sub-module added");

    // Past the view's right edge: the view grows scroll bars.
    drag_by(second, {QPoint(600, 0)});
    expect_shown_whole("new window dragged to the right");
    ASSERT_NE(add_under(first), nullptr);
    expect_shown_whole("sub-module added below the first");
    drag_by(first, {QPoint(150, 60)});
    expect_shown_whole("window dragged with its subtree");
    // Below the view's bottom edge with the pointer, then back.
    drag_by(first, {QPoint(0, 400), QPoint(0, -400)});
    expect_shown_whole("subtree dragged partly out of view and back");
    drag_by(root, {QPoint(120, 40)});
    expect_shown_whole("root dragged with the whole model");

    auto *options = window(first)->named_widget_as<QPushButton>(QStringLiteral("show_options_button"));
    ASSERT_NE(options, nullptr);
    click(first, options);
    expect_shown_whole("window's options opened");
    click(first, options);
    expect_shown_whole("window's options closed");
    set_type(first, "Sleep");
    expect_shown_whole("module's type changed");

    QTest::mouseClick(tab->model_options_btn, Qt::LeftButton);
    ModelOptions *model_options = window(root)->model_options_dialog;
    ASSERT_TRUE(model_options != nullptr && model_options->is_open());
    expect_shown_whole("Model Options opened");
    model_options->dialog->close();
    expect_shown_whole("Model Options closed");

    // A save into a folder's place fails: its message shows, then it is closed.
    tab->saved_file_path = ModelFilePath(dir.path(), QStringLiteral("ZPK (*.zpk)"));
    bool message_seen = false;
    answer_boxes([&](QMessageBox *box) {
        message_seen = true;
        expect_shown_whole("failed save's message shown");
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(tab->save_btn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message_seen && !tab->is_busy(); }, 20000));
    answering.stop();
    expect_shown_whole("failed save's message closed");
    EXPECT_EQ(test_support::viewable_windows(), 1) << "no dialog stays on the screen";

    const QString file = dir.filePath("model.zpk");
    ASSERT_TRUE(Format::ModelFileIO::write_atomically(
        file, Format::ModelFileIO::encode(wide_model(), format_test::test_key()).value()));
    tab->open_file_dialog = [file] { return ModelFilePath(file, QStringLiteral("ZPK (*.zpk)")); };
    // Unsaved changes: the question is answered Yes.
    answer_boxes([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    QTest::mouseClick(tab->load_btn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->is_busy(); }, 60000));
    answering.stop();
    ASSERT_EQ(window(tab->root_node)->nb_windows, kModules);
    expect_shown_whole("model of 200 modules loaded");
    EXPECT_EQ(test_support::viewable_windows(), 1);

    QTest::mouseClick(tab->create_btn, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(tab->root_node->children.empty());
    expect_shown_whole("new model");
}

} // namespace

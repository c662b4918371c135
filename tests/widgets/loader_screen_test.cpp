// Shows a busy overlay over a canvas on a real X server, grabs the screen to a PNG
// (build/loader.png, or the path in LOADER_SCREENSHOT) and checks what is on it: the canvas
// darkened by about half, the button row untouched, the dialog on top.
#include "TestSupport.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/CQDialog.h"
#include "gui/canvas/DockLine.h"
#include "gui/widgets/Loader.h"

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// This binary runs under its own Xvfb: use it rather than the offscreen platform.
const bool use_x_server = [] {
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

QWidget *module_window(const QString &title)
{
    auto *window = new QWidget;
    window->setFixedSize(250, 120);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(236, 240, 244));
    window->setPalette(palette);
    auto *column = new QVBoxLayout(window);
    column->addWidget(new QLabel(title));
    column->addWidget(new QPushButton(QStringLiteral("Options")));
    return window;
}

QImage grab_screen()
{
    QCoreApplication::processEvents();
    QTest::qWait(200);
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

int brightness(const QImage &image, QPoint global)
{
    const QColor c = image.pixelColor(global);
    return (c.red() + c.green() + c.blue()) / 3;
}

} // namespace

TEST(LoaderOnScreen, CoverDarkensTheCanvasAndTheDialogSitsOnTop)
{
    ASSERT_TRUE(use_x_server);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    QWidget tab;
    tab.setGeometry(100, 100, 900, 600);
    auto *column = new QVBoxLayout(&tab);
    auto *buttons = new QHBoxLayout;
    for (const char *name : {"New Model", "Save", "Save as", "Load", "Model Options", "RUN"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(name)));
    column->addLayout(buttons);
    auto *canvas = new QGraphicsView;
    column->addWidget(canvas);

    QGraphicsScene scene(0, 0, 860, 500);
    scene.setBackgroundBrush(QColor(70, 110, 150));
    canvas->setScene(&scene);
    canvas->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *root = new CGraphicsProxyWidget;
    root->setWidget(module_window(QStringLiteral("Module")));
    scene.addItem(root);
    root->setPos(40, 20);
    auto *child = new CGraphicsProxyWidget;
    child->setWidget(module_window(QStringLiteral("Open menu")));
    scene.addItem(child);
    child->setPos(420, 260);
    auto *line = new DockLine(root, child);
    scene.addItem(line);
    line->update_position();

    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    const QImage before = grab_screen();

    Loader loader(&tab, QStringLiteral("Running..."));
    loader.display_loader();
    loader.modify_dialog_desc(QStringLiteral("Open menu[ID=1]\nRunning...\n"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(loader.dialog));
    const QImage after = grab_screen();

    QString path = qEnvironmentVariable("LOADER_SCREENSHOT");
    if (path.isEmpty())
        path = QDir(test_support::bin_dir()).absoluteFilePath(QStringLiteral("../loader.png"));
    ASSERT_TRUE(after.save(path)) << path.toStdString();
    std::cout << "screenshot: " << QDir::cleanPath(path).toStdString() << std::endl;

    // A canvas point away from the dialog: darkened by about half.
    const QRect dialog_area = loader.dialog->frameGeometry();
    const QPoint canvas_point = canvas->mapToGlobal(QPoint(20, canvas->height() - 20));
    ASSERT_FALSE(dialog_area.contains(canvas_point));
    const int lit = brightness(before, canvas_point);
    const int dark = brightness(after, canvas_point);
    EXPECT_GT(lit, 60);
    EXPECT_NEAR(dark, lit / 2, 6) << lit << " -> " << dark;

    // The button row is not covered.
    const QPoint button_row = tab.mapToGlobal(QPoint(tab.width() / 2, 5));
    EXPECT_EQ(before.pixelColor(button_row), after.pixelColor(button_row));

    // The dialog is on top: its own background, not a darkened canvas.
    const QPoint in_dialog = loader.dialog->mapToGlobal(QPoint(4, loader.dialog->height() - 4));
    EXPECT_EQ(after.pixelColor(in_dialog), loader.dialog->palette().color(QPalette::Window));

    loader.handle_run_result();
}

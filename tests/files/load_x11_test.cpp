// A large model loaded through the store on a real X server (Xvfb, the xcb platform), as a
// user runs the program: every window is shown on the canvas and none on the screen of its
// own, a change inside one still reaches the canvas, and the windows' backing stores hold
// no shared memory with the server (each such segment costs round trips to the server
// whenever Qt resizes a store, which it does at every repaint of a window on the canvas).

#include "FormatTestSupport.h"
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"
#include "gui/widgets/IdQLabel.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "format/ModelFileIO.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"

#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fstream>
#include <string>

namespace {

constexpr int kModules = 200;

// The memory this process shares with the X server: segments it made itself (System V)
// or that the server made and passed over, as mapped in the process.
int shared_mappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int shared = 0;
    while (std::getline(maps, line)) {
        if (line.find("SYSV") != std::string::npos || line.find("memfd:") != std::string::npos
            || line.find("/dev/shm/") != std::string::npos)
            ++shared;
    }
    return shared;
}

// A root and chains of nine modules below it.
nlohmann::ordered_json chains()
{
    Node root;
    int id = 1;
    while (id < kModules) {
        Node *parent = &root;
        for (int level = 1; level < 10 && id < kModules; ++level, ++id) {
            Node &made = model::make_child_node(*parent, {});
            made.record.position = {30 + 260 * (id / 10), 200 * level};
            made.record.type = model::ModuleType::Sleep;
            parent = &made;
        }
    }
    return model::export_node(root, {true, true, nullptr}).value();
}

void settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

TEST(LoadOnX11, EveryWindowIsShownWithoutSharedMemoryAndChangesReachTheCanvas)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("TAVREL_MODEL_KEY", format_test::key_text());
    BotModules *tab = BotModules::instance();
    tab->init_ui();
    tab->resize(1200, 800);
    tab->show();
    tab->storing_instance = std::make_unique<Storing>();
    tab->storing_instance->pictures_folder = dir.filePath("pictures");
    const QString file = dir.filePath("model.zpk");
    ASSERT_TRUE(Format::ModelFileIO::write_atomically(
        file, Format::ModelFileIO::encode(chains(), format_test::test_key()).value()));

    ASSERT_TRUE(tab->storing_instance->load(tab, {file, "ZPK (*.zpk)"}).has_value());
    settle();
    int shown = 0;
    for (QGraphicsItem *item : tab->canvas->scene()->items())
        shown += item->isWidget() && item->isVisible() ? 1 : 0;
    EXPECT_GE(shown, kModules);
    EXPECT_EQ(NodeModuleMapping::instance().get_module_window(tab->root_node)->nb_windows, kModules);
    // Not one per window: none at all is expected, a few are tolerated.
    EXPECT_LE(shared_mappings(), 4);
    // The main window and what a load leaves open beside it, not a window per module.
    const int on_screen = test_support::viewable_windows();
    EXPECT_GE(on_screen, 1);
    EXPECT_LE(on_screen, 4);

    test_support::PaintCounter counter;
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
    tab->canvas->centerOn(root->graphicsProxyWidget());
    settle();
    tab->canvas->viewport()->installEventFilter(&counter);
    root->id_label->setText(QStringLiteral("42"));
    settle();
    tab->canvas->viewport()->removeEventFilter(&counter);
    EXPECT_GT(counter.paints, 0) << "the canvas draws the changed window again";
    QBackingStore *store = root->backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_LE(store->size().width() * store->size().height(), 1);
    EXPECT_LE(shared_mappings(), 4);
    delete tab;
}

} // namespace

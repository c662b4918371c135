#include "FilesFixture.h"
#include "FormatTestSupport.h"
#include "TreeHelpers.h"
#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "format/ModelFileCodec.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "model/StaticWidgetsConf.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace files_test;
using nlohmann::ordered_json;
using tree_helpers::Placed;

namespace {

using RoundTrip = FilesFixture;

const QString filter = QStringLiteral("ZPK (*.zpk)");

QByteArray tiny_png()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// The record without what a load renumbers or renames: ids and the names and paths of
// picture files (a module whose panels were never built writes its path as ""). The
// picture itself, embedded, is compared.
ordered_json modulo_ids_and_names(ordered_json record)
{
    std::vector<ordered_json *> pending{&record};
    while (!pending.empty()) {
        ordered_json *item = pending.back();
        pending.pop_back();
        item->erase("id");
        ordered_json &window = (*item)["module_window"];
        window.erase("image_path");
        if (window.contains("image_filename"))
            window["image_filename"] = "picture";
        for (ordered_json &child : (*item)["children"])
            pending.push_back(&child);
    }
    return record;
}

std::vector<Node *> pre_order(Node *root)
{
    return root->subtree();
}

TEST_F(RoundTrip, AModelSavedAndLoadedStandsAsItWas)
{
    Placed root = tree_helpers::root_of(tab);
    root.window->source_images_path = pictures;
    QDir().mkpath(pictures);
    root.window->record().variables.set("z", 3);
    root.window->record().variables.set("a", 1.5);
    root.window->record().variables.set("m", 7);
    // One module of every type, left to right.
    const QStringList types = StaticWidgetsConf::TYPES_NAMES;
    for (int i = 0; i < types.size(); ++i) {
        Placed made = tree_helpers::attach_child(root, 300 + 300 * i, 250);
        made.window->source_images_path = pictures;
        made.window->init_type_widgets();
        made.window->update_type();
        made.window->type_combo->setCurrentIndex(i);
        if (types[i] == QStringLiteral("Image")) {
            const QString source = dir.filePath("source.png");
            QFile png(source);
            ASSERT_TRUE(png.open(QIODevice::WriteOnly));
            png.write(tiny_png());
            png.close();
            made.window->loadImage(source);
        }
    }
    root.window->refresh_all_ids_from_root();

    const QString path = dir.filePath("round.zpk");
    tab->saved_file_path = ModelFilePath(path, filter);
    tab->save_model(true);
    wait_for_saves();
    ASSERT_FALSE(tab->is_dirty());
    const auto saved = Format::ModelFileCodec::read_file(path, format_test::test_key());
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
    EXPECT_EQ(saved.value()["model_options"].size(), 3u);

    // Loaded through the Load command onto a fresh canvas.
    tab->open_file_dialog = [&] { return ModelFilePath(path, filter); };
    tab->saved_file_path.reset();
    Node *before = tab->root_node;
    tab->load_model();
    ASSERT_NE(tab->root_node, before);
    ASSERT_TRUE(tab->saved_file_path.has_value());
    EXPECT_EQ(*tab->saved_file_path, ModelFilePath(path, filter));
    EXPECT_FALSE(tab->is_dirty());
    EXPECT_FALSE(tab->is_busy());

    Placed loaded = tree_helpers::root_of(tab);
    const std::vector<Node *> nodes = pre_order(tab->root_node);
    EXPECT_EQ(loaded.window->nb_windows, int(nodes.size()));
    EXPECT_EQ(loaded.window->nb_windows, model::count_records(saved.value()));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->id, int(i)) << "ids in pre-order";
        if (nodes[i] != tab->root_node) {
            EXPECT_TRUE(nodes[i]->record.pending.has_value()) << "every window keeps its record pending";
        }
    }
    for (std::size_t i = 1; i < tab->root_node->children.size(); ++i)
        EXPECT_LE(tab->root_node->children[i - 1]->record.position.x, tab->root_node->children[i]->record.position.x)
            << "siblings follow canvas x";
    EXPECT_FALSE(QDir(pictures).entryList(QDir::Files).isEmpty()) << "the picture is written back";

    // Saved again, the file holds the same records but for ids and picture names.
    const QString again = dir.filePath("again.zpk");
    tab->saved_file_path = ModelFilePath(again, filter);
    tab->save_model(true);
    wait_for_saves();
    const auto resaved = Format::ModelFileCodec::read_file(again, format_test::test_key());
    ASSERT_TRUE(resaved.ok()) << resaved.error().toStdString();
    EXPECT_TRUE(modulo_ids_and_names(resaved.value()) == modulo_ids_and_names(saved.value()));
    // The hash the save took from its own record, over the pictures the loaded windows
    // still hold pending, is the model's.
    EXPECT_EQ(tab->model_hash, tab->get_hash_of_model());
    EXPECT_FALSE(tab->is_dirty());


    tree_helpers::flush_deletions();
}

// Siblings that stand at the same x keep the order the file gives them, so the ids a load
// gives are those the model had when saved, and a GOTO still names the module it named.
TEST_F(RoundTrip, SiblingsInOneColumnKeepTheirOrderIdsAndTheGotoThatNamesOne)
{
    Placed root = tree_helpers::root_of(tab);
    const char *titles[] = {"A", "B", "C"};
    std::vector<Placed> column;
    for (int i = 0; i < 3; ++i) {
        column.push_back(tree_helpers::attach_child(root, 300, 250 + 250 * i));
        column.back().node->record.title = titles[i];
        // A child of its own, so that a reordering also moves ids further down.
        tree_helpers::attach_child(column.back(), 300, 1000 + 250 * i).node->record.title =
            std::string(titles[i]) + ".1";
    }
    Placed jump = tree_helpers::attach_child(root, 900, 250);
    jump.node->record.title = "D";
    jump.window->init_type_widgets();
    jump.window->update_type();
    jump.window->type_combo->setCurrentIndex(int(StaticWidgetsConf::TYPES_NAMES.indexOf(QStringLiteral("GOTO"))));
    root.window->refresh_all_ids_from_root();
    model::retarget_goto(*jump.node, column[0].node->id);
    const auto titles_in_order = [](Node *top) {
        std::vector<std::string> order;
        for (Node *node : top->subtree())
            order.push_back(node->record.title);
        return order;
    };
    const std::vector<std::string> saved_order = titles_in_order(tab->root_node);
    const int target_id = column[0].node->id;

    const QString path = dir.filePath("column.zpk");
    tab->saved_file_path = ModelFilePath(path, filter);
    tab->save_model(true);
    wait_for_saves();
    tab->open_file_dialog = [&] { return ModelFilePath(path, filter); };
    tab->load_model();
    ASSERT_TRUE(tab->saved_file_path.has_value());

    EXPECT_EQ(titles_in_order(tab->root_node), saved_order);
    Node *loaded_jump = nullptr;
    Node *loaded_target = nullptr;
    for (Node *node : tab->root_node->subtree()) {
        if (node->record.title == "D")
            loaded_jump = node;
        if (node->record.title == "A")
            loaded_target = node;
    }
    ASSERT_NE(loaded_jump, nullptr);
    ASSERT_NE(loaded_target, nullptr);
    EXPECT_EQ(loaded_target->id, target_id);
    EXPECT_EQ(loaded_jump->record.value(QStringLiteral("goto_spinbox")).get<long long>(), target_id);
    EXPECT_EQ(loaded_jump->record.goto_target, loaded_target->uid);
    tree_helpers::flush_deletions();
}

// A child made as "Add Sub Module" makes it (panels and type applied), titled and moved to
// (x, y) alone.
Placed titled_child(const Placed &parent, const char *title, int x, int y)
{
    Placed made = tree_helpers::attach_child(parent, x, y);
    made.window->init_type_widgets();
    made.window->update_type();
    made.node->record.title = title;
    made.window->show_title();
    return made;
}

void press(const Placed &placed, const char *button)
{
    auto *pressed = placed.window->named_widget_as<QAbstractButton>(QString::fromUtf8(button));
    ASSERT_NE(pressed, nullptr) << button;
    pressed->click();
}

// Each window's canvas position (x, y), by its title.
std::map<std::string, std::pair<int, int>> canvas_by_title(Node *root)
{
    std::map<std::string, std::pair<int, int>> where;
    for (Node *node : root->subtree()) {
        const QPoint at = tree_helpers::placed(node).proxy->pos().toPoint();
        where[node->record.title] = {at.x(), at.y()};
    }
    return where;
}

// A model saved while panels stand open loads as the canvas stands once the user has
// closed every panel: a window that an opening pushed down comes back up, one that the
// opening left alone (placed to the side of the window that grew) stays where it is.
TEST_F(RoundTrip, AModelSavedWithPanelsOpenLoadsAsItStandsWithThePanelsClosed)
{
    using Pressed = std::vector<std::pair<Placed, const char *>>;
    const char *const options = "show_options_button";
    const char *const actions = "more_actions_button";
    struct Case
    {
        const char *what;
        // Builds the model under the root (a Coordinates module at (10, 20)) and opens
        // panels; returns the buttons it pressed, in order.
        std::function<Pressed(const Placed &root)> build;
    };
    const auto open = [](Pressed presses) {
        for (const auto &[window, button] : presses)
            press(window, button);
        return presses;
    };
    const std::vector<Case> cases{
        {"a child directly under",
         [&](const Placed &root) {
             titled_child(root, "Under", 10, 300);
             return open({{root, options}});
         }},
        {"a child to the side",
         [&](const Placed &root) {
             titled_child(root, "Side", 600, 300);
             return open({{root, options}});
         }},
        {"a grandchild under a child to the side, which opened a panel too",
         [&](const Placed &root) {
             Placed side = titled_child(root, "Side", 600, 300);
             titled_child(side, "Grandchild", 600, 600);
             return open({{root, options}, {side, actions}});
         }},
        {"a window moved by two open ancestors",
         [&](const Placed &root) {
             Placed under = titled_child(root, "Under", 10, 300);
             titled_child(under, "Deep", 100, 600);
             titled_child(under, "Beside deep", 700, 600);
             return open({{root, options}, {under, actions}, {under, options}});
         }},
        {"a panel opened after a window was dragged under it",
         [&](const Placed &root) {
             Placed dragged = titled_child(root, "Dragged", 600, 300);
             titled_child(dragged, "Dragged along", 650, 600);
             dragged.window->move_by_offset(-500, 0);
             return open({{root, options}});
         }},
        {"a type chosen while the parent's More Actions stood open",
         [&](const Placed &root) {
             Placed parent = titled_child(root, "Parent", 600, 300);
             titled_child(parent, "Pushed", 600, 600);
             Pressed opened = open({{parent, actions}});
             parent.window->type_combo->setCurrentIndex(int(StaticWidgetsConf::TYPES_NAMES.indexOf("Sleep")));
             return opened;
         }},
        {"a window dragged to the side after a panel pushed it down",
         [&](const Placed &root) {
             Placed out = titled_child(root, "Out", 10, 300);
             Pressed opened = open({{root, options}});
             out.window->move_by_offset(600, 0);
             return opened;
         }},
    };

    const QString path = dir.filePath("panels.zpk");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tab->create_new_canvas(true, true);
        tree_helpers::flush_deletions();
        Placed root = tree_helpers::root_of(tab);
        root.proxy->setPos(10, 20);
        root.window->type_combo->setCurrentIndex(int(StaticWidgetsConf::TYPES_NAMES.indexOf("Coordinates")));
        const Pressed pressed = c.build(root);
        for (const auto &[window, button] : pressed)
            ASSERT_GT(window.window->height(), *window.window->original_height) << button << " opened a panel";
        root.window->refresh_all_ids_from_root();

        tab->saved_file_path = ModelFilePath(path, filter);
        tab->save_model(true);
        wait_for_saves();
        ASSERT_FALSE(tab->is_dirty());

        // Every panel closed by hand, the last opened first.
        for (auto step = pressed.rbegin(); step != pressed.rend(); ++step)
            press(step->first, step->second);
        const auto closed = canvas_by_title(tab->root_node);
        EXPECT_FALSE(tab->is_dirty()) << "the file holds the canvas with its panels closed";

        tab->open_file_dialog = [&] { return ModelFilePath(path, filter); };
        BoxAnswerer boxes(QMessageBox::Yes);
        tab->load_model();
        ASSERT_TRUE(tab->saved_file_path.has_value());
        EXPECT_EQ(canvas_by_title(tab->root_node), closed);
        tree_helpers::flush_deletions();
    }
}

// A module as far out as a load takes it: the sub-modules the editor adds under it and a
// move further out keep the model one that the next load reads.
TEST_F(RoundTrip, SubModulesOfAModuleAtTheCanvasEdgeAreSavedAndLoadedBack)
{
    const int far = model::max_canvas_coordinate;
    Node model_root;
    model::make_child_node(model_root, {}).record.position = {far, far};
    const QString path = dir.filePath("far.zpk");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Format::ModelFileCodec::encode(model::export_node(model_root).value(), format_test::test_key()).value());
    }
    tab->open_file_dialog = [&] { return ModelFilePath(path, filter); };
    tab->load_model();
    ASSERT_TRUE(tab->saved_file_path.has_value()) << "the load takes the far module";
    ASSERT_EQ(tab->root_node->children.size(), 1u);

    NodeModuleMapping &registry = NodeModuleMapping::instance();
    ModuleWindow *far_window = registry.get_module_window(tab->root_node->children[0]);
    ASSERT_NE(far_window, nullptr);
    EXPECT_EQ(far_window->canvas_pos(), QPoint(far, far));
    Node *child = far_window->add_child(QString(), true, false, 5, 0, true);
    ASSERT_NE(child, nullptr);
    ModuleWindow *child_window = registry.get_module_window(child);
    ASSERT_NE(child_window, nullptr);
    ASSERT_NE(child_window->add_child(QString(), true, false, 5, 0, true), nullptr);
    // Moved further out with its subtree, as a drag moves it.
    far_window->move_by_offset(500, 500);
    for (Node *node : tab->root_node->subtree()) {
        EXPECT_LE(node->record.position.x, far);
        EXPECT_LE(node->record.position.y, far);
    }

    const QString again = dir.filePath("far-again.zpk");
    tab->saved_file_path = ModelFilePath(again, filter);
    tab->save_model(true);
    wait_for_saves();
    ASSERT_FALSE(tab->is_dirty());
    tab->saved_file_path.reset();
    tab->open_file_dialog = [&] { return ModelFilePath(again, filter); };
    BoxAnswerer boxes;
    tab->load_model();
    EXPECT_TRUE(boxes.texts.isEmpty()) << (boxes.texts.isEmpty() ? std::string() : boxes.texts[0].toStdString());
    ASSERT_TRUE(tab->saved_file_path.has_value()) << "the load takes what the save wrote";
    EXPECT_EQ(tab->root_node->subtree().size(), 4u);
    tree_helpers::flush_deletions();
}

} // namespace

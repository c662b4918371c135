#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/DockLine.h"
#include "gui/widgets/IdQLabel.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "model/StaticWidgetsConf.h"
#include "gui/widgets/CQComboBox.h"
#include "format/JsonText.h"

#include <QPushButton>

#include <gtest/gtest.h>
#include <vector>

using namespace tree_helpers;

// A chain of windows as deep as a model file may nest its modules: renumbering, moving the
// whole chain, exporting it and deleting it walk the tree without recursion, so none of
// them runs out of stack (the test runs under AddressSanitizer too).
TEST(DeepModel, ChainAsDeepAsAFileMayHoldIsRenumberedMovedExportedAndDeleted)
{
    BotModules *tab = fresh_tab();
    Placed root = root_of(tab);
    std::vector<Placed> chain{root};
    for (int depth = 1; depth <= model::max_record_depth; ++depth)
        chain.push_back(placed(chain.back().window->add_child()));
    ASSERT_EQ(chain.size(), static_cast<std::size_t>(model::max_record_depth) + 1);
    EXPECT_EQ(root.window->nb_windows, model::max_record_depth + 1);

    // Renumbered in pre-order: the depth is the id.
    root.window->refresh_all_ids_from_root();
    for (std::size_t depth = 0; depth < chain.size(); depth += 97) {
        EXPECT_EQ(chain[depth].node->id, static_cast<int>(depth));
        EXPECT_EQ(chain[depth].window->id_label->text(), QString::number(depth));
    }
    EXPECT_EQ(chain.back().node->id, model::max_record_depth);

    // The whole chain follows its root, and its lines stay attached.
    const QPointF deepest_before = at(chain.back());
    root.window->move_by_offset(30, 20);
    EXPECT_EQ(at(chain.back()), deepest_before + QPointF(30, 20));
    const QPainterPath last_line = chain.back().window->line->path();
    EXPECT_EQ(last_line.elementAt(last_line.elementCount() - 1).y, at(chain.back()).y());

    // The export nests every module, and import accepts exactly that depth.
    Format::Result<nlohmann::ordered_json> exported = model::export_node(*root.node);
    ASSERT_TRUE(exported.ok()) << qPrintable(exported.error());
    EXPECT_EQ(model::count_records(exported.value()), model::max_record_depth + 1);
    Node check_root;
    EXPECT_TRUE(model::validate_record(check_root, exported.value(), {}).ok());
    nlohmann::ordered_json deeper = exported.value();
    nlohmann::ordered_json *bottom = &deeper;
    while (!(*bottom)["children"].empty())
        bottom = &(*bottom)["children"][0];
    (*bottom)["children"].push_back((*bottom));
    EXPECT_FALSE(model::validate_record(check_root, deeper, {}).ok());

    // What the editor builds, the file holds: the text is written and read back whole, and
    // the model has a digest, so that a save makes it count as saved.
    Format::Result<std::string> text = Format::JsonText::dump(exported.value());
    ASSERT_TRUE(text.ok()) << qPrintable(text.error());
    Format::Result<nlohmann::ordered_json> read = Format::JsonText::parse(QByteArray::fromStdString(text.value()));
    ASSERT_TRUE(read.ok()) << qPrintable(read.error());
    EXPECT_EQ(model::count_records(read.value()), model::max_record_depth + 1);
    EXPECT_TRUE(model::validate_record(check_root, read.value(), {}).ok());
    tab->model_hash = tab->get_hash_of_model();
    EXPECT_EQ(tab->model_hash.value_or(QString()).size(), 64);
    EXPECT_FALSE(tab->is_dirty());

    // Nothing goes deeper: Add Sub Module, Drag'n'Drop and a move below the deepest module
    // are refused with a message, and the model stays as it was.
    Placed &deepest = chain.back();
    QString seen;
    ok_next_box(&seen);
    deepest.window->add_child_button->click();
    EXPECT_TRUE(seen.contains(QString::number(model::max_record_depth))) << qPrintable(seen);
    EXPECT_TRUE(deepest.node->children.empty());

    seen.clear();
    ok_next_box(&seen);
    deepest.window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf("Drag'n'Drop"));
    EXPECT_TRUE(seen.contains(QString::number(model::max_record_depth))) << qPrintable(seen);
    EXPECT_EQ(deepest.window->type_combo->currentText(), QStringLiteral("Image"));
    EXPECT_EQ(deepest.node->record.type, model::ModuleType::Image);
    EXPECT_TRUE(deepest.node->children.empty());

    Placed side = placed(root.window->add_child());
    side.window->add_child();
    seen.clear();
    ok_next_box(&seen);
    EXPECT_EQ(side.window->change_parent(deepest.node, false), nullptr);
    EXPECT_TRUE(seen.contains(QString::number(model::max_record_depth))) << qPrintable(seen);
    EXPECT_TRUE(deepest.node->children.empty());
    EXPECT_EQ(side.node->parent, root.node);
    EXPECT_EQ(root.window->nb_windows, model::max_record_depth + 3);

    // "New Model" deletes the chain from the root down in one pass.
    tab->create_new_canvas(true, true);
    flush_deletions();
    EXPECT_EQ(NodeModuleMapping::instance().size(), 1u);
    EXPECT_EQ(count_items<CGraphicsProxyWidget>(tab->scene), 1);
    EXPECT_EQ(count_items<DockLine>(tab->scene), 0);
}

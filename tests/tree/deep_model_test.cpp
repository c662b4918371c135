#include "TreeHelpers.h"

#include "classes/BotModules.h"
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/DockLine.h"
#include "classes/BotModulesClasses/IdQLabel.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/NodeModuleMapping.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"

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

    // "New Model" deletes the chain from the root down in one pass.
    tab->create_new_canvas(true, true);
    flush_deletions();
    EXPECT_EQ(NodeModuleMapping::instance().size(), 1u);
    EXPECT_EQ(count_items<CGraphicsProxyWidget>(tab->scene), 1);
    EXPECT_EQ(count_items<DockLine>(tab->scene), 0);
}

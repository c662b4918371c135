/*
 * Checks the process-wide registry that ties a node to its module window and proxy widget.
 * associate records the three together, after which lookups run from node to window, node to proxy
 * and window to node. Either removal call undoes the whole binding. The registry outlives a single
 * test, so the fixture clears its own entries.
 */
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <gtest/gtest.h>

namespace {

struct Registry : ::testing::Test
{
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node node;
    ModuleWindow window{nullptr, nullptr};
    ModuleWindow other_window{nullptr, nullptr};
    CGraphicsProxyWidget proxy;
    CGraphicsProxyWidget other_proxy;

    // Runs while the node and windows still exist; entries left behind would carry addresses of
    // destroyed members into the next test. Removing something unregistered changes nothing, so
    // this also suits tests that bound neither window.
    void TearDown() override
    {
        registry.remove_from_node(&node);
        registry.remove_from_module(&window);
        registry.remove_from_module(&other_window);
    }
};

TEST_F(Registry, OneInstancePerProcess)
{
    EXPECT_EQ(&NodeModuleMapping::instance(), &registry);
    registry.associate(&node, &window, &proxy);
    EXPECT_EQ(NodeModuleMapping::instance().get_module_window(&node), &window);
    EXPECT_EQ(NodeModuleMapping::instance().get_proxy_widget(&node), &proxy);
    EXPECT_EQ(NodeModuleMapping::instance().get_node_from_module(&window), &node);
    EXPECT_EQ(window.get_node(), &node);
}

TEST_F(Registry, UnregisteredLookupsGiveNothing)
{
    EXPECT_EQ(registry.get_module_window(nullptr), nullptr);
    EXPECT_EQ(registry.get_proxy_widget(nullptr), nullptr);
    EXPECT_EQ(registry.get_node_from_module(nullptr), nullptr);
    EXPECT_EQ(registry.get_module_window(&node), nullptr);
    EXPECT_EQ(registry.get_node_from_module(&window), nullptr);
    EXPECT_EQ(window.get_node(), nullptr);
    // Asked again after the other lookups, since a miss must not leave an entry that a later
    // lookup finds.
    EXPECT_EQ(registry.get_module_window(&node), nullptr);
    EXPECT_EQ(registry.get_proxy_widget(&node), nullptr);
}

TEST_F(Registry, RemoveFromModuleClearsBothDirections)
{
    // The count is compared with its starting value, not zero, because the registry is shared by
    // the process.
    const std::size_t before = registry.size();
    registry.associate(&node, &window, &proxy);
    registry.remove_from_module(&window);
    EXPECT_EQ(registry.get_node_from_module(&window), nullptr);
    EXPECT_EQ(registry.get_module_window(&node), nullptr);
    EXPECT_EQ(registry.get_proxy_widget(&node), nullptr);
    EXPECT_EQ(registry.size(), before);
    // Removing again, or removing what was never registered, changes nothing.
    registry.remove_from_module(&window);
    registry.remove_from_module(&other_window);
    registry.remove_from_node(&node);
    EXPECT_EQ(registry.size(), before);
}

TEST_F(Registry, RemoveFromNodeClearsBothDirections)
{
    registry.associate(&node, &window, &proxy);
    registry.remove_from_node(&node);
    EXPECT_EQ(registry.get_node_from_module(&window), nullptr);
    EXPECT_EQ(registry.get_module_window(&node), nullptr);
}

TEST_F(Registry, AssociatingAgainReplacesTheBinding)
{
    registry.associate(&node, &window, &proxy);
    // The node keeps one binding: the second call must also drop the old window's way back, or
    // window would still lead to node.
    registry.associate(&node, &other_window, &other_proxy);
    EXPECT_EQ(registry.get_module_window(&node), &other_window);
    EXPECT_EQ(registry.get_proxy_widget(&node), &other_proxy);
    EXPECT_EQ(registry.get_node_from_module(&other_window), &node);
    EXPECT_EQ(registry.get_node_from_module(&window), nullptr) << "the replaced window no longer maps back";
}

} // namespace

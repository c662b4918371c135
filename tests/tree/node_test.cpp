/*
 * Checks a tree of Node objects: linking, lookup by id and removal. The fixture builds a five-node
 * tree whose root alone sits in a smart pointer, and the tests then read or edit it through raw
 * pointers. A parent link comes from the constructor and a child link from add_child, so a node
 * needs both steps to be in the tree. Lookups go by id, whereas remove_child goes by address.
 */
#include "model/Node.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// root
// ├── a (id 1)
// │   └── a1 (id 2)
// └── b (id 3)
//     └── b1 (id 4)
struct SmallTree : ::testing::Test
{
    std::unique_ptr<Node> root = std::make_unique<Node>();
    // Members are initialised in declaration order, so each node must stand below the parent it is
    // added to.
    Node *a = add(root.get(), 1);
    Node *a1 = add(a, 2);
    Node *b = add(root.get(), 3);
    Node *b1 = add(b, 4);

    static Node *add(Node *parent, int id)
    {
        Node *child = new Node(parent);
        child->id = id;
        parent->add_child(child);
        return child;
    }
};

TEST(NodeBasics, NewNodeAndParentLink)
{
    Node root;
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.record.title, "Module");
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(root.is_root());
    EXPECT_EQ(root.get_root(), &root);

    auto child = std::make_unique<Node>(&root);
    EXPECT_FALSE(child->is_root());
    EXPECT_TRUE(root.children.empty()) << "the constructor links one way only";
    root.add_child(child.release());
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0]->parent, &root);
}

TEST_F(SmallTree, GetRootFromAnyDepth)
{
    EXPECT_EQ(a1->get_root(), root.get());
    EXPECT_EQ(b->get_root(), root.get());
}

TEST_F(SmallTree, FindByIdAcceptsIntegersAndIntegerTexts)
{
    EXPECT_EQ(root->get_node_from_id(3), b);
    EXPECT_EQ(b1->get_node_from_id(3), b) << "without a start node the whole tree is searched";
    // Surrounding blanks, a plus sign and leading zeros are accepted, so "03" and 3 name the same
    // node.
    const QString found[] = {"3", " 3 ", "+3", "\t3\n", "03"};
    for (const QString &text : found)
        EXPECT_EQ(root->get_node_from_id(text), b) << text.toStdString();
    EXPECT_EQ(root->get_node_from_id(QStringLiteral("0")), root.get());
}

TEST_F(SmallTree, FindByIdGivesNothingForTextsWithoutAnInteger)
{
    // Two kinds of miss share this list: texts that do not parse, including two too large for a
    // long long, and "42" and "-3", which parse but match no id in the tree.
    const QString nothing[] = {"x",   "",     "   ", "3x", "3.0",  "+",
                               "-",   "+-3",  "--3", "3 4", "0x3", "99999999999999999999999",
                               "-99999999999999999999999", "42", "-3"};
    for (const QString &text : nothing)
        EXPECT_EQ(root->get_node_from_id(text), nullptr) << text.toStdString();
    EXPECT_EQ(root->get_node_from_id(42), nullptr);
}

TEST(NodeParseId, ReadsTheWholeSignedRange)
{
    EXPECT_EQ(Node::parse_id(" -7 "), -7);
    EXPECT_EQ(Node::parse_id("9223372036854775807"), 9223372036854775807LL);
    EXPECT_EQ(Node::parse_id("-9223372036854775808"), std::numeric_limits<long long>::min());
    // One past either end must test false; a wrapped value would be nonzero and so show up here.
    EXPECT_FALSE(Node::parse_id("9223372036854775808"));
    EXPECT_FALSE(Node::parse_id("-9223372036854775809"));
}

TEST_F(SmallTree, FindByIdSearchesOnlyTheGivenSubtree)
{
    EXPECT_EQ(root->get_node_from_id(0, a), nullptr);
    EXPECT_EQ(root->get_node_from_id(2, a), a1);
    EXPECT_EQ(root->get_node_from_id(4, a), nullptr);
}

TEST_F(SmallTree, RepeatedIdsFindTheFirstInPreOrder)
{
    b->id = 2; // a1 also carries 2 and comes first in pre-order
    EXPECT_EQ(root->get_node_from_id(2), a1);
    a1->id = 9;
    EXPECT_EQ(root->get_node_from_id(2), b);
}

TEST_F(SmallTree, FindChildLooksAtDescendantsOnly)
{
    EXPECT_FALSE(a1->find_child(2)) << "a leaf has no descendants";
    EXPECT_TRUE(root->find_child(4));
    EXPECT_FALSE(root->find_child(0)) << "the node's own id does not count";
    EXPECT_FALSE(a->find_child(4));
    a1->id = 1;
    EXPECT_TRUE(a->find_child(1)) << "a descendant carrying the node's own id counts";
}

TEST_F(SmallTree, RemoveChildFindsTheNodeByRecursion)
{
    root->remove_child(b1);
    EXPECT_TRUE(b->children.empty());
    EXPECT_EQ(b1->parent, nullptr);
    delete b1;

    // The stranger shares id 1 with a but is not in the tree, so nothing may be removed.
    Node stranger;
    stranger.id = 1;
    root->remove_child(&stranger);
    EXPECT_EQ(root->children.size(), 2u);
    EXPECT_EQ(a->children.size(), 1u);
}

TEST_F(SmallTree, RemoveChildGoesByIdentityNotById)
{
    // A new child carries a provisional id that repeats its sibling's until the tree is
    // renumbered; removing it must take this node, not the sibling with the same id.
    Node *fresh = add(root.get(), 1);
    root->remove_child(fresh);
    ASSERT_EQ(root->children.size(), 2u);
    // The children were a, b, fresh; a match on id 1 would have taken a, the first of them.
    EXPECT_EQ(root->children[0], a);
    EXPECT_EQ(root->children[1], b);
    EXPECT_EQ(a->parent, root.get());
    delete fresh;
}

TEST_F(SmallTree, DetachedNodeKeepsItsIdAndSubtree)
{
    root->remove_child(b);
    EXPECT_EQ(b->id, 3);
    ASSERT_EQ(b->children.size(), 1u);
    EXPECT_EQ(b->children[0], b1);
    // b1 left with its parent, so a search from the root no longer reaches id 4.
    EXPECT_EQ(root->get_node_from_id(4), nullptr);
    delete b;
}

} // namespace

/*
 * Switches windows from one type to another and checks everything that must change with it:
 * visible rows, title and its lock, action buttons, height, the place of children and the removal
 * of sub-modules. A table written by hand gives the expected state for each type, and one test
 * walks through it with a new module per entry. The other tests follow single effects that depend
 * on what came before, such as an open options panel or children flagged as sub-modules. A
 * sub-module and the root are checked apart, because they lack parts that ordinary modules have.
 */
#include "OptionsFixture.h"

#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/TitleBar.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QCoreApplication>
#include <QSet>

using namespace options_fixture;

namespace {

// The rows and buttons a window of each type shows, written out by hand.
struct TypeCase
{
    const char *type;
    // Names from typed_rows that must be visible; the names left out must be hidden, so an empty
    // list means that none of them shows.
    QStringList shown;
    // When true the title bar shows the type's own title and cannot be edited; the title in the
    // record does not show.
    bool title_locked;
    // The More Actions buttons a click on "More Actions..." shows; none hides the panel.
    QStringList actions;
};

const QStringList all_actions{"duplicate_button", "duplicate_rec_button", "change_position_button"};

// The list is made on the first call, from inside a test, when the global all_actions that its
// entries copy has already been filled.
const std::vector<TypeCase> &type_cases()
{
    static const std::vector<TypeCase> cases{
        {"Image", {"load_image_button", "image_container", "show_options_button"}, false, all_actions},
        {"Coordinates", {"show_options_button"}, false, all_actions},
        {"Drag'n'Drop", {}, false, {"duplicate_rec_button", "change_position_button"}},
        {"Repeat", {"repetition_container", "repetition_var_container", "infinite_container"}, true, all_actions},
        {"Break Repeat", {}, false, {}},
        {"Keyboard", {"show_options_button"}, false, all_actions},
        {"Sleep", {"sleep_container"}, false, all_actions},
        {"GOTO", {"goto_container"}, false, {}},
        {"Variables Actions", {"variable_mandatory_container"}, false, all_actions},
    };
    return cases;
}

// Every row and button whose visibility goes by type.
const QStringList typed_rows{"load_image_button",    "image_container",          "goto_container",
                             "sleep_container",      "variable_mandatory_container", "repetition_container",
                             "repetition_var_container", "infinite_container",   "show_options_button"};

using TypeSwitch = OptionsCanvas;

TEST_F(TypeSwitch, EachTypeShowsExactlyItsRowsTitleAndActions)
{
    // A type dropped from the table would simply not be tested, so the count is fixed here.
    ASSERT_EQ(type_cases().size(), 9u);
    for (const TypeCase &expected : type_cases()) {
        SCOPED_TRACE(expected.type);
        Placed module = by_hand(root, 300);
        module.window->record().title = "Open the menu";
        // A new module is already an Image, so choosing Image at once would change nothing. Going
        // through Sleep makes it a real switch and leaves a built Sleep row that must be hidden
        // again.
        choose(module, "Sleep");
        choose(module, expected.type);
        ModuleWindow *window = module.window;
        EXPECT_EQ(window->type_combo->currentText(), QString::fromUtf8(expected.type));

        for (const QString &row : typed_rows)
            EXPECT_EQ(shows(window, row.toUtf8().constData()), expected.shown.contains(row)) << row.toStdString();
        // Rows listed for any type follow the table, including those built by other parts.
        const QStringList *own = StaticWidgetsConf::find_list(StaticWidgetsConf::VISIBILITY_WIDGET.mandatory,
                                                              window->type_combo->currentText());
        // Goes through the lists of every type, not just the current one, so rows belonging to
        // other types must be hidden. Rows that were never built are passed over, and a type
        // without a list of its own expects none of them.
        for (const auto &[type, names] : StaticWidgetsConf::VISIBILITY_WIDGET.mandatory) {
            for (const QString &name : names) {
                if (window->named_widget(name) != nullptr) {
                    EXPECT_EQ(shows(window, name.toUtf8().constData()), own != nullptr && own->contains(name))
                        << name.toStdString();
                }
            }
        }
        for (const char *always : {"more_actions_button"})
            EXPECT_TRUE(shows(window, always));
        for (const char *box : {"image_options_group_box", "coordinates_options_group_box", "keyboard_options_group_box"})
            EXPECT_FALSE(shows(window, box)) << box;

        // The record's title is "Open the menu" throughout. Repeat covers it in the label, and the
        // other types show it unchanged.
        EXPECT_EQ(window->title_bar->title_label->full_text,
                  expected.title_locked ? QStringLiteral("Module Repeat") : QStringLiteral("Open the menu"));
        EXPECT_EQ(window->title_bar->editable, !expected.title_locked);
        EXPECT_EQ(window->height(), tree_helpers::fitted_height(window));
        // The stored height has to follow the switch, so it is compared with the window's new
        // height and not with the one it had as an Image or Sleep.
        EXPECT_EQ(*window->original_height, window->height());

        // For a type without actions the click opens nothing and the button itself disappears; for
        // the others the button stays and exactly the listed actions show.
        click(module, "more_actions_button");
        EXPECT_EQ(window->actions_are_expanded, !expected.actions.isEmpty());
        for (const QString &button : all_actions)
            EXPECT_EQ(shows(window, button.toUtf8().constData()), expected.actions.contains(button))
                << button.toStdString();
        EXPECT_EQ(shows(window, "action_buttons_group_box"), !expected.actions.isEmpty());
        EXPECT_EQ(shows(window, "more_actions_button"), !expected.actions.isEmpty());
        // Removed at the end of each round, since the next module is placed at the same x of 300.
        window->delete_module(true);
    }
}

TEST_F(TypeSwitch, RepeatLocksTheTitleAndOtherTypesGiveItBack)
{
    Placed module = by_hand(root, 300);
    choose(module, "Repeat");
    EXPECT_EQ(module.window->title_bar->title_label->full_text, QStringLiteral("Module Repeat"));
    EXPECT_FALSE(module.window->title_bar->editable);
    // Calls the opening function directly, so the refusal has to come from the title bar itself
    // and not from whoever handles a click.
    module.window->title_bar->make_editable();
    EXPECT_FALSE(module.window->title_bar->editor_shown()) << "a locked title opens no editor";

    // No title was given to this module, so the label returns to the plain "Module" and not to an
    // empty text.
    choose(module, "Variables Actions");
    EXPECT_EQ(module.window->title_bar->title_label->full_text, QStringLiteral("Module"));
    EXPECT_TRUE(module.window->title_bar->editable);
    choose(module, "Repeat");
    choose(module, "Image");
    EXPECT_EQ(module.window->title_bar->title_label->full_text, QStringLiteral("Module"));
    EXPECT_TRUE(module.window->title_bar->editable);
}

TEST_F(TypeSwitch, PreviousIndexSkipsDragNDrop)
{
    Placed module = by_hand(root, 300);
    choose(module, "Sleep");
    EXPECT_EQ(module.window->previous_selected_type_index, type_index("Sleep"));
    // Passing through Drag'n'Drop leaves the stored index at Sleep, so it names the last type
    // before that mode. GOTO, an ordinary type, replaces it.
    choose(module, "Drag'n'Drop");
    EXPECT_EQ(module.window->previous_selected_type_index, type_index("Sleep"));
    choose(module, "GOTO");
    EXPECT_EQ(module.window->previous_selected_type_index, type_index("GOTO"));
    module.window->update_type(0);
    EXPECT_EQ(module.window->previous_selected_type_index, type_index("GOTO")) << "index 0 means the current one";
}

TEST_F(TypeSwitch, TypeChangeClosesOpenOptionsAndMovesTheChildrenBelowBackUp)
{
    Placed module = by_hand(root, 300, 100);
    // The band reaches 250 units from the module's x with its edge included: 550 still counts as
    // below, 551 does not.
    Placed under = by_hand(module, 300 + 250, 400);
    Placed aside = by_hand(module, 300 + 251, 400);
    // x 600 is itself outside the band that ends at 550, so this module can move only because its
    // parent does.
    Placed grandchild = by_hand(under, 600, 700);
    const int closed = module.window->height();

    click(module, "show_options_button");
    ASSERT_TRUE(module.window->options_are_expanded);
    EXPECT_TRUE(shows(module.window, "image_options_group_box"));
    // The growth of the window when the panel opens; the children below must move down by exactly
    // this much.
    const int grown = module.window->height() - closed;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(under.proxy->y(), 400 + grown);
    EXPECT_EQ(grandchild.proxy->y(), 700 + grown) << "the subtree follows";
    EXPECT_EQ(aside.proxy->y(), 400) << "one unit beyond the band";

    choose(module, "Sleep");
    EXPECT_FALSE(module.window->options_are_expanded);
    EXPECT_FALSE(shows(module.window, "image_options_group_box"));
    // Measured from the first closed height, so the move down on opening and the move after the
    // switch are added up. If a Sleep window is 30 lower than the closed Image window, the child
    // ends at 370 and not at 400.
    EXPECT_EQ(under.proxy->y() - 400, module.window->height() - closed)
        << "the children move by the whole change of height";
    EXPECT_EQ(grandchild.proxy->y() - 700, module.window->height() - closed);
    EXPECT_EQ(aside.proxy->y(), 400);
}

// A window in Drag'n'Drop mode with two children flagged (or not) as its sub-modules.
struct LeavingDragNDrop : OptionsCanvas, ::testing::WithParamInterface<std::pair<bool, bool>>
{
};

TEST_P(LeavingDragNDrop, RemovesBothSubModulesAndNothingElse)
{
    const auto [first_is_sub, second_is_sub] = GetParam();
    Placed module = by_hand(root, 300);
    {
        // With signals blocked the index changes silently, and the direct update_type call below
        // applies the type.
        const QSignalBlocker quiet(module.window->type_combo);
        module.window->type_combo->setCurrentIndex(type_index("Drag'n'Drop"));
    }
    module.window->update_type();
    // Drag'n'Drop mode made its pair: the flags say whether they still count as such.
    ASSERT_EQ(module.node->children.size(), 2u);
    Placed drag_from = tree_helpers::placed(module.node->children[0]);
    Placed drop_to = tree_helpers::placed(module.node->children[1]);
    by_hand(drag_from, 250); // a grandchild goes with its sub-module
    drag_from.window->record().is_dragndrop_sub_module = first_is_sub;
    drop_to.window->record().is_dragndrop_sub_module = second_is_sub;
    // Counted after the grandchild is added and before the type changes, so it includes both
    // sub-modules and that grandchild.
    const int windows_before = static_cast<int>(NodeModuleMapping::instance().size());

    choose(module, "Image");
    // Runs the posted deletions, so that the registry is read once the removed windows are really
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    // Both of the first two children must carry the flag. With just one flagged, neither is
    // removed, and both keep their windows and their order.
    if (first_is_sub && second_is_sub) {
        EXPECT_TRUE(module.node->children.empty());
        // Three entries go: the two sub-modules and the grandchild under the first. The module
        // itself stays registered.
        EXPECT_EQ(static_cast<int>(registry.size()), windows_before - 3) << "both with their subtrees";
        EXPECT_EQ(registry.get_module_window(module.node), module.window);
    } else {
        ASSERT_EQ(module.node->children.size(), 2u);
        EXPECT_EQ(registry.get_module_window(module.node->children[0]), drag_from.window);
        EXPECT_EQ(registry.get_module_window(module.node->children[1]), drop_to.window);
        EXPECT_EQ(static_cast<int>(registry.size()), windows_before);
    }
}

INSTANTIATE_TEST_SUITE_P(FirstTwoChildren, LeavingDragNDrop,
                         ::testing::Values(std::pair{true, true}, std::pair{true, false}, std::pair{false, true},
                                           std::pair{false, false}));

TEST_F(TypeSwitch, ThirdChildKeepsTheSubModulesOfAnotherOrder)
{
    // Ordinary children first: the sub-module flags of later children do not count.
    Placed module = by_hand(root, 300);
    // The x positions fix the order as ordinary, first_sub, second_sub. The first two are then one
    // plain and one flagged child, which is not a pair, so all three stay.
    Placed ordinary = by_hand(module, 100);
    Placed first_sub = by_hand(module, 300);
    Placed second_sub = by_hand(module, 500);
    first_sub.window->record().is_dragndrop_sub_module = true;
    second_sub.window->record().is_dragndrop_sub_module = true;
    choose(module, "Sleep");
    EXPECT_EQ(module.node->children.size(), 3u);
    (void)ordinary;
}

TEST_F(TypeSwitch, SubModuleKeepsALockedTitleAndHidesWhatItMustNot)
{
    auto *node = new Node(root.node);
    root.node->add_child(node);
    // The last argument makes this window a sub-module, which is why its type list is short and
    // its action buttons are missing.
    auto *window = new ModuleWindow(nullptr, nullptr, true);
    // Qt gives the window to the proxy and the proxy to the scene once they are added, so this
    // test deletes neither.
    auto *proxy = new CGraphicsProxyWidget();
    proxy->setWidget(window);
    // Registered before init, and the type rows are built before update_type applies a type to
    // them.
    NodeModuleMapping::instance().associate(node, window, proxy);
    window->init();
    scene.addItem(proxy);
    window->init_type_widgets();
    window->update_type();
    // Set after the first update_type, so the text is in place when the two switches below have to
    // leave it alone.
    window->title_bar->title_label->setText(QStringLiteral("Drag From"));
    const Placed sub{node, window, proxy};

    EXPECT_EQ(window->type_combo->count(), 2);
    EXPECT_EQ(window->named_widget("more_actions_button"), nullptr);
    EXPECT_EQ(window->named_widget("action_buttons_group_box"), nullptr) << "never built for a sub-module";
    EXPECT_FALSE(window->title_bar->editable);
    EXPECT_TRUE(shows(window, "show_options_button"));

    choose(sub, "Coordinates");
    EXPECT_FALSE(window->title_bar->editable);
    EXPECT_EQ(window->title_bar->title_label->full_text, QStringLiteral("Drag From"));
    // An ordinary Coordinates module does show this button, as the table above says; a sub-module
    // shows it as an Image only.
    EXPECT_FALSE(shows(window, "show_options_button"));
    choose(sub, "Image");
    EXPECT_TRUE(shows(window, "show_options_button"));
    EXPECT_FALSE(window->title_bar->editable);
}

TEST_F(TypeSwitch, RootHasNoMoreActionsButton)
{
    EXPECT_EQ(root.window->named_widget("more_actions_button"), nullptr);
    // Building the type widgets must still finish for the root, as options_built shows, while the
    // action buttons are left out.
    root.window->init_type_widgets();
    EXPECT_FALSE(root.window->action_buttons_have_been_init);
    EXPECT_EQ(root.window->named_widget("action_buttons_group_box"), nullptr);
    EXPECT_TRUE(root.window->record().options_built);
}

} // namespace

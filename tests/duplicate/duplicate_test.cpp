// "Duplicate", "Duplicate Recursively" and "Change Parent": the copies a module's record
// makes on the canvas, where they stand, and the shape of the tree afterwards.
#include "OptionsFixture.h"

#include "FullDisk.h"
#include "gui/pictures/TemplatePictures.h"

#include "gui/canvas/NodeModuleMapping.h"
#include "model/ModelHash.h"

#include <QApplication>
#include <QDirIterator>
#include <QMessageBox>
#include <QFile>
#include <QInputDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

using namespace options_fixture;

namespace {

// Copies write their pictures under the home folder: a throwaway one for these tests.
struct HomeInTemp : ::testing::Environment
{
    // Created with the environment and removed with it: GoogleTest owns the registered object and
    // deletes it after the run, and QTemporaryDir then takes the folder and its contents away.
    QTemporaryDir home;
    void SetUp() override
    {
        // A failed assertion returns before qputenv, so HOME is never pointed at the empty path of
        // an invalid folder.
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
    }
};
// The initialiser is what matters: it registers the environment during static initialisation,
// before the tests run. Nothing deletes the pointer here, since GoogleTest takes ownership.
const auto *const home_in_temp = ::testing::AddGlobalTestEnvironment(new HomeInTemp);

// A file that cannot be opened reads as empty, so two unreadable files compare equal. A test that
// compares two files therefore also checks that one of them has content.
QByteArray bytes_of(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every test gets a fresh fixture and so a fresh `dir`. Source pictures are written there, apart
// from the folder in which the program keeps its own.
struct Duplicate : OptionsCanvas
{
    QTemporaryDir dir;

    // The title goes straight into the record, which shape() reads, and show_title() then follows
    // for the window.
    Placed titled(const Placed &parent, const char *title, int x, int y)
    {
        Placed made = by_hand(parent, x, y);
        made.window->record().title = title;
        made.window->show_title();
        return made;
    }

    // The action buttons are set up before click() looks for one by its name. Once this has run
    // for a window, click() alone is enough for that window.
    static void press(const Placed &placed, const char *button)
    {
        placed.window->init_action_buttons();
        click(placed, button);
    }

    // Reads the position in the record, not that of the proxy on the canvas. A test that moves a
    // module by hand must set both for the two to agree.
    static QPoint at(const Node *node) { return {node->record.position.x, node->record.position.y}; }

    // The tree as titles: "Module(A(B),C)", children in their order.
    static std::string shape(const Node &node)
    {
        std::string text = node.record.title;
        // A leaf is its bare title, with no empty brackets, so "Top(Child)" means exactly one
        // child that has none itself.
        if (node.children.empty())
            return text;
        text += "(";
        for (std::size_t i = 0; i < node.children.size(); ++i)
            text += (i > 0 ? "," : "") + shape(*node.children[i]);
        return text + ")";
    }

    // A failed hash gives a null string, which equals another null string but differs from any
    // real hash.
    QString model_hash() const
    {
        const Format::Result<QString> hash = model::get_hash_of_model(*tab->root_node);
        return hash.ok() ? hash.value() : QString();
    }

    // `before` must be a copy of the child list taken before the action. Returns null when nothing
    // was added; with several new children the expectation fails and the last one is returned.
    Node *only_new_child(const Node &parent, const std::vector<Node *> &before) const
    {
        Node *found = nullptr;
        for (Node *child : parent.children) {
            // Compared by address, because a copy carries the same title as its source.
            if (std::find(before.begin(), before.end(), child) == before.end()) {
                EXPECT_EQ(found, nullptr) << "one copy only";
                found = child;
            }
        }
        return found;
    }
};

// The source has a child and a sibling here, so a copy that brought the subtree along, or landed
// under another parent, would show.
TEST_F(Duplicate, DuplicateCopiesTheModuleAloneBesideItself)
{
    Placed source = titled(root, "Finder", 300, 240);
    titled(source, "Below", 300, 440);
    titled(root, "Other", 900, 240);
    QPixmap picture(12, 8);
    picture.fill(Qt::red);
    const QString picture_file = dir.filePath("p.png");
    ASSERT_TRUE(picture.save(picture_file, "PNG"));
    source.window->loadImage(picture_file);
    ASSERT_TRUE(source.node->record.image_path.has_value());
    source.window->set_option_value("precision_spinbox", 0.81);
    // Copied by value: the parent's own list changes when the copy is added.
    const std::vector<Node *> before = tab->root_node->children;
    const QString hash = model_hash();

    press(source, "duplicate_button");
    tree_helpers::flush_deletions();

    Node *copy = only_new_child(*tab->root_node, before);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->children.empty());
    EXPECT_EQ(copy->record.type, model::ModuleType::Image);
    EXPECT_EQ(copy->record.title, "Finder");
    EXPECT_EQ(copy->record.effective_value("precision_spinbox"), 0.81);
    ASSERT_TRUE(copy->record.image_path.has_value());
    EXPECT_NE(*copy->record.image_path, *source.node->record.image_path) << "a picture file of its own";
    EXPECT_EQ(bytes_of(*copy->record.image_path), bytes_of(*source.node->record.image_path));
    // Without this, the comparison above would also hold for two files that could not be read.
    EXPECT_FALSE(bytes_of(*copy->record.image_path).isEmpty());
    // Three children under the root once the copy is there: 250 + 10 x 3 to the right.
    EXPECT_EQ(at(copy), at(source.node) + QPoint(280, 0));
    // The copy is a module more in the model, so the hash has to change even though the source
    // stayed as it was.
    EXPECT_NE(model_hash(), hash);
    EXPECT_FALSE(source.window->busyDuplicating);

    // The copy's panels wait for their first opening, with the values of the source.
    ModuleWindow *copy_window = NodeModuleMapping::instance().get_module_window(copy);
    ASSERT_NE(copy_window, nullptr);
    // Builds the panels that the copy has put off; the next line then reads the value through the
    // window rather than from the record checked above.
    copy_window->init_type_widgets();
    EXPECT_EQ(copy_window->option_value("precision_spinbox"), 0.81);
}

TEST_F(Duplicate, DuplicateRecursivelyKeepsRelativePositions)
{
    // The steps down the tree are uneven, (60, 200) and then (60, 260), so children placed by a
    // default rule instead of by their source's offset would not match.
    Placed source = titled(root, "Top", 300, 240);
    Placed child = titled(source, "Child", 360, 440);
    Placed grandchild = titled(child, "Grandchild", 420, 700);
    const std::vector<Node *> before = tab->root_node->children;

    press(source, "duplicate_rec_button");
    tree_helpers::flush_deletions();

    Node *copy = only_new_child(*tab->root_node, before);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(shape(*copy), "Top(Child(Grandchild))");
    const QPoint shift = at(copy) - at(source.node);
    // The root has two children once the copy is there: 250 + 10 x 2 = 270 to the right, and no
    // change in height.
    EXPECT_EQ(shift, QPoint(270, 0));
    EXPECT_EQ(at(copy->children.at(0)) - at(child.node), shift);
    EXPECT_EQ(at(copy->children.at(0)->children.at(0)) - at(grandchild.node), shift);
    EXPECT_EQ(shape(*tab->root_node), "Module(Top(Child(Grandchild)),Top(Child(Grandchild)))");
}

TEST_F(Duplicate, CopiedGotoFollowsTheSameTarget)
{
    Placed jump = titled(root, "Jump", 300, 240);
    choose(jump, "GOTO");
    titled(root, "Filler", 600, 240);
    Placed target = titled(root, "Target", 1200, 240);
    // The spinbox takes an id, so the ids must be up to date before one is entered. In pre-order
    // Jump is 1, Filler 2 and Target 3.
    root.window->refresh_all_ids_from_root();
    jump.window->set_option_value("goto_spinbox", target.node->id);
    // The record keeps the target by uid, which stays the same when ids are renumbered.
    ASSERT_EQ(jump.node->record.goto_target, target.node->uid);
    const std::vector<Node *> before = tab->root_node->children;

    press(jump, "duplicate_button");
    tree_helpers::flush_deletions();

    Node *copy = only_new_child(*tab->root_node, before);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->record.goto_target, target.node->uid);
    // The copy lands between Jump and Filler, which moves Target from id 3 to 4. The number shown
    // has to follow, while the uid above stays.
    EXPECT_EQ(copy->record.value("goto_spinbox"), target.node->id) << "the target's id after the renumbering";
}

// Keeps the text of every message box that opens while it lives and answers it.
class BoxTexts
{
public:
    // A modal box blocks its caller in an event loop of its own, but timers still fire there. The
    // polling timer can thus answer a box that the test's own call is waiting on.
    BoxTexts()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Between boxes there is no active modal widget, or it is of another kind or not yet
            // shown; the next tick looks again.
            if (box == nullptr || !box->isVisible())
                return;
            // The text is taken before the click, because the click ends the box. The box needs an
            // Ok button, as button() returns null for one it does not have.
            texts << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(5);
    }
    QStringList texts;

private:
    // Declared after `texts` and so destroyed before it: no tick can reach the list once it is
    // gone. The connection ends with the timer.
    QTimer timer_;
};

// Every entry below `folder`, at any depth, with its size.
QStringList entries_below(const QString &folder)
{
    QStringList entries;
    // Hidden and system entries count too, so a leftover temporary file with a dotted name would
    // be noticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // With the size in the entry, a file that was cut short or overwritten at another length
        // makes the lists differ, not only one added or removed.
        entries << path + " " + QString::number(QFileInfo(path).size());
    }
    // QDirIterator promises no order, so the lists are sorted before two of them can be compared.
    entries.sort();
    return entries;
}

// Each row makes the disk fail in one way, runs the recursive copy, and checks the message, the
// tree, the hash, the files and the busy flag against their state just before. The rows share one
// tree, so each relies on the one before having left it unchanged.
TEST_F(Duplicate, DuplicateRecursivelyOnAFullDiskSaysSoAsLoadImageDoesAndChangesNothing)
{
    const QString folder = TemplatePictures::default_folder();
    // Writes a one-colour PNG into the fixture's own folder, outside the pictures folder that the
    // rows fill up, and returns its path.
    const auto picture_file = [&](const char *name, QSize size, Qt::GlobalColor colour) {
        QPixmap picture(size);
        picture.fill(colour);
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    };
    const QString top_picture = picture_file("top.png", {12, 8}, Qt::red);
    const QString child_picture = picture_file("child.png", {40, 30}, Qt::blue);
    Placed source = titled(root, "Top", 300, 240);
    Placed child = titled(source, "Child", 360, 440);
    source.window->loadImage(top_picture);
    child.window->loadImage(child_picture);
    // The simulated faults apply to `folder`, so the loaded pictures must really be kept there for
    // the rows to test anything.
    ASSERT_EQ(QFileInfo(QString::fromStdString(source.node->record.image_path.value_or(""))).absolutePath(), folder);
    // Another Image module, for "Load Image" on the same disk.
    Placed other = titled(root, "Other", 900, 240);
    // Numbered as the canvas leaves a tree once the user lets go of a module.
    root.window->refresh_all_ids_from_root();

    struct Row {
        const char *name;
        int error;
        // Chooses the helper that simulates the fault: NoInodes when set, otherwise FullDisk with
        // `room` bytes left.
        bool no_inodes;
        qint64 room; // the bytes the disk still takes
        const char *said; // %1: the pictures folder
    };
    // The last row leaves exactly the bytes of the top picture, so the first file can be written
    // and the child's cannot. The copy then fails halfway and has something to take back.
    const Row rows[] = {
        {"a full disk", ENOSPC, false, 0, "the disk that holds %1 is full"},
        {"a used-up quota", EDQUOT, false, 0, "your disk quota on the disk that holds %1 is used up"},
        {"a disk without inodes", ENOSPC, true, 0, "the disk that holds %1 is full"},
        {"a disk with room for the first picture only", ENOSPC, false, QFileInfo(top_picture).size(),
         "the disk that holds %1 is full"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string shape_before = shape(*tab->root_node);
        const QString hash = model_hash();
        const QStringList pictures_before = entries_below(folder);
        BoxTexts boxes;
        QStringList load_image_texts;
        {
            // Exactly one of the two is filled per row. Both end with the block, so the checks
            // after it run with the disk working again.
            std::optional<files_test::FullDisk> full;
            std::optional<files_test::NoInodes> no_inodes;
            if (row.no_inodes)
                no_inodes.emplace(folder, row.error);
            else
                full.emplace(folder, row.error, row.room);
            press(source, "duplicate_rec_button");
            tree_helpers::flush_deletions();
            const QStringList duplicate_texts = boxes.texts;
            // The duplicate's texts are set aside and the list emptied, so that what Load Image
            // says can be told apart; they are put back below.
            boxes.texts.clear();
            if (row.room == 0)
                other.window->loadImage(top_picture);
            load_image_texts = boxes.texts;
            boxes.texts = duplicate_texts;
        }
        // One message for the whole subtree, not one per picture. The assertion also guards the
        // index on the next line.
        ASSERT_EQ(boxes.texts.size(), 1);
        const QString text = boxes.texts[0];
        EXPECT_TRUE(text.contains("no room left on the disk")) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(row.said).arg(folder))) << text.toStdString();
        // On the row with room left Load Image was not tried, so there is no text to compare.
        if (row.room == 0) {
            ASSERT_EQ(load_image_texts.size(), 1);
            // Only the first paragraph, up to the blank line, has to agree; what follows may
            // differ between the two actions.
            EXPECT_EQ(text.section("\n\n", 0, 0), load_image_texts[0].section("\n\n", 0, 0))
                << "the same words as Load Image";
        }
        EXPECT_EQ(shape(*tab->root_node), shape_before);
        EXPECT_EQ(model_hash().toStdString(), hash.toStdString());
        // For the row with room for one picture, this shows that the file already written was
        // removed again.
        EXPECT_EQ(entries_below(folder), pictures_before);
        // A flag left up after the failure would make every later duplicate of this module return
        // null.
        EXPECT_FALSE(source.window->busyDuplicating);
    }

    // With room again, the copy is made.
    press(source, "duplicate_rec_button");
    tree_helpers::flush_deletions();
    // The copy stands between its source and Other: at x = 300 + 250 + 10 x 3 = 580 it is also
    // left of Other at 900.
    EXPECT_EQ(shape(*tab->root_node), "Module(Top(Child),Top(Child),Other)");
}

TEST_F(Duplicate, NothingIsCopiedForTheRootWhileBusyOrWhileACopyIsUnderWay)
{
    Placed source = titled(root, "Only", 300, 240);
    EXPECT_EQ(root.window->duplicate_module(), nullptr);

    // Set by hand to stand for a copy under way; a second request must then return null.
    source.window->busyDuplicating = true;
    EXPECT_EQ(source.window->duplicate_module(), nullptr);
    source.window->busyDuplicating = false;

    for (BotModules::Busy busy : {BotModules::Busy::Running, BotModules::Busy::Loading, BotModules::Busy::Saving}) {
        tab->busy = busy;
        EXPECT_EQ(source.window->duplicate_module(), nullptr);
        EXPECT_EQ(source.window->change_parent(tab->root_node), nullptr);
        // A refused call must not leave the flag raised, or the copy made at the end would be
        // refused as well.
        EXPECT_FALSE(source.window->busyDuplicating);
    }
    tab->busy = BotModules::Busy::Idle;
    EXPECT_EQ(shape(*tab->root_node), "Module(Only)");

    // Afterwards a copy is made as usual.
    ASSERT_NE(source.window->duplicate_module(), nullptr);
    EXPECT_FALSE(source.window->busyDuplicating);
}

// A copy takes its source's place as the record holds it: where the source would stand with
// the panels above it closed. An open panel of the parent lifts the copy by its growth only
// when the opening pushed the source down; inside a recursive copy, a child keeps its place
// relative to the copied module as closing the source's own panel would leave it.
TEST_F(Duplicate, CopiesUnderOpenPanelsStandWhereTheClosingWouldPutTheirSources)
{
    struct Case
    {
        const char *what;
        // The root stands at x = 10, so a source at 10 lies under it and one at 600 lies clear to
        // its side.
        int source_x;
        bool source_open;
        // The root's opening pushed the source down.
        bool pushed_by_root;
    };
    const Case cases[] = {
        {"directly under the open root", 10, false, true},
        {"to the side of the open root", 600, false, false},
        {"to the side of the open root, its own panel open", 600, true, false},
        {"directly under the open root, its own panel open", 10, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty canvas, which replaces the root; the fixture's `root`
        // has to be fetched anew before it is used.
        tab->create_new_canvas(true, true);
        tree_helpers::flush_deletions();
        root = tree_helpers::root_of(tab);
        root.proxy->setPos(10, 20);
        choose(root, "Coordinates");
        Placed source = titled(root, "Source", c.source_x, 300);
        Placed below = titled(source, "Below", c.source_x, 600);
        Placed aside = titled(source, "Aside", c.source_x + 400, 600);
        // Panels are opened only after all modules are placed, since it is the opening that pushes
        // down what lies beneath.
        click(root, "show_options_button");
        if (c.source_open)
            click(source, "show_options_button");
        // The height a window has gained over its closed height, which is how far its opening
        // pushes the modules under it.
        const int root_growth = root.window->height() - *root.window->original_height;
        const int source_growth = source.window->height() - *source.window->original_height;
        ASSERT_GT(root_growth, 0);
        // Checks the set-up: a closed source must have grown by nothing, or the subtraction for
        // its children would be wrong.
        ASSERT_EQ(source_growth > 0, c.source_open);
        const std::vector<Node *> before = tab->root_node->children;

        press(source, "duplicate_rec_button");
        tree_helpers::flush_deletions();

        Node *copy = only_new_child(*tab->root_node, before);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(shape(*copy), "Source(Below,Aside)");
        // With a growth of 100, say, a source placed at 300 and pushed to 400 gives a copy at 300.
        // A source to the side was never pushed, so nothing is taken off.
        EXPECT_EQ(at(copy).y(), at(source.node).y() - (c.pushed_by_root ? root_growth : 0));
        // If the source grew by 80, Below went from 600 to 680, 380 under the source; less 80 that
        // is the 300 it was placed at. A push by the root moves both and cancels out.
        EXPECT_EQ(at(copy->children[0]).y() - at(copy).y(), at(below.node).y() - at(source.node).y() - source_growth)
            << "the child directly under the source";
        // Aside stands 400 further right, out of reach of the source's panel, so its distance is
        // kept without any correction.
        EXPECT_EQ(at(copy->children[1]).y() - at(copy).y(), at(aside.node).y() - at(source.node).y())
            << "the child to the side of the source";
    }
}

// The tree used by the Change Parent table, ids in pre-order:
// Module 0 ─ Mover 1 ─ Child 2 ─ Grandchild 3
//          ├ Drag 4 ─ Drag From 5, Drop To 6
//          └ Side 7
struct ChangeCase
{
    // The text as typed into the question, not a number, so blanks, an empty answer and letters
    // can be covered too.
    const char *answer;
    std::string shape_after;
    // Modules were made anew (the model's record changes even where the shape does not).
    bool remade;
};

// Test names carry the answer, blanks shown as underscores.
void PrintTo(const ChangeCase &c, std::ostream *out)
{
    // The answer " 7 " becomes "answer[_7_]". GoogleTest finds this function by its argument's
    // type, so it has to stay in the namespace of ChangeCase.
    std::string answer = c.answer;
    std::replace(answer.begin(), answer.end(), ' ', '_');
    *out << "answer[" << answer << "]";
}

// Serves both TEST_P and TEST_F tests. Those written with TEST_F have no parameter and must not
// call GetParam().
struct ChangeParent : Duplicate, ::testing::WithParamInterface<ChangeCase>
{
    Placed mover, child, grandchild, drag, side;

    void SetUp() override
    {
        mover = titled(root, "Mover", 300, 240);
        child = titled(mover, "Child", 300, 440);
        grandchild = titled(child, "Grandchild", 300, 640);
        drag = titled(root, "Drag", 900, 240);
        // Choosing this type gives the module its two sub-modules, Drag From and Drop To, which
        // take ids 5 and 6.
        choose(drag, "Drag'n'Drop");
        side = titled(root, "Side", 1500, 240);
        // Ids as a drop on the canvas leaves them.
        root.window->refresh_all_ids_from_root();
        ASSERT_EQ(shape(*tab->root_node),
                  "Module(Mover(Child(Grandchild)),Drag(Drag From,Drop To),Side)");
        // The answers in the table are ids, so these checks pin the numbering they rely on. A
        // change to the tree above means new answers in the table.
        ASSERT_EQ(side.node->id, 7);
        ASSERT_EQ(grandchild.node->id, 3);
        ASSERT_EQ(drag.node->children.at(0)->id, 5);
    }
};

TEST_P(ChangeParent, TreeShapeAfterTheAnswer)
{
    const ChangeCase &c = GetParam();
    const QString hash = model_hash();
    mover.window->change_parent_to(QString::fromUtf8(c.answer));
    // Read before the flush, because a move replaces the mover and its window may not be used once
    // the deletions have run.
    EXPECT_FALSE(mover.window->busyDuplicating) << "the window goes only after the event";
    tree_helpers::flush_deletions();
    EXPECT_EQ(shape(*tab->root_node), c.shape_after);
    EXPECT_EQ(model_hash() != hash, c.remade);
}

// The shape that SetUp asserts, used for refused answers and for the current parent, where only
// the hash tells that something happened.
const std::string untouched = "Module(Mover(Child(Grandchild)),Drag(Drag From,Drop To),Side)";

// The ids are those before the move. For "3", Child takes Mover's place under the root with
// Grandchild still below it, and Mover, now without children, goes under Grandchild. For "2" it
// joins Grandchild under Child.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChangeParent,
    ::testing::Values(ChangeCase{"7", "Module(Drag(Drag From,Drop To),Side(Mover(Child(Grandchild))))", true},
                      ChangeCase{" 7 ", "Module(Drag(Drag From,Drop To),Side(Mover(Child(Grandchild))))", true},
                      // A Drag From sub-module, its own id, no module, no number: refused.
                      ChangeCase{"5", untouched, false}, ChangeCase{"1", untouched, false},
                      ChangeCase{"99", untouched, false}, ChangeCase{"", untouched, false},
                      ChangeCase{"abc", untouched, false},
                      // Its current parent: re-made in place, its panels closed again.
                      ChangeCase{"0", untouched, true},
                      // Below itself: its children come up to its level, then it hangs alone
                      // under the target's copy.
                      ChangeCase{"3", "Module(Child(Grandchild(Mover)),Drag(Drag From,Drop To),Side)", true},
                      ChangeCase{"2", "Module(Child(Grandchild,Mover),Drag(Drag From,Drop To),Side)", true}));

TEST_F(ChangeParent, MovedSubtreeStaysWhereItStood)
{
    // Taken as values first: the move makes new nodes, and the old ones are gone after the flush.
    const QPoint mover_at = at(mover.node), child_at = at(child.node), grandchild_at = at(grandchild.node);
    Node *copy = mover.window->change_parent(side.node);
    tree_helpers::flush_deletions();
    ASSERT_NE(copy, nullptr);
    // The target is outside the moved subtree, so it is not re-made and its old pointer is still
    // good.
    EXPECT_EQ(copy->parent, side.node);
    EXPECT_EQ(at(copy), mover_at);
    EXPECT_EQ(at(copy->children.at(0)), child_at);
    EXPECT_EQ(at(copy->children.at(0)->children.at(0)), grandchild_at);
}

TEST_F(ChangeParent, GrandchildTargetLiftsTheChildrenToTheMoversLevel)
{
    // Moved from 240 to 300 so that the lifted child's expected height matches neither the mover's
    // first place nor the child's own 440. Proxy and record are set together.
    mover.proxy->setPos(300, 300);
    mover.window->record().position = {300, 300};
    const int child_x = at(child.node).x();
    mover.window->change_parent_to(QStringLiteral("3"));
    tree_helpers::flush_deletions();
    Node *lifted = tab->root_node->children.at(0);
    ASSERT_EQ(lifted->record.title, "Child");
    EXPECT_EQ(at(lifted), QPoint(child_x, 300)) << "at the mover's y, its x unchanged";
    // The target lies in the lifted subtree and was itself made anew, so it is reached through the
    // tree and not through `grandchild.node`.
    Node *target_copy = lifted->children.at(0);
    ASSERT_EQ(target_copy->children.size(), 1U);
    Node *moved = target_copy->children.at(0);
    EXPECT_EQ(moved->record.title, "Mover");
    EXPECT_TRUE(moved->children.empty());
    // The default child placement below the target's copy.
    EXPECT_EQ(at(moved), at(target_copy) + QPoint(1 * 5 + 200, 200));
}

TEST_F(ChangeParent, TheParentIdQuestion)
{
    auto answer_with = [](const QString &text, bool accept) {
        // Must be armed before the button is pressed: the dialog holds up the press until it is
        // closed, and the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [text, accept] {
            auto *prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Parent ID"));
            EXPECT_EQ(prompt->labelText(), QStringLiteral("Enter the new Parent ID:"));
            prompt->setTextValue(text);
            accept ? prompt->accept() : prompt->reject();
        });
    };
    // The text is a valid answer here too, so only the Cancel can be what keeps the tree as it
    // was.
    answer_with(QStringLiteral("7"), false);
    press(mover, "change_position_button");
    tree_helpers::flush_deletions();
    EXPECT_EQ(shape(*tab->root_node), untouched) << "Cancel changes nothing";

    answer_with(QStringLiteral("7"), true);
    // The buttons exist since the first press, and the cancelled question left the mover's window
    // in place, so a plain click is enough.
    click(mover, "change_position_button");
    tree_helpers::flush_deletions();
    EXPECT_EQ(shape(*tab->root_node), "Module(Drag(Drag From,Drop To),Side(Mover(Child(Grandchild))))");
}

} // namespace

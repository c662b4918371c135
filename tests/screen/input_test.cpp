/*
 * Drives FindImage's mouse and keyboard calls against a recording backend and compares the posted
 * events, as text lines with their times, with the expected sequence. Waits advance the backend's
 * own clock, so the times are exact and part of what is checked. A test acts through the finder,
 * reads the record from the fake, and clears the record between steps; clearing leaves the clock,
 * the pointer and held keys as they were. The last part covers letting go of held input, also when
 * the display refuses some of the releases.
 */
#include "Common.h"
#include "model/StaticWidgetsConf.h"
#include "screen/FindImage.h"
#include "platform/FakeBackend.h"
#include "platform/KeyNames.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class InputTest : public ::testing::Test {
protected:
    // The scale has to be set before the finder is built: the finder keeps the factor it was built
    // with, as the 2.0 fixture still converts by 2 after the reset below.
    explicit InputTest(double scale = 1.0)
    {
        Common::set_scale_factor(scale);
        fake = std::make_shared<platform::FakeBackend>();
        finder = std::make_unique<FindImage>(fake);
        // The scale is a program-wide setting, so it goes back to 1.0 here to keep one fixture's
        // factor out of the tests that run after it.
        Common::set_scale_factor(1.0);
    }

    // The lines recorded since the last clear_events(), in posting order, each ending in the fake
    // clock's time.
    Lines events() const { return fake->describe_events(); }

    // Shared with the finder, so what the finder posts can be read here and what a test sets here,
    // such as the pointer or the lack of a window manager, affects the finder.
    std::shared_ptr<platform::FakeBackend> fake;
    std::unique_ptr<FindImage> finder;
};

class RetinaInputTest : public InputTest {
protected:
    RetinaInputTest() : InputTest(2.0) {}
};

TEST_F(RetinaInputTest, ClickConvertsToPointsWaitsAndClicksTheChosenButton)
{
    // At scale 2, 1001 / 2 = 500.5 and 401 / 2 = 200.5, both floored, give 500,200. The three
    // flags together ask for a double click of the right button; #1 and #2 in the lines are the
    // click counts.
    finder->click(1001, 401, true, true, true);
    EXPECT_EQ(events(), (Lines{
                            "move 500,200 t=0.000",
                            "down right #1 at 500,200 t=0.200",
                            "up right #1 at 500,200 t=0.200",
                            "down right #2 at 500,200 t=0.200",
                            "up right #2 at 500,200 t=0.200",
                        }));
    // The only wait is the 0.2 s between the move and the first press; nothing is waited after the
    // last release.
    EXPECT_DOUBLE_EQ(fake->now(), 0.2);
}

TEST_F(RetinaInputTest, NegativePixelsAreFlooredTowardMinusInfinity)
{
    // -3 / 2 = -1.5 must become -2, where cutting off the fraction would give -1; 5 / 2 = 2.5
    // becomes 2.
    finder->click(-3, 5, false);
    EXPECT_EQ(events(), (Lines{"move -2,2 t=0.000"}));
}

TEST_F(InputTest, ClickWithoutClickingOnlyMovesAndWaits)
{
    finder->click(30, 40, false);
    EXPECT_EQ(events(), (Lines{"move 30,40 t=0.000"}));
    // The settling wait is spent even when no click follows, so the next call starts at 0.2 and
    // presses at 0.4.
    EXPECT_DOUBLE_EQ(fake->now(), 0.2);

    fake->clear_events();
    finder->click(30, 40);
    EXPECT_EQ(events(), (Lines{"move 30,40 t=0.200", "down left #1 at 30,40 t=0.400",
                               "up left #1 at 30,40 t=0.400"}));
}

TEST_F(InputTest, DragAndDropPressesGlidesInTwelveDragStepsAndReleases)
{
    // The pointer starts far from the drag's start, which shows that the drag first jumps to 0,0
    // and glides from there, not from where the pointer was.
    fake->set_pointer({500, 500});
    finder->dragndrop(0, 0, 120, 60);
    Lines expected{"move 0,0 t=0.000", "down left at 0,0 t=0.300"};
    for (int k = 1; k <= 12; ++k) {
        char line[64];
        // Steps are 1/60 s apart and the first comes at once after the second 0.3 s pause: k = 1
        // is 10,5 at 0.600 and k = 12 is 120,60 at 0.6 + 11/60 = 0.783.
        std::snprintf(line, sizeof line, "drag left %d,%d t=%.3f", 10 * k, 5 * k, 0.6 + (k - 1) / 60.0);
        expected.emplace_back(line);
    }
    // The release waits out the last step's 1/60 s, so the glide takes 12/60 = 0.2 s, and another
    // 0.3 s pause after it ends the call at 1.1.
    expected.emplace_back("up left at 120,60 t=0.800");
    EXPECT_EQ(events(), expected);
    EXPECT_NEAR(fake->now(), 1.1, 1e-9);
    EXPECT_FALSE(finder->mouse.held_button());
}

TEST_F(InputTest, WithoutAWindowManagerEachPressFirstGivesTheFocusUnderThePointer)
{
    // A click, a double click (one focus for both presses), a drag (its press), a wheel (no
    // press at all) and a release on its own.
    const auto act = [this] {
        finder->click(30, 40);
        finder->click(50, 60, true, true, true);
        finder->dragndrop(0, 0, 120, 60);
        finder->scroll_wheel("up", 1);
        finder->mouse.press(platform::Button::Middle);
        finder->mouse.release(platform::Button::Middle);
    };
    // Drops the pointer motion and cuts the times off, so that the two runs can be compared
    // although the second starts later on the same clock.
    const auto presses_and_focus = [this] {
        Lines kept;
        for (const std::string &line : events()) {
            if (line.rfind("move", 0) != 0 && line.rfind("drag", 0) != 0)
                kept.push_back(line.substr(0, line.find(" t=")));
        }
        return kept;
    };
    // The fake reports a window manager unless told otherwise, so this first run is the baseline
    // without focus lines.
    act();
    EXPECT_EQ(presses_and_focus(), (Lines{"down left #1 at 30,40", "up left #1 at 30,40", "down right #1 at 50,60",
                                          "up right #1 at 50,60", "down right #2 at 50,60", "up right #2 at 50,60",
                                          "down left at 0,0", "up left at 120,60", "scroll 0,1",
                                          "down middle at 120,60", "up middle at 120,60"}))
        << "a window manager runs: the presses alone";

    fake->set_window_manager(false);
    fake->clear_events();
    act();
    // The same presses as before with a focus line ahead of each click, drag or lone press. The
    // second press of the double click, the wheel and the releases add none.
    EXPECT_EQ(presses_and_focus(),
              (Lines{"focus at 30,40", "down left #1 at 30,40", "up left #1 at 30,40", "focus at 50,60",
                     "down right #1 at 50,60", "up right #1 at 50,60", "down right #2 at 50,60", "up right #2 at 50,60",
                     "focus at 0,0", "down left at 0,0", "up left at 120,60", "scroll 0,1", "focus at 120,60",
                     "down middle at 120,60", "up middle at 120,60"}));
}

TEST_F(InputTest, SmoothMoveToWhereThePointerIsStillPostsEveryStep)
{
    fake->set_pointer({7, 9});
    // 0.1 s at 60 steps a second is six moves, at k / 60 for k = 0 to 5. A move that changes
    // nothing must not be skipped, or the timing would depend on where the pointer was.
    finder->smooth_move(7, 9, 0.1);
    EXPECT_EQ(events(), (Lines{"move 7,9 t=0.000", "move 7,9 t=0.017", "move 7,9 t=0.033",
                               "move 7,9 t=0.050", "move 7,9 t=0.067", "move 7,9 t=0.083"}));
}

TEST_F(InputTest, ScrollTurnsTheWheelWithoutPausesAndRefusesOtherDirections)
{
    finder->scroll_wheel("up", 3);
    EXPECT_EQ(events(), (Lines{"scroll 0,1 t=0.000", "scroll 0,1 t=0.000", "scroll 0,1 t=0.000"}));

    fake->clear_events();
    finder->scroll_wheel("down", 2);
    // A count of 0 with a valid direction is accepted and posts nothing.
    finder->scroll_wheel("down", 0);
    EXPECT_EQ(events(), (Lines{"scroll 0,-1 t=0.000", "scroll 0,-1 t=0.000"}));

    fake->clear_events();
    // Directions are matched exactly, case included, and a refused one must throw before anything
    // is posted.
    for (const char *direction : {"Up", "left", ""}) {
        try {
            finder->scroll_wheel(direction, 1);
            ADD_FAILURE() << direction;
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(), "Invalid direction. Choose either 'up' or 'down'.");
        }
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(InputTest, WritingTypesEachCharacterThenWaitsAFewHundredths)
{
    finder->kb_write("");
    EXPECT_TRUE(events().empty());
    EXPECT_DOUBLE_EQ(fake->now(), 0.0);

    // Each character is followed by 0.05 s, the last one too, so two characters end at 0.1.
    finder->kb_write("ab");
    EXPECT_EQ(events(), (Lines{"char-down 'a' [] t=0.000", "char-up 'a' [] t=0.000",
                               "char-down 'b' [] t=0.050", "char-up 'b' [] t=0.050"}));
    EXPECT_NEAR(fake->now(), 0.1, 1e-12);

    fake->clear_events();
    // Line feed and carriage return both become Return (0xff0d) and the tab becomes Tab (0xff09),
    // posted as keys; the rest go as characters. U+1F642 takes two UTF-16 units in a QString but
    // must be typed as one character, not as two halves.
    finder->kb_write(QString::fromUtf8("\n\t\r\xc3\xa9\xf0\x9f\x99\x82"));
    EXPECT_EQ(events(), (Lines{"key-down 0xff0d [] t=0.100", "key-up 0xff0d [] t=0.100",
                               "key-down 0xff09 [] t=0.150", "key-up 0xff09 [] t=0.150",
                               "key-down 0xff0d [] t=0.200", "key-up 0xff0d [] t=0.200",
                               "char-down U+00E9 [] t=0.250", "char-up U+00E9 [] t=0.250",
                               "char-down U+1F642 [] t=0.300", "char-up U+1F642 [] t=0.300"}));
}

TEST_F(InputTest, HeldModifiersAccompanyLaterKeysUntilReleased)
{
    // A modifier's own key-down already carries its modifier, while its key-up no longer does.
    finder->key_down("cmd");
    finder->press("c");
    finder->key_up("cmd");
    finder->press("c");
    EXPECT_EQ(events(), (Lines{"key-down 0xffeb [super] t=0.000", "char-down 'c' [super] t=0.000",
                               "char-up 'c' [super] t=0.000", "key-up 0xffeb [] t=0.000",
                               "char-down 'c' [] t=0.000", "char-up 'c' [] t=0.000"}));

    fake->clear_events();
    finder->key_down("shift_l");
    // alt_gr counts as alt in the modifier set, though it posts its own key, 0xfe03.
    finder->key_down("alt_gr");
    finder->key_down("ctrl_r");
    finder->key_up("shift_r"); // either side lets go of the modifier
    EXPECT_EQ(events(), (Lines{"key-down 0xffe1 [shift] t=0.000", "key-down 0xfe03 [alt+shift] t=0.000",
                               "key-down 0xffe4 [alt+ctrl+shift] t=0.000",
                               "key-up 0xffe2 [alt+ctrl] t=0.000"}));
}

TEST_F(InputTest, PressTakesOneCharacter)
{
    // Empty text is ignored, whereas more than one character is an error. The length is counted in
    // characters: the last one here is two bytes of UTF-8.
    finder->press("");
    EXPECT_TRUE(events().empty());
    EXPECT_THROW(finder->press("ab"), std::invalid_argument);
    finder->press(QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ(events(), (Lines{"char-down U+00E9 [] t=0.000", "char-up U+00E9 [] t=0.000"}));
}

TEST_F(InputTest, EveryNameOfTheHotKeyListPressesItsKeyOrNothing)
{
    struct Row {
        const char *name;
        std::uint32_t keysym; // 0: no key
    };
    const Row rows[] = {
        {"", 0},
        {"alt", XK_Alt_L},
        {"alt_gr", XK_ISO_Level3_Shift},
        {"alt_l", XK_Alt_L},
        {"alt_r", XK_Alt_R},
        {"backspace", XK_BackSpace},
        {"caps_lock", XK_Caps_Lock},
        {"cmd", XK_Super_L},
        {"cmd_l", XK_Super_L},
        {"cmd_r", XK_Super_R},
        {"ctrl", XK_Control_L},
        {"ctrl_l", XK_Control_L},
        {"ctrl_r", XK_Control_R},
        {"delete", XK_Delete},
        {"down", XK_Down},
        {"end", XK_End},
        {"enter", XK_Return},
        {"esc", XK_Escape},
        {"f1", XK_F1},
        {"f2", XK_F2},
        {"f3", XK_F3},
        {"f4", XK_F4},
        {"f5", XK_F5},
        {"f6", XK_F6},
        {"f7", XK_F7},
        {"f8", XK_F8},
        {"f9", XK_F9},
        {"f10", XK_F10},
        {"f11", XK_F11},
        {"f12", XK_F12},
        {"home", XK_Home},
        {"insert", 0},
        {"left", XK_Left},
        {"media_next", XF86XK_AudioNext},
        {"media_play_pause", XF86XK_AudioPlay},
        {"media_previous", XF86XK_AudioPrev},
        {"media_volume_down", XF86XK_AudioLowerVolume},
        {"media_volume_mute", XF86XK_AudioMute},
        {"media_volume_up", XF86XK_AudioRaiseVolume},
        {"menu", 0},
        {"num_lock", 0},
        {"page_down", XK_Page_Down},
        {"page_up", XK_Page_Up},
        {"pause", 0},
        {"print_screen", 0},
        {"right", XK_Right},
        {"scroll_lock", 0},
        {"shift", XK_Shift_L},
        {"shift_l", XK_Shift_L},
        {"shift_r", XK_Shift_R},
        {"space", XK_space},
        {"tab", XK_Tab},
        {"up", XK_Up},
        {"Enter", 0},
        {"no_such_key", 0},
    };
    // Ties the table to the application's own list: a name added there without a row here fails.
    // The table may hold more, such as the wrongly capitalised "Enter" and an unknown name.
    for (const QString &name : StaticWidgetsConf::HOTKEY_OPTIONS) {
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row &r) { return name == r.name; }))
            << name.toStdString() << " is not in this table";
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fake->clear_events();
        finder->key_down(row.name);
        finder->key_up(row.name);
        const auto recorded = fake->events();
        // A name without a key is ignored on both calls, with no event and no exception.
        if (row.keysym == 0) {
            EXPECT_TRUE(recorded.empty());
            continue;
        }
        // Stops the test on a wrong count, since the lines below index both events.
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[0].kind, platform::FakeBackend::Kind::KeyDown);
        EXPECT_EQ(recorded[1].kind, platform::FakeBackend::Kind::KeyUp);
        EXPECT_EQ(recorded[0].keysym, row.keysym);
        EXPECT_EQ(recorded[1].keysym, row.keysym);
    }
    // The modifier rows have each been pressed and released by now, so none may be left over.
    EXPECT_EQ(finder->keyboard.held_modifiers(), platform::NoModifier);
}

TEST_F(InputTest, ReleaseAllLetsGoOfEverythingThatIsHeld)
{
    finder->key_down("ctrl");
    finder->key_down("shift");
    // Released again before release_all(), so f5 must not appear among what it lets go of.
    finder->key_down("f5");
    finder->key_up("f5");
    finder->mouse.press(platform::Button::Left);
    fake->clear_events();

    finder->release_all();
    // The button goes first, then the keys from the newest to the oldest. Shift's key-up shows no
    // modifiers although ctrl goes up only after it, unlike a plain key_up, which lists those
    // still held.
    EXPECT_EQ(events(), (Lines{"up left at 0,0 t=0.000", "key-up 0xffe1 [] t=0.000",
                               "key-up 0xffe3 [] t=0.000"}));
    EXPECT_FALSE(finder->mouse.held_button());
    EXPECT_EQ(finder->keyboard.held_modifiers(), platform::NoModifier);

    fake->clear_events();
    // With nothing held, a second call posts nothing.
    finder->release_all();
    EXPECT_TRUE(events().empty());
}

TEST(InputRelease, EverythingThatCanBeLetGoOfIsAndTheRestStaysHeld)
{
    using platform::Button;
    // One set of refused releases and its outcome: the events that still get through, what stays
    // marked as held, and a part of the error's text.
    struct Case {
        const char *name;
        std::vector<Button> refused_buttons;
        std::vector<std::uint32_t> refused_keys;
        Lines released;
        bool button_kept;
        platform::Modifiers modifiers_kept;
        const char *reason;
    };
    const Case cases[] = {
        {"mouse refused", {Button::Left}, {},
         {"key-up 0xffe1 [] t=0.000", "key-up 0xffe3 [] t=0.000"}, true, platform::NoModifier,
         "mouse"},
        {"newest key refused", {}, {XK_Shift_L},
         {"up left at 0,0 t=0.000", "key-up 0xffe3 [] t=0.000"}, false,
         platform::ShiftModifier, "keyboard"},
        {"oldest key refused", {}, {XK_Control_L},
         {"up left at 0,0 t=0.000", "key-up 0xffe1 [] t=0.000"}, false,
         platform::ControlModifier, "keyboard"},
        {"all refused", {Button::Left}, {XK_Shift_L, XK_Control_L}, {}, true,
         platform::ShiftModifier | platform::ControlModifier, "mouse: button release refused; keyboard"},
    };
    // Ctrl, shift and the left button are held in each case, in a fresh finder and fake, so
    // nothing kept by one case reaches the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<platform::FakeBackend>();
        FindImage finder(fake);
        finder.key_down("ctrl");
        finder.key_down("shift");
        finder.mouse.press(Button::Left);
        fake->clear_events();
        fake->set_releases_refused(c.refused_buttons, c.refused_keys);

        // The error may come only after all releases were tried: with the button refused, both
        // keys are still let go. When both sides fail, one message names the mouse and the
        // keyboard.
        try {
            finder.release_all();
            ADD_FAILURE() << "no error";
        } catch (const platform::PlatformError &error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_EQ(fake->describe_events(), c.released);
        EXPECT_EQ(finder.mouse.held_button().has_value(), c.button_kept);
        EXPECT_EQ(finder.keyboard.held_modifiers(), c.modifiers_kept);

        // Once the display takes them, a second call lets go of what was kept, and only that.
        fake->set_releases_refused({}, {});
        fake->clear_events();
        EXPECT_NO_THROW(finder.release_all());
        const Lines all = {"up left at 0,0 t=0.000", "key-up 0xffe1 [] t=0.000",
                           "key-up 0xffe3 [] t=0.000"};
        // What the second call owes is the full list less what the first call posted, in the same
        // order. With shift refused, that leaves "key-up 0xffe1". Whole lines can be compared
        // because none of these calls advances the clock, so the times all stay 0.000.
        Lines rest;
        std::copy_if(all.begin(), all.end(), std::back_inserter(rest), [&](const std::string &line) {
            return std::find(c.released.begin(), c.released.end(), line) == c.released.end();
        });
        EXPECT_EQ(fake->describe_events(), rest);
        EXPECT_FALSE(finder.mouse.held_button());
        EXPECT_EQ(finder.keyboard.held_modifiers(), platform::NoModifier);
    }
}

TEST_F(InputTest, MousePositionIsReadInPoints)
{
    fake->set_pointer({0, 0});
    EXPECT_EQ(finder->get_mouse_position(), (std::pair<double, double>{0.0, 0.0}));
    // The fraction must survive: 12.5 comes back as 12.5, not rounded to a whole point.
    fake->set_pointer({12.5, 800});
    EXPECT_EQ(finder->get_mouse_position(), (std::pair<double, double>{12.5, 800.0}));
}

} // namespace

/*
 * Carries out the modules that search the screen, move the pointer, type or wait. Each branch is
 * reached from dispatch and answers Next::Children when run_module should go on to the module's
 * children, or Next::End when they have been run here or must not run. Clicks, drags, wheel turns,
 * key presses and typing pass through act(), whose StoppedBeforeAction unwinds the branch to
 * run_module, so the branches need no handling of their own for it. Searches give lists of matches
 * whose first two numbers are used as x and y, and an empty list means nothing was found.
 */
#include "run/Interpreter.h"

#include "model/StaticWidgetsConf.h"
#include "run/RunError.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace run {

namespace {

// A number in its shortest form that reads back as the same double, with ".0" after a
// whole number: 3.0, 2.5, 0.10000000000000009.
QString shortest_decimal(double value)
{
    // to_chars without a precision writes the shortest text that reads back the same; no double
    // needs 64 characters, so the error code is not looked at.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    // The 'n' catches both "nan" and "inf", and 'e' an exponent such as 1e+20; only plain whole
    // numbers such as "3" get the ending.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// Holds a value at the ends of the int range instead of letting it wrap: 3000000000 becomes
// 2147483647. Callers add offsets in long long first, so that the sum is complete before it is
// narrowed.
int clamped_int(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

} // namespace

std::vector<FindImage::Entry> Interpreter::search(const RunModule &module, double precision)
{
    // A precision of 0.9 accepts a normalised difference of about 0.1.
    const double difference = 1.0 - precision;
    try {
        if (services_.search)
            return services_.search(module.image_path, difference);
        // Without a finder the result looks the same as a search that found nothing.
        if (services_.finder == nullptr)
            return {};
        return services_.finder->get_subimg_coords(module.image_path, difference, true, 0.5, should_stop_);
    } catch (const RunError &) {
        // A RunError passes unchanged; other exceptions are wrapped below with the module's title.
        throw;
    } catch (const std::exception &error) {
        throw RunError(QStringLiteral("%1: the search failed: %2").arg(title_line(module), QString::fromStdString(error.what())));
    }
}

Interpreter::Click Interpreter::image_click(const ImageRunData &data)
{
    Click click;
    click.double_click = data.doubleclick_checkbox;
    // A double click is also a click, so its box sets both flags.
    click.click = data.doubleclick_checkbox || data.trigger_checkbox;
    click.right_click = data.left_right_selector == 1;
    click.x_offset = data.x_offset_spinbox;
    click.y_offset = data.y_offset_spinbox;
    return click;
}

void Interpreter::manage_click(RunModule &module, long long x, long long y, const Click &click)
{
    // The pause comes before act(), so a Cancel that arrives during it is still seen before the
    // click.
    pause(0.05);
    act(module, [&](FindImage &finder) {
        finder.click(clamped_int(x + click.x_offset), clamped_int(y + click.y_offset), click.click, click.double_click,
                     click.right_click, should_stop_);
    });
}

// With for-each and clicking both on, three matches and two children give three clicks and six
// child runs, and the caller must not run the children again. In the other cases at most the first
// match is clicked and false leaves the children to the caller.
bool Interpreter::manage_foreach_and_trigger_click(RunModule &module, const std::vector<FindImage::Entry> &img_coords,
                                                   const ImageRunData &data)
{
    if (!data.trigger_foreach) {
        if (!img_coords.empty() && data.trigger_checkbox)
            manage_click(module, img_coords.front()[0], img_coords.front()[1], image_click(data));
        return false;
    }
    if (!data.trigger_checkbox)
        return false;
    // Every match of this one list, top to bottom: no new search between matches.
    for (const FindImage::Entry &match : img_coords) {
        // Unlike stop_check, this leaves the module's stop flag set. The WhileExists loop takes
        // true as a finished pass, and only its next stop_check, finding the flag, ends it.
        if (conditions_to_stop_running(module))
            return true;
        manage_click(module, match[0], match[1], image_click(data));
        for (const auto &child : module.children) {
            if (conditions_to_stop_running(module))
                return true;
            run_module(*child);
        }
    }
    return true;
}

Interpreter::Next Interpreter::image_branch(RunModule &module)
{
    const ImageRunData data = image_run_data(module);
    const auto children_unless_done = [&](const std::vector<FindImage::Entry> &matches) {
        return manage_foreach_and_trigger_click(module, matches, data) ? Next::End : Next::Children;
    };
    // Without a picture nothing is searched: IfNotExists counts it as absent, IfExists as not met,
    // and the other conditions go straight to the children, without waiting or looping.
    if (module.image_path.isEmpty()) {
        switch (data.condition) {
        case Condition::IfNotExists:
            return children_unless_done({});
        case Condition::IfExists:
            return Next::End;
        default:
            return Next::Children;
        }
    }

    std::vector<FindImage::Entry> img_coords = search(module, data.precision);
    switch (data.condition) {
    case Condition::None:
        return children_unless_done(img_coords);
    case Condition::IfExists:
        img_coords = search(module, data.precision);
        if (img_coords.empty())
            return Next::End;
        return children_unless_done(img_coords);
    case Condition::IfNotExists:
        img_coords = search(module, data.precision);
        if (!img_coords.empty())
            return Next::End;
        return children_unless_done(img_coords);
    case Condition::WaitUntilExists:
    case Condition::WaitUntilNotExists: {
        const bool want_present = data.condition == Condition::WaitUntilExists;
        long long elapsed_time = 0;
        // The loop goes on while the picture's state is not the wanted one. Time is counted in
        // pauses, not in search time: a limit of 3 allows three pauses, each followed by a new
        // search, and a limit of 0 leaves the decision to the first search.
        while (img_coords.empty() == want_present && elapsed_time < data.max_time_to_wait) {
            if (stop_check(module))
                return Next::End;
            pause(1.0);
            ++elapsed_time;
            img_coords = search(module, data.precision);
        }
        // The wait ran out: the module ends without a click or its children.
        if (img_coords.empty() == want_present)
            return Next::End;
        return children_unless_done(img_coords);
    }
    case Condition::WhileExists:
        for (;;) {
            if (stop_check(module) || img_coords.empty())
                return Next::End;
            // The order matters: when for-each has already run the children, the true result keeps
            // run_children from running them a second time.
            if (!manage_foreach_and_trigger_click(module, img_coords, data) && run_children(module) == Loop::Stopped)
                return Next::End;
            img_coords = search(module, data.precision);
        }
    case Condition::WhileNotExists:
        for (;;) {
            if (stop_check(module) || !img_coords.empty())
                return Next::End;
            // There is no match to click in this loop, so the children are run directly.
            if (run_children(module) == Loop::Stopped)
                return Next::End;
            img_coords = search(module, data.precision);
        }
    }
    return Next::Children;
}

Interpreter::Next Interpreter::coordinates_branch(RunModule &module)
{
    const CoordinatesRunData data = coordinates_run_data(module);
    const ModuleValues values(module);
    const long long xcoord = values.integer("XCoord_spinbox");
    const long long ycoord = values.integer("YCoord_spinbox");
    // The point (0, 0) means no click; the module can still turn the wheel.
    if (xcoord != 0 || ycoord != 0) {
        Click click;
        click.double_click = data.coords_doubleclick_checkbox;
        click.click = data.coords_doubleclick_checkbox || data.coords_trigger_checkbox;
        click.right_click = data.coords_left_right_selector == 1;
        manage_click(module, xcoord, ycoord, click);
    }
    if (data.nb_scroll_spinbox != 0) {
        const QString direction = data.scroll_direction == 0 ? QStringLiteral("up") : QStringLiteral("down");
        act(module, [&](FindImage &finder) {
            finder.scroll_wheel(direction, clamped_int(data.nb_scroll_spinbox), should_stop_);
        });
    }
    return Next::Children;
}

// The children serve only as descriptions of the two ends: they are not run as modules, and those
// after the second are ignored.
Interpreter::Next Interpreter::dragndrop_branch(RunModule &module)
{
    // The two sub-modules are the drag's ends; without both there is no drag.
    if (module.children.size() < 2)
        return Next::End;
    struct End
    {
        // Empty when this end was not found or has no picture; the drag is then left out.
        std::vector<FindImage::Entry> points;
        long long x_offset = 0;
        long long y_offset = 0;
    };
    const auto end_of = [this](RunModule &side) {
        End end;
        if (side.type == model::ModuleType::Image) {
            const ImageRunData data = image_run_data(side);
            end.x_offset = data.x_offset_spinbox;
            end.y_offset = data.y_offset_spinbox;
            if (!side.image_path.isEmpty())
                end.points = search(side, data.precision);
        } else {
            const ModuleValues values(side);
            // A fixed point takes the shape of a match, so both kinds of end are used alike; the
            // last two numbers are not read here.
            end.points.push_back({clamped_int(values.integer("XCoord_spinbox")),
                                  clamped_int(values.integer("YCoord_spinbox")), 0, 0});
        }
        return end;
    };
    // Both ends are found before the drag, the source first.
    const End from = end_of(*module.children[0]);
    const End to = end_of(*module.children[1]);
    if (!from.points.empty() && !to.points.empty()) {
        act(module, [&](FindImage &finder) {
            finder.dragndrop(clamped_int(from.points.front()[0] + from.x_offset),
                             clamped_int(from.points.front()[1] + from.y_offset),
                             clamped_int(to.points.front()[0] + to.x_offset), clamped_int(to.points.front()[1] + to.y_offset),
                             should_stop_);
        });
    }
    return Next::End;
}

// Order of the steps: hold the first two keys, press the third, type the text, release the first
// two. Holding and releasing have separate boxes, so one module can hold a key that a later one
// releases.
Interpreter::Next Interpreter::keyboard_branch(RunModule &module)
{
    const KeyboardRunData data = keyboard_run_data(module);
    FindImage *finder = services_.finder;
    if (finder == nullptr)
        return Next::Children;
    // Each step that acts comes 0.1 s after the previous one; an empty step does nothing.
    const auto step = [this](const QString &value, const auto &action) {
        if (value.isEmpty())
            return;
        // Pausing before the action lets act() see a stop that came during the pause.
        pause(0.1);
        action(value);
    };
    const auto key_down = [this, &module](const QString &key) {
        act(module, [&key](FindImage &keys) { keys.key_down(key); });
    };
    const auto key_up = [finder](const QString &key) { finder->key_up(key); };
    if (!data.kb_dont_hold_checkbox) {
        step(data.hotkey_selector1, key_down);
        step(data.hotkey_selector2, key_down);
    }
    step(data.hotkey_selector3, [this, &module](const QString &key) {
        act(module, [&key](FindImage &keys) {
            if (StaticWidgetsConf::KEYPRESS_OPTIONS.contains(key)) {
                keys.press(key);
            } else {
                keys.key_down(key);
                keys.key_up(key);
            }
        });
    });
    // A long text stops at the first character after a Cancel or the fail-safe corner.
    step(data.presskey_field, [this, &module](const QString &text) {
        act(module, [this, &module, &text](FindImage &keys) {
            // This check also heeds the module's own stop flag, which should_stop_ does not ask
            // for.
            keys.kb_write(text, [this, &module] { return conditions_to_stop_running(module); });
        });
    });
    // A stop thrown by an earlier step skips these releases; the release_all at the end of the run
    // then lets the keys go.
    if (data.kb_release_checkbox) {
        step(data.hotkey_selector1, key_up);
        step(data.hotkey_selector2, key_up);
    }
    return Next::Children;
}

// A value of 2.5 shows 2.5s, 1.5s and 0.5s; zero or less gives no tick.
Interpreter::Next Interpreter::sleep_branch(RunModule &module)
{
    const double sleep_value = ModuleValues(module).number("sleep_spinbox");
    // One-second ticks, each shown with the time that remains.
    for (long long sleep_counter = 0; static_cast<double>(sleep_counter) < sleep_value; ++sleep_counter) {
        // The flag stays set, so leaving the loop is enough: run_children checks it before the
        // first child.
        if (conditions_to_stop_running(module))
            break;
        send({title_line(module),
              QStringLiteral("Sleeping ") + shortest_decimal(sleep_value - static_cast<double>(sleep_counter)) +
                  QLatin1Char('s')});
        pause(1.0);
    }
    return Next::Children;
}

} // namespace run

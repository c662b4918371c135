#pragma once

#include "run/RunTree.h"

#include <QString>
#include <QStringList>

// The values a module runs with, read from its run copy: a value the module holds, else the
// option's default. Choices of conditions and keys come out as what they designate; the
// click type and the scroll direction stay indexes. A value of the wrong kind, or an index
// outside its list, throws RunError.
namespace run {

// The conditions of an Image module, in the order of their list.
enum class Condition {
    None,
    IfExists,
    IfNotExists,
    WhileExists,
    WhileNotExists,
    WaitUntilExists,
    WaitUntilNotExists,
};

struct ImageRunData
{
    Condition condition = Condition::None;
    bool trigger_foreach = false;
    bool trigger_checkbox = true;
    bool doubleclick_checkbox = false;
    // 1: the right button; anything else the left one.
    long long left_right_selector = 0;
    // 0 to 1: a search accepts a difference of at most 1 - precision.
    double precision = 0.94;
    // Whole seconds the two waits poll at most.
    long long max_time_to_wait = 5;
    // Device pixels added to a match before clicking it.
    int x_offset_spinbox = 0;
    int y_offset_spinbox = 0;
};

struct CoordinatesRunData
{
    bool coords_doubleclick_checkbox = false;
    bool coords_trigger_checkbox = true;
    long long coords_left_right_selector = 0;
    // 0: up; anything else down.
    long long scroll_direction = 0;
    long long nb_scroll_spinbox = 0;
};

struct KeyboardRunData
{
    // Key names (or, for the pressed key, also one character); empty: none.
    QString hotkey_selector1;
    QString hotkey_selector2;
    QString hotkey_selector3;
    QString presskey_field;
    bool kb_dont_hold_checkbox = false;
    bool kb_release_checkbox = true;
};

ImageRunData image_run_data(const RunModule &module);
CoordinatesRunData coordinates_run_data(const RunModule &module);
KeyboardRunData keyboard_run_data(const RunModule &module);

// Typed reads of one option value of a module, with the option's default when the module
// holds none. Whole numbers outside the range of their result are clamped.
class ModuleValues
{
public:
    explicit ModuleValues(const RunModule &module) : module_(module) {}

    bool boolean(const char *name) const;
    long long integer(const char *name) const;
    int small_integer(const char *name) const;
    double number(const char *name) const;
    QString text(const char *name) const;
    // The item of `items` that the stored index designates. With `strict`, an index outside
    // the list is an error; without, it designates no item (the empty text), as a selector
    // shows it.
    QString item(const char *name, const QStringList &items, bool strict = true) const;

private:
    const nlohmann::ordered_json &value(const char *name) const;
    [[noreturn]] void wrong_value(const char *name, const QString &why) const;

    const RunModule &module_;
};

// "title[ID=id]": the first line of a module's progress text.
QString title_line(const RunModule &module);

} // namespace run

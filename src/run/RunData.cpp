/*
 * Turns the JSON option values of a run module into plain structs for image, coordinate and
 * keyboard work. Each builder wraps the module in a ModuleValues and reads its options by name.
 * Every read goes through value(), which picks the stored value or the default, and the typed
 * reader then checks its kind. A mismatch ends in wrong_value, which throws an error that names
 * the module, so a builder returns a full struct or nothing.
 */
#include "run/RunData.h"

#include "model/StaticWidgetsConf.h"
#include "run/RunError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace run {

namespace {

// Whole part of `number`, clamped into [low, high]; NaN gives 0.
long long clamped_whole(double number, long long low, long long high)
{
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(number))
        return 0;
    const double whole = std::trunc(number);
    if (whole <= static_cast<double>(low))
        return low;
    // As a double, the largest long long rounds up to 2^63, which the type cannot hold, so the
    // test is >= and not >. 1e19 gives high, while -2.7 is cut to -2.
    if (whole >= static_cast<double>(high))
        return high;
    return static_cast<long long>(whole);
}

} // namespace

// Returns a reference into the module or the option's entry, so it must not outlive the module. A
// stored null counts as missing.
const nlohmann::ordered_json &ModuleValues::value(const char *name) const
{
    const auto stored = module_.values.find(name);
    if (stored != module_.values.end() && !stored->is_null())
        return *stored;
    const StaticWidgetsConf::OptionWidget *entry = StaticWidgetsConf::find_option_widget(QString::fromLatin1(name));
    if (entry == nullptr)
        wrong_value(name, QStringLiteral("is no option"));
    return entry->default_value;
}

void ModuleValues::wrong_value(const char *name, const QString &why) const
{
    throw RunError(QStringLiteral("%1: the value of %2 %3").arg(title_line(module_), QString::fromLatin1(name), why));
}

bool ModuleValues::boolean(const char *name) const
{
    const nlohmann::ordered_json &stored = value(name);
    if (stored.is_boolean())
        return stored.get<bool>();
    // Any number but zero is a yes: 1 and 0.5 read as true.
    if (stored.is_number())
        return stored.get<double>() != 0.0;
    wrong_value(name, QStringLiteral("is not a yes or no"));
}

long long ModuleValues::integer(const char *name) const
{
    const nlohmann::ordered_json &stored = value(name);
    // Only signed integers are taken directly. Unsigned ones go through double and the clamp, so
    // 2^63 or more becomes the largest long long instead of wrapping to a negative number; a
    // fraction such as 3.9 gives 3.
    if (stored.is_number_integer() && !stored.is_number_unsigned())
        return stored.get<long long>();
    if (stored.is_number())
        return clamped_whole(stored.get<double>(), std::numeric_limits<long long>::min(),
                             std::numeric_limits<long long>::max());
    wrong_value(name, QStringLiteral("is not a number"));
}

int ModuleValues::small_integer(const char *name) const
{
    // Clamped before the cast, so 3000000000 becomes 2147483647 and not a negative number.
    return static_cast<int>(std::clamp<long long>(integer(name), std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

double ModuleValues::number(const char *name) const
{
    const nlohmann::ordered_json &stored = value(name);
    if (stored.is_number())
        return stored.get<double>();
    wrong_value(name, QStringLiteral("is not a number"));
}

QString ModuleValues::text(const char *name) const
{
    const nlohmann::ordered_json &stored = value(name);
    if (stored.is_string())
        return QString::fromStdString(stored.get<std::string>());
    wrong_value(name, QStringLiteral("is not a text"));
}

QString ModuleValues::item(const char *name, const QStringList &items, bool strict) const
{
    const long long index = integer(name);
    if (index >= 0 && index < items.size())
        return items.at(static_cast<qsizetype>(index));
    if (strict)
        wrong_value(name, QStringLiteral("(%1) is not an item of its list").arg(index));
    return QString();
}

QString title_line(const RunModule &module)
{
    return module.title + QStringLiteral("[ID=") + QString::number(module.id) + QLatin1Char(']');
}

ImageRunData image_run_data(const RunModule &module)
{
    const ModuleValues values(module);
    ImageRunData data;
    const QString condition = values.item("condition_combo", StaticWidgetsConf::CONDITION_OPTIONS);
    // The index of the text in its list is cast straight to Condition, so list and enum must keep
    // the same order. item() is strict here and throws for an index outside the list, so indexOf
    // does find the text.
    data.condition = static_cast<Condition>(StaticWidgetsConf::CONDITION_OPTIONS.indexOf(condition));
    data.trigger_foreach = values.boolean("trigger_foreach");
    data.trigger_checkbox = values.boolean("trigger_checkbox");
    data.doubleclick_checkbox = values.boolean("doubleclick_checkbox");
    data.left_right_selector = values.integer("left_right_selector");
    data.precision = values.number("precision_spinbox");
    data.max_time_to_wait = values.integer("max_time_to_wait");
    data.x_offset_spinbox = values.small_integer("x_offset_spinbox");
    data.y_offset_spinbox = values.small_integer("y_offset_spinbox");
    return data;
}

CoordinatesRunData coordinates_run_data(const RunModule &module)
{
    const ModuleValues values(module);
    CoordinatesRunData data;
    data.coords_doubleclick_checkbox = values.boolean("coords_doubleclick_checkbox");
    data.coords_trigger_checkbox = values.boolean("coords_trigger_checkbox");
    data.coords_left_right_selector = values.integer("coords_left_right_selector");
    data.scroll_direction = values.integer("scroll_direction");
    data.nb_scroll_spinbox = values.integer("nb_scroll_spinbox");
    return data;
}

KeyboardRunData keyboard_run_data(const RunModule &module)
{
    // Built on the first call and reused by later ones. The third selector's index counts in this
    // merged list, not in HOTKEY_OPTIONS.
    static const QStringList merged = StaticWidgetsConf::make_merged_keypress_hotkey();
    const ModuleValues values(module);
    KeyboardRunData data;
    data.hotkey_selector1 = values.item("hotkey_selector1", StaticWidgetsConf::HOTKEY_OPTIONS);
    data.hotkey_selector2 = values.item("hotkey_selector2", StaticWidgetsConf::HOTKEY_OPTIONS);
    data.hotkey_selector3 = values.item("hotkey_selector3", merged);
    data.presskey_field = values.text("presskey_field");
    data.kb_dont_hold_checkbox = values.boolean("kb_dont_hold_checkbox");
    data.kb_release_checkbox = values.boolean("kb_release_checkbox");
    return data;
}

} // namespace run

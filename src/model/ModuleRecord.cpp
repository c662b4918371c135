/*
 * Holds a module's option values in one JSON object keyed by widget name. The constructor fills in
 * the defaults, and set_value sends each new value through convert_option_value, which fits it to
 * the widget's kind and range, before storing it. effective_value reads through the same
 * conversion from the pending record when that record matches the module's type, and otherwise
 * falls back to the stored value.
 */
#include "model/ModuleRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace model {

using StaticWidgetsConf::OptionWidget;
using StaticWidgetsConf::WidgetKind;
using StaticWidgetsConf::WidgetPanel;

namespace {

Format::Failure wrong_kind(const OptionWidget &entry, const char *expected)
{
    return Format::Failure{QStringLiteral("%1 is not %2").arg(entry.name, QLatin1String(expected))};
}

long long whole_number(double number)
{
    // Casting a double outside the range of long long is undefined, so the number is limited
    // first: 2.9 gives 2, -2.9 gives -2 and 1e20 gives 1e15.
    const double limit = 1e15;
    return static_cast<long long>(std::clamp(std::trunc(number), -limit, limit));
}

} // namespace

ModuleRecord::ModuleRecord() : values_(nlohmann::ordered_json::object())
{
    for (const OptionWidget &entry : StaticWidgetsConf::option_widgets()) {
        // The type is held in `type`, so type_combo gets no entry here; the at() in value() throws
        // for a key that has none.
        if (entry.name != QLatin1String("type_combo"))
            values_[entry.name.toStdString()] = entry.default_value;
    }
}

// A Repeat module shows this fixed text whatever `title` holds, and title_editable refuses to edit
// it.
std::string ModuleRecord::shown_title() const
{
    return type == ModuleType::Repeat ? std::string("Module Repeat") : title;
}

bool ModuleRecord::title_editable() const
{
    return type != ModuleType::Repeat && !is_dragndrop_sub_module;
}

const nlohmann::ordered_json &ModuleRecord::value(const QString &name) const
{
    return values_.at(StaticWidgetsConf::option_widget(name).name.toStdString());
}

Format::Result<nlohmann::ordered_json> ModuleRecord::set_value(const QString &name, const nlohmann::ordered_json &value)
{
    const OptionWidget &entry = StaticWidgetsConf::option_widget(name);
    Format::Result<nlohmann::ordered_json> converted = convert_option_value(entry, value);
    // Nothing has been stored yet, so a refused value leaves the old one and the precision pair as
    // they were.
    if (!converted)
        return converted;
    values_[name.toStdString()] = converted.value();
    // Slider and spin box hold the same precision, in hundredths and as a fraction: 57 on the
    // slider is 0.57 in the spin box. The partner is written straight into values_; going through
    // set_value would make the two branches call each other without end.
    if (name == QLatin1String("precision_slider")) {
        values_["precision_spinbox"] = converted.value().get<int>() / 100.0;
    } else if (name == QLatin1String("precision_spinbox")) {
        // Rounded, not truncated: 0.57 is 56.99999... hundredths in binary.
        values_["precision_slider"] = static_cast<int>(std::lround(converted.value().get<double>() * 100));
    }
    // Hands back what was stored, which clamping or rounding may have made different from the
    // argument.
    return converted;
}

double ModuleRecord::precision() const
{
    return values_.at("precision_spinbox").get<double>();
}

// The pending record counts only while its type_combo is an integer equal to the index of the
// current type. A record of another type, or one that stores the index as 2.0, is passed over.
bool ModuleRecord::pending_applies() const
{
    if (!pending || !pending->is_object())
        return false;
    const auto module_window = pending->find("module_window");
    if (module_window == pending->end() || !module_window->is_object())
        return false;
    const auto type_index = module_window->find("type_combo");
    return type_index != module_window->end() && type_index->is_number_integer() &&
           type_index->get<long long>() == module_type_index(type);
}

nlohmann::ordered_json ModuleRecord::effective_value(const QString &name) const
{
    const OptionWidget &entry = StaticWidgetsConf::option_widget(name);
    // Only entries of the Options panel look into the pending record. A key missing there, or a
    // value that does not convert, falls through to the stored value; values_ itself is not
    // changed.
    if (entry.panel == WidgetPanel::Options && pending_applies()) {
        const nlohmann::ordered_json &module_window = pending->at("module_window");
        const auto stored = module_window.find(name.toStdString());
        if (stored != module_window.end()) {
            Format::Result<nlohmann::ordered_json> converted = convert_option_value(entry, *stored);
            if (converted)
                return converted.value();
        }
    }
    return value(name);
}

Format::Result<nlohmann::ordered_json> convert_option_value(const OptionWidget &entry, const nlohmann::ordered_json &value)
{
    switch (entry.kind) {
    case WidgetKind::SpinBox:
    case WidgetKind::Slider: {
        if (!value.is_number())
            return wrong_kind(entry, "a number");
        // Truncated first, then clamped: in a range of 0 to 100, 7.9 becomes 7 and 150.7 becomes
        // 100.
        const long long whole = whole_number(value.get<double>());
        return nlohmann::ordered_json(
            std::clamp(whole, static_cast<long long>(entry.minimum), static_cast<long long>(entry.maximum)));
    }
    case WidgetKind::DoubleSpinBox: {
        if (!value.is_number())
            return wrong_kind(entry, "a number");
        // In a range of 0 to 1, 1.234 becomes 1 and 0.567 becomes 0.57; the way through text
        // yields the double nearest to the two-decimal number.
        const double number = std::clamp(value.get<double>(), entry.minimum, entry.maximum);
        // Two decimals, as the spin box shows and keeps them.
        return nlohmann::ordered_json(QString::number(number, 'f', 2).toDouble());
    }
    case WidgetKind::CheckBox:
        if (value.is_boolean())
            return value;
        // A number stands for its truth value: 0 is false, and anything else, 0.5 included, is
        // true.
        if (value.is_number())
            return nlohmann::ordered_json(value.get<double>() != 0.0);
        return wrong_kind(entry, "a boolean");
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox: {
        if (!value.is_number())
            return wrong_kind(entry, "an index");
        long long index = whole_number(value.get<double>());
        // Lists filled at run time (the variables) are checked by the selector itself.
        const long long count = entry.items.size();
        // -1 means no selection, as in Qt's combo boxes. With four fixed items, index 3 is kept
        // and 4 becomes -1; with an empty item list only indexes below -1 are changed.
        if (index < -1 || (count > 0 && index >= count))
            index = -1;
        return nlohmann::ordered_json(index);
    }
    case WidgetKind::LineEdit:
        if (!value.is_string())
            return wrong_kind(entry, "a text");
        return value;
    }
    // Reached only by a kind that none of the cases names, since each of them returns.
    return wrong_kind(entry, "a known kind");
}

} // namespace model

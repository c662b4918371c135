#include "model/RecordExport.h"

#include "format/Base64.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <filesystem>
#include <optional>

namespace model {

using nlohmann::ordered_json;
using StaticWidgetsConf::OptionWidget;
using StaticWidgetsConf::WidgetPanel;

namespace {

// The type keys of a fresh record, in the order they are written.
const std::vector<const char *> &type_keys(ModuleType type)
{
    static const std::vector<const char *> none;
    static const std::vector<const char *> image{
        "image_path",       "condition_combo", "max_time_to_wait",  "trigger_checkbox",
        "doubleclick_checkbox", "left_right_selector", "trigger_foreach", "precision_slider",
        "precision_spinbox", "x_offset_spinbox", "y_offset_spinbox"};
    static const std::vector<const char *> coordinates{
        "XCoord_spinbox", "YCoord_spinbox", "coords_trigger_checkbox", "coords_doubleclick_checkbox",
        "coords_left_right_selector", "scroll_direction", "nb_scroll_spinbox"};
    static const std::vector<const char *> keyboard{"hotkey_selector1", "hotkey_selector2",   "hotkey_selector3",
                                                    "presskey_field",   "kb_release_checkbox", "kb_dont_hold_checkbox"};
    static const std::vector<const char *> repeat{"repeat_spinbox", "repeat_var_combo", "infinite_checkbox"};
    static const std::vector<const char *> sleep{"sleep_spinbox"};
    static const std::vector<const char *> go_to{"goto_spinbox"};
    static const std::vector<const char *> variables{"variable_combo", "variable_action_combo", "cond_var_combo",
                                                     "cond_var_input"};
    switch (type) {
    case ModuleType::Image:
        return image;
    case ModuleType::Coordinates:
        return coordinates;
    case ModuleType::Keyboard:
        return keyboard;
    case ModuleType::Repeat:
        return repeat;
    case ModuleType::Sleep:
        return sleep;
    case ModuleType::Goto:
        return go_to;
    case ModuleType::VariablesActions:
        return variables;
    case ModuleType::DragnDrop:
    case ModuleType::BreakRepeat:
        break;
    }
    return none;
}

std::string type_name(ModuleType type)
{
    return StaticWidgetsConf::type_name(type).toStdString();
}

ordered_json image_path_value(const ModuleRecord &record)
{
    if (!record.options_built)
        return "";
    return record.image_path ? ordered_json(*record.image_path) : ordered_json(nullptr);
}

// The value written for a type key: the record's value, or while the Options panels are
// not built the panel's default (the precision pair from the module's precision, the
// slider then as a decimal number).
ordered_json written_value(const ModuleRecord &record, const char *key)
{
    const QString name = QString::fromLatin1(key);
    if (name == QLatin1String("image_path"))
        return image_path_value(record);
    const OptionWidget *entry = StaticWidgetsConf::find_option_widget(name);
    if (record.options_built || entry->panel == WidgetPanel::Always)
        return record.value(name);
    if (name == QLatin1String("precision_slider"))
        return record.precision() * 100;
    if (name == QLatin1String("precision_spinbox"))
        return record.precision();
    return entry->default_value;
}

bool is_regular_file(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(QFile::encodeName(path).constData(), error);
}

// The path of the picture that the export embeds for `record`; empty when none.
QString embedded_picture(const ModuleRecord &record)
{
    if (record.type != ModuleType::Image || !record.image_path)
        return QString();
    const QString path = QString::fromStdString(*record.image_path);
    return !path.isEmpty() && is_regular_file(path) ? path : QString();
}

// The value of `key` in `object`, moved out and left null in its place; none when absent.
std::optional<ordered_json> take(ordered_json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return std::move(found.value());
}

// Writes the common keys and the refreshed values of `record` into `out` (a fresh record or
// a copy of the pending one): existing keys keep their place, new ones go to the end.
Format::Result<bool> refresh(const ModuleRecord &record, int node_id, int y_offset, bool fresh, bool pictures,
                             ordered_json &out, std::size_t module, std::vector<ReplacedPicture> *replaced)
{
    if (fresh)
        out["id"] = node_id;
    out["window_title"] = record.shown_title();
    ordered_json &module_window = out["module_window"];
    if (!module_window.is_object())
        module_window = ordered_json::object();
    module_window["module_name"] = type_name(record.type);
    module_window["posx"] = record.position.x;
    module_window["posy"] = record.position.y + y_offset;
    module_window["type_combo"] = module_type_index(record.type);

    if (fresh) {
        for (const char *key : type_keys(record.type))
            module_window[key] = written_value(record, key);
    } else if (const QStringList *always =
                   StaticWidgetsConf::find_list(StaticWidgetsConf::MANDATORY_WIDGET_NAMES,
                                                QString::fromStdString(type_name(record.type)))) {
        for (const QString &name : *always)
            module_window[name.toStdString()] = record.value(name);
    }

    if (record.type == ModuleType::Image) {
        module_window["image_path"] = image_path_value(record);
        const QString path = pictures ? embedded_picture(record) : QString();
        if (!path.isEmpty()) {
            Format::Result<std::string> encoded = image_to_base64(path);
            if (!encoded)
                return Format::Failure{encoded.error()};
            if (replaced)
                replaced->push_back({module, take(module_window, "image_filename"), take(module_window, "bin_img")});
            module_window["image_filename"] = QFileInfo(path).fileName().toStdString();
            module_window["bin_img"] = std::move(encoded).value();
        }
    }
    if (record.type == ModuleType::Image || record.type == ModuleType::Coordinates)
        module_window["is_dragndrop_sub_module"] = record.is_dragndrop_sub_module;
    out["model_options"] = record.variables.to_json();
    out["children"] = ordered_json::array();
    return true;
}

struct Frame
{
    const Node *node;
    int y_offset;
    ordered_json *slot;
};

} // namespace

std::vector<qint64> embedded_picture_sizes(Node &node)
{
    std::vector<qint64> sizes;
    for (const Node *next : node.subtree()) {
        const QString path = embedded_picture(next->record);
        if (path.isEmpty())
            continue;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(QFile::encodeName(path).constData(), error);
        if (!error)
            sizes.push_back(qint64(size));
    }
    return sizes;
}

Format::Result<std::string> image_to_base64(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Format::Failure{QStringLiteral("cannot read the picture %1").arg(path)};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Format::Failure{QStringLiteral("cannot read the picture %1").arg(path)};
    return Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString();
}

Format::Result<ordered_json> export_node(const Node &top, const ExportOptions &options)
{
    return Format::guarded([&]() -> Format::Result<ordered_json> {
        ordered_json result;
        // Positions as if the panels were closed: a window stands as high above where it
        // stands now as the open panels of its parent and of the windows between have pushed
        // it down. The top is corrected by its parent's panels only.
        const int top_offset = -pushed_by_parent_panels(top);
        // Pre-order without recursion: a frame fills its slot, then queues its children,
        // whose slots are appended to the parent's `children` in order.
        std::vector<Frame> stack{{&top, top_offset, &result}};
        std::size_t module = 0;
        while (!stack.empty()) {
            const Frame frame = stack.back();
            stack.pop_back();
            const ModuleRecord &record = frame.node->record;
            const bool pending = record.pending_applies();
            ordered_json out = pending ? *record.pending : ordered_json::object();
            Format::Result<bool> refreshed = refresh(record, frame.node->id, frame.y_offset, !pending,
                                                     options.pictures, out, module, options.replaced);
            if (!refreshed)
                return Format::Failure{refreshed.error()};
            ++module;

            // Progress counts the module before its children.
            if (ExportProgress *progress = options.progress) {
                progress->computed = frame.node->is_root() ? 1 : progress->computed + 1;
                if (progress->report && progress->window_count > 0) {
                    const double share = static_cast<double>(progress->computed) / progress->window_count;
                    progress->report(static_cast<int>(std::trunc(share * 75)));
                }
            }

            *frame.slot = std::move(out);
            if (!options.include_children)
                continue;
            ordered_json &children = (*frame.slot)["children"];
            for (std::size_t i = 0; i < frame.node->children.size(); ++i)
                children.push_back(ordered_json());
            // Pushed in reverse so that the first child is handled first.
            for (std::size_t i = frame.node->children.size(); i-- > 0;) {
                const Node *child = frame.node->children[i];
                stack.push_back({child, frame.y_offset - pushed_by_parent_panels(*child), &children[i]});
            }
        }
        return result;
    });
}

} // namespace model

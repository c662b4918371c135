/*
 * Turns JSON module records into Node objects in two passes. validate_record runs check over the
 * record, and with include_children over its nested records, without touching the tree;
 * load_checked then sets variables, type, values, picture, position, children and title, using
 * lookups that throw or misbehave on a record check would refuse. A fast load sets few values and
 * keeps the record as pending; apply_pending later replays it as a full load that leaves children
 * records, position and picture out. Nodes are made and deleted through ImportHooks, which also
 * hears of each record once it is loaded.
 */
#include "model/RecordImport.h"

#include "format/Base64.h"
#include "model/PictureFiles.h"
#include "model/StagedPictures.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <vector>

namespace model {

using nlohmann::ordered_json;
using StaticWidgetsConf::OptionWidget;
using StaticWidgetsConf::WidgetPanel;

namespace {

using Format::Failure;
using Format::Result;

// The keys that a full load sets, by module name lower-cased, in the order it sets them.
QStringList full_load_keys(const QString &module_name)
{
    // The picture path is not in this list: load_checked handles it apart, because it may mean
    // writing a copy of the picture.
    if (module_name == QLatin1String("image"))
        return {QStringLiteral("doubleclick_checkbox"), QStringLiteral("left_right_selector"),
                QStringLiteral("condition_combo"),      QStringLiteral("max_time_to_wait"),
                QStringLiteral("trigger_checkbox"),     QStringLiteral("trigger_foreach"),
                QStringLiteral("precision_slider"),     QStringLiteral("precision_spinbox"),
                QStringLiteral("x_offset_spinbox"),     QStringLiteral("y_offset_spinbox")};
    if (module_name == QLatin1String("keyboard"))
        return {QStringLiteral("hotkey_selector1"), QStringLiteral("hotkey_selector2"),
                QStringLiteral("hotkey_selector3"), QStringLiteral("presskey_field"),
                QStringLiteral("kb_release_checkbox"), QStringLiteral("kb_dont_hold_checkbox")};
    if (module_name == QLatin1String("goto"))
        return {QStringLiteral("goto_spinbox")};
    if (module_name == QLatin1String("coordinates"))
        return {QStringLiteral("XCoord_spinbox"),
                QStringLiteral("YCoord_spinbox"),
                QStringLiteral("coords_trigger_checkbox"),
                QStringLiteral("coords_doubleclick_checkbox"),
                QStringLiteral("coords_left_right_selector"),
                QStringLiteral("scroll_direction"),
                QStringLiteral("nb_scroll_spinbox")};
    if (module_name == QLatin1String("repeat"))
        return {QStringLiteral("repeat_spinbox"), QStringLiteral("repeat_var_combo"), QStringLiteral("infinite_checkbox")};
    // Names without an entry here are no error. The values of "sleep" and "variables actions" come
    // from every_load_keys instead, so that a fast load sets them too.
    return {};
}

// The keys that every load, fast or full, sets.
QStringList every_load_keys(const QString &module_name)
{
    if (module_name == QLatin1String("sleep"))
        return {QStringLiteral("sleep_spinbox")};
    if (module_name == QLatin1String("variables actions"))
        return {QStringLiteral("variable_combo"), QStringLiteral("variable_action_combo"),
                QStringLiteral("cond_var_combo"), QStringLiteral("cond_var_input")};
    return {};
}

// The always-built values of a type, by its name as stored.
QStringList mandatory_keys(const QString &stored_module_name)
{
    const QStringList *names =
        StaticWidgetsConf::find_list(StaticWidgetsConf::MANDATORY_WIDGET_NAMES, stored_module_name);
    return names != nullptr ? *names : QStringList();
}

// Looks through the lists of all types, not just the list of the record's own type, so
// set_widget_val guards a key that is always built for any type.
bool is_mandatory_name(const QString &name)
{
    for (const auto &[type, names] : StaticWidgetsConf::MANDATORY_WIDGET_NAMES) {
        if (names.contains(name))
            return true;
    }
    return false;
}

// Throws when module_name is absent or not a text, so check calls it only after testing both, and
// load_checked relies on that test.
QString stored_name(const ordered_json &module_window)
{
    return QString::fromStdString(module_window.at("module_name").get<std::string>());
}

// An absent flag, a flag that is not a boolean and a module_window that is not an object all count
// as unflagged, so check can ask this of a child before it has validated it.
bool flagged(const ordered_json &module_window)
{
    const auto flag = module_window.find("is_dragndrop_sub_module");
    return flag != module_window.end() && flag->is_boolean() && flag->get<bool>();
}

bool has(const ordered_json &object, const char *key)
{
    return object.is_object() && object.contains(key);
}

// The type a record gives its module: its type_combo when that is an integer, else the
// module's type as it is.
ModuleType type_after(const ordered_json &module_window, ModuleType current)
{
    const ordered_json &index = module_window.at("type_combo");
    if (!index.is_number_integer())
        return current;
    // An index that stands for no type also keeps the current type.
    return module_type_from_index(index.get<long long>()).value_or(current);
}

// Fails on the first fault found and changes nothing, so a refused record leaves the tree as it
// was. The two module arguments describe the module as it stands before the load. A lookup that
// load_checked makes with at() or value() needs its matching test here; a new one there needs a
// new one here.
Result<bool> check(const ordered_json &data, ModuleType current_type, bool sub_module, const ImportOptions &options,
                   int depth)
{
    // The top record has depth 0, so a record at exactly max_record_depth still passes. The limit
    // bounds the recursion here and, for a record that passed, the same recursion in load_checked.
    if (depth > max_record_depth)
        return Failure{QStringLiteral("records are nested too deep")};
    if (!data.is_object())
        return Failure{QStringLiteral("a record is not an object")};
    if (!has(data, "module_window") || !data.at("module_window").is_object())
        return Failure{QStringLiteral("a record has no module_window")};
    const ordered_json &module_window = data.at("module_window");
    if (!has(module_window, "module_name") || !module_window.at("module_name").is_string())
        return Failure{QStringLiteral("a record has no module_name text")};
    if (!has(module_window, "type_combo"))
        return Failure{QStringLiteral("a record has no type_combo")};
    // A type given as anything but an index would leave the module of another type than
    // the values it carries.
    const ordered_json &type_index = module_window.at("type_combo");
    if (!type_index.is_number_integer())
        return Failure{QStringLiteral("type_combo is not an index")};
    const long long index = type_index.get<long long>();
    // A sub-module of a Drag'n'Drop may only have index 0 or 1: an index of 2 passes for an
    // ordinary module but fails for a sub-module.
    if (index < 0 || index >= (sub_module ? 2 : module_type_count))
        return Failure{QStringLiteral("type_combo %1 is not a type").arg(index)};
    if (has(data, "model_options")) {
        // Parsed only to see whether it can be: the result is dropped, and load_checked parses
        // again and takes the value without a test.
        Result<ModelVariables> variables = ModelVariables::from_json(data.at("model_options"));
        if (!variables)
            return Failure{variables.error()};
    }

    const QString name = stored_name(module_window);
    const QString lower = name.toLower();
    // The keys follow the module_name text, while the module's type follows type_combo. The first
    // two lists are looked up by the lower-cased name, the third by the name as stored. All three
    // are checked even for a fast load, since the values it does not set now are kept for
    // apply_pending.
    QStringList keys = full_load_keys(lower) + every_load_keys(lower) + mandatory_keys(name);
    for (const QString &key : keys) {
        const auto stored = module_window.find(key.toStdString());
        // A missing value is allowed: set_widget_val skips it as well, and the module keeps what
        // it has.
        if (stored == module_window.end())
            continue;
        // A trial conversion whose result is dropped. load_checked ignores the outcome of
        // set_value for the always-built values, so a bad one has to be caught here. The entry is
        // dereferenced untested: each key in the lists above must exist in the option widget
        // table.
        Result<ordered_json> converted = convert_option_value(*StaticWidgetsConf::find_option_widget(key), *stored);
        if (!converted)
            return Failure{converted.error()};
    }
    if (has(module_window, "is_dragndrop_sub_module") && !module_window.at("is_dragndrop_sub_module").is_boolean())
        return Failure{QStringLiteral("is_dragndrop_sub_module is not a boolean")};
    // A lone posx or posy is ignored, here and in load_checked, so only a complete pair is tested.
    if (options.load_coords && has(module_window, "posx") && has(module_window, "posy")) {
        for (const char *key : {"posx", "posy"}) {
            const ordered_json &coordinate = module_window.at(key);
            if (!coordinate.is_number())
                return Failure{QStringLiteral("posx or posy is not a number")};
            // Written as a negated <= so that NaN, for which every comparison is false, is refused
            // too. The bound also matters for load_checked, which casts the number to int: a cast
            // from NaN or from a double beyond the int range is undefined.
            if (!(std::abs(coordinate.get<double>()) <= max_canvas_coordinate))
                return Failure{QStringLiteral("%1 lies outside the canvas").arg(QLatin1String(key))};
        }
    }

    if (options.load_pictures && lower == QLatin1String("image")) {
        // Embedded pictures are tested only when both keys are there; one without the other is no
        // failure here.
        if (has(module_window, "bin_img") && has(module_window, "image_filename")) {
            const ordered_json &bytes = module_window.at("bin_img");
            const ordered_json &file_name = module_window.at("image_filename");
            if (!bytes.is_string() || !file_name.is_string())
                return Failure{QStringLiteral("bin_img or image_filename is not a text")};
            Result<QString> safe = PictureFiles::safe_picture_name(QString::fromStdString(file_name.get<std::string>()));
            if (!safe)
                return Failure{safe.error()};
            // Decoding a large picture costs time and memory, so it is done only on request. The
            // decoded bytes are dropped; the gain is that bad picture data is found before any
            // module has changed.
            if (options.decode_pictures) {
                const Result<QByteArray> decoded = decode_record_picture(bytes.get_ref<const std::string &>());
                if (!decoded)
                    return decoded.failure();
            }
        }
        // Null is accepted because export_node writes it for an Image module that has no picture
        // path. load_checked takes only a text and leaves the path alone otherwise.
        if (has(module_window, "image_path") && !module_window.at("image_path").is_string() &&
            !module_window.at("image_path").is_null())
            return Failure{QStringLiteral("image_path is not a text")};
    }

    const ModuleType type = type_after(module_window, current_type);
    // A fast load sets the sub-module flag from the record before it reaches the title, so the
    // flag counts here already. A full load does not take the flag from the record, and then only
    // the module's present state counts.
    const bool sub_after = sub_module || (options.fast_load && flagged(module_window));
    // load_checked reads window_title with at() for each module whose title is editable, so the
    // exemptions here must not be wider than those of title_editable.
    if (type != ModuleType::Repeat && !sub_after && !has(data, "window_title"))
        return Failure{QStringLiteral("a record has no window_title")};
    if (has(data, "window_title") && !data.at("window_title").is_string())
        return Failure{QStringLiteral("window_title is not a text")};

    // A record loaded alone needs no children list; apply_pending loads this way.
    if (!options.include_children)
        return true;
    if (!has(data, "children") || !data.at("children").is_array())
        return Failure{QStringLiteral("a record has no children list")};
    const ordered_json &children = data.at("children");
    const bool dragndrop = type == ModuleType::DragnDrop;
    // load_checked fills the two sub-modules from children[0] and children[1] by position, so both
    // must be there and flagged. The object tests come first because at() throws on anything else.
    if (dragndrop && (children.size() < 2 || !children[0].is_object() || !children[1].is_object() ||
                      !has(children[0], "module_window") || !has(children[1], "module_window") ||
                      !flagged(children[0].at("module_window")) || !flagged(children[1].at("module_window"))))
        return Failure{QStringLiteral("a Drag'n'Drop record does not start with its two sub-modules")};
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ordered_json &child = children[i];
        if (!child.is_object() || !has(child, "module_window") || !child.at("module_window").is_object())
            return Failure{QStringLiteral("a child record has no module_window")};
        const bool is_pair = flagged(child.at("module_window"));
        if (is_pair && !dragndrop)
            return Failure{QStringLiteral("a sub-module record outside a Drag'n'Drop")};
        // A flagged record after the pair adds nothing.
        if (is_pair && i >= 2)
            continue;
        // Each child is judged as a module of type Image, flagged only when it belongs to the
        // pair, because no node exists for it yet.
        Result<bool> checked = check(child, ModuleType::Image, is_pair, options, depth + 1);
        if (!checked)
            return checked;
    }
    return true;
}

// A GOTO id set by a load names a module of the loaded file: the target is found once the
// whole tree stands (resolve_goto_targets), not among the modules made so far.
void forget_goto_target(ModuleRecord &record, const QString &key)
{
    if (key == QLatin1String("goto_spinbox"))
        record.goto_target = 0;
}

// Sets one value from a record as a widget would take it: the always-built values are left
// alone once a fast load set them, and the panel values while the panels are not built.
Result<bool> set_widget_val(ModuleRecord &record, const QString &key, const ordered_json &module_window)
{
    if (record.mandatory_loaded && is_mandatory_name(key))
        return true;
    const auto stored = module_window.find(key.toStdString());
    if (stored == module_window.end())
        return true;
    const OptionWidget *entry = StaticWidgetsConf::find_option_widget(key);
    if (entry->panel == WidgetPanel::Options && !record.options_built)
        return true;
    Result<ordered_json> set = record.set_value(key, *stored);
    if (!set)
        return Failure{set.error()};
    forget_goto_target(record, key);
    return true;
}

// Judges by the flags of the first two children rather than by the node's type, which apply_type
// has already overwritten when it asks.
bool has_dragndrop_pair(const Node &node)
{
    return node.children.size() >= 2 && node.children[0]->record.is_dragndrop_sub_module &&
           node.children[1]->record.is_dragndrop_sub_module;
}

// Makes the children fit the type. Becoming a Drag'n'Drop deletes all children, even an existing
// pair, and makes two new sub-modules; any other type loses the pair, if there is one, and keeps
// its other children. Pointers to deleted children are dead afterwards.
void apply_type(Node &node, ModuleType type, ImportHooks &hooks)
{
    node.record.type = type;
    if (type == ModuleType::DragnDrop) {
        // A copy, because delete_child takes each child out of node.children while this loop runs.
        const std::vector<Node *> children = node.children;
        for (Node *child : children)
            hooks.delete_child(*child);
        hooks.add_child(node, {false, true, module_width, -2, "Drag From"});
        hooks.add_child(node, {false, true, module_width, -2, "Drop To"});
    } else if (has_dragndrop_pair(node)) {
        // Both pointers are fetched before the first deletion, since removing a child shifts the
        // places of those after it.
        Node *first = node.children[0];
        Node *second = node.children[1];
        hooks.delete_child(*first);
        hooks.delete_child(*second);
    }
}

Result<bool> load_picture(ModuleRecord &record, const ordered_json &module_window, RecordPictures &pictures)
{
    Result<QString> copy = pictures.write(module_window);
    if (!copy)
        return copy.failure();
    // An empty path is a success that brought no picture, and the module keeps the path it had.
    if (!copy.value().isEmpty())
        record.image_path = copy.value().toStdString();
    return true;
}

// `pictures`: where the pictures of the records go when they are written by this import.
Result<bool> load_checked(Node &node, const ordered_json &data, const ImportOptions &options, ImportHooks &hooks,
                          RecordPictures *pictures)
{
    ModuleRecord &record = node.record;
    const ordered_json &module_window = data.at("module_window");
    const QString name = stored_name(module_window);
    const QString lower = name.toLower();

    if (has(data, "model_options"))
        record.variables = ModelVariables::from_json(data.at("model_options")).value();
    // The type comes before the children: for a Drag'n'Drop this step makes the pair that the
    // child loop fills.
    if (module_window.at("type_combo").is_number_integer())
        apply_type(node, type_after(module_window, record.type), hooks);

    // In a fast load these values are not set; they wait in the pending record.
    if (!options.fast_load) {
        for (const QString &key : full_load_keys(lower)) {
            Result<bool> set = set_widget_val(record, key, module_window);
            if (!set)
                return set;
        }
    }
    // With pictures_placed the record already names the file to use, and its path is taken as it
    // stands. Otherwise the embedded picture is written through `pictures`. Without load_pictures
    // the module's path stays untouched.
    if (options.load_pictures && lower == QLatin1String("image") && options.pictures_placed) {
        if (has(module_window, "image_path") && module_window.at("image_path").is_string())
            record.image_path = module_window.at("image_path").get<std::string>();
    } else if (options.load_pictures && lower == QLatin1String("image") && pictures != nullptr) {
        Result<bool> loaded = load_picture(record, module_window, *pictures);
        if (!loaded)
            return loaded;
    }
    for (const QString &key : every_load_keys(lower)) {
        Result<bool> set = set_widget_val(record, key, module_window);
        if (!set)
            return set;
    }
    // The cast cuts towards zero: 12.7 becomes 12 and -12.7 becomes -12.
    if (options.load_coords && has(module_window, "posx") && has(module_window, "posy"))
        record.position = {static_cast<int>(module_window.at("posx").get<double>()),
                           static_cast<int>(module_window.at("posy").get<double>())};

    if (options.include_children) {
        const ordered_json &children = data.at("children");
        bool pair_loaded = false;
        // The first flagged child loads both sub-modules at once, and later flagged ones are
        // skipped. For the list From, To, A, B, the first turn fills the pair, the second does
        // nothing, and the last two each append a new child in file order.
        for (const ordered_json &child : children) {
            if (flagged(child.at("module_window"))) {
                if (pair_loaded)
                    continue;
                pair_loaded = true;
                Node *pair[2] = {node.children.at(0), node.children.at(1)};
                for (int i = 0; i < 2; ++i) {
                    pair[i]->record.is_dragndrop_sub_module = true;
                    Result<bool> loaded =
                        load_checked(*pair[i], children[static_cast<std::size_t>(i)], options, hooks, pictures);
                    if (!loaded)
                        return loaded;
                }
                continue;
            }
            Node &made = hooks.add_child(node, NewChild{});
            Result<bool> loaded = load_checked(made, child, options, hooks, pictures);
            if (!loaded)
                return loaded;
        }
    }

    if (options.fast_load) {
        // The module's own keys in their order, its children left out: copying the whole
        // subtree at every level would copy a deep model (and its pictures) many times.
        ordered_json pending = ordered_json::object();
        // The children key is kept with an empty list, so the pending record still has the shape
        // of a full record and its key order, which a later export writes again.
        for (auto item = data.begin(); item != data.end(); ++item)
            pending[item.key()] = item.key() == "children" ? ordered_json::array() : item.value();
        record.pending = std::move(pending);
        // The always-built values of the record's type, set whatever a load set before.
        const ordered_json &kept = record.pending->at("module_window");
        for (const QString &key : mandatory_keys(name)) {
            const auto stored = kept.find(key.toStdString());
            if (stored != kept.end()) {
                (void)record.set_value(key, *stored);
                forget_goto_target(record, key);
            }
        }
        // From now on set_widget_val leaves the always-built values alone, so the replay in
        // apply_pending cannot overwrite changes made to them since this load.
        record.mandatory_loaded = true;
        if (flagged(module_window))
            record.is_dragndrop_sub_module = true;
    }

    // Asked only now, when the type and the sub-module flag are final. An empty stored title
    // leaves the module's present one.
    if (record.title_editable()) {
        const std::string &title = data.at("window_title").get_ref<const std::string &>();
        if (!title.empty())
            record.title = title;
    }
    // Comes after the calls for the node's loaded children, so a hook sees a finished subtree; it
    // is not called for a record that fails.
    hooks.record_loaded(node);
    return true;
}

} // namespace

// Makes a node, appends it to `parent` and places it below the parent. The node is created with
// new, and ImportHooks::delete_child is its counterpart.
Node &make_child_node(Node &parent, const NewChild &how)
{
    auto *child = new Node();
    parent.add_child(child);
    // Counted after the append, so the first child gets 1. The number is not unique in the tree:
    // the first child of another parent gets 1 too.
    const int provisional_id = static_cast<int>(parent.children.size());
    child->id = provisional_id;
    // Computed in long long so that the sums cannot overflow int before within_canvas sees them.
    // With x_offset module_width and child_offset -2, child 1 lands at the parent's x - 50 and
    // child 2 at x + module_width - 50, side by side.
    child->record.position = {within_canvas(static_cast<long long>(parent.record.position.x) +
                                            static_cast<long long>(provisional_id + how.child_offset) * how.x_offset +
                                            (module_width - 50)),
                              within_canvas(static_cast<long long>(parent.record.position.y) + 200)};
    child->record.is_dragndrop_sub_module = how.dragndrop_sub_module;
    if (!how.title.empty())
        child->record.title = how.title;
    return *child;
}

Node &ImportHooks::add_child(Node &parent, const NewChild &how)
{
    return make_child_node(parent, how);
}

// Unlinks the child before deleting it, so that the parent keeps no dangling pointer. The
// reference passed in is dead on return.
void ImportHooks::delete_child(Node &child)
{
    if (child.parent != nullptr)
        child.parent->remove_child(&child);
    delete &child;
}

void ImportHooks::record_loaded(Node &) {}

// Starts from the node's present type and sub-module flag, since both decide what the record may
// hold. The options must be those of the later load, because they select which parts are tested.
Format::Result<bool> validate_record(const Node &node, const ordered_json &data, const ImportOptions &options)
{
    return Format::guarded(
        [&] { return check(data, node.record.type, node.record.is_dragndrop_sub_module, options, 0); });
}

Format::Result<bool> load_node(Node &node, const ordered_json &data, const ImportOptions &options, ImportHooks &hooks)
{
    // `checked` is the caller's word that validate_record has accepted this very record for this
    // node; load_checked does not test it again.
    if (!options.checked) {
        Result<bool> valid = validate_record(node, data, options);
        if (!valid)
            return valid;
    }
    // No copies are written in these cases, so there is nothing to keep or drop afterwards.
    if (!options.load_pictures || options.pictures_placed)
        return Format::guarded([&] { return load_checked(node, data, options, hooks, nullptr); });
    // Lives outside the guarded call, so that its copies can be kept or dropped according to the
    // outcome.
    RecordPictures pictures(options.pictures_folder, options.pictures_folder);
    Result<bool> loaded = Format::guarded([&] { return load_checked(node, data, options, hooks, &pictures); });
    // A load that failed leaves no copy of its own in the folder: its caller drops what it
    // built (a half-made duplicate goes).
    if (loaded)
        pictures.drop_unused();
    else
        pictures.drop_all();
    return loaded;
}

Format::Result<bool> load_node(Node &node, const ordered_json &data, const ImportOptions &options)
{
    ImportHooks hooks;
    return load_node(node, data, options, hooks);
}

// Returns true when a pending record was applied, and false when there was none or it no longer
// applied. The pending record is used up in each case, even when its load fails. Values of the
// Options panels are skipped by set_widget_val while options_built is unset, so they are lost if
// this runs before that is set.
Format::Result<bool> apply_pending(Node &node, ImportHooks &hooks)
{
    ModuleRecord &record = node.record;
    if (!record.pending)
        return false;
    // Asked before the move below empties the pending record.
    const bool applies = record.pending_applies();
    const ordered_json pending = std::move(*record.pending);
    record.pending.reset();
    if (!applies)
        return false;
    ImportOptions options;
    options.include_children = false;
    options.load_coords = false;
    options.load_pictures = false;
    options.fast_load = false;
    Result<bool> loaded = load_node(node, pending, options, hooks);
    if (!loaded)
        return loaded;
    return true;
}

// Counts the top and everything listed under `children` at any depth, including entries that are
// not objects and flagged records that a load skips. It can run on unchecked data: an explicit
// stack replaces recursion, so deep nesting does not use up the call stack.
int count_records(const ordered_json &data)
{
    int count = 0;
    std::vector<const ordered_json *> stack{&data};
    while (!stack.empty()) {
        const ordered_json *record = stack.back();
        stack.pop_back();
        ++count;
        if (!record->is_object())
            continue;
        const auto children = record->find("children");
        if (children == record->end() || !children->is_array())
            continue;
        for (const ordered_json &child : *children)
            stack.push_back(&child);
    }
    return count;
}

} // namespace model

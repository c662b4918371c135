#pragma once

#include "format/Result.h"
#include "model/ModelVariables.h"
#include "model/ModuleType.h"
#include "model/StaticWidgetsConf.h"

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace model {

// A point on the canvas, in integer scene coordinates (a window's top-left corner).
struct CanvasPosition
{
    int x = 0;
    int y = 0;
    bool operator==(const CanvasPosition &) const = default;
};

// The data of one module, owned by its node; no widget holds a value of its own. The
// module window is a view of this record: it builds its widgets from it and writes every
// change back (after its own clamping), and code changes values through it.
class ModuleRecord
{
public:
    // Option values hold every option widget of the table (all types), starting at the
    // table defaults.
    ModuleRecord();

    ModuleType type = ModuleType::Image;
    // The module's own title: what the title bar shows for types whose title is editable.
    std::string title = "Module";
    // The window's top-left corner on the canvas; the window keeps it current as it moves.
    CanvasPosition position;
    // How much taller the window stands than with its panels closed (0 when closed); the
    // window keeps it current. An export writes positions as if every panel were closed
    // (see pushed_by_parent_panels in Node.h).
    int extra_height = 0;
    // The module's template picture (its own copy in the pictures folder). None: no
    // picture was ever chosen; saved as null once the Options panel exists.
    std::optional<std::string> image_path;
    // Whether the Options panels have been built: until then the export writes the
    // defaults of the panel values, and "" as the picture path.
    bool options_built = false;
    // The Drag From or Drop To sub-module of a Drag'n'Drop module.
    bool is_dragndrop_sub_module = false;
    // Set by a fast load: from then on a load never sets an always-built value again, so
    // those values keep the user's latest edit.
    bool mandatory_loaded = false;
    // The pending record of a fast load (a whole module record with `children` emptied),
    // holding the values that no widget shows yet; none when nothing waits. Applied when
    // the panels are first built (see RecordImport.h: apply_pending).
    std::optional<nlohmann::ordered_json> pending;
    // The model's variables; only the root's are used, every other record's stay empty.
    ModelVariables variables;
    // GOTO: the uid of the target node (see Node::uid); 0 for none. The target id shown
    // (the goto_spinbox value) follows the target when the tree is renumbered.
    std::uint64_t goto_target = 0;

    // The title the title bar shows in full: "Module Repeat" for Repeat, else `title`.
    std::string shown_title() const;
    // Whether the user may edit the title: not for Repeat, nor for a sub-module.
    bool title_editable() const;

    // The value of an option widget by its table name (an index for combo boxes, a number,
    // a boolean or a text). Throws std::out_of_range for a name not in the table.
    const nlohmann::ordered_json &value(const QString &name) const;
    // Sets an option value after converting it as a load does (see convert_option_value)
    // and returns the value stored. The precision pair follows itself: the slider sets the
    // spin box to slider/100 and the spin box sets the slider to the rounded hundredths.
    // A value that cannot be converted fails and changes nothing.
    Format::Result<nlohmann::ordered_json> set_value(const QString &name, const nlohmann::ordered_json &value);
    // The match precision (the precision spin box's value).
    double precision() const;

    // Whether the pending record is waiting and still matches the type (its type_combo
    // equals `type`): then the export writes it and runs read its panel values.
    bool pending_applies() const;
    // The value a run reads: the pending record's value for a panel option while the
    // pending record applies and holds it (converted), else value(name).
    nlohmann::ordered_json effective_value(const QString &name) const;

    const nlohmann::ordered_json &values() const { return values_; }

private:
    nlohmann::ordered_json values_;
};

// The stored form of a value for an option widget of the table, as a load sets a widget:
// spin boxes and the slider take numbers, truncated toward zero, clamped to their range;
// decimal spin boxes take numbers, clamped and rounded to two decimals; check boxes take
// booleans or numbers (non-zero is true); combo boxes take numbers as integer indexes,
// an index outside a fixed item list becoming -1; text fields take text. Any other JSON
// kind fails with a short reason.
Format::Result<nlohmann::ordered_json> convert_option_value(const StaticWidgetsConf::OptionWidget &entry,
                                                            const nlohmann::ordered_json &value);

} // namespace model

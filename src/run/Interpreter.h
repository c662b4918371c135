#pragma once

#include "screen/FindImage.h"
#include "model/RecordImport.h"
#include "run/RunData.h"
#include "run/RunTree.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform {
class Backend;
}

// The interpreter of a run: walks a run tree from one module, depth first in canvas order,
// each module by its type. Runs on the run thread and touches no widget.
namespace run {

// What a run needs from outside.
struct RunServices
{
    // Screen search and input. Whatever its controllers still hold when the run ends is
    // released then.
    FindImage *finder = nullptr;
    // Every wait of the run: real time on a display, virtual time on the recording fake.
    std::shared_ptr<platform::Backend> clock;
    // Receives each progress text: lines, each followed by a line feed. Called on the run
    // thread.
    std::function<void(const QString &)> send_message;
    // The search of a template picture at `path` accepting a normalised difference of at
    // most `difference`; unset: the finder's own search.
    std::function<std::vector<FindImage::Entry>(const QString &path, double difference)> search;
};

// How a run ended.
struct RunOutcome
{
    // A text for the user once the run has ended (a refused run, nesting too deep); empty
    // when there is none.
    QString message;
    // What ended the run early; empty when it ran to its end or was stopped.
    QString error;
};

class Interpreter
{
public:
    // Module runs nest (children, GOTO calls) at most this deep; deeper ends the run. The
    // deepest model that may be built and saved runs from its root to its last module.
    static constexpr int max_nesting = model::max_record_depth + 1;

    // The text of a refused run: a model needs a module that acts on the screen or keyboard.
    static const QString refusal_text;

    Interpreter(RunTree &tree, RunServices services);
    // Its stop check, handed to the input operations, points back at it.
    Interpreter(const Interpreter &) = delete;
    Interpreter &operator=(const Interpreter &) = delete;

    // Runs `start`, a module of the tree, with its subtree, on a fresh copy of the model's
    // variables. Returns once it has ended, however it ended; never throws. Every way out
    // releases the keys and buttons that the run still holds.
    RunOutcome run(RunModule &start);

    // True when the tree holds an Image, Coordinates or Keyboard module.
    static bool has_acting_module(const RunModule &root);

private:
    // How a module's run goes on after its type's branch.
    enum class Next {
        // the children loop
        Children,
        // the end of the module's run, without the children loop
        End,
    };
    // How a list of module runs ended.
    enum class Loop { Completed, Stopped };

    // Clears every stop flag and rerun request of the tree; the root's stop flag (Cancel)
    // only `with_cancel`.
    void clear_requests(bool with_cancel);
    void run_module(RunModule &module);
    Next dispatch(RunModule &module);
    // dispatch; an error that does not say where it happened is made to name the module.
    Next dispatch_naming_module(RunModule &module);

    // True when the pointer is exactly at (0, 0), the run is cancelled or `module` is asked
    // to stop. The pointer at (0, 0) cancels the run.
    bool conditions_to_stop_running(RunModule &module);
    // True when the pointer stands exactly at (0, 0) and the run's own last move did not
    // send it there (a module that clicks in the corner moves it there itself): the user
    // threw it into the corner. Then the run is cancelled, as Cancel does, for the rest of
    // the run. Safe on any thread.
    bool user_put_pointer_in_corner();
    // True once the run is cancelled (Cancel, or the pointer seen in the corner, which this
    // looks for too). Asked by the clicks, drags, the wheel and the search before each press,
    // notch and glide step and through their pauses, so that a stop during an action ends
    // it there.
    bool stop_requested();
    // conditions_to_stop_running; when true, also clears the module's own stop flag.
    bool stop_check(RunModule &module);
    // Every action of a module on the screen or the keyboard (a click, a drag, the wheel, a
    // key that goes down, typing) goes through here, right after a stop check of `module`:
    // a stop seen at any point of the module's run, during a search or a pause, ends the
    // module's run before its next action. Without a finder there is nothing to act on.
    // Letting go of held keys needs no check.
    void act(RunModule &module, const std::function<void(FindImage &)> &action);
    // Thrown by act() when it sees a stop: ends the run of the module that was to act.
    struct StoppedBeforeAction
    {
    };
    // Each child in order, each after a stop check of `module`.
    Loop run_children(RunModule &module);
    void send(const QStringList &lines);
    // A pause of the run; on a clock of real time it ends early once the run is cancelled.
    void pause(double seconds);
    // Cancels the whole run, as Cancel does.
    void cancel_run();

    // Flow control and variables.
    Next repeat_branch(RunModule &module);
    Next goto_branch(RunModule &module);
    Next break_repeat_branch(RunModule &module);
    Next variables_actions_branch(RunModule &module);
    // The variable's entry in the run copy, or none when the copy has no such variable.
    nlohmann::ordered_json *run_variable(const std::string &name);
    double variable_value(RunModule &module, const std::string &name);

    // Actions on the screen and the keyboard.
    Next image_branch(RunModule &module);
    Next coordinates_branch(RunModule &module);
    Next dragndrop_branch(RunModule &module);
    Next keyboard_branch(RunModule &module);
    Next sleep_branch(RunModule &module);

    struct Click
    {
        bool click = true;
        bool double_click = false;
        bool right_click = false;
        int x_offset = 0;
        int y_offset = 0;
    };
    static Click image_click(const ImageRunData &data);
    std::vector<FindImage::Entry> search(const RunModule &module, double precision);
    void manage_click(RunModule &module, long long x, long long y, const Click &click);
    // Clicks the first match, or with for-each each match followed by the children. True
    // when the children were dealt with here (or must not run, or a stop was seen).
    bool manage_foreach_and_trigger_click(RunModule &module, const std::vector<FindImage::Entry> &img_coords,
                                          const ImageRunData &data);

    RunTree &tree_;
    RunServices services_;
    // stop_requested, as the input operations take it.
    std::function<bool()> should_stop_;
    nlohmann::ordered_json variables_;
    bool has_acting_module_ = false;
    int depth_ = 0;
    // GOTO calls among the module runs that are on the way now.
    int goto_calls_ = 0;
    RunOutcome outcome_;
};

} // namespace run

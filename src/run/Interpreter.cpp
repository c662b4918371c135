#include "run/Interpreter.h"

#include "run/CornerWatch.h"
#include "run/RunError.h"

#include "platform/Platform.h"

#include <cmath>
#include <limits>
#include <optional>

namespace run {

namespace {

// Counts one level of module runs for as long as it lives.
class NestingLevel
{
public:
    // `goto_calls`: the GOTO calls among the levels already counted, which tell a cycle of
    // calls from a model that is merely nested that deep.
    NestingLevel(int &depth, int goto_calls, const RunModule &module) : depth_(depth)
    {
        if (++depth_ > Interpreter::max_nesting) {
            --depth_;
            if (goto_calls > 0)
                throw NestingTooDeep(QStringLiteral("The run was stopped at %1: GOTO modules called other modules "
                                                    "more than %2 levels deep, as GOTO modules that call each other "
                                                    "without end do.")
                                         .arg(title_line(module))
                                         .arg(Interpreter::max_nesting));
            throw NestingTooDeep(QStringLiteral("The run was stopped at %1: the model's modules are nested more than "
                                                "%2 levels deep, more than a run can follow.")
                                     .arg(title_line(module))
                                     .arg(Interpreter::max_nesting));
        }
    }
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel &) = delete;
    NestingLevel &operator=(const NestingLevel &) = delete;

private:
    int &depth_;
};

// Counts one GOTO call on the current path for as long as it lives.
class GotoCall
{
public:
    explicit GotoCall(int &calls) : calls_(calls) { ++calls_; }
    ~GotoCall() { --calls_; }
    GotoCall(const GotoCall &) = delete;
    GotoCall &operator=(const GotoCall &) = delete;

private:
    int &calls_;
};

// The steps that end every run of a module, however it ends.
class EndSteps
{
public:
    explicit EndSteps(RunModule &module) : module_(module) {}
    ~EndSteps() { module_.stop_running = false; }
    EndSteps(const EndSteps &) = delete;
    EndSteps &operator=(const EndSteps &) = delete;

private:
    RunModule &module_;
};

} // namespace

const QString Interpreter::refusal_text =
    QStringLiteral("You have to add at least one coordinates, image or keyboard module in order to run your model");

Interpreter::Interpreter(RunTree &tree, RunServices services)
    : tree_(tree), services_(std::move(services)), should_stop_([this] { return stop_requested(); })
{
}

bool Interpreter::has_acting_module(const RunModule &root)
{
    std::vector<const RunModule *> pending{&root};
    while (!pending.empty()) {
        const RunModule *module = pending.back();
        pending.pop_back();
        using model::ModuleType;
        if (module->type == ModuleType::Image || module->type == ModuleType::Coordinates ||
            module->type == ModuleType::Keyboard)
            return true;
        for (const auto &child : module->children)
            pending.push_back(child.get());
    }
    return false;
}

RunOutcome Interpreter::run(RunModule &start)
{
    outcome_ = RunOutcome();
    depth_ = 0;
    goto_calls_ = 0;
    variables_ = tree_.variables.is_object() ? tree_.variables : nlohmann::ordered_json::object();
    has_acting_module_ = tree_.root && has_acting_module(*tree_.root);
    // A GOTO or Break Repeat of an earlier run on this tree does not reach this run. The
    // root's stop flag is left alone: a Cancel, even one that arrives while this runs,
    // counts (the run's own end clears it).
    clear_requests(false);
    try {
        // While the run lasts, a thread of its own looks for the pointer in the corner, so
        // that it is seen whatever the run is doing (searching, pausing, turning the wheel)
        // and even when the run's next move would take it out again. A virtual clock runs
        // no watch: its run takes no real time for a user to act in, and a test gives the
        // stop at an exact point, which the run's own checks see.
        std::optional<CornerWatch> watch;
        if (services_.finder != nullptr && services_.clock && services_.clock->real_time())
            watch.emplace([this] { user_put_pointer_in_corner(); }, CornerWatch::run_interval);
        run_module(start);
    } catch (const NestingTooDeep &error) {
        outcome_.message = QString::fromStdString(error.what());
        outcome_.error = outcome_.message;
    } catch (const std::exception &error) {
        outcome_.error = QString::fromStdString(error.what());
    } catch (...) {
        outcome_.error = QStringLiteral("unknown error");
    }
    // Keys and buttons that modules left held stay so only until the run ends.
    try {
        if (services_.finder != nullptr)
            services_.finder->release_all();
    } catch (const std::exception &error) {
        if (outcome_.error.isEmpty())
            outcome_.error = QStringLiteral("releasing the keys and buttons failed: ") + error.what();
    }
    variables_ = nlohmann::ordered_json::object();
    clear_requests(true);
    return outcome_;
}

void Interpreter::clear_requests(bool with_cancel)
{
    std::vector<RunModule *> pending;
    if (tree_.root)
        pending.push_back(tree_.root.get());
    while (!pending.empty()) {
        RunModule *module = pending.back();
        pending.pop_back();
        if (module != tree_.root.get() || with_cancel)
            module->stop_running = false;
        module->force_rerun = false;
        for (const auto &child : module->children)
            pending.push_back(child.get());
    }
}

void Interpreter::run_module(RunModule &module)
{
    NestingLevel level(depth_, goto_calls_, module);
    EndSteps end_steps(module);
    // A rerun repeats the loop, so that a module that reruns without end keeps its depth.
    for (;;) {
        if (module.is_root() && !has_acting_module_) {
            module.stop_running = false;
            outcome_.message = refusal_text;
            return;
        }
        if (conditions_to_stop_running(module)) {
            module.stop_running = false;
            return;
        }
        if (module.type != model::ModuleType::Sleep)
            send({title_line(module), QStringLiteral("Running...")});
        Next next = Next::End;
        try {
            next = dispatch_naming_module(module);
        } catch (const StoppedBeforeAction &) {
            return;
        }
        if (next == Next::End)
            return;
        if (run_children(module) == Loop::Stopped)
            return;
        if (!module.force_rerun.exchange(false))
            return;
    }
}

Interpreter::Next Interpreter::dispatch_naming_module(RunModule &module)
{
    try {
        return dispatch(module);
    } catch (const RunError &) {
        throw;
    } catch (const std::exception &error) {
        // The user is told where the run stopped.
        throw RunError(title_line(module) + QStringLiteral(": ") + QString::fromStdString(error.what()));
    }
}

Interpreter::Next Interpreter::dispatch(RunModule &module)
{
    if (!module.type)
        return Next::Children;
    using model::ModuleType;
    switch (*module.type) {
    case ModuleType::VariablesActions:
        return variables_actions_branch(module);
    case ModuleType::Repeat:
        return repeat_branch(module);
    case ModuleType::Image:
        return image_branch(module);
    case ModuleType::Coordinates:
        return coordinates_branch(module);
    case ModuleType::DragnDrop:
        return dragndrop_branch(module);
    case ModuleType::Sleep:
        return sleep_branch(module);
    case ModuleType::Goto:
        return goto_branch(module);
    case ModuleType::BreakRepeat:
        return break_repeat_branch(module);
    case ModuleType::Keyboard:
        return keyboard_branch(module);
    }
    return Next::Children;
}

bool Interpreter::conditions_to_stop_running(RunModule &module)
{
    if (services_.finder != nullptr) {
        const auto [x, y] = services_.finder->get_mouse_position();
        if (x == 0 && y == 0) {
            // The fail-safe ends the whole run, as Cancel does, even when the pointer has
            // left the corner by the next check.
            cancel_run();
            return true;
        }
    }
    if (tree_.root && tree_.root->stop_running)
        return true;
    return module.stop_running;
}

void Interpreter::cancel_run()
{
    if (tree_.root)
        tree_.root->stop_running = true;
}

bool Interpreter::user_put_pointer_in_corner()
{
    if (services_.finder == nullptr)
        return false;
    const auto [x, y] = services_.finder->get_mouse_position();
    if (x != 0 || y != 0)
        return false;
    // The run's own move to the corner, or past it (the display holds the pointer at its
    // edge), is not the user's.
    const std::optional<platform::PointF> put = services_.finder->mouse.last_put();
    if (put && put->x < 1 && put->y < 1)
        return false;
    cancel_run();
    return true;
}

bool Interpreter::stop_requested()
{
    if (tree_.root && tree_.root->stop_running)
        return true;
    return user_put_pointer_in_corner();
}

bool Interpreter::stop_check(RunModule &module)
{
    if (!conditions_to_stop_running(module))
        return false;
    module.stop_running = false;
    return true;
}

void Interpreter::act(RunModule &module, const std::function<void(FindImage &)> &action)
{
    if (stop_check(module))
        throw StoppedBeforeAction();
    if (services_.finder != nullptr)
        action(*services_.finder);
}

Interpreter::Loop Interpreter::run_children(RunModule &module)
{
    for (const auto &child : module.children) {
        if (stop_check(module))
            return Loop::Stopped;
        run_module(*child);
    }
    return Loop::Completed;
}

void Interpreter::send(const QStringList &lines)
{
    if (lines.isEmpty() || !services_.send_message)
        return;
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    services_.send_message(text);
}

void Interpreter::pause(double seconds)
{
    // The watch looks for the corner meanwhile: the pause only asks for the flag.
    if (services_.clock)
        services_.clock->pause_unless(seconds, [this] { return tree_.root && tree_.root->stop_running; });
}

// ---- Flow control ------------------------------------------------------------------------

Interpreter::Next Interpreter::repeat_branch(RunModule &module)
{
    const ModuleValues values(module);
    if (values.boolean("infinite_checkbox")) {
        while (!module.children.empty()) {
            if (run_children(module) == Loop::Stopped)
                return Next::End;
        }
        return Next::End;
    }
    long long passes = values.integer("repeat_spinbox");
    if (const auto name = tree_.variable_at(values.integer("repeat_var_combo"))) {
        // The count is fixed now: changes of the variable during the passes do not count.
        const double count = std::trunc(variable_value(module, *name));
        if (std::isnan(count))
            passes = 0;
        else if (count >= static_cast<double>(std::numeric_limits<long long>::max()))
            passes = std::numeric_limits<long long>::max();
        else
            passes = count <= 0 ? 0 : static_cast<long long>(count);
    }
    // Passes without children do nothing: there is nothing to repeat.
    if (module.children.empty())
        return Next::End;
    for (long long pass = 0; pass < passes; ++pass) {
        if (run_children(module) == Loop::Stopped)
            return Next::End;
    }
    return Next::End;
}

Interpreter::Next Interpreter::goto_branch(RunModule &module)
{
    const long long target_id = ModuleValues(module).integer("goto_spinbox");
    RunModule *ancestor = module.parent;
    while (ancestor != nullptr && ancestor->id != target_id)
        ancestor = ancestor->parent;
    if (ancestor != nullptr) {
        // Back to an ancestor: the modules on the way end, the ancestor finishes its pass
        // and then runs again.
        for (RunModule *on_way = &module; on_way != ancestor; on_way = on_way->parent)
            on_way->stop_running = true;
        module.stop_running = false;
        ancestor->force_rerun = true;
        return Next::End;
    }
    if (target_id == module.id)
        return Next::Children;
    RunModule *target = tree_.find(target_id);
    if (target == nullptr)
        throw RunError(QStringLiteral("%1: GOTO to the id %2, which no module has").arg(title_line(module)).arg(target_id));
    const GotoCall call(goto_calls_);
    run_module(*target);
    return Next::End;
}

Interpreter::Next Interpreter::break_repeat_branch(RunModule &module)
{
    RunModule *repeat = module.parent;
    while (repeat != nullptr && repeat->type != model::ModuleType::Repeat)
        repeat = repeat->parent;
    if (repeat != nullptr) {
        for (RunModule *on_way = &module; on_way != repeat->parent; on_way = on_way->parent)
            on_way->stop_running = true;
    }
    return Next::End;
}

nlohmann::ordered_json *Interpreter::run_variable(const std::string &name)
{
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : &*found;
}

double Interpreter::variable_value(RunModule &module, const std::string &name)
{
    const nlohmann::ordered_json *variable = run_variable(name);
    if (variable == nullptr || !variable->is_object() || !variable->contains("default") ||
        !variable->at("default").is_number())
        throw RunError(QStringLiteral("%1: the variable %2 has no number as its value")
                           .arg(title_line(module), QString::fromStdString(name)));
    return variable->at("default").get<double>();
}

Interpreter::Next Interpreter::variables_actions_branch(RunModule &module)
{
    const ModuleValues values(module);
    const auto name = tree_.variable_at(values.integer("variable_combo"));
    const long long action = values.integer("variable_action_combo");
    enum { Increment = 1, Decrement = 2, Condition = 3 };
    if (!name || action < Increment || action > Condition || run_variable(*name) == nullptr)
        return Next::Children;
    const double current = variable_value(module, *name);
    if (action == Increment || action == Decrement) {
        (*run_variable(*name))["default"] = current + (action == Increment ? 1.0 : -1.0);
        return Next::Children;
    }
    const double x = values.number("cond_var_input");
    bool holds = true;
    switch (values.integer("cond_var_combo")) {
    case 1: holds = current < x; break;
    case 2: holds = current <= x; break;
    case 3: holds = current == x; break;
    case 4: holds = current >= x; break;
    case 5: holds = current > x; break;
    default: break;
    }
    return holds ? Next::Children : Next::End;
}

} // namespace run

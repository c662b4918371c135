#pragma once

#include "screen/FindImage.h"
#include "platform/FakeBackend.h"
#include "run/Interpreter.h"
#include "run/RunTree.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace run_fixture {

using model::ModuleType;
using nlohmann::ordered_json;

// Builds run trees by hand: modules with a title, a type and option values; ids are given
// in pre-order by number().
struct TreeBuilder
{
    run::RunTree tree;

    run::RunModule &root(const QString &title, std::optional<ModuleType> type, ordered_json values = ordered_json::object())
    {
        tree.root = make(title, type, std::move(values));
        return *tree.root;
    }
    static run::RunModule &add(run::RunModule &parent, const QString &title, std::optional<ModuleType> type,
                               ordered_json values = ordered_json::object())
    {
        return parent.add_child(make(title, type, std::move(values)));
    }
    void variable(const std::string &name, double value) { tree.variables[name] = {{"name", name}, {"default", value}}; }
    // Ids in pre-order from 0, as the canvas numbers its modules.
    void number()
    {
        int next = 0;
        std::function<void(run::RunModule &)> visit = [&](run::RunModule &module) {
            module.id = next++;
            for (auto &child : module.children)
                visit(*child);
        };
        visit(*tree.root);
    }

private:
    static std::unique_ptr<run::RunModule> make(const QString &title, std::optional<ModuleType> type,
                                                ordered_json values)
    {
        auto module = std::make_unique<run::RunModule>();
        module->title = title;
        module->type = type;
        module->values = std::move(values);
        return module;
    }
};

// The recording backend with a test's hooks into each typed character, called after the
// character's key came up, and into each wait.
struct HookedBackend : platform::FakeBackend
{
    std::function<void(char32_t)> on_char;
    // Called with the length of each wait once the virtual clock has gone past it.
    std::function<void(double)> on_pause;

    void tap_char(char32_t ch, platform::Modifiers held) override
    {
        FakeBackend::tap_char(ch, held);
        if (on_char)
            on_char(ch);
    }
    void pause(double seconds) override
    {
        FakeBackend::pause(seconds);
        if (on_pause)
            on_pause(seconds);
    }
    // Called after each notch of the wheel.
    std::function<void()> on_scroll;
    void scroll(int dx, int dy) override
    {
        FakeBackend::scroll(dx, dy);
        if (on_scroll)
            on_scroll();
    }

    // A user who flicks the pointer into the fail-safe corner and out again: the next look
    // at the pointer finds it at (0, 0), every later one where it was.
    void flick_to_corner()
    {
        flicked_from_ = FakeBackend::pointer_position();
        set_pointer({0, 0});
        flicked_ = true;
    }
    platform::PointF pointer_position() override
    {
        const platform::PointF position = FakeBackend::pointer_position();
        if (flicked_) {
            flicked_ = false;
            set_pointer(flicked_from_);
        }
        return position;
    }

private:
    bool flicked_ = false;
    platform::PointF flicked_from_;
};

// A run on the recording backend: virtual time, every progress text kept.
struct RunBench : ::testing::Test
{
    std::shared_ptr<HookedBackend> backend = std::make_shared<HookedBackend>();
    std::unique_ptr<FindImage> finder;
    TreeBuilder model;
    QStringList messages;
    // Called with each progress text as it is sent (a test's hook into the run).
    std::function<void(const QString &)> on_message;
    // Scripted search results; unset: the finder searches the fake screen.
    std::function<std::vector<FindImage::Entry>(const QString &, double)> search;

    void SetUp() override
    {
        finder = std::make_unique<FindImage>(backend);
        finder->set_capture_pause([](double) { return 0.0; });
        // Away from the fail-safe corner.
        backend->set_pointer({500, 500});
    }

    run::RunOutcome run_from(run::RunModule &start)
    {
        run::RunServices services;
        services.finder = finder.get();
        services.clock = backend;
        services.send_message = [this](const QString &text) {
            messages.append(text);
            if (on_message)
                on_message(text);
        };
        services.search = search;
        return run::Interpreter(model.tree, services).run(start);
    }
    run::RunOutcome run_model()
    {
        model.number();
        return run_from(*model.tree.root);
    }

    // The titles of the modules that started, in order (Sleep modules send no start line).
    QStringList starts() const
    {
        QStringList titles;
        for (const QString &text : messages) {
            if (text.endsWith(QStringLiteral("\nRunning...\n")))
                titles.append(text.section(QStringLiteral("[ID="), 0, 0));
        }
        return titles;
    }
    QStringList starts_after_root() const { return starts().mid(1); }

    // True when no module of the tree keeps a stop flag or a rerun request.
    bool no_flag_left() const
    {
        std::function<bool(const run::RunModule &)> clean = [&](const run::RunModule &module) {
            if (module.stop_running || module.force_rerun)
                return false;
            for (const auto &child : module.children) {
                if (!clean(*child))
                    return false;
            }
            return true;
        };
        return clean(*model.tree.root);
    }
};

} // namespace run_fixture

#pragma once

#include "OptionsFixture.h"

#include "screen/FindImage.h"
#include "platform/FakeBackend.h"

#include <QApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace module_options {

using options_fixture::Placed;
using options_fixture::shows;

// Hands each modal widget that opens while it lives to `handle` (polling, so that it also
// sees a box that opens after another one). Owned by the test: nothing outlives it.
struct ModalWatch
{
    explicit ModalWatch(std::function<void(QWidget *)> handle)
    {
        QObject::connect(&timer, &QTimer::timeout, [handle] {
            if (QWidget *modal = QApplication::activeModalWidget())
                handle(modal);
        });
        timer.start(5);
    }
    QTimer timer;
};

// The Models tab with a new model made by hand (its root's panels built), over a recording
// backend: the screen search captures the picture the test gives it.
struct ModuleOptions : options_fixture::OptionsCanvas
{
    std::shared_ptr<platform::FakeBackend> backend = std::make_shared<platform::FakeBackend>();
    std::shared_ptr<FindImage> finder;

    void SetUp() override
    {
        // A new canvas, whose screen search takes the recording backend.
        platform::set_shared_backend(backend);
        tab = tree_helpers::fresh_tab();
        root = tree_helpers::root_of(tab);
        finder = root.window->img_finder;
        ASSERT_NE(finder, nullptr);
    }
    void TearDown() override { platform::set_shared_backend(nullptr); }

    // The named widget; an Options box is built (hidden) as its first showing builds it.
    template <class T> static T *widget(const Placed &placed, const char *name)
    {
        if (placed.window->named_widget(QString::fromUtf8(name)) == nullptr)
            placed.window->init_current_options_box();
        T *found = placed.window->named_widget_as<T>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

} // namespace module_options

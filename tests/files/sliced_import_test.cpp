/*
 * Checks that loading a wide record tree through sliced hooks lets the event loop run during the
 * build and still yields the complete tree. One record is loaded into a fresh root for each table
 * row, while a zero-interval timer and the hooks' own turn count both report whether the loop ran.
 */
#include "gui/canvas/SlicedImportHooks.h"
#include "model/Node.h"
#include "model/RecordExport.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A root record with `count` children of the type with the fewest values.
nlohmann::ordered_json wide_model(const Node &template_root, int count)
{
    nlohmann::ordered_json record = model::export_node(template_root).value();
    Node scratch;
    const nlohmann::ordered_json child = model::export_node(model::make_child_node(scratch, {})).value();
    for (int i = 0; i < count; ++i)
        record["children"].push_back(child);
    return record;
}

TEST(SlicedImport, BuildsTheWholeTreeWhileTheEventLoopTurns)
{
    Node empty_root;
    const nlohmann::ordered_json record = wide_model(empty_root, 300);
    struct Row {
        const char *name;
        int slice_ms;
        bool turns;
    };
    // A slice of 0 ms must give the loop turns; an hour does not run out over 300 small records,
    // so there both counters must stay at zero.
    const Row rows[] = {
        {"every module is a slice", 0, true},
        {"a slice longer than the import", 3600 * 1000, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A timer that fires on every turn of the event loop.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(0);

        Node root;
        model::ImportHooks plain;
        SlicedImportHooks sliced(plain, row.slice_ms);
        const auto loaded = model::load_node(root, record, {}, sliced);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        EXPECT_EQ(root.children.size(), 300u);
        EXPECT_EQ(sliced.turns() > 0, row.turns);
        EXPECT_EQ(ticks > 0, row.turns) << "the loop turned while the tree was built";
        // The root and its 300 children make 301, so no record was lost or built twice between
        // slices.
        EXPECT_EQ(model::count_records(model::export_node(root).value()), 301);
    }
}

} // namespace

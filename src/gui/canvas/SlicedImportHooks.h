#pragma once

#include "model/RecordImport.h"

#include <QElapsedTimer>

// Builds a large model in slices: passes every request on to the hooks that show the
// tree, and between modules lets the GUI thread's event loop turn (without user input,
// which could reach the half-built model) once a slice's time is up, so that the window
// keeps painting and answering while thousands of modules are made.
class SlicedImportHooks : public model::ImportHooks
{
public:
    // `slice_ms`: the longest stretch of building between two turns of the event loop.
    explicit SlicedImportHooks(model::ImportHooks &shown, int slice_ms = 20);

    Node &add_child(Node &parent, const model::NewChild &how) override;
    void delete_child(Node &child) override;
    void record_loaded(Node &node) override;

    // How often the event loop was let turn.
    int turns() const { return turns_; }

private:
    void turn_when_due();

    model::ImportHooks &shown_;
    const int slice_ms_;
    QElapsedTimer since_turn_;
    int turns_ = 0;
};

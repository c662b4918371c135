/*
 * Wraps another set of import hooks and, before adding a child and after a record is loaded, runs
 * the event loop if the slice is used up.
 */
#include "gui/canvas/SlicedImportHooks.h"

#include <QCoreApplication>

SlicedImportHooks::SlicedImportHooks(model::ImportHooks &shown, int slice_ms) : shown_(shown), slice_ms_(slice_ms)
{
    since_turn_.start();
}

Node &SlicedImportHooks::add_child(Node &parent, const model::NewChild &how)
{
    turn_when_due();
    return shown_.add_child(parent, how);
}

void SlicedImportHooks::delete_child(Node &child)
{
    shown_.delete_child(child);
}

void SlicedImportHooks::record_loaded(Node &node)
{
    shown_.record_loaded(node);
    turn_when_due();
}

void SlicedImportHooks::turn_when_due()
{
    if (since_turn_.elapsed() < slice_ms_)
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ++turns_;
    // Restarted after the events, so the time they took does not shorten the next slice.
    since_turn_.restart();
}

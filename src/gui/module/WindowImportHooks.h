#pragma once

#include "model/RecordImport.h"

// What a record import asks of the canvas: a child is made with ModuleWindow::add_child
// (the one factory), a child goes with its window, and a module whose record was loaded
// shows it. Nodes without a window are left to the model's defaults.
class WindowImportHooks : public model::ImportHooks
{
public:
    Node &add_child(Node &parent, const model::NewChild &how) override;
    void delete_child(Node &child) override;
    void record_loaded(Node &node) override;
};

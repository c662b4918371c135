#pragma once

#include <QWidget>

// The Models tab. One instance per process; it builds its buttons and canvas the first
// time its tab is shown.
class BotModules : public QWidget
{
    Q_OBJECT
public:
    // The single instance, made on first call.
    static BotModules *instance();

    // Builds the page on its first call; later calls do nothing.
    void init_ui();
    // True when the model has unsaved changes.
    bool is_dirty() const;

private:
    BotModules();
    bool ui_built_ = false;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class CQDialog;
class DialogsTransparentOverlay;
class QPushButton;
class QWidget;
class RunWorker;
namespace platform {
class CloseRequestFilter;
}

// The busy overlay: a translucent cover over a widget plus a small modal dialog with a
// title, a message and one button. It optionally starts a worker thread and closes when
// that thread reports its result, or when its owner or its button closes it. Return,
// Enter and space press its button as any dialog's, unless the owner refuses keys (a run
// does); Escape never closes it, nor does a window manager's close request, unless the
// owner lets the close box press the button (a run does).
//
// The owner keeps its Loader and replaces it for the next use; a Loader that goes away
// deletes its dialog and a cover still up. It never owns or destroys the thread.
class Loader
{
public:
    // Shows nothing yet. With `block_only_canvas` the cover goes over the canvas of
    // `parent_widget` (its graphics view), else over `parent_widget` itself.
    Loader(QWidget *parent_widget, const QString &title,
           std::function<void()> cancel_function = {}, RunWorker *thread = nullptr,
           QSize size = QSize(200, 100), QColor color = QColor(0, 0, 0, 128),
           bool block_only_canvas = true, bool bind_result_event = true);
    ~Loader();
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    // No key presses the button any more: it takes no focus, is never the dialog's default
    // and answers the pointer only. A run refuses keys, since it types into whatever window
    // has the keyboard, this dialog included. Holds for a button already shown too.
    void refuse_keys();
    // A click on the close box that a window manager draws on the dialog's frame presses
    // the button. Close keys (Alt+F4), which the window manager turns into the same
    // request, still close nothing, nor does a close asked for with the pointer elsewhere.
    // Called before display_loader.
    void close_box_presses_button();

    // Shows the cover and the dialog, then starts the thread, if any, with its result
    // bound to closing the overlay. Returns without waiting for the dialog. An empty
    // `button_title`: the dialog has no button.
    void display_loader(const QString &button_title = QStringLiteral("Cancel"));
    // The next three need the dialog, so they come after display_loader.
    void modify_dialog_desc(const QString &title);
    void modify_button_title(const QString &title);
    void modify_dialog_title(const QString &title);
    // The button: calls `cancel_function` when there is one (the overlay stays), else
    // closes the overlay.
    void on_cancel_button_clicked();
    // Closes the dialog and the cover. A second call changes nothing.
    void handle_run_result();
    // The thread is not to be started: display_loader, still showing the overlay, then
    // leaves it as it is.
    void drop_thread();

    // The canvas that a Loader with `block_only_canvas` covers: the graphics view that is
    // a direct child of `parent_widget`, or `parent_widget` itself when it has none.
    static QWidget *canvas_of(QWidget *parent_widget);

    QPointer<QWidget> parent_widget;
    bool bind_result_event = true;
    QPointer<QWidget> widget_to_block;
    QString title;
    std::function<void()> cancel_function;
    QSize size;
    QColor color;
    QPointer<RunWorker> thread;

    QPointer<DialogsTransparentOverlay> transparent_overlay;
    QPointer<CQDialog> dialog;
    QPointer<QPushButton> cancel_button;
    QPointer<RunWorker> run_thread;

private:
    // Makes the button take the keys, or refuse them, as keys_refused_ says.
    void apply_key_policy();
    // Lets a click on the dialog's close box press the button.
    void watch_close_box();

    bool keys_refused_ = false;
    bool close_box_presses_button_ = false;
    // Sees the window manager's close requests for the dialog, and the keys before them.
    std::unique_ptr<platform::CloseRequestFilter> close_requests_;
    // Receives the button's and the thread's signals; the connections end with the Loader.
    QObject receiver_;
};

#include "gui/widgets/Loader.h"

#include "Common.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/widgets/RunSignals.h"
#include "gui/widgets/RunWorker.h"
#include "platform/CloseRequestFilter.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

Loader::Loader(QWidget *parent_widget_, const QString &title_,
               std::function<void()> cancel_function_, RunWorker *thread_, QSize size_,
               QColor color_, bool block_only_canvas, bool bind_result_event_)
{
    parent_widget = parent_widget_;
    bind_result_event = bind_result_event_;
    widget_to_block = block_only_canvas ? canvas_of(parent_widget_) : parent_widget_;
    title = title_;
    cancel_function = std::move(cancel_function_);
    size = size_;
    color = color_;
    thread = thread_;
}

Loader::~Loader()
{
    if (dialog) {
        dialog->close_from_cancel = true;
        dialog->close();
        dialog->deleteLater();
    }
    if (transparent_overlay) {
        transparent_overlay->close();
        transparent_overlay->deleteLater();
    }
}

QWidget *Loader::canvas_of(QWidget *parent_widget)
{
    if (!parent_widget)
        return nullptr;
    if (auto *view = parent_widget->findChild<QGraphicsView *>(QString(), Qt::FindDirectChildrenOnly))
        return view;
    return parent_widget;
}

void Loader::display_loader(const QString &button_title)
{
    if (dialog || !widget_to_block)
        return;

    transparent_overlay = new DialogsTransparentOverlay(widget_to_block, color);
    transparent_overlay->setGeometry(widget_to_block->rect());
    transparent_overlay->show();

    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (!widget_to_block)
        return;

    dialog = new CQDialog(widget_to_block, title);
    dialog->setWindowTitle(title);
    dialog->resize(size);
    dialog->setModal(true);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (close_box_presses_button_)
        watch_close_box();
    dialog->show();

    if (!button_title.isEmpty()) {
        cancel_button = new QPushButton(button_title, dialog);
        apply_key_policy();
        QObject::connect(cancel_button, &QPushButton::clicked, &receiver_,
                         [this] { guarded_call("busy overlay button", [this] { on_cancel_button_clicked(); }); });
        dialog->layout->addWidget(cancel_button);
    }

    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    if (thread) {
        run_thread = thread;
        if (bind_result_event)
            QObject::connect(run_thread->run_signals, &RunSignals::result, &receiver_,
                             [this] { handle_run_result(); });
        run_thread->start();
    }
}

void Loader::refuse_keys()
{
    keys_refused_ = true;
    apply_key_policy();
}

void Loader::close_box_presses_button()
{
    close_box_presses_button_ = true;
}

void Loader::watch_close_box()
{
    // The dialog asks for no close box, yet a window manager may draw one anyway (openbox
    // does), and a user reads it as the button. The window manager sends the same request
    // for the dialog's close keys (Alt+F4), which whatever types into the dialog may press,
    // a run's own keys included: a key's request is made while its modifier is down in the
    // dialog (the request carries the time it was made), and the pointer then lies anywhere.
    // A click's is made with no key down, and the pointer is still on the close box, on the
    // dialog's frame. Any other request goes on to the dialog, which refuses it.
    close_requests_ = std::make_unique<platform::CloseRequestFilter>([this](std::uintptr_t window) {
        if (!dialog || !dialog->isVisible() || window != dialog->internalWinId())
            return false;
        if (close_requests_->keys_held() || !close_requests_->pointer_on_frame_of(window))
            return false;
        guarded_call("busy overlay close box", [this] { on_cancel_button_clicked(); });
        return true;
    });
    QCoreApplication::instance()->installNativeEventFilter(close_requests_.get());
}

void Loader::apply_key_policy()
{
    if (!cancel_button)
        return;
    if (keys_refused_) {
        cancel_button->clearFocus();
        cancel_button->setFocusPolicy(Qt::NoFocus);
        cancel_button->setAutoDefault(false);
        cancel_button->setDefault(false);
        return;
    }
    // The dialog's only control: it has the focus as soon as the dialog has the keyboard,
    // and Return presses it from anywhere in the dialog.
    cancel_button->setFocusPolicy(Qt::StrongFocus);
    cancel_button->setAutoDefault(true);
    cancel_button->setDefault(true);
    cancel_button->setFocus();
}

void Loader::drop_thread()
{
    thread = nullptr;
}

void Loader::modify_dialog_desc(const QString &title_)
{
    if (dialog)
        dialog->set_message(title_);
}

void Loader::modify_button_title(const QString &title_)
{
    if (cancel_button)
        cancel_button->setText(title_);
}

void Loader::modify_dialog_title(const QString &title_)
{
    title = title_;
    if (dialog)
        dialog->setWindowTitle(title_);
}

void Loader::on_cancel_button_clicked()
{
    if (Common::debug_enabled())
        std::cout << "Cancel button clicked inside Loader class" << std::endl;
    if (cancel_function) {
        // A run's overlay stays until the run's result arrives.
        cancel_function();
        return;
    }
    handle_run_result();
}

void Loader::handle_run_result()
{
    if (Common::debug_enabled())
        std::cout << (thread ? "Thread finished" : "handle_run_result (Non thread finish -> task canceled)")
                  << std::endl;
    close_dialog_and_cover(dialog, transparent_overlay);
}

#include "gui/canvas/EmbeddedBackingStore.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

EmbeddedBackingStore::EmbeddedBackingStore(QWidget *window)
    : QObject(window)
{
}

void EmbeddedBackingStore::install(QWidget *window)
{
    window->installEventFilter(new EmbeddedBackingStore(window));
}

bool EmbeddedBackingStore::eventFilter(QObject *watched, QEvent *event)
{
    if (forwarding || event->type() != QEvent::UpdateRequest)
        return false;
    auto *window = qobject_cast<QWidget *>(watched);
    if (window == nullptr || window->graphicsProxyWidget() == nullptr ||
        !window->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    // The window's own handling tells the proxy what to redraw (sizing the store first);
    // the store is emptied right after, as nothing is ever drawn from it.
    // The filter is a child of the window: both go if the window is deleted meanwhile.
    const QPointer<QWidget> alive(window);
    forwarding = true;
    QCoreApplication::sendEvent(window, event);
    if (alive.isNull())
        return true;
    forwarding = false;
    // One pixel: an empty size is not one every platform's store takes.
    const QSize least(1, 1);
    if (QBackingStore *store = window->backingStore(); store != nullptr && store->size() != least)
        store->resize(least);
    return true;
}

#pragma once

#include <QObject>

class QWidget;

// A window shown on the canvas through a graphics proxy is drawn by its proxy straight into
// the canvas; its own backing store is never shown. Qt still sizes that store to the whole
// window at every repaint it schedules (the repaint is what tells the proxy which part to
// redraw), which costs a full-size image per window for as long as the window lives.
//
// Installed on such a window, this filter lets each scheduled repaint run as usual and
// then gives the store back its memory (resized to one pixel). A window that is not in a
// proxy, or is shown on screen, keeps its store.
class EmbeddedBackingStore : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on `window`; it lives as long as the window.
    static void install(QWidget *window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EmbeddedBackingStore(QWidget *window);
    // True while the filter hands a repaint on to the window itself.
    bool forwarding = false;
};

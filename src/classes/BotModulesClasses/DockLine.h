#pragma once

#include <QGraphicsPathItem>
#include <QPointer>

class CGraphicsProxyWidget;

// The connector curve from a parent module window's bottom centre to a child's top centre.
// It is a separate scene item: it does not follow the windows by itself, its owner calls
// update_position after every move or resize of either window.
class DockLine : public QGraphicsPathItem
{
public:
    DockLine(CGraphicsProxyWidget *source_proxy, CGraphicsProxyWidget *dest_proxy,
             QGraphicsItem *parent = nullptr);

    // Recomputes the path from the current geometry of both windows. When either window or
    // proxy is gone the line keeps the path it had. Never throws.
    void update_position();

    QPointer<CGraphicsProxyWidget> source_proxy;
    QPointer<CGraphicsProxyWidget> dest_proxy;
};

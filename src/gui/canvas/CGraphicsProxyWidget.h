#pragma once

#include <QGraphicsProxyWidget>
#include <QImage>
#include <QRegion>
#include <cstddef>

// The scene item that shows one module window on the canvas. While a mouse button pressed
// on it is held it cannot move to a negative x or y; on release an item sitting at a
// negative coordinate is put back on the axis. Positions set by code while no button is
// held are taken as given. Every move is written to the module's record. The window's open
// popups stand above every window of the canvas (CanvasPopup).
//
// Windows pile up on the canvas (siblings stand a few units apart): a proxy paints only the
// part of its window that no opaque window above it covers, so that a pile costs what shows
// of it.
//
// While a window of the scene is dragged, a proxy keeps the pixels it painted (only what
// shows of its window, within the view) and paints them again as long as its window has
// not changed and shows no more than that: a dragged pile of windows moves without
// rendering every window again at each step. What the proxies keep is capped by the size
// of the scene's views and stays for the next drag; a window that changes, resizes or goes
// drops its own.
class CGraphicsProxyWidget : public QGraphicsProxyWidget
{
    Q_OBJECT
public:
    explicit CGraphicsProxyWidget(QGraphicsItem *parent = nullptr, Qt::WindowFlags wFlags = {});
    ~CGraphicsProxyWidget() override;

    // True from a mouse press delivered to this item until the next release delivered to it.
    bool dragging = false;

    // Marks a window that paints every pixel of its rectangle, whatever its style sheet
    // does with its background: the canvas does not paint what such a window covers.
    static void mark_opaque(QWidget *window);
    // The whole rectangle when the window paints every pixel of it (marked, auto-filled or
    // opaquely painted); empty otherwise.
    QPainterPath opaqueArea() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Marks the start (true) or the end (false) of a drag of windows on `scene`.
    static void set_drag_in_progress(const QGraphicsScene *scene, bool in_progress);
    // The scene's rectangle (what its views scroll over) reaches as far as the windows of
    // the current model have stood: it grows with them, once the event loop turns, and
    // starts again at the origin with each model (what Qt's own rectangle never does: it
    // keeps every place any item ever had). Called when `scene` is emptied for a model.
    static void restart_scene_rect(QGraphicsScene *scene);
    // True while the proxy holds pixels of its window.
    bool holds_painting() const { return !kept.pixels.isNull(); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    // Takes the proxy out of the stacking list of the scene it was listed in.
    void leave_stacking();
    // Has the scene's rectangle grow to hold this window where it stands now.
    void reach_scene_rect();
    // What of the window shows, in item coordinates: the part of `area` that no opaque
    // window above covers.
    QRegion uncovered(const QRect &area) const;
    // Paints `visible` (item coordinates) from the kept pixels, first keeping the pixels of
    // `shown` when the kept ones do not hold all of `visible`. False when the painter's
    // transform is more than a whole-pixel translation (nothing is painted then).
    bool paint_kept(QPainter *painter, const QRegion &shown, const QRegion &visible);
    void drop_painting();
    QGraphicsScene *stacking_scene = nullptr;
    // True once kept pixels were drawn for this window in the drag in progress.
    bool drawn_from_kept = false;

public:
    // The pixels a proxy keeps: `region` of its window, in item coordinates, drawn in
    // `pixels` from the top-left of the region's bounding rectangle.
    struct KeptPainting
    {
        QImage pixels;
        QRegion region;
        QPoint origin;
        qreal pixel_ratio = 1;
        std::size_t bytes = 0;
    };

private:
    KeptPainting kept;
    friend class KeptPaintings;
};

#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class CQDialog;

// A translucent cover laid over a widget while a dialog belongs to it. It fills its whole
// rectangle with `color` (rounded by `border_radius` when that is not 0) and, as an
// ordinary child widget, takes the mouse input over the area it covers. Its user sets its
// geometry and shows it; from then on, whenever the covered widget (its parent) changes
// size, the cover takes the parent's whole rectangle, so that no part of a grown window
// is left uncovered.
class DialogsTransparentOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit DialogsTransparentOverlay(QWidget *parent = nullptr,
                                       const QColor &color = QColor(0, 0, 0, 128),
                                       int border_radius = 0);

    QColor color;
    int border_radius = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Follows the parent's resizes.
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Closes a dialog that only code closes and takes down the cover laid for it: the cover is
// deleted after the current event and `cover` cleared. Either may be none.
void close_dialog_and_cover(CQDialog *dialog, QPointer<DialogsTransparentOverlay> &cover);

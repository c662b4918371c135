#include "gui/widgets/ClickableLabel.h"

#include "gui/widgets/CustomTooltip.h"

#include <QFontMetrics>
#include <QMouseEvent>

ClickableLabel::ClickableLabel(QWidget *parent, Qt::WindowFlags f) : QLabel(parent, f) { init(); }

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent, Qt::WindowFlags f)
    : QLabel(text, parent, f)
{
    init();
}

void ClickableLabel::init()
{
    // Titles come from model files: show them as typed, never as markup.
    setTextFormat(Qt::PlainText);
    // The tooltip is a window of its own; this label owns it.
    tooltip = new CustomTooltip(nullptr);
}

ClickableLabel::~ClickableLabel() { delete tooltip; }

void ClickableLabel::setText(const QString &text)
{
    full_text = text;
    if (!is_editing)
        update_text();
}

QString ClickableLabel::elided_text() const
{
    return QFontMetrics(font()).elidedText(full_text, Qt::ElideRight, width());
}

void ClickableLabel::update_text() { QLabel::setText(elided_text()); }

bool ClickableLabel::isTextElided() const { return elided_text() != full_text; }

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!is_clickable || event->button() != Qt::LeftButton)
        return;
    // The whole text must be on display before the owner copies it into its editor.
    is_editing = true;
    QLabel::setText(full_text);
    emit doubleClicked();
}

void ClickableLabel::resizeEvent(QResizeEvent *)
{
    if (!is_editing)
        update_text();
}

void ClickableLabel::enterEvent(QEnterEvent *)
{
    if (!is_clickable || !isTextElided())
        return;
    tooltip->setText(full_text);
    tooltip->move(mapToGlobal(QPoint(width() - 1, height() - 1)));
    tooltip->show();
}

void ClickableLabel::leaveEvent(QEvent *)
{
    if (is_clickable)
        tooltip->hide();
}

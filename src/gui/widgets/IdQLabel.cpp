/*
 * Forces plain text, so that markup characters in an id show as typed, and emits only once the
 * label holds the text.
 */
#include "gui/widgets/IdQLabel.h"

IdQLabel::IdQLabel(QWidget *parent, Qt::WindowFlags f) : QLabel(parent, f)
{
    setTextFormat(Qt::PlainText);
}

IdQLabel::IdQLabel(const QString &text, QWidget *parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
    setTextFormat(Qt::PlainText);
    QLabel::setText(text);
}

void IdQLabel::setText(const QString &text)
{
    QLabel::setText(text);
    emit textChanged(text);
}

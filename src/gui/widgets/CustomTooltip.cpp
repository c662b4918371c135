#include "gui/widgets/CustomTooltip.h"

#include <QLabel>
#include <QVBoxLayout>

CustomTooltip::CustomTooltip(QWidget *parent) : QWidget(parent)
{
    label = new QLabel(this);
    // Titles come from model files: never interpret them as markup.
    label->setTextFormat(Qt::PlainText);
    auto *box = new QVBoxLayout(this);
    box->addWidget(label);
    setWindowFlags(Qt::ToolTip);
}

void CustomTooltip::setText(const QString &text) { label->setText(text); }

#pragma once

#include <QWidget>

class QLabel;

// A small frameless tool-tip window that shows one text. Its look comes from the
// application style sheet; its size from its layout.
class CustomTooltip : public QWidget
{
    Q_OBJECT
public:
    explicit CustomTooltip(QWidget *parent = nullptr);

    // Shows `text` (as plain text) in the tooltip's label.
    void setText(const QString &text);

    QLabel *label = nullptr;
};

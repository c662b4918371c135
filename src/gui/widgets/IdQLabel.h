#pragma once

#include <QLabel>

// The label of a module's id. Every call of its setText announces the text with
// `textChanged`, also when the text does not change; a text given at construction emits
// nothing. Always call setText through this class.
class IdQLabel : public QLabel
{
    Q_OBJECT
public:
    explicit IdQLabel(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    explicit IdQLabel(const QString &text, QWidget *parent = nullptr, Qt::WindowFlags f = {});

    void setText(const QString &text);

signals:
    void textChanged(const QString &text);
};

#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The signals of a model run: its progress texts and its end.
class RunSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The end of the run; the run always sends an empty record.
    void result(const QVariantMap &record);
    // One progress text of the run.
    void update_msg(const QString &msg);
};

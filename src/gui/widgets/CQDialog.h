#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QVBoxLayout;

// A dialog that only code closes: every close request is refused until
// `close_from_cancel` is set, and Escape never closes it. Users add their own widgets to
// `layout`, below the message label.
class CQDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CQDialog(QWidget *parent = nullptr, const QString &msg = QString());

    // Shows `new_msg` in the label; `msg` keeps the text the dialog was made with.
    void set_message(const QString &new_msg);
    // Escape and every other reject do nothing.
    void reject() override;

    QString msg;
    bool close_from_cancel = false;
    QLabel *label = nullptr;
    QVBoxLayout *layout = nullptr;
    // Called on every close request, accepted or not.
    std::function<void()> close_callback;

protected:
    void closeEvent(QCloseEvent *event) override;
};

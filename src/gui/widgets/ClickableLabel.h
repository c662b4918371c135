#pragma once

#include <QLabel>

class CustomTooltip;

// A label that keeps a whole text in `full_text` but shows it cut at the right with an
// ellipsis to its own width, shows the whole text in a tooltip while the pointer is over a
// cut label, and turns a left double-click into an editing mode announced by
// `doubleClicked`. The owner ends the editing mode: it clears `is_editing` and calls
// `update_text`.
//
// Always call setText through this class: the base QLabel::setText shows a text without
// recording it.
class ClickableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    explicit ClickableLabel(const QString &text, QWidget *parent = nullptr,
                            Qt::WindowFlags f = {});
    ~ClickableLabel() override;

    // Records `text` as the whole text and, unless editing, shows its cut form.
    void setText(const QString &text);
    // Shows the cut form of `full_text` for the current width.
    void update_text();
    // True when the cut form of `full_text` differs from `full_text`.
    bool isTextElided() const;

    QString full_text;
    bool is_editing = false;
    bool is_clickable = true;
    CustomTooltip *tooltip = nullptr;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void init();
    QString elided_text() const;
};

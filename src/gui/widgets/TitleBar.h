#pragma once

#include <QWidget>
#include <functional>

class ClickableLabel;
class QLineEdit;
class Node;

// A module window's editable title: an elided label that turns into a one-line text field
// on a left double-click while `editable` is true. A finished edit shows the new title and
// stores it in the module's node.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr, Node *node = nullptr);

    // Writes an edited title into a node's record. The tree installs it once; while
    // none is installed, edits change only what the title bar shows.
    static inline std::function<void(Node *node, const QString &title)> store_node_title;

    ClickableLabel *title_label = nullptr;
    // The editor, made when the title is first edited.
    QLineEdit *title_edit = nullptr;
    Node *node = nullptr;
    bool editable = true;

    // True while the editor shows.
    bool editor_shown() const;

public slots:
    // Opens the editor (double-click on the label).
    void make_editable();
    // Closes the editor and applies its text (Return, Enter or focus loss).
    void finish_editing();
};

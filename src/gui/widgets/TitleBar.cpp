#include "gui/widgets/TitleBar.h"

#include "gui/widgets/ClickableLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>

TitleBar::TitleBar(QWidget *parent, Node *node_) : QWidget(parent)
{
    title_label = new ClickableLabel(QStringLiteral("Node.id"), this);
    title_label->setFixedWidth(120);
    node = node_;
    auto *row = new QHBoxLayout(this);
    row->addWidget(title_label);
    connect(title_label, &ClickableLabel::doubleClicked, this, &TitleBar::make_editable);
    editable = true;
}

bool TitleBar::editor_shown() const
{
    return title_edit != nullptr && !title_edit->isHidden();
}

void TitleBar::make_editable()
{
    if (!editable) {
        // The double-click has put the label into its editing state; with no editor to
        // finish, leave that state at once so that later titles are shown.
        title_label->is_editing = false;
        title_label->update_text();
        return;
    }
    if (title_edit == nullptr) {
        // Made the first time it is needed, after the label: most titles are never edited.
        title_edit = new QLineEdit(this);
        layout()->addWidget(title_edit);
        connect(title_edit, &QLineEdit::editingFinished, this, &TitleBar::finish_editing);
    }
    title_label->hide();
    title_edit->show();
    title_edit->setText(title_label->text());
    title_edit->selectAll();
    title_edit->setFocus();
}

void TitleBar::finish_editing()
{
    if (!editable || title_edit == nullptr)
        return;
    const QString title = title_edit->text();
    title_edit->hide();
    title_label->show();
    title_label->setText(title);
    title_label->is_editing = false;
    title_label->update_text();
    if (node && store_node_title)
        store_node_title(node, title);
}

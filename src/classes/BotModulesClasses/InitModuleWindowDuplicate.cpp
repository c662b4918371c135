#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *add_action_button(InitModuleWindow &window, QVBoxLayout *layout, const QString &name,
                               const QString &text)
{
    auto *button = new QPushButton(text);
    button->setVisible(true);
    layout->addWidget(button, 0, Qt::AlignTop);
    window.add_named_widget(name, button);
    return button;
}

} // namespace

void InitModuleWindow::init_duplicate_buttons(QVBoxLayout *layout)
{
    add_action_button(*this, layout, QStringLiteral("duplicate_button"), QStringLiteral("Duplicate"));
    layout->addSpacing(5);
    add_action_button(*this, layout, QStringLiteral("duplicate_rec_button"), QStringLiteral("Duplicate Recursively"));
}

void InitModuleWindow::init_change_position_button(QVBoxLayout *layout)
{
    add_action_button(*this, layout, QStringLiteral("change_position_button"), QStringLiteral("Change Parent"));
}

/*
 * Builds the type row and adapts the window to the chosen type. A change in the combo box runs
 * update_type_manually and then update_type, which switches the visible rows, sets the title,
 * refits the height and stores it. Visibility works by widget name through the tables, so rows
 * that are not built yet are passed over. The title bar must exist before update_type runs with a
 * combo box in place.
 */
#include "classes/BotModulesClasses/ClickableLabel.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/GuardedCall.h"
#include "classes/BotModulesClasses/InitModuleWindow.h"
#include "classes/BotModulesClasses/TitleBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void InitModuleWindow::init_type_layout(QVBoxLayout *layout)
{
    if (type_combo != nullptr)
        return;
    type_label = new QLabel(QStringLiteral("Type:"));
    type_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    // A sub-module gets only the first two types. They keep positions 0 and 1, so an index means
    // the same type in both lists.
    const QStringList items = is_dragndrop_sub_module ? type_names.mid(0, 2) : type_names;
    type_combo = new CQComboBox();
    type_combo->addItems(items);
    // Connected after the items are added, because the first item moves the index from -1 to 0 and
    // would run update_type before the widgets below exist.
    connect(type_combo, &QComboBox::currentIndexChanged, this, [this](int type_index) {
        guarded_call("update_type_manually", [this, type_index] { update_type_manually(type_index); });
    });
    add_named_widget(QStringLiteral("type_combo"), type_combo);

    auto *row = new QHBoxLayout();
    row->addWidget(type_label);
    row->addWidget(type_combo);
    layout->addLayout(row);

    load_image_button = new QPushButton(QStringLiteral("Load Image"));
    load_image_button->setObjectName(QStringLiteral("LoadImageButton"));
    load_image_button->hide();
    layout->addWidget(load_image_button, 0, Qt::AlignTop);
    add_named_widget(QStringLiteral("load_image_button"), load_image_button);

    image_container = new QLabel();
    image_container->setObjectName(QStringLiteral("ImageContainer"));
    // Equal minimum and maximum fix the size: with a min_width of 250 the picture area is 190 by
    // 100.
    image_container->setMinimumSize(min_width - 60, 100);
    image_container->setMaximumSize(min_width - 60, 100);
    image_container->hide();
    image_container->setAlignment(Qt::AlignCenter);
    layout->addWidget(image_container, 0, Qt::AlignTop | Qt::AlignHCenter);
    add_named_widget(QStringLiteral("image_container"), image_container);
}

void InitModuleWindow::show_mandatory_widgets()
{
    if (type_combo == nullptr)
        return;
    const QString current = type_combo->currentText();
    // Other types' rows are hidden before the current type's are shown. A row listed under several
    // types would end up hidden in the reverse order.
    for (const auto &[type, names] : visibility_widgets.mandatory) {
        if (type == current)
            continue;
        for (const QString &name : names) {
            if (QWidget *row = named_widget(name))
                row->hide();
        }
    }
    if (const QStringList *names = StaticWidgetsConf::find_list(visibility_widgets.mandatory, current)) {
        for (const QString &name : *names) {
            if (QWidget *row = named_widget(name))
                row->show();
        }
    }
}

void InitModuleWindow::update_type_manually(int type_index)
{
    update_type(type_index, true);
}

void InitModuleWindow::update_type(std::optional<int> index, bool manual)
{
    (void)manual;
    if (type_combo == nullptr)
        return;
    // Index 0 counts as not given and falls back to the combo box. The type text below comes from
    // the combo box too, so it must already hold the new choice when this is called.
    const int type_index = (!index || *index == 0) ? type_combo->currentIndex() : *index;
    const QString type = type_combo->currentText();

    show_mandatory_widgets();

    if (type == QLatin1String("Repeat")) {
        title_bar->title_label->setText(QStringLiteral("Module Repeat"));
        title_bar->editable = false;
    } else if (type == QLatin1String("Drag'n'Drop") || type.toLower() == QLatin1String("variables actions") ||
               !is_dragndrop_sub_module) {
        title_bar->editable = true;
        title_bar->title_label->setText(module_title);
    } else {
        // A sub-module of any other type keeps the title it has, and it cannot be edited.
        title_bar->editable = false;
    }

    // Holds the last choice other than Drag'n'Drop, so picking that type leaves the earlier index
    // available.
    if (type != QLatin1String("Drag'n'Drop"))
        previous_selected_type_index = type_index;

    // Fitted first, so that the stored height is the one for the new type.
    adjustWindowSize();
    original_height = height();
}

bool InitModuleWindow::init_type_widgets()
{
    if (current_type_have_been_init)
        return false;
    current_type_have_been_init = true;
    return true;
}

#include "Common.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "screen/FindImage.h"
#include "gui/pictures/MouseCoords.h"

#include <QPushButton>
#include <QVBoxLayout>

void InitModuleWindow::init_x_y_coordinates(QVBoxLayout *layout)
{
    add_option_row(layout, QStringLiteral("XCoord_container"), QStringLiteral("XCoord_label"), QStringLiteral("X:"),
                   {QStringLiteral("XCoord_spinbox")});
    add_option_row(layout, QStringLiteral("YCoord_container"), QStringLiteral("YCoord_label"), QStringLiteral("Y:"),
                   {QStringLiteral("YCoord_spinbox")});
    init_coord_detection_button(layout);
}

void InitModuleWindow::init_coord_detection_button(QVBoxLayout *layout)
{
    auto *button = new QPushButton(QStringLiteral("Detect Coordinates"));
    layout->addWidget(button);
    add_named_widget(QStringLiteral("coords_button"), button);
    connect(button, &QPushButton::clicked, this,
            [this] { guarded_call("coords_detection", [this] { coords_detection(); }); });
}

void InitModuleWindow::init_coordinates_options()
{
    init_coordinates(add_options_group_box(QStringLiteral("coordinates_options_group_box")));
}

void InitModuleWindow::init_coordinates(QVBoxLayout *layout)
{
    add_click_rows(layout, QStringLiteral("coords_"));
    add_option_row(layout, QStringLiteral("mouse_wheel_container"), QString(), QStringLiteral("Scroll:"),
                   {QStringLiteral("scroll_direction"), QStringLiteral("nb_scroll_spinbox")});
}

void InitModuleWindow::coords_detection()
{
    // The new picker replaces (and so closes) the previous one, whose "nothing picked"
    // reaches the handler below and changes nothing. Connected before the event loop runs
    // again, so the first press always arrives.
    mouse_coords = std::make_unique<MouseCoords>(picker_scale_factor());
    mouse_coords->capture();
    connect(mouse_coords.get(), &MouseCoords::coordinatesCaptured, this, [this](std::optional<QPointF> coordinates) {
        guarded_call("handleCoordinatesCaptured", [this, coordinates] { handleCoordinatesCaptured(coordinates); });
    });
}

void InitModuleWindow::handleCoordinatesCaptured(std::optional<QPointF> coordinates)
{
    if (!coordinates)
        return;
    // The spin boxes take the whole part of each number and hold it within their range.
    set_option_value(QStringLiteral("XCoord_spinbox"), coordinates->x());
    set_option_value(QStringLiteral("YCoord_spinbox"), coordinates->y());
}

std::optional<double> InitModuleWindow::picker_scale_factor() const
{
    // The screen search's copy of the factor, taken once; Common's without a canvas.
    if (img_finder != nullptr)
        return img_finder->SCALE_FACTOR;
    return Common::get_scale_factor();
}

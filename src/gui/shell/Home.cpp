/*
 * Builds a static page in one pass of the constructor: a centred row with logo and name, a
 * width-limited description below it and a disclaimer at the bottom. The two helpers run first,
 * making an outer widget and an inner one, each with its own vertical layout; the content then
 * goes into the inner layout. Labels and the frame are created without a parent and get their
 * owner when their layout is attached to a widget.
 */
#include "gui/shell/Home.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVBoxLayout>

Home::Home(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    setObjectName(QStringLiteral("HomeTab"));

    central_widget = _create_central_widget();
    setCentralWidget(central_widget);
    // central_widget must be set by now: the helper uses it as parent, and the next line adds the
    // result to its layout.
    fullSizeWidget = _create_full_size_widget();
    central_widget->layout()->addWidget(fullSizeWidget);

    // The logo: drawn over the whole square picture, then scaled down smoothly.
    QPixmap logo(logo_original_size);
    // A new pixmap has undefined contents, so it is cleared first; if the SVG cannot be loaded,
    // the logo is then a blank transparent square.
    logo.fill(Qt::transparent);
    // A relative path: the file is looked up in the process's current working directory.
    QSvgRenderer renderer(QStringLiteral("logo.svg"));
    if (renderer.isValid()) {
        QPainter painter(&logo);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(logo_original_size)));
        painter.end();
    }
    // Both sizes are square, so keeping the proportions gives exactly 70x70 from 200x200.
    const QPixmap scaled_logo = logo.scaled(logo_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    auto *logo_label = new QLabel();
    logo_label->setObjectName(QStringLiteral("logoLabel"));
    logo_label->setPixmap(scaled_logo);

    // No text format is set here: QLabel detects the markup by itself and colours just the first
    // letter.
    auto *app_name_label = new QLabel(QStringLiteral("<font color=\"%1\">T</font>avrel").arg(master_hex_color));
    app_name_label->setContentsMargins(20, 0, 0, 0);
    app_name_label->setAlignment(Qt::AlignHCenter);
    app_name_label->setObjectName(QStringLiteral("appNameLabel"));

    auto *description_layout = new QVBoxLayout();

    auto *welcome_label = new QLabel(QStringLiteral("Welcome to Tavrel: Your Automation Powerhouse!"));
    welcome_label->setTextFormat(Qt::RichText);
    welcome_label->setWordWrap(true);
    description_layout->addWidget(welcome_label);

    const QString points[] = {
        QStringLiteral("Craft bots using diverse modules: keyboard, coordinates, and image recognition."),
        QStringLiteral("Seamless, intuitive, and designed for efficiency."),
    };
    for (const QString &point : points) {
        auto *point_layout = new QHBoxLayout();
        point_layout->setContentsMargins(30, 0, 0, 0);
        auto *icon_label = new QLabel(QStringLiteral("-"));
        point_layout->addWidget(icon_label, 0, Qt::AlignLeft);
        point_layout->addSpacing(10);
        auto *text_label = new QLabel(point);
        text_label->setWordWrap(true);
        // Stretch 1 against the dash's 0 gives the text the remaining width, in which it wraps.
        point_layout->addWidget(text_label, 1);
        description_layout->addLayout(point_layout);
    }

    auto *reminder_label = new QLabel(
        QStringLiteral("<br>            <font color=\"%1\">Reminder:</font> To instantly stop any running model, "
                       "simply move your cursor to the top-left corner of the screen.<br>        ")
            .arg(master_hex_color));
    // As rich text, the runs of spaces around the message collapse, while the <br> tags still add
    // line breaks.
    reminder_label->setTextFormat(Qt::RichText);
    reminder_label->setWordWrap(true);
    description_layout->addWidget(reminder_label);
    description_layout->setContentsMargins(0, 100, 0, 0);

    auto *disclaimer_label = new QLabel(QStringLiteral(
        "Disclaimer: This software is provided \"as is\", without warranty of any kind, express or implied, "
        "including but not limited to the warranties of merchantability, fitness for a particular purpose and "
        "noninfringement. In no event shall the authors or copyright holders be liable for any claim, damages or "
        "other liability, whether in an action of contract, tort or otherwise, arising from, out of or in "
        "connection with the software or the use or other dealings in the software. It is the user's "
        "responsibility to use this software responsibly and ethically."));
    disclaimer_label->setWordWrap(true);
    disclaimer_label->setObjectName(QStringLiteral("disclaimerLabel"));

    auto *description_container = new QFrame();
    // Installing the layout makes the frame the parent of the labels collected in it, including
    // those in the nested point rows.
    description_container->setLayout(description_layout);
    description_container->setMaximumWidth(800);
    // The stretches on both sides of the frame claim spare width, so this minimum keeps the
    // wrapped text from shrinking into a narrow column.
    description_container->setMinimumWidth(600);
    description_container->setObjectName(QStringLiteral("descriptionLabel"));

    // The cast is unchecked and relies on _create_full_size_widget() installing a QVBoxLayout;
    // change both together.
    auto *layout = static_cast<QVBoxLayout *>(fullSizeWidget->layout());
    layout->addStretch();
    auto *logo_name_layout = new QHBoxLayout();
    logo_name_layout->addStretch();
    logo_name_layout->addWidget(logo_label, 0, Qt::AlignVCenter | Qt::AlignLeft);
    logo_name_layout->addWidget(app_name_label, 0, Qt::AlignVCenter);
    logo_name_layout->addStretch();
    layout->addLayout(logo_name_layout);
    auto *centering_layout = new QHBoxLayout();
    centering_layout->addStretch();
    centering_layout->addWidget(description_container);
    centering_layout->addStretch();
    layout->addLayout(centering_layout);
    layout->addStretch();
    // A second stretch below against one above puts the content higher than the middle: of 300
    // spare pixels, about 100 go above and 200 below.
    layout->addStretch();
    layout->addWidget(disclaimer_label, 0);
}

QWidget *Home::_create_central_widget()
{
    auto *widget = new QWidget(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 0, 20, 10);
    return widget;
}

QWidget *Home::_create_full_size_widget()
{
    auto *widget = new QWidget(central_widget);
    // Passing the widget to the constructor installs the layout and hands over ownership, so the
    // pointer need not be kept.
    new QVBoxLayout(widget);
    return widget;
}

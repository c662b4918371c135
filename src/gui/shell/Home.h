/*
 * The constructor does all the building, with two private helpers and the colour and size
 * constants, which are initialised before its body runs.
 */
#pragma once

#include <QMainWindow>
#include <QSize>
#include <QString>

// The static welcome page shown as the first tab.
class Home : public QMainWindow
{
    Q_OBJECT
public:
    explicit Home(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    const QString master_hex_color = QStringLiteral("#C00047");
    const QSize logo_original_size{200, 200};
    const QSize logo_size{70, 70};
    QWidget *central_widget = nullptr;
    // Child of central_widget; its layout holds the page's content.
    QWidget *fullSizeWidget = nullptr;

private:
    QWidget *_create_central_widget();
    QWidget *_create_full_size_widget();
};

#pragma once

#include "ReportingProcess.h"
#include "TestSupport.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <map>

// The helper program that shows named pictures (and a text field) on the screen and reports
// what reaches them, started and read until it is ready.
class PicturesProgram : public test_support::ReportingProcess
{
public:
    bool start(const QStringList &arguments)
    {
        if (!ReportingProcess::start(test_support::bin_dir() + "/run_screen_helper", arguments))
            return false;
        const QStringList lines = lines_until("ready", 15000);
        for (const QString &line : lines) {
            const QStringList f = line.split(' ');
            if (f[0] == "pic")
                rects[f[1]] = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
            else if (f[0] == "field")
                field = QPoint(f[1].toInt(), f[2].toInt());
        }
        return !lines.isEmpty();
    }
    // The presses it has received since the last look.
    QStringList presses()
    {
        QStringList pressed;
        for (const QString &line : drain()) {
            if (line.startsWith("press"))
                pressed << line;
        }
        return pressed;
    }

    // Where each picture shows and the field's centre, on the screen.
    std::map<QString, QRect> rects;
    QPoint field;
};

// The centre of a picture's rectangle, as the program's lines give a place: "X Y".
inline QString centre_of(const QRect &r)
{
    return QString::number(r.x() + r.width() / 2) + ' ' + QString::number(r.y() + r.height() / 2);
}

// Writes a 60 x 40 picture of noise, the same for the same seed, as `folder`/`name`.png for
// the program to show, and returns its path.
inline QString noise_picture(const QString &folder, const char *name, int seed)
{
    cv::Mat picture(40, 60, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed) * 7919);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    const QString path = folder + "/" + name + ".png";
    EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), picture));
    return path;
}

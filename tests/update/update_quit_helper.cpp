// Starts an update check and quits while it still waits for the service; the
// environment names the service and the probe. Prints "quit" once the event loop has
// ended, and "still running" when the worker outlived the quit.
#include "classes/APIManager.h"

#include <QCoreApplication>
#include <QTimer>
#include <QPointer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    APIManager client;
    client.get_current_version([](const APIResponse &) { std::puts("answered"); });
    const QPointer<WorkerThread> worker = client.threads.value(0);
    // Quit once the request has reached the (stalled) service.
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    std::puts("quit");
    if (worker && worker->isRunning())
        std::puts("still running");
    return code;
}

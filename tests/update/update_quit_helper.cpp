// Starts an update check and quits while it still waits for the service; the
// environment names the service and the probe. Prints "quit" once the event loop has
// ended, and "still running" when the worker outlived the quit. With the argument
// "busy" the worker runs a callable that ignores every request to stop for a minute
// instead.
#include "gui/shell/APIManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    APIManager client;
    QPointer<WorkerThread> worker;
    if (argc > 1 && std::strcmp(argv[1], "busy") == 0) {
        worker = new WorkerThread([] {
            QThread::sleep(60);
            return APIResponse();
        });
        worker->start();
    } else {
        client.get_current_version([](const APIResponse &) { std::puts("answered"); });
        worker = client.threads.value(0);
    }
    // Quit once the request has reached the (stalled) service.
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    std::puts("quit");
    if (worker && worker->isRunning())
        std::puts("still running");
    std::fflush(stdout);
    return code;
}

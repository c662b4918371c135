/*
 * Checks a busy overlay: a half transparent cover, a modal dialog with one button and, if given, a
 * worker thread. display_loader builds the cover and the dialog and starts the worker; texts from
 * the thread reach the dialog through the event loop, and the result closes the overlay unless
 * that binding is switched off. The button calls the cancel function if there is one and otherwise
 * closes at once. Covers and dialogs are deleted through posted events, so the tests flush those
 * before they expect an object to be gone.
 */
#include "Common.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/Loader.h"
#include "gui/widgets/RunSignals.h"
#include "gui/widgets/RunWorker.h"
#include "gui/widgets/RunnableModule.h"

#include <QApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// Stands in for a module window: runs the given body on the run thread.
class FakeModule : public RunnableModule
{
public:
    // The body runs on the worker's thread once a worker uses this module, so what it captures by
    // reference must be safe to share and outlive that thread.
    explicit FakeModule(std::function<void(RunSignals *)> body) : body_(std::move(body)) {}
    void run(RunSignals *thread_signals) override { body_(thread_signals); }

private:
    std::function<void(RunSignals *)> body_;
};

// Stands in for the Models tab: a button row above a graphics view, the canvas.
class LoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tab.resize(600, 400);
        button = new QPushButton(QStringLiteral("RUN"), &tab);
        button->setGeometry(0, 0, 100, 40);
        canvas = new QGraphicsView(&tab);
        canvas->setGeometry(0, 50, 600, 350);
        tab.show();
    }
    void TearDown() override
    {
        // The cover and the dialog are children of widgets in `tab`, so the loader goes while
        // `tab` still exists. The flush keeps pending deletions out of the next test.
        loader.reset();
        flush_deletes();
    }

    // A plain processEvents call leaves deferred deletions waiting, so they are sent by hand. The
    // null receiver stands for all objects of this thread.
    static void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Keeps the event loop running until `done` holds, so queued signals from the worker are
    // delivered meanwhile. It gives up after 10000 ms and returns false, so callers have to check
    // the result.
    static bool wait_for(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(done, 10000);
    }

    QWidget tab;
    QPushButton *button = nullptr;
    QGraphicsView *canvas = nullptr;
    std::unique_ptr<Loader> loader;
};

} // namespace

TEST_F(LoaderTest, ShowsTheCoverOverTheCanvasAndAModalDialog)
{
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Processing..."));
    EXPECT_EQ(loader->widget_to_block, canvas);
    // Constructing a loader shows nothing; the dialog exists only after display_loader.
    EXPECT_EQ(loader->dialog, nullptr);
    loader->display_loader();

    DialogsTransparentOverlay *cover = loader->transparent_overlay;
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->parentWidget(), canvas);
    // In the canvas's own coordinates, so the cover starts at its corner and not at y = 50, where
    // the canvas sits in the tab.
    EXPECT_EQ(cover->geometry(), canvas->rect());
    EXPECT_TRUE(cover->isVisible());
    // An alpha of 128 out of 255 lets about half of the canvas's brightness through.
    EXPECT_EQ(cover->color, QColor(0, 0, 0, 128));
    EXPECT_EQ(cover->border_radius, 0);

    CQDialog *dialog = loader->dialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), canvas);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Processing...");
    EXPECT_EQ(dialog->label->text(), "Processing...");
    EXPECT_EQ(dialog->size(), QSize(200, 100));
    // Without a close button in the title bar, the user has to go through the dialog's own button.
    EXPECT_EQ(dialog->windowFlags() & Qt::WindowCloseButtonHint, 0);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowTitleHint);
    ASSERT_NE(loader->cancel_button, nullptr);
    EXPECT_EQ(loader->cancel_button->text(), "Cancel");
    EXPECT_EQ(dialog->layout->indexOf(loader->cancel_button), 1);
    // No worker was passed, so no thread is started.
    EXPECT_EQ(loader->run_thread, nullptr);

    // The owner's changes after display_loader.
    loader->modify_dialog_desc(QStringLiteral("Loading modules"));
    loader->modify_button_title(QStringLiteral("Ok"));
    loader->modify_dialog_title(QStringLiteral("Update Notice"));
    EXPECT_EQ(dialog->label->text(), "Loading modules");
    EXPECT_EQ(loader->cancel_button->text(), "Ok");
    EXPECT_EQ(dialog->windowTitle(), "Update Notice");
    EXPECT_EQ(loader->title, "Update Notice");
}

TEST_F(LoaderTest, WithoutCancelFunctionTheButtonClosesAtOnceAndTwiceIsHarmless)
{
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Processing..."));
    loader->display_loader();
    // A QPointer becomes null when its object is deleted, which tells a cover that is merely
    // hidden from one that is gone.
    QPointer<DialogsTransparentOverlay> cover = loader->transparent_overlay;
    // Escape would close an ordinary QDialog; this one has to stay.
    QTest::keyClick(loader->dialog, Qt::Key_Escape);
    EXPECT_TRUE(loader->dialog->isVisible());

    loader->cancel_button->click();
    EXPECT_FALSE(loader->dialog->isVisible());
    // The click hides the cover and only posts its deletion, so it is still there until the flush
    // below.
    ASSERT_FALSE(cover.isNull());
    EXPECT_FALSE(cover->isVisible());
    flush_deletes();
    EXPECT_TRUE(cover.isNull());

    // Closing a second time finds the cover already deleted and must cope with that.
    loader->handle_run_result();
    EXPECT_FALSE(loader->dialog.isNull()); // hidden, not deleted
    EXPECT_FALSE(loader->dialog->isVisible());
}

TEST_F(LoaderTest, WholeWidgetIsCoveredWhenNotOnlyTheCanvas)
{
    // The final false asks for the whole widget to be covered instead of the canvas found inside
    // it.
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Update Notice"), nullptr, nullptr,
                                      QSize(200, 100), QColor(0, 0, 0, 128), false);
    loader->display_loader();
    EXPECT_EQ(loader->widget_to_block, &tab);
    EXPECT_EQ(loader->transparent_overlay->parentWidget(), &tab);
    EXPECT_EQ(loader->transparent_overlay->geometry(), tab.rect());

    // The cover follows the size of the widget it covers.
    tab.resize(900, 700);
    EXPECT_EQ(loader->transparent_overlay->geometry(), QRect(0, 0, 900, 700));

    // A widget without a canvas is covered whole as well.
    QWidget plain;
    EXPECT_EQ(Loader::canvas_of(&plain), &plain);
}

TEST_F(LoaderTest, KeysTypedIntoTheDialogPressNothing)
{
    int cancels = 0;
    // With a cancel function the button only calls it, so a press shows in the count and the
    // dialog stays open for the next key.
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Running..."), [&] { ++cancels; });
    // As a run makes it.
    loader->refuse_keys();
    loader->display_loader();
    CQDialog *dialog = loader->dialog;
    dialog->activateWindow();
    // Keys go to the active window, so the test cannot go on until the dialog is one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Through the dialog's window, as the window system delivers them: to the focused
    // widget, if any, else to the dialog.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_C}) {
        SCOPED_TRACE(key);
        QTest::keyClick(dialog->windowHandle(), key);
        EXPECT_EQ(cancels, 0);
        EXPECT_TRUE(dialog->isVisible());
    }
    // The pointer still presses it.
    QTest::mouseClick(loader->cancel_button, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(LoaderTest, KeysPressTheButtonOfADialogThatIsNotARun)
{
    // The update notice's "Ok" and every other overlay's button that is not a run's: Return,
    // Enter and space press it as any dialog's button; Escape still closes nothing.
    const struct {
        Qt::Key key;
        bool presses;
    } rows[] = {{Qt::Key_Escape, false}, {Qt::Key_C, false}, {Qt::Key_Return, true}, {Qt::Key_Enter, true},
                {Qt::Key_Space, true}};
    // A key that presses the button closes the overlay, so each row starts with a new loader.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        loader = std::make_unique<Loader>(&tab, QStringLiteral("Update Notice"), nullptr, nullptr, QSize(200, 100),
                                          QColor(0, 0, 0, 128), false);
        loader->display_loader(QStringLiteral("Ok"));
        CQDialog *dialog = loader->dialog;
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog->windowHandle(), row.key);
        EXPECT_EQ(dialog->isVisible(), !row.presses);
        flush_deletes();
        // For Return the cover has been deleted, the list is empty and `presses` is true; for
        // Escape the cover is still found and both sides are false.
        EXPECT_EQ(tab.findChildren<DialogsTransparentOverlay *>().isEmpty(), row.presses);
        loader.reset();
        flush_deletes();
    }
}

TEST_F(LoaderTest, ARunShowsItsTextsCancelOnlyAsksAndTheResultCloses)
{
    // Read on the worker's thread and written on the GUI thread, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> cancels{0};
    FakeModule module([&](RunSignals *thread_signals) {
        emit thread_signals->update_msg(QStringLiteral("A[ID=0]\nRunning...\n"));
        // Holds the run open until the cancel function sets `stop`, so the first text can be seen
        // before the second replaces it.
        while (!stop)
            QThread::msleep(5);
        emit thread_signals->update_msg(QStringLiteral("B[ID=1]\nRunning...\n"));
    });
    RunWorker::Owner worker(new RunWorker(&module));
    QSignalSpy finished(worker.get(), &QThread::finished);
    QStringList texts_at_result;
    loader = std::make_unique<Loader>(
        &tab, QStringLiteral("Running..."),
        [&] {
            ++cancels;
            stop = true;
        },
        worker.get());
    // The owner's connection, made before display_loader starts the thread.
    QObject::connect(worker->run_signals, &RunSignals::update_msg, &tab,
                     [&](const QString &msg) { loader->modify_dialog_desc(msg); });
    loader->display_loader();
    EXPECT_EQ(loader->run_thread, worker.get());

    ASSERT_TRUE(wait_for([&] { return loader->dialog->label->text() == "A[ID=0]\nRunning...\n"; }));
    loader->cancel_button->click();
    // The click ran the function once but closed nothing: cancelling is a request, and the run
    // still has to end by itself.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(loader->dialog->isVisible()); // stays until the result
    EXPECT_NE(loader->transparent_overlay, nullptr);

    ASSERT_TRUE(wait_for([&] { return !loader->dialog->isVisible(); }));
    // Every text arrived before the result; the last one stays shown.
    EXPECT_EQ(loader->dialog->label->text(), "B[ID=1]\nRunning...\n");
    EXPECT_EQ(loader->transparent_overlay, nullptr);
    // The thread uses the module and the flags on this stack frame, so the test must not return
    // before it has finished.
    ASSERT_TRUE(wait_for([&] { return finished.count() == 1; }));
}

TEST_F(LoaderTest, AThrowingRunStillClosesTheOverlayAndReportsOnStandardError)
{
    for (bool standard : {true, false}) {
        SCOPED_TRACE(standard);
        // Throws a standard exception, whose message can be reported, and then an int, which only
        // a catch-all handler can take and which has no message.
        FakeModule module([standard](RunSignals *) {
            if (standard)
                throw std::runtime_error("template picture missing");
            throw 42;
        });
        RunWorker::Owner worker(new RunWorker(&module));
        QSignalSpy finished(worker.get(), &QThread::finished);
        QSignalSpy result(worker->run_signals, &RunSignals::result);
        loader = std::make_unique<Loader>(&tab, QStringLiteral("Running..."), [] {}, worker.get());
        // The capture begins before the thread starts and ends after it has finished, so a late
        // report is not missed.
        testing::internal::CaptureStderr();
        loader->display_loader();
        // Both outcomes are kept and checked only after the capture has ended; an assertion that
        // returned in between would leave standard error redirected.
        const bool closed = wait_for([&] { return !loader->dialog->isVisible(); });
        const bool ended = wait_for([&] { return finished.count() == 1; });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(closed);
        EXPECT_TRUE(ended);
        ASSERT_EQ(result.count(), 1);
        // A failed run still sends its result, with an empty map, and that is what closes the
        // overlay.
        EXPECT_TRUE(result.at(0).at(0).toMap().isEmpty());
        EXPECT_NE(err.find(standard ? "template picture missing" : "unknown error"), std::string::npos)
            << err;
    }
}

TEST_F(LoaderTest, UnboundResultLeavesTheOverlayForItsOwner)
{
    FakeModule module([](RunSignals *) {});
    RunWorker::Owner worker(new RunWorker(&module));
    QSignalSpy finished(worker.get(), &QThread::finished);
    // The last two arguments cover only the canvas and leave the result unbound, so closing is up
    // to the owner.
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Running..."), nullptr, worker.get(),
                                      QSize(200, 100), QColor(0, 0, 0, 128), true, false);
    loader->display_loader();
    ASSERT_TRUE(wait_for([&] { return finished.count() == 1; }));
    // Delivers whatever the finished thread still has queued; otherwise the dialog might be
    // visible only because the result had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(loader->dialog->isVisible());
    loader->handle_run_result();
    EXPECT_FALSE(loader->dialog->isVisible());
}

TEST_F(LoaderTest, AReplacedLoaderDeletesItsDialogAndCover)
{
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Running..."));
    loader->display_loader();
    QPointer<CQDialog> first_dialog = loader->dialog;
    QPointer<DialogsTransparentOverlay> first_cover = loader->transparent_overlay;

    // The new loader is built before the assignment destroys the old one, so both exist for a
    // moment.
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Running..."));
    // The old dialog is hidden at once, while its deletion waits for the flush.
    EXPECT_FALSE(first_dialog->isVisible());
    flush_deletes();
    EXPECT_TRUE(first_dialog.isNull());
    EXPECT_TRUE(first_cover.isNull());

    // Also after it was closed: the hidden dialog goes with its Loader.
    loader->display_loader();
    loader->handle_run_result();
    QPointer<CQDialog> second_dialog = loader->dialog;
    loader.reset();
    flush_deletes();
    EXPECT_TRUE(second_dialog.isNull());
}

TEST_F(LoaderTest, AReleasedWorkerLivesUntilItsThreadHasFinished)
{
    std::atomic<bool> go_on{false};
    FakeModule module([&](RunSignals *) {
        while (!go_on)
            QThread::msleep(5);
    });
    QPointer<RunWorker> running = new RunWorker(&module);
    running->start();
    // Releases a worker whose thread is still in its loop. Destroying a running QThread would
    // abort the program.
    RunWorker::Release()(running);
    // Runs any deletion posted so far, which shows that the release did not queue one while the
    // thread was running.
    flush_deletes();
    QCoreApplication::processEvents();
    ASSERT_FALSE(running.isNull());
    EXPECT_TRUE(running->isRunning());
    go_on = true;
    // Also keeps `module` and `go_on` alive until the thread no longer uses them.
    EXPECT_TRUE(wait_for([&] { return running.isNull(); }));

    // A worker that was never started will not emit finished, so its deletion cannot depend on
    // that signal.
    QPointer<RunWorker> idle = new RunWorker(&module);
    RunWorker::Release()(idle);
    EXPECT_TRUE(wait_for([&] { return idle.isNull(); }));
}

TEST_F(LoaderTest, ReportsInDebugMode)
{
    Common::set_debug(1);
    loader = std::make_unique<Loader>(&tab, QStringLiteral("Processing..."));
    loader->display_loader();
    // Starts after display_loader, so only what the click prints is compared.
    testing::internal::CaptureStdout();
    loader->cancel_button->click();
    const std::string printed = testing::internal::GetCapturedStdout();
    // The debug setting is shared by the whole program, so it is reset before the check.
    Common::set_debug(0);
    // The order shows the path of the click: the button's handler reports first and then calls
    // handle_run_result, which takes its branch for a loader without a thread.
    EXPECT_EQ(printed,
              "Cancel button clicked inside Loader class\n"
              "handle_run_result (Non thread finish -> task canceled)\n");
}

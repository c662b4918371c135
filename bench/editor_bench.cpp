// Times the model editor with large models: the Models tab shown offscreen with the
// program's style sheet, models of 500 modules grown by clicking "Add Sub Module" in three
// shapes (a chain, a tree of depth 10, a root with 500 children). Per shape:
//   add        average time of one "Add Sub Module" click over the whole build (the
//              events it leaves run between clicks, untimed);
//   memory     heap in use per module window once built (panels built and closed);
//   drag move  (root with 500 children only) one mouse-move event of a drag of the root,
//              with the repaint of the canvas it causes;
//   new model  "New Model" on the built model, until its windows are destroyed.
//   load       (1000 modules in chains of 10 below the root) the store's load of a model
//              file, from the file chosen to every window shown on the canvas.
// The last lines are "module add: N ms" (the slowest shape), "module memory: N KB",
// "drag move (500 children): N ms", "new model (500): N ms" (the slowest shape) and
// "load to canvas (1000, P): N ms" with P the platform it ran on. The platform is
// offscreen unless QT_QPA_PLATFORM names another; on a real display (xcb, under Xvfb):
//   QT_QPA_PLATFORM=xcb bash tests/support/with-xvfb.sh build/bin/tavrel_editor_bench
#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "format/ModelFileIO.h"
#include "format/ModelKey.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "platform/ScreenInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kModules = 500;
constexpr int kTreeDepth = 10;
constexpr int kDragEvents = 15;
constexpr int kLoadModules = 1000;

// Heap bytes in use (small blocks and mapped ones).
double heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

double elapsed_ms(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs everything deleteLater left, however deep the chain of deletions goes.
void flush_deletions()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lets the view paint what changed.
void let_paint()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Counts the paint events of the canvas, to be sure that a timed repaint took place.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

ModuleWindow *window_of(Node *node)
{
    ModuleWindow *window = NodeModuleMapping::instance().get_module_window(node);
    if (window == nullptr)
        throw std::runtime_error("a module has no window");
    return window;
}

// Clicks "Add Sub Module" of `parent` and returns the new child, timing the click. The
// events the click leaves (layout, repaint) then run untimed, as the event loop runs them
// between two clicks of a user.
Node *click_add(Node *parent, double &spent_ms)
{
    const std::size_t before = parent->children.size();
    std::vector<Node *> known = parent->children;
    QPushButton *button = window_of(parent)->add_child_button;
    if (button == nullptr)
        throw std::runtime_error("a module has no \"Add Sub Module\" button");
    QElapsedTimer timer;
    timer.start();
    button->click();
    spent_ms += elapsed_ms(timer);
    QCoreApplication::processEvents();
    if (parent->children.size() != before + 1)
        throw std::runtime_error("\"Add Sub Module\" made no child");
    for (Node *child : parent->children) {
        if (std::find(known.begin(), known.end(), child) == known.end())
            return child;
    }
    throw std::runtime_error("the new child was not found");
}

enum class Shape { Chain, Tree, Wide };

struct ShapeFigures
{
    double add_ms = 0;            // average per addition
    double add_last_ms = 0;       // average of the last 50 additions
    double memory_kb = 0;         // per module window
    double drag_ms = 0;           // median per move event (Wide only)
    double new_model_ms = 0;
    int modules = 0;
};

std::map<std::string, ShapeFigures> figures;

// Grows the current model (a root alone) into `shape`; returns the modules added and
// fills the timings.
int grow(Shape shape, Node *root, ShapeFigures &out)
{
    std::vector<double> each;
    double spent = 0;
    auto add = [&](Node *parent) {
        double one = 0;
        Node *child = click_add(parent, one);
        each.push_back(one);
        spent += one;
        return child;
    };
    switch (shape) {
    case Shape::Chain: {
        Node *last = root;
        for (int i = 1; i < kModules; ++i)
            last = add(last);
        break;
    }
    case Shape::Tree: {
        // Module i hangs under module 4 (i - 1) / 7: one or two children each, breadth
        // first, ten levels below the root at 500 modules.
        std::vector<Node *> order{root};
        std::vector<int> depth{0};
        for (int i = 1; i < kModules; ++i) {
            const int parent = 4 * (i - 1) / 7;
            order.push_back(add(order[parent]));
            depth.push_back(depth[parent] + 1);
        }
        if (*std::max_element(depth.begin(), depth.end()) != kTreeDepth)
            throw std::runtime_error("the tree does not have the intended depth");
        break;
    }
    case Shape::Wide:
        for (int i = 0; i < kModules; ++i)
            add(root);
        break;
    }
    const std::size_t last = std::min<std::size_t>(50, each.size());
    double last_sum = 0;
    for (std::size_t i = each.size() - last; i < each.size(); ++i)
        last_sum += each[i];
    out.add_ms = spent / static_cast<double>(each.size());
    out.add_last_ms = last_sum / static_cast<double>(last);
    return static_cast<int>(each.size());
}

// One drag of the root window: a press, then move events one pixel apart, each followed
// by the repaint it causes. Returns the median time of one move event.
double drag_root(BotModules *tab, ModuleWindow *root)
{
    PaintCounter counter;
    tab->canvas->viewport()->installEventFilter(&counter);
    let_paint();
    const QPointF local(20, 10);
    QPointF global = root->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root, &press);
    std::vector<double> times;
    for (int i = 0; i < kDragEvents; ++i) {
        global += QPointF(i % 2 == 0 ? 1 : -1, 1);
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        const int paints_before = counter.paints;
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendEvent(root, &move);
        let_paint();
        times.push_back(elapsed_ms(timer));
        if (counter.paints == paints_before)
            throw std::runtime_error("a drag move did not repaint the canvas");
    }
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root, &release);
    tab->canvas->viewport()->removeEventFilter(&counter);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double new_model(BotModules *tab)
{
    QElapsedTimer timer;
    timer.start();
    tab->create_new_canvas(true, true);
    flush_deletions();
    return elapsed_ms(timer);
}

void BM_Shape(benchmark::State &state, Shape shape, const std::string &name)
{
    BotModules *tab = BotModules::instance();
    for (auto _ : state) {
        tab->create_new_canvas(true, true);
        flush_deletions();
        let_paint();
        ShapeFigures out;
        const double heap_before = heap_in_use();
        out.modules = grow(shape, tab->root_node, out);
        flush_deletions();
        out.memory_kb = (heap_in_use() - heap_before) / 1024.0 / out.modules;
        let_paint();
        if (shape == Shape::Wide)
            out.drag_ms = drag_root(tab, window_of(tab->root_node));
        out.new_model_ms = new_model(tab);
        state.SetIterationTime(out.add_ms / 1000.0);
        state.counters["add_ms"] = out.add_ms;
        state.counters["add_last50_ms"] = out.add_last_ms;
        state.counters["memory_KB"] = out.memory_kb;
        state.counters["new_model_ms"] = out.new_model_ms;
        if (shape == Shape::Wide)
            state.counters["drag_move_ms"] = out.drag_ms;
        figures[name] = out;
    }
}

// The record of kLoadModules modules: the root and chains of 9 below it.
nlohmann::ordered_json load_model()
{
    Node root;
    int id = 1;
    while (id < kLoadModules) {
        Node *parent = &root;
        for (int level = 1; level < kTreeDepth && id < kLoadModules; ++level, ++id) {
            Node &made = model::make_child_node(*parent, {});
            made.record.position = {30 + 260 * (id / kTreeDepth), 200 * level};
            made.record.type = model::ModuleType::Sleep;
            parent = &made;
        }
    }
    return model::export_node(root, {true, true, nullptr}).value();
}

double load_ms = 0;

// The store's load of a file of kLoadModules modules, until every window is shown.
void BM_Load(benchmark::State &state)
{
    BotModules *tab = BotModules::instance();
    QTemporaryDir dir;
    if (!tab->storing_instance)
        tab->storing_instance = std::make_unique<Storing>();
    tab->storing_instance->pictures_folder = dir.filePath("pictures");
    const QString file = dir.filePath("model.zpk");
    const Format::ModelKey key = Format::ModelKey::from_setting().value();
    if (!Format::ModelFileIO::write_atomically(file, Format::ModelFileIO::encode(load_model(), key).value()))
        throw std::runtime_error("cannot write the model file");
    for (auto _ : state) {
        tab->create_new_canvas(true, true);
        flush_deletions();
        let_paint();
        QElapsedTimer timer;
        timer.start();
        if (!tab->storing_instance->load(tab, {file, "ZPK (*.zpk)"}))
            throw std::runtime_error("the model did not load");
        let_paint();
        const double spent = elapsed_ms(timer);
        int shown = 0;
        for (QGraphicsItem *item : tab->canvas->scene()->items())
            if (item->isWidget() && item->isVisible())
                ++shown;
        if (shown < kLoadModules)
            throw std::runtime_error("not every window is shown after the load");
        state.SetIterationTime(spent / 1000.0);
        load_ms = spent;
    }
    tab->create_new_canvas(true, true);
    flush_deletions();
}

// The offscreen platform warns at every fixed-size change of a window; a screen would not.
void quiet_platform_warnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void load_style_sheet()
{
    QFile file(QStringLiteral(TAVREL_SOURCE_DIR "/resources/style/stylesheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the style sheet");
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("DEBUG"))
        qputenv("DEBUG", "0");
    if (qEnvironmentVariableIsEmpty("TAVREL_MODEL_KEY"))
        qputenv("TAVREL_MODEL_KEY", QByteArray(32, '\x2a').toBase64(QByteArray::Base64UrlEncoding));
    benchmark::Initialize(&argc, argv);
    try {
        qInstallMessageHandler(quiet_platform_warnings);
        platform::prepare_display();
        QApplication app(argc, argv);
        load_style_sheet();
        BotModules *tab = BotModules::instance();
        tab->resize(1600, 1000);
        tab->init_ui();
        tab->show();
        let_paint();

        const std::vector<std::pair<std::string, Shape>> shapes = {
            {"chain", Shape::Chain}, {"tree of depth 10", Shape::Tree}, {"root with 500 children", Shape::Wide}};
        for (const auto &[name, shape] : shapes) {
            benchmark::RegisterBenchmark(("editor/" + name).c_str(),
                                         [shape = shape, name = name](benchmark::State &state) {
                                             BM_Shape(state, shape, name);
                                         })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("editor/load 1000", BM_Load)->Iterations(1)->UseManualTime()->Unit(
            benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        double add = 0, memory = 0, drag = 0, renew = 0;
        std::printf("\n");
        for (const auto &[name, shape] : shapes) {
            const auto found = figures.find(name);
            if (found == figures.end())
                continue;
            const ShapeFigures &f = found->second;
            std::printf("%-24s %4d added: %7.2f ms per addition (last 50: %7.2f ms), %7.0f KB per module, "
                        "new model %8.1f ms\n",
                        name.c_str(), f.modules, f.add_ms, f.add_last_ms, f.memory_kb, f.new_model_ms);
            add = std::max(add, f.add_ms);
            memory = std::max(memory, f.memory_kb);
            renew = std::max(renew, f.new_model_ms);
            drag = std::max(drag, f.drag_ms);
        }
        std::printf("module add: %.2f ms\n", add);
        std::printf("module memory: %.0f KB\n", memory);
        std::printf("drag move (500 children): %.2f ms\n", drag);
        std::printf("new model (500): %.1f ms\n", renew);
        std::printf("load to canvas (%d, %s): %.0f ms\n", kLoadModules, qPrintable(QGuiApplication::platformName()),
                    load_ms);
        delete tab;
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

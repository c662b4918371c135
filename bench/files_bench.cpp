// Times saving and loading a large model file against the pipeline one would write
// without our save path, on a model of 500 modules nested 10 deep whose 50 Image modules
// hold 1 MB noise PNGs (50 MB of pictures):
//   plain: JSON text, Fernet, Base64 and zlib level 9 in sequence on one thread;
//   ours:  the Models tab's save (worker thread, compression over every core).
// The load likewise:
//   plain: the file read, then zlib's inflate, Qt's Base64 decoder, OpenSSL's HMAC and
//          AES over the token (its text decoded by Qt) and the JSON parse, in sequence
//          on one thread;
//   ours:  what the store's reader thread does with the file (ModelFileIO::read).
// The model stands on the Models tab's canvas, loaded there through the store; both
// pipelines start with the export of the root window (records copied, pictures read on
// the GUI thread). The save ratio is the median over rounds that run the two in turn, so
// that the machine's load weighs on both alike. Printed last, one figure a line:
//   save ratio: R        our save time over the plain pipeline's (goal <= 0.35)
//   gui stall: N ms      the longest time the GUI thread did not turn its event loop
//                        during a save and during a load (goal <= 100 ms)
//   save gui stall: N ms that longest time during the saves alone
//   load gui stall: N ms and during the loads alone
//   save memory: M       peak memory added by a save, over the file's size (goal <= 3)
//   load time: T ms      the tab's Load command with the file chosen: the current
//                        model's digest, the file decoded on the store's reader thread,
//                        every window built on the canvas, the loaded model's digest
//   load ratio: R        our reader thread's time over the plain load's, median of
//                        rounds that run the two in turn (goal <= 0.3)
//   load to canvas: N ms the store's load from the file chosen to every window shown
//   load memory: M       peak memory added by a load, over the file's size (goal <= 3)
// Run: build/bin/tavrel_files_bench (offscreen unless QT_QPA_PLATFORM names a platform;
// on a real display: QT_QPA_PLATFORM=xcb bash tests/support/with-xvfb.sh build/bin/tavrel_files_bench).
#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileIO.h"
#include "format/ModelKey.h"
#include "format/ParallelGzip.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "platform/ScreenInfo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::ordered_json;

constexpr int kModules = 500;
constexpr int kDepth = 10;
constexpr int kImages = 50;

// A 1 MB PNG of noise (noise does not compress, so the PNG is as large as its pixels).
void write_noise_png(const QString &path, int seed)
{
    cv::Mat pixels(577, 577, CV_8UC3);
    cv::RNG rng(uint64(seed) + 1);
    rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
    if (!cv::imwrite(QFile::encodeName(path).toStdString(), pixels))
        throw std::runtime_error("cannot write a picture");
}

// The record of kModules modules: the root and chains of kDepth - 1 below it, every tenth
// an Image module with its own picture, the others Sleep modules.
ordered_json make_model(const QString &picture_folder)
{
    Node root;
    int id = 1;
    int images = 0;
    while (id < kModules) {
        Node *parent = &root;
        for (int level = 1; level < kDepth && id < kModules; ++level, ++id) {
            Node &made = model::make_child_node(*parent, {});
            made.record.position = {30 + 260 * (id / kDepth), 200 * level};
            if (images < kImages && id % 10 == 1) {
                const QString picture = picture_folder + QStringLiteral("/p%1.png").arg(id);
                write_noise_png(picture, id);
                made.record.image_path = picture.toStdString();
                ++images;
            } else {
                made.record.type = model::ModuleType::Sleep;
            }
            parent = &made;
        }
    }
    return model::export_node(root, {true, true, nullptr}).value();
}

double ms_since(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The longest gap between turns of the GUI thread's event loop while it lives.
class StallProbe
{
public:
    StallProbe()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, ms_since(clock_));
            clock_.restart();
        });
        clock_.start();
        timer_.start(0);
    }
    double longest_ms()
    {
        longest_ = std::max(longest_, ms_since(clock_));
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double longest_ = 0;
};

long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Samples the resident size until stopped; keeps the peak.
class MemorySampler
{
public:
    MemorySampler() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    })
    {
    }
    long stop()
    {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), resident_bytes());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

struct Fixture {
    QTemporaryDir dir;
    ordered_json model;
    Format::ModelKey key = Format::ModelKey::from_setting().value();
    BotModules *tab = nullptr;
    std::vector<double> ratios;
    std::vector<double> load_ratios;
    double load_to_canvas_ms = 0;
    double load_memory_ratio = 0;
    double save_stall_ms = 0;
    double load_stall_ms = 0;
    double memory_ratio = 0;
    double load_ms = 0;
    qint64 file_size = 0;
};
Fixture *fixture = nullptr;

void plain_save(const QString &path)
{
    const ordered_json record = fixture->tab->export_model(true).value(); // the export
    const std::string text = Format::JsonText::dump(record).value();
    const QByteArray token =
        Format::Fernet::encrypt(fixture->key, QByteArray::fromStdString(text)).value();
    const QByteArray content = Format::Base64::encode(token, Format::Base64::Alphabet::Standard);
    const QByteArray file = Format::Gzip::compress(content).value();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        throw std::runtime_error("the plain pipeline cannot write its file");
}

// Our save from the GUI thread to its result; returns the longest stall on the way. The
// result is checked apart (check_saved), so that the check weighs on neither the time nor
// the stall nor the memory of the save.
double our_save(const QString &path)
{
    BotModules *tab = fixture->tab;
    StallProbe probe;
    tab->saved_file_path = ModelFilePath(path, "ZPK (*.zpk)");
    tab->save_model(true);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!tab->is_busy())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return probe.longest_ms();
}

void check_saved(const QString &path)
{
    BotModules *tab = fixture->tab;
    if (tab->is_dirty() || tab->saved_file_path->first != path)
        throw std::runtime_error("our save did not write its file");
}

void BM_SaveRounds(benchmark::State &state)
{
    const QString plain_path = fixture->dir.filePath("plain.zpk");
    const QString our_path = fixture->dir.filePath("ours.zpk");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        plain_save(plain_path);
        const double plain_ms = ms_since(timer);
        timer.restart();
        fixture->save_stall_ms = std::max(fixture->save_stall_ms, our_save(our_path));
        const double our_ms = ms_since(timer);
        check_saved(our_path);
        fixture->ratios.push_back(our_ms / plain_ms);
        state.counters["plain_ms"] = plain_ms;
        state.counters["ours_ms"] = our_ms;
    }
}

int window_count()
{
    const ModuleWindow *root = NodeModuleMapping::instance().get_module_window(fixture->tab->root_node);
    return root != nullptr ? root->nb_windows : 0;
}

void BM_Load(benchmark::State &state)
{
    const QString path = fixture->dir.filePath("model.zpk");
    for (auto _ : state) {
        // Through the tab's Load command, as a user loads: the file chosen, the model
        // replaced, the view scrolled and the lines drawn, the new model's hash taken.
        BotModules *tab = fixture->tab;
        tab->open_file_dialog = [&path] { return ModelFilePath(path, "ZPK (*.zpk)"); };
        tab->saved_file_path.reset();
        // The model on the canvas counts as saved: the command asks nothing.
        tab->model_hash = tab->get_hash_of_model();
        StallProbe probe;
        QElapsedTimer timer;
        timer.start();
        tab->load_model();
        const bool loaded = tab->saved_file_path && tab->saved_file_path->first == path;
        fixture->load_ms = ms_since(timer);
        // Every window shown: the events the load leaves (layout, repaint) run too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        fixture->load_to_canvas_ms = ms_since(timer);
        fixture->load_stall_ms = std::max(fixture->load_stall_ms, probe.longest_ms());
        if (!loaded || window_count() != kModules)
            state.SkipWithError("the file did not load");
    }
}

// zlib's inflate of the one gzip member of `file`, on the calling thread.
QByteArray plain_inflate(const QByteArray &file)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        throw std::runtime_error("cannot start zlib");
    QByteArray out;
    std::vector<char> chunk(1024 * 1024);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.constData()));
    stream.avail_in = uInt(file.size());
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) {
            inflateEnd(&stream);
            throw std::runtime_error("the plain load cannot inflate the file");
        }
        out.append(chunk.data(), qsizetype(chunk.size() - stream.avail_out));
    }
    inflateEnd(&stream);
    return out;
}

QByteArray qt_base64(const QByteArray &text, QByteArray::Base64Options options)
{
    auto decoded = QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error("the plain load cannot decode Base64");
    return std::move(decoded.decoded);
}

// The load as one would write it without our reader: each layer whole, one after the
// other, on one thread.
ordered_json plain_load(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("the plain load cannot read its file");
    const QByteArray content = plain_inflate(in.readAll());
    const QByteArray token = qt_base64(qt_base64(content, QByteArray::Base64Encoding),
                                       QByteArray::Base64UrlEncoding);
    const auto *raw = reinterpret_cast<const unsigned char *>(token.constData());
    const qsizetype signed_size = token.size() - 32;
    unsigned char mac[32];
    unsigned int mac_size = 0;
    if (!HMAC(EVP_sha256(), fixture->key.signing_key(), Format::ModelKey::half_size, raw, size_t(signed_size), mac,
              &mac_size)
        || CRYPTO_memcmp(mac, raw + signed_size, 32) != 0)
        throw std::runtime_error("the plain load finds a wrong signature");
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    QByteArray plaintext(signed_size - 25 + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plaintext.data());
    int written = 0, last = 0;
    const bool ok = EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, fixture->key.encryption_key(), raw + 9)
        && EVP_DecryptUpdate(context, out, &written, raw + 25, int(signed_size - 25))
        && EVP_DecryptFinal_ex(context, out + written, &last);
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        throw std::runtime_error("the plain load cannot decrypt");
    plaintext.resize(written + last);
    return Format::JsonText::parse_object(plaintext).value();
}

void BM_LoadRounds(benchmark::State &state)
{
    const QString path = fixture->dir.filePath("model.zpk");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ordered_json plain = plain_load(path);
        const double plain_ms = ms_since(timer);
        timer.restart();
        const Format::Result<ordered_json> ours = Format::ModelFileIO::read(path, fixture->key);
        const double our_ms = ms_since(timer);
        if (!ours || ours.value() != plain)
            state.SkipWithError("the two loads differ");
        fixture->load_ratios.push_back(our_ms / plain_ms);
        state.counters["plain_ms"] = plain_ms;
        state.counters["ours_ms"] = our_ms;
    }
}

// Each layer alone, once, to show where the time goes.
void print_stages()
{
    QElapsedTimer timer;
    timer.start();
    ordered_json record = fixture->tab->export_model(true).value();
    const double copy_ms = ms_since(timer);
    timer.restart();
    const std::string text = Format::JsonText::dump(record).value();
    const double dump_ms = ms_since(timer);
    timer.restart();
    const QByteArray token = Format::Fernet::encrypt(fixture->key, QByteArray::fromStdString(text)).value();
    const double encrypt_ms = ms_since(timer);
    timer.restart();
    const QByteArray content = Format::Base64::encode(token, Format::Base64::Alphabet::Standard);
    const double base64_ms = ms_since(timer);
    timer.restart();
    const QByteArray single = Format::Gzip::compress(content).value();
    const double gzip_ms = ms_since(timer);
    timer.restart();
    const QByteArray parallel = Format::ParallelGzip::compress(content).value();
    const double parallel_ms = ms_since(timer);
    timer.restart();
    const QByteArray inflated = Format::Gzip::decompress(parallel).value();
    const double inflate_ms = ms_since(timer);
    timer.restart();
    const QByteArray decoded_token =
        Format::Base64::decode_strict(inflated, Format::Base64::Alphabet::Standard).value();
    const double unbase64_ms = ms_since(timer);
    timer.restart();
    const QByteArray plaintext = Format::Fernet::decrypt(fixture->key, decoded_token).value();
    const double decrypt_ms = ms_since(timer);
    timer.restart();
    const ordered_json parsed = Format::JsonText::parse_object(plaintext).value();
    const double parse_ms = ms_since(timer);
    std::printf("stages (ms): export %.0f, JSON %.0f, Fernet %.0f, Base64 %.0f, gzip %.0f (%.1f MB), "
                "parallel gzip %.0f (%.1f MB); inflate %.0f, Base64 %.0f, Fernet %.0f, parse %.0f\n",
                copy_ms, dump_ms, encrypt_ms, base64_ms, gzip_ms, double(single.size()) / 1e6,
                parallel_ms, double(parallel.size()) / 1e6, inflate_ms, unbase64_ms, decrypt_ms,
                parse_ms);
}

// The longest stall of an idle event loop over two seconds: what the machine's load alone
// costs the GUI thread.
double idle_stall_ms()
{
    StallProbe probe;
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    return probe.longest_ms();
}

void measure_memory()
{
    const QString path = fixture->dir.filePath("memory.zpk");
    const long before = resident_bytes();
    MemorySampler sampler;
    our_save(path);
    const long peak = sampler.stop();
    check_saved(path);
    fixture->file_size = QFileInfo(path).size();
    fixture->memory_ratio = double(peak - before) / double(fixture->file_size);
}

void measure_load_memory()
{
    malloc_trim(0);
    const QString path = fixture->dir.filePath("model.zpk");
    const long before = resident_bytes();
    MemorySampler sampler;
    const bool loaded = fixture->tab->storing_instance->load(fixture->tab, {path, "ZPK (*.zpk)"}).has_value();
    const long peak = sampler.stop();
    if (!loaded || window_count() != kModules)
        throw std::runtime_error("the model did not load");
    fixture->load_memory_ratio = double(peak - before) / double(QFileInfo(path).size());
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::prepare_display();
    if (qEnvironmentVariableIsEmpty("TAVREL_MODEL_KEY"))
        qputenv("TAVREL_MODEL_KEY", QByteArray(32, '\x2a').toBase64(QByteArray::Base64UrlEncoding));
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    try {
        Fixture f;
        fixture = &f;
        f.tab = BotModules::instance();
        f.tab->init_ui();
        f.tab->storing_instance = std::make_unique<Storing>();
        f.tab->storing_instance->pictures_folder = f.dir.filePath("pictures");
        QDir().mkpath(f.dir.filePath("sources"));
        f.model = make_model(f.dir.filePath("sources"));
        const QString file = f.dir.filePath("model.zpk");
        if (!Format::ModelFileIO::write_atomically(file, Format::ModelFileIO::encode(f.model, f.key).value()))
            throw std::runtime_error("cannot write the model file");
        // The model stands on the canvas, loaded as a user would.
        if (!f.tab->storing_instance->load(f.tab, {file, "ZPK (*.zpk)"}) || window_count() != kModules)
            throw std::runtime_error("the model did not load");
        // Memory first, while the process has not yet grown its heap for the timings.
        measure_memory();
        measure_load_memory();

        benchmark::RegisterBenchmark("save_rounds", BM_SaveRounds)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
        benchmark::RegisterBenchmark("load_rounds", BM_LoadRounds)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
        benchmark::RegisterBenchmark("load", BM_Load)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        std::vector<double> ratios = f.ratios;
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
        print_stages();
        std::printf("idle event loop stall: %.0f ms\n", idle_stall_ms());
        std::printf("\nplatform: %s, cores: %u, file: %.1f MB\n", qPrintable(QGuiApplication::platformName()),
                    std::thread::hardware_concurrency(), double(f.file_size) / 1e6);
        std::printf("save ratio: %.3f\n", median);
        std::printf("gui stall: %.0f ms\n", std::max(f.save_stall_ms, f.load_stall_ms));
        std::printf("save gui stall: %.0f ms\n", f.save_stall_ms);
        std::printf("load gui stall: %.0f ms\n", f.load_stall_ms);
        std::printf("save memory: %.2f\n", f.memory_ratio);
        std::printf("load time: %.0f ms\n", f.load_ms);
        std::vector<double> load_ratios = f.load_ratios;
        std::sort(load_ratios.begin(), load_ratios.end());
        std::printf("load ratio: %.3f\n", load_ratios.empty() ? 0.0 : load_ratios[load_ratios.size() / 2]);
        std::printf("load to canvas: %.0f ms\n", f.load_to_canvas_ms);
        std::printf("load memory: %.2f\n", f.load_memory_ratio);
        fixture = nullptr;
        delete f.tab;
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

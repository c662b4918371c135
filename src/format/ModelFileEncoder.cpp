#include "format/ModelFileEncoder.h"

#include "format/Base64.h"
#include "format/JsonText.h"
#include "format/ParallelBlocks.h"
#include "format/ParallelGzip.h"

#include <QLocale>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <exception>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace Format::ModelFileEncoder {

namespace {

using ParallelGzip::Block;

// Token bytes per gzip block: every 9 bytes become 12 characters of token text and 16 of
// its standard Base64 text, whole groups of both alphabets, so the texts of consecutive
// runs join up exactly and each run fills one block.
constexpr qsizetype run_size = ParallelGzip::block_size / 16 * 9;
// The token bytes whose text is the dictionary of the next block.
constexpr qsizetype tail_size = ParallelGzip::dictionary_size / 16 * 9;
static_assert(run_size * 16 == ParallelGzip::block_size * 9 && tail_size * 16 == ParallelGzip::dictionary_size * 9);

// A run of token bytes to encode and deflate, with the end of the run before it.
struct Job {
    qsizetype index = 0;
    QByteArray run;
    QByteArray tail;
    bool last = false;
};

// What the threads of one encoding share.
class Pipeline
{
public:
    Pipeline(const Sink &sink, const Options &options, qsizetype max_in_flight)
        : sink_(sink), options_(options), max_in_flight_(max_in_flight)
    {
    }

    // Queues a job; waits while too many runs are on their way. False once the encoding
    // failed.
    bool dispatch(Job job)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return failed_ || dispatched_ - emitted_ < max_in_flight_; });
        if (failed_)
            return false;
        ++dispatched_;
        jobs_.push_back(std::move(job));
        work_.notify_one();
        return true;
    }

    // No job follows: the threads end once the queue is empty.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        work_.notify_all();
    }

    void fail(const QString &reason)
    {
        std::lock_guard lock(mutex_);
        if (!failed_)
            reason_ = reason;
        failed_ = true;
        room_.notify_all();
        work_.notify_all();
    }

    bool failed()
    {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    QString reason()
    {
        std::lock_guard lock(mutex_);
        return reason_;
    }

    // The loop of one encoding thread.
    void serve()
    {
        ParallelGzip::Deflater deflater;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return failed_ || closed_ || !jobs_.empty(); });
                if (failed_ || jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                Block block;
                if (!encode_run(deflater, job, block)) {
                    fail(QStringLiteral("gzip compression failed"));
                    return;
                }
                emit_in_order(job.index, std::move(block));
            } catch (const std::bad_alloc &) {
                fail(QStringLiteral("out of memory"));
                return;
            } catch (const std::exception &error) {
                fail(QString::fromUtf8(error.what()));
                return;
            }
        }
    }

    const ParallelGzip::Member &member() const { return member_; }

private:
    bool encode_run(ParallelGzip::Deflater &deflater, const Job &job, Block &block)
    {
        const QByteArray content = Base64::encode(Base64::encode(job.run, Base64::Alphabet::UrlSafe),
                                                  Base64::Alphabet::Standard);
        const QByteArray dictionary = Base64::encode(Base64::encode(job.tail, Base64::Alphabet::UrlSafe),
                                                     Base64::Alphabet::Standard);
        if (job.last && options_.progress)
            options_.progress(85);
        return deflater.deflate(content, dictionary, job.last, block);
    }

    // Blocks reach the sink in their order, whichever thread finished them.
    void emit_in_order(qsizetype index, Block block)
    {
        std::lock_guard emitting(emit_mutex_);
        done_.emplace(index, std::move(block));
        for (auto next = done_.find(next_index_); next != done_.end(); next = done_.find(next_index_)) {
            if (failed())
                return;
            if (!sink_(next->second.deflated)) {
                fail(QStringLiteral("the file could not be written"));
                return;
            }
            member_.add(next->second);
            done_.erase(next);
            ++next_index_;
            std::lock_guard lock(mutex_);
            ++emitted_;
            room_.notify_all();
        }
    }

    const Sink &sink_;
    const Options &options_;
    const qsizetype max_in_flight_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Job> jobs_;
    qsizetype dispatched_ = 0;
    qsizetype emitted_ = 0;
    bool closed_ = false;
    bool failed_ = false;
    QString reason_;

    std::mutex emit_mutex_;
    std::map<qsizetype, Block> done_;
    qsizetype next_index_ = 0;
    ParallelGzip::Member member_;
};

// Cuts the token's bytes into runs and hands each on once the next byte shows it is not
// the last.
class Runs
{
public:
    explicit Runs(Pipeline &pipeline) : pipeline_(pipeline) { current_.reserve(run_size); }

    bool add(const unsigned char *bytes, qsizetype size)
    {
        while (size > 0) {
            if (current_.size() == run_size && !hand_on(false))
                return false;
            const qsizetype part = std::min(size, run_size - current_.size());
            current_.append(reinterpret_cast<const char *>(bytes), part);
            bytes += part;
            size -= part;
        }
        return true;
    }

    bool finish() { return hand_on(true); }

private:
    bool hand_on(bool last)
    {
        QByteArray run(std::move(current_));
        current_ = QByteArray();
        current_.reserve(run_size);
        Job job{index_++, std::move(run), tail_, last};
        tail_ = job.run.right(tail_size);
        return pipeline_.dispatch(std::move(job));
    }

    Pipeline &pipeline_;
    QByteArray current_;
    QByteArray tail_;
    qsizetype index_ = 0;
};

// Ends the pipeline's threads and joins them however the encoding ends; an encoding left
// early stops them before they take another run.
struct Closing {
    Pipeline &pipeline;
    std::vector<std::jthread> &threads;
    bool complete = false;
    ~Closing()
    {
        if (!complete)
            pipeline.fail(QStringLiteral("the encoding stopped"));
        pipeline.close();
        threads.clear();
    }
};

} // namespace

qsizetype content_size(qsizetype token_size)
{
    const auto base64_size = [](qsizetype bytes) { return (bytes + 2) / 3 * 4; };
    return base64_size(base64_size(token_size));
}

qsizetype least_content_size(const std::vector<qint64> &file_sizes)
{
    // Counted in whole Base64 groups; a total that the two outer layers would carry past
    // the largest qsizetype is given as that.
    constexpr qsizetype most = std::numeric_limits<qsizetype>::max();
    constexpr qsizetype countable = most / 16 * 9 - 3;
    qsizetype text = 0;
    for (const qint64 size : file_sizes) {
        const qsizetype bytes = qsizetype(std::max<qint64>(size, 0));
        const qsizetype groups = bytes / 3 + (bytes % 3 > 0 ? 1 : 0);
        if (groups > (countable - text) / 4)
            return most;
        text += groups * 4;
    }
    return content_size(text);
}

Failure too_large(qsizetype max_content_size)
{
    return Failure{QStringLiteral("the model is too large for a model file: its content would pass %1, "
                                  "more than a load takes")
                       .arg(QLocale::c().formattedDataSize(max_content_size, 0, QLocale::DataSizeIecFormat))};
}

Result<bool> encode(const nlohmann::ordered_json &record, const ModelKey &key, const Sink &sink,
                    const Options &options)
{
    return guarded([&]() -> Result<bool> {
        if (!record.is_object())
            return Failure{QStringLiteral("the record is not a JSON object")};
        Result<Fernet::Encryptor> started = options.time && options.iv
            ? Fernet::Encryptor::start(key, *options.time, *options.iv)
            : Fernet::Encryptor::start(key);
        if (!started)
            return Failure{started.error()};
        Fernet::Encryptor &encryptor = started.value();
        if (!sink(ParallelGzip::Member::header()))
            return Failure{QStringLiteral("the file could not be written")};

        const int threads = thread_count(options.threads);
        Pipeline pipeline(sink, options, qsizetype(4) * threads);
        std::vector<std::jthread> pool;
        Closing closing{pipeline, pool};
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&pipeline] { pipeline.serve(); });

        Runs runs(pipeline);
        const auto &header = encryptor.header();
        runs.add(header.data(), qsizetype(header.size()));
        std::vector<unsigned char> ciphertext;
        bool cipher_failed = false;
        // The token ends with one padded block and the signature after what the text made.
        constexpr qsizetype token_end = Fernet::Encryptor::block_size + Fernet::Encryptor::mac_size;
        qsizetype token_size = qsizetype(header.size());
        bool past_limit = false;
        const Result<bool> written = JsonText::dump_to(record, [&](const char *data, std::size_t size) {
            ciphertext.resize(size + Fernet::Encryptor::block_size);
            const qsizetype made =
                encryptor.update(reinterpret_cast<const unsigned char *>(data), qsizetype(size), ciphertext.data());
            cipher_failed = made < 0;
            token_size += std::max<qsizetype>(made, 0);
            past_limit = content_size(token_size + token_end) > options.max_content_size;
            return !cipher_failed && !past_limit && runs.add(ciphertext.data(), made);
        });
        if (!written)
            return Failure{written.error()};
        if (cipher_failed)
            return Failure{QStringLiteral("encryption failed")};
        if (past_limit)
            return too_large(options.max_content_size);
        if (options.text_done)
            options.text_done();
        if (written.value()) {
            ciphertext.resize(Fernet::Encryptor::block_size + Fernet::Encryptor::mac_size);
            const qsizetype made = encryptor.finish(ciphertext.data());
            if (made < 0)
                return Failure{QStringLiteral("encryption failed")};
            if (options.progress)
                options.progress(80);
            if (runs.add(ciphertext.data(), made))
                runs.finish();
        }
        closing.complete = true;
        pipeline.close();
        pool.clear();
        if (pipeline.failed())
            return Failure{pipeline.reason()};
        if (!sink(pipeline.member().trailer()))
            return Failure{QStringLiteral("the file could not be written")};
        return true;
    });
}

} // namespace Format::ModelFileEncoder

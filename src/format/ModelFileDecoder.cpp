#include "format/ModelFileDecoder.h"

#include "format/Base64.h"
#include "format/Gzip.h"
#include "format/Pages.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Format::ModelFileDecoder {

namespace {

// Sixteen characters of the outer text are twelve of the token's text and nine of its bytes.
constexpr qsizetype unit = 16;
// The content's last characters, which hold the padding of both texts and the token's
// signature, are decoded once the inflate is done.
constexpr qsizetype tail_margin = 96;
// Characters of content decoded at a time.
constexpr qsizetype batch = 64 * 1024;
// More than the inflate's window.
constexpr qsizetype history = 64 * 1024;

const unsigned char *bytes_of(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

std::optional<Result<Token>> decode_token(const QByteArray &file, const ModelKey &key, qsizetype max_size)
{
    const qsizetype recorded = Gzip::recorded_size(file, max_size);
    if (recorded < 4 * tail_margin)
        return std::nullopt;
    // The body: whole units, before at least tail_margin characters.
    const qsizetype body = (recorded - tail_margin) / unit * unit;
    const qsizetype body_bytes = body / unit * 9;
    Result<Fernet::Signer> signer = Fernet::Signer::start(key);
    if (!signer)
        return Result<Token>(signer.failure());
    QByteArray raw(body_bytes + tail_margin, Qt::Uninitialized);

    // The inflated content, which the decoder reads while it is written: made before the
    // decoder and so freed only after it has been joined, however this function is left.
    QByteArray inflated;
    std::mutex mutex;
    std::condition_variable inflated_more;
    const char *content = nullptr;
    qsizetype produced = 0;
    bool inflate_done = false;
    bool outer_bad = false;
    bool inner_bad = false;
    bool signing_failed = false;

    std::jthread decoder([&] {
        std::vector<char> text(size_t(batch / 4 * 3));
        qsizetype at = 0;
        qsizetype given_back = 0;
        while (at < body) {
            const qsizetype wanted = std::min(batch, body - at);
            const char *from = nullptr;
            qsizetype ready = 0;
            {
                std::unique_lock lock(mutex);
                inflated_more.wait(lock, [&] { return inflate_done || produced - at >= wanted; });
                from = content;
                ready = std::min(produced, body);
            }
            if (meeting_for_tests && ready - at >= wanted)
                meeting_for_tests(Meeting::DecoderTookContent);
            if (ready - at < wanted)
                return; // the inflate stopped short
            const qsizetype end = at + (ready - at) / unit * unit;
            for (; at < end; at += batch) {
                const qsizetype count = std::min(batch, end - at);
                char *out = raw.data() + at / unit * 9;
                outer_bad |= !Base64::decode_groups(from + at, count / 4, text.data(), Base64::Alphabet::Standard);
                inner_bad |= !Base64::decode_groups(text.data(), count / unit * 3, out, Base64::Alphabet::UrlSafe);
                signing_failed |= !signer.value().update(reinterpret_cast<const unsigned char *>(out), count / unit * 9);
            }
            at = end;
            // What is decoded is not read again, except by the inflate, which looks back up
            // to 32 KiB from where it writes.
            const qsizetype unused = std::min(at, ready - history);
            if (unused > given_back) {
                give_back_pages(from + given_back, from + unused);
                given_back = unused;
            }
        }
    });
    // However the inflate ends (an exception included), the decoder is told and waited for.
    struct Finish {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        {
            const std::lock_guard lock(mutex);
            inflate_done = true;
        }
        inflated_more.notify_one();
        if (decoder.joinable())
            decoder.join();
    }};
    const bool whole = Gzip::decompress_recorded(
        file, max_size, inflated,
        [&](const char *data, qsizetype size) {
            {
                const std::lock_guard lock(mutex);
                content = data;
                produced = size;
            }
            inflated_more.notify_one();
        });
    if (meeting_for_tests)
        meeting_for_tests(Meeting::InflateReturned);
    finish.run();
    if (!whole)
        return std::nullopt;

    // The tail: both paddings, checked as the whole texts' ends are.
    Result<QByteArray> tail_text = Base64::decode_strict(inflated.mid(body), Base64::Alphabet::Standard);
    if (outer_bad || !tail_text)
        return Result<Token>(Failure{QStringLiteral("content is not Base64 text"), Failure::Kind::Unrecognised});
    Result<QByteArray> tail = Base64::decode_strict(tail_text.value(), Base64::Alphabet::UrlSafe);
    if (inner_bad || !tail)
        return Result<Token>(Failure{QStringLiteral("token is not URL-safe Base64"), Failure::Kind::Unrecognised});
    const qsizetype signature = 32;
    if (signing_failed || tail.value().size() < signature)
        return std::nullopt;
    std::copy(tail.value().cbegin(), tail.value().cend(), raw.begin() + body_bytes);
    raw.resize(body_bytes + tail.value().size());
    if (!signer.value().update(bytes_of(tail.value()), tail.value().size() - signature))
        return std::nullopt;
    const std::optional<Fernet::Mac> mac = signer.value().finish();
    if (!mac)
        return std::nullopt;
    return Result<Token>(Token{std::move(raw), *mac});
}

} // namespace Format::ModelFileDecoder

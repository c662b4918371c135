#include "format/Base64.h"

#include "format/ParallelBlocks.h"

#include <QByteArrayView>
#include <algorithm>
#include <openssl/crypto.h>

namespace Format::Base64 {

namespace {

QByteArray::Base64Options options(Alphabet alphabet)
{
    return alphabet == Alphabet::UrlSafe ? QByteArray::Base64UrlEncoding
                                         : QByteArray::Base64Encoding;
}

// True when encoding `bytes` gives back exactly `text`. Works through the data in slices
// so that a large text is not copied whole once more; each slice is wiped, since keys
// are decoded here too.
bool is_canonical(const QByteArray &bytes, const QByteArray &text, Alphabet alphabet)
{
    constexpr qsizetype slice_bytes = 3 * 64 * 1024;
    qsizetype text_pos = 0;
    for (qsizetype pos = 0; pos < bytes.size(); pos += slice_bytes) {
        const qsizetype length = std::min(slice_bytes, bytes.size() - pos);
        QByteArray encoded =
            QByteArray::fromRawData(bytes.constData() + pos, length).toBase64(options(alphabet));
        const bool same = text.size() - text_pos >= encoded.size()
            && QByteArrayView(text.constData() + text_pos, encoded.size()) == encoded;
        OPENSSL_cleanse(encoded.data(), size_t(encoded.size()));
        if (!same)
            return false;
        text_pos += encoded.size();
    }
    return text_pos == text.size();
}

} // namespace

QByteArray encode(const QByteArray &bytes, Alphabet alphabet)
{
    // Large data (a model with its pictures) is encoded in slices on every core; each
    // slice is a whole number of 3-byte groups, so the slices' texts join up exactly.
    constexpr qsizetype slice = 3 * 1024 * 1024;
    if (bytes.size() <= slice)
        return bytes.toBase64(options(alphabet));
    QByteArray text(((bytes.size() + 2) / 3) * 4, Qt::Uninitialized);
    parallel_blocks((bytes.size() + slice - 1) / slice, 0, [&](qsizetype i) {
        const qsizetype begin = i * slice;
        const QByteArray part = QByteArray::fromRawData(bytes.constData() + begin,
                                                        std::min(slice, bytes.size() - begin))
                                    .toBase64(options(alphabet));
        std::copy(part.begin(), part.end(), text.data() + begin / 3 * 4);
    });
    return text;
}

Result<QByteArray> decode_strict(const QByteArray &text, Alphabet alphabet)
{
    // Qt's strict mode rejects foreign characters; it still takes a missing padding and
    // stray bits in the last character, which the canonical check below refuses.
    auto decoded = QByteArray::fromBase64Encoding(
        text, options(alphabet) | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !is_canonical(decoded.decoded, text, alphabet))
        return Failure{QStringLiteral("not valid Base64")};
    return std::move(decoded.decoded);
}

} // namespace Format::Base64

#include "format/Base64.h"

#include "format/ParallelBlocks.h"

#include <algorithm>
#include <atomic>
#include <openssl/crypto.h>

namespace Format::Base64 {

namespace {

QByteArray::Base64Options options(Alphabet alphabet)
{
    return alphabet == Alphabet::UrlSafe ? QByteArray::Base64UrlEncoding
                                         : QByteArray::Base64Encoding;
}

// The value of each character in the alphabet, or `invalid` for any other byte ("="
// included: padding is handled apart, at the end of the text).
constexpr unsigned char invalid = 0xff;

struct DecodeTable {
    unsigned char value[256];
};

constexpr DecodeTable make_table(const char *alphabet)
{
    DecodeTable table{};
    for (unsigned char &v : table.value)
        v = invalid;
    for (int i = 0; i < 64; ++i)
        table.value[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    return table;
}

constexpr DecodeTable standard_table =
    make_table("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr DecodeTable url_safe_table =
    make_table("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

// Decodes `groups` full groups of four characters at `in` into `out`; false when a
// character is not in the alphabet. The check is folded into the decode: the values of
// a group are or-ed together, and an invalid one sets the high bit.
bool decode_groups(const unsigned char *in, qsizetype groups, unsigned char *out,
                   const DecodeTable &table)
{
    unsigned bad = 0;
    for (qsizetype g = 0; g < groups; ++g, in += 4, out += 3) {
        const unsigned a = table.value[in[0]];
        const unsigned b = table.value[in[1]];
        const unsigned c = table.value[in[2]];
        const unsigned d = table.value[in[3]];
        bad |= a | b | c | d;
        const unsigned bits = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }
    return (bad & 0x80) == 0;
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
    // Only the canonical text is taken: every character in the alphabet, a length that is
    // a multiple of four, "=" only as the padding of the last group and the unused bits of
    // the last character zero. All of it is checked while decoding; large texts are
    // decoded in slices on every core.
    const Failure refused{QStringLiteral("not valid Base64")};
    if (text.isEmpty())
        return QByteArray();
    if (text.size() % 4 != 0)
        return refused;
    const DecodeTable &table = alphabet == Alphabet::UrlSafe ? url_safe_table : standard_table;
    const auto *in = reinterpret_cast<const unsigned char *>(text.constData());
    const qsizetype groups = text.size() / 4;
    const unsigned char *last = in + text.size() - 4;
    const int padding = last[3] != '=' ? 0 : (last[2] == '=' ? 2 : 1);

    QByteArray bytes(groups * 3 - padding, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    // Every group but the last, which may hold padding.
    const qsizetype full = groups - 1;
    constexpr qsizetype slice_groups = 256 * 1024;
    std::atomic<bool> valid{true};
    if (full <= slice_groups) {
        valid = decode_groups(in, full, out, table);
    } else {
        parallel_blocks((full + slice_groups - 1) / slice_groups, 0, [&](qsizetype i) {
            const qsizetype first = i * slice_groups;
            const qsizetype count = std::min(slice_groups, full - first);
            if (!decode_groups(in + first * 4, count, out + first * 3, table))
                valid = false;
        });
    }
    if (!valid)
        return refused;

    // The last group: its characters before the padding must be in the alphabet, and the
    // bits they carry beyond the last byte must be zero.
    unsigned char tail[3];
    constexpr unsigned char zero = 'A';
    const unsigned char group[4] = {last[0], last[1], padding == 2 ? zero : last[2],
                                    padding >= 1 ? zero : last[3]};
    if (!decode_groups(group, 1, tail, table))
        return refused;
    const unsigned spare = padding == 2 ? table.value[last[1]] & 0x0f
                         : padding == 1 ? table.value[last[2]] & 0x03
                                        : 0;
    if (spare != 0)
        return refused;
    std::copy(tail, tail + 3 - padding, out + full * 3);
    OPENSSL_cleanse(tail, sizeof tail);
    return bytes;
}

bool decode_groups(const char *text, qsizetype groups, char *out, Alphabet alphabet)
{
    return decode_groups(reinterpret_cast<const unsigned char *>(text), groups,
                         reinterpret_cast<unsigned char *>(out),
                         alphabet == Alphabet::UrlSafe ? url_safe_table : standard_table);
}

} // namespace Format::Base64

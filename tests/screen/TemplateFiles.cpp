/*
 * Builds picture files in memory from 8-bit B, G, R pixels, for tests that need to know exactly
 * what a file holds. PNGs are put together by png() from chunks, with zlib for compression and
 * checksums, while BMP and JPEG go through OpenCV's encoder. The table in encodings() ties each
 * name to a function that turns pixels into file bytes, and pixels_shown() gives the pixels to
 * expect on screen for it. The pictures come from a fixed seed or a fixed colour, so they are the
 * same on each run. Encoding failures throw; write_file() reports its own with false.
 */
#include "TemplateFiles.h"

#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <zlib.h>

namespace template_files {

namespace {

// Writes the highest byte first, the order that both PNG and ICC require: 45455 becomes 00 00 b1
// 8f.
void put32(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// Same byte order as put32; only the low 16 bits are kept, so callers must pass at most 65535.
void put16(QByteArray &out, quint32 value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

QByteArray deflated(const QByteArray &data)
{
    // compressBound gives the largest size the result can need, so the buffer is big enough.
    // compress2 then puts the real length in size, and the resize below cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compression failed");
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// A PNG chunk: length, type, data, and the CRC of type and data.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    put32(out, static_cast<quint32>(data.size()));
    // The length written above counts the data alone, while the checksum also covers the four
    // letters of the type. An empty chunk such as IEND is therefore 12 bytes: length 0, type and
    // CRC.
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    put32(out, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), static_cast<uInt>(body.size()))));
    return out;
}

// gAMA of 1/2.2 and the chromaticities of sRGB primaries, as screenshot tools write them.
QByteArray gamma_chunks()
{
    // PNG stores these numbers multiplied by 100000: 1/2.2 becomes 45455, and the white point's x
    // of 0.3127 becomes 31270. The pairs run white, red, green, blue, each x before y.
    QByteArray gamma;
    put32(gamma, 45455);
    QByteArray chromaticities;
    for (quint32 v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        put32(chromaticities, v);
    return chunk("gAMA", gamma) + chunk("cHRM", chromaticities);
}

QByteArray srgb_chunk() { return chunk("sRGB", QByteArray(1, '\0')); }

// After the profile's name come two zero bytes: the end of the name and the compression method.
// The rest must be a zlib stream.
QByteArray icc_chunk()
{
    return chunk("iCCP", QByteArray("display") + QByteArray(2, '\0') + deflated(display_profile()));
}

// The values are PNG's own colour type numbers; png() writes them straight into the header, so
// they must not be renumbered.
enum ColourType { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

// The table in encodings() fills this by position, as in {Palette, 8, {}, true}, so the order of
// the fields must stay as it is.
struct Layout {
    ColourType colour = Rgb;
    // Must be 8 or 16, as the sample writer treats anything but 8 as 16. Palette indices are
    // written as one byte whatever stands here, so a palette needs 8.
    int depth = 8;
    // Chunks between the header and the pixels.
    QByteArray chunks;
    // A palette with an alpha for each entry (tRNS).
    bool palette_alpha = false;
    // 16-bit samples off the exact levels (v * 257) by up to 100, which still round to v.
    bool between_levels = false;
};

// An alpha that changes from pixel to pixel: the search ignores it.
int alpha_at(int x, int y) { return (x * 37 + y * 11) % 256; }

// The chunk order follows the PNG rules: header, colour chunks, palette, its alphas, pixels, end.
// The grey layouts store the first channel only, so they need a picture with B = G = R.
QByteArray png(const cv::Mat &shown, const Layout &layout)
{
    CV_Assert(shown.type() == CV_8UC3);
    QByteArray header;
    put32(header, static_cast<quint32>(shown.cols));
    put32(header, static_cast<quint32>(shown.rows));
    header.append(char(layout.depth));
    header.append(char(layout.colour));
    // Compression method, filter method and no interlacing.
    header.append(QByteArray(3, '\0'));
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + layout.chunks;

    std::map<quint32, int> index_of;
    if (layout.colour == Palette) {
        QByteArray palette, alphas;
        for (int y = 0; y < shown.rows; ++y) {
            for (int x = 0; x < shown.cols; ++x) {
                const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
                // OpenCV keeps blue first, so p[2] is red and the key reads 0xRRGGBB: B 220, G 80,
                // R 40 gives 0x2850dc. The pixel loop below must build its key the same way.
                const quint32 key = (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
                if (index_of.count(key))
                    continue;
                const int index = static_cast<int>(index_of.size());
                // An index is stored in one byte, so 255 is the last one that fits and a 257th
                // colour is refused.
                if (index == 256)
                    throw std::invalid_argument("more colours than a palette holds");
                index_of[key] = index;
                palette.append(char(p[2])).append(char(p[1])).append(char(p[0]));
                // Each palette entry gets an alpha of its own, in step with the colours: 255 for
                // index 0, 226 for index 1. It reaches the file only with palette_alpha.
                alphas.append(char(255 - (index * 29) % 256));
            }
        }
        file += chunk("PLTE", palette);
        if (layout.palette_alpha)
            file += chunk("tRNS", alphas);
    }

    const auto sample = [&layout](QByteArray &row, int value, int x, int y) {
        if (layout.depth == 8) {
            row.append(char(value));
            return;
        }
        // Multiplying by 257 maps 0 to 255 onto the full 0 to 65535. The shift lies between -100
        // and 100, less than half the step of 257: level 92 is 23644, and at pixel 0,0 it becomes
        // 23544, which is 91.6 steps and rounds back to 92. The clamp matters at levels 0 and 255.
        int wide = value * 257;
        if (layout.between_levels)
            wide = std::clamp(wide + (x * 7 + y * 13) % 201 - 100, 0, 65535);
        put16(row, static_cast<quint32>(wide));
    };
    QByteArray pixels;
    for (int y = 0; y < shown.rows; ++y) {
        pixels.append('\0'); // no filter
        for (int x = 0; x < shown.cols; ++x) {
            const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
            switch (layout.colour) {
            case Palette:
                // The lookup cannot fail, as the palette pass above went over these same pixels.
                pixels.append(char(index_of.at((quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0])));
                break;
            case Grey:
            case GreyAlpha:
                sample(pixels, p[0], x, y);
                break;
            case Rgb:
            case Rgba:
                sample(pixels, p[2], x, y);
                sample(pixels, p[1], x, y);
                sample(pixels, p[0], x, y);
                break;
            }
            // Alpha follows the colour samples of its pixel and goes through the same writer, so
            // it is widened to 16 bits along with them.
            if (layout.colour == GreyAlpha || layout.colour == Rgba)
                sample(pixels, alpha_at(x, y), x, y);
        }
    }
    file += chunk("IDAT", deflated(pixels));
    file += chunk("IEND", {});
    return file;
}

QByteArray encoded(const char *ext, const cv::Mat &picture, const std::vector<int> &parameters = {})
{
    std::vector<uchar> bytes;
    if (!cv::imencode(ext, picture, bytes, parameters))
        throw std::runtime_error(std::string("cannot encode ") + ext);
    // This constructor copies the bytes, which it must, since the vector is gone once the function
    // returns.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Takes one channel as it is instead of a weighted conversion, so a picture with B = G = R keeps
// its exact levels.
cv::Mat grey_of(const cv::Mat &shown)
{
    cv::Mat grey;
    cv::extractChannel(shown, grey, 0);
    return grey;
}

const std::vector<int> jpeg_quality{cv::IMWRITE_JPEG_QUALITY, 90};

} // namespace

cv::Mat textured_picture(bool grey)
{
    // Every pixel one of 200 colours (or grey levels), at random.
    cv::RNG rng(4711);
    std::vector<cv::Vec3b> colours;
    for (int i = 0; i < 200; ++i) {
        // The upper bound is excluded, so levels run from 0 to 255. A grey colour takes one draw
        // and a coloured one three, so the two pictures also differ in which colour lands on which
        // pixel.
        const auto level = [&rng] { return static_cast<uchar>(rng.uniform(0, 256)); };
        const uchar b = level();
        colours.push_back(grey ? cv::Vec3b(b, b, b) : cv::Vec3b(b, level(), level()));
    }
    cv::Mat picture(48, 64, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = colours[static_cast<std::size_t>(rng.uniform(0, 200))];
    return picture;
}

cv::Mat flat_button(bool grey)
{
    // A blue whose grey a gamma-corrected conversion makes about a fifth lighter.
    return cv::Mat(32, 90, CV_8UC3, grey ? cv::Scalar(92, 92, 92) : cv::Scalar(220, 80, 40));
}

const std::vector<Encoding> &encodings()
{
    // Built on the first call and kept until the program ends, so references handed out by
    // encodings() and encoding() stay valid. The lambdas capture nothing because encode is a plain
    // function pointer.
    static const std::vector<Encoding> all{
        {"PNG", false, ".png", [](const cv::Mat &m) { return png(m, {}); }, false},
        {"PNG with gAMA and cHRM", false, ".png", [](const cv::Mat &m) { return png(m, {Rgb, 8, gamma_chunks()}); }, false},
        {"PNG with sRGB", false, ".png", [](const cv::Mat &m) { return png(m, {Rgb, 8, srgb_chunk()}); }, false},
        {"PNG with an ICC profile", false, ".png", [](const cv::Mat &m) { return png(m, {Rgb, 8, icc_chunk()}); }, false},
        {"palette PNG with gAMA and cHRM", false, ".png", [](const cv::Mat &m) { return png(m, {Palette, 8, gamma_chunks()}); }, false},
        {"palette PNG with transparency", false, ".png",
         [](const cv::Mat &m) { return png(m, {Palette, 8, {}, true}); }, false},
        {"grey PNG", true, ".png", [](const cv::Mat &m) { return png(m, {Grey, 8, {}}); }, false},
        {"grey PNG with gAMA", true, ".png", [](const cv::Mat &m) { return png(m, {Grey, 8, gamma_chunks()}); }, false},
        {"grey and alpha PNG", true, ".png", [](const cv::Mat &m) { return png(m, {GreyAlpha, 8, {}}); }, false},
        {"RGBA PNG with gAMA and cHRM", false, ".png", [](const cv::Mat &m) { return png(m, {Rgba, 8, gamma_chunks()}); }, false},
        {"16-bit PNG with gAMA and cHRM", false, ".png", [](const cv::Mat &m) { return png(m, {Rgb, 16, gamma_chunks()}); }, false},
        {"16-bit PNG between the 8-bit levels", false, ".png",
         [](const cv::Mat &m) { return png(m, {Rgb, 16, {}, false, true}); }, false},
        {"16-bit grey and alpha PNG with sRGB", true, ".png", [](const cv::Mat &m) { return png(m, {GreyAlpha, 16, srgb_chunk()}); }, false},
        {"16-bit RGBA PNG with an ICC profile", false, ".png", [](const cv::Mat &m) { return png(m, {Rgba, 16, icc_chunk()}); }, false},
        {"BMP", false, ".bmp", [](const cv::Mat &m) { return encoded(".bmp", m); }, false},
        {"grey BMP", true, ".bmp", [](const cv::Mat &m) { return encoded(".bmp", grey_of(m)); }, false},
        {"JPEG", false, ".jpg", [](const cv::Mat &m) { return encoded(".jpg", m, jpeg_quality); }, true},
        {"grey JPEG", true, ".jpg", [](const cv::Mat &m) { return encoded(".jpg", grey_of(m), jpeg_quality); }, true},
    };
    return all;
}

const Encoding &encoding(const std::string &name)
{
    for (const Encoding &e : encodings())
        if (name == e.name)
            return e;
    throw std::out_of_range("no encoding " + name);
}

cv::Mat pixels_shown(const Encoding &encoding, const cv::Mat &shown)
{
    if (!encoding.lossy)
        return shown.clone();
    const QByteArray bytes = encoding.encode(shown);
    // This matrix only points at the encoded bytes without copying them, so bytes must live until
    // the decoder is done. The cast is needed because the constructor takes a non-const pointer;
    // decoding only reads.
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char *>(bytes.constData()));
    // Asks for three channels, so a grey JPEG also comes back as B, G, R like the other pictures.
    return cv::imdecode(raw, cv::IMREAD_COLOR);
}

QByteArray display_profile()
{
    // An ICC version 2 display profile: a matrix of primaries and a curve per channel.
    const auto fixed = [](double v) { return static_cast<quint32>(static_cast<qint32>(v * 65536.0 + (v < 0 ? -0.5 : 0.5))); };
    // An XYZ tag is 20 bytes: signature, four zero bytes and three 16.16 fixed point numbers. 1.0
    // is stored as 65536, and 0.9642 as 63190 after rounding.
    const auto xyz = [&fixed](double x, double y, double z) {
        QByteArray tag("XYZ ");
        tag.append(QByteArray(4, '\0'));
        put32(tag, fixed(x));
        put32(tag, fixed(y));
        put32(tag, fixed(z));
        return tag;
    };
    QByteArray curve("curv");
    curve.append(QByteArray(4, '\0'));
    // A count of 1 means that the single number after it is a gamma and not a point of a curve:
    // 0x01cd is 461, and 461 / 256 is about 1.8.
    put32(curve, 1);
    put16(curve, 0x01cd); // gamma 1.8 in 8.8 fixed point
    QByteArray description("desc");
    description.append(QByteArray(4, '\0'));
    const QByteArray name("Display 1.8");
    // The length includes the closing zero byte: 11 characters make 12.
    put32(description, static_cast<quint32>(name.size() + 1));
    description += name + QByteArray(1, '\0');
    description.append(QByteArray(4 + 4 + 2 + 1 + 67, '\0')); // no Unicode or Script names
    const std::vector<std::pair<const char *, QByteArray>> tags{
        {"desc", description},
        {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz(0.6097, 0.3111, 0.0195)},
        {"gXYZ", xyz(0.2053, 0.6257, 0.0609)},
        {"bXYZ", xyz(0.1492, 0.0632, 0.7446)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    QByteArray table, data;
    // Tag data begins after the 128-byte header, the four-byte count and 12 bytes for each tag:
    // 128 + 4 + 96 = 228.
    qsizetype offset = 128 + 4 + 12 * static_cast<qsizetype>(tags.size());
    for (const auto &[signature, body] : tags) {
        table.append(signature, 4);
        put32(table, static_cast<quint32>(offset));
        // The table holds the size without padding, while the offset moves on by the padded size,
        // so each tag starts on a multiple of four. The description has 102 bytes, gets 2 more,
        // and the next tag starts at 228 + 104 = 332. The outer % 4 adds nothing to a body that
        // already fits.
        put32(table, static_cast<quint32>(body.size()));
        QByteArray padded = body;
        padded.append(QByteArray((4 - body.size() % 4) % 4, '\0'));
        data += padded;
        offset += padded.size();
    }
    // The header is made last because it opens with the total size, which offset holds only after
    // the loop: 460 bytes here.
    QByteArray header;
    put32(header, static_cast<quint32>(offset)); // the whole profile's size
    put32(header, 0);                            // preferred colour management module
    put32(header, 0x02100000);                   // version 2.1
    header += "mntrRGB XYZ ";
    // The creation time as six 16-bit numbers. They bring the header to 36 bytes, the place where
    // the acsp signature has to stand.
    for (quint32 part : {2024u, 1u, 1u, 0u, 0u, 0u})
        put16(header, part);
    header += "acsp";
    header.append(QByteArray(64 - header.size(), '\0')); // platform, flags, device
    put32(header, 0);                                    // perceptual intent
    put32(header, fixed(0.9642));                        // the D50 illuminant
    put32(header, fixed(1.0));
    put32(header, fixed(0.8249));
    header.append(QByteArray(128 - header.size(), '\0'));
    QByteArray count;
    put32(count, static_cast<quint32>(tags.size()));
    return header + count + table + data;
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The steps run in this order and stop at the first failure. QFile buffers what it writes, so
    // a full disk may show up only at the flush.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace template_files

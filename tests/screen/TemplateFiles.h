#pragma once

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Template picture files that hold exactly the pixels a window shows, in the encodings and
// with the colour chunks that image programs write: PNG made chunk by chunk here, so that
// each file holds exactly the chunks and pixel layout named, and BMP and JPEG.
namespace template_files {

// What a window shows: 8-bit B, G, R. A textured picture made of at most 256 colours (so
// that a palette holds it), and a flat button of one colour; in grey (B = G = R) for the
// encodings that store grey.
cv::Mat textured_picture(bool grey);
cv::Mat flat_button(bool grey);

// One way to store a picture.
struct Encoding {
    const char *name;
    // Whether the file stores grey levels: the picture shown is then grey.
    bool grey;
    // The file's extension, with the dot.
    const char *ext;
    // The file's bytes for `shown`, a picture as the window shows it.
    QByteArray (*encode)(const cv::Mat &shown);
    // Whether the window shows the file's decoded pixels rather than `shown` (JPEG, whose
    // pixels are what its decoder makes of them).
    bool lossy;
};

// Every encoding that the search takes a template in: plain PNG, PNG with gamma and
// chromaticity, sRGB or ICC profile chunks, palette, grey, 16-bit and alpha PNGs, BMP and
// JPEG.
const std::vector<Encoding> &encodings();
// The encoding of that name; throws std::out_of_range for another.
const Encoding &encoding(const std::string &name);

// The pixels a window shows for `shown` stored in `encoding`: `shown` itself, or what
// the decoder makes of a lossy file.
cv::Mat pixels_shown(const Encoding &encoding, const cv::Mat &shown);

// An ICC profile of an RGB display with its own primaries and a gamma of 1.8: one that
// colour management would apply, were the search to apply any.
QByteArray display_profile();

// Writes `bytes` to `path`; false when it cannot.
bool write_file(const QString &path, const QByteArray &bytes);

} // namespace template_files

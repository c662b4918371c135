#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <array>

namespace Format {

// The key of model files: 32 bytes, the signing half first and the encryption half
// second, written as 44 characters of URL-safe Base64. It comes from the setting
// TAVREL_MODEL_KEY. The key is never printed: failures describe it without its text, and
// every buffer that held it is wiped when released.
class ModelKey
{
public:
    static constexpr const char *setting_name = "TAVREL_MODEL_KEY";
    static constexpr int size = 32;
    static constexpr int half_size = size / 2;

    // The key written as text.
    static Result<ModelKey> from_text(const QByteArray &text);
    // The key of the setting; a missing or malformed setting is a failure.
    static Result<ModelKey> from_setting();

    ModelKey(const ModelKey &other) = default;
    ModelKey &operator=(const ModelKey &other) = default;
    ~ModelKey();

    // The 16 bytes that sign tokens (HMAC-SHA256).
    const unsigned char *signing_key() const { return bytes_.data(); }
    // The 16 bytes that encrypt tokens (AES-128).
    const unsigned char *encryption_key() const { return bytes_.data() + half_size; }

private:
    ModelKey() = default;
    std::array<unsigned char, size> bytes_{};
};

} // namespace Format

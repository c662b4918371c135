/*
 * Checks how a model key is made from text and from the environment setting. A key is 32 bytes
 * written as 44 characters of URL-safe Base64, the first half for signing and the second for
 * encryption. Malformed texts must be refused with a message that names the setting but shows
 * nothing of the text. KeySetting changes the environment of the whole process, so each use sits
 * in its own scope and is undone before the next begins.
 */
#include "FormatTestSupport.h"
#include "format/Fernet.h"
#include "format/ModelKey.h"

#include <gtest/gtest.h>

using namespace format_test;
using Format::ModelKey;

namespace {

// Sets or clears the key setting for one test and restores it afterwards.
class KeySetting
{
public:
    // A null pointer means that the setting is to be absent. The old state is read in the
    // initializers, before the body changes it.
    explicit KeySetting(const QByteArray *value)
        : had_(qEnvironmentVariableIsSet(ModelKey::setting_name)),
          old_(qgetenv(ModelKey::setting_name))
    {
        if (value)
            qputenv(ModelKey::setting_name, *value);
        else
            qunsetenv(ModelKey::setting_name);
    }
    ~KeySetting()
    {
        if (had_)
            qputenv(ModelKey::setting_name, old_);
        else
            qunsetenv(ModelKey::setting_name);
    }

private:
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so this
    // flag is needed to restore the right one.
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(FormatModelKey, SigningHalfFirstEncryptionHalfSecond)
{
    const ModelKey key = test_key();
    const auto bytes = key_bytes();
    // Both halves have 16 bytes. Swapping them would still give a key that reads its own files,
    // but not files written by other Fernet implementations.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, key.signing_key()));
    EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.end(), key.encryption_key()));
}

TEST(FormatModelKey, MalformedTextsFailWithoutShowingTheKey)
{
    const QByteArray good = key_text();
    QByteArray unused_bits = good;
    // 43 characters carry 258 bits and the key needs 256, so the last two bits of the 43rd must be
    // zero. '8' stands for 111100 and '9' for 111101. A lenient decoder would give the same 32
    // bytes for both, and one key would have two spellings.
    ASSERT_EQ(unused_bits[42], '8');
    unused_bits[42] = '9'; // a bit that the 32 bytes do not use
    const QByteArray cases[] = {
        "",
        good.left(43),
        good + "=",
        good.left(43) + "A",               // 33 bytes, no padding
        QByteArray(good).replace('=', 'A'),
        good.left(40) + "AA==",            // 31 bytes
        unused_bits,
        QByteArray(44, '*'),
        " " + good.left(43),
        "+/" + good.mid(2),                // standard alphabet
    };
    for (const QByteArray &text : cases) {
        const auto key = ModelKey::from_text(text);
        ASSERT_FALSE(key.ok()) << text.constData();
        EXPECT_TRUE(key.error().contains("TAVREL_MODEL_KEY")) << key.error().toStdString();
        // Every string contains the empty one, so the search below would fail for an empty text
        // without anything having been shown.
        if (!text.isEmpty()) {
            EXPECT_FALSE(key.error().contains(QString::fromLatin1(text.left(8))));
        }
    }
}

TEST(FormatModelKey, FromTheSetting)
{
    {
        KeySetting unset(nullptr);
        const auto key = ModelKey::from_setting();
        ASSERT_FALSE(key.ok());
        EXPECT_TRUE(key.error().contains("not set")) << key.error().toStdString();
    }
    {
        // One character short, the '=' at the end, so the text is refused although all the key's
        // bits are there.
        const QByteArray malformed = key_text().left(43);
        KeySetting bad(&malformed);
        const auto key = ModelKey::from_setting();
        ASSERT_FALSE(key.ok());
        EXPECT_FALSE(key.error().contains(QString::fromLatin1(malformed.left(8))));
    }
    {
        const QByteArray text = key_text();
        KeySetting good(&text);
        const auto key = ModelKey::from_setting();
        ASSERT_TRUE(key.ok()) << key.error().toStdString();
        // The key of the setting reads what the same key wrote.
        const auto token = Format::Fernet::encrypt(test_key(), "x");
        ASSERT_TRUE(token.ok());
        EXPECT_TRUE(Format::Fernet::decrypt(key.value(), token.value()).ok());
    }
}

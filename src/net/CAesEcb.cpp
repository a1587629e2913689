#include "CAesEcb.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace COM_ENCRYPTION {

namespace {

// Value of each byte as an upper-case hex digit, -1 for anything else.
struct HexTable
{
    signed char value[256];
    constexpr HexTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i)
            value['A' + i] = static_cast<signed char>(10 + i);
    }
};
constexpr HexTable kHex;

} // namespace

CAesEcb::CAesEcb(QByteArrayView key)
{
    std::memcpy(m_key, key.data(), size_t(std::min<qsizetype>(key.size(), 16)));
}

CAesEcb::~CAesEcb()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_pEncrypt));
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_pDecrypt));
}

QByteArray CAesEcb::Run(QByteArrayView in, bool encrypt) const
{
    const qsizetype whole = in.size() - in.size() % 16;
    if (whole == 0)
        return {};
    void*& slot = encrypt ? m_pEncrypt : m_pDecrypt;
    if (!slot) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (!ctx ||
            EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, m_key, nullptr, encrypt ? 1 : 0) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            return {};
        }
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        slot = ctx;
    }
    // ECB over whole blocks with padding off keeps no state between calls, so the
    // context is reused without a final step.
    QByteArray out(whole, Qt::Uninitialized);
    int len = 0;
    if (EVP_CipherUpdate(static_cast<EVP_CIPHER_CTX*>(slot), reinterpret_cast<unsigned char*>(out.data()),
                         &len, reinterpret_cast<const unsigned char*>(in.data()), int(whole)) != 1 ||
        len != int(whole))
        return {};
    return out;
}

QByteArray CAesEcb::Encrypt(QByteArrayView plain) const
{
    if (plain.isEmpty())
        return {};
    QByteArray padded(plain.data(), plain.size());
    if (const qsizetype rest = padded.size() % 16)
        padded.append(16 - rest, '\0');
    return Run(padded, true);
}

QByteArray CAesEcb::Decrypt(QByteArrayView cipher) const
{
    return Run(cipher, false);
}

QByteArray CAesEcb::EncryptToHex(QByteArrayView plain) const
{
    return ToHex(Encrypt(plain));
}

bool CAesEcb::DecryptHex(QByteArrayView hex, QByteArray& out) const
{
    out.clear();
    QByteArray cipher;
    if (!FromHex(hex, cipher) || cipher.size() % 16 != 0)
        return false;
    out = CutAtZero(Decrypt(cipher));
    return true;
}

QByteArray CAesEcb::ToHex(QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    char* p = out.data();
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *p++ = kDigits[u >> 4];
        *p++ = kDigits[u & 0x0F];
    }
    return out;
}

bool CAesEcb::FromHex(QByteArrayView hex, QByteArray& out)
{
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
    out.resize(hex.size() / 2);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = kHex.value[static_cast<unsigned char>(hex[2 * i])];
        const int lo = kHex.value[static_cast<unsigned char>(hex[2 * i + 1])];
        if (hi < 0 || lo < 0) {
            out.clear();
            return false;
        }
        out[i] = char((hi << 4) | lo);
    }
    return true;
}

QByteArray CAesEcb::CutAtZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace COM_ENCRYPTION

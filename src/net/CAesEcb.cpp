#include "CAesEcb.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace COM_ENCRYPTION {

namespace {

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Runs AES-128-ECB over whole blocks with padding switched off.
QByteArray Run(const unsigned char* key, QByteArrayView in, bool encrypt)
{
    const qsizetype whole = in.size() - in.size() % 16;
    if (whole == 0)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray out(whole, Qt::Uninitialized);
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.data()), int(whole)) != 1)
        return {};
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1)
        return {};
    out.resize(len + tail);
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

CAesEcb::CAesEcb(QByteArrayView key)
{
    std::memcpy(m_key, key.data(), size_t(std::min<qsizetype>(key.size(), 16)));
}

QByteArray CAesEcb::Encrypt(QByteArrayView plain) const
{
    if (plain.isEmpty())
        return {};
    QByteArray padded(plain.data(), plain.size());
    if (const qsizetype rest = padded.size() % 16)
        padded.append(16 - rest, '\0');
    return Run(m_key, padded, true);
}

QByteArray CAesEcb::Decrypt(QByteArrayView cipher) const
{
    return Run(m_key, cipher, false);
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
        const int hi = HexDigit(hex[2 * i]);
        const int lo = HexDigit(hex[2 * i + 1]);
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

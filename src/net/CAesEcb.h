#pragma once

#include "CCpuKernels.h"

#include <QByteArray>
#include <QByteArrayView>

#include <span>

namespace COM_ENCRYPTION {

// AES-128 in ECB mode with zero padding and upper-case hexadecimal text: the form
// of encrypted frames and of the settings file. Each 16-byte block is encrypted on
// its own; a text whose length is already a multiple of 16 gets no padding block,
// an empty text stays empty.
// One object keeps its key schedules, so reuse it rather than building one per
// message; an object is not to be shared between threads.
class CAesEcb
{
public:
    // key: exactly 16 bytes (shorter keys are zero-filled, longer ones cut).
    explicit CAesEcb(QByteArrayView key);
    ~CAesEcb();
    CAesEcb(const CAesEcb&) = delete;
    CAesEcb& operator=(const CAesEcb&) = delete;

    QByteArray Encrypt(QByteArrayView plain) const;
    // Decrypts whole 16-byte blocks; a trailing partial block is ignored.
    QByteArray Decrypt(QByteArrayView cipher) const;
    // The same over a buffer of the caller's, in place; a trailing partial block is
    // left as it is. False when the cipher could not be set up.
    bool DecryptInPlace(char* data, qsizetype size) const;

    QByteArray EncryptToHex(QByteArrayView plain) const;
    // Hex text -> bytes -> decrypted text up to its first zero byte. Returns false
    // (and leaves out empty) when the text is not upper-case hex in whole blocks. The
    // text is made in out's own buffer when that is not shared and big enough.
    bool DecryptHex(QByteArrayView hex, QByteArray& out) const;

    // Upper-case hex, two digits per byte.
    static QByteArray ToHex(QByteArrayView bytes);
    // Only '0'-'9' and 'A'-'F' are digits; false on anything else or an odd length.
    static bool FromHex(QByteArrayView hex, QByteArray& out);
    // The same into hex.size() / 2 bytes at out (which may then hold anything when
    // the text is not hex).
    static bool FromHex(QByteArrayView hex, char* out);
    // The text up to the first zero byte.
    static QByteArray CutAtZero(const QByteArray& bytes);

    // Every hex-digit reader built in, portable first; CCpuKernels picks one.
    static std::span<const CCpuKernels::SKernel<CCpuKernels::HexDecoder>> HexKernels();

private:
    QByteArray Run(QByteArrayView in, bool encrypt) const;
    // Runs the cipher over `size` bytes (whole blocks); out may be in.
    bool Crypt(const char* in, char* out, qsizetype size, bool encrypt) const;

    unsigned char m_key[16] = {};
    // Lazily made cipher contexts, one per direction.
    mutable void* m_pEncrypt = nullptr;
    mutable void* m_pDecrypt = nullptr;
};

} // namespace COM_ENCRYPTION

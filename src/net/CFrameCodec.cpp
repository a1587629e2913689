#include "CFrameCodec.h"

#include "CAesEcb.h"
#include "CZipMemoryReader.h"
#include "resources/DiagLog.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace COM_SOCKET {

namespace {

QByteArray DecimalHeader(qsizetype headerValue, int flag)
{
    char header[8];
    std::snprintf(header, sizeof header, "%05d%d", int(headerValue), flag);
    return QByteArray(header, 6);
}

QByteArray LengthPrefix(quint32 length)
{
    QByteArray prefix(4, Qt::Uninitialized);
    qToLittleEndian(length, prefix.data());
    return prefix;
}

} // namespace

QString CFrameCodec::DecodeText(QByteArrayView bytes)
{
    const auto* zero = static_cast<const char*>(std::memchr(bytes.data(), 0, size_t(bytes.size())));
    if (zero)
        bytes = bytes.first(zero - bytes.data());
    return QString::fromUtf8(bytes);
}

std::optional<QByteArray> CFrameCodec::EncodeText(const QString& message, Framing framing,
                                                  QByteArrayView frameKey)
{
    const QByteArray utf8 = message.toUtf8();
    if (framing == Framing::LengthPrefixed)
        return LengthPrefix(quint32(utf8.size())) + utf8;
    const QByteArray hex = COM_ENCRYPTION::CAesEcb(frameKey).EncryptToHex(utf8);
    if (hex.size() > kMaxDecimalPayload)
        return std::nullopt;
    return DecimalHeader(hex.size() + 1, 1) + hex;
}

std::optional<QByteArray> CFrameCodec::EncodeRaw(QByteArrayView bytes, Framing framing)
{
    const qsizetype header = framing == Framing::LengthPrefixed ? 4 : 6;
    if (bytes.size() + header > kRawBufferBytes)
        return std::nullopt;
    QByteArray frame = framing == Framing::LengthPrefixed ? LengthPrefix(quint32(bytes.size()))
                                                          : DecimalHeader(bytes.size() + 1, 0);
    frame.append(bytes.data(), bytes.size());
    return frame;
}

std::optional<SData> CFrameCodec::Classify(const QByteArray& payload, PayloadMode mode,
                                           qint64 maxInflatedBytes)
{
    if (payload.size() < 5)
        return std::nullopt;
    SData entry;
    if (mode == PayloadMode::Raw) {
        // File streams announce themselves in their first bytes.
        entry.binary = payload;
        entry.strText = DecodeText(QByteArrayView(payload).first(qMin<qsizetype>(10, payload.size())));
        return entry;
    }
    if (payload.startsWith("<JPG") || payload.startsWith("<GRA")) {
        entry.binary = payload;
        return entry;
    }
    if (payload.startsWith("<ZIP>")) {
        entry.binary = payload.mid(5);
        QByteArray member;
        if (!entry.binary.isEmpty() &&
            CZipMemoryReader::ReadMember(entry.binary, "s.txt", maxInflatedBytes, member))
            entry.strText = DecodeText(member);
        return entry;
    }
    entry.strText = DecodeText(payload);
    return entry;
}

CFrameDecoder::CFrameDecoder(Framing framing, PayloadMode mode, QByteArrayView frameKey, SCodecLimits limits)
    : m_framing(framing), m_mode(mode), m_aes(frameKey), m_limits(limits)
{}

bool CFrameDecoder::Fail(const QString& error)
{
    m_bBroken = true;
    m_strError = error;
    m_buffer.clear();
    m_nPos = 0;
    DiagLog(error);
    return false;
}

void CFrameDecoder::Deliver(const QByteArray& payload, bool encrypted, const FrameHandler& onFrame)
{
    if (!encrypted) {
        onFrame(CFrameCodec::Classify(payload, m_mode, m_limits.maxInflatedBytes));
        return;
    }
    QByteArray plain;
    if (payload.size() % 32 != 0 || !m_aes.DecryptHex(payload, plain)) {
        DiagLog(QStringLiteral("encrypted frame dropped: %1 bytes that are not whole hex blocks")
                    .arg(payload.size()));
        onFrame(std::nullopt);
        return;
    }
    onFrame(CFrameCodec::Classify(plain, m_mode, m_limits.maxInflatedBytes));
}

bool CFrameDecoder::Feed(QByteArrayView bytes, const FrameHandler& onFrame)
{
    if (m_bBroken)
        return false;
    m_buffer.append(bytes.data(), bytes.size());

    while (!m_bBroken) {
        const qsizetype available = m_buffer.size() - m_nPos;
        const char* head = m_buffer.constData() + m_nPos;
        qsizetype headerSize = 0;
        qsizetype payloadSize = 0;
        bool encrypted = false;
        if (m_framing == Framing::LengthPrefixed) {
            if (available < 4)
                break;
            const quint32 length = qFromLittleEndian<quint32>(head);
            if (length > m_limits.maxFrameBytes)
                return Fail(QStringLiteral("frame of %1 bytes is over the limit; closing").arg(length));
            headerSize = 4;
            payloadSize = qsizetype(length);
        } else {
            if (available < 6)
                break;
            int value = 0;
            for (int i = 0; i < 5; ++i) {
                if (head[i] < '0' || head[i] > '9')
                    return Fail(QStringLiteral("frame header is not a decimal length; closing"));
                value = value * 10 + (head[i] - '0');
            }
            if (value == 0)
                return Fail(QStringLiteral("frame header holds length 0; closing"));
            headerSize = 6;
            payloadSize = value - 1;
            encrypted = head[5] == '1';
        }
        if (available - headerSize < payloadSize)
            break; // wait for the rest
        const QByteArray payload(head + headerSize, payloadSize);
        m_nPos += headerSize + payloadSize;
        Deliver(payload, encrypted, onFrame);
    }

    // Keep only the bytes of the frame still incomplete.
    if (m_nPos > 0) {
        m_buffer.remove(0, m_nPos);
        m_nPos = 0;
    }
    return !m_bBroken;
}

} // namespace COM_SOCKET

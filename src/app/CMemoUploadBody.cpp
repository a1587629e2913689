/*
 * Presents one multipart part as a read-only, seekable device made of three pieces: the head
 * bytes, the file's bytes read from disk on demand, and the tail bytes. A single offset across the
 * whole body picks which piece readData copies from, and seek moves that offset. OpenBody must
 * succeed before anything is read: it checks that the file exists, opens it and compares its size
 * with the size it was attached with. The first failure is kept in m_failure and in the device's
 * error string, and from then on every read returns -1.
 */
#include "CMemoUploadBody.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

// A negative fileSize is clamped to 0. OpenBody then accepts only an empty file and reports
// SizeChanged for any other.
CMemoUploadBody::CMemoUploadBody(const QByteArray& head, const QString& path, qint64 fileSize,
                                 const QByteArray& tail, QObject* parent)
    : QIODevice(parent), m_head(head), m_tail(tail), m_file(path), m_nFileSize(std::max<qint64>(fileSize, 0))
{}

CMemoUploadBody::~CMemoUploadBody() = default;

bool CMemoUploadBody::OpenBody()
{
    const QString shown = QDir::toNativeSeparators(m_file.fileName());
    const QFileInfo info(m_file.fileName());
    if (!info.exists() || !info.isFile()) {
        Fail(EFailure::Missing, tr("The file \"%1\" is no longer there.").arg(shown));
        return false;
    }
    // Read-only: a file that vanished must never be created here.
    if (!m_file.open(QIODevice::ReadOnly)) {
        Fail(EFailure::Unreadable, tr("Could not read \"%1\": %2").arg(shown, m_file.errorString()));
        return false;
    }
    // For example, a file attached at 1000 bytes that now holds 1200 is refused here. The file is
    // closed again and the device stays closed.
    if (m_file.size() != m_nFileSize) {
        Fail(EFailure::SizeChanged,
             tr("The file \"%1\" has changed since it was attached (%2 bytes, now %3).")
                 .arg(shown)
                 .arg(m_nFileSize)
                 .arg(m_file.size()));
        m_file.close();
        return false;
    }
    // Reopening after close starts again at the first byte of the head.
    m_nOffset = 0;
    // Unbuffered: every read reaches readData, so the file is read only as the network asks.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 CMemoUploadBody::size() const
{
    return m_head.size() + m_nFileSize + m_tail.size();
}

bool CMemoUploadBody::seek(qint64 pos)
{
    // pos may equal size(), the end. The offset only moves when the base class also accepts the
    // position, so the two positions stay in step.
    if (pos < 0 || pos > size() || !QIODevice::seek(pos))
        return false;
    m_nOffset = pos;
    return true;
}

bool CMemoUploadBody::atEnd() const
{
    // A closed device counts as being at its end.
    return !isOpen() || m_nOffset >= size();
}

void CMemoUploadBody::close()
{
    m_file.close();
    QIODevice::close();
}

// Only the first failure is stored, so FailureText names the original cause even when later reads
// fail as well. The return value of -1 lets callers return Fail(...) straight from readData.
qint64 CMemoUploadBody::Fail(EFailure failure, const QString& text)
{
    if (m_failure == EFailure::None) {
        m_failure = failure;
        m_strFailure = text;
        setErrorString(text);
    }
    return -1;
}

qint64 CMemoUploadBody::readData(char* data, qint64 maxSize)
{
    if (m_failure != EFailure::None)
        return -1;
    const qint64 headEnd = m_head.size();
    const qint64 fileEnd = headEnd + m_nFileSize;
    if (maxSize <= 0 || m_nOffset >= size())
        return 0;
    qint64 n = 0;
    // A read never crosses from one piece into the next. With a 200-byte head, an offset of 150
    // and a maxSize of 100, only 50 head bytes come back, and the next call starts on the file.
    if (m_nOffset < headEnd) {
        n = std::min(maxSize, headEnd - m_nOffset);
        std::memcpy(data, m_head.constData() + m_nOffset, size_t(n));
    } else if (m_nOffset < fileEnd) {
        const QString shown = QDir::toNativeSeparators(m_file.fileName());
        const qint64 at = m_nOffset - headEnd;
        // After the device has been seeked, for example when the request is sent again, the file
        // position no longer matches the offset and is set anew.
        if (m_file.pos() != at && !m_file.seek(at))
            return Fail(EFailure::Unreadable,
                        tr("Could not read \"%1\": %2").arg(shown, m_file.errorString()));
        // For a 40000-byte file at file offset 32768 with a maxSize of 65536, this takes
        // min(65536, 16384, 7232) = 7232 bytes.
        const qint64 want = std::min({maxSize, kChunkBytes, m_nFileSize - at});
        n = m_file.read(data, want);
        ++m_nFileReads;
        m_nLargestRead = std::max(m_nLargestRead, n);
        if (n < 0)
            return Fail(EFailure::Unreadable,
                        tr("Could not read \"%1\": %2").arg(shown, m_file.errorString()));
        // Zero bytes before the attached size is reached means the file has shrunk since it was
        // opened.
        if (n == 0)
            return Fail(EFailure::SizeChanged,
                        tr("The file \"%1\" became shorter while it was being sent.").arg(shown));
    } else {
        // Before the first byte of the tail: the file must not have grown either, or the
        // server would keep a cut copy of it.
        if (m_nOffset == fileEnd && m_file.size() != m_nFileSize)
            return Fail(EFailure::SizeChanged, tr("The file \"%1\" changed while it was being sent.")
                                                   .arg(QDir::toNativeSeparators(m_file.fileName())));
        const qint64 at = m_nOffset - fileEnd;
        // The tail is copied from its own start, so `at` runs from 0 to the tail's length.
        n = std::min(maxSize, qint64(m_tail.size()) - at);
        std::memcpy(data, m_tail.constData() + at, size_t(n));
    }
    m_nOffset += n;
    return n;
}

// Nothing can be written; the device is only ever opened for reading.
qint64 CMemoUploadBody::writeData(const char*, qint64)
{
    return -1;
}

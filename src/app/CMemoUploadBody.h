#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

// The body of one attachment upload as a device the network layer reads from: the part's
// head, then the file's bytes read from disk as they are asked for, then the tail. The
// file never sits in memory whole. It can seek, so the request can be sent again should
// the connection have to be opened anew.
//
// The file must keep the size it had when it was attached; a file that has gone, cannot be
// read, or has grown or shrunk meanwhile makes the read fail, so the request is never
// finished with wrong bytes.
class CMemoUploadBody : public QIODevice
{
    Q_OBJECT
public:
    static constexpr qint64 kChunkBytes = 16384;

    enum class EFailure
    {
        None,
        Missing,     // no such file (or not a file)
        Unreadable,  // cannot be opened or a read failed
        SizeChanged, // not the size it was attached with
    };

    CMemoUploadBody(const QByteArray& head, const QString& path, qint64 fileSize, const QByteArray& tail,
                    QObject* parent = nullptr);
    ~CMemoUploadBody() override;

    // Opens the file and this device for reading; false with Failure() set when the file
    // cannot be sent.
    bool OpenBody();

    EFailure Failure() const { return m_failure; }
    QString FailureText() const { return m_strFailure; }
    qint64 HeadBytes() const { return m_head.size(); }
    qint64 FileBytes() const { return m_nFileSize; }
    // Largest single read of the file so far and the number of reads.
    qint64 LargestFileRead() const { return m_nLargestRead; }
    int FileReads() const { return m_nFileReads; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    qint64 Fail(EFailure failure, const QString& text);

    QByteArray m_head;
    QByteArray m_tail;
    QFile m_file;
    qint64 m_nFileSize = 0;
    qint64 m_nOffset = 0; // in the whole body
    qint64 m_nLargestRead = 0;
    int m_nFileReads = 0;
    EFailure m_failure = EFailure::None;
    QString m_strFailure;
};

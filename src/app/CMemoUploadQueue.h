#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class CMemoUploadBody;

// One attachment of a memo about to be uploaded.
struct SMemoUploadItem
{
    QString name; // the name part of the path, as the server is told
    QString path; // the local file
    qint64 size = 0;
    QString token; // the one-time upload key the server gave for this file
};

// Uploads a memo's attachments one after the other to the groupware web server, each
// as a multipart form streamed from disk (a large file never sits in memory whole).
// The file key the server answers for each file is kept; a file whose upload failed
// keeps an empty key. Cancel stops the file in progress and the rest.
class CMemoUploadQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kChunkBytes = 16384;
    static constexpr int kProgressScale = 10000; // hundredths of a percent
    // Results as the writing window knows them.
    static constexpr int kResultWorking = 0;
    static constexpr int kResultDone = 1;
    static constexpr int kResultCancelled = 7;
    static constexpr int kDefaultProgressIntervalMs = 100;
    // Only this much of an answer is read; the file key sits at its start.
    static constexpr qsizetype kMaxAnswerBytes = 50000;

    // network may be shared; without one the queue keeps its own.
    explicit CMemoUploadQueue(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    ~CMemoUploadQueue() override;

    // The pieces around the file's bytes in the request body.
    static QByteArray Boundary();
    static QByteArray PartHead(const QString& fileName);
    static QByteArray PartTail();
    // The file key in an answer body; empty when the answer does not say "success".
    static QString KeyFromAnswer(const QByteArray& body);
    // Progress of a file, 0 to kProgressScale, when `sent` of the request's `total` body
    // bytes have gone: only the file's own bytes count, not the head before them; an
    // empty file is done when the whole body is.
    static int ScaledProgress(qint64 sent, qint64 total, qint64 headBytes, qint64 fileBytes);

    // webBase is "http://host:port" (or https); recipientsText every recipient's key
    // followed by ",". Starts on the next turn of the event loop; false (nothing
    // started) when another run is going on, the list is empty or a value holds a
    // line break.
    bool Start(const QString& webBase, const QString& recipientsText, const QList<SMemoUploadItem>& items);
    // Stops the file in progress and forgets the rest; allDone(kResultCancelled) follows.
    void Cancel();

    bool IsRunning() const { return m_nResult == kResultWorking && m_bStarted; }
    int Result() const { return m_nResult; }
    // One entry per item of the last Start, in order; empty where the upload failed.
    const QStringList& Keys() const { return m_keys; }

    // Shortest time between two itemProgress signals of one file (the last value of a
    // file is always given).
    void SetProgressIntervalMs(int ms) { m_nProgressIntervalMs = ms; }
    // The file reads of the last run: the largest and how many (for checking that files
    // are streamed, not loaded).
    qint64 LargestFileRead() const { return m_nLargestFileRead; }
    int FileReads() const { return m_nFileReads; }

signals:
    void itemStarted(int number, int count, const QString& name);
    // Progress of the file in progress, 0 to kProgressScale.
    void itemProgress(int scaled);
    void itemFailed(int number, const QString& reason);
    void allDone(int result, const QStringList& keys);

private:
    void StartNext();
    void StartNextLater();
    void BeginItem();
    void OnUploadProgress(qint64 sent, qint64 total);
    void OnReadyRead();
    void OnReplyFinished();
    void EndItem(bool answerComplete);
    void ItemFailed(const QString& logLine, const QString& reason);
    void Finish(int result);
    void DropReply();
    void ShowProgress(int scaled, bool force);
    const SMemoUploadItem& Current() const { return m_items[m_nIndex]; }

    QNetworkAccessManager* m_pNetwork = nullptr;
    QStringList m_keys;
    int m_nResult = kResultWorking;
    bool m_bStarted = false;

    QString m_strWebBase;
    QString m_strRecipients;
    QList<SMemoUploadItem> m_items;
    int m_nIndex = -1; // item in progress, 0-based
    // Changes with every start and cancel, so a step queued for an earlier run does nothing.
    quint64 m_nStep = 0;
    QPointer<QNetworkReply> m_pReply;
    QPointer<CMemoUploadBody> m_pBody; // owned by the reply
    QByteArray m_answer;
    int m_nProgressIntervalMs = kDefaultProgressIntervalMs;
    QElapsedTimer m_sinceProgress;
    int m_nShownProgress = -1;
    int m_nLatestProgress = 0;
    qint64 m_nLargestFileRead = 0;
    int m_nFileReads = 0;
};

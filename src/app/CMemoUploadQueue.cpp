/*
 * Uploads the items one at a time. Start checks its inputs and queues StartNext. BeginItem builds
 * a CMemoUploadBody and posts it. The reply's signals feed progress and the answer buffer, and
 * EndItem sorts out the outcome, stores the key and queues the next item, until Finish emits
 * allDone. m_nStep is a run counter raised by Start, Cancel and destruction. Every queued step,
 * and every point after an emit, checks it together with a QPointer to this, because a slot may
 * cancel, restart or delete the queue. Only one reply is live at a time, in m_pReply, and
 * DropReply disconnects it, aborts it and schedules its deletion.
 */
#include "CMemoUploadQueue.h"

#include "CMemoUploadBody.h"
#include "resources/DiagLog.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace {

const char kUploadPath[] = "/ngw/whisper/api/files";

// Applied to values that go into a request header as they are; a line break would end that header
// and begin another.
bool HasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// Only chooses the log line of a failed file; the failure itself is reported the same way whatever
// this returns.
bool IsConnectError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return true;
    default:
        return false;
    }
}

} // namespace

// Without a manager passed in, one is created with this queue as its parent, so it is deleted with
// the queue.
CMemoUploadQueue::CMemoUploadQueue(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_pNetwork(network ? network : new QNetworkAccessManager(this))
{}

CMemoUploadQueue::~CMemoUploadQueue()
{
    // A shared network manager outlives us: its request must not go on reading our files.
    ++m_nStep;
    DropReply();
}

// The same boundary goes into the Content-Type header and into both part delimiters, so all three
// must match.
QByteArray CMemoUploadQueue::Boundary()
{
    return QByteArrayLiteral("--------------------123456789");
}

QByteArray CMemoUploadQueue::PartHead(const QString& fileName)
{
    // The name sits between double quotes in a header line: a quote would end it early and
    // a line break would start a header of the sender's choosing.
    QString name;
    name.reserve(fileName.size());
    // For example, a name of a"b followed by a line break and c becomes a%22bc.
    for (const QChar c : fileName) {
        if (c == u'\r' || c == u'\n')
            continue;
        if (c == u'"')
            name += QStringLiteral("%22");
        else
            name += c;
    }
    // The head begins with CRLF before its delimiter, so the body also starts with that line
    // break.
    QByteArray head = "\r\n--" + Boundary() + "\r\n";
    head += "Content-Disposition: form-data; name=\" userfile\"; filename=\"" + name.toUtf8() + "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    return head;
}

QByteArray CMemoUploadQueue::PartTail()
{
    // The closing delimiter carries the trailing "--" that ends the multipart body.
    return "\r\n--" + Boundary() + "--\r\n";
}

QString CMemoUploadQueue::KeyFromAnswer(const QByteArray& body)
{
    // Only the first kMaxAnswerBytes are decoded. "success" may stand anywhere in them, and the
    // key is the text from the first "id":" up to the next quote: {"result":"success","id":"abc"}
    // gives abc.
    const QString text = QString::fromUtf8(body.left(kMaxAnswerBytes));
    if (!text.contains(u"success"))
        return {};
    const QString marker = QStringLiteral("\"id\":\"");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf(u'"', start);
    if (end < 0)
        return {}; // cut off: not a key we could trust
    return text.mid(start, end - start);
}

int CMemoUploadQueue::ScaledProgress(qint64 sent, qint64 total, qint64 headBytes, qint64 fileBytes)
{
    // An empty file shows 0 until the whole body, head and tail included, has gone, and then shows
    // kProgressScale.
    if (fileBytes <= 0)
        return total > 0 && sent >= total ? kProgressScale : 0;
    // With a 200-byte head and a 1000-byte file, sent = 700 gives 500 file bytes and so 5000; sent
    // = 100 gives 0; any count that reaches into the tail is clamped to 1000, which gives 10000.
    const qint64 fileSent = std::clamp<qint64>(sent - headBytes, 0, fileBytes);
    // 64 bits: sent times 10000 overflows 32 bits from 215 KB on.
    return int(fileSent * kProgressScale / fileBytes);
}

bool CMemoUploadQueue::Start(const QString& webBase, const QString& recipientsText,
                             const QList<SMemoUploadItem>& items)
{
    if (IsRunning() || items.isEmpty())
        return false;
    // Each of these goes into a request header as it is.
    if (HasLineBreak(recipientsText)) {
        DiagLog(QStringLiteral("HttpAddRequestHeaders error2"));
        return false;
    }
    for (const SMemoUploadItem& item : items)
        if (HasLineBreak(item.token)) {
            DiagLog(QStringLiteral("HttpAddRequestHeaders error3"));
            return false;
        }
    QString base = webBase.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QLatin1String(kUploadPath), QUrl::StrictMode);
    // The untrimmed webBase is checked, because trimming would remove a line break at either end.
    if (HasLineBreak(webBase) || !url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty()) {
        DiagLog(QStringLiteral("InternetConnect erro"));
        return false;
    }

    m_strWebBase = base;
    m_strRecipients = recipientsText;
    m_items = items;
    // Every item starts with an empty key, so a file that fails keeps its empty entry and Keys
    // stays aligned with the items.
    m_keys = QStringList(items.size(), QString());
    m_nIndex = -1;
    m_nResult = kResultWorking;
    m_bStarted = true;
    m_nLargestFileRead = 0;
    m_nFileReads = 0;
    // Raising the counter makes any step still queued by an earlier run do nothing.
    ++m_nStep;
    // The caller connects its signals after Start returns.
    StartNextLater();
    return true;
}

void CMemoUploadQueue::Cancel()
{
    if (!IsRunning())
        return;
    // The counter is raised before the reply is dropped, so a next step already queued is ignored.
    // Finish then emits allDone with kResultCancelled.
    ++m_nStep;
    DropReply();
    Finish(kResultCancelled);
}

void CMemoUploadQueue::StartNext()
{
    ++m_nIndex;
    // Past the last item the run ends as done, whether or not any file failed along the way.
    if (m_nIndex >= m_items.size()) {
        Finish(kResultDone);
        return;
    }
    BeginItem();
}

void CMemoUploadQueue::StartNextLater()
{
    // On a fresh turn of the event loop: the reply of the last file is let go first, and
    // a run cancelled or restarted meanwhile is not taken up again.
    const quint64 step = m_nStep;
    // The step captured here is compared with m_nStep when the call runs. A Start or Cancel made
    // in between changes the counter, and the call does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, step] {
            if (step == m_nStep && IsRunning())
                StartNext();
        },
        Qt::QueuedConnection);
}

void CMemoUploadQueue::BeginItem()
{
    const QPointer<CMemoUploadQueue> self(this);
    const quint64 step = m_nStep;
    // The lambda holds this method's locals by reference and is called after each emit, because a
    // slot may cancel, restart or delete the queue.
    const auto stillOurs = [&] { return self && step == m_nStep && IsRunning(); };

    const SMemoUploadItem item = Current();
    emit itemStarted(m_nIndex + 1, int(m_items.size()), item.name);
    if (!stillOurs())
        return;
    // ShowProgress skips a value equal to the one last shown, even when forced. Resetting the
    // shown value makes sure this file's first 0 is emitted, for example after a file that failed
    // at 0.
    m_nShownProgress = -1;
    m_answer.clear();
    ShowProgress(0, true);
    if (!stillOurs())
        return;

    // The body has no parent yet and is deleted here when it cannot be opened. Once posted, it
    // belongs to the reply.
    auto* body = new CMemoUploadBody(PartHead(item.name), item.path, item.size, PartTail());
    if (!body->OpenBody()) {
        const QString reason = body->FailureText();
        delete body;
        ItemFailed(QStringLiteral("ReadFile error"), reason);
        return;
    }

    QNetworkRequest request(QUrl(m_strWebBase + QLatin1String(kUploadPath)));
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // With the length known the body goes out as it is read, never gathered first.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + Boundary());
    request.setRawHeader("ORBELIN_USERKEY", m_strRecipients.toUtf8());
    request.setRawHeader("Authorization", "Token api_key='" + item.token.toUtf8() + "'");

    // The manager reads the body as the upload goes on, so the body must live as long as the reply
    // does.
    QNetworkReply* reply = m_pNetwork->post(request, body);
    // The request reads the body until it is gone; they go together.
    body->setParent(reply);
    m_pReply = reply;
    m_pBody = body;
    connect(reply, &QNetworkReply::uploadProgress, this, &CMemoUploadQueue::OnUploadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &CMemoUploadQueue::OnReadyRead);
    connect(reply, &QNetworkReply::finished, this, &CMemoUploadQueue::OnReplyFinished);
}

// Checking the sender drops signals that were already queued from a reply that has since been
// dropped.
void CMemoUploadQueue::OnUploadProgress(qint64 sent, qint64 total)
{
    // The network layer ends with (0, 0), which says nothing about this file.
    if (!m_pReply || sender() != m_pReply || !m_pBody || total <= 0)
        return;
    const int scaled = ScaledProgress(sent, total, m_pBody->HeadBytes(), m_pBody->FileBytes());
    ShowProgress(scaled, false);
}

void CMemoUploadQueue::OnReadyRead()
{
    if (!m_pReply || sender() != m_pReply)
        return;
    // At most the remaining room is read, so m_answer never grows past kMaxAnswerBytes.
    const qsizetype room = kMaxAnswerBytes - m_answer.size();
    if (room > 0)
        m_answer += m_pReply->read(room);
    // All that will be looked at is here; the rest of a long answer is not waited for.
    if (m_answer.size() >= kMaxAnswerBytes)
        EndItem(false);
}

void CMemoUploadQueue::OnReplyFinished()
{
    if (!m_pReply || sender() != m_pReply)
        return;
    const qsizetype room = kMaxAnswerBytes - m_answer.size();
    if (room > 0)
        m_answer += m_pReply->read(room);
    EndItem(true);
}

// Every reply and body value is read before DropReply, because aborting the reply changes its
// error. When answerComplete is false the reply is still running, and its error is not taken into
// account. The outcome is decided in this order: a body failure, then a status outside 2xx, then a
// network error or a missing status, then a missing key.
void CMemoUploadQueue::EndItem(bool answerComplete)
{
    QNetworkReply* reply = m_pReply;
    CMemoUploadBody* body = m_pBody;
    const QString name = Current().name;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    const QString statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = answerComplete ? reply->error() : QNetworkReply::NoError;
    const QString errorText = reply->errorString();
    QString bodyFailure;
    bool wholeBodySent = false;
    if (body) {
        if (body->Failure() != CMemoUploadBody::EFailure::None)
            bodyFailure = body->FailureText();
        // An unfinished body separates a failure while writing from a failure after the whole body
        // had gone, which only changes the log line.
        wholeBodySent = body->atEnd();
        m_nLargestFileRead = std::max(m_nLargestFileRead, body->LargestFileRead());
        m_nFileReads += body->FileReads();
    }
    DropReply();

    QString logLine;
    QString reason;
    if (!bodyFailure.isEmpty()) {
        logLine = QStringLiteral("ReadFile error");
        reason = bodyFailure;
    } else if (statusValue.isValid() && (status < 200 || status > 299)) {
        // The web server answers 200 with {"result":"success","id":"<key>"}, and 401, 403
        // or 413 for a missing or spent key or a file too large: outside 2xx the file
        // failed, whatever the body says.
        logLine = QStringLiteral("memo file upload refused by the server: HTTP %1").arg(status);
        reason = tr("The server refused \"%1\" (%2 %3).").arg(name).arg(status).arg(statusText);
    } else if (error != QNetworkReply::NoError || !statusValue.isValid()) {
        if (IsConnectError(error))
            logLine = QStringLiteral("InternetConnect erro");
        else if (!wholeBodySent)
            logLine = QStringLiteral("InternetWriteFile error");
        else
            logLine = QStringLiteral("PutHttpFile:  HttpSendRequestEx_ error  %1").arg(int(error));
        reason = tr("\"%1\" could not be sent: %2").arg(name, errorText);
    } else {
        const QString key = KeyFromAnswer(m_answer);
        if (key.isEmpty()) {
            logLine = QStringLiteral("memo file upload: the answer holds no file key");
            reason = tr("The server did not confirm \"%1\": its answer holds no file key.").arg(name);
        } else {
            m_keys[m_nIndex] = key;
        }
    }
    m_answer.clear();

    const QPointer<CMemoUploadQueue> self(this);
    const quint64 step = m_nStep;
    // A success forces kProgressScale. A failure shows the last computed value, forced, so a value
    // that was held back by the interval still reaches the window.
    ShowProgress(reason.isEmpty() ? kProgressScale : m_nLatestProgress, true);
    if (!self || step != m_nStep || !IsRunning())
        return;
    if (!reason.isEmpty()) {
        ItemFailed(logLine, reason);
        return;
    }
    DiagDetail(QStringLiteral("memo file %1 of %2 uploaded").arg(m_nIndex + 1).arg(m_items.size()));
    StartNextLater();
}

void CMemoUploadQueue::ItemFailed(const QString& logLine, const QString& reason)
{
    DiagLog(logLine);
    const QPointer<CMemoUploadQueue> self(this);
    const quint64 step = m_nStep;
    // The slot may cancel, restart or delete the queue, so the run goes on only when it is still
    // the same run.
    emit itemFailed(m_nIndex + 1, reason);
    if (!self || step != m_nStep || !IsRunning())
        return;
    // The others still go; this one's key stays empty.
    StartNextLater();
}

void CMemoUploadQueue::Finish(int result)
{
    m_nResult = result;
    // The copy passed to the slots stays intact even if a slot calls Start, which replaces m_keys.
    const QStringList keys = m_keys;
    emit allDone(result, keys);
}

void CMemoUploadQueue::DropReply()
{
    if (!m_pReply)
        return;
    QNetworkReply* reply = m_pReply;
    m_pReply = nullptr;
    m_pBody = nullptr;
    // Disconnecting first means no signal raised by the abort reaches this queue's slots.
    // deleteLater then takes the body with the reply.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void CMemoUploadQueue::ShowProgress(int scaled, bool force)
{
    // The latest value is kept even when it is not shown, so EndItem can show it on failure.
    m_nLatestProgress = scaled;
    if (scaled == m_nShownProgress)
        return;
    // Unless forced, a new value is held back until the interval has passed since the last emitted
    // value; with the default interval that is at most one signal per 100 ms.
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < m_nProgressIntervalMs)
        return;
    m_nShownProgress = scaled;
    m_sinceProgress.restart();
    emit itemProgress(scaled);
}

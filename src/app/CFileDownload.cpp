/*
 * Fetches one URL into a ".part" file next to the final name, writing the reply in chunks as it
 * arrives and renaming the file once its size matches what was received. Start picks a free name
 * and opens the part file exclusively. SendRequest issues a GET, with a Range when bytes are
 * already held. TakeStatus checks each reply's status and Content-Range once per attempt, and
 * OnReadyRead and OnReplyFinished write and judge the body. A broken attempt goes through
 * RetryOrFail to the single-shot retry timer, which calls SendRequest again; Complete, Fail and
 * Cancel end the run, each dropping the reply through DropReply.
 */
#include "CFileDownload.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>

namespace {

// Leaves room for "(9999)" and ".part" inside the usual 255-byte name limit.
constexpr qsizetype kMaxNameBytes = 200;
// Bytes taken from the reply per read, so one readyRead writes in 64 KiB pieces until the reply's
// buffer is empty.
constexpr qint64 kChunkBytes = 64 * 1024;

// Cuts from the part before the extension. Example: a 250-byte ASCII "x…x.pdf" keeps ".pdf" and
// chops the base to 196 characters, 200 bytes in all.
QString ShortenName(const QString& name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0, as in ".profile", is not taken as an extension, so such a name is cut
    // as a whole.
    QString ext = dot > 0 ? name.mid(dot) : QString();
    // An extension over 20 bytes is dropped, so the whole name is then cut from its end.
    if (ext.toUtf8().size() > 20)
        ext.clear();
    QString base = dot > 0 && !ext.isEmpty() ? name.left(dot) : name;
    while (!base.isEmpty() && (base + ext).toUtf8().size() > kMaxNameBytes) {
        base.chop(1);
        // Chopping one unit can leave the high half of a surrogate pair at the end; it goes too,
        // so no character is cut in half.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + ext;
}

bool Taken(const QString& path)
{
    const QFileInfo info(path);
    const QFileInfo part(path + ".part");
    // isSymLink also catches a link whose target is gone, which exists() reports as missing.
    return info.exists() || info.isSymLink() || part.exists() || part.isSymLink();
}

bool HasLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

// "bytes <first>-<last>/<total>"; total is -1 for "*".
bool ParseContentRange(const QByteArray& header, qint64* first, qint64* last, qint64* total)
{
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return false;
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = true;
    *first = text.mid(6, dash - 6).trimmed().toLongLong(&ok1);
    *last = text.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok2);
    const QByteArray totalText = text.mid(slash + 1).trimmed();
    *total = totalText == "*" ? -1 : totalText.toLongLong(&ok3);
    // With a known total the range must end inside it: "bytes 0-500/500" fails because the last
    // index must be below 500.
    return ok1 && ok2 && ok3 && *first >= 0 && *last >= *first && (*total < 0 || *last < *total);
}

} // namespace

// Without a shared manager, one is made as a child of this object and is deleted with it.
CFileDownload::CFileDownload(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_pNetwork(network ? network : new QNetworkAccessManager(this))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &CFileDownload::SendRequest);
}

CFileDownload::~CFileDownload()
{
    // A download destroyed mid-run is cancelled, so its reply is aborted and its part file
    // removed.
    if (m_state == State::Running || m_state == State::WaitingToRetry)
        Cancel();
}

bool CFileDownload::IsHeaderAllowed(const QByteArray& name, const QByteArray& value)
{
    // An empty name, or one containing ':', is refused as well as a line break in either part.
    return !name.isEmpty() && !HasLineBreak(name) && !HasLineBreak(value) && !name.contains(':');
}

bool CFileDownload::AddHeader(const QByteArray& name, const QByteArray& value)
{
    if (!IsHeaderAllowed(name, value))
        return false;
    // Headers are kept for the object's whole life and are sent on every attempt, retries
    // included.
    m_headers.append({name, value});
    return true;
}

QString CFileDownload::SafeFileName(const QString& serverName, const QString& fallback)
{
    // Only the text after the last '/' or '\' is kept; with neither, cut is -1 and mid(0) keeps
    // everything, e.g. "a/b\c.txt" gives "c.txt".
    const qsizetype cut = std::max(serverName.lastIndexOf(u'/'), serverName.lastIndexOf(u'\\'));
    QString name;
    for (QChar c : serverName.mid(cut + 1))
        if (c.category() != QChar::Other_Control)
            name.append(c);
    // A name made only of control characters, or one ending in a separator, comes out empty and
    // takes the fallback.
    if (name.isEmpty() || name == u"." || name == u"..")
        return fallback;
    return ShortenName(name);
}

QString CFileDownload::FreePath(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QString first = dir.filePath(name);
    if (!Taken(first))
        return first;
    // The number goes before the extension, so the file still opens with its program.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // Example: with "a.txt" and "a(1).txt" taken, the result is "a(2).txt"; a name with no dot, or
    // one starting with a dot, gets the number at its end.
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        const QString path = dir.filePath(QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(ext));
        if (!Taken(path))
            return path;
    }
    return {};
}

bool CFileDownload::Start(const QUrl& url, const QString& folder, const QString& serverName)
{
    // The previous run is cancelled before m_strFinalPath is reset, so it is that run's part file
    // that gets removed.
    if (m_state == State::Running || m_state == State::WaitingToRetry)
        Cancel();
    m_url = url;
    m_strError.clear();
    m_strFinalPath.clear();
    m_nHave = 0;
    m_nTotal = -1;
    m_nFurthest = 0;
    m_nRetries = 0;
    m_nAttempts = 0;
    m_strName = SafeFileName(serverName);

    QString why;
    // The checks run in order (address, folder, free name, part file), and the first that fails
    // gives the reason.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        why = tr("The address of \"%1\" is not a web address.").arg(m_strName);
    else if (!QFileInfo(folder).isDir())
        why = tr("The folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(folder));
    else {
        m_strFinalPath = FreePath(folder, m_strName);
        if (m_strFinalPath.isEmpty())
            why = tr("No free file name is left for \"%1\" in \"%2\".")
                      .arg(m_strName, QDir::toNativeSeparators(folder));
    }
    if (why.isEmpty()) {
        m_file.setFileName(PartPath());
        // Exclusive: a file that appeared meanwhile is never written over.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            why = tr("Could not create \"%1\": %2")
                      .arg(QDir::toNativeSeparators(PartPath()), m_file.errorString());
    }
    if (!why.isEmpty()) {
        m_strFinalPath.clear();
        m_state = State::Failed;
        m_strError = why;
        // failed is queued, so it reaches listeners after Start has returned false, including
        // listeners connected right after the call.
        QMetaObject::invokeMethod(
            this, [this, why] { emit failed(why); }, Qt::QueuedConnection);
        return false;
    }
    // Starting the clock here makes the first throttled progress signal wait one full interval.
    m_sinceProgress.start();
    SendRequest();
    return true;
}

void CFileDownload::SendRequest()
{
    // m_nAttempts counts every request, first and retries alike, and appears in the final error
    // text.
    ++m_nAttempts;
    // Each reply has its own status, so it must be checked anew for this attempt.
    m_bStatusTaken = false;
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Byte offsets for Range must be those of the file itself, never of a packed form.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto& [name, value] : m_headers)
        request.setRawHeader(name, value);
    // Only a resumed attempt sends Range; for example, 1000 bytes held gives "bytes=1000-".
    if (m_nHave > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_nHave) + "-");
    m_state = State::Running;
    m_pReply = m_pNetwork->get(request);
    // Limits the unread bytes the reply holds, which matters while TakeStatus has not yet accepted
    // a status and nothing is read.
    m_pReply->setReadBufferSize(kReadBufferBytes);
    connect(m_pReply, &QNetworkReply::readyRead, this, &CFileDownload::OnReadyRead);
    connect(m_pReply, &QNetworkReply::finished, this, &CFileDownload::OnReplyFinished);
}

// Returns true once this reply's status is accepted, and false while none has arrived or when it
// led to Fail.
bool CFileDownload::TakeStatus()
{
    if (m_bStatusTaken)
        return true;
    const QVariant statusValue = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return false; // no answer at all yet
    m_bStatusTaken = true;
    const int status = statusValue.toInt();
    const QVariant lengthValue = m_pReply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 length = lengthValue.isValid() ? lengthValue.toLongLong() : -1;

    // A resume is accepted only when the range starts at m_nHave, its span matches Content-Length,
    // and its total agrees with an earlier one. Example: with 1000 held, "bytes 1000-1999/5000"
    // sets m_nTotal to 5000; with "*" it becomes 1000 + 1000.
    if (m_nHave > 0 && status == 206) {
        qint64 first = 0, last = 0, total = 0;
        if (!ParseContentRange(m_pReply->rawHeader("Content-Range"), &first, &last, &total) ||
            first != m_nHave || (length >= 0 && last - first + 1 != length) ||
            (m_nTotal >= 0 && total >= 0 && total != m_nTotal)) {
            Fail(tr("The server sent a different part of \"%1\" than was asked for.").arg(m_strName));
            return false;
        }
        m_nTotal = total >= 0 ? total : (length >= 0 ? m_nHave + length : -1);
        return true;
    }
    // Any status other than 200, or 206 on a resume, goes to Fail below, including a 206 on a
    // first attempt.
    if (status == 200) {
        if (m_nHave > 0) {
            // The server ignored the range: start over from the first byte.
            m_file.resize(0);
            // Truncating and rewinding makes the new body overwrite from byte 0, and m_nHave
            // restarts the count.
            m_file.seek(0);
            m_nHave = 0;
        }
        // This is -1 when no Content-Length was sent, leaving the size unknown until the end.
        m_nTotal = length;
        return true;
    }
    const QString reason = m_pReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    Fail(tr("The server refused the download of \"%1\" (%2 %3).").arg(m_strName).arg(status).arg(reason));
    return false;
}

void CFileDownload::OnReadyRead()
{
    // Until the status is accepted nothing is read; the bytes wait in the reply for a later call.
    if (m_state != State::Running || !m_pReply || !TakeStatus())
        return;
    while (m_pReply->bytesAvailable() > 0) {
        const QByteArray chunk = m_pReply->read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        if (m_file.write(chunk) != chunk.size()) {
            Fail(tr("Could not write \"%1\": %2")
                     .arg(QDir::toNativeSeparators(PartPath()), m_file.errorString()));
            return;
        }
        m_nHave += chunk.size();
    }
    // Checked after the loop, so a whole burst is written before an overrun is seen; Fail then
    // removes the part file.
    if (m_nTotal >= 0 && m_nHave > m_nTotal) {
        Fail(tr("The server sent more of \"%1\" than it announced.").arg(m_strName));
        return;
    }
    EmitProgress(false);
}

void CFileDownload::OnReplyFinished()
{
    // sender() ignores a finished signal from a reply that is no longer the current one.
    if (m_state != State::Running || !m_pReply || sender() != m_pReply)
        return;
    // Drains bytes still buffered before judging the result; this may end the run, hence the state
    // checks that follow.
    OnReadyRead();
    if (m_state != State::Running)
        return;
    // A reply with no body may never signal readyRead, so its status is taken here; answered stays
    // false when no HTTP status came at all.
    const bool answered = TakeStatus();
    if (m_state != State::Running)
        return;
    const QNetworkReply::NetworkError error = m_pReply->error();
    // Example: after retries are spent at 1000 bytes, an attempt reaching 3000 resets m_nRetries
    // to 0, so only attempts without progress use up the allowance.
    if (m_nHave > m_nFurthest) {
        // This attempt got further than any before: it earns a fresh set of retries.
        m_nFurthest = m_nHave;
        m_nRetries = 0;
    }
    // With an unknown total, any clean end counts as complete.
    if (answered && error == QNetworkReply::NoError && (m_nTotal < 0 || m_nHave == m_nTotal)) {
        Complete();
        return;
    }
    if (answered && error == QNetworkReply::NoError)
        RetryOrFail(tr("the connection ended after %1 of %2 bytes").arg(m_nHave).arg(m_nTotal));
    else
        RetryOrFail(m_pReply->errorString());
}

void CFileDownload::RetryOrFail(const QString& why)
{
    // The part file stays open with its bytes, so the next SendRequest resumes from m_nHave.
    DropReply();
    // Example with the default of 5: each failure adds one retry, and the sixth attempt without
    // progress fails with "after 6 attempts".
    if (m_nRetries >= m_nMaxRetries) {
        Fail(tr("The download of \"%1\" failed after %2 attempts: %3")
                 .arg(m_strName)
                 .arg(m_nAttempts)
                 .arg(why));
        return;
    }
    ++m_nRetries;
    m_state = State::WaitingToRetry;
    m_retryTimer.start(m_nRetryDelayMs);
}

void CFileDownload::Complete()
{
    DropReply();
    // Closing first flushes what was written, so the size on disk can be compared with m_nHave.
    m_file.close();
    if (QFileInfo(PartPath()).size() != m_nHave) {
        Fail(tr("The file \"%1\" on disk does not have the size that was received.")
                 .arg(QDir::toNativeSeparators(PartPath())));
        return;
    }
    // rename() never replaces: should the name have been taken meanwhile, take the next free one.
    const QString part = PartPath();
    if (!QFile::rename(part, m_strFinalPath)) {
        // A new free name is sought in the same folder; if that rename also fails, Fail removes
        // the part file.
        const QString other = FreePath(QFileInfo(m_strFinalPath).path(), m_strName);
        if (other.isEmpty() || !QFile::rename(part, other)) {
            Fail(tr("Could not give the downloaded file its name \"%1\".")
                     .arg(QDir::toNativeSeparators(m_strFinalPath)));
            return;
        }
        m_strFinalPath = other;
    }
    // An unknown total becomes the received count, so the final forced progress reports received
    // equal to total.
    if (m_nTotal < 0)
        m_nTotal = m_nHave;
    m_state = State::Finished;
    EmitProgress(true);
    emit finished(m_strFinalPath);
}

void CFileDownload::Fail(const QString& why)
{
    // Stop runs first, so listeners see the part file already gone; unlike Start's early failure,
    // this signal is emitted directly.
    Stop();
    m_state = State::Failed;
    m_strError = why;
    emit failed(why);
}

void CFileDownload::Cancel()
{
    // Outside a run this does nothing, so cancelling after the end leaves a finished file in
    // place.
    if (m_state != State::Running && m_state != State::WaitingToRetry)
        return;
    Stop();
    m_state = State::Cancelled;
}

void CFileDownload::Stop()
{
    m_retryTimer.stop();
    DropReply();
    if (m_file.isOpen())
        m_file.close();
    QFile::remove(PartPath());
}

void CFileDownload::DropReply()
{
    if (!m_pReply)
        return;
    QNetworkReply* reply = m_pReply;
    // The member is cleared and the reply disconnected before abort(), so signals raised by
    // aborting no longer reach this object.
    m_pReply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    // deleteLater is used because this may run inside one of the reply's own signals.
    reply->deleteLater();
}

void CFileDownload::EmitProgress(bool force)
{
    // Example: with 100 ms, a call 40 ms after the last signal is skipped; force bypasses this for
    // the final report.
    if (!force && m_sinceProgress.elapsed() < m_nProgressIntervalMs)
        return;
    m_sinceProgress.restart();
    emit progress(m_nHave, m_nTotal);
}

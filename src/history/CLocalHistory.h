#pragma once

#include "SLocalHistoryRow.h"

#include <QByteArrayView>
#include <QDate>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QSettings;

// Timings and batch sizes of local searches (defaults are what the program uses;
// tests make them small).
struct SLocalHistoryTimings
{
    // How long a query waits for another program's lock on the file.
    int busyTimeoutMs = 60000;
    // Rows in the first batch: a few, so the list fills as soon as anything is found.
    int firstBatchRows = 50;
    // Rows in every later batch, and the longest a found row waits for its batch.
    int batchRows = 2000;
    int batchIntervalMs = 100;
    // Called on the worker thread after each batch was handed over (tests hold the
    // worker there to look at what arrived meanwhile).
    std::function<void(int batch)> afterBatch;
};

// The chat history kept on this computer: an SQLite file ("*.dat") written by the
// messenger's history store, which this class only ever reads.
//
// Search() runs on a worker thread and hands the hits to the caller's thread in
// batches through rowsFound() as they are found, newest first; then searchFinished()
// or searchFailed(). A new search, Cancel() or the object's end stops the one under
// way: after that it delivers nothing more, not even a last signal. Rows delivered
// before a failure stay delivered.
//
// Newest first without waiting for the whole file: the records are read backwards in
// the order they were written, which is their time order in a file the messenger wrote,
// so the first batch comes within milliseconds even in a file without an index. Should
// the order turn out broken, searchRestarted() takes back what was delivered and the
// search delivers its rows again, sorted by SQLite (which reads the whole file first).
// A file with indexes on TIME is read through them.
//
// The ANSI table of very old files (T_MESS_SAVE) is not searched: its rows would need
// the code page of the machine that wrote them, which a Linux desktop does not know.
// So every row found carries the mark "U".
class CLocalHistory : public QObject
{
    Q_OBJECT
public:
    enum class EError
    {
        Missing,         // no such file, or it cannot be opened
        NotADatabase,    // the file is not an SQLite database
        Locked,          // another program held a lock for the whole time-out
        NotAHistoryFile, // a database without the history tables
        Failed,          // anything else the library reported
    };
    Q_ENUM(EError)

    explicit CLocalHistory(QObject* parent = nullptr);
    ~CLocalHistory() override;

    void SetTimings(const SLocalHistoryTimings& timings) { m_timings = timings; }
    const SLocalHistoryTimings& Timings() const { return m_timings; }

    // Starts a search of the file for records from the start of `from` to the end of
    // `to` (local dates) whose participants, time or text hold the keyword (ASCII
    // letters in any case; empty: every record). Returns the search's number, which
    // its signals carry.
    int Search(const QString& path, const QDate& from, const QDate& to, const QString& keyword);
    // Stops the search under way; nothing more comes from it.
    void Cancel();
    bool IsSearching() const { return m_nRunning != 0; }

    // Reads one record's text (as display HTML, see RecordHtml) on the worker thread
    // and hands it over with recordRead(); an empty text for a record not found or a
    // file that cannot be read. `shownTime` is the time as the list shows it.
    int ReadRecord(const QString& path, const QString& shownTime, const QString& mark);

    // ---- the rules, for the worker and for tests ----
    // "20240315" + "000000" / "240000": the bounds a record's TIME must lie between.
    static QByteArray FromBound(const QDate& from);
    static QByteArray ToBound(const QDate& to);
    // The keyword as a LIKE pattern with '\' as its escape: "%" + keyword + "%", with
    // "%", "_" and "\" of the keyword escaped.
    static QByteArray LikePattern(const QString& keyword);
    // The statement of a search: the records of t_mess_saveu (and t_mess_saveb when the
    // file has it) from ?1 to before ?2, holding the LIKE pattern ?3 when `keyword`,
    // newest first, every column ("*").
    static const char* SearchStatement(bool replacement, bool keyword);
    // A result row from the columns of a record: names, preview, time, mark "U".
    static SLocalHistoryRow RowFromRecord(QByteArrayView time, QByteArrayView userNames, QByteArrayView count,
                                          QByteArrayView text);
    // "2024-03-15 23:59:59" back to "20240315235959".
    static QString RecordTime(const QString& shownTime);
    // A record's text as display HTML: escaped, spaces and line breaks kept, wrapped
    // in the paragraph the view shows.
    static QString RecordHtml(const QString& text);
    // The record's text read from the file (synchronously; throws CppSQLite3Exception).
    // A record of t_mess_saveb comes from there, others from t_mess_saveu; null when
    // there is none.
    static QString ReadRecordText(const QString& path, const QString& time14, const QString& mark,
                                  int busyTimeoutMs);

    // The default history file: documents + "/Messenger/" + id + "@" + domain + ".dat".
    // Empty when the ID or the domain is empty or holds a separator or "..", so that
    // neither can point outside the folder.
    static QString DefaultFile(const QString& documentsDir, const QString& loginId, const QString& domain);
    // The "chatfile" setting: a history file named by the administrator; empty when
    // absent or longer than 511 characters (the length the value is read with).
    static QString ChatFileSetting(const QSettings& registry);
    // Whether the browser offers local history at all.
    static bool HasLocalHistory(const QString& defaultFile, const QString& chatFileSetting);

signals:
    void rowsFound(int search, const SLocalHistoryRows& rows);
    // The rows delivered so far are withdrawn; the search delivers all of its rows anew.
    void searchRestarted(int search);
    void searchFinished(int search, int rowCount);
    void searchFailed(int search, CLocalHistory::EError error, const QString& message);
    void recordRead(int request, const QString& html);

private:
    struct SJob;
    void RunSearch(const std::shared_ptr<SJob>& job);

    SLocalHistoryTimings m_timings;
    QThreadPool m_pool;
    std::shared_ptr<SJob> m_pSearch; // the search under way, if any
    int m_nNextId = 0;
    int m_nRunning = 0; // the number of the search under way, 0 when none
};

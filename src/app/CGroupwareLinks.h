#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

// The groupware pages the messenger opens signed in. The server hands out a one-time
// key for a kind of page (USER/WEBAUTOLOGIN); the page's address is the web base, the
// kind's path and the key. Nothing here opens, sends or logs anything: an address that
// carries a key is never written to a log.
class CGroupwareLinks
{
public:
    // Kinds of USER/WEBAUTOLOGIN and of its answer.
    enum EKind
    {
        kStart = 2,
        kWebDisk = 3,
        kMail = 4,
        kApproval = 5,
        kReport = 6,
        kMailWrite = 7,
        kMemo = 8,
        kTodo = 9,
        kCircular = 10,
        kBoard = 11,
        kFax = 12,
        kSms = 13,
        kArrival = 14,
        kLeaving = 15,
        kArrivalConfirmed = 16,
        kMemoReadKey = 18,
        kMap = 19,
        kMemoWriteKey = 23,
    };

    // The path of a kind's page, up to where the key follows ("...&key="); empty for
    // the kinds that open no page (the web disk, the memo windows' keys, unknown ones).
    // groupware: the server description's `groupware` switch (memo pages differ);
    // parameter: the request's first parameter, which the board page carries (encoded).
    static QString PagePath(int kind, bool groupware, const QString& parameter = {});
    // The whole address: webBase ("http://host:port") + path + the key, and "&pkey="
    // with the colleagues' keys joined by "," when given. Every value is percent-encoded.
    // Invalid (empty) for a kind without a page, or an address that is not http(s).
    static QUrl PageUrl(const QString& webBase, int kind, const QString& key, bool groupware = false,
                        const QString& parameter = {}, const QStringList& colleagues = {});
    // The mail address template of the server description with "%messengerid%" and
    // "%messengerpass%" replaced by the login and password, percent-encoded. Invalid
    // unless the result is an http(s) address ("www." gets "http://").
    static QUrl MailTemplateUrl(const QString& templ, const QString& loginId, const QString& password);

    // ---- the time card ----
    // What the page for recording arrival or leaving answered, as the language key of
    // the message to show; empty: show nothing. The answer's first 8 characters are
    // not part of it; a short answer is simply not one of the known ones.
    static QString LeavingAnswerKey(QByteArrayView answer);
    static QString ArrivalAnswerKey(QByteArrayView answer);

    // ---- unread counters ----
    // The counter (1 mail, 2 approval, 3 report, 4 to-do, 5 board, 6 memo, 7 circular)
    // that an update identifier names; 0 for an identifier that names none.
    static int CounterOfUpdate(int update);
};

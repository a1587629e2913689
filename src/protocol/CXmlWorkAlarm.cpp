// The handler of category ALARM: the keep-alive answer with everybody's presence,
// attendance marks, organization changes, memos, groupware notices, call signalling
// and the order to run the resource program. Anything else (the server may confirm a
// favorite change, for one) is read as nothing to do.
#include "CXmlWork.h"

#include "ProtocolNumbers.h"

#include "resources/DiagLog.h"

namespace COM_TXT {

SParsedMessage CXmlWork::ParseAlarm()
{
    // A category without an operation element gives an Alarm job with an empty record.
    if (!IntoElem() || !FindElem())
        return {EJob::Alarm, {}, {}};
    const QString op = GetTagName();
    if (op == u"LIVE" || op == u"TIMECARD") {
        const bool live = op == u"LIVE";
        if (live)
            DebugDetail(QStringLiteral("GetTagName() == _T(LIVE)"));
        // LIVE and TIMECARD carry the same STATUS and COUNT fields; only the job differs.
        SStatusList list{Field(QStringLiteral("STATUS")), ProtocolListCount(Field(QStringLiteral("COUNT")))};
        return {live ? EJob::Alarm : EJob::Timecard, {}, std::move(list)};
    }
    if (op == u"COMPANYGROUP" || op == u"COMPANYUSER") {
        // This element and every following one, in document order.
        SCompanyChanges changes;
        // The do-while includes the current element; siblings with other tags between the changes
        // are skipped.
        do
            if (const QString tag = GetTagName(); tag == u"COMPANYGROUP" || tag == u"COMPANYUSER")
                changes.changes.append(ParseCompanyChange());
        while (FindElem());
        return {EJob::Alarm, {}, std::move(changes)};
    }
    if (op == u"MEMOREVDATA" || op == u"NEWMEMORES")
        return {EJob::Memo, {}, ParseMemo(op == u"NEWMEMORES")};
    if (op == u"DOC")
        return {EJob::Doc, {}, ParseDocs()};
    if (op == u"SIPRES")
        return {EJob::SipRes, {}, ParseSip(op)};
    if (op == u"SIP")
        return {EJob::Sip, {}, ParseSip(op)};
    if (op == u"SIPRESULT")
        return {EJob::SipResult, {}, ParseSip(op)};
    if (op == u"SIPHANGUP")
        return {EJob::SipHangup, {}, ParseSip(op)};
    if (op == u"SIPCLOSE")
        return {EJob::SipClose, {}, ParseSip(op)};
    if (op == u"RUNRESOURCE")
        return {EJob::RunResource, {}, {}};
    return {EJob::Alarm, {}, {}};
}

QString CXmlWork::NormalMemoMarkup(const QString& body)
{
    // The ampersand first, so the entities made after it stay as they are. The
    // spaces become "&nbsp" without its semicolon: that is the form memo windows of
    // every version expect and show as a space.
    QString markup;
    // A quarter extra is a guess for the entities; longer results just grow the string.
    markup.reserve(body.size() + body.size() / 4);
    for (const QChar c : body) {
        switch (c.unicode()) {
        case u'&':
            markup += QLatin1String("&amp;");
            break;
        case u'"':
            markup += QLatin1String("&quot;");
            break;
        case u'\'':
            markup += QLatin1String("&apos;");
            break;
        case u'<':
            markup += QLatin1String("&lt;");
            break;
        case u'>':
            markup += QLatin1String("&gt;");
            break;
        case u' ':
            markup += QLatin1String("&nbsp");
            break;
        default:
            markup += c;
        }
    }
    return markup;
}

// Called with the memo element current. Field reads whichever element is current, so inside the
// loop below it reads the FILE or CC child. OutOfElem then puts the position back on the memo
// element.
SMemoRecord CXmlWork::ParseMemo(bool isNew)
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    SMemoRecord memo;
    memo.isNew = isNew;
    memo.USERKEY = field("USERKEY");
    memo.SENDTIME = field("SENDTIME");
    memo.INDEX = field("INDEX");
    memo.MEMO = field("MEMO");
    memo.CHECK = ProtocolNumber(field("CHECK"));
    memo.TODO = ProtocolNumber(field("TODO"));
    memo.TYPE = field("TYPE");
    // Only "normal" bodies are plain text to convert; every other TYPE is passed on as sent.
    if (memo.TYPE == u"normal")
        memo.MEMO = NormalMemoMarkup(memo.MEMO);
    if (IntoElem()) {
        while (FindElem()) {
            const QString tag = GetTagName();
            if (tag == u"FILE")
                memo.attachments.append({field("FILEKEY"), field("SIZE"), Text()});
            else if (tag == u"CC")
                memo.ccKeys.append(field("USERKEY"));
        }
        OutOfElem();
    }
    return memo;
}

SDocNotices CXmlWork::ParseDocs()
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    SDocNotices docs;
    // Takes the current DOC element, then each following DOC sibling. FindElem with a name skips
    // siblings with other tags.
    do {
        SDocNotice notice;
        notice.KIND = ProtocolNumber(field("KIND"));
        notice.NEW = field("NEW");
        notice.SENDER = field("SENDER");
        notice.URL = field("URL");
        notice.title = Text();
        docs.notices.append(std::move(notice));
    } while (FindElem(QStringLiteral("DOC")));
    return docs;
}

SSipSignal CXmlWork::ParseSip(const QString& operation)
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    SSipSignal sip;
    sip.operation = operation;
    sip.FROM_USERKEY = field("FROM_USERKEY");
    sip.TO_USERKEY = field("TO_USERKEY");
    sip.SIPKEY = field("SIPKEY");
    // SIP carries VIDEO, SIPRES carries neither field, and every other operation reads RESULT as a
    // number.
    if (operation == u"SIP")
        sip.VIDEO = field("VIDEO");
    else if (operation != u"SIPRES")
        sip.RESULT = ProtocolNumber(field("RESULT"));
    return sip;
}

SCompanyChange CXmlWork::ParseCompanyChange()
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    SCompanyChange change;
    // The tag decides the kind; a group change stops after the five fields it shares with a user
    // change.
    change.user = GetTagName() == u"COMPANYUSER";
    change.MODE = field("MODE");
    change.KEY = field("KEY");
    change.NAME = field("NAME");
    change.PKEY = field("PKEY");
    change.HEADER = field("HEADER");
    if (!change.user)
        return change;
    change.LONGNAME = field("LONGNAME");
    change.SHORTNAME = field("SHORTNAME");
    change.NICKNAME = field("NICKNAME");
    change.GANANAME = field("GANANAME");
    change.LOGINTYPE = field("LOGINTYPE");
    change.STATUS = ProtocolNumber(field("STATUS"));
    change.EMAIL = field("EMAIL");
    change.LONGPOSITION = field("LONGPOSITION");
    change.POSITION = field("POSITION");
    change.MOBILEPHONE = field("MOBILEPHONE");
    change.PHONE = field("PHONE");
    change.LOCALPHONE = field("LOCALPHONE");
    change.SEX = ProtocolNumber(field("SEX"));
    change.DUTY_NAME = field("DUTY_NAME");
    change.BASEGROUP = field("BASEGROUP");
    change.PHOTOTIME = field("PHOTOTIME");
    return change;
}

} // namespace COM_TXT

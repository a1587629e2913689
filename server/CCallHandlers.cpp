// Voice and video calls: the server gives each call a key and carries the two clients'
// call signalling between them, and only between them. The media never passes here.
#include "CMessengerServer.h"

#include "PasswordHash.h"
#include "SrvLog.h"

namespace SRV {

void CMessengerServer::ForgetLapsedCalls()
{
    // Drops each call past its limit: the talk limit once answered, the ring limit before that.
    // The comparison is strict, so with a ring limit of 30000 and a start at 1000, the call
    // survives at 31000 and goes at 31001.
    const qint64 now = Now();
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        const qint64 limit = it->answered ? m_config.callTalkLimitMs : m_config.callRingLimitMs;
        if (now - it->startedMs > limit) {
            Log(2, QStringLiteral("call %1 between %2 and %3 forgotten after its time")
                       .arg(it.key(), it->caller, it->callee));
            // erase returns the next entry, so the iterator moves forward only in the else branch.
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts the open calls in which the user is caller or callee; a call matching on both sides still
// counts once.
int CMessengerServer::CallsOf(const QString& userKey) const
{
    int count = 0;
    for (const SCall& call : m_calls)
        if (call.caller == userKey || call.callee == userKey)
            ++count;
    return count;
}

// The parties always come from the stored call, never from the request being answered. For
// SIPRESULT, extraValue becomes RESULT and extraName is ignored. Otherwise the extra pair is added
// only when extraName is non-empty.
QString CMessengerServer::CallDocument(const QString& operation, const QString& key, const SCall& call,
                                       const QString& extraName, const QString& extraValue)
{
    m_out.StartRequest(QStringLiteral("ALARM"), operation);
    m_out.SetAttrib(QStringLiteral("SIPKEY"), key);
    if (operation == u"SIPRESULT")
        m_out.SetAttrib(QStringLiteral("RESULT"), extraValue);
    m_out.SetAttrib(QStringLiteral("FROM_USERKEY"), call.caller);
    m_out.SetAttrib(QStringLiteral("TO_USERKEY"), call.callee);
    if (!extraName.isEmpty() && operation != u"SIPRESULT")
        m_out.SetAttrib(extraName, extraValue);
    return m_out.GetDoc();
}

// Checks run in a fixed order: the sender's own key, then lapsed calls are purged, then the callee
// must exist and differ from the caller. Only after that is a key made and sent back as SIPRES. A
// refusal after that point answers the caller with SIPRESULT "0" and stores nothing. Only a call
// that passes every limit is stored and forwarded.
void CMessengerServer::HandleSip(CSession* s, SRequest& r)
{
    if (!OwnKeyOrRefuse(s, r, "FROM_USERKEY"))
        return;
    ForgetLapsedCalls();
    SCall call;
    call.caller = s->userKey;
    call.callee = r.Attr("TO_USERKEY");
    call.video = r.Attr("VIDEO") == u"1";
    call.startedMs = Now();
    if (!m_company.UserByKey(call.callee) || call.callee == call.caller) {
        Refuse(s, r, QStringLiteral("\"%1\" cannot be called").arg(call.callee.left(64)));
        return;
    }
    const QString key = QStringLiteral("SIP") + RandomHex(12);
    // The caller learns the key in any case, so that a call that cannot be put through
    // ends on its side at once (a result other than 1).
    s->SendText(CallDocument(QStringLiteral("SIPRES"), key, call));
    QString refusal;
    // Counts are taken before the insert, so with maxCallsPerUser at 2, a party already in two
    // calls cannot start or receive a third.
    if (!m_byUser.contains(call.callee))
        refusal = QStringLiteral("the callee is not signed in");
    else if (CallsOf(call.caller) >= m_config.maxCallsPerUser ||
             CallsOf(call.callee) >= m_config.maxCallsPerUser)
        refusal = QStringLiteral("too many open calls for one of them");
    else if (m_calls.size() >= m_config.maxCalls)
        refusal = QStringLiteral("too many open calls");
    if (!refusal.isEmpty()) {
        Log(1,
            QStringLiteral("call from %1 to %2 not put through: %3").arg(call.caller, call.callee, refusal));
        s->SendText(CallDocument(QStringLiteral("SIPRESULT"), key, call, {}, QStringLiteral("0")));
        return;
    }
    // The call is stored before the callee hears of it, so any answer the callee sends finds the
    // key.
    m_calls.insert(key, call);
    Log(1, QStringLiteral("call %1 from %2 to %3 (%4)")
               .arg(key, call.caller, call.callee,
                    call.video ? QStringLiteral("video") : QStringLiteral("voice")));
    SendToUser(call.callee, CallDocument(QStringLiteral("SIP"), key, call, QStringLiteral("VIDEO"),
                                         call.video ? QStringLiteral("1") : QStringLiteral("0")));
}

void CMessengerServer::HandleCallSignal(CSession* s, SRequest& r)
{
    // Purging first means a key whose time ran out is refused as if it never existed.
    ForgetLapsedCalls();
    const QString key = r.Attr("SIPKEY");
    const auto it = m_calls.find(key);
    if (it == m_calls.end()) {
        Refuse(s, r, QStringLiteral("no open call \"%1\"").arg(key.left(64)));
        return;
    }
    SCall& call = *it;
    // Only the two people of the call speak for it, and they name it as it is.
    const bool fromCaller = s->userKey == call.caller;
    const bool fromCallee = s->userKey == call.callee;
    // The attributes must name the stored caller and callee exactly. A party cannot send a message
    // about the call with the roles swapped or another user named.
    if ((!fromCaller && !fromCallee) || r.Attr("FROM_USERKEY") != call.caller ||
        r.Attr("TO_USERKEY") != call.callee) {
        Refuse(s, r, QStringLiteral("not a party of call \"%1\"").arg(key));
        return;
    }
    const QString& op = r.operation;
    // The result and the answer are the callee's to give.
    if ((op == u"SIPRESULT" || op == u"SIPANSWER") && !fromCallee) {
        Refuse(s, r, QStringLiteral("only the callee answers call \"%1\"").arg(key));
        return;
    }
    const QString other = fromCaller ? call.callee : call.caller;
    // Hangup and close always end the call. A SIPRESULT other than "1" is sent on as "0" and also
    // ends it.
    bool over = op == u"SIPHANGUP" || op == u"SIPCLOSE";
    QString document;
    if (op == u"SIPRESULT") {
        const QString result = r.Attr("RESULT") == u"1" ? QStringLiteral("1") : QStringLiteral("0");
        document = CallDocument(op, key, call, {}, result);
        over = result != u"1";
    } else {
        if (op == u"SIPANSWER")
            call.answered = true;
        document = CallDocument(op, key, call);
    }
    Log(2, QStringLiteral("call %1: %2 from %3").arg(key, op, s->userKey));
    // The document is built before the erase, because call refers into the entry that erase
    // removes.
    if (over)
        m_calls.erase(it);
    SendToUser(other, document);
}

void CMessengerServer::EndCallsOf(const QString& userKey)
{
    // Someone who is gone cannot go on talking: the other side's window closes.
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (it->caller != userKey && it->callee != userKey) {
            ++it;
            continue;
        }
        const QString other = it->caller == userKey ? it->callee : it->caller;
        // Each call of the departing user is closed for the other party, with the stored key and
        // parties, before the entry is removed.
        SendToUser(other, CallDocument(QStringLiteral("SIPCLOSE"), it.key(), *it));
        Log(2, QStringLiteral("call %1 ended: %2 signed out").arg(it.key(), userKey));
        it = m_calls.erase(it);
    }
}

} // namespace SRV

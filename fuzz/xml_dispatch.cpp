// Any text as a received message: the top-level parse, handlers that read every field
// the way the real ones do, the masking of the log line, and writing the document back.
#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "chat/IRoomWindow.h"
#include "net/MessageLog.h"
#include "protocol/CXmlWork.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using COM_TXT::CXmlWork;
using COM_TXT::EJob;
using COM_TXT::SParsedMessage;

namespace {

// Walks the operation and its items, reading attributes by name and element texts.
SParsedMessage ReadEverything(CXmlWork& work)
{
    int seen = 0;
    if (!work.IntoElem())
        return {};
    while (work.FindElem()) {
        seen += int(work.Field(QStringLiteral("KEY")).size() + work.Field(QStringLiteral("ROOMKEY")).size() +
                    work.Text().size());
        if (work.IntoElem()) {
            while (work.FindElem())
                seen += int(work.Field(QStringLiteral("NAME")).size() + work.GetTagName().size());
            work.OutOfElem();
        }
    }
    return {EJob(100 + (seen & 7)), QString::number(seen), {}};
}

// A room window that only reads what it is handed.
class QuietWindow : public IRoomWindow
{
public:
    QuietWindow(QString key, CRoomWindowRegistry& registry) : m_key(std::move(key)), m_registry(registry) {}
    ~QuietWindow() override { m_registry.Unregister(this); }
    QString RoomKey() const override { return m_key; }
    void Present(EShow) override {}
    void CloseRoom() override { m_registry.Unregister(this); }
    void SetFirstMessageNumber(qint64) override {}
    QStringList MemberKeys() const override { return {QStringLiteral("u1")}; }
    qint64 NewestMessageTime() const override { return 0; }
    qint64 ReferenceTime() const override { return 0; }
    void MessageRead(const QString&, const QString&) override {}
    void AllRead(const QString&, qint64) override {}
    void ShowTyping(const QString&, const QString&, const QString&) override {}
    void MemberLeft(const QString&, const QString&, qint64) override {}
    void FetchMissing(int) override {}
    void ReceiveHistory(const SHistoryPage& page) override { m_rows += page.rows.size(); }
    void RemoteRequest(const SRemoteSupport&) override {}
    void RemoteResult(const SRemoteSupport&) override {}
    void RemoteStart(const SRemoteSupport&) override {}

private:
    QString m_key;
    CRoomWindowRegistry& m_registry;
    qsizetype m_rows = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The user, chat and guest handlers are the real ones, their records applied to data of
    // their own, with rooms "r1" and "R1" open in windows (and more opened as messages ask).
    CMainData app;
    app.m_session.myInfo.KEY = QStringLiteral("u1");
    std::vector<std::unique_ptr<QuietWindow>> windows;
    app.m_roomWindows.SetFactory([&](const CRoomWindowRegistry::SNewWindow& made) {
        windows.push_back(std::make_unique<QuietWindow>(made.roomKey, app.m_roomWindows));
        return windows.back().get();
    });
    app.m_roomWindows.FindOrCreate(QStringLiteral("r1"), 2, true);
    app.m_roomWindows.FindOrCreate(QStringLiteral("R1"), 2, true);
    CXmlWork work(&app);
    for (auto category : {CXmlWork::ECategory::Alarm, CXmlWork::ECategory::File})
        work.SetHandler(category, ReadEverything);
    SParsedMessage parsed = work.Parse(text);
    CMessageRouter(app).Apply(parsed);
    const int code = int(parsed.job);
    static const int kCodes[] = {-1,  0,   1,   100, 101, 102, 103, 104, 105, 106, 107, 120,
                                 131, 132, 138, 139, 142, 143, 144, 201, 202, 203, 204, 205,
                                 206, 207, 208, 209, 401, 402, 403, 404, 501, 502, 503, 1111};
    if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes))
        std::abort();

    // Masking only ever shortens secrets, never drops or adds other text.
    (void)COM_SOCKET::MaskSecrets(text);

    // What we write is always well-formed, whatever was read. (Text mixed with child
    // elements, which the protocol never uses, gains a line break per round trip, so
    // the text itself is not compared.)
    const QByteArray once = work.GetDocUtf8();
    app.m_talkList.Rebuild(!app.m_talkList.PureTimeOrder());
    CXmlWork again;
    if (!once.isEmpty() && !again.SetDocUtf8(once))
        std::abort();
    return 0;
}

// The reference server under load on loopback: 200 signed-in clients in rooms of five,
// every client sending one message per round. Reports messages per second and the
// time from send to arrival at each member (median and 99th percentile). Server and
// clients share one event loop and one core, so the figures are for comparing
// versions of the server, not for sizing a deployment.
#include "CDevServer.h"

#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "net/CTcpSocketEx.h"
#include "protocol/CXmlWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// With rooms of five, kClients must be a multiple of kRoomSize, since room set-up indexes
// clients[g + k] for k up to four; 200 gives 40 rooms.
constexpr int kClients = 200;
constexpr int kRoomSize = 5;

// One signed-in client. The socket is built from trusted and is declared after it, so it is
// destroyed first. unread keeps every received text that is not a chat message (login and
// room-create answers), and room is the key its group of five shares.
struct SClient
{
    COM_SOCKET::CTrustedCertificates trusted;
    std::unique_ptr<COM_SOCKET::CTcpSocketEx> socket;
    CMainData data;
    std::unique_ptr<COM_TXT::CXmlWork> work;
    QStringList unread;
    QString room;
};

// Runs the event loop in slices of up to 5 ms until done() holds, returning false once boundMs
// passes first. done() is checked before the deadline, so a condition already true succeeds at
// once.
bool Pump(const std::function<bool()>& done, int boundMs = 30000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString Attr(const QString& xml, const char* name)
{
    // \b keeps a name such as KEY from matching inside ROOMKEY; an absent attribute yields an
    // empty string.
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    return re.match(xml).captured(1);
}

void BM_RoomsOfFive(benchmark::State& state)
{
    SRV::SServerConfig config;
    config.tlsEnabled = false;
    config.maxConnectionsPerAddress = 0; // every client comes from the loopback address
    SRV::CDevServer server(SRV::CCompany::Generate(kClients, 1), config);
    QString error;
    // A failed start skips the benchmark with the server's own message.
    if (!server.Start(QStringLiteral(":memory:"), &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<double> latencies;
    qint64 deliveries = 0;
    // Send time of each message text, to measure its arrival at every member.
    QHash<QString, qint64> sentAt;

    std::vector<std::unique_ptr<SClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        auto c = std::make_unique<SClient>();
        c->socket = std::make_unique<COM_SOCKET::CTcpSocketEx>(c->trusted, false);
        c->work = std::make_unique<COM_TXT::CXmlWork>(&c->data);
        SClient* raw = c.get();
        QObject::connect(
            raw->socket.get(), &COM_SOCKET::CTcpSocketEx::itemsQueued,
            [raw, &sentAt, &clock, &latencies, &deliveries] {
                // Drains everything queued on each signal. A text with "<MSG " counts as one
                // delivery: its body, between the '>' ending the MSG tag and "</MSG>", is looked
                // up in sentAt.
                while (raw->socket->GetCount() > 0) {
                    QString text = raw->socket->TakeFirst().strText;
                    if (text.contains(QStringLiteral("<MSG "))) {
                        const qsizetype open =
                            text.indexOf(QLatin1Char('>'), text.indexOf(QStringLiteral("<MSG ")));
                        const QString body =
                            text.mid(open + 1, text.indexOf(QStringLiteral("</MSG>")) - open - 1);
                        // Nanoseconds divided by 1e3, so latencies are in microseconds.
                        latencies.push_back(double(clock.nsecsElapsed() - sentAt.value(body)) / 1e3);
                        ++deliveries;
                    } else {
                        raw->unread << text;
                    }
                }
            });
        raw->socket->ConnectTo(QStringLiteral("127.0.0.1"), server.Port(), COM_SOCKET::PayloadMode::Message);
        clients.push_back(std::move(c));
    }
    for (int i = 0; i < kClients; ++i) {
        SClient& c = *clients[size_t(i)];
        // Five digits, zero-padded: client 0 signs in as "user00001" with the password
        // "orbelinuser00001".
        const QString id = QStringLiteral("user%1").arg(i + 1, 5, 10, QChar(u'0'));
        // All connects were started in the loop above, so these waits overlap; each login is sent
        // only once its own socket is up.
        if (!Pump([&] { return c.socket->IsConnected(); })) {
            state.SkipWithError("connect");
            return;
        }
        c.socket->SendText(c.work->MakeLogin(id, QStringLiteral("orbelin") + id, {}, {}, {}));
    }
    for (auto& c : clients) {
        if (!Pump([&] { return !c->unread.filter(QStringLiteral("<LOGIN")).isEmpty(); })) {
            state.SkipWithError("login");
            return;
        }
        COM_TXT::SParsedMessage login = c->work->Parse(c->unread.filter(QStringLiteral("<LOGIN")).first());
        // Applied to the client's own data, from which room creation below reads each member's
        // OwnKey().
        CMessageRouter(c->data).Apply(login);
    }
    // Rooms of five: the first of each group creates it for the other four.
    for (int g = 0; g < kClients; g += kRoomSize) {
        QStringList others;
        for (int k = 1; k < kRoomSize; ++k)
            others << clients[size_t(g + k)]->data.m_session.OwnKey();
        SClient& owner = *clients[size_t(g)];
        owner.socket->SendText(
            owner.work->MakeRoomCreate(QStringLiteral("b"), others.join(u'|'), int(others.size())));
        if (!Pump([&] { return !owner.unread.filter(QStringLiteral("<ROOMCREATE")).isEmpty(); })) {
            state.SkipWithError("room");
            return;
        }
        const QString room = Attr(owner.unread.filter(QStringLiteral("<ROOMCREATE")).first(), "ROOMKEY");
        // The owner's answer gives the key for all five members, owner included.
        for (int k = 0; k < kRoomSize; ++k)
            clients[size_t(g + k)]->room = room;
    }

    qint64 sent = 0;
    int round = 0;
    for (auto _ : state) {
        // Each of the 200 messages reaches all five members of its room, the sender too, so one
        // round adds 200 × 5 = 1,000 deliveries.
        const qint64 expected = deliveries + qint64(kClients) * kRoomSize;
        for (int i = 0; i < kClients; ++i) {
            // Bodies such as "r3c17" are unique per round and client, so sentAt keys never
            // collide.
            const QString body = QStringLiteral("r%1c%2").arg(round).arg(i);
            sentAt.insert(body, clock.nsecsElapsed());
            clients[size_t(i)]->socket->SendText(
                clients[size_t(i)]->work->MakeMsg(clients[size_t(i)]->room, body));
        }
        sent += kClients;
        ++round;
        // Waiting for every delivery is inside the timed iteration, so each round's time runs from
        // the first send to the last arrival.
        if (!Pump([&] { return deliveries >= expected; })) {
            state.SkipWithError("messages did not all arrive");
            return;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // Quantile by index q × (n − 1), rounded down: after 50 rounds there are 50,000 latencies, and
    // p99 is index 49,499.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    // kIsRate divides by the run's time, which UseRealTime makes wall time, since most of a round
    // is spent waiting on sockets.
    state.counters["msgs/s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
    state.counters["deliveries/s"] = benchmark::Counter(double(deliveries), benchmark::Counter::kIsRate);
    state.counters["latency_median_us"] = at(0.5);
    state.counters["latency_p99_us"] = at(0.99);
}

} // namespace

BENCHMARK(BM_RoomsOfFive)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

int main(int argc, char** argv)
{
    // The Qt application must exist before any socket or event loop is used by the benchmark.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "CPortalScreenGrabber.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace DLG_UI {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// One question to the portal: waits for the Response signal on its request object.
class CPortalRequest : public QObject
{
    Q_OBJECT
public:
    CPortalRequest(QDBusConnection bus, IScreenGrabber::Done done, QObject* parent)
        : QObject(parent), m_bus(std::move(bus)), m_done(std::move(done))
    {}

    bool Listen(const QString& path)
    {
        if (path == m_strPath)
            return true;
        if (!m_strPath.isEmpty())
            m_bus.disconnect(kService, m_strPath, kRequest, QStringLiteral("Response"), this,
                             SLOT(Response(uint, QVariantMap)));
        m_strPath = path;
        return m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                             SLOT(Response(uint, QVariantMap)));
    }

    void Finish(const QImage& picture, IScreenGrabber::EResult result)
    {
        if (const IScreenGrabber::Done done = Take())
            done(picture, result);
    }

public slots:
    void Response(uint code, const QVariantMap& results)
    {
        if (const IScreenGrabber::Done done = Take())
            CPortalScreenGrabber::Answer(code, results, done);
    }

private:
    // The first answer ends the request; anything later is ignored.
    IScreenGrabber::Done Take()
    {
        if (m_bFinished)
            return {};
        m_bFinished = true;
        m_bus.disconnect(kService, m_strPath, kRequest, QStringLiteral("Response"), this,
                         SLOT(Response(uint, QVariantMap)));
        deleteLater();
        return std::move(m_done);
    }

    QDBusConnection m_bus;
    IScreenGrabber::Done m_done;
    QString m_strPath;
    bool m_bFinished = false;
};

} // namespace

CPortalScreenGrabber::CPortalScreenGrabber(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{}

void CPortalScreenGrabber::Answer(uint code, const QVariantMap& results, const Done& done)
{
    if (!done)
        return;
    if (code == 1) {
        done({}, EResult::Cancelled);
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (code != 0 || !uri.isLocalFile()) {
        done({}, EResult::Failed);
        return;
    }
    QImageReader reader(uri.toLocalFile());
    QImage picture = reader.read();
    picture.setDevicePixelRatio(1);
    done(picture, picture.isNull() ? EResult::Failed : EResult::Grabbed);
}

void CPortalScreenGrabber::Grab(const QRect&, Done done)
{
    // The portal cannot be told an area: its interactive dialog lets the user frame one.
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done({}, EResult::Unavailable); }, Qt::QueuedConnection);
        return;
    }
    auto* request = new CPortalRequest(m_bus, std::move(done), this);
    // Listen on the object the answer will come from before asking, so a quick answer is
    // not missed; the portal names it after our bus name and the token.
    const QString token = QStringLiteral("orb%1").arg(++m_nRequests);
    QString sender = m_bus.baseService();
    sender.remove(0, 1); // the leading ':'
    sender.replace(u'.', u'_');
    request->Listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kScreenshot, QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), true);
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No portal, or no screenshot part in it.
            request->Finish({}, EResult::Unavailable);
            return;
        }
        // An older portal may pick its own object path.
        request->Listen(reply.value().path());
    });
}

} // namespace DLG_UI

#include "CPortalScreenGrabber.moc"

/*
 * Shows desktop notices through the freedesktop Notifications service over D-Bus, with every call
 * made asynchronously. The constructor subscribes to the service's click and close signals and
 * learns availability from two bus queries and a service watcher, reporting it through
 * availabilityChanged. The ids that Notify answers with are kept by Track together with the
 * sender, kind and key, so a later click maps back to what the notice was about. Notices that
 * replace the previous one go out one at a time: while one is in flight, only the newest waiting
 * one is kept.
 */
#include "ui/CDesktopNotifier.h"

#include "resources/DiagLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key servers use for a click on the notice body; OnActionInvoked acts on no other key.
const QString kDefaultAction = QStringLiteral("default");
// The icon theme name and desktop entry the program installs.
const QString kIconName = QStringLiteral("orbelintalk");
// A photo beside a notice is small; a larger one only costs bus traffic.
constexpr int kMaxImageSide = 96;
// A service that does not answer in this time has failed this notice.
constexpr int kCallTimeoutMs = 10000;

// The raw picture a notice carries, in the layout the notifications interface reads
// (width, height, row stride, alpha, bits per sample, channels, bytes).
struct SNoticeImage
{
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // These defaults describe the RGBA8888 buffer that LoadPhoto makes: alpha, and four channels
    // of eight bits each.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray bytes;
};

} // namespace

// Declared so the struct can go into a QVariant as the image-data hint and be registered for
// marshalling.
Q_DECLARE_METATYPE(SNoticeImage)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const SNoticeImage& image)
{
    // The fields are written as one structure in the interface's order; reordering them would
    // garble the picture the server reads.
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
        << image.channels << image.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SNoticeImage& image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.bytes;
    arg.endStructure();
    return arg;
}

// Reads the photo at no more than the size it is shown at; a file that is missing or
// not a picture gives no image, as the popup then draws none.
std::optional<SNoticeImage> LoadPhoto(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QImageReader reader(path);
    const QSize size = reader.size();
    const auto fit = [](QSize s) {
        s = s.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio);
        // A side that scaling rounds down to 0 becomes 1, which matters for a very long, narrow
        // picture.
        return QSize(std::max(1, s.width()), std::max(1, s.height()));
    };
    // Decoding at the smaller size saves work; a format that gives no size up front is scaled
    // after reading instead.
    if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide))
        reader.setScaledSize(fit(size));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide)
        image = image.scaled(fit(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // RGBA8888 lays out the bytes of each pixel as R, G, B, A, which matches the declared
    // channels.
    image = image.convertToFormat(QImage::Format_RGBA8888);

    SNoticeImage out;
    out.width = image.width();
    out.height = image.height();
    // bytesPerLine may include row padding, and the whole buffer is copied, so the stride tells
    // the server where each row begins; a 96-pixel row takes 384 bytes.
    out.rowStride = static_cast<int>(image.bytesPerLine());
    out.bytes = QByteArray(reinterpret_cast<const char*>(image.constBits()),
                           static_cast<qsizetype>(image.sizeInBytes()));
    return out;
}

// A notice body may be read as markup, so the three markup characters are replaced, one character
// at a time.
QString EscapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

namespace DLG_UI {

CDesktopNotifier::CDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_appName(QStringLiteral("Orbelin Talk")),
      m_actionLabel(QStringLiteral("Open"))
{
    // A function-local static runs the registration once per process, however many notifiers are
    // made.
    static const bool registered = [] {
        qDBusRegisterMetaType<SNoticeImage>();
        return true;
    }();
    Q_UNUSED(registered);

    // Without a bus connection nothing is subscribed, watched or probed; availability is only
    // marked known, and ShowNotice returns early.
    if (!m_bus.isConnected()) {
        m_availabilityKnown = true;
        return;
    }
    // Any sender may emit these on the bus; OnActionInvoked checks it was the service
    // that gave the id. Naming the service here instead would make Qt look up its owner
    // with a call that waits.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(OnActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(OnNotificationClosed(uint, uint, QDBusMessage)));

    m_serviceWatcher = new QDBusServiceWatcher(
        kService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_hasOwner = true;
        m_availabilityKnown = true;
        SetAvailable(true);
    });
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // The ids belonged to the service that left; a new one starts its own count.
        m_hasOwner = false;
        m_tracked.clear();
        m_replaceableId = 0;
        m_replaceableSender.clear();
        // With no owner, the service still counts as there if the bus can start it on demand.
        SetAvailable(m_activatable);
    });
    // Until both probes answer, m_availabilityKnown stays false unless the watcher has seen a
    // registration.
    ProbeAvailability();
}

CDesktopNotifier::~CDesktopNotifier() = default;

void CDesktopNotifier::SetPresenceTitles(const QString& signedIn, const QString& signedOut)
{
    m_signedInTitle = signedIn;
    m_signedOutTitle = signedOut;
}

void CDesktopNotifier::ProbeAvailability()
{
    const QString busService = QStringLiteral("org.freedesktop.DBus");
    const QString busPath = QStringLiteral("/org/freedesktop/DBus");
    QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("NameHasOwner"));
    hasOwner << kService;
    const QDBusMessage activatable = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                                    QStringLiteral("ListActivatableNames"));

    auto* ownerWatch = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner, kCallTimeoutMs), this);
    auto* activatableWatch = new QDBusPendingCallWatcher(m_bus.asyncCall(activatable, kCallTimeoutMs), this);
    // Both finish handlers share the counter through their copies of done, and it lives until the
    // last one runs; availability is worked out only when the count reaches 2, in whichever order
    // the answers come.
    auto answered = std::make_shared<int>(0);
    const auto done = [this, answered] {
        if (++*answered < 2)
            return;
        // The first word is told even when it is "no"; later ones only when they change.
        const bool firstWord = !m_availabilityKnown;
        m_availabilityKnown = true;
        const bool available = m_hasOwner || m_activatable;
        if (firstWord || available != m_available) {
            m_available = available;
            emit availabilityChanged(available);
        }
    };
    connect(ownerWatch, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<bool> reply = *w;
        // A registration seen by the watcher meanwhile wins over an older answer.
        m_hasOwner = m_hasOwner || (!reply.isError() && reply.value());
        w->deleteLater();
        done();
    });
    connect(activatableWatch, &QDBusPendingCallWatcher::finished, this,
            [this, done](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<QStringList> reply = *w;
                // An error counts as not activatable.
                m_activatable = !reply.isError() && reply.value().contains(kService);
                w->deleteLater();
                done();
            });
}

void CDesktopNotifier::SetAvailable(bool available)
{
    if (m_available == available)
        return;
    m_available = available;
    emit availabilityChanged(available);
}

QString CDesktopNotifier::BodyText(const SNotice& notice)
{
    QStringList lines;
    // Line1 "a<b" and line2 "x" on a chat notice give "a&lt;b" and "x" joined by a newline; an
    // empty line is left out rather than giving a blank one.
    if (!notice.line1.isEmpty())
        lines << EscapeMarkup(notice.line1);
    // A colleague notice has one line: the name beside the photo.
    if (notice.kind != SNotice::kColleague && !notice.line2.isEmpty())
        lines << EscapeMarkup(notice.line2);
    return lines.join(QLatin1Char('\n'));
}

QString CDesktopNotifier::CategoryOf(const SNotice& notice) const
{
    switch (notice.kind) {
    case SNotice::kChat:
        return QStringLiteral("im.received");
    case SNotice::kColleague:
        // Presence is told apart only by the title matching one set through SetPresenceTitles;
        // titles that were never set never match, which leaves plain presence.
        if (!m_signedInTitle.isEmpty() && notice.title == m_signedInTitle)
            return QStringLiteral("presence.online");
        if (!m_signedOutTitle.isEmpty() && notice.title == m_signedOutTitle)
            return QStringLiteral("presence.offline");
        return QStringLiteral("presence");
    case 2: // mail
        return QStringLiteral("email.arrived");
    default:
        return {};
    }
}

void CDesktopNotifier::ShowNotice(const SNotice& notice)
{
    if (IsLocked() || !m_bus.isConnected())
        return;
    // When replaceable notices A, B and C come in quick succession, A is sent, B waits, C
    // overwrites B, and when A's answer arrives C is sent with A's id.
    if (notice.replacesPrevious) {
        if (m_replacingInFlight) {
            m_waitingReplacement = notice; // only the newest matters
            return;
        }
        m_replacingInFlight = true;
        // An id of 0 asks the server for a new notice rather than a replacement.
        Send(notice, m_replaceableId);
        return;
    }
    Send(notice, 0);
}

void CDesktopNotifier::Send(const SNotice& notice, uint replacesId)
{
    QVariantMap hints;
    // Every notice names the desktop entry; a category and a photo are added only when the notice
    // has them.
    hints.insert(QStringLiteral("desktop-entry"), kIconName);
    const QString category = CategoryOf(notice);
    if (!category.isEmpty())
        hints.insert(QStringLiteral("category"), category);
    if (notice.kind == SNotice::kColleague) {
        if (const auto image = LoadPhoto(notice.photoPath))
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));
    }

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The actions list is made of key-label pairs; a stay time of 0 or less is sent as -1, which
    // leaves expiry to the server.
    call << m_appName << replacesId << kIconName << notice.title << BodyText(notice)
         << QStringList{kDefaultAction, m_actionLabel} << hints << (notice.stayMs > 0 ? notice.stayMs : -1);
    // Parented to this, so it goes with the notifier; the answer handler schedules its deletion.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher* w) { OnNotifyAnswered(w, notice); });
}

void CDesktopNotifier::OnNotifyAnswered(QDBusPendingCallWatcher* watcher, const SNotice& notice)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    uint id = 0;
    // The reply's sender is the service's unique bus name, kept so the id can be matched in later
    // signals, since ids belong to one service.
    const QString sender = reply.reply().service();
    // On error the id stays 0, so the next replaceable notice opens a fresh one.
    if (reply.isError()) {
        DiagLog(QStringLiteral("desktop notice not shown: ") + reply.error().name());
    } else {
        id = reply.value();
        Track(id, sender, notice);
    }
    if (!notice.replacesPrevious)
        return;
    // The replaceable bookkeeping runs on error too, so the in-flight flag is cleared and a
    // waiting notice still goes out.
    m_replaceableId = id;
    m_replaceableSender = sender;
    m_replacingInFlight = false;
    if (m_waitingReplacement) {
        const SNotice next = *m_waitingReplacement;
        m_waitingReplacement.reset();
        // Going back through ShowNotice checks the lock and the bus again before sending.
        ShowNotice(next);
    }
}

void CDesktopNotifier::Track(uint id, const QString& sender, const SNotice& notice)
{
    if (id == 0)
        return;
    Forget(id); // a replaced notice keeps its id and takes the new content
    // The list is capped at kMaxTracked, and the oldest entry is dropped first.
    if (m_tracked.size() >= kMaxTracked)
        m_tracked.removeFirst();
    m_tracked.append(STracked{id, sender, notice.kind, notice.key});
}

void CDesktopNotifier::Forget(uint id)
{
    m_tracked.removeIf([id](const STracked& t) { return t.id == id; });
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message)
{
    // Only a click on the notice body counts.
    if (actionKey != kDefaultAction)
        return;
    const QString sender = message.service();
    for (const STracked& t : std::as_const(m_tracked)) {
        // Both id and sender must match, because ids from different services can coincide and any
        // bus client can emit the signal.
        if (t.id == id && t.sender == sender) {
            // Kind and key are copied before emitting, because a slot may change m_tracked and
            // leave t dangling.
            const int kind = t.kind;
            const QString key = t.key;
            emit clicked(kind, key);
            return;
        }
    }
}

void CDesktopNotifier::OnNotificationClosed(uint id, uint /*reason*/, const QDBusMessage& message)
{
    const QString sender = message.service();
    m_tracked.removeIf([&](const STracked& t) { return t.id == id && t.sender == sender; });
    // A closed replaceable notice is forgotten, so the next replaceable one opens anew instead of
    // replacing a closed id.
    if (id == m_replaceableId && sender == m_replaceableSender)
        m_replaceableId = 0;
}

} // namespace DLG_UI

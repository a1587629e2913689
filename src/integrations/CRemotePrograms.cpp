#include "CRemotePrograms.h"

#include <QRegularExpression>

#include <arpa/inet.h>

bool CRemotePrograms::IsRelayHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Letters, digits and hyphens in dot-separated labels of 1 to 63 characters, no
    // hyphen at a label's ends (so nothing reads as an option). IPv6 addresses and
    // anything else with a colon fail here.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList parts = host.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        if (!label.match(part).hasMatch())
            return false;
    }
    // What the resolver reads as an IPv4 address ("1.2.3", "010.0.0.1", "0x7f.1") must
    // be one in the plain form: four decimal parts, 0 to 255, without leading zeros.
    in_addr address = {};
    if (::inet_aton(host.toLatin1().constData(), &address) == 0) {
        // A name, unless it ends in a number ("256.1.1.1", "1.2.3.4.5"): no top-level
        // domain is one.
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        return !digits.match(parts.last()).hasMatch();
    }
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || part.size() > 3 || (part.size() > 1 && part.front() == u'0') || value > 255)
            return false;
    }
    return true;
}

bool CRemotePrograms::IsPort(const QString& port)
{
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (const QChar c : port) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

bool CRemotePrograms::IsKey(const QString& key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (!c.isPrint() || c.isSpace())
            return false;
    }
    return true;
}

QStringList CRemotePrograms::SharerArguments(const QString& host, const QString& port)
{
    return {QStringLiteral("-connect_or_exit"),
            host + QLatin1Char(':') + port,
            QStringLiteral("-rfbport"),
            QStringLiteral("0"),
            QStringLiteral("-nopw"),
            QStringLiteral("-once")};
}

QStringList CRemotePrograms::ViewerArguments(const QString& host, const QString& port)
{
    return {host + QStringLiteral("::") + port};
}

bool CRemotePrograms::IsConnectedLine(const QString& line)
{
    const QString text = line.trimmed();
    return text.contains(QLatin1String("reverse_connect: ")) && text.endsWith(QLatin1String(" OK"));
}

CRemotePrograms::EDesktop CRemotePrograms::DesktopOf(const QProcessEnvironment& environment)
{
    const QString session = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    const bool display = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    if (session == u"wayland")
        return EDesktop::Wayland;
    if (session == u"x11")
        return display ? EDesktop::X11 : EDesktop::None;
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return EDesktop::Wayland;
    return display ? EDesktop::X11 : EDesktop::None;
}

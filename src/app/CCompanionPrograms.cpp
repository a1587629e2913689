#include "CCompanionPrograms.h"

#include "resources/DiagLog.h"

#include <QDir>

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

CCompanionPrograms::CCompanionPrograms(QString programDir, Starter start)
    : m_strProgramDir(std::move(programDir)), m_start(std::move(start))
{}

QString CCompanionPrograms::WebDiskFolder() const
{
    if (m_webDiskFolder)
        return *m_webDiskFolder;
    const QSettings recorded(QStringLiteral("Orbelin"), QStringLiteral("webdisk"));
    return recorded.value(QStringLiteral("SetupFolder")).toString();
}

CCompanionPrograms::EResult CCompanionPrograms::Start(const QString& folder, const QString& name,
                                                      const QStringList& args)
{
    m_strLast = folder.isEmpty() ? name : QDir(folder).filePath(name);
    const QFileInfo program(m_strLast);
    if (folder.isEmpty() || !program.isFile() || !program.isExecutable()) {
        DiagLog(QStringLiteral("companion program %1 is not installed").arg(m_strLast));
        return EResult::Missing;
    }
    if (!m_start || !m_start(program.absoluteFilePath(), args)) {
        DiagLog(QStringLiteral("companion program %1 did not start").arg(m_strLast));
        return EResult::NotStarted;
    }
    return EResult::Started;
}

CCompanionPrograms::EResult CCompanionPrograms::StickyNote()
{
    return Start(m_strProgramDir, QStringLiteral("OrbPostit"), {QStringLiteral("/new")});
}

CCompanionPrograms::EResult CCompanionPrograms::Encryption()
{
    return Start(WebDiskFolder(), QStringLiteral("orbcrypt"), {});
}

CCompanionPrograms::EResult CCompanionPrograms::GroupwareViewer()
{
    return Start(m_strProgramDir, QStringLiteral("orbgwviewer"), {});
}

CCompanionPrograms::EResult CCompanionPrograms::GroupwareProxy()
{
    return Start(m_strProgramDir, QStringLiteral("orbgwproxy"), {});
}

CCompanionPrograms::EResult CCompanionPrograms::WebDisk(const QString& key)
{
    // The key becomes one argument of its own; anything that is not a plain printable
    // token is not passed on.
    const bool plain = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
    if (!plain) {
        m_strLast = QDir(WebDiskFolder()).filePath(QStringLiteral("orbdisk"));
        DiagLog(QStringLiteral("web disk not started: the key is not a plain token"));
        return EResult::NotStarted;
    }
    return Start(WebDiskFolder(), QStringLiteral("orbdisk"), {QStringLiteral("/userkey:") + key});
}

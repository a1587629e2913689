/*
 * Finds each companion program in either the messenger's program folder or the web disk folder,
 * checks that it is an executable file, and starts it through the injected starter with a fixed
 * argument list. A start runs PathOf, then Installed, then the starter, recording the path in
 * m_strLast first so LastProgram can name it whatever the result.
 */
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
    // A folder that was set wins even when empty, which leaves both programs kept there missing.
    if (m_webDiskFolder)
        return *m_webDiskFolder;
    // Without a recorded SetupFolder the folder is empty, so the web disk and encryption programs
    // count as missing.
    const QSettings recorded(QStringLiteral("Orbelin"), QStringLiteral("webdisk"));
    return recorded.value(QStringLiteral("SetupFolder")).toString();
}

QString CCompanionPrograms::PathOf(EProgram program) const
{
    // An empty folder gives an empty path rather than a bare name that would resolve against the
    // working directory.
    const auto in = [](const QString& folder, const char* name) {
        return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(name));
    };
    switch (program) {
    case EProgram::StickyNote:
        return in(m_strProgramDir, "OrbPostit");
    case EProgram::Encryption:
        return in(WebDiskFolder(), "orbcrypt");
    case EProgram::GroupwareViewer:
        return in(m_strProgramDir, "orbgwviewer");
    case EProgram::GroupwareProxy:
        return in(m_strProgramDir, "orbgwproxy");
    case EProgram::WebDisk:
        return in(WebDiskFolder(), "orbdisk");
    }
    return {};
}

bool CCompanionPrograms::Installed(EProgram program) const
{
    const QFileInfo info(PathOf(program));
    return !info.filePath().isEmpty() && info.isFile() && info.isExecutable();
}

CCompanionPrograms::EResult CCompanionPrograms::Start(EProgram program, const QStringList& args)
{
    m_strLast = PathOf(program);
    if (!Installed(program)) {
        DiagLog(QStringLiteral("companion program %1 is not installed").arg(m_strLast));
        return EResult::Missing;
    }
    // A starter that was never set counts as not started.
    if (!m_start || !m_start(QFileInfo(m_strLast).absoluteFilePath(), args)) {
        DiagLog(QStringLiteral("companion program %1 did not start").arg(m_strLast));
        return EResult::NotStarted;
    }
    return EResult::Started;
}

CCompanionPrograms::EResult CCompanionPrograms::StickyNote()
{
    return Start(EProgram::StickyNote, {QStringLiteral("/new")});
}

CCompanionPrograms::EResult CCompanionPrograms::Encryption()
{
    return Start(EProgram::Encryption, {});
}

CCompanionPrograms::EResult CCompanionPrograms::GroupwareViewer()
{
    return Start(EProgram::GroupwareViewer, {});
}

CCompanionPrograms::EResult CCompanionPrograms::GroupwareProxy()
{
    return Start(EProgram::GroupwareProxy, {});
}

CCompanionPrograms::EResult CCompanionPrograms::WebDisk(const QString& key)
{
    // The key becomes one argument of its own; anything that is not a plain printable
    // token is not passed on.
    const bool plain = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        // Only 0x21 to 0x7e pass: "ab c" is refused for its space, as is any control or non-ASCII
        // character.
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
    if (!plain) {
        m_strLast = PathOf(EProgram::WebDisk);
        DiagLog(QStringLiteral("web disk not started: the key is not a plain token"));
        return EResult::NotStarted;
    }
    // A key "K9x" is passed as the single argument "/userkey:K9x".
    return Start(EProgram::WebDisk, {QStringLiteral("/userkey:") + key});
}

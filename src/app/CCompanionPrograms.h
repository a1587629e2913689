#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The programs of the groupware suite that the messenger starts and forgets: sticky
// notes, file encryption, the document viewer and proxy, the web disk. Each is started
// with a list of arguments, never through a shell; nothing is expected back.
class CCompanionPrograms
{
public:
    // Starts program with args, detached; false when it could not be started.
    using Starter = std::function<bool(const QString& program, const QStringList& args)>;

    enum class EResult
    {
        Started,
        Missing,   // the program is not where it belongs
        NotStarted // it is there but would not start, or what it was given is not acceptable
    };

    // programDir: where the messenger's own companions are installed.
    CCompanionPrograms(QString programDir, Starter start);

    void SetStarter(Starter start) { m_start = std::move(start); }
    // The web disk's own installation folder, where the encryption program lives too:
    // by default where its setup recorded it for the user, read when it is needed.
    void SetWebDiskFolder(const QString& folder) { m_webDiskFolder = folder; }
    QString WebDiskFolder() const;

    enum class EProgram
    {
        StickyNote,
        Encryption,
        GroupwareViewer,
        GroupwareProxy,
        WebDisk,
    };
    // Where a program belongs, and whether it is there to be started.
    QString PathOf(EProgram program) const;
    bool Installed(EProgram program) const;

    EResult StickyNote();
    EResult Encryption();
    EResult GroupwareViewer();
    EResult GroupwareProxy();
    // The web disk, signed in with a one-time key (printable, without white space).
    EResult WebDisk(const QString& key);

    // The full path of the program the last call was about (for the message saying it
    // is missing).
    const QString& LastProgram() const { return m_strLast; }

private:
    EResult Start(EProgram program, const QStringList& args);

    QString m_strProgramDir;
    std::optional<QString> m_webDiskFolder;
    Starter m_start;
    QString m_strLast;
};

#pragma once

#include "SDirectoryLimits.h"
#include "protocol/SParsedMessage.h"

class CMainData;

// Applies what the server sent to the application's data: the session values, the
// settings, the directory, the talk list and the open room windows. The protocol
// reads a message into its record; this is where the record takes effect, before
// the session acts on the message's job.
class CMessageRouter
{
public:
    explicit CMessageRouter(CMainData& data) : m_data(data) {}
    CMessageRouter(const CMessageRouter&) = delete;
    CMessageRouter& operator=(const CMessageRouter&) = delete;

    // Applies one message. Records are completed in place where the application
    // knows more than the message (room members the directory no longer has are left
    // out, missing names filled in).
    void Apply(COM_TXT::SParsedMessage& message);

    // Where the directory download stands after the part applied last.
    enum class EDirectory
    {
        Loading,  // more parts to ask for
        Complete, // the last part arrived
        // The download was given up: the parts stopped progressing or passed the
        // limits. What arrived is kept and linked; nothing more is asked for.
        Stopped,
    };
    EDirectory DirectoryState() const { return m_eDirectory; }
    bool DirectoryComplete() const { return m_eDirectory != EDirectory::Loading; }
    // The part applied last came after its download had ended and was left out.
    bool DirectoryPartIgnored() const { return m_bUserListPartIgnored; }
    void SetDirectoryLimits(const SDirectoryLimits& limits) { m_limits = limits; }

    // The messenger server's address for peers (a relay or download address sent
    // empty): the session's host without a port.
    static QString ServerAddress(const QString& sessionHost);

private:
    void On(COM_TXT::EJob job, COM_TXT::SLoginResult& login);
    void On(COM_TXT::EJob job, COM_TXT::SDeviceQuestion& question);
    void On(COM_TXT::EJob job, COM_TXT::SReloginResult& relogin);
    void On(COM_TXT::EJob job, COM_TXT::SUserListPart& part);
    void On(COM_TXT::EJob job, COM_TXT::SPresenceChange& change);
    void On(COM_TXT::EJob job, COM_TXT::SNicknameChange& change);
    void On(COM_TXT::EJob job, COM_TXT::SFolderCreated& folder);
    void On(COM_TXT::EJob job, COM_TXT::SFolderUsersAdded& added);
    void On(COM_TXT::EJob job, COM_TXT::SPushAlwaysResult& result);
    void On(COM_TXT::EJob job, COM_TXT::SStatusList& list);
    void On(COM_TXT::EJob job, COM_TXT::SCompanyChanges& changes);
    void On(COM_TXT::EJob job, COM_TXT::SDocNotices& docs);
    void On(COM_TXT::EJob job, COM_TXT::SRoomMembers& room);
    void On(COM_TXT::EJob job, COM_TXT::STypingNotice& typing);
    void On(COM_TXT::EJob job, COM_TXT::SRoomLeft& left);
    void On(COM_TXT::EJob job, COM_TXT::SRoomList& list);
    void On(COM_TXT::EJob job, COM_TXT::STalkPage& page);
    void On(COM_TXT::EJob job, COM_TXT::SReadMark& mark);
    void On(COM_TXT::EJob job, COM_TXT::SRemoteSupport& remote);
    void On(COM_TXT::EJob job, COM_TXT::SRoomRenamed& renamed);
    // Records the session acts on alone (room made, message, close...).
    template <class T> void On(COM_TXT::EJob, T&) {}

    CMainData& m_data;
    // The last directory part seen, to stop a download that does not progress.
    int m_nLastUserListPart = -1;
    int m_nUserListParts = 0;   // parts of the download running
    qint64 m_nUserListRows = 0; // rows they brought
    EDirectory m_eDirectory = EDirectory::Loading;
    bool m_bUserListPartIgnored = false;
    SDirectoryLimits m_limits;
};

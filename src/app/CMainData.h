#pragma once

#include "CMemoWindows.h"
#include "CServerInfo.h"
#include "SSessionValues.h"
#include "chat/CChatRoom.h"
#include "chat/CListTalkBox.h"
#include "chat/CRoomWindowRegistry.h"
#include "directory/CDirectory.h"
#include "protocol/IRequestContext.h"
#include "resources/CImageFolders.h"
#include "resources/CLangTable.h"
#include "settings/CMainSetting.h"

#include <QString>

// The application-wide data: created once by main() and handed by reference to
// whoever needs it; tests make their own. Requests read their few session and
// setting values from it.
class CMainData : public COM_TXT::IRequestContext
{
public:
    CMainData() = default;
    ~CMainData() override = default;
    CMainData(const CMainData&) = delete;
    CMainData& operator=(const CMainData&) = delete;

    // Documents/Messenger: the folder of the user's settings, talk list and files.
    static QString DefaultMessengerDir();

    void SetProgramDir(const QString& dir);
    const QString& ProgramDir() const { return m_strProgramDir; }

    // Chooses the language from the setting (or the system) and loads its texts.
    void ChooseLanguage(const QLocale& system);

    // The saved talk list of this login (m_strTalkListPath), read once after login,
    // and written when the main pane goes.
    void LoadTalkList();
    void SaveTalkList() const;

    QString Text(const QString& key) const { return m_lang.Text(key); }

    // What a room reaches beyond itself.
    SChatRoomContext RoomContext()
    {
        return {m_roomWindows, m_talkList, m_directory, m_session.myInfo.KEY, m_lang};
    }

    // COM_TXT::IRequestContext
    QString OwnKey() const override { return m_session.OwnKey(); }
    QString OwnName() const override { return m_session.myInfo.NAME; }
    bool ZipOffered() const override { return m_server.m_nZip == 1; }
    int TreeSort() const override { return m_setting.m_nTreeItemSort; }
    QString LanguageCode() const override { return m_lang.Code(); }
    SChatFontValues ChatFont() const override;
    std::optional<QString> UserName(const QString& key) const override;
    QString ImagePath(int category, const QString& fileName) const
    {
        return m_images.Path(category, fileName);
    }

    CMainSetting m_setting;
    CLangTable m_lang;
    CImageFolders m_images;
    CServerInfo m_server;
    SSessionValues m_session;
    CDirectory m_directory;
    // The user's rooms and their open windows.
    CListTalkBox m_talkList{&m_directory};
    CRoomWindowRegistry m_roomWindows{m_talkList};
    // The open memo windows, writing and reading.
    CMemoWindows m_memoWindows;
    // Where the talk list is kept between runs (HRlist.dat); empty: not kept.
    QString m_strTalkListPath;

private:
    QString m_strProgramDir;
};

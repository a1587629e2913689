/*
 * Carries out the application data's work that reaches files and settings: the default Messenger
 * folder under Documents, the program folder with the image folders built from it, the language
 * choice, loading and saving this login's talk list, and the two request-context answers that need
 * more than one member.
 */
#include "CMainData.h"

#include "chat/CTalkListFile.h"

#include <QStandardPaths>

QString CMainData::DefaultMessengerDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Messenger");
}

void CMainData::SetProgramDir(const QString& dir)
{
    m_strProgramDir = dir;
    m_images = CImageFolders(dir);
}

void CMainData::ChooseLanguage(const QLocale& system)
{
    const CLangTable::SChoice choice = CLangTable::Choose(m_setting.m_nLanguage, system);
    // The resolved choice is written back into the setting, so m_nLanguage holds what was actually
    // chosen.
    m_setting.m_nLanguage = choice.nSetting;
    m_lang.Load(m_strProgramDir, choice.code);
}

void CMainData::LoadTalkList()
{
    // The talk list gets the own key and the sort order first, then is read from the file.
    m_talkList.SetOwnKey(m_session.OwnKey());
    m_talkList.SetPureTimeOrder(m_setting.m_bFirstTalkListSort);
    if (!m_strTalkListPath.isEmpty())
        CTalkListFile::Load(m_strTalkListPath, m_talkList, m_session.strDomain, m_session.strLoginId);
}

void CMainData::SaveTalkList() const
{
    if (!m_strTalkListPath.isEmpty())
        CTalkListFile::Save(m_strTalkListPath, m_talkList, m_session.strDomain, m_session.strLoginId);
}

COM_TXT::IRequestContext::SChatFontValues CMainData::ChatFont() const
{
    return {m_setting.m_chatFont.face, m_setting.m_chatFont.size.toInt(), m_setting.m_chatFont.color,
            m_setting.m_chatCf.text, m_setting.m_chatCf.size};
}

std::optional<QString> CMainData::UserName(const QString& key) const
{
    if (const TreeCtrlItem* user = m_directory.FindUser(key))
        return user->NAME;
    // A key the directory does not know as a user gives no name at all, rather than an empty one.
    return std::nullopt;
}

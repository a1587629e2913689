#include "CMainData.h"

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
    m_setting.m_nLanguage = choice.nSetting;
    m_lang.Load(m_strProgramDir, choice.code);
}

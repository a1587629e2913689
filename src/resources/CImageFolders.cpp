/*
 * Maps an image category to its folder under the program directory and builds file paths there,
 * with a fallback image for FileTypes; FindProgramFolder chooses that program directory.
 */
#include "CImageFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Returns a relative folder with a trailing slash, so a file name can be appended directly.
QString CImageFolders::Folder(int category)
{
    switch (category) {
    case ChatView:
        return QStringLiteral("image/chatview/");
    case SplitterView:
        return QStringLiteral("image/splitterview/");
    case Status:
        return QStringLiteral("image/status/");
    case ChatMenuButton:
        return QStringLiteral("image/chatmenubutton/");
    case TabWindows:
        return QStringLiteral("image/tabwindows/");
    case TabMenu:
        return QStringLiteral("image/tabmenu/");
    case SearchEdit:
        return QStringLiteral("image/searchedit/");
    case ListTalkBox:
        return QStringLiteral("image/listtalkbox/");
    case LoginView:
        return QStringLiteral("image/login_view/");
    case TitleBar:
        return QStringLiteral("image/titlebar/");
    case Control:
        return QStringLiteral("image/control/");
    case Wisper:
        return QStringLiteral("image/wisper/");
    case TabMain:
        return QStringLiteral("image/tabmain/");
    case CaptureView:
        return QStringLiteral("image/captureview/");
    case FileTypes:
        return QStringLiteral("image/ext/");
    case VoiceNoti:
        return QStringLiteral("image/voice_noti/");
    case Groupware:
        return QStringLiteral("image/groupware/");
    // An unknown category gives an empty string, which Path passes on as an empty path.
    default:
        return {};
    }
}

QString CImageFolders::Path(int category, const QString& fileName) const
{
    const QString folder = Folder(category);
    if (folder.isEmpty())
        return {};
    const QString base = m_strProgramDir + QLatin1Char('/') + folder;
    // Only FileTypes falls back: if image/ext/xyz.png does not exist, image/ext/default_file.png
    // is returned instead, without checking that one.
    if (category == FileTypes && !QFileInfo::exists(base + fileName))
        return base + QStringLiteral("default_file.png");
    return base + fileName;
}

QString FindProgramFolder()
{
    // The executable's folder counts only when it holds a Lang directory; otherwise the build-time
    // ORB_INSTALL_DATADIR path is used.
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (QFileInfo(exeDir + QStringLiteral("/Lang")).isDir())
        return exeDir;
    return QStringLiteral(ORB_INSTALL_DATADIR);
}

#pragma once

#include <QString>

// Interface images live in fixed category folders under "image" in the program folder.
class CImageFolders
{
public:
    enum Category
    {
        ChatView = 1,
        SplitterView = 2,
        Status = 3,
        ChatMenuButton = 4,
        TabWindows = 5,
        TabMenu = 6,
        SearchEdit = 7,
        ListTalkBox = 9,
        LoginView = 10,
        TitleBar = 11,
        Control = 12,
        Wisper = 13,
        TabMain = 14,
        CaptureView = 15,
        FileTypes = 16,
        VoiceNoti = 17,
        // Our own folders, numbered apart from the ones above.
        Groupware = 100, // the main pane's groupware tabs and tool bar
    };

    explicit CImageFolders(QString programDir = {}) : m_strProgramDir(std::move(programDir)) {}

    // "image/<folder>/" for a category, empty for an unknown one.
    static QString Folder(int category);

    // Full path of an image; empty for an unknown category. File-type icons
    // (category 16) that do not exist fall back to "default_file.png".
    QString Path(int category, const QString& fileName) const;

    const QString& ProgramDir() const { return m_strProgramDir; }

private:
    QString m_strProgramDir;
};

// The folder holding "Lang" and "image": the executable's own folder when it has
// them (a build tree), else the installed data folder.
QString FindProgramFolder();

// Compiled once per source folder with that folder's include root: a folder sees
// itself and the folders below it, never a folder above. A build that lets a
// folder see more (or less) stops here.
#ifndef ORB_LAYER
#error "ORB_LAYER: the position of the folder in the order"
#endif

#if __has_include("resources/DiagLog.h")
#define ORB_SEES_RESOURCES 1
#else
#define ORB_SEES_RESOURCES 0
#endif
#if __has_include("net/SData.h")
#define ORB_SEES_NET 1
#else
#define ORB_SEES_NET 0
#endif
#if __has_include("protocol/CXmlWork.h")
#define ORB_SEES_PROTOCOL 1
#else
#define ORB_SEES_PROTOCOL 0
#endif
#if __has_include("settings/CMainSetting.h")
#define ORB_SEES_SETTINGS 1
#else
#define ORB_SEES_SETTINGS 0
#endif
#if __has_include("directory/CDirectory.h")
#define ORB_SEES_DIRECTORY 1
#else
#define ORB_SEES_DIRECTORY 0
#endif
#if __has_include("chat/CChatRoom.h")
#define ORB_SEES_CHAT 1
#else
#define ORB_SEES_CHAT 0
#endif
#if __has_include("history/CLocalHistory.h")
#define ORB_SEES_HISTORY 1
#else
#define ORB_SEES_HISTORY 0
#endif
#if __has_include("transfer/CFileTrancProgress.h")
#define ORB_SEES_TRANSFER 1
#else
#define ORB_SEES_TRANSFER 0
#endif
#if __has_include("integrations/CChildProgram.h")
#define ORB_SEES_INTEGRATIONS 1
#else
#define ORB_SEES_INTEGRATIONS 0
#endif
#if __has_include("app/CMainData.h")
#define ORB_SEES_APP 1
#else
#define ORB_SEES_APP 0
#endif
#if __has_include("ui/CDlgMain.h")
#define ORB_SEES_UI 1
#else
#define ORB_SEES_UI 0
#endif

// In the order of the folders, lowest first.
constexpr bool kSeen[] = {ORB_SEES_RESOURCES,    ORB_SEES_NET,  ORB_SEES_PROTOCOL, ORB_SEES_SETTINGS,
                          ORB_SEES_DIRECTORY,    ORB_SEES_CHAT, ORB_SEES_HISTORY,  ORB_SEES_TRANSFER,
                          ORB_SEES_INTEGRATIONS, ORB_SEES_APP,  ORB_SEES_UI};

constexpr bool SeesExactlyWhatIsBelow()
{
    for (int i = 0; i < int(sizeof(kSeen) / sizeof(kSeen[0])); ++i)
        if (kSeen[i] != (i <= ORB_LAYER))
            return false;
    return true;
}
static_assert(SeesExactlyWhatIsBelow(), "a folder sees a folder above it, or misses one below");

#pragma once

#include <QString>

#include <functional>
#include <vector>

// A memo window as the session sees it: the writing window asks the server for an
// upload key per attachment, the reading window for a download key per file; the
// answers come back over the session and are handed to the window that asked.
class IMemoWindow
{
public:
    enum class EKind
    {
        Write,
        Read
    };
    virtual ~IMemoWindow() = default;
    virtual EKind MemoKind() const = 0;
    // The number the window put in PARAMETER of its key requests.
    virtual int MemoWindowId() const = 0;
    // The server's web key (kind 23 for an upload, 18 for a download) with the
    // PARAMETER2 the request carried (the local path, or the file key).
    virtual void WebKeyArrived(int kind, const QString& key, const QString& parameter2) = 0;
    // The session ended: the window goes without sending anything.
    virtual void CloseForLogout() = 0;
};

// The open memo windows, in order of creation. Windows register when they are made and
// unregister when they go.
class CMemoWindows
{
public:
    CMemoWindows() = default;
    CMemoWindows(const CMemoWindows&) = delete;
    CMemoWindows& operator=(const CMemoWindows&) = delete;

    // A number no open window uses.
    int NextId();
    void Register(IMemoWindow* window);
    void Unregister(IMemoWindow* window);
    const std::vector<IMemoWindow*>& Windows() const { return m_windows; }
    int Count(IMemoWindow::EKind kind) const;

    // Hands a web key to the window of that kind whose number is `parameter`. Kind 23
    // goes to writing windows, 18 to reading windows; false when no open window asked
    // (it closed meanwhile) or the kind is not a memo kind.
    bool Route(int kind, const QString& key, const QString& parameter, const QString& parameter2);
    // Logout: every window closes.
    void CloseAll();

    static constexpr int kUploadKind = 23;
    static constexpr int kDownloadKind = 18;

private:
    std::vector<IMemoWindow*> m_windows;
    int m_nLastId = 0;
};

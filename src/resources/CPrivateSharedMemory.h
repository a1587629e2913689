#pragma once

#include <QString>

// A block of POSIX shared memory that only the user's own programs can open: made with
// mode 0600 under a name the caller makes user-scoped, refused when an object of that
// name belongs to someone else or can be opened by others. Zeroed when made; zeroed,
// unmapped and unlinked when this goes.
class CPrivateSharedMemory
{
public:
    // name: the shared memory object's name ("/" and a name without further slashes).
    CPrivateSharedMemory(const QString& name, int size);
    ~CPrivateSharedMemory();
    CPrivateSharedMemory(const CPrivateSharedMemory&) = delete;
    CPrivateSharedMemory& operator=(const CPrivateSharedMemory&) = delete;

    bool IsOpen() const { return m_pData != nullptr; }
    const QString& Name() const { return m_strName; }
    int Size() const { return m_nSize; }
    unsigned char* Data() const { return m_pData; }

    // "/" + base + "." + the user's id: one object per user of the computer.
    static QString UserScopedName(const char* base);

private:
    QString m_strName;
    int m_nSize = 0;
    unsigned char* m_pData = nullptr;
};

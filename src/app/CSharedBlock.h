#pragma once

#include "resources/CPrivateSharedMemory.h"

#include <QString>

// The block companion programs read after every full login: login ID and domain,
// password, server, own key. It lives in POSIX shared memory named after the user,
// readable by the user's own programs only (mode 0600), and the password is wiped
// at logout and exit.
//
// Layout (3,036 bytes, text UTF-16 little-endian, NUL-padded, cut at the field):
//   0 (256) ID@domain, 256 (256) password, 512 (256) server, 768 (4) 0,
//   772 (4) main window id, 776 (4) own user key as a number, 780 (2256) zero.
class CSharedBlock
{
public:
    static constexpr int kSize = 3036;
    static constexpr const char* kBaseName = "RIVARUZORERERAZERI";

    // name: the shared memory object ("/" + base name + "." + user id when empty).
    explicit CSharedBlock(const QString& name = {});
    CSharedBlock(const CSharedBlock&) = delete;
    CSharedBlock& operator=(const CSharedBlock&) = delete;

    bool IsOpen() const { return m_memory.IsOpen(); }
    const QString& Name() const { return m_memory.Name(); }
    void SetWindowId(quint32 id) { m_nWindowId = id; }

    void Fill(const QString& idAtDomain, const QString& password, const QString& host, const QString& ownKey);
    void ClearPassword();

    // The block as bytes (for tests).
    QByteArray Bytes() const;

private:
    CPrivateSharedMemory m_memory;
    unsigned char* m_pBlock; // the memory's bytes, null when it could not be had
    quint32 m_nWindowId = 0;
};

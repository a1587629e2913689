#pragma once

#include "resources/CPrivateSharedMemory.h"

#include <QByteArray>
#include <QString>

// The shared block a sharing program reads to learn which window to tell and for whom
// it shares: POSIX shared memory named after the user (mode 0600), 10,240 bytes, made
// while a chat window exists. Before the sharing program starts, its start holds the
// 208-byte record:
//
//   0 (4)    the chat window's id, little-endian
//   4 (4)    zero
//   8 (200)  the own user key as 8-bit text (UTF-8), at most 50 characters, zero-padded
//
// The x11vnc this program runs does not read it; the block is kept for a companion
// sharing program that does.
class CRemoteBlock
{
public:
    static constexpr int kSize = 10240;
    static constexpr int kRecordSize = 208;
    static constexpr int kKeyOffset = 8;
    static constexpr int kMaxKeyChars = 50;
    static constexpr const char* kBaseName = "REVIZAVEVEVADA";

    // name: the shared memory object ("/" + base name + "." + user id when empty).
    explicit CRemoteBlock(const QString& name = {});

    bool IsOpen() const { return m_memory.IsOpen(); }
    const QString& Name() const { return m_memory.Name(); }

    // The record for a window and a key.
    static QByteArray Record(quint32 windowId, const QString& ownKey);
    // Writes the record at the block's start; the rest stays as it is.
    void WriteRecord(quint32 windowId, const QString& ownKey);
    // The whole block (for tests).
    QByteArray Bytes() const;

private:
    CPrivateSharedMemory m_memory;
};

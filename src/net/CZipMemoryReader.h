#pragma once

#include "CCpuKernels.h"

#include <QByteArray>
#include <QByteArrayView>

#include <span>

// Reads one member of a ZIP archive held in memory (the body of a compressed frame).
// Only stored and deflated members are read; the archive is never trusted: every
// offset it holds is checked against the buffer, and the output is bounded.
class CZipMemoryReader
{
public:
    // What a compressed frame may inflate to when the caller has no better idea.
    static constexpr qint64 kDefaultMaxInflatedBytes = 64 * 1024 * 1024;

    // Inflates the first member called `name` (ASCII letters compared without regard
    // to case; the whole name must match, so "dir/s.txt" is not "s.txt") into `out`.
    // Returns false and leaves `out` empty when the archive cannot be read, the member
    // is missing, encrypted or compressed by another method, would inflate to more
    // than maxInflatedBytes, or does not inflate to its recorded size and CRC.
    static bool ReadMember(QByteArrayView archive, const char* name, qint64 maxInflatedBytes,
                           QByteArray& out);

    // As ReadMember, but the CRC is left to the caller, who gets the recorded one in
    // `recordedCrc` and may work it out while reading the bytes anyway.
    static bool InflateMember(QByteArrayView archive, const char* name, qint64 maxInflatedBytes,
                              QByteArray& out, quint32& recordedCrc);

    // The CRC-32 of ZIP members, as zlib's crc32(crc, bytes) computes it, but with
    // carry-less multiplication where the processor has it.
    static quint32 Crc32(quint32 crc, QByteArrayView bytes);

    // Every CRC-32 built in, portable first; CCpuKernels picks one.
    static std::span<const CCpuKernels::SKernel<CCpuKernels::Crc32>> Crc32Kernels();
};

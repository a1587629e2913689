#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <cstring>

// A fast hash for the short keys and values a directory load hashes by the hundred
// thousand (QHash's string hash costs several times as much there): eight bytes at a
// time, each folded in with a 64 x 64 -> 128-bit product. Seeded per process from
// QHash's seed, as QHash is, because the texts come from the server.
namespace SeededHashing {

inline quint64 Fold(quint64 a, quint64 b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return quint64(product) ^ quint64(product >> 64);
}

struct SSecrets
{
    quint64 s[3];
    SSecrets()
    {
        quint64 seed = quint64(QHashSeed::globalSeed());
        for (quint64& secret : s) {
            seed += 0x9E3779B97F4A7C15ULL;
            quint64 z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            secret = (z ^ (z >> 31)) | 1;
        }
    }
};

inline const SSecrets& Secrets()
{
    static const SSecrets secrets;
    return secrets;
}

} // namespace SeededHashing

inline size_t SeededHash(const void* data, size_t bytes)
{
    using namespace SeededHashing;
    const SSecrets& secrets = Secrets();
    const auto* p = static_cast<const unsigned char*>(data);
    const auto load64 = [](const unsigned char* at) {
        quint64 word;
        std::memcpy(&word, at, 8);
        return word;
    };
    const auto load32 = [](const unsigned char* at) {
        quint32 word;
        std::memcpy(&word, at, 4);
        return quint64(word);
    };
    quint64 h = secrets.s[0] ^ bytes;
    if (bytes >= 8) {
        const unsigned char* const last = p + bytes - 8;
        for (; p < last; p += 8)
            h = Fold(load64(p) ^ secrets.s[1], h ^ secrets.s[2]);
        // The last eight bytes, overlapping what came before when the length is uneven.
        h = Fold(load64(last) ^ secrets.s[1], h ^ secrets.s[2]);
    } else if (bytes >= 4) {
        h = Fold((load32(p) << 32 | load32(p + bytes - 4)) ^ secrets.s[1], h ^ secrets.s[2]);
    } else if (bytes > 0) {
        const quint64 word = quint64(p[0]) << 16 | quint64(p[bytes / 2]) << 8 | p[bytes - 1];
        h = Fold(word ^ secrets.s[1], h ^ secrets.s[2]);
    }
    return size_t(Fold(h, secrets.s[0]));
}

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
    quint64 h = secrets.s[0] ^ bytes;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = Fold(word ^ secrets.s[1], h ^ secrets.s[2]);
    }
    if (bytes > 0) {
        quint64 word = 0;
        std::memcpy(&word, p, bytes);
        h = Fold(word ^ secrets.s[1], h ^ secrets.s[2]);
    }
    return size_t(Fold(h, secrets.s[0]));
}

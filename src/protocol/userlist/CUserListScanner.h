#pragma once

#include <QString>
#include <QStringView>

#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace COM_TXT {

// Reads a directory part straight from the message text, without building a document.
// A full directory arrives as a few messages of hundreds of thousands of attributes;
// building a document of them and walking it afterwards costs more than the rest of
// the load together.
//
// Only the plain shape the server writes is taken:
//   <XML>[<VER>text</VER>|<VER/>]<USER><USERLIST attributes>rows</USERLIST></USER></XML>
// with whitespace allowed between elements, every row an empty element
// <NAME attributes/>, names ASCII letters, digits and "_", and attribute values
// quoted with " or '. Anything else (a declaration, comments, CDATA, text or
// children in a row, other elements, "<" or NUL in a value, a surrogate that is not
// part of a pair, U+FEFF, U+FFFE, U+FFFF) is a fault, and the message has to go
// through the document object, which then reads exactly the same values: a value
// holding "&" has the five named entities decoded, as the document does.
//
// The reader pulls: Begin, then NextRow and NextAttribute until NextRow returns
// false; the message had the plain shape when Finished() is true after that. Views
// point into the message (or, for decoded values, into the scanner) and stay valid
// until the next Begin.
class CUserListScanner
{
public:
    // Reads up to the end of the USERLIST start tag. False: not the plain shape.
    bool Begin(QStringView message);
    // An attribute of USERLIST (the first with the name); empty when absent.
    QStringView ListAttribute(QStringView name) const;

    // The next row's tag; false at the end of the list or at a fault.
    bool NextRow(QStringView& tag);
    // The next attribute of the row; false at the end of the row or at a fault. The
    // name that is likely to come next may be given: when it is the one, it is
    // returned as the very view passed in, which saves comparing it again.
    bool NextAttribute(QStringView& name, QStringView& value, QStringView likelyName = {});
    // Whether the whole message had the plain shape, once NextRow returned false.
    bool Finished() const { return m_state == EState::Finished; }

    // Gives back the room of a big part.
    void Release();

private:
    enum class EState
    {
        Fault,
        List,     // between rows
        Row,      // inside a row's start tag
        Finished, // the whole message was read
    };
    bool Fail()
    {
        m_state = EState::Fault;
        return false;
    }
    bool TailAfterList();
    bool ReadAttribute(QStringView& name, QStringView& value, QStringView likelyName);
    bool ReadValue(QStringView& value);
    // A value holding "&", with the five named entities decoded as the document does.
    void Decode(QStringView& value);

    const char16_t* m_p = nullptr;
    const char16_t* m_end = nullptr;
    EState m_state = EState::Fault;
    enum class ETagEnd
    {
        Empty, // "/>"
        Open,  // ">"
    };
    ETagEnd m_tagEnd = ETagEnd::Empty;
    struct SAttribute
    {
        QStringView name;
        QStringView value;
    };
    std::vector<SAttribute> m_listAttributes;
    std::vector<QString> m_decoded; // values that held entities, decoded
};

// ---- The per-attribute work, inline: a part has hundreds of thousands of attributes.

namespace UserListScanning {

// Whether the n units at a and b are the same: short runs (names), compared with a few
// overlapping loads instead of a call or a loop.
Q_ALWAYS_INLINE bool SameUnits(const char16_t* a, const char16_t* b, qsizetype n)
{
    const auto load64 = [](const char16_t* at) {
        quint64 word;
        std::memcpy(&word, at, 8);
        return word;
    };
    const auto load32 = [](const char16_t* at) {
        quint32 word;
        std::memcpy(&word, at, 4);
        return word;
    };
    if (n >= 4) {
        for (; n > 8; n -= 4, a += 4, b += 4)
            if (load64(a) != load64(b))
                return false;
        return load64(a) == load64(b) && load64(a + n - 4) == load64(b + n - 4);
    }
    if (n >= 2)
        return load32(a) == load32(b) && load32(a + n - 2) == load32(b + n - 2);
    return n == 0 || *a == *b;
}

inline bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

inline bool IsNameStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

inline bool IsNameChar(char16_t c)
{
    return IsNameStart(c) || (c >= u'0' && c <= u'9');
}

// Whether any whitespace was skipped.
inline bool SkipSpace(const char16_t*& p, const char16_t* end)
{
    if (p != end && *p == u' ' && end - p > 1 && !IsSpace(p[1])) {
        ++p; // the one space between attributes
        return true;
    }
    const char16_t* start = p;
    while (p != end && IsSpace(*p))
        ++p;
    return p != start;
}

template <qsizetype N> inline bool Literal(const char16_t*& p, const char16_t* end, const char16_t (&text)[N])
{
    constexpr qsizetype length = N - 1;
    if (end - p < length || std::memcmp(p, text, size_t(length) * sizeof(char16_t)) != 0)
        return false;
    p += length;
    return true;
}

inline const char16_t* Name(const char16_t*& p, const char16_t* end)
{
    if (p == end || !IsNameStart(*p))
        return nullptr;
    const char16_t* start = p;
    while (p != end && IsNameChar(*p))
        ++p;
    return start;
}

// The first unit from p on that needs a look of its own inside a value: the quote,
// "<", "&", NUL or a unit from U+D800 up (surrogates and the few non-characters).
inline const char16_t* NextSpecial(const char16_t* p, const char16_t* end, char16_t quote)
{
#ifdef __SSE2__
    const __m128i quotes = _mm_set1_epi16(short(quote));
    const __m128i less = _mm_set1_epi16(u'<');
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i zero = _mm_setzero_si128();
    // Signed compares see a unit with the top bit flipped in unsigned order.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i highest = _mm_set1_epi16(short(0xD7FF ^ 0x8000));
    while (end - p >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quotes), _mm_cmpeq_epi16(units, less)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, amp), _mm_cmpeq_epi16(units, zero)),
                                      _mm_cmpgt_epi16(_mm_xor_si128(units, flip), highest)));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask)) / 2;
        p += 8;
    }
#endif
    for (; p != end; ++p) {
        const char16_t c = *p;
        if (c == quote || c == u'<' || c == u'&' || c == 0 || c >= 0xD800)
            return p;
    }
    return end;
}

} // namespace UserListScanning

inline bool CUserListScanner::NextAttribute(QStringView& name, QStringView& value, QStringView likelyName)
{
    using namespace UserListScanning;
    if (m_state != EState::Row)
        return false;
    if (ReadAttribute(name, value, likelyName))
        return true;
    if (m_state == EState::Fault)
        return false;
    if (m_tagEnd != ETagEnd::Empty)
        return Fail(); // a row with children or text
    m_state = EState::List;
    return false;
}

// In a start tag: an attribute (true), or its end (false, with m_tagEnd telling
// which end, or the state Fault on anything else).
inline bool CUserListScanner::ReadAttribute(QStringView& name, QStringView& value, QStringView likelyName)
{
    using namespace UserListScanning;
    const char16_t* p = m_p;
    const char16_t* const end = m_end;
    const bool spaced = SkipSpace(p, end);
    if (p == end)
        return Fail();
    if (!IsNameStart(*p)) {
        m_p = p;
        if (Literal(m_p, end, u"/>"))
            m_tagEnd = ETagEnd::Empty;
        else if (Literal(m_p, end, u">"))
            m_tagEnd = ETagEnd::Open;
        else
            return Fail();
        return false;
    }
    if (!spaced)
        return Fail();
    const qsizetype likely = likelyName.size();
    if (likely > 0 && end - p > likely + 1 && SameUnits(p, likelyName.utf16(), likely) && p[likely] == u'=' &&
        (p[likely + 1] == u'"' || p[likely + 1] == u'\'')) {
        // The name the reader expected, as the server nearly always writes it.
        name = likelyName;
        p += likely + 1;
    } else {
        const char16_t* start = Name(p, end);
        name = QStringView(start, p - start);
        SkipSpace(p, end);
        if (!Literal(p, end, u"="))
            return Fail();
        SkipSpace(p, end);
        if (p == end || (*p != u'"' && *p != u'\''))
            return Fail();
    }
    m_p = p;
    return ReadValue(value);
}

// At the opening quote of a value.
inline bool CUserListScanner::ReadValue(QStringView& value)
{
    using namespace UserListScanning;
    const char16_t* p = m_p;
    const char16_t* const end = m_end;
    const char16_t quote = *p++;
    const char16_t* const start = p;
    bool entities = false;
    for (;;) {
        p = NextSpecial(p, end, quote);
        if (p == end)
            return Fail();
        const char16_t c = *p;
        if (c == quote)
            break;
        if (c == u'&') {
            entities = true;
            ++p;
            continue;
        }
        if (c == u'<' || c == 0 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF)
            return Fail();
        if (c <= 0xDBFF) {
            // A pair, or nothing.
            if (end - p < 2 || p[1] < 0xDC00 || p[1] > 0xDFFF)
                return Fail();
            p += 2;
        } else if (c <= 0xDFFF) {
            return Fail();
        } else {
            ++p;
        }
    }
    value = QStringView(start, p - start);
    m_p = p + 1; // past the closing quote
    if (entities)
        Decode(value);
    return true;
}

} // namespace COM_TXT

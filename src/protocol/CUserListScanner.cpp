/*
 * Pulls a directory message apart in place, without building a document. Begin checks the fixed
 * envelope up to the USERLIST start tag and keeps that tag's attributes. NextRow then steps to
 * each row's tag, and NextAttribute walks that tag's attributes. TailAfterList checks the closing
 * envelope once the list ends. All of them share the cursor m_p/m_end and m_state, which moves
 * between List, Row, Finished and Fault. A call made in a state it does not expect returns false,
 * and Fault stays until the next Begin. Values are views into the message, except those that held
 * "&": their decoded copies live in m_decoded.
 */
#include "CUserListScanner.h"

#include "CMarkup.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace COM_TXT {

namespace {

bool IsSpace(char16_t c)
{
    // Only the four XML whitespace units count, so any other space unit before an attribute or
    // between elements is a fault.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsNameStart(char16_t c)
{
    // Names are plain ASCII, so any non-ASCII tag or attribute name makes the message fall back to
    // the document.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsNameChar(char16_t c)
{
    return IsNameStart(c) || (c >= u'0' && c <= u'9');
}

// Whether any whitespace was skipped.
bool SkipSpace(const char16_t*& p, const char16_t* end)
{
    const char16_t* start = p;
    while (p != end && IsSpace(*p))
        ++p;
    return p != start;
}

// N counts the array's terminator: u"<XML>" has N 6 and compares 5 units. On a mismatch p stays
// put, so a caller can try another literal from the same place, as Begin does with "<VER>" and
// then "<VER/>".
template <qsizetype N> bool Literal(const char16_t*& p, const char16_t* end, const char16_t (&text)[N])
{
    constexpr qsizetype length = N - 1;
    if (end - p < length || std::memcmp(p, text, size_t(length) * sizeof(char16_t)) != 0)
        return false;
    p += length;
    return true;
}

// Returns nullptr without moving p when the first unit cannot start a name; otherwise p ends past
// the name and the view is [start, p).
const char16_t* Name(const char16_t*& p, const char16_t* end)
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
const char16_t* NextSpecial(const char16_t* p, const char16_t* end, char16_t quote)
{
#ifdef __SSE2__
    const __m128i quotes = _mm_set1_epi16(short(quote));
    const __m128i less = _mm_set1_epi16(u'<');
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i zero = _mm_setzero_si128();
    // Signed compares see a unit with the top bit flipped in unsigned order.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    // SSE2 compares 16-bit lanes as signed, so both sides get their top bit flipped to test "unit
    // > 0xD7FF" in unsigned order. 0xD800 becomes 0x5800, which is greater than 0x57FF. 'A'
    // (0x0041) becomes 0x8041, which is negative and not greater.
    const __m128i highest = _mm_set1_epi16(short(0xD7FF ^ 0x8000));
    while (end - p >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quotes), _mm_cmpeq_epi16(units, less)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, amp), _mm_cmpeq_epi16(units, zero)),
                                      _mm_cmpgt_epi16(_mm_xor_si128(units, flip), highest)));
        // movemask gives one bit per byte, so two per unit. For mask 0x0030 the lowest set bit is
        // 4, which is unit 2.
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask)) / 2;
        p += 8;
    }
#endif
    // Handles the fewer than 8 units left over, or the whole search when SSE2 is not available.
    for (; p != end; ++p) {
        const char16_t c = *p;
        if (c == quote || c == u'<' || c == u'&' || c == 0 || c >= 0xD800)
            return p;
    }
    return end;
}

} // namespace

bool CUserListScanner::Begin(QStringView message)
{
    m_listAttributes.clear();
    m_decoded.clear();
    // Fault is set first, so that after any false return NextRow and NextAttribute refuse to read.
    m_state = EState::Fault;
    const char16_t* p = message.utf16();
    const char16_t* const end = p + message.size();
    // The message has to start with "<XML>" exactly, so a byte-order mark, a declaration or
    // leading whitespace is a fault.
    if (!Literal(p, end, u"<XML>"))
        return false;
    SkipSpace(p, end);
    if (Literal(p, end, u"<VER>")) {
        // Its text is read by nobody; it only has to be plain text.
        while (p != end && *p != u'<' && *p != 0)
            ++p;
        if (!Literal(p, end, u"</VER>"))
            return false;
        SkipSpace(p, end);
    } else if (Literal(p, end, u"<VER/>")) {
        SkipSpace(p, end);
    }
    if (!Literal(p, end, u"<USER>"))
        return false;
    SkipSpace(p, end);
    if (!Literal(p, end, u"<USERLIST"))
        return false;
    // The cursor stands just after "<USERLIST", and the state is Row, so ReadAttribute reads the
    // list's attributes the same way as a row's.
    m_p = p;
    m_end = end;
    m_state = EState::Row;
    QStringView name;
    QStringView value;
    while (ReadAttribute(name, value, {}))
        m_listAttributes.push_back({name, value});
    if (m_state == EState::Fault)
        return false;
    // m_tagEnd was set by the ReadAttribute call that ended the loop.
    if (m_tagEnd == ETagEnd::Empty)
        return TailAfterList(); // <USERLIST .../>: no rows; the rest must still be right
    m_state = EState::List;
    return true;
}

bool CUserListScanner::TailAfterList()
{
    // After the list only whitespace and the two closing tags may follow, with nothing but
    // whitespace after "</XML>"; only then does Finished() report true.
    SkipSpace(m_p, m_end);
    if (!Literal(m_p, m_end, u"</USER>"))
        return Fail();
    SkipSpace(m_p, m_end);
    if (!Literal(m_p, m_end, u"</XML>"))
        return Fail();
    SkipSpace(m_p, m_end);
    if (m_p != m_end)
        return Fail();
    m_state = EState::Finished;
    return true;
}

bool CUserListScanner::NextRow(QStringView& tag)
{
    if (m_state == EState::Row) {
        // The previous row was not read to its end.
        QStringView name;
        QStringView value;
        while (NextAttribute(name, value)) {
        }
    }
    if (m_state != EState::List)
        return false;
    SkipSpace(m_p, m_end);
    // NextRow returns false whether or not the tail was right; the caller tells the end from a
    // fault by Finished().
    if (Literal(m_p, m_end, u"</USERLIST>")) {
        TailAfterList();
        return false;
    }
    if (!Literal(m_p, m_end, u"<"))
        return Fail();
    const char16_t* start = Name(m_p, m_end);
    if (!start)
        return Fail();
    tag = QStringView(start, m_p - start);
    m_state = EState::Row;
    return true;
}

bool CUserListScanner::NextAttribute(QStringView& name, QStringView& value, QStringView likelyName)
{
    if (m_state != EState::Row)
        return false;
    // A false return without Fault means the start tag ended, and m_tagEnd tells how it ended.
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
bool CUserListScanner::ReadAttribute(QStringView& name, QStringView& value, QStringView likelyName)
{
    const char16_t* p = m_p;
    const char16_t* const end = m_end;
    // The attribute needs whitespace before it (checked below), so <A x="1"y="2"/> fails.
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
    // The fast path needs the name directly followed by "=" and a quote. With likelyName "KEY" and
    // the text KEY="5", likely is 3, p[3] is '=' and p[4] is '"'. KEYS="5" has 'S' at p[3] and
    // takes the general path.
    if (likely > 0 && end - p > likely + 1 &&
        std::memcmp(p, likelyName.utf16(), size_t(likely) * sizeof(char16_t)) == 0 && p[likely] == u'=' &&
        (p[likely + 1] == u'"' || p[likely + 1] == u'\'')) {
        // The name the reader expected, as the server nearly always writes it.
        name = likelyName;
        // p is left on the opening quote, where ReadValue expects it.
        p += likely + 1;
    } else {
        // This cannot return nullptr, because IsNameStart(*p) held above.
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
bool CUserListScanner::ReadValue(QStringView& value)
{
    const char16_t* p = m_p;
    const char16_t* const end = m_end;
    // The other kind of quote is ordinary text inside the value, so '"a"' is read as "a" with its
    // quotes.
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
        // U+FEFF, U+FFFE and U+FFFF lie in NextSpecial's range from U+D800 up. Other units in that
        // range that are not surrogates pass one at a time below.
        if (c == u'<' || c == 0 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF)
            return Fail();
        // A high surrogate (0xD800..0xDBFF) needs a low one (0xDC00..0xDFFF) right after it, and a
        // lone low surrogate fails below.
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
    if (entities) {
        // Decodes through CMarkup::UnescapeFive, as the document does, so both paths give the same
        // value. The QString is kept in m_decoded so the view outlives this call. A reallocating
        // push_back moves the earlier QStrings, which keeps their buffers and the views into them.
        m_decoded.push_back(QString::fromUtf8(CMarkup::UnescapeFive(value.toUtf8())));
        value = m_decoded.back();
    }
    return true;
}

QStringView CUserListScanner::ListAttribute(QStringView name) const
{
    // Linear search; with duplicate names the first one wins.
    for (const SAttribute& a : m_listAttributes)
        if (a.name == name)
            return a.value;
    return {};
}

void CUserListScanner::Release()
{
    // Drops the list views and decoded values and empties the cursor; Fault makes every later call
    // return false until Begin.
    m_listAttributes = {};
    m_decoded = {};
    m_p = m_end = nullptr;
    m_state = EState::Fault;
}

} // namespace COM_TXT

#pragma once

// Reading the rows of a directory part into nodes: the same field rules for both
// forms a part comes in (a parsed document, or the message text read by
// CUserListScanner).
#include "CSeededIndex.h"
#include "CTextBlock.h"
#include "CUserListScanner.h"
#include "protocol/ProtocolNumbers.h"
#include "protocol/TreeCtrlItem.h"

#include <pugixml.hpp>

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstring>
#include <deque>
#include <memory>

namespace COM_TXT {
// For the one file that reads directory parts: with internal linkage the compiler
// folds the per-row calls into the reading loops (about a tenth of a load's time).
namespace {

// The two forms a row's values come in: NUL-terminated UTF-8 inside a parsed document,
// or views of the message text when the part was read without one.
struct SUtf8Values
{
    // Each text field decoded on its own.
    static constexpr bool kOneBlock = false;
    using Name = const char*;
    using Value = const char*;
    using Key = QByteArrayView;
    static bool IsEmpty(Value v) { return *v == 0; }
    static bool IsZero(Value v) { return v[0] == '0' && v[1] == 0; }
    static QString ToString(Value v) { return QString::fromUtf8(v); }
    static bool Same(Value a, Value b) { return a == b || std::strcmp(a, b) == 0; }
    static Key KeyOf(Value v) { return QByteArrayView(v); }
    static bool SameName(Name name, QStringView wanted)
    {
        // Names are short and mostly differ in the first letter: cheaper inline than a call.
        for (const QChar w : wanted) {
            if (uchar(*name) != w.unicode())
                return false;
            ++name;
        }
        return *name == 0;
    }
    static bool IsLikely(Name, QStringView) { return false; }
    // A short ASCII value as a view on the stack; anything else through a decoded copy.
    template <class Use> static void WithView(Value value, Use use)
    {
        char16_t buffer[32];
        qsizetype n = 0;
        for (; value[n] && n < qsizetype(std::size(buffer)); ++n) {
            if (uchar(value[n]) >= 0x80)
                break;
            buffer[n] = char16_t(value[n]);
        }
        if (!value[n]) {
            use(QStringView(buffer, n));
            return;
        }
        use(QStringView(QString::fromUtf8(value)));
    }
};

struct SUtf16Values
{
    // A row's own texts share one allocation.
    static constexpr bool kOneBlock = true;
    using Name = QStringView;
    using Value = QStringView;
    using Key = QStringView;
    static bool IsEmpty(Value v) { return v.isEmpty(); }
    static bool IsZero(Value v) { return v.size() == 1 && v[0] == u'0'; }
    static QString ToString(Value v) { return v.toString(); }
    static bool Same(Value a, Value b)
    {
        return a.size() == b.size() &&
               (a.data() == b.data() || UserListScanning::SameUnits(a.utf16(), b.utf16(), a.size()));
    }
    static Key KeyOf(Value v) { return v; }
    static bool SameName(Name name, QStringView wanted)
    {
        return name.size() == wanted.size() &&
               UserListScanning::SameUnits(name.utf16(), wanted.utf16(), name.size());
    }
    // The scanner hands back the very view it was offered when the name is that one.
    static bool IsLikely(Name name, QStringView likely) { return name.data() == likely.data(); }
    template <class Use> static void WithView(Value value, Use use) { use(value); }
};

// A row's attributes from a parsed document.
class CDocumentAttributes
{
public:
    explicit CDocumentAttributes(const pugi::xml_node& row) : m_next(row.first_attribute()) {}
    bool Next(const char*& name, const char*& value, QStringView /*likelyName*/)
    {
        if (!m_next)
            return false;
        name = m_next.name();
        value = m_next.value();
        m_next = m_next.next_attribute();
        return true;
    }

private:
    pugi::xml_attribute m_next;
};

// A row's attributes straight from the message text.
class CScannedAttributes
{
public:
    explicit CScannedAttributes(CUserListScanner& scanner) : m_scanner(scanner) {}
    bool Next(QStringView& name, QStringView& value, QStringView likelyName)
    {
        return m_scanner.NextAttribute(name, value, likelyName);
    }

private:
    CUserListScanner& m_scanner;
};

// Reads the rows of a directory part: one pass over each row's attributes (tried in
// the order the server writes them), no per-field name conversion, and values that
// repeat across rows (a department's key and name, a job title) shared instead of
// copied. Both forms of a part go through the same rules.
template <class Values> class CRowReader
{
    using Value = typename Values::Value;

public:
    // The row as a node (isUser telling which list it belongs to), or null for an
    // element that is not a row.
    template <class Attributes>
    std::unique_ptr<TreeCtrlItem> Read(typename Values::Name tag, Attributes attributes)
    {
        const bool dir = Values::SameName(tag, u"DIR");
        const bool dirFav = Values::SameName(tag, u"DIRFAV");
        const bool fav = Values::SameName(tag, u"FAV");
        const bool item = Values::SameName(tag, u"ITEM");
        const bool itemFav = Values::SameName(tag, u"ITEMFAV");
        if (!dir && !dirFav && !fav && !item && !itemFav)
            return nullptr; // any other element is skipped
        auto node = std::make_unique<TreeCtrlItem>();
        if (dir || dirFav || fav) {
            ReadFields(attributes, *node, kDepartmentFields, int(std::size(kDepartmentFields)), kSlots - 4);
            node->nodeType = dir ? 0 : dirFav ? 1 : 2;
            node->folderFlag = fav ? 1 : 0;
            node->isUser = 0;
        } else {
            ReadFields(attributes, *node, kUserFields, int(std::size(kUserFields)), 0);
            node->favoriteEntry = itemFav ? 1 : 0;
            node->isUser = 1;
        }
        return node;
    }

private:
    enum class EKind
    {
        Text,   // its own copy
        Shared, // one copy per distinct value in the part (a department key, a job title)
        LoginType,
        Number,
    };
    struct SField
    {
        QStringView name;
        EKind kind;
        QString TreeCtrlItem::*text;
        int TreeCtrlItem::*number;
    };
    static constexpr int kSlots = 24;

    // In the server's order, so that the next attribute is nearly always the next entry.
    static constexpr SField kUserFields[] = {
        {u"NAME", EKind::Text, &TreeCtrlItem::NAME, nullptr},
        {u"LONGNAME", EKind::Text, &TreeCtrlItem::LONGNAME, nullptr},
        {u"NICKNAME", EKind::Text, &TreeCtrlItem::NICKNAME, nullptr},
        {u"KEY", EKind::Text, &TreeCtrlItem::KEY, nullptr},
        {u"PKEY", EKind::Shared, &TreeCtrlItem::PKEY, nullptr},
        {u"GANANAME", EKind::Text, &TreeCtrlItem::GANANAME, nullptr},
        {u"LOGINTYPE", EKind::LoginType, nullptr, nullptr},
        {u"STATUS", EKind::Number, nullptr, &TreeCtrlItem::STATUS},
        {u"EMAIL", EKind::Text, &TreeCtrlItem::EMAIL, nullptr},
        {u"LONGPOSITION", EKind::Shared, &TreeCtrlItem::LONGPOSITION, nullptr},
        {u"POSITION", EKind::Shared, &TreeCtrlItem::POSITION, nullptr},
        {u"MOBILEPHONE", EKind::Text, &TreeCtrlItem::MOBILEPHONE, nullptr},
        {u"PHONE", EKind::Shared, &TreeCtrlItem::PHONE, nullptr},
        {u"LOCALPHONE", EKind::Text, &TreeCtrlItem::LOCALPHONE, nullptr},
        {u"SEX", EKind::Number, nullptr, &TreeCtrlItem::SEX},
        {u"DUTY_NAME", EKind::Shared, &TreeCtrlItem::DUTY_NAME, nullptr},
        {u"BASEGROUP", EKind::Shared, &TreeCtrlItem::BASEGROUP, nullptr},
        {u"PHOTOTIME", EKind::Shared, &TreeCtrlItem::PHOTOTIME, nullptr},
        {u"SIP", EKind::Text, &TreeCtrlItem::SIP, nullptr},
    };
    static constexpr SField kDepartmentFields[] = {
        {u"NAME", EKind::Text, &TreeCtrlItem::NAME, nullptr},
        {u"KEY", EKind::Text, &TreeCtrlItem::KEY, nullptr},
        {u"PKEY", EKind::Shared, &TreeCtrlItem::PKEY, nullptr},
        {u"HEADER", EKind::Shared, &TreeCtrlItem::HEADER, nullptr},
    };

    template <class Attributes>
    void ReadFields(Attributes& attributes, TreeCtrlItem& node, const SField* table, int count, int slotBase)
    {
        unsigned seen = 0; // the first of repeated attributes counts, as for any field read
        int next = 0;
        // The row's own texts, set at the end when they share one allocation.
        struct SText // trivial, so the array costs nothing to set up
        {
            QString TreeCtrlItem::*field;
            const char16_t* data;
            qsizetype size;
        };
        SText texts[kSlots];
        int textCount = 0;
        qsizetype textUnits = 0;
        typename Values::Name name;
        Value value;
        while (attributes.Next(name, value, next < count ? table[next].name : QStringView())) {
            int i = next;
            if (i >= count ||
                !(Values::IsLikely(name, table[i].name) || Values::SameName(name, table[i].name))) {
                for (i = 0; i < count && !Values::SameName(name, table[i].name); ++i) {
                }
                if (i == count)
                    continue;
            }
            next = i + 1;
            if (seen & (1u << i))
                continue;
            seen |= 1u << i;
            const SField& f = table[i];
            switch (f.kind) {
            case EKind::Text:
                if (Values::IsEmpty(value))
                    break;
                if constexpr (Values::kOneBlock) {
                    texts[textCount++] = {f.text, value.utf16(), value.size()};
                    textUnits += value.size();
                } else {
                    node.*f.text = Values::ToString(value);
                }
                break;
            case EKind::Shared:
                node.*f.text = Shared(slotBase + i, value);
                break;
            case EKind::LoginType:
                if (!Values::IsEmpty(value) && !Values::IsZero(value))
                    Values::WithView(value, [&node](QStringView v) { node.SetLoginType(v); });
                break;
            case EKind::Number:
                Values::WithView(value, [&node, &f](QStringView v) { node.*f.number = ProtocolNumber(v); });
                break;
            }
        }
        if constexpr (Values::kOneBlock) {
            if (textCount > 0) {
                CTextBlock block(textUnits, textCount);
                for (int t = 0; t < textCount; ++t)
                    node.*texts[t].field = block.Add(QStringView(texts[t].data, texts[t].size));
            }
        }
    }

    // Values point into the part, which outlives the reader. The previous row's value
    // is tried first: rows come department by department.
    const QString& Shared(int slot, Value value)
    {
        if (!m_value[slot] || !Values::Same(m_previous[slot], value)) {
            m_previous[slot] = value;
            m_value[slot] = &Interned(slot, value);
        }
        return *m_value[slot];
    }

    const QString& Interned(int slot, Value value)
    {
        // Bounds for a part whose "repeating" fields are all different after all.
        constexpr qsizetype kMaxLength = 128;
        constexpr qsizetype kMaxValues = 8192;
        static const QString kEmpty;
        const auto key = Values::KeyOf(value);
        if (key.isEmpty())
            return kEmpty;
        if (key.size() > kMaxLength) {
            m_own[slot] = Values::ToString(value); // the slot's own copy
            return m_own[slot];
        }
        // A table per field: each stays small and near, and a value seldom repeats in
        // another field.
        CInternTable& table = m_interned[slot];
        const size_t hash = CInternTable::Hash(key);
        if (const QString* const* known = table.Find(key, hash))
            return **known;
        if (qsizetype(m_texts.size()) >= kMaxValues) {
            m_own[slot] = Values::ToString(value);
            return m_own[slot];
        }
        // A deque keeps its elements in place, so the table and the slots can point at them.
        const QString& text = m_texts.emplace_back(Values::ToString(value));
        table.FindOrAdd(key, hash) = &text;
        return text;
    }

    std::array<Value, kSlots> m_previous{};
    std::array<const QString*, kSlots> m_value{};
    std::array<QString, kSlots> m_own;
    std::deque<QString> m_texts;
    // Distinct values of a part's shared fields, each with the one copy rows share.
    // Keys are views into the part, which outlives the table.
    using CInternTable = CSeededIndex<typename Values::Key, const QString*>;
    std::array<CInternTable, kSlots> m_interned;
};

} // namespace
} // namespace COM_TXT

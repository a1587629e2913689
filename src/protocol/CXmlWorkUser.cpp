// The handler of category USER: login results and follow-up questions, the directory
// download, presence and nickname changes, password and web-login answers, the
// server's order to close and the results of the user's own folder edits.
#include "CXmlWork.h"

#include "CTextBlock.h"
#include "CUserListScanner.h"

#include "app/CMainData.h"
#include "app/ProtocolNumbers.h"
#include "resources/DiagLog.h"
#include "resources/SeededHash.h"

#include <QByteArrayView>
#include <QHash>

#include <array>
#include <cstring>
#include <deque>

namespace COM_TXT {

int CXmlWork::ParseUser()
{
    if (!IntoElem() || !FindElem())
        return 0;
    const QString op = GetTagName();
    SSessionValues& session = m_pData->m_session;
    CDirectory& directory = m_pData->m_directory;

    if (op == u"LOGIN")
        return ParseLogin();
    if (op == u"LOGINREQ") {
        for (const char* name : {"USB", "MAC", "CARD", "CARDKEY"})
            m_listResult << Field(QString::fromLatin1(name));
        session.deviceQuestion = m_listResult;
        return 1111;
    }
    if (op == u"RELOGIN") {
        const QString status = Field(QStringLiteral("STATUS"));
        const QString count = Field(QStringLiteral("COUNT"));
        m_nResult = ProtocolNumber(Field(QStringLiteral("RESULT")));
        directory.ApplyStatusList(status, ProtocolListCount(count));
        return 131;
    }
    if (op == u"MNEWDATA") {
        if (Field(QStringLiteral("TOTAL")) == u"0")
            return 0;
        // Base64 of a whole message; characters outside the alphabet (CR, LF) are skipped.
        const QByteArray decoded = QByteArray::fromBase64(Text().toLatin1());
        const int code = Parse(QString::fromUtf8(decoded));
        return code == kNoCategory ? 0 : code;
    }
    if (op == u"USERLIST")
        return ParseUserList();
    if (op == u"STATUS") {
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[3] = Field(QStringLiteral("STATE"));
        directory.UpdateStatus(m_strResult[1], ProtocolNumber(m_strResult[3]),
                               Field(QStringLiteral("LOGINTYPE")));
        return 138;
    }
    if (op == u"LOGONOFF") {
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[3] = Field(QStringLiteral("LOGIN"));
        directory.UpdateStatus(m_strResult[1], ProtocolNumber(m_strResult[3]),
                               Field(QStringLiteral("LOGINTYPE")));
        return 139;
    }
    if (op == u"PASSWORD") {
        m_nResult = ProtocolNumber(Field(QStringLiteral("RESULT")));
        return 142;
    }
    if (op == u"WEBAUTOLOGIN") {
        m_strResult[1] = Field(QStringLiteral("KEY"));
        m_nResult = ProtocolNumber(Field(QStringLiteral("KIND")));
        m_listResult << Field(QStringLiteral("PARAMETER")) << Field(QStringLiteral("PARAMETER2"));
        return 120;
    }
    if (op == u"CLOSE") {
        DiagLog(QStringLiteral("(GetTagName() == _T(CLOSE))"));
        return 132;
    }
    if (op == u"NICKNAME") {
        const QString key = Field(QStringLiteral("USERKEY"));
        const QString name = Field(QStringLiteral("NAME"));
        if (!key.isEmpty() && key == session.OwnKey())
            session.myInfo.NICKNAME = name;
        directory.UpdateNickname(key, name);
        return 144;
    }
    if (op == u"FOLDERCREATE") {
        DiagLog(QStringLiteral("Folder Create..................."));
        directory.CreateFolder(Field(QStringLiteral("NAME")), Field(QStringLiteral("FOLDERKEY")),
                               Field(QStringLiteral("PFOLDERKEY")));
        return 0;
    }
    if (op == u"USERADD") {
        if (Field(QStringLiteral("RESULT")) == u"1")
            directory.AddUsersToFolder(Field(QStringLiteral("FOLDERKEY")),
                                       LeadingFields(Field(QStringLiteral("USERKEY"))));
        return 0;
    }
    if (op == u"PUSHALWAYS") {
        if (Field(QStringLiteral("RESULT")) == u"1")
            m_pData->m_setting.m_bPushAlways = ProtocolNumber(Field(QStringLiteral("ENABLE"))) != 0;
        return 0;
    }
    return 0; // USERDEL and anything unknown
}

int CXmlWork::ParseLogin()
{
    SSessionValues& session = m_pData->m_session;
    session.strLoginResult = Field(QStringLiteral("RESULT"));
    if (session.strLoginResult == u"1") {
        TreeCtrlItem& me = session.myInfo;
        me.KEY = Field(QStringLiteral("USERKEY"));
        me.NAME = Field(QStringLiteral("USERNAME"));
        me.NICKNAME = Field(QStringLiteral("NICKNAME"));
        me.LOCALPHONE = Field(QStringLiteral("LOCALPHONE"));
        session.strLoginId = Field(QStringLiteral("ID"));
        session.strDomain = Field(QStringLiteral("DOMAIN"));
        me.MOBILEPHONE = Field(QStringLiteral("MOBILEPHONE"));
        me.SEX = ProtocolNumber(Field(QStringLiteral("SEX")));
        session.strMySip = Field(QStringLiteral("MYSIP"));
        session.strMySipPass = Field(QStringLiteral("MYSIPPASS"));
        session.bVoiceTalk = !session.strMySip.isEmpty() && !session.strMySipPass.isEmpty();
        session.strRunResource = Field(QStringLiteral("RUNRESOURCE"));
        session.nDecide = ProtocolNumber(Field(QStringLiteral("DECIDE")));
        session.nCirculation = ProtocolNumber(Field(QStringLiteral("CIRCULATION")));
        session.nMail = ProtocolNumber(Field(QStringLiteral("MAIL")));
        session.nMemo = ProtocolNumber(Field(QStringLiteral("MEMO")));
        session.nReport = ProtocolNumber(Field(QStringLiteral("REPORT")));
        session.nTodo = ProtocolNumber(Field(QStringLiteral("TODO")));
        session.nBoard = ProtocolNumber(Field(QStringLiteral("BOARD")));
        session.nNotFile = ProtocolNumber(Field(QStringLiteral("NOTFILE")));
        session.nSetPassword = ProtocolNumber(Field(QStringLiteral("SETPASSWORD")));
        session.nAutoLogin = ProtocolNumber(Field(QStringLiteral("AUTOLOGIN")));
        session.strAutoLoginKey = Field(QStringLiteral("AUTOLOGINKEY"));
        session.strLoginMode = Field(QStringLiteral("MODE"));
        if (Field(QStringLiteral("PUSHALWAYS")) != u"1")
            m_pData->m_setting.m_bPushAlways = false;
        m_pData->m_directory.SetOwnKey(me.KEY);
    }

    // Follow-up elements, each searched forward from the last one found, so they are
    // read only in the order MENU, DOMAIN, SUPPORT: a search ends at an element of a
    // later step (a MENU after the DOMAIN is not read).
    const auto findBefore = [this](const QString& wanted, QStringList laterSteps) {
        const CMarkupPos start = SavePos();
        while (FindElem()) {
            const QString tag = GetTagName();
            if (tag == wanted)
                return true;
            if (laterSteps.contains(tag))
                break;
        }
        RestorePos(start);
        return false;
    };
    if (findBefore(QStringLiteral("MENU"), {QStringLiteral("DOMAIN"), QStringLiteral("SUPPORT")})) {
        static const char* const kMenus[] = {"MAIL", "SMS",         "FAX",  "TIMECARD", "APPROVAL", "DIARY",
                                             "TODO", "CIRCULATION", "DISK", "BOARD",    "POSTIT"};
        for (const char* menu : kMenus) {
            const QString name = QString::fromLatin1(menu);
            if (Field(name) == u"0" && !session.menusOff.contains(name))
                session.menusOff << name;
        }
    }
    if (findBefore(QStringLiteral("DOMAIN"), {QStringLiteral("SUPPORT")})) {
        const int count = ProtocolNumber(Field(QStringLiteral("COUNT")));
        if (count >= 1)
            session.bMultiDomain = true;
        IntoElem();
        session.domains.clear();
        session.domains.append({QString(), QStringLiteral("전체,total"), QString()});
        session.domains.append({QString(), QStringLiteral("즐겨,total"), QStringLiteral("FAVORITE")});
        // COUNT children from the first; the document ends the walk if COUNT overstates it.
        for (int i = 0; i < count && FindElem(); ++i) {
            if (GetTagName() != u"ITEM")
                continue;
            session.domains.append(
                {Field(QStringLiteral("URL")), Text(), Field(QStringLiteral("DOMAINKEY"))});
        }
    }
    if (FindElem(QStringLiteral("SUPPORT"))) {
        const QString support = Text();
        session.bSupportActivedRoom = support.contains(QStringLiteral("ACTIVEDROOM"));
        session.bSupportRoomName = support.contains(QStringLiteral("ROOMNAME"));
    }
    return 101;
}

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

// The distinct values of a part's shared fields, each with the one copy rows share.
// Keys are views into the part, which outlives the table.
template <class Key> class CInternTable
{
public:
    const QString* Find(Key key, size_t hash) const
    {
        if (m_slots.empty())
            return nullptr;
        const SSlot& slot = SlotOf(key, hash);
        return slot.text;
    }
    void Insert(Key key, size_t hash, const QString* text)
    {
        if (2 * (m_size + 1) > qsizetype(m_slots.size()))
            Grow();
        SSlot& slot = SlotOf(key, hash);
        if (!slot.text)
            ++m_size;
        slot = {hash, key, text};
    }
    qsizetype Size() const { return m_size; }
    static size_t HashOf(Key key) { return SeededHash(key.data(), size_t(key.size()) * sizeof(*key.data())); }

private:
    struct SSlot
    {
        size_t hash = 0;
        Key key;
        const QString* text = nullptr;
    };
    const SSlot& SlotOf(Key key, size_t hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const SSlot& slot = m_slots[i];
            if (!slot.text ||
                (slot.hash == hash && slot.key.size() == key.size() &&
                 std::memcmp(slot.key.data(), key.data(), size_t(key.size()) * sizeof(*key.data())) == 0))
                return slot;
        }
    }
    SSlot& SlotOf(Key key, size_t hash) { return const_cast<SSlot&>(std::as_const(*this).SlotOf(key, hash)); }
    void Grow()
    {
        std::vector<SSlot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(16, 2 * old.size()), SSlot());
        for (const SSlot& slot : old)
            if (slot.text)
                SlotOf(slot.key, slot.hash) = slot;
    }

    std::vector<SSlot> m_slots; // a power of two, at most half full
    qsizetype m_size = 0;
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
        CInternTable<typename Values::Key>& table = m_interned[slot];
        const size_t hash = CInternTable<typename Values::Key>::HashOf(key);
        if (const QString* known = table.Find(key, hash))
            return *known;
        if (qsizetype(m_texts.size()) >= kMaxValues) {
            m_own[slot] = Values::ToString(value);
            return m_own[slot];
        }
        // A deque keeps its elements in place, so the table and the slots can point at them.
        const QString& text = m_texts.emplace_back(Values::ToString(value));
        table.Insert(key, hash, &text);
        return text;
    }

    std::array<Value, kSlots> m_previous{};
    std::array<const QString*, kSlots> m_value{};
    std::array<QString, kSlots> m_own;
    std::deque<QString> m_texts;
    std::array<CInternTable<typename Values::Key>, kSlots> m_interned;
};

} // namespace

int CXmlWork::ParseUserList()
{
    // Straight over the parsed rows: a full list is tens of thousands of them.
    const pugi::xml_node list = CurrentNode();
    std::vector<std::unique_ptr<TreeCtrlItem>>& rows = m_partRows;
    rows.clear();
    {
        CRowReader<SUtf8Values> reader;
        for (pugi::xml_node row = list.first_child(); row; row = row.next_sibling())
            if (row.type() == pugi::node_element)
                if (auto node = reader.Read(row.name(), CDocumentAttributes(row)))
                    rows.push_back(std::move(node));
    }
    return ApplyUserList(Field(QStringLiteral("CUR")), Field(QStringLiteral("TOTAL")), rows);
}

bool CXmlWork::ParseScannedUserList(const QString& message, int& code)
{
    CUserListScanner& scanner = *m_userListScanner;
    if (!scanner.Begin(message))
        return false;
    // Rows are kept aside until the whole message is known to be plain: a fault
    // half-way leaves the directory as it was, for the document's way.
    std::vector<std::unique_ptr<TreeCtrlItem>>& rows = m_partRows;
    rows.clear();
    {
        CRowReader<SUtf16Values> reader;
        QStringView tag;
        while (scanner.NextRow(tag))
            if (auto node = reader.Read(tag, CScannedAttributes(scanner)))
                rows.push_back(std::move(node));
    }
    if (!scanner.Finished()) {
        rows.clear();
        scanner.Release();
        return false;
    }
    Clear(); // no document was parsed for this message
    if (lcMess().isInfoEnabled())
        DiagLog(LogLine(message));
    ClearResults();
    m_strOperation = QStringLiteral("USERLIST");
    code = ApplyUserList(scanner.ListAttribute(u"CUR").toString(), scanner.ListAttribute(u"TOTAL").toString(),
                         rows);
    scanner.Release();
    return true;
}

int CXmlWork::ApplyUserList(QString cur, QString total, std::vector<std::unique_ptr<TreeCtrlItem>>& rows)
{
    if (cur.isEmpty())
        cur = QStringLiteral("0");
    if (total.isEmpty())
        total = QStringLiteral("0");
    CDirectory& directory = m_pData->m_directory;
    const int part = ProtocolNumber(cur);
    if (cur == u"0") {
        directory.RemoveUserData();
        directory.CreateFavoritesRoot(m_pData->Text(QStringLiteral("FAVORITES")));
        m_nLastUserListPart = -1;
        // Parts are about equal: room for all of them at once, within reason.
        constexpr qsizetype kMaxReserved = 1000000;
        directory.Reserve(
            qMin(kMaxReserved, qsizetype(rows.size()) * (qBound(0, ProtocolNumber(total), 1000) + 1)));
    }
    directory.AddRows(rows);
    rows.clear();
    m_nResult = cur == total ? 1 : 0;
    // A download that runs past its total or repeats a part would be asked for again
    // and again: call it finished instead.
    if (m_nResult == 0 && (part > ProtocolNumber(total) || (cur != u"0" && part <= m_nLastUserListPart))) {
        DiagLog(QStringLiteral("directory part %1 of %2 does not progress; download ends").arg(cur, total));
        m_nResult = 1;
    }
    m_nLastUserListPart = part;
    if (m_nResult == 1)
        directory.Rebuild(); // the chart is complete: link it once
    m_strResult[0] = cur;
    m_strResult[1] = total;
    return 103;
}

} // namespace COM_TXT

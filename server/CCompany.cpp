#include "CCompany.h"

#include "PasswordHash.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

#include <pugixml.hpp>

namespace SRV {

namespace {

QString Attr(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

void SetAttr(pugi::xml_node& node, const char* name, const QString& value)
{
    if (!value.isEmpty())
        node.append_attribute(name).set_value(value.toUtf8().constData());
}

QStringList SplitList(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

bool IsCard(const QStringList& entries)
{
    if (entries.size() != kCardEntries)
        return false;
    for (const QString& entry : entries)
        if (entry.size() != 4 ||
            !std::all_of(entry.cbegin(), entry.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
    return true;
}

} // namespace

bool CCompany::Load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return LoadXml(file.readAll(), error);
}

bool CCompany::LoadXml(const QByteArray& xml, QString* error)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.constData(), size_t(xml.size()));
    const pugi::xml_node root = doc.child("company");
    if (!parsed || !root) {
        if (error)
            *error = QStringLiteral("not a company file: %1").arg(QString::fromUtf8(parsed.description()));
        return false;
    }
    domain = Attr(root, "domain");
    name = Attr(root, "name");
    options.clear();
    departments.clear();
    users.clear();
    for (const pugi::xml_node& option : root.child("options").children()) {
        if (option.type() != pugi::node_element)
            continue;
        SOption o;
        o.name = QString::fromUtf8(option.name());
        o.text = QString::fromUtf8(option.text().get());
        for (const pugi::xml_attribute& a : option.attributes())
            o.attributes.append({QString::fromUtf8(a.name()), QString::fromUtf8(a.value())});
        for (const pugi::xml_node& item : option.children())
            if (item.type() == pugi::node_element)
                o.items << QString::fromUtf8(item.name());
        options.append(o);
    }
    for (const pugi::xml_node& d : root.child("departments").children("department")) {
        SDepartment dep{Attr(d, "key"), Attr(d, "name"), Attr(d, "parent"), Attr(d, "header")};
        if (dep.key.isEmpty())
            continue;
        departments.push_back(std::move(dep));
    }
    for (const pugi::xml_node& u : root.child("users").children("user")) {
        SUser user;
        user.key = Attr(u, "key");
        user.id = Attr(u, "id");
        if (user.key.isEmpty() || user.id.isEmpty())
            continue;
        user.passwordHash = Attr(u, "password");
        user.name = Attr(u, "name");
        user.longName = Attr(u, "longname");
        user.nickname = Attr(u, "nickname");
        user.ganaName = Attr(u, "gananame");
        user.position = Attr(u, "position");
        user.longPosition = Attr(u, "longposition");
        user.dutyName = Attr(u, "duty");
        user.baseGroup = Attr(u, "basegroup");
        user.phone = Attr(u, "phone");
        user.mobilePhone = Attr(u, "mobile");
        user.localPhone = Attr(u, "local");
        user.email = Attr(u, "email");
        user.photo = Attr(u, "photo");
        user.sip = Attr(u, "sip");
        user.sipPassword = Attr(u, "sippass");
        user.sex = u.attribute("sex").as_int();
        user.departments = SplitList(Attr(u, "departments"));
        const QStringList checks = SplitList(Attr(u, "check"));
        user.checkUsb = checks.contains(QStringLiteral("usb"));
        user.checkMac = checks.contains(QStringLiteral("mac"));
        user.checkCard = checks.contains(QStringLiteral("card"));
        user.usb = Attr(u, "usb");
        user.mac = Attr(u, "mac");
        user.card = SplitList(Attr(u, "card"));
        if (!user.card.isEmpty() && !IsCard(user.card)) {
            if (error)
                *error = QStringLiteral("user %1: a security card has %2 entries of four digits")
                             .arg(user.key)
                             .arg(kCardEntries);
            return false;
        }
        users.push_back(std::move(user));
    }
    Index();
    if (m_byKey.size() != int(users.size()) || m_byId.size() != int(users.size())) {
        if (error)
            *error = QStringLiteral("two users share a key or a login ID");
        return false;
    }
    return true;
}

QByteArray CCompany::ToXml() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("company");
    SetAttr(root, "domain", domain);
    SetAttr(root, "name", name);
    pugi::xml_node opts = root.append_child("options");
    for (const SOption& o : options) {
        pugi::xml_node node = opts.append_child(o.name.toUtf8().constData());
        for (const auto& [key, value] : o.attributes)
            node.append_attribute(key.toUtf8().constData()).set_value(value.toUtf8().constData());
        if (!o.text.isEmpty())
            node.text().set(o.text.toUtf8().constData());
        for (const QString& item : o.items)
            node.append_child(item.toUtf8().constData());
    }
    pugi::xml_node deps = root.append_child("departments");
    for (const SDepartment& d : departments) {
        pugi::xml_node node = deps.append_child("department");
        SetAttr(node, "key", d.key);
        SetAttr(node, "name", d.name);
        SetAttr(node, "parent", d.parentKey);
        SetAttr(node, "header", d.headerKey);
    }
    pugi::xml_node people = root.append_child("users");
    for (const SUser& u : users) {
        pugi::xml_node node = people.append_child("user");
        SetAttr(node, "key", u.key);
        SetAttr(node, "id", u.id);
        SetAttr(node, "password", u.passwordHash);
        SetAttr(node, "name", u.name);
        SetAttr(node, "longname", u.longName);
        SetAttr(node, "nickname", u.nickname);
        SetAttr(node, "gananame", u.ganaName);
        SetAttr(node, "position", u.position);
        SetAttr(node, "longposition", u.longPosition);
        SetAttr(node, "duty", u.dutyName);
        SetAttr(node, "basegroup", u.baseGroup);
        SetAttr(node, "departments", u.departments.join(QLatin1Char(',')));
        SetAttr(node, "phone", u.phone);
        SetAttr(node, "mobile", u.mobilePhone);
        SetAttr(node, "local", u.localPhone);
        SetAttr(node, "email", u.email);
        SetAttr(node, "sex", QString::number(u.sex));
        SetAttr(node, "photo", u.photo);
        SetAttr(node, "sip", u.sip);
        SetAttr(node, "sippass", u.sipPassword);
        QStringList checks;
        if (u.checkUsb)
            checks << QStringLiteral("usb");
        if (u.checkMac)
            checks << QStringLiteral("mac");
        if (u.checkCard)
            checks << QStringLiteral("card");
        SetAttr(node, "check", checks.join(QLatin1Char(',')));
        SetAttr(node, "usb", u.usb);
        SetAttr(node, "mac", u.mac);
        SetAttr(node, "card", u.card.join(QLatin1Char(',')));
    }
    struct Writer : pugi::xml_writer
    {
        QByteArray out;
        void write(const void* data, size_t size) override
        {
            out.append(static_cast<const char*>(data), qsizetype(size));
        }
    } writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return writer.out;
}

void CCompany::Index()
{
    m_byKey.clear();
    m_byId.clear();
    m_departmentByKey.clear();
    for (int i = 0; i < int(users.size()); ++i) {
        m_byKey.insert(users[size_t(i)].key, i);
        m_byId.insert(users[size_t(i)].id, i);
    }
    for (int i = 0; i < int(departments.size()); ++i)
        m_departmentByKey.insert(departments[size_t(i)].key, i);
}

const SUser* CCompany::UserByKey(const QString& key) const
{
    const auto it = m_byKey.constFind(key);
    return it == m_byKey.cend() ? nullptr : &users[size_t(*it)];
}

const SUser* CCompany::UserById(const QString& id) const
{
    const auto it = m_byId.constFind(id);
    return it == m_byId.cend() ? nullptr : &users[size_t(*it)];
}

const SDepartment* CCompany::DepartmentByKey(const QString& key) const
{
    const auto it = m_departmentByKey.constFind(key);
    return it == m_departmentByKey.cend() ? nullptr : &departments[size_t(*it)];
}

const SOption* CCompany::Option(const QString& optionName) const
{
    for (const SOption& o : options)
        if (o.name == optionName)
            return &o;
    return nullptr;
}

QStringList CCompany::Subtree(const QString& departmentKey) const
{
    QStringList out;
    if (!DepartmentByKey(departmentKey))
        return out;
    out << departmentKey;
    // Breadth first over the parent links; a cycle in a hand-written file cannot loop.
    for (int i = 0; i < out.size(); ++i)
        for (const SDepartment& d : departments)
            if (d.parentKey == out[i] && !out.contains(d.key))
                out << d.key;
    return out;
}

CCompany CCompany::Generate(int userCount, int iterations, quint32 seed)
{
    static const char* const kGiven[] = {"Arel",  "Bosin", "Cadra", "Dovim", "Elsar", "Fenna",
                                         "Garo",  "Hesta", "Ilvo",  "Jorun", "Kesra", "Lomar",
                                         "Mirel", "Nadov", "Oskel", "Perin", "Quila", "Rovan",
                                         "Sirel", "Tavon", "Ulma",  "Vesko", "Wenra", "Yosel"};
    static const char* const kFamily[] = {"Adrak", "Belvo",  "Corrin", "Dastel", "Evrin", "Folmar",
                                          "Grest", "Harlov", "Istra",  "Jessar", "Kovan", "Lerrow",
                                          "Morva", "Nestor", "Orlan",  "Pravik", "Rusel", "Stavo"};
    static const char* const kUnits[] = {"Planning", "Sales",     "Support",       "Research",
                                         "Finance",  "Logistics", "Design",        "Quality",
                                         "People",   "Platform",  "Field Service", "Legal"};
    static const char* const kPositions[] = {"Director",     "Manager", "Team Lead",
                                             "Senior Staff", "Staff",   "Associate"};

    QRandomGenerator rng(seed);
    CCompany c;
    c.domain = QStringLiteral("generated.orbelin.test");
    c.name = QStringLiteral("Generated Company %1").arg(userCount);
    c.options.append({QStringLiteral("zip"), QStringLiteral("1"), {}, {}});

    const int departmentCount = qMax(1, userCount / 40);
    c.departments.push_back({QStringLiteral("D0000"), QStringLiteral("Head Office"), {}, {}});
    for (int d = 1; d < departmentCount; ++d) {
        // Every fifth department is a team under the one before the group of five.
        const QString parent = (d % 5 == 0 || d < 5)
                                   ? QStringLiteral("D0000")
                                   : QStringLiteral("D%1").arg((d / 5) * 5, 4, 10, QChar(u'0'));
        c.departments.push_back({QStringLiteral("D%1").arg(d, 4, 10, QChar(u'0')),
                                 QStringLiteral("%1 %2").arg(QString::fromLatin1(kUnits[d % 12])).arg(d),
                                 parent,
                                 {}});
    }
    // Hashing dominates for large companies: one salt per generated company keeps
    // the count honest while the rounds stay small.
    QByteArray salt(16, '\0');
    for (char& ch : salt)
        ch = char(rng.bounded(256));
    c.users.reserve(size_t(userCount));
    for (int i = 0; i < userCount; ++i) {
        SUser u;
        u.key = QStringLiteral("U%1").arg(i + 1, 6, 10, QChar(u'0'));
        u.id = QStringLiteral("user%1").arg(i + 1, 5, 10, QChar(u'0'));
        u.passwordHash = MakePasswordHash(QStringLiteral("orbelin") + u.id, iterations, salt);
        const QString given = QString::fromLatin1(kGiven[rng.bounded(int(std::size(kGiven)))]);
        const QString family = QString::fromLatin1(kFamily[rng.bounded(int(std::size(kFamily)))]);
        u.name = given + QLatin1Char(' ') + family;
        u.longName = u.name;
        u.ganaName = family + QLatin1Char(' ') + given;
        const int rank =
            qMin(int(std::size(kPositions)) - 1, i * int(std::size(kPositions)) / qMax(1, userCount));
        u.position = QString::fromLatin1(kPositions[rank]);
        u.longPosition = u.position;
        u.dutyName = QStringLiteral("Grade %1").arg(rank + 1);
        const SDepartment& dep = c.departments[size_t(i % departmentCount)];
        u.departments << dep.key;
        u.baseGroup = dep.name;
        u.phone = QStringLiteral("+1 555 %1").arg(1000000 + i);
        u.mobilePhone = QStringLiteral("+1 556 %1").arg(1000000 + i);
        u.localPhone = QString::number(2000 + i % 8000);
        u.email = u.id + QStringLiteral("@generated.orbelin.test");
        u.sex = int(rng.bounded(2)) + 1;
        c.users.push_back(std::move(u));
    }
    c.Index();
    return c;
}

} // namespace SRV

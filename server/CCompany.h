#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace SRV {

struct SDepartment
{
    QString key;
    QString name;
    QString parentKey; // empty for a top department
    QString headerKey; // the department head's user key, or empty
};

// Entries on a security card.
constexpr int kCardEntries = 25;

struct SUser
{
    QString key;
    QString id; // login ID
    QString passwordHash;
    QString name;
    QString longName;
    QString nickname;
    QString ganaName;
    QString position;
    QString longPosition;
    QString dutyName;
    QString baseGroup;
    QString phone;
    QString mobilePhone;
    QString localPhone;
    QString email;
    QString photo; // file name under the photo folder, or empty
    QString sip;
    QString sipPassword; // the soft-phone account's password, handed over at login
    int sex = 0;
    QStringList departments; // one placement per department
    // Device check at login: which proofs are asked for, and what was registered.
    bool checkUsb = false;
    bool checkMac = false;
    bool checkCard = false;
    QString usb;
    QString mac;
    // The security card: kCardEntries entries of four digits, entry 1 first. A login
    // asks for the front two digits of one entry and the back two of another.
    QStringList card;

    bool NeedsDeviceCheck() const { return checkUsb || checkMac || checkCard; }
};

// A server.xml element the company switches on or off: name, text, attributes.
struct SOption
{
    QString name;
    QString text;
    QList<QPair<QString, QString>> attributes;
    QStringList items; // child elements by name: the menu lists (mainpopupmenu ...)
};

// The company: its org chart, its people and its server.xml switches, read from our
// own XML file format (server/README.md).
class CCompany
{
public:
    QString domain;
    QString name;
    QList<SOption> options;
    std::vector<SDepartment> departments;
    std::vector<SUser> users; // in the file's order, which is the job-title order

    bool Load(const QString& path, QString* error = nullptr);
    bool LoadXml(const QByteArray& xml, QString* error = nullptr);
    QByteArray ToXml() const;

    const SUser* UserByKey(const QString& key) const;
    const SUser* UserById(const QString& id) const;
    const SDepartment* DepartmentByKey(const QString& key) const;
    const SOption* Option(const QString& name) const;
    // The keys of a department and every department below it.
    QStringList Subtree(const QString& departmentKey) const;

    // Rebuilds the look-up tables after departments or users changed.
    void Index();

    // A made-up company: `userCount` people in about userCount/40 departments, each
    // password "orbelin" + the login ID, hashed with `iterations` rounds.
    static CCompany Generate(int userCount, int iterations, quint32 seed = 1);

private:
    QHash<QString, int> m_byKey;
    QHash<QString, int> m_byId;
    QHash<QString, int> m_departmentByKey;
};

} // namespace SRV

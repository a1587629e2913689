#pragma once

#include "TestDirs.h"

#include <QDir>
#include <QHash>
#include <QString>

#include <filesystem>

// A system tree in a test folder, laid out as the kernel and udev lay it out: devices
// under sys/devices, sys/block/<name> linking to the block device's folder there,
// partitions as folders of their disk, and dev/disk/by-uuid/<id> linking to
// ../../<device>. Paths of devices are given relative to sys/devices.
class FakeSystemTree
{
public:
    QString Root() const { return m_dir.Path(); }

    // A USB device with its vendor and product numbers ("0781", "5567").
    void UsbDevice(const QString& path, const QByteArray& vendor, const QByteArray& product) const
    {
        m_dir.Write(Devices(path) + QStringLiteral("/idVendor"), vendor + '\n');
        m_dir.Write(Devices(path) + QStringLiteral("/idProduct"), product + '\n');
    }
    // A block device `name` in the folder `parent`; scsiType "5" makes it an optical drive.
    void Disk(const QString& parent, const QString& name, bool removable, const QByteArray& scsiType = {})
    {
        const QString folder = Devices(parent) + QStringLiteral("/block/") + name;
        m_dir.Write(folder + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
        if (!scsiType.isEmpty())
            m_dir.Write(folder + QStringLiteral("/device/type"), scsiType + '\n');
        QDir().mkpath(m_dir.Path(QStringLiteral("sys/block")));
        Link(QStringLiteral("../") + folder.mid(4), QStringLiteral("sys/block/") + name);
        m_disks.insert(name, folder);
    }
    void Partition(const QString& disk, const QString& name) const
    {
        m_dir.Write(m_disks.value(disk) + u'/' + name + QStringLiteral("/partition"), "1\n");
    }
    // A filesystem identifier for a block device (a disk or a partition).
    void Volume(const QString& uuid, const QString& device) const
    {
        QDir().mkpath(m_dir.Path(QStringLiteral("dev/disk/by-uuid")));
        Link(QStringLiteral("../../") + device, QStringLiteral("dev/disk/by-uuid/") + uuid);
    }

private:
    static QString Devices(const QString& path) { return QStringLiteral("sys/devices/") + path; }
    void Link(const QString& target, const QString& name) const
    {
        std::filesystem::create_symlink(target.toStdString(), m_dir.Path(name).toStdString());
    }

    TestDir m_dir;
    QHash<QString, QString> m_disks; // name -> folder below the root
};

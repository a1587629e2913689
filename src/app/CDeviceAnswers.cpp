#include "CDeviceAnswers.h"

#include "protocol/ProtocolNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkInterface>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// SCSI peripheral type of CD and DVD drives.
constexpr QStringView kOpticalType = u"5";

QString ReadValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(256)).trimmed();
}

bool IsHex(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// sdb before sdc, sdz before sdaa, mmcblk2 before mmcblk10.
bool DeviceOrder(const QString& a, const QString& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// "VID_" + "0781" as the other system writes a device identifier's part.
QString UsbPart(const QString& prefix, const QString& number)
{
    if (number.size() != 4 || !IsHex(number))
        return {};
    return prefix + number.toUpper();
}

// Block device name -> filesystem identifier, from the links of /dev/disk/by-uuid.
QHash<QString, QString> VolumeIds(const QString& root)
{
    QHash<QString, QString> ids;
    const QDir byUuid(root + QStringLiteral("/dev/disk/by-uuid"));
    // System: the links point at device nodes, which QDir does not list as files.
    const QStringList names = byUuid.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& uuid : names) {
        const QString target = QFileInfo(byUuid.filePath(uuid)).symLinkTarget();
        if (!target.isEmpty())
            ids.insert(QFileInfo(target).fileName(), uuid);
    }
    return ids;
}

// The USB device the block device hangs from: the nearest folder above it in sysfs
// with a vendor and a product number.
void FindUsbParent(const QString& sysRoot, QString devicePath, CDeviceAnswers::SRemovableDrive& drive)
{
    while (devicePath.startsWith(sysRoot + u'/')) {
        const QString vendor = ReadValue(devicePath + QStringLiteral("/idVendor"));
        const QString product = ReadValue(devicePath + QStringLiteral("/idProduct"));
        if (!vendor.isEmpty() || !product.isEmpty()) {
            drive.vendorPart = UsbPart(QStringLiteral("VID_"), vendor);
            drive.productPart = UsbPart(QStringLiteral("PID_"), product);
            return;
        }
        devicePath = QFileInfo(devicePath).path();
    }
}

} // namespace

CDeviceAnswers::CDeviceAnswers() : m_adapters(&CDeviceAnswers::SystemAdapters) {}

QList<CDeviceAnswers::SRemovableDrive> CDeviceAnswers::RemovableDrives() const
{
    QList<SRemovableDrive> drives;
    const QString sysRoot = QFileInfo(m_strRoot + QStringLiteral("/sys")).canonicalFilePath();
    if (sysRoot.isEmpty())
        return drives;
    const QHash<QString, QString> ids = VolumeIds(m_strRoot);
    const QDir block(sysRoot + QStringLiteral("/block"));
    QStringList disks = block.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(disks.begin(), disks.end(), DeviceOrder);
    for (const QString& disk : disks) {
        // The entries of sys/block are links into the device tree; the USB device is
        // found above where they point.
        const QString path = QFileInfo(block.filePath(disk)).canonicalFilePath();
        if (path.isEmpty() || ReadValue(path + QStringLiteral("/removable")) != u"1")
            continue;
        if (ReadValue(path + QStringLiteral("/device/type")) == kOpticalType)
            continue;
        SRemovableDrive usb;
        FindUsbParent(sysRoot, path, usb);

        // The whole device (a stick formatted without partitions), then its partitions.
        QStringList volumes{disk};
        QStringList partitions;
        for (const QString& entry : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(path + u'/' + entry + QStringLiteral("/partition")))
                partitions << entry;
        std::sort(partitions.begin(), partitions.end(), DeviceOrder);
        volumes << partitions;
        for (const QString& volume : std::as_const(volumes)) {
            const QString serial = VolumeSerial(ids.value(volume));
            if (serial.isEmpty())
                continue;
            SRemovableDrive drive = usb;
            drive.serial = serial;
            drive.device = volume;
            drives << drive;
            if (drives.size() == kMaxDrives)
                return drives;
        }
    }
    return drives;
}

QString CDeviceAnswers::UsbText(const QList<SRemovableDrive>& drives)
{
    QString text;
    for (const SRemovableDrive& drive : drives)
        if (!drive.serial.isEmpty())
            text += drive.serial + drive.vendorPart + drive.productPart + u',';
    return text;
}

QString CDeviceAnswers::MacText(const QList<SAdapter>& adapters)
{
    QString text;
    for (const SAdapter& adapter : adapters) {
        const QString address = adapter.hardwareAddress.trimmed();
        // Tunnels and the like report nothing or zeros: no hardware there.
        const bool zeros =
            std::all_of(address.cbegin(), address.cend(), [](QChar c) { return c == u'0' || c == u':'; });
        if (adapter.loopback || zeros)
            continue;
        text += address + u',';
    }
    return text;
}

QList<CDeviceAnswers::SAdapter> CDeviceAnswers::SystemAdapters()
{
    QList<SAdapter> adapters;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces())
        adapters.append({nic.hardwareAddress(), nic.flags().testFlag(QNetworkInterface::IsLoopBack)});
    return adapters;
}

QString CDeviceAnswers::VolumeSerial(const QString& uuid)
{
    QString hex = uuid;
    hex.remove(u'-');
    if (!IsHex(hex))
        return {};
    switch (hex.size()) {
    case 8: // FAT, exFAT: "ABCD-1234"
        break;
    case 16: // NTFS: the serial is the low half
        hex = hex.right(8);
        break;
    case 32: // a 128-bit identifier: its first 32 bits
        hex = hex.left(8);
        break;
    default:
        return {};
    }
    bool ok = false;
    const quint32 serial = hex.toUInt(&ok, 16);
    return ok ? QString::number(serial) : QString();
}

CDeviceAnswers::SCardQuestion CDeviceAnswers::CardQuestion(const QString& cardKey, const Draw& draw)
{
    if (!cardKey.isEmpty()) {
        const qsizetype colon = cardKey.indexOf(u':');
        if (colon < 0)
            return {cardKey, QString()};
        return {cardKey.left(colon), cardKey.mid(colon + 1)};
    }
    const auto position = [&draw] { return QString::asprintf("%02d", draw(1, kCardEntries)); };
    SCardQuestion question;
    question.first = position();
    question.second = position();
    return question;
}

QString CDeviceAnswers::CardAnswer(const QString& typed)
{
    return QString::asprintf("%02d", ProtocolNumber(typed));
}

QString CDeviceAnswers::CardValue(const SCardQuestion& question, const QString& firstTyped,
                                  const QString& secondTyped)
{
    return question.first + u':' + CardAnswer(firstTyped) + u',' + question.second + u':' +
           CardAnswer(secondTyped);
}

CDeviceAnswers::Draw CDeviceAnswers::SystemDraw()
{
    return
        [](int lowest, int highest) { return int(QRandomGenerator::global()->bounded(lowest, highest + 1)); };
}

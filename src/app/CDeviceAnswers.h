#pragma once

#include <QList>
#include <QString>

#include <functional>

// The proofs of equipment a company may ask for at login (USER/LOGINREQ), in the text
// forms its server registered them in:
//  - USB: per removable drive its serial + "VID_xxxx" + "PID_xxxx" + ",", the serial
//    being the volume serial number in unsigned decimal ("3735928559VID_0781PID_5567,");
//  - MAC: per network adapter with a hardware address "AA:BB:CC:DD:EE:FF,";
//  - CARD: "first position:answer,second position:answer", two digits each.
//
// Where the values come from on Linux. Servers compare them with what was registered,
// often from clients on the other desktop system, so the forms follow what that system
// reports for the same drive or adapter:
//  - A removable drive is a block device whose sysfs "removable" flag is 1, optical
//    drives (SCSI type 5) left out, as they are not removable drives there either. Each
//    volume on it (the whole device, then its partitions) that has a filesystem
//    identifier under /dev/disk/by-uuid counts once, mounted or not.
//  - The volume serial is the 32-bit serial of the filesystem, which is what the other
//    system reports for the volumes it can read: FAT and exFAT show it as "ABCD-1234"
//    (that value in hex), NTFS as 16 hex digits of which the volume's 32-bit serial is
//    the last 8. Filesystems with a 128-bit identifier (ext4, btrfs, xfs) have no
//    32-bit serial; their first 8 hex digits stand for it, a value as stable as the
//    identifier. Anything else is no volume serial, and the volume does not count.
//  - VID_xxxx / PID_xxxx are the USB vendor and product numbers (idVendor, idProduct)
//    of the drive's nearest USB device above it in sysfs, in upper-case hex as the
//    other system writes device identifiers; a drive on no USB device (a built-in card
//    reader) has neither.
//  - MAC addresses are what QNetworkInterface reports: six upper-case hex pairs joined
//    by ":", the form the other system's management service gives.
// Drives come in a stable order: by device name, shorter names first (sdb before sdaa,
// mmcblk2 before mmcblk10), and at most 26 of them, one per drive letter there.
class CDeviceAnswers
{
public:
    static constexpr int kMaxDrives = 26;
    // The card's entries are numbered from 1 to this.
    static constexpr int kCardEntries = 25;

    struct SRemovableDrive
    {
        QString serial;      // volume serial, unsigned decimal
        QString device;      // block device of the volume ("sdb1")
        QString vendorPart;  // "VID_0781", or empty
        QString productPart; // "PID_5567", or empty
    };

    // One network adapter as the system lists it.
    struct SAdapter
    {
        QString hardwareAddress;
        bool loopback = false;
    };
    using AdapterSource = std::function<QList<SAdapter>()>;
    // A random whole number from lowest to highest, both included.
    using Draw = std::function<int(int lowest, int highest)>;

    // The entries of the security card to ask for, as their position texts.
    struct SCardQuestion
    {
        QString first;  // its front two digits are asked
        QString second; // its back two digits are asked
    };

    CDeviceAnswers();

    // The folder that holds sys/ and dev/ ("/"); tests point it at a tree of their own.
    void SetSystemRoot(const QString& root) { m_strRoot = root; }
    void SetAdapterSource(AdapterSource source) { m_adapters = std::move(source); }

    QList<SRemovableDrive> RemovableDrives() const;
    // The USB value: empty when no drive counts.
    QString UsbText() const { return UsbText(RemovableDrives()); }
    static QString UsbText(const QList<SRemovableDrive>& drives);
    // The MAC value: empty when no adapter has a hardware address.
    QString MacText() const { return MacText(m_adapters()); }
    static QString MacText(const QList<SAdapter>& adapters);
    // The system's adapters, in the order it lists them.
    static QList<SAdapter> SystemAdapters();

    // The volume serial (unsigned decimal) of a filesystem identifier as
    // /dev/disk/by-uuid names it; empty when it has none.
    static QString VolumeSerial(const QString& uuid);

    // The positions a card key names ("03:17": the text before and after its first
    // colon); an empty key gets two random entries from 01 to 25.
    static SCardQuestion CardQuestion(const QString& cardKey, const Draw& draw);
    // A typed answer as sent: its leading number, two digits at least; "00" when it
    // is no number.
    static QString CardAnswer(const QString& typed);
    // The CARD value: "first:answer,second:answer".
    static QString CardValue(const SCardQuestion& question, const QString& firstTyped,
                             const QString& secondTyped);
    // Random numbers for the card dialog from the system's generator.
    static Draw SystemDraw();

private:
    QString m_strRoot = QStringLiteral("/");
    AdapterSource m_adapters;
};

// The proofs of this computer the server may ask for at login, read from a system tree
// laid out in a test folder, adapters given as lists, and the security card's answer.
#include "app/CDeviceAnswers.h"

#include "support/FakeSystemTree.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Drive = CDeviceAnswers::SRemovableDrive;
using Adapter = CDeviceAnswers::SAdapter;

// Where a USB stick, a built-in card reader and a SATA disk sit in a real tree.
const QString kUsbPort = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2");
// The disk paths sit below their USB ports, so walking up from a disk reaches the USB device that
// UsbDevice set up for that port. The card reader and the SATA disk have no USB device above them.
const QString kUsbDisk = kUsbPort + QStringLiteral("/1-2:1.0/host3/target3:0:0/3:0:0:0");
const QString kSecondUsbPort = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3");
const QString kSecondUsbDisk = kSecondUsbPort + QStringLiteral("/1-3:1.0/host4/target4:0:0/4:0:0:0");
const QString kCardReader = QStringLiteral("pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa");
const QString kSata = QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0");

// Builds a fresh CDeviceAnswers on the tree's root each time, so no case sees another case's
// drives.
QString UsbOf(const FakeSystemTree& tree)
{
    CDeviceAnswers answers;
    answers.SetSystemRoot(tree.Root());
    return answers.UsbText();
}

TEST(DeviceAnswers, UsbValueFromTheRemovableDrives)
{
    struct SCase
    {
        const char* name;
        std::function<void(FakeSystemTree&)> build;
        const char* usb;
    };
    // Each entry of the USB value is the volume serial in decimal, then VID_ and PID_ with the USB
    // numbers, and it ends with a comma. One drive therefore gives a trailing comma, and none
    // gives an empty string. For example, DEAD-BEEF on stick 0781:5567 reads as hex DEADBEEF =
    // 3735928559, giving "3735928559VID_0781PID_5567,".
    const SCase cases[] = {
        {"nothing attached: empty, not a lone comma",
         [](FakeSystemTree& t) {
             t.Disk(kSata, QStringLiteral("sda"), false);
             t.Partition(QStringLiteral("sda"), QStringLiteral("sda1"));
             t.Volume(QStringLiteral("3e6be9de-8139-4a4e-9106-a43f08d823a6"), QStringLiteral("sda1"));
         },
         ""},
        {"a stick with one FAT partition",
         [](FakeSystemTree& t) {
             t.UsbDevice(kUsbPort, "0781", "5567");
             t.Disk(kUsbDisk, QStringLiteral("sdb"), true);
             t.Partition(QStringLiteral("sdb"), QStringLiteral("sdb1"));
             t.Volume(QStringLiteral("DEAD-BEEF"), QStringLiteral("sdb1"));
         },
         "3735928559VID_0781PID_5567,"},
        {"lower-case numbers are written as device identifiers are",
         [](FakeSystemTree& t) {
             // The lower-case numbers 0bda and a1cf come out as 0BDA and A1CF.
             t.UsbDevice(kUsbPort, "0bda", "a1cf");
             t.Disk(kUsbDisk, QStringLiteral("sdb"), true);
             // Here the volume sits on the whole disk sdb with no partition, and 0000-0001 reads
             // as 1.
             t.Volume(QStringLiteral("0000-0001"), QStringLiteral("sdb"));
         },
         "1VID_0BDAPID_A1CF,"},
        {"a card reader on no USB device: its serial alone",
         [](FakeSystemTree& t) {
             // With no USB device above the reader only the serial is written: hex 1234ABCD =
             // 305441741.
             t.Disk(kCardReader, QStringLiteral("mmcblk0"), true);
             t.Partition(QStringLiteral("mmcblk0"), QStringLiteral("mmcblk0p1"));
             t.Volume(QStringLiteral("1234-ABCD"), QStringLiteral("mmcblk0p1"));
         },
         "305441741,"},
        {"two sticks in device order, whatever order they appeared in",
         [](FakeSystemTree& t) {
             // The second stick is added first, yet sdb on port 1-2 comes before sdc on port 1-3
             // in the result.
             t.UsbDevice(kSecondUsbPort, "090c", "1000");
             t.Disk(kSecondUsbDisk, QStringLiteral("sdc"), true);
             t.Volume(QStringLiteral("0000-0002"), QStringLiteral("sdc")); // formatted without partitions
             t.UsbDevice(kUsbPort, "0781", "5567");
             t.Disk(kUsbDisk, QStringLiteral("sdb"), true);
             t.Partition(QStringLiteral("sdb"), QStringLiteral("sdb1"));
             t.Volume(QStringLiteral("DEAD-BEEF"), QStringLiteral("sdb1"));
         },
         "3735928559VID_0781PID_5567,2VID_090CPID_1000,"},
        {"every formatted partition of a stick counts, unformatted ones do not",
         [](FakeSystemTree& t) {
             t.UsbDevice(kUsbPort, "0781", "5567");
             t.Disk(kUsbDisk, QStringLiteral("sdb"), true);
             // The partitions are created out of order. The result lists sdb1, sdb2, then sdb10
             // (serials 1, 2 and 10), not the name order that puts sdb10 before sdb2. sdb3 has no
             // volume, so it is left out.
             for (const char* part : {"sdb10", "sdb2", "sdb1", "sdb3"})
                 t.Partition(QStringLiteral("sdb"), QLatin1String(part));
             t.Volume(QStringLiteral("0000-000A"), QStringLiteral("sdb10"));
             t.Volume(QStringLiteral("0000-0002"), QStringLiteral("sdb2"));
             t.Volume(QStringLiteral("0000-0001"), QStringLiteral("sdb1"));
         },
         "1VID_0781PID_5567,2VID_0781PID_5567,10VID_0781PID_5567,"},
        {"NTFS: the low half of its serial",
         [](FakeSystemTree& t) {
             t.UsbDevice(kUsbPort, "0781", "5567");
             t.Disk(kUsbDisk, QStringLiteral("sdb"), true);
             t.Partition(QStringLiteral("sdb"), QStringLiteral("sdb1"));
             // A 16-digit identifier keeps its last eight digits: 89ABCDEF = 2309737967.
             t.Volume(QStringLiteral("0123456789ABCDEF"), QStringLiteral("sdb1"));
         },
         "2309737967VID_0781PID_5567,"},
        {"optical drives and fixed disks are no removable drives",
         [](FakeSystemTree& t) {
             // sda is not removable, and sr0 is excluded even though it is passed true, so neither
             // adds an entry.
             t.Disk(kSata, QStringLiteral("sda"), false);
             t.Volume(QStringLiteral("0000-0003"), QStringLiteral("sda"));
             t.Disk(QStringLiteral("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0"),
                    QStringLiteral("sr0"), true, "5");
             t.Volume(QStringLiteral("2020-01-01-12-00-00-00"), QStringLiteral("sr0"));
         },
         ""},
        {"a stick with nothing formatted on it",
         [](FakeSystemTree& t) {
             t.UsbDevice(kUsbPort, "0781", "5567");
             t.Disk(kUsbDisk, QStringLiteral("sdb"), true);
             // A partition without a volume gives no entry, so this stick adds nothing.
             t.Partition(QStringLiteral("sdb"), QStringLiteral("sdb1"));
         },
         ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemTree tree;
        c.build(tree);
        EXPECT_EQ(UsbOf(tree), QString::fromLatin1(c.usb));
    }
}

TEST(DeviceAnswers, NoSystemTreeGivesNoDrives)
{
    CDeviceAnswers answers;
    // A root that does not exist is no error: it yields no drives and an empty USB value.
    answers.SetSystemRoot(QStringLiteral("/nonexistent-root-for-a-test"));
    EXPECT_TRUE(answers.RemovableDrives().isEmpty());
    EXPECT_EQ(answers.UsbText(), QString());
}

TEST(DeviceAnswers, AtMostTwentySixDrives)
{
    FakeSystemTree tree;
    tree.UsbDevice(kUsbPort, "0781", "5567");
    tree.Disk(kUsbDisk, QStringLiteral("sdb"), true);
    // Thirty formatted partitions on one stick, with serials 0000-0001 up to 0000-0030 (decimal i
    // padded to four digits).
    for (int i = 1; i <= 30; ++i) {
        tree.Partition(QStringLiteral("sdb"), QStringLiteral("sdb%1").arg(i));
        tree.Volume(QStringLiteral("0000-%1").arg(i, 4, 10, QLatin1Char('0')),
                    QStringLiteral("sdb%1").arg(i));
    }
    CDeviceAnswers answers;
    answers.SetSystemRoot(tree.Root());
    const QList<Drive> drives = answers.RemovableDrives();
    // Only the first 26 in partition order are kept, sdb1 through sdb26; sdb27 to sdb30 are
    // dropped.
    ASSERT_EQ(drives.size(), 26);
    EXPECT_EQ(drives.first().device, QStringLiteral("sdb1"));
    EXPECT_EQ(drives.last().device, QStringLiteral("sdb26"));
}

TEST(DeviceAnswers, VolumeSerialOfFilesystemIdentifiers)
{
    // The serial comes from the identifier's hex digits, and lower case is accepted. A dashed
    // 8-digit form is read as one unsigned 32-bit value, a 16-digit form by its low 32 bits, and
    // the UUID by its first eight digits. Input that is empty, too short, of the wrong length or
    // not hex, such as DEAD-BEEG, gives an empty string rather than a number.
    const std::pair<const char*, const char*> cases[] = {
        {"DEAD-BEEF", "3735928559"},                            // FAT, exFAT
        {"dead-beef", "3735928559"},                            //
        {"FFFF-FFFF", "4294967295"},                            // unsigned, not -1
        {"0000-0000", "0"},                                     //
        {"0123456789ABCDEF", "2309737967"},                     // NTFS
        {"3e6be9de-8139-4a4e-9106-a43f08d823a6", "1047259614"}, // ext4, btrfs, xfs
        {"", ""},
        {"ABC", ""},
        {"DEAD-BEEG", ""},
        {"0123456789ABC", ""},
    };
    for (const auto& [uuid, serial] : cases)
        EXPECT_EQ(CDeviceAnswers::VolumeSerial(QLatin1String(uuid)), QLatin1String(serial)) << uuid;
}

TEST(DeviceAnswers, MacValueFromTheAdapters)
{
    struct SCase
    {
        const char* name;
        QList<Adapter> adapters;
        const char* mac;
    };
    // Addresses are joined in the order given, each followed by a comma. An adapter flagged as
    // loopback is left out whatever its address, and empty addresses and the four-group
    // 00:00:00:00 add nothing.
    const SCase cases[] = {
        {"none", {}, ""},
        {"only the loopback", {{"00:00:00:00:00:00", true}}, ""},
        {"two adapters in the system's order",
         {{"00:00:00:00:00:00", true}, {"52:54:00:12:34:56", false}, {"0A:1B:2C:3D:4E:5F", false}},
         "52:54:00:12:34:56,0A:1B:2C:3D:4E:5F,"},
        {"adapters without a hardware address add no empty entry",
         {{"", false}, {"0A:1B:2C:3D:4E:5F", false}, {"00:00:00:00", false}, {"", false}},
         "0A:1B:2C:3D:4E:5F,"},
        {"a loopback with an address is still the loopback", {{"02:00:00:00:00:01", true}}, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The static form and the instance form with an adapter source must agree on every case.
        EXPECT_EQ(CDeviceAnswers::MacText(c.adapters), QString::fromLatin1(c.mac));
        CDeviceAnswers answers;
        // The source is called when MacText runs, inside this iteration, while c is still alive.
        answers.SetAdapterSource([&c] { return c.adapters; });
        EXPECT_EQ(answers.MacText(), QString::fromLatin1(c.mac));
    }
}

TEST(DeviceAnswers, CardValueFromTheKeyAndTheTypedAnswers)
{
    // A card key fixes both entries, so CardQuestion must never ask for a random one; this draw
    // fails the test if it is called.
    const auto noDraw = [](int, int) -> int {
        ADD_FAILURE() << "a card key names its entries";
        return 0;
    };
    struct SCase
    {
        const char* cardKey;
        const char* first;
        const char* second;
        const char* card;
    };
    // CardValue writes each entry with its answer as entry:answer and joins the two with a comma.
    // An answer is read from its leading digits after any leading space and padded to two digits:
    // "7" gives 07, "1a" gives 01, " 5" gives 05, and "ab" or an empty answer gives 00. Two-digit
    // answers such as 99 are kept as they are.
    const SCase cases[] = {
        {"03:17", "42", "7", "03:42,17:07"}, // a one-digit answer gets its leading zero
        {"03:17", "07", "99", "03:07,17:99"}, {"03:17", "ab", "", "03:00,17:00"}, // no numbers
        {"03:17", "1a", " 5", "03:01,17:05"}, {"25:01", "00", "00", "25:00,01:00"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.cardKey + std::string(" ") + c.first + "/" + c.second);
        const CDeviceAnswers::SCardQuestion question =
            CDeviceAnswers::CardQuestion(QLatin1String(c.cardKey), noDraw);
        // The first entry is the key's first two characters and the second its last two, so
        // "25:01" asks for 25 and then 01.
        EXPECT_EQ(question.first, QString::fromLatin1(c.cardKey).left(2));
        EXPECT_EQ(question.second, QString::fromLatin1(c.cardKey).right(2));
        EXPECT_EQ(CDeviceAnswers::CardValue(question, QLatin1String(c.first), QLatin1String(c.second)),
                  QLatin1String(c.card));
    }
}

TEST(DeviceAnswers, EmptyCardKeyAsksForTwoRandomEntries)
{
    QList<std::pair<int, int>> bounds;
    QList<int> drawn{4, 23};
    // Records each pair of bounds it is asked for and returns the next prepared number, 4 and then
    // 23.
    const auto draw = [&](int lowest, int highest) {
        bounds.append({lowest, highest});
        return drawn.takeFirst();
    };
    const CDeviceAnswers::SCardQuestion question = CDeviceAnswers::CardQuestion(QString(), draw);
    EXPECT_EQ(question.first, QStringLiteral("04"));
    EXPECT_EQ(question.second, QStringLiteral("23"));
    // Both draws ask for a number from 1 to 25, and the results are padded to two digits, 04 and
    // 23.
    EXPECT_EQ(bounds, (QList<std::pair<int, int>>{{1, 25}, {1, 25}}));
    // The answer 61 is kept as is: only the entries, not the answers, are held to the card's
    // range.
    EXPECT_EQ(CDeviceAnswers::CardValue(question, QStringLiteral("5"), QStringLiteral("61")),
              QStringLiteral("04:05,23:61"));

    // The system's generator stays within the card.
    const QRegularExpression entry(QStringLiteral("^(0[1-9]|1[0-9]|2[0-5])$"));
    const CDeviceAnswers::Draw system = CDeviceAnswers::SystemDraw();
    // Two hundred questions from the system generator; every entry must lie between 01 and 25 and
    // carry its leading zero.
    for (int i = 0; i < 200; ++i) {
        const CDeviceAnswers::SCardQuestion random = CDeviceAnswers::CardQuestion(QString(), system);
        ASSERT_TRUE(entry.match(random.first).hasMatch()) << random.first.toStdString();
        ASSERT_TRUE(entry.match(random.second).hasMatch()) << random.second.toStdString();
    }
}

} // namespace

/*
 * Tests how CImageFolders maps a category number and a file name to a path below
 * "<root>/image/<folder>/". For file-type icons, a missing file is replaced by a default one. The
 * last test checks that the images the login and status views ask for exist in the shipped data
 * directory.
 */
#include "resources/CImageFolders.h"

#include "support/TestDirs.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageFolders, CategoryFolders)
{
    // The root need not exist: these categories return their path whether or not the file is
    // there.
    const CImageFolders images(QStringLiteral("/opt/orb"));
    struct Row
    {
        int category;
        const char* path;
    };
    // Numbers with no folder give an empty path. These are the gap at 8, and values below 1,
    // between 18 and 99, and above 100, including -1.
    const Row rows[] = {
        {1, "/opt/orb/image/chatview/a.png"},
        {2, "/opt/orb/image/splitterview/a.png"},
        {3, "/opt/orb/image/status/a.png"},
        {4, "/opt/orb/image/chatmenubutton/a.png"},
        {5, "/opt/orb/image/tabwindows/a.png"},
        {6, "/opt/orb/image/tabmenu/a.png"},
        {7, "/opt/orb/image/searchedit/a.png"},
        {9, "/opt/orb/image/listtalkbox/a.png"},
        {10, "/opt/orb/image/login_view/a.png"},
        {11, "/opt/orb/image/titlebar/a.png"},
        {12, "/opt/orb/image/control/a.png"},
        {13, "/opt/orb/image/wisper/a.png"},
        {14, "/opt/orb/image/tabmain/a.png"},
        {15, "/opt/orb/image/captureview/a.png"},
        {17, "/opt/orb/image/voice_noti/a.png"},
        {100, "/opt/orb/image/groupware/a.png"},
        {8, ""},
        {0, ""},
        {18, ""},
        {99, ""},
        {101, ""},
        {-1, ""},
    };
    // Labels any failure with the category number.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.category);
        EXPECT_EQ(images.Path(row.category, QStringLiteral("a.png")), QString::fromUtf8(row.path));
    }
}

TEST(ImageFolders, MissingFileTypeIconFallsBackToDefault)
{
    TestDir dir;
    // Only pdf.png exists. Neither xyz.png nor default_file.png is written, so the fallback path
    // is returned without checking that the default file exists.
    dir.Write(QStringLiteral("image/ext/pdf.png"), "png");
    const CImageFolders images(dir.Path());
    EXPECT_EQ(images.Path(CImageFolders::FileTypes, QStringLiteral("pdf.png")),
              dir.Path("image/ext/pdf.png"));
    EXPECT_EQ(images.Path(CImageFolders::FileTypes, QStringLiteral("xyz.png")),
              dir.Path("image/ext/default_file.png"));
    // Other categories never substitute.
    EXPECT_EQ(images.Path(CImageFolders::Status, QStringLiteral("xyz.png")),
              dir.Path("image/status/xyz.png"));
}

TEST(ImageFolders, ShippedImagesExistForLoginAndStatus)
{
    // ORB_DATA_DIR is set at build time and names the shipped data directory.
    const CImageFolders images(QStringLiteral(ORB_DATA_DIR));
    const char* files[] = {"ONLINE_L.png",  "IDLE_L.png",   "BUSY_L.png",       "MEETING_L.png",
                           "MEAL_L.png",    "PHONE_L.png",  "OUT_L.png",        "PCOFF_L.png",
                           "LOGOUT_S.png",  "ONLINE_S.png", "IDLE_S.png",       "BUSY_S.png",
                           "MEETING_S.png", "MEAL_S.png",   "PHONE_S.png",      "OUT_S.png",
                           "PCOFF_S.png",   "MOBILE_S.png", "holiday_s.png",    "favorites.png",
                           "folder-1.png",  "folder-2.png", "userfolder-1.png", "userfolder-2.png"};
    // The file name streamed after the check names the missing image.
    for (const char* file : files)
        EXPECT_TRUE(QFileInfo::exists(images.Path(CImageFolders::Status, QString::fromLatin1(file)))) << file;
    const char* login[] = {"rogo.png", "login button.png", "login button(put).png", "login button(in).png"};
    for (const char* file : login)
        EXPECT_TRUE(QFileInfo::exists(images.Path(CImageFolders::LoginView, QString::fromLatin1(file))))
            << file;
    // The login view needs load-1.png through load-10.png.
    for (int frame = 1; frame <= 10; ++frame)
        EXPECT_TRUE(QFileInfo::exists(
            images.Path(CImageFolders::LoginView, QStringLiteral("load-%1.png").arg(frame))));
}

} // namespace

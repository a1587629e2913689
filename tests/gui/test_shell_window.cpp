/*
 * Builds main data with its language setting at 2 and a Korean locale, shows a shell window over
 * it, then checks for a picture label and a text label holding the chosen language's LOGIN text.
 */
#include "app/CMainData.h"
#include "ui/CShellWindow.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

TEST(ShellWindow, ShowsLogoAndTextsOfTheChosenLanguage)
{
    CMainData data;
    data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
    data.m_setting.m_nLanguage = 2;
    data.ChooseLanguage(QLocale(QStringLiteral("ko_KR")));
    CShellWindow window(data);
    window.show();

    bool logo = false;
    QStringList texts;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            logo = true;
        else
            texts << label->text();
    }
    EXPECT_TRUE(logo);
    EXPECT_TRUE(texts.contains(data.Text(QStringLiteral("LOGIN"))));
    // Without this check, an empty text would also match an empty label.
    EXPECT_FALSE(data.Text(QStringLiteral("LOGIN")).isEmpty());
}

} // namespace

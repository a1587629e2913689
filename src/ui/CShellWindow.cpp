/*
 * Builds a fixed 320 by 480 window that stacks a centred logo from the login-view image folder
 * above four centred labels, whose texts CMainData looks up by key in the order the loop lists
 * them.
 */
#include "CShellWindow.h"

#include "app/CMainData.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

CShellWindow::CShellWindow(const CMainData& data, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Orbelin Talk"));
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(data.ImagePath(CImageFolders::LoginView, QStringLiteral("rogo.png"))));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    for (const char* key : {"INPUTID", "INPUTPASSWORD", "INPUTDOMAIN", "LOGIN"}) {
        auto* label = new QLabel(data.Text(QString::fromLatin1(key)), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    setFixedSize(320, 480);
}

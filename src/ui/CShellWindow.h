#pragma once

#include <QWidget>

class CMainData;

// The program's first window: the logo and the sign-in texts of the chosen language.
class CShellWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CShellWindow(const CMainData& data, QWidget* parent = nullptr);
};

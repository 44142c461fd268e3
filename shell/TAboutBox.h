#pragma once

#include <QDialog>

class QPushButton;

inline constexpr const char* kWebAddress = "https://scoffler.example.org";

// The About window: picture, title, version, maker and web address; "OK" hides it.
class TAboutBox final : public QDialog {
public:
    TAboutBox();

    void Button1Click();

    QPushButton* Button1;
};

#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QUrl;

inline constexpr const char* kNoBrowser = "No web browser could be started for %s";

// The About window: picture, title, version, maker and web address; "OK" hides it.
class TAboutBox final : public QDialog {
public:
    TAboutBox();

    void Button1Click();
    // Opens the web address in the desktop's browser; raises Error kNoBrowser when none starts.
    void openLink(const QString& link);

    // What opens a link; the desktop's own handler unless a test sets another.
    using UrlOpener = std::function<bool(const QUrl&)>;
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    QPushButton* Button1;
    QLabel* Label3; // the maker's line

private:
    UrlOpener m_openUrl;
};

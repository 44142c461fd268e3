#pragma once

#include <QDialog>
#include <QRect>
#include <functional>

class QFrame;
struct Screen;
class QLabel;
class QPushButton;
class QUrl;

inline constexpr const char* kNoBrowser = "No web browser could be started for %s";

// The About window: picture, title, version, maker and web address; "OK" hides it.
class TAboutBox final : public QDialog {
public:
    // Centred on `screen`'s monitor at each showing; null: the one under the mouse pointer.
    explicit TAboutBox(const Screen* screen = nullptr);

    void Button1Click();
    // Opens the web address in the desktop's browser; raises Error kNoBrowser when none starts.
    void openLink(const QString& link);

    // What opens a link; the desktop's own handler unless a test sets another.
    using UrlOpener = std::function<bool(const QUrl&)>;
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    QPushButton* Button1;
    QLabel* Label3; // the maker's line

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The designed layout, or a tighter one when the box and its title bar would not fit the
    // screen's free height (a small screen at a large scale).
    void fitToScreen();
    QRect monitor() const;
    void layOut(bool compact);

    UrlOpener m_openUrl;
    const Screen* m_screen;
    QFrame* m_panel;
    QLabel* m_picture;
    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_maker;
    QLabel* m_visit;
    int m_lineWidth = 0;
};

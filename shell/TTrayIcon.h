#pragma once

#include "shell/TrayHost.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMenu;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent = std::function<void(QObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// One icon with a tooltip in the notification area, whose mouse messages become events and a
// pop-up menu. Events are called with the component as sender, only when assigned.
class TTrayIcon final : public QObject {
public:
    static constexpr int kMaxToolTip = 62;

    explicit TTrayIcon(QObject* owner = nullptr, std::unique_ptr<TrayHost> host = makeSystemTrayHost());
    // Removes the icon when it is in the notification area.
    ~TTrayIcon() override;

    // Whether the icon is in the notification area; a change adds or removes it once.
    bool Active() const { return m_active; }
    void setActive(bool active);
    // Kept for the designer's sake; it has no effect on a running program.
    bool ShowDesigning() const { return m_showDesigning; }
    void setShowDesigning(bool) {}
    const QIcon& Icon() const { return m_icon; }
    void setIcon(const QIcon& icon);
    // Stored as its first 62 characters.
    const QString& ToolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // After the menu has closed, with the cursor position the menu opened at.
    TMouseEvent OnRightClick;

    // Not owned; shown with its right edge at the cursor on a right-button release.
    QMenu* PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu* menu);

    // The host's mouse messages arrive here.
    void TrayWindowProc(TrayMessage message);

private:
    bool AddIcon();
    void ModifyIcon();
    void DeleteIcon();
    void PopupAtCursor();

    std::unique_ptr<TrayHost> m_host;
    bool m_active = false;
    bool m_showDesigning = false;
    QIcon m_icon;
    QString m_toolTip;
    QPointer<QMenu> m_popupMenu;
};

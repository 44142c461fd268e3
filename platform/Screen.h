#pragma once

#include <QSize>

// The size of the primary screen in pixels, as windows are placed on it. Tests fix it.
struct Screen {
    virtual ~Screen() = default;
    virtual QSize size() const = 0;
};

// The primary screen of the running application; 0 x 0 when there is none.
class PrimaryScreen final : public Screen {
public:
    QSize size() const override;
};

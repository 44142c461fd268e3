#pragma once

#include <functional>
#include <memory>

class TForm1;
class TForm2;
class TAboutBox;
class TPagesDlg;
class TForm4;
class TPasswordDlg1;
class TOKBottomDlg;
class TPasswordDlg2;

// A window made the first time it is asked for and kept for the rest of the run, so that a window
// nobody opens costs neither memory nor start-up time. Reads as a pointer to it: null when making
// it failed (the error has been shown then, once; the window stays missing).
template <class T> class WindowSlot final {
public:
    using Maker = std::function<std::unique_ptr<T>()>;

    void setMaker(Maker make) { m_make = std::move(make); }

    T* get() const
    {
        if (!m_tried && m_make) {
            m_tried = true;
            m_window = m_make();
        }
        return m_window.get();
    }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    // Whether the window exists, without making it.
    bool made() const { return m_window != nullptr; }
    void reset() { m_window.reset(); }

private:
    Maker m_make;
    mutable std::unique_ptr<T> m_window;
    mutable bool m_tried = false;
};

// The program's windows. The main window is made at start-up, the others when first asked for,
// in any order, and kept for the whole run. The handlers that would show a window that could not
// be made do nothing.
struct Forms {
    TForm1* Form1 = nullptr;
    WindowSlot<TForm2> Form2;
    WindowSlot<TAboutBox> AboutBox;
    WindowSlot<TPagesDlg> PagesDlg;
    WindowSlot<TForm4> Form4;
    WindowSlot<TPasswordDlg1> PasswordDlg1;
    WindowSlot<TOKBottomDlg> OKBottomDlg;
    WindowSlot<TPasswordDlg2> PasswordDlg2;
};

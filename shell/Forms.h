#pragma once

class TForm1;
class TForm2;
class TAboutBox;
class TPagesDlg;
class TForm4;
class TPasswordDlg1;
class TOKBottomDlg;
class TPasswordDlg2;

// The program's windows, each created once at start-up in this order and kept for the whole
// run. A window whose creation failed stays null; the handlers that would show it do nothing.
struct Forms {
    TForm1* Form1 = nullptr;
    TForm2* Form2 = nullptr;
    TAboutBox* AboutBox = nullptr;
    TPagesDlg* PagesDlg = nullptr;
    TForm4* Form4 = nullptr;
    TPasswordDlg1* PasswordDlg1 = nullptr;
    TOKBottomDlg* OKBottomDlg = nullptr;
    TPasswordDlg2* PasswordDlg2 = nullptr;
};

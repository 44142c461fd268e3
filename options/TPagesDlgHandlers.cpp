// The handlers that move values between the Options window, the settings file, the word lists,
// the composer and the pop-up timer.
#include "options/TPagesDlg.h"

#include "engine/Composer.h"
#include "engine/EngineErrors.h"
#include "engine/SettingKeys.h"
#include "engine/SettingsFile.h"
#include "engine/WordFiles.h"
#include "engine/WordList.h"
#include "lock/LockSettings.h"
#include "mail/SendMailDialog.h"
#include "options/ArchiveModel.h"
#include "options/ArchivePage.h"
#include "options/EditPage.h"
#include "options/InsultPage.h"
#include "options/ListUpkeep.h"
#include "options/MailPage.h"
#include "options/OptionsPage.h"
#include "options/RadioGroup.h"
#include "platform/Convert.h"
#include "platform/Text.h"
#include "platform/Timer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <filesystem>

namespace {

// The stored count picks its item; any other count is the custom one.
int generateItem(int count)
{
    // The numbers returned are item positions in RadioGroup6, counted from 0, so they must follow
    // the order of its items. A stored 50 selects item 2; a stored 75, or 0, falls through to the
    // custom item.
    switch (count) {
    case 5:
        return 0;
    case 10:
        return 1;
    case 50:
        return 2;
    case 100:
        return 3;
    case 500:
        return 4;
    default:
        return OptionsPage::kCustomItem;
    }
}

} // namespace

void TPagesDlg::FormCreate(QObject*)
{
    // The category box starts on "Gender"; its change handler runs only when that changes.
    m_edit->ComboBox1->setCurrentIndex(0);
    m_edit->showFiles(kMaleList, kFemaleList);

    const SettingsFile settings(kSettingsFileNameInLowerCase, m_composer.settingsFolder());
    const int lock = settings.ReadNumber(kLockSection, kLockStateKey, kLockOff);
    // Both states are compared explicitly, so a stored number that is neither of them leaves
    // CheckBox2 as it was.
    if (lock == kLockOn)
        CheckBox2->setChecked(true);
    else if (lock == kLockOff)
        CheckBox2->setChecked(false);
}

void TPagesDlg::FormShow(QObject*)
{
    {
        SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
        m_insult->RadioGroup3->setItemIndex(settings.ReadNumber(kConfigSection, kWeightKey, kDefaultWeight));
        m_insult->RadioGroup4->setItemIndex(settings.ReadNumber(kConfigSection, kLooksKey, kDefaultLooks));
        m_insult->RadioGroup2->setItemIndex(
            settings.ReadNumber(kConfigSection, kIntelligenceKey, kDefaultIntelligence));
        m_insult->RadioGroup1->setItemIndex(settings.ReadNumber(kConfigSection, kGenderKey, kDefaultGender));
        m_insult->RadioGroup5->setItemIndex(settings.ReadNumber(kConfigSection, kSubjectKey, kDefaultSubject));
        m_insult->Edit1->setText(toQString(settings.ReadText(kConfigSection, kSubjectOptionKey, kWindowSubjectOption)));
        m_options->RadioGroup6->setItemIndex(
            generateItem(settings.ReadNumber(kConfigSection, kGenerateKey, kDefaultGenerate)));
        // The custom field always shows the stored count, also one of the fixed ones.
        m_options->Edit3->setText(toQString(settings.ReadText(kConfigSection, kGenerateKey, kDefaultGenerateText)));
        m_options->Edit4->setText(toQString(settings.ReadText(kMailSection, kServerKey, kDefaultMailField)));
        m_options->Edit5->setText(toQString(settings.ReadText(kMailSection, kNameKey, kDefaultMailField)));
        m_options->Edit6->setText(toQString(settings.ReadText(kMailSection, kEmailKey, kDefaultMailField)));
        // A first opening thus writes every choice with its default; later ones write nothing
        // unless the file held other values.
        SettingsBatch batch(settings);
        saveChoices(settings);
        batch.commit();
    }
    m_archive->loadArchive();
    showMailInsults();
    loadAddresses();
    if (m_archive->count() > 0)
        m_archive->setCurrentRow(0);
}

void TPagesDlg::Button1Click(QObject*)
{
    {
        SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
        SettingsBatch batch(settings);
        saveChoices(settings);
        // The composer reads the subject from the file.
        batch.commit();
        refreshComposer(settings);
    }
    m_insult->Label1->setText(toQString(m_composer.InsultString()));
}

// Like the next two handlers, stores its field as soon as it is left, because saveChoices does not
// cover the mail fields.
void TPagesDlg::Edit4Exit(QObject*)
{
    writeMailField(kServerKey, *m_options->Edit4);
}

void TPagesDlg::Edit5Exit(QObject*)
{
    writeMailField(kNameKey, *m_options->Edit5);
}

void TPagesDlg::Edit6Exit(QObject*)
{
    writeMailField(kEmailKey, *m_options->Edit6);
}

void TPagesDlg::PageControl1Change(QObject*)
{
    loadArchiveLists();
    m_edit->saveMemos();
    SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
    SettingsBatch batch(settings);
    saveChoices(settings);
    switchPopups(settings);
    batch.commit();
    refreshComposer(settings);
}

void TPagesDlg::OKBtnClick(QObject*)
{
    {
        SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
        SettingsBatch batch(settings);
        saveChoices(settings);
        switchPopups(settings);
        batch.commit();
        if (!m_edit->saveMemos())
            return; // the user kept the window open to settle a list changed on disk
        m_composer.loadTraitLists();
        VerifyLists();
        m_composer.readTraitValues(settings);
        // The memos show the lists as cleaned.
        m_edit->reloadMemos();
    }
    SendMailDialog1.ListTo.clear();
    saveAddresses();
    if (m_options->CheckBox1->isChecked()) {
        // The interval is not stored: it lives in the field for this run.
        m_popupTimer.setInterval(int64_t{StrToInt(fromQString(m_options->Edit2->text()))} * 1000);
        m_popupTimer.setEnabled(true);
    } else {
        m_popupTimer.setEnabled(false);
    }
    hide();
}

// Drops what is only on screen, which FormShow replaces at the next opening. Values already
// written by Button1Click, a page change or the mail fields' exit handlers remain.
void TPagesDlg::CancelBtnClick(QObject*)
{
    hide();
}

void TPagesDlg::VerifyLists()
{
    verifyWordLists(m_composer);
}

// The group numbers do not follow the traits in order: RadioGroup4 is looks and RadioGroup3 is
// weight. FormShow uses the same pairing, so change both together.
void TPagesDlg::saveChoices(SettingsFile& settings) const
{
    settings.WriteNumber(kConfigSection, kGenderKey, m_insult->RadioGroup1->ItemIndex());
    settings.WriteNumber(kConfigSection, kIntelligenceKey, m_insult->RadioGroup2->ItemIndex());
    settings.WriteNumber(kConfigSection, kLooksKey, m_insult->RadioGroup4->ItemIndex());
    settings.WriteNumber(kConfigSection, kWeightKey, m_insult->RadioGroup3->ItemIndex());
    settings.WriteNumber(kConfigSection, kSubjectKey, m_insult->RadioGroup5->ItemIndex());
    // Stores the count itself, not the item's position, which is why FormShow needs generateItem
    // to find the item again.
    settings.WriteNumber(kConfigSection, kGenerateKey, NumGenerate());
    settings.WriteText(kConfigSection, kSubjectOptionKey, fromQString(m_insult->Edit1->text()));
}

// Callers save the choices first, or the composer would get the previous ones. OKBtnClick makes
// these two calls itself because VerifyLists has to run between them.
void TPagesDlg::refreshComposer(SettingsFile& settings)
{
    m_composer.loadTraitLists();
    m_composer.readTraitValues(settings);
}

// Leaves the interval alone, so pop-ups switched on by a page change run at the interval the timer
// already has.
void TPagesDlg::switchPopups(SettingsFile& settings)
{
    const bool on = m_options->CheckBox1->isChecked();
    settings.WriteNumber(kConfigSection, kPopupsKey, on ? kPopupsOn : kPopupsOff);
    m_popupTimer.setEnabled(on);
}

void TPagesDlg::loadArchiveLists()
{
    showMailInsults();
    m_archive->loadArchive();
}

void TPagesDlg::showMailInsults()
{
    QComboBox& list = *m_mail->ComboBox2;
    const QString typed = list.currentText();
    {
        // New rows would make the box pick one; it keeps what the user typed or picked instead.
        const QSignalBlocker quiet(list);
        m_mailInsults->refresh();
        list.setCurrentIndex(-1);
        list.setEditText(typed);
    }
    fitInsultList();
}

void TPagesDlg::fitInsultList()
{
    // The list opens as wide as its longest entry, so no insult is cut, but never wider than the
    // screen the box is on. The longest line by its bytes stands for all, and the last, whose
    // line end may not be there yet.
    QComboBox& list = *m_mail->ComboBox2;
    QAbstractItemView& view = *list.view();
    int widest = 0;
    for (const int row : {m_mailInsults->longestRow(), m_mailInsults->rowCount() - 1})
        if (row >= 0)
            widest = std::max(widest, view.fontMetrics().horizontalAdvance(m_mailInsults->lineText(row)));
    const int chrome = 2 * view.frameWidth() + view.verticalScrollBar()->sizeHint().width() +
                       2 * view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 8;
    int width = widest + chrome;
    if (const QScreen* screen = list.screen())
        width = std::min(width, screen->availableGeometry().width() - 16);
    view.setMinimumWidth(width);
}

void TPagesDlg::loadAddresses()
{
    const std::string path = m_composer.wordFolder() + kAddressFileName;
    // No history yet (nothing sent and confirmed) is an empty history, not an error.
    std::error_code error;
    // With an error code, exists() returns false instead of throwing when the path cannot be
    // examined, so that case shows an empty history too.
    if (!std::filesystem::exists(path, error)) {
        m_mail->showAddresses({});
        return;
    }
    WordList addresses;
    addresses.load(path);
    m_mail->showAddresses(addresses.entries());
}

void TPagesDlg::saveAddresses() const
{
    const std::string path = m_composer.wordFolder() + kAddressFileName;
    WordList addresses;
    addresses.entries() = m_mail->addresses();
    // A history as it stands on disk is not saved again; none yet is an empty one. One that
    // cannot be read is saved, and the save says why it fails.
    bool unchanged = false;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        unchanged = addresses.entries().empty();
    } else {
        try {
            WordList stored;
            stored.load(path);
            unchanged = stored.entries() == addresses.entries();
        } catch (const EFOpenError&) {
        }
    }
    if (!unchanged)
        addresses.save(path);
}

// The key must be one that FormShow reads back from kMailSection.
void TPagesDlg::writeMailField(const char* key, const QLineEdit& field)
{
    SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
    settings.WriteText(kMailSection, key, fromQString(field.text()));
}

#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

// The parts the status window can show.
enum class SendMailDialogObjects : uint8_t { StatusText, StatusBar, ByteCounter, CancelButton };

// A set of SendMailDialogObjects in one byte: bit 0 StatusText, bit 1 StatusBar, bit 2 ByteCounter,
// bit 3 CancelButton.
class TSendMailDialogOptions final {
public:
    constexpr TSendMailDialogOptions() = default;
    constexpr TSendMailDialogOptions(std::initializer_list<SendMailDialogObjects> objects)
    {
        for (auto object : objects)
            m_bits |= bit(object);
    }
    static constexpr TSendMailDialogOptions all()
    {
        return {SendMailDialogObjects::StatusText, SendMailDialogObjects::StatusBar, SendMailDialogObjects::ByteCounter,
                SendMailDialogObjects::CancelButton};
    }
    static constexpr TSendMailDialogOptions fromBits(uint8_t bits)
    {
        TSendMailDialogOptions options;
        options.m_bits = bits & 0x0F;
        return options;
    }

    constexpr bool contains(SendMailDialogObjects object) const { return (m_bits & bit(object)) != 0; }
    constexpr uint8_t bits() const { return m_bits; }
    constexpr bool operator==(const TSendMailDialogOptions&) const = default;

private:
    static constexpr uint8_t bit(SendMailDialogObjects object) { return uint8_t(1u << uint8_t(object)); }
    uint8_t m_bits = 0;
};

// A text's extent in the window's font, in pixels.
struct TextExtent {
    int width = 0;
    int height = 0;
};

// The measured texts the layout works from.
struct TsmdlgMeasures {
    // The four status-line samples, in language-line order 0 to 3 (see statusSampleTexts).
    TextExtent connecting, connected, recipient, sending;
    TextExtent counter; // "99999999"
    TextExtent cancel;  // the cancel button's caption
};

struct PartBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
};

// Where every part of the status window goes, and the window's client size.
struct TsmdlgPlacement {
    PartBox status, bar, counter, cancel;
    int clientWidth = 0;
    int clientHeight = 0;
};

// The texts measured for the status line, each a language line with a sample of the widest text
// it will show: line 0 with a host name, line 1 with a dotted address, line 2 with a long mail
// address, line 3 with a byte count.
std::array<std::string, 4> statusSampleTexts(const std::string& connecting, const std::string& connected,
                                             const std::string& recipient, const std::string& sending);

// Lays the window out top to bottom (status line, bar, a row with counter and button) with 3-pixel
// gaps, the status line as wide as the window and the bar centred. Boxes of hidden parts keep only
// what the rows above decide for them (left and width of the status line, left of the bar).
TsmdlgPlacement layOutTsmdlg(TSendMailDialogOptions options, int barWidth, int barHeight,
                             const TsmdlgMeasures& measures);

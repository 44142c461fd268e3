/*
 * Computes the status window's geometry as plain numbers, without touching a widget. The sample
 * texts are meant to be measured by the caller, whose results come back as the measures for the
 * layout. The layout walks down the parts with a running height h and a smallest sufficient width
 * w; the status line's width and the bar's left edge are set last, because any row may still widen
 * the window.
 */
#include "mail/TsmdlgLayout.h"

#include <algorithm>

std::array<std::string, 4> statusSampleTexts(const std::string& connecting, const std::string& connected,
                                             const std::string& recipient, const std::string& sending)
{
    return {connecting + " smtp.mailhost.co.uk", connected + " 255.255.255.255 ",
            recipient + " Wow!Wow!Wow!Wow!Wow!@mx.sample.org", sending + " dddddddd.ddd"};
}

TsmdlgPlacement layOutTsmdlg(TSendMailDialogOptions options, int barWidth, int barHeight,
                             const TsmdlgMeasures& measures)
{
    using enum SendMailDialogObjects;
    TsmdlgPlacement p;
    int h = 3;
    int w = 3;

    if (options.contains(StatusText)) {
        const int widest = std::max(
            {measures.connecting.width, measures.connected.width, measures.recipient.width, measures.sending.width});
        p.status = {0, h, widest + 6, measures.sending.height + 6, true};
        h += p.status.height;
        w = p.status.width + 6;
    }

    p.bar.width = barWidth;
    p.bar.height = barHeight;
    if (options.contains(StatusBar)) {
        p.bar.top = h;
        p.bar.visible = true;
        h += barHeight + 3;
        w = std::max(w, barWidth + 6);
    }

    const bool withCounter = options.contains(ByteCounter);
    const bool withButton = options.contains(CancelButton);
    if (withCounter) {
        p.counter = {3, h + 3, measures.counter.width + 6, measures.counter.height, true};
        // With a button in the same row, the button's height alone moves h on; adding both would
        // count the row twice.
        if (!withButton)
            h += measures.counter.height + 6;
    }
    if (withButton) {
        p.cancel.width = measures.cancel.width + 16;
        p.cancel.height = measures.cancel.height + 10;
        p.cancel.top = withCounter ? p.counter.top : h + 3;
        p.cancel.visible = true;
        h += p.cancel.height + 3;
    }

    if (withCounter && withButton) {
        // The 12 is 3 at each edge and 6 between. A counter of 70 and a button of 66 need 148: the
        // counter ends at 73 and the button starts at 148 - 66 - 3 = 79.
        w = std::max(w, p.cancel.width + p.counter.width + 12);
        p.cancel.left = w - p.cancel.width - 3;
    } else if (withCounter) {
        w = std::max(w, p.counter.width + 6);
        p.counter.left = (w - p.counter.width) / 2;
    } else if (withButton) {
        w = std::max(w, p.cancel.width + 6);
        p.cancel.left = (w - p.cancel.width) / 2;
    }

    p.status.width = w;
    p.bar.left = (w - barWidth) / 2;
    h += 3;
    p.clientWidth = w;
    p.clientHeight = h;
    return p;
}

/*
 * Shows a MessageBoxA call as a QMessageBox whose buttons, Escape answer and icon come from the
 * flag bits, parented to the owner's top-level window. A nested modal loop runs until a button,
 * the close box or a forced end answers it. The loop frame carries the box and its call, so tests
 * can find the box and act on it.
 */
#include "platform/ui/messagebox_presenter.h"

#include "platform/ui/modal_loop.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace vdplat::ui {

namespace {
// Button layouts Windows offers (the low four bits of the flags).
constexpr UINT kAbortRetryIgnore = 2;
constexpr UINT kYesNoCancel = 3;
constexpr UINT kRetryCancel = 5;

// A Qt button and the Windows answer it returns.
struct Choice {
    QMessageBox::StandardButton button;
    int answer;
};

// Gives the buttons in display order and sets `escapeAnswer` through the reference; every layout
// lists its escape answer among its buttons, and any unknown layout value, MB_OK's 0 included,
// gets a lone OK.
std::vector<Choice> ChoicesFor(UINT type, int &escapeAnswer)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        escapeAnswer = IDCANCEL;
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case kAbortRetryIgnore:
        escapeAnswer = IDABORT;
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case kYesNoCancel:
        escapeAnswer = IDCANCEL;
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        // Esc and the close box answer No, the answer that changes nothing.
        escapeAnswer = IDNO;
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case kRetryCancel:
        escapeAnswer = IDCANCEL;
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        escapeAnswer = IDOK;
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconFor(UINT type)
{
    // Only the icon bits are read; an unmatched value shows no icon.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Climbs to the top-level Window, so an owned box blocks that whole window; a handle that finds no
// Window gives no owner, and the box is then non-modal.
QWidget *OwnerWidget(HWND owner)
{
    Window *window = owner != nullptr ? FromHandleQuiet(owner) : nullptr;
    while (window != nullptr && window->parent() != nullptr)
        window = window->parent();
    return window != nullptr ? window->widget() : nullptr;
}
}  // namespace

int PresentMessageBox(const MessageBoxCall &call)
{
    QWidget *owner = OwnerWidget(call.owner);
    QMessageBox box(owner);
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
    box.setWindowTitle(DisplayText(call.caption));
    // Plain text, so text that looks like markup is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(call.text, TextLines::Multi));
    box.setIcon(IconFor(call.type));

    int escapeAnswer = IDOK;
    std::vector<std::pair<QAbstractButton *, int>> buttons;
    for (const Choice &choice : ChoicesFor(call.type, escapeAnswer)) {
        QAbstractButton *button = box.addButton(choice.button);
        buttons.emplace_back(button, choice.answer);
        if (choice.answer == escapeAnswer)
            box.setEscapeButton(button);
    }
    // The first button (Ok, Abort, Yes or Retry) is the default; the cast holds because addButton
    // with a standard button makes a QPushButton.
    if (!buttons.empty())
        box.setDefaultButton(static_cast<QPushButton *>(buttons.front().first));

    bool answered = false;
    // Starting at the escape answer means a close box, Esc or forced end, which click no listed
    // button, returns it.
    int answer = escapeAnswer;
    LoopFrame frame;
    frame.box = &box;
    frame.boxCall = &call;
    // The lambdas capture locals by reference; they outlive nothing here, as the box and frame die
    // on return. WakeLoop quits the running Qt loop so `answered` is checked again.
    QObject::connect(&box, &QMessageBox::buttonClicked, [&](QAbstractButton *clicked) {
        for (auto &[button, value] : buttons)
            if (button == clicked)
                answer = value;
        answered = true;
        WakeLoop(&frame);
    });
    // Also covers closes that click no button; a click may reach here after buttonClicked and
    // leaves the answer as set.
    QObject::connect(&box, &QMessageBox::finished, [&](int) {
        answered = true;
        WakeLoop(&frame);
    });
    // Called by the loop's watchdog to end the box without a user.
    frame.forceEnd = [&] {
        answered = true;
        box.hide();
        WakeLoop(&frame);
    };
    box.show();
    RunModalLoop(frame, [&] { return answered; });
    box.hide();
    return answer;
}

}  // namespace vdplat::ui

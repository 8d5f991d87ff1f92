/*
 * Passes a message to the installed handler or, when none is set, to wxMessageBox; one mutex
 * guards both reading and replacing the handler.
 */
#include "common-ui/messagebox.h"

#include <mutex>
#include <utility>

#include <wx/msgdlg.h>

namespace commonui
{
namespace
{

std::mutex &HandlerMutex()
{
    static std::mutex m;
    return m;
}

MessageBoxHandler &Handler()
{
    static MessageBoxHandler h;
    return h;
}

} // namespace

int ShowMessageBox(const wxString &text, const wxString &caption, long style, wxWindow *parent)
{
    // The copy is called after the lock is released, so a handler may itself call
    // SetMessageBoxHandler without deadlock.
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Handler();
    }
    if (handler)
        return handler(text, caption, style, parent);
    return wxMessageBox(text, caption, style, parent);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(HandlerMutex());
    return std::exchange(Handler(), std::move(handler));
}

} // namespace commonui

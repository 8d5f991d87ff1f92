/*
 * Finds the help icon's picture among the embedded files, giving an invalid bitmap when it is
 * absent, and passes help requests to the application hooks, which are looked up on each call so
 * that a replaced hook takes effect.
 */
#include "norvane/settings/settingshelp.h"

#include "common-ui/embedded.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/ZARovidez/zarovidez.h"

namespace norvane {

wxBitmap LoadSettingsHelpBitmap()
{
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("WizardStrip", "HelpButton.png");
    if (!file)
        return wxBitmap();
    return CUGetBitmapFromMemory(file->data, file->size);
}

void ShowSettingsHelpTopic(const wxString &topic)
{
    const auto &hook = RurirezuWizard::AppHooks().showHelpTopic;
    if (hook)
        hook(topic);
}

void ShowSettingsHelpToolDialog(const wxString &topic)
{
    const auto &hook = RurirezuWizard::AppHooks().showHelpToolDialog;
    if (hook)
        hook(topic);
}

} // namespace norvane

// Help of the patch options dialogs: the 24 x 24 picture of their help
// icon (the wizard's help button picture) and the two help actions (a help
// topic, the help-file information dialog of a topic), which go through the
// application's hooks (RurirezuWizard::AppHooks; the program installs them
// at start-up, tests replace them). Without a hook the action does nothing.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

namespace norvane {

wxBitmap LoadSettingsHelpBitmap();
void ShowSettingsHelpTopic(const wxString &topic);
void ShowSettingsHelpToolDialog(const wxString &topic);

} // namespace norvane

// The server identity from the suite's settings file.
#include "norvane/core/serveridentity.h"

#include <sys/stat.h>

#include <wx/log.h>

#include "common-ui/profileconfig.h"
#include "norvane/core/serverclient.h"

namespace norvane {

ServerIdentity ReadServerIdentity()
{
    ServerIdentity identity;
    const wxString path = ServerClientSettingsPath();
    struct stat st;
    // Any group or other permission bit rules the file out before it is parsed: mode 0600 passes,
    // while 0640 returns the defaults, as a missing file or a directory does.
    if (stat(path.fn_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return identity;
    wxLogNull noLog;
    // The user's file only, as for the client credential.
    const commonui::CProfileConfig config(path, wxString());
    // A missing key and an empty value both read as an empty string, so in either case the field
    // keeps its default.
    const auto text = [&config](const char *key, std::string &value) {
        const wxString read = config.ReadString(wxString("/Server/") + key, wxString());
        if (!read.empty())
            value = std::string(read.utf8_str());
    };
    // A missing key reads as 0, which falls outside 1 to 100000 and leaves the default standing.
    // The upper bound also keeps the cast from long to int lossless.
    const auto number = [&config](const char *key, int &value) {
        const long read = config.ReadLong(wxString("/Server/") + key, 0);
        if (read >= 1 && read <= 100000)
            value = static_cast<int>(read);
    };
    text("IdentityClient", identity.client);
    text("IdentityProduct", identity.product);
    text("IdentityVersion", identity.version);
    number("IdentityTimeout", identity.timeout);
    number("IdentityRetries", identity.retries);
    return identity;
}

} // namespace norvane

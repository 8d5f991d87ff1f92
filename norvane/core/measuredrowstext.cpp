/*
 * Turns the result of matching a measured file against its chart into translated text.
 * MeasuredRowsMessage puts the file name and a fixed sentence before the text of
 * MeasuredRowsReason, which chooses its sentence by the match code and fills in a patch id or
 * column names. Both give an empty string when the rows fit, so a caller can test the text itself.
 */
#include "norvane/core/measuredrowstext.h"

#include <wx/filename.h>
#include <wx/intl.h>

namespace norvane {

wxString MeasuredRowsReason(const MeasuredRowsMatch &match)
{
    const wxString id = wxString::FromUTF8(match.id.c_str());
    wxString text;
    switch (match.code) {
    case MEASURED_ROWS_OK:
        return wxString();
    case MEASURED_ROWS_CHART_UNREADABLE:
        return _("Its chart cannot be read.");
    case MEASURED_ROWS_FILE_UNREADABLE:
        return _("The file cannot be read.");
    case MEASURED_ROWS_NO_ID:
        return _("A measurement has no SAMPLE_ID.");
    case MEASURED_ROWS_DUPLICATE_ID:
        text = _("The SAMPLE_ID %s is there twice.");
        break;
    case MEASURED_ROWS_UNKNOWN_ID:
        text = _("The SAMPLE_ID %s is not on the chart.");
        break;
    case MEASURED_ROWS_MISSING_ID:
        text = _("The patch %s of the chart is not measured.");
        break;
    case MEASURED_ROWS_DEVICE_VALUES:
        text = _("The device values of the patch %s are not those of the chart.");
        break;
    case MEASURED_ROWS_NO_DEVICE_COLUMNS: {
        wxString columns;
        // The separator goes in front of each name but the first: two columns A and B give "A, B".
        for (const std::string &column : match.columns)
            columns += (columns.empty() ? wxString() : wxString(wxT(", "))) + wxString::FromUTF8(column.c_str());
        text = match.columns.size() == 1 ? _("The file lacks the device column %s of the chart.")
                                         : _("The file lacks the device columns %s of the chart.");
        text.Replace(wxT("%s"), columns, false);
        return text;
    }
    default:
        return _("The file cannot be read.");
    }
    // Put in by replacement, not by formatting, so a percent sign inside the id stays plain text.
    // The false limits it to the first %s.
    text.Replace(wxT("%s"), id, false);
    return text;
}

wxString MeasuredRowsMessage(const wxString &file, const MeasuredRowsMatch &match)
{
    if (match.code == MEASURED_ROWS_OK)
        return wxString();
    return wxFileName(file).GetFullName() +
           _("\n\n\nThe measurements of this file do not fit the patches of its chart.\n") +
           MeasuredRowsReason(match) + wxT("\n");
}

} // namespace norvane

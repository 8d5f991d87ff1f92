// Control interface of the Scrivane stand-in for tests: the records of
// every call since the last ClearCalls. Exported by libScrivane.so beside
// the entry points of scrivane.h.
#pragma once

#include <string>
#include <vector>

#include "platform/Scrivane/scrivane.h"

namespace scrivane {

struct RecordedCall
{
    std::string entry; // "LabelPrint" or "ReportPrint"
    bool hadParent = false;
    ScrivaneInfo info;
    // A copy of the statistics record; its array pointers are cleared
    // (they belong to the caller and die with the call).
    tagMeasuredDataRecord statistics{};
    ScrivaneOptions options;
};

SCRIVANE_API std::vector<RecordedCall> GetCalls();
SCRIVANE_API void ClearCalls();

} // namespace scrivane

// Control interface of the Tilwerk stand-in for tests and benchmarks: the
// ordered call log, forced results, a missing component and a mode that
// writes no files.
#pragma once

#include <string>
#include <vector>

namespace tilwerk {

// Every call on the generator object, one line each, in call order, e.g.
// "SetColorSpace(CMYKOG, -1)", "SetPageSize(612, 792, 1)", "Generate() = 0 [1]".
__attribute__((visibility("default"))) std::vector<std::string> CallLog();
__attribute__((visibility("default"))) void ClearCallLog();

// Makes the `nth` Generate call from now on (1 = the next one) answer
// `result` without writing anything; later calls work normally again.
__attribute__((visibility("default"))) void ForceGenerateResult(int result, int nth);
// GetTilwerkInterface answers null while `missing` is set.
__attribute__((visibility("default"))) void SetInterfaceMissing(bool missing);
// While off, Generate lays the chart out and answers as usual but writes
// no files.
__attribute__((visibility("default"))) void SetWriteFiles(bool write);
// Back to the start state: settings of the generator, log, forcing, modes.
__attribute__((visibility("default"))) void ResetAll();

} // namespace tilwerk

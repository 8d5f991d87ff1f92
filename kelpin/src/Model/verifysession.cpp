/*
 * Gives access to the one session object and implements those accessors that lock, search or
 * derive something. The three profile file names share a mutex with their ready flag, while the
 * other four flags have a mutex each. Every lock ends with its own call, so none covers a sequence
 * of calls. The timestamp has no setter of its own and changes only together with the test date.
 */
#include "kelpin/src/Model/verifysession.h"

#include <cstring>

#include <loki/Singleton.h>

#include "common-ui/secrets/secrets.h"

namespace kelpin {

namespace {

typedef Loki::SingletonHolder<CVerifySession, Loki::CreateUsingNew, Loki::DefaultLifetime>
    VerifySessionHolder;

} // namespace

CVerifySession &CVerifySession::Instance()
{
    return VerifySessionHolder::Instance();
}

void CVerifySession::ClearPassword()
{
    commonui::WipeText(m_password);
}

bool CVerifySession::IsJobTaskRunning() const
{
    // The answer can be out of date as soon as the lock is released, so reading the flag and then
    // setting it is not one atomic step.
    std::lock_guard<std::mutex> lock(m_jobTaskMutex);
    return m_jobTaskRunning;
}

void CVerifySession::SetJobTaskRunning(bool value)
{
    std::lock_guard<std::mutex> lock(m_jobTaskMutex);
    m_jobTaskRunning = value;
}

bool CVerifySession::IsJobAttributesReady() const
{
    std::lock_guard<std::mutex> lock(m_jobAttributesMutex);
    return m_jobAttributesReady;
}

void CVerifySession::SetJobAttributesReady(bool value)
{
    std::lock_guard<std::mutex> lock(m_jobAttributesMutex);
    m_jobAttributesReady = value;
}

bool CVerifySession::IsPrinterTestFinished() const
{
    std::lock_guard<std::mutex> lock(m_printerTestMutex);
    return m_printerTestFinished;
}

void CVerifySession::SetPrinterTestFinished(bool value)
{
    std::lock_guard<std::mutex> lock(m_printerTestMutex);
    m_printerTestFinished = value;
}

bool CVerifySession::AreProfilesReady() const
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    return m_profilesReady;
}

// Store the three profile file names before setting this to true. Each setter locks separately, so
// a reader could otherwise see the flag while a name is still the old one.
void CVerifySession::SetProfilesReady(bool value)
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    m_profilesReady = value;
}

wxString CVerifySession::GetOutputProfileFile() const
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    // The returned copy is made before the lock guard is destroyed, so a setter on another thread
    // cannot change the string halfway through.
    return m_outputProfileFile;
}

void CVerifySession::SetOutputProfileFile(const wxString &value)
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    m_outputProfileFile = value;
}

wxString CVerifySession::GetCmykSimProfileFile() const
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    return m_cmykSimProfileFile;
}

void CVerifySession::SetCmykSimProfileFile(const wxString &value)
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    m_cmykSimProfileFile = value;
}

wxString CVerifySession::GetRgbSimProfileFile() const
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    return m_rgbSimProfileFile;
}

void CVerifySession::SetRgbSimProfileFile(const wxString &value)
{
    std::lock_guard<std::mutex> lock(m_profilesMutex);
    m_rgbSimProfileFile = value;
}

bool CVerifySession::IsPrinting() const
{
    std::lock_guard<std::mutex> lock(m_printingMutex);
    return m_printing;
}

void CVerifySession::SetPrinting(bool value)
{
    std::lock_guard<std::mutex> lock(m_printingMutex);
    m_printing = value;
}

tagMeasuredDataRecord CVerifySession::GetTestStatistics(int test) const
{
    // Uses find because operator[] would insert a record for the unknown test and cannot be called
    // in a const method.
    const auto it = m_testStatistics.find(test);
    if (it != m_testStatistics.end())
        return it->second;
    tagMeasuredDataRecord empty;
    // Clears the whole record so that the caller gets no leftover stack contents in place of
    // statistics.
    std::memset(&empty, 0, sizeof empty);
    return empty;
}

void CVerifySession::SetTestDate(const wxString &value)
{
    m_testDate = value;
    // Six parts: year "-", month "-", day "T", hour ":", minute ":",
    // second (the rest when no ":" is left).
    static const wxChar separators[] = {wxT('-'), wxT('-'), wxT('T'), wxT(':'), wxT(':'), wxT(':')};
    // Each pass cuts one part off the front. With 14:07:09 left after the T, the fourth pass takes
    // 14, the fifth 07, and the sixth finds no colon and appends 09.
    wxString rest = value;
    wxString stamp;
    for (wxChar separator : separators) {
        const int at = rest.Find(separator);
        if (at == wxNOT_FOUND) {
            // The rest is not shortened here, so the value must hold its five separators in order
            // for this branch to run only on the last pass.
            stamp += rest;
        } else {
            stamp += rest.Left(static_cast<size_t>(at));
            rest = rest.Mid(static_cast<size_t>(at) + 1);
        }
    }
    m_testTimestamp = stamp;
}

} // namespace kelpin

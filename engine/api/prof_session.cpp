// The profile-creation session: creation and release, its inputs
// (reference profile, measurement files, goal, description and texts,
// callback), the questions asked before a build, and the build itself.

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "engine/brain/clocale.h"
#include "engine/brain/datapath.h"
#include "engine/brain/nametable.h"
#include "engine/brain/outsink.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/colour/gamutbound.h"
#include "engine/encodings/l10n.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/kvttags.h"
#include "engine/profile/settingstext.h"
#include "engine/profiler/blackgen.h"
#include "engine/profiler/profilebuild.h"
#include "engine/profiler/refprofile.h"

namespace {

// The measurement text as the profile's 'targ' tag, in the text type other
// tools read it in: the type signature 'text', four reserved bytes, the
// text and a terminating zero. 0, or -1.
int setMeasurementTag(ICCProfile *profile, const uint8_t *text, uint32_t length)
{
    // The tag is nine bytes longer than the text: eight in front and the closing zero. The check
    // keeps that sum within the 32-bit size handed to CMM_SetTagRaw.
    if (length > UINT32_MAX - 9)
        return -1;
    std::vector<uint8_t> tag;
    try {
        // Zero-filling supplies the reserved bytes and the terminator, so only the signature and
        // the text are copied afterwards. A 5-byte text gives a 14-byte tag: signature in 0..3,
        // zeros in 4..7, text in 8..12, zero in 13.
        tag.assign((size_t)length + 9, 0);
    } catch (...) {
        // A failed allocation becomes an error code here, so the exception does not travel out
        // through the PROF_ functions.
        return -1;
    }
    memcpy(tag.data(), "text", 4);
    memcpy(tag.data() + 8, text, length);
    return CMM_SetTagRaw(profile, ICC_SIG('t', 'a', 'r', 'g'), tag.data(), (uint32_t)tag.size());
}

// Description of a profile built without one.
const char kDefaultDescription[] = "\xEF\xBB\xBF"
                                   "KVT Lumora";
// Stands in whenever the session has no locale, also when a description was set with a NULL
// locale.
const char kDefaultLocale[] = "en_US";

// The whole file in a new buffer (*size bytes, at least 1). 0, or -1. Only
// a regular file is read, and only as far as its size.
int readWholeFile(const char *path, int utf8, uint8_t **bytes, uint32_t *size)
{
    (void)utf8;  // paths are UTF-8 on this platform
    *bytes = NULL;
    *size = 0;
    char *data = NULL;
    size_t length = 0;
    // The limit lies below UINT32_MAX, so the length can be narrowed to the 32-bit *size further
    // down.
    if (brain_ReadDataFile(path, (size_t)UINT32_MAX - 1, &data, &length) != 0)
        return -1;
    // An empty file counts as a failure. The outputs are assigned only after this test, so on
    // every error the caller sees NULL and 0 and has nothing to free.
    if (length == 0) {
        free(data);
        return -1;
    }
    *bytes = (uint8_t *)data;
    *size = (uint32_t)length;
    return 0;
}

// Copies at most 63 bytes of text into a 64-byte field; NULL empties it.
void setText(char field[PROF_TEXT_SIZE], const char *text)
{
    // Clearing the whole field first removes the rest of a longer earlier text and supplies the
    // terminator, because at most 63 bytes are copied over it. A 70-byte text keeps its first 63
    // bytes. The text must not lie inside the field itself, as it would be wiped before the copy.
    memset(field, 0, PROF_TEXT_SIZE);
    if (text != NULL)
        memcpy(field, text, strnlen(text, PROF_TEXT_SIZE - 1));
}

// The settings text of a profile's 'kvtp' tag (type 'text'), zero-terminated,
// or NULL.
char *settingsTextOf(ICCProfile *profile)
{
    uint8_t *raw = NULL;
    uint32_t size = 0;
    if (CMM_GetTagRaw(profile, KVT_TAG_SETTINGS, &raw, &size) != 0)
        return NULL;
    char *text = NULL;
    // The size is tested first, so the four signature bytes are read only when they exist and size
    // - 8 cannot wrap around. A tag of exactly 8 bytes gives an empty string, not NULL.
    if (size >= 8 && raw[0] == 't' && raw[1] == 'e' && raw[2] == 'x' && raw[3] == 't') {
        // The tag's text need not end in a zero, so one byte is added for it. A 20-byte tag holds
        // 12 text bytes and takes a 13-byte buffer, which the caller releases with free().
        text = (char *)malloc(size - 8 + 1);
        if (text != NULL) {
            memcpy(text, raw + 8, size - 8);
            text[size - 8] = '\0';
        }
    }
    free(raw);
    return text;
}

// Decides whether a profile can stand in for measurements: a scanner or printer profile in RGB,
// CMYK or 5 to 7 colours, with XYZ or Lab as its connection space, a device-to-PCS table and a
// white point. Display profiles fail the class test even when they carry tables.
bool usableReference(ICCProfile *profile)
{
    const uint32_t space = (uint32_t)CMM_GetColorSpace(profile);
    const uint32_t cls = (uint32_t)CMM_GetDeviceClass(profile);
    const uint32_t pcs = (uint32_t)CMM_GetPCS(profile);
    if (space != ICC_SIG('C', 'M', 'Y', 'K') && space != ICC_SIG('R', 'G', 'B', ' ') &&
        space != ICC_SIG('5', 'C', 'L', 'R') && space != ICC_SIG('6', 'C', 'L', 'R') &&
        space != ICC_SIG('7', 'C', 'L', 'R'))
        return false;
    if (cls != ICC_SIG('s', 'c', 'n', 'r') && cls != ICC_SIG('p', 'r', 't', 'r'))
        return false;
    if (pcs != ICC_SIG('X', 'Y', 'Z', ' ') && pcs != ICC_SIG('L', 'a', 'b', ' '))
        return false;
    // One of the two tables is enough; the profile is turned down only when both are absent. A tag
    // size of 0 counts as absent.
    if (icc_GetTagSize(profile, ICC_SIG('A', '2', 'B', '1')) == 0 &&
        icc_GetTagSize(profile, ICC_SIG('A', '2', 'B', '0')) == 0)
        return false;
    return icc_GetTagSize(profile, ICC_SIG('w', 't', 'p', 't')) != 0;
}

// Channel bits of one data-format field name: 1 and the bits when the name
// names a channel, else 0.
int channelOfField(const char *name, int *colorants, int *primaries)
{
    if (name == NULL)
        return 0;
    // Exactly one letter must follow the prefix. The test of name[5] is needed because strchr also
    // finds the terminating zero, so the bare prefix "CMYK_" would otherwise pass as a channel. It
    // also guards the read of name[6].
    if (strncmp(name, "CMYK_", 5) == 0 && name[5] != '\0' && name[6] == '\0') {
        const char *p = strchr("CMYK", name[5]);
        if (p == NULL)
            return 0;
        *colorants |= 1 << (p - "CMYK");
        return 1;
    }
    if (strncmp(name, "RGB_", 4) == 0 && name[4] != '\0' && name[5] == '\0') {
        const char *p = strchr("RGB", name[4]);
        if (p == NULL)
            return 0;
        *primaries |= 1 << (p - "RGB");
        return 1;
    }
    // Each name with this prefix counts as a channel, even when the rest is none of the seven
    // names below; it then sets no bit. PROF_GetMeasurementColorSpace relies on this to count the
    // inks of sets with 5 to 7 colours.
    if (strncmp(name, "kvt-PC:", 7) == 0) {
        const char *rest = name + 7;
        // The order of the names fixes the bits: Cyan 1, Magenta 2, Yellow 4, Black 8, and in the
        // next table Red 1, Green 2, Blue 4. Complete sets therefore add up to 15 and 7, the
        // values PROF_GetMeasurementColorSpace compares with.
        static const char *const colorantNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
        static const char *const primaryNames[3] = {"Red", "Green", "Blue"};
        for (int i = 0; i < 4; ++i)
            if (strcmp(rest, colorantNames[i]) == 0)
                *colorants |= 1 << i;
        for (int i = 0; i < 3; ++i)
            if (strcmp(rest, primaryNames[i]) == 0)
                *primaries |= 1 << i;
        return 1;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Internal helpers

void prof_sessionIlluminant(const RurirezuSession *session, double white[3])
{
    for (int i = 0; i < 3; ++i)
        white[i] = session->settings.illuminant[i];
}

ProfPatches *prof_sessionPatches(RurirezuSession *session, int samples,
                                 float ramps[PROF_CHANNELS][256][3], dset **goal)
{
    // As a parameter, ramps is only a pointer, so sizeof ramps would give the pointer's size; the
    // full size is spelled out instead. Clearing comes before every return, so the caller gets
    // zeros rather than stray values when no patch set results.
    memset(ramps, 0, sizeof(float) * PROF_CHANNELS * 256 * 3);
    // A reference profile takes precedence: while one is loaded, the measurements are not used for
    // the patches. The samples argument matters in this branch only.
    if (session->referenceProfile != NULL) {
        float illuminant[3];
        for (int i = 0; i < 3; ++i)
            illuminant[i] = (float)session->settings.illuminant[i];
        return prof_patchesFromProfile(session->referenceProfile, samples, ramps, illuminant,
                                       goal);
    }
    if (session->measurementFile == NULL)
        return NULL;
    double white[3];
    prof_sessionIlluminant(session, white);
    return cgats_toProfPatches(session->measurementFile, goal, ramps, 1, 0, white);
}

int prof_replaceText(char **text, const char *value)
{
    // The copy is made before the old text is freed. A failed allocation thus leaves *text as it
    // was, and value may even point into the old text.
    char *copy = NULL;
    if (value != NULL) {
        copy = strdup(value);
        if (copy == NULL)
            return -1;
    }
    free(*text);
    *text = copy;
    return 0;
}

// ---------------------------------------------------------------------------
// Creation and release

RurirezuSession *PROF_CreateSession(void)
{
    gamut_SetLogLevel(0);
    icc_SetLogLevel(0);
    // Zeroed memory makes every pointer NULL and every length 0, which is the "not set" state that
    // the other functions test for. The settings are the one part that needs real starting values,
    // filled in below.
    RurirezuSession *session = (RurirezuSession *)calloc(1, sizeof *session);
    if (session == NULL)
        return NULL;
    prof_SetDefaultBuildSettings(&session->settings);
    return session;
}

// Takes the address of the handle so it can be set to NULL: a second call with the same variable
// returns -2 and does not free twice. The userData pointer is not freed; it stays with the caller.
int32_t PROF_DestroySession(RurirezuSession **session)
{
    if (session == NULL || *session == NULL)
        return -2;
    RurirezuSession *s = *session;
    free(s->lastProfilePath);
    if (s->goal != NULL)
        DSET_destroy(s->goal);
    CMM_CloseProfile(&s->referenceProfile);
    cgats_freeFile(&s->measurementFile);
    free(s->description);
    free(s->descriptionLocale);
    free(s->measurementText);
    free(s);
    *session = NULL;
    return 0;
}

void PROF_Shutdown(void)
{
    Quillar_ShutdownEngine();
}

int32_t PROF_SetUtf8Paths(RurirezuSession *session, int32_t flag)
{
    if (session == NULL)
        return -2;
    // Only the value 1 switches the flag on; any other number switches it off.
    // PROF_LoadReferenceProfile chooses its open function by the flag at the moment of the call,
    // so set it beforehand.
    session->utf8Paths = flag == 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Inputs

int32_t PROF_LoadReferenceProfile(RurirezuSession *session, const char *path)
{
    if (session == NULL || path == NULL)
        return -2;
    // The scope lasts until the function returns, so it covers the parsing of the settings text as
    // well as the opening of the profile.
    BrainCLocaleScope cLocale;
    ICCProfile *profile =
        session->utf8Paths ? CMM_OpenProfileUtf8(path) : CMM_OpenProfile(path);
    if (profile == NULL)
        return -9;
    // The settings the profile was made with, applied only when the profile
    // is taken.
    RurirezuBuildSettings settings = session->settings;
    char *text = settingsTextOf(profile);
    // Without a settings text the copy stays equal to the session's settings, and assigning it
    // back at the end changes nothing.
    if (text != NULL) {
        prof_SettingsFromText(&settings, text);
        free(text);
    }
    // A profile that fails here is closed again, and the session keeps its earlier reference and
    // settings. The code -10 tells this case from -9, a file that could not be opened as a
    // profile.
    if (!usableReference(profile)) {
        CMM_CloseProfile(&profile);
        return -10;
    }
    // From here on nothing can fail, so the old reference may go. The session now owns the new
    // profile and takes over the settings read from it, which can replace values given earlier
    // through PROF_SetSettings; a caller who wants its own values must set them after loading.
    CMM_CloseProfile(&session->referenceProfile);
    session->referenceProfile = profile;
    session->settings = settings;
    return 0;
}

namespace {

// Merges a parsed file into the session's measurements and appends `bytes`
// (size bytes; none when NULL) to its measurement text, a line feed between
// texts. Takes *parsed in every case. 0, or -1 (the session unchanged).
int32_t mergeMeasurements(RurirezuSession *session, CGATSFile **parsed, const uint8_t *bytes,
                          uint32_t size)
{
    // The text is taken only when the merge succeeds.
    uint8_t *text = NULL;
    uint32_t textLength = 0;
    if (bytes != NULL && size > 0) {
        const uint32_t old = session->measurementTextLength;
        // The sum is formed in 64 bits so that it can be compared with the 32-bit limit without
        // wrapping. With 100 old bytes and 50 new ones the total is 151: the line feed goes to
        // index 100 and the new bytes start at 101, which is total - size.
        const uint64_t total = (uint64_t)old + (old > 0 ? 1 : 0) + size;
        if (total <= UINT32_MAX)
            text = (uint8_t *)malloc((size_t)total);
        if (text != NULL) {
            if (old > 0) {
                memcpy(text, session->measurementText, old);
                text[old] = '\n';
            }
            memcpy(text + total - size, bytes, size);
            textLength = (uint32_t)total;
        }
    }
    CGATSFile *merged = cgats_mergeFiles(&session->measurementFile, parsed);
    if (merged == NULL) {
        // The parsed file is given up for good by the caller: neither PROF_AddMeasurementBuffer
        // nor PROF_AddMeasurementsOf frees it, so a failed merge has to release it here.
        cgats_freeFile(parsed);
        free(text);
        return -1;
    }
    session->measurementFile = merged;
    if (text != NULL) {
        // The old text can be freed only now, since its bytes were copied into the new one above.
        // This also matters when a session is added to itself through PROF_AddMeasurementsOf,
        // because bytes then points at this very buffer.
        free(session->measurementText);
        session->measurementText = text;
        session->measurementTextLength = textLength;
    }
    return 0;
}

}  // namespace

int32_t PROF_AddMeasurementFile(RurirezuSession *session, const char *path)
{
    if (session == NULL || path == NULL)
        return -2;
    // One read: the bytes that are parsed are the bytes the text keeps (an
    // empty file adds no text). Only a regular file is read, as far as its
    // size.
    char *bytes = NULL;
    size_t size = 0;
    if (brain_ReadDataFile(path, (size_t)UINT32_MAX - 1, &bytes, &size) != 0)
        return -3;
    // The read limit above keeps size within 32 bits. The merge copies the bytes into the
    // session's text, so the buffer can be freed whatever the result.
    const int32_t result = PROF_AddMeasurementBuffer(session, (const uint8_t *)bytes, (uint32_t)size);
    free(bytes);
    return result;
}

int32_t PROF_AddMeasurementBuffer(RurirezuSession *session, const uint8_t *bytes, uint32_t size)
{
    // NULL is accepted together with size 0, which is how an empty file may arrive from
    // PROF_AddMeasurementFile; the parser then decides. Afterwards -3 means the bytes did not
    // parse and -1 that the merge failed.
    if (session == NULL || (bytes == NULL && size > 0))
        return -2;
    BrainCLocaleScope cLocale;
    CGATSFile *parsed = cgats_readBuffer(bytes, size);
    if (parsed == NULL)
        return -3;
    return mergeMeasurements(session, &parsed, bytes, size);
}

int32_t PROF_AddMeasurementsOf(RurirezuSession *session, const RurirezuSession *source)
{
    if (session == NULL || source == NULL)
        return -2;
    if (source->measurementFile == NULL)
        return -3;
    // The merge consumes the file it is given, so it gets a copy and the source session keeps its
    // own measurements.
    CGATSFile *copy = cgats_copyFile(source->measurementFile);
    if (copy == NULL)
        return -1;
    return mergeMeasurements(session, &copy, source->measurementText,
                             source->measurementTextLength);
}

int32_t PROF_LoadGoalDataSet(RurirezuSession *session, const char *path)
{
    if (session == NULL)
        return -2;
    // A NULL path is a request to drop the goal, not an error. The next build then uses the goal
    // that comes with the patch set, if there is one.
    if (path == NULL) {
        if (session->goal != NULL)
            DSET_destroy(session->goal);
        session->goal = NULL;
        return 0;
    }
    uint8_t *bytes = NULL;
    uint32_t size = 0;
    if (readWholeFile(path, session->utf8Paths, &bytes, &size) != 0)
        return -8;
    dset *goal = NULL;
    if (DSET_create(&goal) != 0 || goal == NULL) {
        free(bytes);
        return -6;
    }
    dsetinfo info = {};
    const int rc = dset_memLoad(goal, &info, bytes, size, path);
    free(bytes);
    if (rc != 0) {
        DSET_destroy(goal);
        return -8;
    }
    // The earlier goal is destroyed only after the new one has loaded, so a failed call leaves the
    // session's goal in place.
    if (session->goal != NULL)
        DSET_destroy(session->goal);
    session->goal = goal;
    return 0;
}

// Samples the black curve at count evenly spaced points and returns ink fractions. The curve works
// on a scale where 100 means no black, so limits go in and results come out inverted: a
// blackInkLimit of 0.75 gives a floor of 25, and a curve value of 25 gives 1 - 0.25 = 0.75. At
// least two points are required, or the step would divide by zero.
int32_t PROF_GetBlackCurve(RurirezuSession *session, int32_t count, float *values)
{
    if (session == NULL || values == NULL || count < 2)
        return -2;
    const BlackGenerationSettings *black = &session->settings.black;
    const float step = (float)(100.0 / (count - 1));
    const double start = black->blackGeneration * 100.0;
    const double floor = (1.0 - black->blackInkLimit) * 100.0;
    for (int32_t i = 0; i < count; ++i) {
        // Runs from 100 down to 0 as i rises; with count 5 the step is 25 and x takes 100, 75, 50,
        // 25 and 0.
        const double x = (double)(count - 1 - i) * step;
        const float v = prof_blackCurve(x, start, 0.0, floor, black, 0);
        values[i] = 1.0f - v / 100.0f;
    }
    return 0;
}

int32_t PROF_SetDescriptionEx(RurirezuSession *session, const char *text, const char *locale,
                              const char *encoding)
{
    if (session == NULL || text == NULL)
        return -2;
    char *converted = NULL;
    // Text without a named encoding is read as Cp1252. Result -16 is passed on as -4, while every
    // other failure becomes -1.
    const int rc = L10N_ToUTF8(text, encoding != NULL ? encoding : "Cp1252", &converted);
    if (rc == -16)
        return -4;
    if (rc != 0 || converted == NULL)
        return -1;
    // The converted text has to go back through L10N_Free, whereas the session releases its
    // description with free(); hence this second copy.
    char *description = strdup(converted);
    L10N_Free(converted);
    char *localeCopy = locale != NULL ? strdup(locale) : NULL;
    // Both copies must exist before either member is replaced, so a failure keeps the old
    // description together with its old locale. A NULL locale is no failure: it clears the stored
    // one.
    if (description == NULL || (locale != NULL && localeCopy == NULL)) {
        free(description);
        free(localeCopy);
        return -1;
    }
    free(session->description);
    session->description = description;
    free(session->descriptionLocale);
    session->descriptionLocale = localeCopy;
    return 0;
}

int32_t PROF_SetDescription(RurirezuSession *session, const char *text, const char *locale)
{
    return PROF_SetDescriptionEx(session, text, locale, NULL);
}

int32_t PROF_SetText1(RurirezuSession *session, const char *text)
{
    if (session == NULL)
        return -2;
    // This field and the two set by PROF_SetText2 and PROF_SetText3 live in the settings block but
    // are not written by PROF_SetSettings, so the texts survive a later change of settings.
    setText(session->settings.userName, text);
    return 0;
}

int32_t PROF_SetText2(RurirezuSession *session, const char *text)
{
    if (session == NULL)
        return -2;
    setText(session->settings.organization, text);
    return 0;
}

int32_t PROF_SetText3(RurirezuSession *session, const char *text)
{
    if (session == NULL)
        return -2;
    setText(session->settings.calibrationSetDescription, text);
    return 0;
}

int32_t PROF_SetBuildParameters(RurirezuSession *session, RurirezuProgressCallback callback,
                                void *userData)
{
    if (session == NULL)
        return -2;
    // The pair is only stored here and handed to the builder by each later build, so what userData
    // points to must stay valid until the last such build ends or the pair is replaced.
    session->callback = callback;
    session->userData = userData;
    return 0;
}

// ---------------------------------------------------------------------------
// Questions before a build

int32_t PROF_GetMeasurementColorSpace(RurirezuSession *session, int32_t *model)
{
    // Preset so that *model is written on every path, including the error returns.
    int32_t result = PROF_MODEL_OTHER;
    if (session == NULL) {
        if (model != NULL)
            *model = result;
        return -11;
    }
    if (session->referenceProfile != NULL) {
        const uint32_t space = (uint32_t)CMM_GetColorSpace(session->referenceProfile);
        if (space == ICC_SIG('5', 'C', 'L', 'R') || space == ICC_SIG('6', 'C', 'L', 'R') ||
            space == ICC_SIG('7', 'C', 'L', 'R'))
            result = PROF_MODEL_MULTICOLOUR;
        else if (space == ICC_SIG('C', 'M', 'Y', 'K'))
            result = PROF_MODEL_CMYK;
        else if (space == ICC_SIG('R', 'G', 'B', ' '))
            result = PROF_MODEL_RGB;
        if (model != NULL)
            *model = result;
        return 0;
    }
    if (session->measurementFile == NULL || session->measurementFile->dataSets == NULL) {
        if (model != NULL)
            *model = result;
        return -11;
    }
    // The counters start afresh for each data set, but result carries over: the last set with a
    // recognised model decides, and a set without one leaves the earlier answer alone.
    for (const CGATSDataSet *set = session->measurementFile->dataSets; set != NULL;
         set = set->next) {
        int channels = 0, colorants = 0, primaries = 0;
        for (int32_t i = 0; i < set->fieldCount; ++i) {
            if (set->fields == NULL || set->fields[i].type != IT8_KEYWORD)
                continue;
            channels += channelOfField(nametable_getText(set->fields[i].value.name), &colorants,
                                       &primaries);
        }
        // The count and the bits must both match, so a repeated name cannot replace a missing one.
        // The fields kvt-PC:Red, kvt-PC:Green and kvt-PC:Green make 3 channels but primaries 3
        // instead of 7, and no model is set. From 5 to 7 channels the count alone decides.
        if (channels == 3 && primaries == 7)
            result = PROF_MODEL_RGB;
        else if (channels == 4 && colorants == 15)
            result = PROF_MODEL_CMYK;
        else if (channels >= 5 && channels <= 7)
            result = PROF_MODEL_MULTICOLOUR;
    }
    if (model != NULL)
        *model = result;
    // Success means that measurements were present, not that a model was recognised; in that case
    // the caller gets PROF_MODEL_OTHER.
    return 0;
}

// Builds a whole patch set just to read its step counts, so it costs far more than a plain query.
// The ramps and the goal are by-products and are dropped. Every failure gives -11, also a NULL
// session, and leaves *count untouched.
int32_t PROF_GetMaxStepCount(RurirezuSession *session, int32_t *count)
{
    if (session == NULL)
        return -11;
    float(*ramps)[256][3] = (float(*)[256][3])malloc(sizeof(float) * PROF_CHANNELS * 256 * 3);
    if (ramps == NULL)
        return -11;
    dset *goal = NULL;
    ProfPatches *patches;
    {
        BrainCLocaleScope cLocale;
        patches = prof_sessionPatches(session, 0, ramps, &goal);
    }
    free(ramps);
    // The goal is released before the patches are checked, so one handed over is not lost when no
    // patch set results.
    if (goal != NULL)
        DSET_destroy(goal);
    if (patches == NULL)
        return -11;
    int32_t largest = 0;
    for (int c = 0; c < PROF_CHANNELS; ++c)
        if (patches->stepCounts[c] > largest)
            largest = patches->stepCounts[c];
    prof_freeProfPatches(&patches);
    if (count != NULL)
        *count = largest;
    return 0;
}

// ---------------------------------------------------------------------------
// Building

namespace {

// Takes the session from patches to a saved profile: the builder produces an image in memory,
// which is opened as a profile, given the measurement text and then written out. Exactly one of
// path and buffer must be set; the comparison of the two NULL tests rejects both the case of two
// targets and the case of none.
int32_t buildProfile(RurirezuSession *session, const char *path, uint8_t **buffer)
{
    if (session == NULL || (path == NULL) == (buffer == NULL))
        return -2;
    BrainCLocaleScope cLocale;
    float(*ramps)[256][3] = (float(*)[256][3])malloc(sizeof(float) * PROF_CHANNELS * 256 * 3);
    if (ramps == NULL)
        return -1;

    // The goal: the session's, else the one that comes with the patch set
    // (owned by this build).
    dset *goal = session->goal;
    const bool fromReference = session->referenceProfile != NULL;
    // With a reference profile the A2B grid size also sets the samples per channel. If the session
    // has its own goal as well, NULL is passed so that no goal is taken from the profile;
    // otherwise goal may come back filled.
    ProfPatches *patches = prof_sessionPatches(
        session, fromReference ? session->settings.aToBGridPoints : 0, ramps,
        fromReference && goal != NULL ? NULL : &goal);
    if (patches == NULL) {
        // The pointer differs from the session's only when this build received a goal of its own.
        // Without the comparison the session's goal would be destroyed while the session still
        // points at it.
        if (goal != session->goal && goal != NULL)
            DSET_destroy(goal);
        free(ramps);
        return fromReference ? -9 : -3;
    }

    // The builder works on a copy: what it adjusts for one kind of grid
    // stays with this build.
    const RurirezuBuildSettings settings = session->settings;
    uint8_t *image = NULL;
    int32_t result = prof_buildProfile(
        NULL, &image, session->description != NULL ? session->description : kDefaultDescription,
        session->descriptionLocale != NULL ? session->descriptionLocale : kDefaultLocale, patches,
        goal, ramps, &settings, NULL, session->callback, session->userData);
    if (result != 0 || image == NULL) {
        result = -1;
    } else {
        ICCProfile *profile = CMM_OpenProfileFromMemory(image);
        if (profile == NULL) {
            result = -1;
        } else {
            // The text goes in whenever the session holds one, even if the patches came from a
            // reference profile. If the tag cannot be set the build fails and nothing is saved.
            if (session->measurementTextLength > 0 &&
                setMeasurementTag(profile, session->measurementText,
                                  session->measurementTextLength) != 0)
                result = -1;
            if (result == 0) {
                if (buffer != NULL)
                    result = CMM_SaveProfileToMemory(profile, buffer, NULL) == 0 ? 0 : -1;
                else
                    result = CMM_SaveProfileToPath(profile, path) == 0 ? 0 : -1;
            }
            CMM_CloseProfile(&profile);
        }
    }
    // Comes after the profile is closed, so the profile never outlives the memory it was opened
    // from. Failed builds pass through here too.
    prof_freeBuildImage(&image);

    // Only a successful build touches the stored path. A build to memory clears it, because copy
    // is then NULL; if strdup fails the path is likewise cleared, but the build still counts as
    // done.
    if (result == 0) {
        char *copy = path != NULL ? strdup(path) : NULL;
        free(session->lastProfilePath);
        session->lastProfilePath = copy;
    }
    prof_freeProfPatches(&patches);
    if (goal != session->goal && goal != NULL)
        DSET_destroy(goal);
    free(ramps);
    return result;
}

} // namespace

int32_t PROF_CreateProfileToFile(RurirezuSession *session, const char *path)
{
    if (path == NULL)
        return -2;
    return buildProfile(session, path, NULL);
}

// On success the buffer belongs to the caller, who returns it through PROF_FreeProfileBuffer. Its
// size is not reported; an ICC profile states its own size in its first four bytes, big-endian.
int32_t PROF_CreateProfileToMemory(RurirezuSession *session, uint8_t **buffer)
{
    if (buffer == NULL)
        return -2;
    return buildProfile(session, NULL, buffer);
}

int32_t PROF_FreeProfileBuffer(uint8_t **buffer)
{
    if (buffer == NULL || *buffer == NULL)
        return -2;
    free(*buffer);
    *buffer = NULL;
    return 0;
}

// The mode is no part of a session: it is neither stored in the session's settings nor returned by
// PROF_GetSettings.
int32_t PROF_SetFittingMode(int32_t mode)
{
    return prof_setFittingMode(mode);
}

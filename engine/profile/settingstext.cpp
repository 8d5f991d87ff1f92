#include "engine/profile/settingstext.h"

#include "engine/brain/clocale.h"

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/icc/kvttags.h"
#include "engine/profile/trackingid.h"

namespace {

constexpr size_t kTextBlock = 4096;

// --- Writing -----------------------------------------------------------------------

// Appends formatted lines to a zeroed 4096-byte block, never beyond its
// 4095th character.
struct TextBlock {
    char *buf;
    size_t len;

    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (len >= kTextBlock - 1)
            return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buf + len, kTextBlock - len, format, args);
        va_end(args);
        if (n > 0)
            len += (size_t)n < kTextBlock - 1 - len ? (size_t)n : kTextBlock - 1 - len;
    }
};

bool notZero(double v)
{
    return fabs(v) > 0.00001;
}

const char *onOff(bool on)
{
    return on ? "On" : "Off";
}

bool within(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

// (2 - f1 - f2) x 100 + 0.5, cut toward zero, kept inside the int range.
int cmPercent(double f1, double f2)
{
    double p = (2.0 - f1 - f2) * 100.0 + 0.5;
    if (!(p > -2147483648.0))
        return p != p ? 0 : INT32_MIN;
    if (p >= 2147483647.0)
        return INT32_MAX;
    return (int)p;
}

// --- Reading ------------------------------------------------------------------------

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *skipSpace(const char *p)
{
    while (isSpace(*p))
        p++;
    return p;
}

// The position just behind the first occurrence of `label`, or NULL.
const char *afterLabel(const char *text, const char *label)
{
    const char *at = strstr(text, label);
    return at != NULL ? at + strlen(label) : NULL;
}

// Each reader skips white space, reads one value and advances p; false (p
// unchanged) when no value can be read. A number that is not finite as a
// float ("nan", "inf", "infinity", or one too large such as "1e39") counts
// as unreadable.
bool readFloat(const char *&p, float &out)
{
    const char *s = skipSpace(p);
    char *end = NULL;
    float v = strtof(s, &end);
    if (end == s || !isfinite(v))
        return false;
    out = v;
    p = end;
    return true;
}

bool readInt(const char *&p, int32_t &out)
{
    const char *s = skipSpace(p);
    char *end = NULL;
    int savedErrno = errno;
    errno = 0;
    long v = strtol(s, &end, 10);
    bool range = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
    errno = savedErrno;
    if (end == s || range)
        return false;
    out = (int32_t)v;
    p = end;
    return true;
}

// A run of non-space characters: its start and length.
bool readWord(const char *&p, const char *&word, size_t &length)
{
    const char *s = skipSpace(p);
    const char *e = s;
    while (*e != '\0' && !isSpace(*e))
        e++;
    if (e == s)
        return false;
    word = s;
    length = (size_t)(e - s);
    p = e;
    return true;
}

bool readLiteral(const char *&p, char c)
{
    const char *s = skipSpace(p);
    if (*s != c)
        return false;
    p = s + 1;
    return true;
}

// "<label> %f" / "%g": a single-precision number widened into `field`.
void readDoubleLine(const char *text, const char *label, double &field)
{
    const char *p = afterLabel(text, label);
    float v;
    if (p != NULL && readFloat(p, v))
        field = v;
}

void readIntLine(const char *text, const char *label, int32_t &field)
{
    const char *p = afterLabel(text, label);
    int32_t v;
    if (p != NULL && readInt(p, v))
        field = v;
}

// 1 when the word after `label` is exactly "On", 0 for another word, -1
// when the line is missing or has no word.
int readOnOffLine(const char *text, const char *label)
{
    const char *p = afterLabel(text, label);
    const char *word;
    size_t length;
    if (p == NULL || !readWord(p, word, length))
        return -1;
    return length == 2 && memcmp(word, "On", 2) == 0;
}

// A method line with its range and the value for out-of-range numbers;
// false when the line cannot be read.
bool readMethodLine(const char *text, const char *label, int32_t hi, int32_t outside, int32_t &field)
{
    const char *p = afterLabel(text, label);
    int32_t v;
    if (p == NULL || !readInt(p, v))
        return false;
    field = (v >= 0 && v <= hi) ? v : outside;
    return true;
}

} // namespace

char *prof_SettingsToText(const RurirezuBuildSettings *settings, int32_t flags)
{
    if (settings == NULL)
        return NULL;
    BrainCLocaleScope cLocaleScope;
    if (!cLocaleScope.active())
        return NULL;
    char *buf = (char *)calloc(kTextBlock, 1);
    if (buf == NULL)
        return NULL;
    TextBlock out = {buf, 0};
    const RurirezuBuildSettings &s = *settings;
    const BlackGenerationSettings &b = s.black;

    if (prof_IsValidTrackingId(s.trackingId))
        out.add("Tracking ID: %s\n", s.trackingId);

    if (flags & PROF_TEXT_SETTINGS) {
        if (flags & PROF_TEXT_BLACK) {
            out.add("Black Ink Limit: %4.2f\nBlack Generation: %4.2f\nBlack Gamma: %g\n"
                    "Black Beta: %g\nBlack Phi: %g\nGamut Factor: %g\n",
                    b.blackInkLimit, b.blackGeneration, b.blackGamma, b.blackBeta, b.blackPhi,
                    b.gamutFactor);
            if (b.darkBlackMethod != 0)
                out.add("Dark Black Method: %d\nDark Black Factor: %4.2f\n", b.darkBlackMethod,
                        b.darkBlackFactor);
        }
        if (notZero(s.highlightCorrection))
            out.add("Highlight Correction: %4.2f\n", s.highlightCorrection);
        out.add("Stretch Ratio: %g\nBackside Smoothing: %g\nPerceptual Method: %d\n"
                "Perceptual True Blue: %s\n",
                s.stretchRatio, s.backsideSmoothing, s.perceptualMethod,
                onOff(s.perceptualMethod == 1));
        if (notZero(s.perceptualBrightness))
            out.add("Perceptual Brightness: %4.2f\n", s.perceptualBrightness);
        if (notZero(s.perceptualShadowDetail))
            out.add("Perceptual Shadow Detail: %4.2f\n", s.perceptualShadowDetail);
        if (notZero(s.perceptualContrast))
            out.add("Perceptual Contrast: %4.2f\n", s.perceptualContrast);
        if (notZero(s.perceptualChroma))
            out.add("Perceptual Chroma: %4.2f\n", s.perceptualChroma);
        out.add("Colorimetric Method: %d\nColorimetric True Blue: %s\n"
                "Colorimetric Gamut Mapping: %d\n",
                s.colorimetricMethod, onOff(s.colorimetricMethod == 1),
                s.colorimetricGamutMapping);
        out.add("Saturation Method: %d\nSaturation Enhanced Gamut: %s\n"
                "Saturation Device Hues: %d\n",
                s.saturationMethod, onOff(s.saturationMethod > 0), s.saturationDeviceHues);
        if (notZero(s.saturationBrightness))
            out.add("Saturation Brightness: %4.2f\n", s.saturationBrightness);
        if (notZero(s.saturationShadowDetail))
            out.add("Saturation Shadow Detail: %4.2f\n", s.saturationShadowDetail);
        if (notZero(s.saturationContrast))
            out.add("Saturation Contrast: %4.2f\n", s.saturationContrast);
        if (notZero(s.saturationChroma))
            out.add("Saturation Chroma: %4.2f\n", s.saturationChroma);
        if (s.saturationBlueCorrection != 1.0)
            out.add("Saturation Enhanced Gamut Blue Correction: %g\n", s.saturationBlueCorrection);
        if (flags & PROF_TEXT_BLACK) {
            if (b.gcrTonerReduction != 0)
                out.add("GCR TR settings: %g %g %g %g\n", b.gcrTonerReductionParams[0],
                        b.gcrTonerReductionParams[1], b.gcrTonerReductionParams[2],
                        b.gcrTonerReductionParams[3]);
            out.add("Total Ink Limit: %4d\nMaximum 4/3/2 Inks: %4d %3d %3d\n", s.totalInkLimit,
                    s.maxInk4, s.maxInk3, s.maxInk2);
            if (b.cmReductionC > 0 || b.cmReductionM > 0)
                out.add("C+M Limit: %3d%% %4.2f %4.2f\n", cmPercent(b.cmReductionC, b.cmReductionM),
                        b.cmReductionC, b.cmReductionM);
        }
        const double *il = s.illuminant;
        bool d50 = within(il[0], 0.9641, 0.9643) && within(il[1], 0.9999, 1.0001) &&
                   within(il[2], 0.8248, 0.825);
        if (!d50)
            out.add("Illuminant: %5.4f %5.4f %5.4f\n", il[0], il[1], il[2]);
        // The field may lack its NUL: at most 99 characters are taken.
        int descLength = (int)strnlen(s.illuminantDescription, PROF_ILLUMINANT_DESC_SIZE - 1);
        if (descLength > 0)
            out.add("Illuminant desc: \"%.*s\"\n", descLength, s.illuminantDescription);
        if (s.optimized != 0)
            out.add("Optimized: %d\n", s.optimized);
    }

    const char *version = strrchr(KVT_ENGINE_VERSION_TEXT, '.');
    out.add("Rurirezu Engine Version: %s\n", version != NULL ? version + 1 : KVT_ENGINE_VERSION_TEXT);
    out.add("Rurirezu Build Date: %s\n", PROF_ENGINE_BUILD_DATE);
    if (out.len > 1 && buf[out.len - 1] == '\n')
        buf[--out.len] = '\0';
    return buf;
}

int prof_SettingsFromText(RurirezuBuildSettings *settings, const char *text)
{
    if (settings == NULL || text == NULL || strstr(text, "Rurirezu Engine Version:") == NULL)
        return 0;
    BrainCLocaleScope cLocaleScope;
    if (!cLocaleScope.active())
        return 0;
    RurirezuBuildSettings &s = *settings;
    BlackGenerationSettings &b = s.black;
    const char *p;

    // Tracking id: the word after the label, taken only when it fits the
    // field with its NUL; a longer word leaves the field as it was.
    if ((p = afterLabel(text, "Tracking ID:")) != NULL) {
        const char *word;
        size_t length;
        if (readWord(p, word, length) && length < PROF_TRACKING_ID_SIZE) {
            memset(s.trackingId, 0, sizeof s.trackingId);
            memcpy(s.trackingId, word, length);
        }
    }

    readDoubleLine(text, "Black Ink Limit:", b.blackInkLimit);
    readDoubleLine(text, "Black Generation:", b.blackGeneration);
    readDoubleLine(text, "Black Gamma:", b.blackGamma);
    readDoubleLine(text, "Black Beta:", b.blackBeta);
    readDoubleLine(text, "Black Phi:", b.blackPhi);
    readIntLine(text, "Dark Black Method:", b.darkBlackMethod);
    readDoubleLine(text, "Dark Black Factor:", b.darkBlackFactor);
    readDoubleLine(text, "Gamut Factor:", b.gamutFactor);
    readDoubleLine(text, "Highlight Correction:", s.highlightCorrection);
    readDoubleLine(text, "Stretch Ratio:", s.stretchRatio);
    readDoubleLine(text, "Backside Smoothing:", s.backsideSmoothing);
    readIntLine(text, "Colorimetric Gamut Mapping:", s.colorimetricGamutMapping);

    if (!readMethodLine(text, "Colorimetric Method:", 2, 0, s.colorimetricMethod)) {
        int on = readOnOffLine(text, "Colorimetric True Blue:");
        if (on >= 0)
            s.colorimetricMethod = on;
    }
    if (!readMethodLine(text, "Perceptual Method:", 3, 0, s.perceptualMethod)) {
        int on = readOnOffLine(text, "Perceptual True Blue:");
        if (on >= 0)
            s.perceptualMethod = on;
    }
    readDoubleLine(text, "Perceptual Brightness:", s.perceptualBrightness);
    readDoubleLine(text, "Perceptual Shadow Detail:", s.perceptualShadowDetail);
    readDoubleLine(text, "Perceptual Contrast:", s.perceptualContrast);
    readDoubleLine(text, "Perceptual Chroma:", s.perceptualChroma);

    if (!readMethodLine(text, "Saturation Method:", 2, 1, s.saturationMethod)) {
        int on = readOnOffLine(text, "Saturation Enhanced Gamut:");
        s.saturationMethod = on > 0 ? 1 : 0;
    }
    readDoubleLine(text, "Saturation Enhanced Gamut Blue Correction:", s.saturationBlueCorrection);
    readIntLine(text, "Saturation Device Hues:", s.saturationDeviceHues);
    readDoubleLine(text, "Saturation Brightness:", s.saturationBrightness);
    readDoubleLine(text, "Saturation Shadow Detail:", s.saturationShadowDetail);
    readDoubleLine(text, "Saturation Contrast:", s.saturationContrast);
    readDoubleLine(text, "Saturation Chroma:", s.saturationChroma);

    if ((p = afterLabel(text, "GCR TR settings:")) != NULL) {
        float v[4];
        if (readFloat(p, v[0]) && readFloat(p, v[1]) && readFloat(p, v[2]) && readFloat(p, v[3]))
            for (int k = 0; k < 4; k++)
                b.gcrTonerReductionParams[k] = v[k];
    }
    readIntLine(text, "Total Ink Limit:", s.totalInkLimit);
    if ((p = afterLabel(text, "Maximum 4/3/2 Inks:")) != NULL) {
        int32_t m4, m3, m2;
        if (readInt(p, m4) && readInt(p, m3) && readInt(p, m2)) {
            s.maxInk4 = m4;
            s.maxInk3 = m3;
            s.maxInk2 = m2;
        }
    }
    if ((p = afterLabel(text, "C+M Limit:")) != NULL) {
        int32_t percent;
        float f1, f2;
        if (readInt(p, percent)) {
            if (readLiteral(p, '%') && readFloat(p, f1) && readFloat(p, f2)) {
                b.cmReductionC = f1;
                b.cmReductionM = f2;
            } else {
                float f = 1.0f - ((float)percent / 100.0f) * 0.5f;
                b.cmReductionC = f;
                b.cmReductionM = f;
            }
        }
    }

    s.illuminant[0] = 0.9642f;
    s.illuminant[1] = 1.0f;
    s.illuminant[2] = 0.8249f;
    if ((p = afterLabel(text, "Illuminant:")) != NULL) {
        float x, y, z;
        if (readFloat(p, x) && readFloat(p, y) && readFloat(p, z)) {
            s.illuminant[0] = x;
            s.illuminant[1] = y;
            s.illuminant[2] = z;
        }
    }

    // Illuminant description: the text behind the opening quote of a line
    // of the form 'Illuminant desc: "..."' up to the next quote, taken only
    // when it fits the field with its NUL.
    memset(s.illuminantDescription, 0, sizeof s.illuminantDescription);
    if (const char *at = strstr(text, "Illuminant desc:")) {
        const size_t skip = 18; // strlen("Illuminant desc: \"")
        if (strnlen(at, skip) == skip) {
            const char *start = at + skip;
            const char *quote = strchr(start, '"');
            if (quote != NULL && (size_t)(quote - start) < PROF_ILLUMINANT_DESC_SIZE)
                memcpy(s.illuminantDescription, start, (size_t)(quote - start));
        }
    }

    s.optimized = 0;
    readIntLine(text, "Optimized:", s.optimized);
    return 0;
}

// Single colours through profiles and device links, named colours, and the
// small colour operations of the call interface.

#include "engine/api/cmm_colour.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/cmm_internal.h"
#include "engine/colour/adapt.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/colour/spectral.h"
#include "engine/conversions/linkeval.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/icctext.h"
#include "engine/icc/tagtypes.h"

namespace {

// Converts single colours between device values and XYZ through a profile, runs them through
// device links and looks up named colours. Floats are clamped to 16-bit codes, pushed through the
// profile's curves, matrix or tables, and turned back into floats. Gray profiles take their own
// path over 'kTRC', other profiles go through getConversion, and intent 3 adds a step based on
// mediaWhite: after the conversion towards XYZ, before it towards device values. Results are built
// in locals and copied to the caller once nothing can fail any more. Tag data is reached through
// TagForm, whose lifetime bounds the pointers taken from it.
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');
const uint32_t kSigChad = ICC_SIG('c', 'h', 'a', 'd');
const uint32_t kSigKTRC = ICC_SIG('k', 'T', 'R', 'C');
const uint32_t kSigA2B0 = ICC_SIG('A', '2', 'B', '0');
const uint32_t kSigNcl2 = ICC_SIG('n', 'c', 'l', '2');
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kSigXYZ = ICC_SIG('X', 'Y', 'Z', ' ');
const uint32_t kSigLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSigNmcl = ICC_SIG('n', 'm', 'c', 'l');

// The same white in two scales: floats with Y = 1 for ratios and float Lab, and XYZ16 for the
// 16-bit Lab conversions.
const float kD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// Most channels of any colour space.
const int kMaxChannels = 16;

// Bytes of one 'ncl2' colour before its device values: root name and PCS.
const uint32_t kNamedRootBytes = 32;
// Bytes of the 'ncl2' tag before its first colour. namedColours subtracts this from the tag size,
// so it first checks that the size is at least this large.
const uint32_t kNcl2Head = 84;

// A device value 0..1 as 16 bits; NaN counts as 0.
uint16_t deviceTo16(float v)
{
    // Written as a negated comparison because a NaN fails every comparison and so lands here,
    // before the cast below could see it.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 65535;
    // Adding 0.5 rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
    return (uint16_t)(v * 65535.0f + 0.5f);
}

// A float XYZ component as XYZ16 (1.0 = 32768), clamped; NaN counts as 0.
uint16_t xyzTo16(float v)
{
    // Computed in double so that the scaling and the rounding term lose nothing before the cut to
    // an integer. 1.0 gives 32768.5 and so 32768; the top code 65535 stands for just under 2.0,
    // which leaves room for values brighter than white.
    double x = (double)v * 32768.0 + 0.5;
    if (!(x > 0.0))
        return 0;
    if (x >= 65535.0)
        return 65535;
    return (uint16_t)x;
}

// The decoded form of a tag (stored bytes set through the interface are
// decoded into a block of its own) and its in-memory size.
struct TagForm {
    const void *data = NULL;
    uint32_t size = 0;
    // Block to free, when one was made. Pointers taken from `data` may point into it, so they must
    // not outlive this object.
    void *owned = NULL;
    TagForm(ICCProfile *profile, uint32_t sig) { data = cmm_tagForm(profile, sig, &size, &owned); }
    ~TagForm() { free(owned); }
    // A copy would hold the same `owned` pointer and free it a second time.
    TagForm(const TagForm &) = delete;
    TagForm &operator=(const TagForm &) = delete;
    // A tag that could not be read has type 0, so callers can compare types without testing `data`
    // first.
    uint32_t type() const { return data != NULL ? ((const ICCTagHead *)data)->sig : 0; }
};

// The first XYZ number of an 'XYZ ' tag, negative components as 0.
bool readXYZTag(ICCProfile *profile, uint32_t sig, float xyz[3])
{
    TagForm tag(profile, sig);
    // 20 bytes are the 8-byte tag head and three 4-byte numbers, the least that holds one XYZ
    // triple.
    if (tag.type() != ICC_TYPE_XYZ || tag.size < 20)
        return false;
    const ICCXYZType *form = (const ICCXYZType *)tag.data;
    for (int k = 0; k < 3; k++) {
        float v = icc_S15Fixed16ToFloat(form->xyz[k]);
        xyz[k] = v > 0.0f ? v : 0.0f;
    }
    return true;
}

// The nine numbers of a 'chad' tag of type 'chad' or 'sf32'; another type,
// or too few numbers, counts as no tag.
bool readChad(ICCProfile *profile, float matrix[9])
{
    TagForm tag(profile, kSigChad);
    // 8 bytes of tag head and nine 4-byte numbers. Testing the size first covers both accepted
    // types, which differ only in where the struct puts the numbers.
    if (tag.size < 8 + 36)
        return false;
    const int32_t *values;
    if (tag.type() == ICC_TYPE_CHAD)
        values = ((const ICCChadType *)tag.data)->matrix;
    else if (tag.type() == ICC_TYPE_SF32)
        values = ((const ICCS15Fixed16ArrayType *)tag.data)->values;
    else
        return false;
    for (int k = 0; k < 9; k++)
        matrix[k] = icc_S15Fixed16ToFloat(values[k]);
    return true;
}

// 1 when the 'kTRC' form is a 'curv' or 'para' that its size can hold.
bool usableCurve(const TagForm &tag)
{
    if (tag.size < 12)
        return false;
    // The count comes from the tag itself, so the sum is done in 64 bits: a count of 0x80000000
    // doubled would wrap to 0 in 32 bits and pass.
    if (tag.type() == ICC_TYPE_CURV)
        return (uint64_t)((const ICCCurveType *)tag.data)->count * 2 + 12 <= tag.size;
    if (tag.type() == ICC_TYPE_PARA) {
        // The needed size depends on the kind of parametric curve; 0 is taken as a curve that
        // cannot be measured and is refused.
        uint32_t need = icc_GetSize_ParametricCurveType(tag.data, 1);
        return need != 0 && need <= tag.size;
    }
    return false;
}

void multiply3x3(const float m[9], const float in[3], float out[3])
{
    // The result is collected here first, so `in` and `out` may be the same array, as in the
    // callers that transform a colour in place.
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = m[3 * i] * in[0] + m[3 * i + 1] * in[1] + m[3 * i + 2] * in[2];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// Equals the matrix times (1, 1, 1). For a matrix from linear RGB to XYZ this is the XYZ of full
// red, green and blue together, the profile's own white.
void rowSums(const float m[9], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = m[3 * i] + m[3 * i + 1] + m[3 * i + 2];
}

// Guards the divisions by a media white. A NaN component fails the test as well.
bool whiteHasNoZero(const float white[3])
{
    return white[0] > 0.0f && white[1] > 0.0f && white[2] > 0.0f;
}

// A CIE Lab colour held to the ranges of a PDF-based Lab profile.
void clampPdfLab(const ICCPdfLab *pdf, const float in[3], float lab[3])
{
    float bounds[4];
    // The four bounds are a* low, a* high, b* low, b* high, stored with 32768 as zero and 256
    // steps per unit: 0 reads as -128 and 33024 as 1.
    for (int k = 0; k < 4; k++)
        bounds[k] = ((float)pdf->range[k] - 32768.0f) / 256.0f;
    lab[0] = in[0] >= 0.0f ? in[0] : 0.0f; // NaN becomes 0 too
    for (int k = 0; k < 2; k++) {
        float v = in[1 + k];
        float lo = bounds[2 * k], hi = bounds[2 * k + 1];
        // The negated test sends NaN to the lower bound. Each component is read before its own
        // slot is written, so `in` and `lab` may be the same array.
        if (!(v >= lo))
            v = lo;
        if (v > hi)
            v = hi;
        lab[1 + k] = v;
    }
}

// --- Gray profiles ---------------------------------------------------------

int grayToXYZ(ICCProfile *profile, int intent, const float *device, float xyz[3])
{
    float factor[3] = {1.0f, 1.0f, 1.0f};
    float white[3];
    // Without a readable 'wtpt' the factors stay 1 and absolute colorimetry gives the relative
    // result.
    if (intent == 3 && readXYZTag(profile, kSigWtpt, white))
        for (int k = 0; k < 3; k++)
            factor[k] = white[k] / kD50[k];
    TagForm kTRC(profile, kSigKTRC);
    if (!usableCurve(kTRC))
        return -1;
    const void *curve = kTRC.data;
    // The last argument picks the direction: 0 runs the curve from device value to PCS, 1 runs it
    // backwards as grayFromXYZ needs.
    uint16_t g = icc_Apply_TRC_AllCurveTypes(deviceTo16(device[0]), curve, 0);
    uint16_t xyz16[3];
    if (ICC_GetPCS(profile) == kSigLab) {
        // Rescales full scale 65535 to 0xFF00, the code of L* = 100 in this Lab16 form: 65535 x
        // 256 / 257 = 65280. The value 32768 is zero for a* and b*, so the colour is neutral.
        uint16_t lab16[3] = {(uint16_t)((double)g * 256.0 / 257.0 + 0.5), 32768, 32768};
        icc_Lab16ToXYZ16(lab16, kD50_16, xyz16);
    } else {
        double f = g / 65535.0;
        // Gray is a fraction of the D50 white in all three components, so a curve result of 65535
        // gives exactly D50.
        for (int k = 0; k < 3; k++)
            xyz16[k] = (uint16_t)(f * kD50_16[k] + 0.5);
    }
    for (int k = 0; k < 3; k++)
        xyz[k] = xyz16[k] / 32768.0f * factor[k];
    return 0;
}

int grayFromXYZ(ICCProfile *profile, int intent, const float xyz[3], float *device)
{
    float factor[3] = {1.0f, 1.0f, 1.0f};
    float white[3];
    // The factors are the inverse of those in grayToXYZ and divide by the white, so a white with a
    // zero component leaves them at 1.
    if (intent == 3 && readXYZTag(profile, kSigWtpt, white) && whiteHasNoZero(white))
        for (int k = 0; k < 3; k++)
            factor[k] = kD50[k] / white[k];
    TagForm kTRC(profile, kSigKTRC);
    if (!usableCurve(kTRC))
        return -1;
    const void *curve = kTRC.data;
    uint16_t xyz16[3];
    for (int k = 0; k < 3; k++)
        xyz16[k] = xyzTo16(xyz[k] * factor[k]);
    uint16_t g;
    if (ICC_GetPCS(profile) == kSigLab) {
        uint16_t lab16[3];
        icc_XYZ16ToLab16(xyz16, kD50_16, lab16);
        // L* above 100 is cut off before scaling. At the limit 65280 x 257 / 256 = 65535 just
        // fits; a code of 65535 would give about 65791 and wrap around in 16 bits.
        uint16_t l16 = lab16[0] < 0xFF00 ? lab16[0] : 0xFF00;
        g = (uint16_t)((double)l16 * 257.0 / 256.0 + 0.5);
    } else {
        // Only Y decides the gray value, so any tint of the input is dropped. Y above 1.0 is held
        // to 32768, which maps to 65535; more would overflow `g`.
        uint16_t y16 = xyz16[1] < 32768 ? xyz16[1] : 32768;
        g = (uint16_t)(y16 / 32768.0 * 65535.0 + 0.5);
    }
    device[0] = icc_Apply_TRC_AllCurveTypes(g, curve, 1) / 65535.0f;
    return 0;
}

// --- Absolute colorimetry --------------------------------------------------

enum class MediaWhite { Off, Chad, White };

// What absolute colorimetry of a colour profile rests on: the 'chad' matrix
// of an RGB profile (inverted when `invert`), else the media white of
// 'wtpt', else the white of a PDF-based Lab profile.
MediaWhite mediaWhite(ICCProfile *profile, bool invert, float chad[9], float white[3])
{
    // `chad` is meaningful only after a result of Chad and `white` only after White. Callers must
    // test the result before using either.
    if (ICC_GetColorSpace(profile) == kSigRGB && readChad(profile, chad)) {
        if (invert && cmm_invertMatrix3x3(chad) != 0)
            return MediaWhite::Off;
        return MediaWhite::Chad;
    }
    if (readXYZTag(profile, kSigWtpt, white))
        return MediaWhite::White;
    if (profile->header == NULL && profile->pdfLab != NULL) {
        memcpy(white, profile->pdfLab->white, sizeof(float) * 3);
        return MediaWhite::White;
    }
    return MediaWhite::Off;
}

// Where ICC_GetProfileConversion puts its answer: either a matrix with three curves or a lookup
// table. The pointers are borrowed and not freed here. Callers test isMatrix first and then the
// tables in turn.
struct Conversion {
    // The matrix runs in the direction asked for: linear device values to XYZ when toPCS is 1, XYZ
    // to linear device values when it is 0.
    int isMatrix = 0;
    float matrix[9] = {};
    const void *trc[3] = {};
    int pcsIsLab = 0;
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *aToB = NULL;
    const ICCLutABType *bToA = NULL;
};

bool getConversion(ICCProfile *profile, int intent, int toPCS, uint32_t options, Conversion &c)
{
    // The intent is passed by address, so the call gets a local copy and whatever it leaves there
    // is dropped.
    int used = intent;
    return ICC_GetProfileConversion(profile, &used, toPCS, options, &c.isMatrix, c.matrix, c.trc,
                                    &c.pcsIsLab, &c.lut8, &c.lut16, &c.aToB, &c.bToA) == 0;
}

// Options of the PCS-to-device conversion: prepared (extrapolating) tables,
// nodes at 65535 included.
const uint32_t kReverseOptions = ICC_CONV_EXTRAPOLATE | ICC_CONV_EXTRAPOLATE_WHITE;

// --- Named colours ---------------------------------------------------------

struct NamedColours {
    // Keeps the tag data alive: `form`, and every colour pointer taken from it, is valid only as
    // long as this object.
    std::unique_ptr<TagForm> tag;
    const ICCNamedColor2Type *form = NULL;
    uint32_t count = 0;
    uint32_t coords = 0;
    // Bytes from one colour to the next: 32 for the root name, 6 for the PCS and 2 per device
    // coordinate, so 46 for four coordinates.
    uint32_t stride = 0;
};

// The 'ncl2' of a named-colour profile, its colour count checked against the
// tag's real size.
bool namedColours(ICCProfile *profile, NamedColours &nc)
{
    if (profile == NULL || ICC_GetDeviceClass(profile) != kSigNmcl)
        return false;
    nc.tag = std::make_unique<TagForm>(profile, kSigNcl2);
    uint32_t size = nc.tag->size;
    const ICCNamedColor2Type *form = (const ICCNamedColor2Type *)nc.tag->data;
    if (nc.tag->type() != ICC_TYPE_NCL2 || size < kNcl2Head)
        return false;
    uint64_t stride = kNamedRootBytes + 6 + 2ull * form->deviceCoords;
    // The limit on the coordinates is tested first. It keeps the stride below 2^18, so the 64-bit
    // product with a 32-bit count cannot overflow. Ten colours of three coordinates need 10 x 44 =
    // 440 bytes after the head.
    if (form->deviceCoords > 0xFFFF || (uint64_t)form->count * stride > size - kNcl2Head)
        return false;
    // The fields are filled only after the checks, so a refused profile leaves the count at 0.
    nc.form = form;
    nc.count = form->count;
    nc.coords = form->deviceCoords;
    nc.stride = (uint32_t)stride;
    return true;
}

// `i` counts from 0 and must be below nc.count; it is not checked here.
const uint8_t *namedColour(const NamedColours &nc, uint32_t i)
{
    return nc.form->entries + (size_t)i * nc.stride;
}

// Text of a fixed-size field, which has no terminating zero when the name fills it. Such a name is
// returned whole, and nothing past `n` is read.
std::string fixedText(const char *chars, size_t n)
{
    size_t len = 0;
    while (len < n && chars[len] != '\0')
        len++;
    return std::string(chars, len);
}

// The colour entries are used as stored bytes, high byte first. Reading them one by one works on
// any host byte order and needs no alignment.
uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }

// Owns both lists. The destructor also covers a load that got the prefixes and then failed on the
// suffixes.
struct NameLists {
    char **prefixes = NULL, **suffixes = NULL;
    int prefixCount = 0, suffixCount = 0;
    ~NameLists()
    {
        icc_FreeStringList(prefixes, prefixCount);
        icc_FreeStringList(suffixes, suffixCount);
    }
    bool load(ICCProfile *profile)
    {
        return icc_GetNamedColorPrefixes(profile, &prefixes, &prefixCount) == 0 &&
               icc_GetNamedColorSuffixes(profile, &suffixes, &suffixCount) == 0;
    }
};

// The first colour whose root name, between any listed prefix that begins
// the name and any listed suffix that ends it, equals the colour's root.
const uint8_t *findNamedColour(ICCProfile *profile, const NamedColours &nc, const char *name)
{
    NameLists lists;
    if (!lists.load(profile))
        return NULL;
    size_t nameLength = strlen(name);
    // A name may split in more than one way, since an empty prefix or suffix fits everything, so
    // the pairs are tried in list order until a root matches. With prefix "P " and suffix " C",
    // the name "P 12 C" has 6 - 2 - 2 = 2 characters left, the root "12".
    for (int p = 0; p < lists.prefixCount; p++) {
        const char *prefix = lists.prefixes[p];
        size_t pl = strlen(prefix);
        if (pl > nameLength || strncmp(name, prefix, pl) != 0)
            continue;
        for (int s = 0; s < lists.suffixCount; s++) {
            const char *suffix = lists.suffixes[s];
            size_t sl = strlen(suffix);
            // The length test comes first: it stops prefix and suffix from sharing characters, and
            // keeps the suffix pointer from falling before the start of the name.
            if (pl + sl > nameLength || strcmp(name + nameLength - sl, suffix) != 0)
                continue;
            size_t rootLength = nameLength - pl - sl;
            if (rootLength >= kNamedRootBytes)
                continue;
            for (uint32_t i = 0; i < nc.count; i++) {
                const uint8_t *colour = namedColour(nc, i);
                std::string root = fixedText((const char *)colour, kNamedRootBytes);
                // The pointer leads into the tag held by `nc` and must not be used after `nc` is
                // gone.
                if (root.size() == rootLength && memcmp(root.data(), name + pl, rootLength) == 0)
                    return colour;
            }
        }
    }
    return NULL;
}

int namedCount(ICCProfile *profile, bool prefixes)
{
    if (profile == NULL)
        return 0;
    char **list = NULL;
    int count = 0;
    int rc = prefixes ? icc_GetNamedColorPrefixes(profile, &list, &count)
                      : icc_GetNamedColorSuffixes(profile, &list, &count);
    // Freed whether or not the call succeeded; only the number is kept.
    icc_FreeStringList(list, count);
    return rc == 0 ? count : 0;
}

// Allocated with malloc because the text is handed to callers, who release it with free().
char *newText(const std::string &s)
{
    char *text = (char *)malloc(s.size() + 1);
    if (text != NULL)
        memcpy(text, s.c_str(), s.size() + 1);
    return text;
}

} // namespace

// --- Device values to XYZ -------------------------------------------------------

int CMM_DeviceToXYZ(ICCProfile *profile, int intent, const float *device, float xyz[3])
{
    if (profile == NULL || device == NULL || xyz == NULL)
        return -1;
    int n = icc_GetProfileNumChannels(profile);
    if (n <= 0)
        return -2;
    // Gray is settled here because it needs only the 'kTRC' curve and the PCS, not a conversion
    // from getConversion.
    if (n == 1)
        return grayToXYZ(profile, intent, device, xyz);

    float chad[9], white[3] = {kD50[0], kD50[1], kD50[2]};
    // The 'chad' matrix is asked for inverted, because here it has to undo the adaptation to D50.
    MediaWhite absolute = intent == 3 ? mediaWhite(profile, true, chad, white) : MediaWhite::Off;

    Conversion c;
    if (!getConversion(profile, intent, 1, 0, c)) {
        // Only a profile without a header but with PDF Lab data can go on without a conversion.
        // Its input is already Lab, so it is clamped, turned into XYZ against the profile's own
        // white and adapted to D50. This branch returns before the absolute step below.
        if (profile->header != NULL || profile->pdfLab == NULL)
            return -1;
        const ICCPdfLab *pdf = profile->pdfLab;
        float lab[3], out[3];
        clampPdfLab(pdf, device, lab);
        icc_LabToXYZ(lab, pdf->white, out);
        icc_AdaptXYZArrayDefault(pdf->white, kD50, out, out, 1);
        memcpy(xyz, out, sizeof out);
        return 0;
    }

    uint16_t in16[kMaxChannels];
    for (int k = 0; k < n && k < kMaxChannels; k++)
        in16[k] = deviceTo16(device[k]);

    float out[3];
    if (c.isMatrix) {
        float rgb[3];
        // The curves make the device values linear, which the matrix requires.
        for (int k = 0; k < 3; k++)
            rgb[k] = icc_Apply_TRC_AllCurveTypes(in16[k], c.trc[k], 0) / 65535.0f;
        multiply3x3(c.matrix, rgb, out);
    } else {
        // Each evaluator is told the table's PCS through pcsIsLab, and its result is read as Lab16
        // in either case, so one conversion to XYZ below serves all tables.
        uint16_t lab16[3];
        int rc;
        if (c.lut8 != NULL) {
            if (n == 3)
                rc = icc_EvalLut8_3to3(c.lut8, in16, lab16, c.pcsIsLab, 1);
            else if (n == 4)
                rc = icc_EvalLut8_4to3(c.lut8, in16, lab16, c.pcsIsLab, 1);
            else
                rc = icc_EvalLut8_Nto3(c.lut8, in16, lab16, n, c.pcsIsLab, 1);
        } else if (c.lut16 != NULL) {
            rc = icc_EvalLut16DeviceToPCSReading(c.lut16, in16, lab16,
                                                 ICC_GetColorSpace(profile), c.pcsIsLab, 1,
                                                 icc_GetLut16XYZReading(profile));
        } else if (c.aToB != NULL) {
            rc = icc_EvalLutABToLab16(c.aToB, in16, lab16, n, c.pcsIsLab, 1);
        } else {
            return -3;
        }
        // An evaluator's own code is passed on, and `xyz` has not been touched yet.
        if (rc != 0)
            return rc;
        uint16_t xyz16[3];
        icc_Lab16ToXYZ16(lab16, kD50_16, xyz16);
        for (int k = 0; k < 3; k++)
            out[k] = xyz16[k] / 32768.0f;
    }

    if (absolute == MediaWhite::Chad) {
        multiply3x3(chad, out, out);
    } else if (absolute == MediaWhite::White) {
        if (c.isMatrix) {
            float own[3], adapt[9];
            // Matrix profiles are adapted from their own white, the row sums, to the media white,
            // so full RGB lands on 'wtpt'. If the whites give no matrix, the colour stays
            // relative.
            rowSums(c.matrix, own);
            if (icc_GetDefaultAdaptationMatrix(own, white, adapt) == 0)
                multiply3x3(adapt, out, out);
        } else {
            for (int k = 0; k < 3; k++)
                out[k] = out[k] * white[k] / kD50[k];
        }
    }
    memcpy(xyz, out, sizeof out);
    return 0;
}

// --- XYZ to device values -------------------------------------------------------

int CMM_XYZToDevice(ICCProfile *profile, int intent, float xyz[3], float *device)
{
    if (profile == NULL || xyz == NULL || device == NULL)
        return -1;
    int n = icc_GetProfileNumChannels(profile);
    if (n <= 0)
        return -2;
    if (n == 1)
        return grayFromXYZ(profile, intent, xyz, device);

    float chad[9], white[3] = {kD50[0], kD50[1], kD50[2]};
    // The 'chad' matrix is used as stored, since this direction goes from the absolute colour to
    // the D50 one.
    MediaWhite absolute = intent == 3 ? mediaWhite(profile, false, chad, white) : MediaWhite::Off;

    Conversion c;
    if (!getConversion(profile, intent, 0, kReverseOptions, c)) {
        if (profile->header != NULL || profile->pdfLab == NULL)
            return -1;
        const ICCPdfLab *pdf = profile->pdfLab;
        float adapted[3], lab[3];
        memcpy(adapted, xyz, sizeof adapted);
        // The mirror of the PDF Lab branch in CMM_DeviceToXYZ: adapt first, then take Lab against
        // the profile's white. The adapted XYZ handed back is the one before the Lab clamp.
        icc_AdaptXYZArrayDefault(kD50, pdf->white, adapted, adapted, 1);
        icc_XYZToLab(adapted, pdf->white, lab);
        clampPdfLab(pdf, lab, lab);
        memcpy(xyz, adapted, sizeof adapted);
        memcpy(device, lab, sizeof lab);
        return 0;
    }

    // Work is done on a copy so that the caller's XYZ is still intact if a later step fails.
    float x[3] = {xyz[0], xyz[1], xyz[2]};
    if (absolute == MediaWhite::Chad) {
        multiply3x3(chad, x, x);
    } else if (absolute == MediaWhite::White) {
        if (c.isMatrix) {
            float toPCS[9], deviceWhite[3], adapt[9];
            memcpy(toPCS, c.matrix, sizeof toPCS);
            // c.matrix leads from XYZ to device here, so a copy is inverted to get the matrix
            // whose row sums are the device white. The adaptation then runs from the media white
            // to that white, the reverse of CMM_DeviceToXYZ.
            if (cmm_invertMatrix3x3(toPCS) == 0) {
                rowSums(toPCS, deviceWhite);
                if (icc_GetDefaultAdaptationMatrix(white, deviceWhite, adapt) == 0)
                    multiply3x3(adapt, x, x);
            }
        } else if (whiteHasNoZero(white)) {
            // A white with a zero component has no ratio to D50: relative.
            for (int k = 0; k < 3; k++)
                x[k] = x[k] * kD50[k] / white[k];
        }
    }

    float out[kMaxChannels];
    if (c.isMatrix) {
        float linear[3];
        multiply3x3(c.matrix, x, linear);
        // A NaN is the one value that differs from itself. It is replaced before the fit, which
        // works on the three values together.
        for (int k = 0; k < 3; k++)
            if (!(linear[k] == linear[k]))
                linear[k] = 0.0f;
        icc_FitToUnitRange3(linear);
        for (int k = 0; k < 3; k++)
            out[k] = icc_Apply_TRC_AllCurveTypes(deviceTo16(linear[k]), c.trc[k], 1) / 65535.0f;
    } else {
        uint16_t pcs16[3], out16[kMaxChannels];
        for (int k = 0; k < 3; k++)
            pcs16[k] = xyzTo16(x[k]);
        // The tables take their input in the profile's own PCS, so XYZ is turned into Lab16 only
        // for a Lab PCS.
        if (c.pcsIsLab)
            icc_XYZ16ToLab16(pcs16, kD50_16, pcs16);
        int rc;
        if (c.lut8 != NULL)
            rc = icc_EvalLut8_3toN(c.lut8, pcs16, out16, n, c.pcsIsLab, 1);
        else if (c.lut16 != NULL)
            rc = icc_EvalLut16_3toN(c.lut16, pcs16, out16, n, c.pcsIsLab, 1);
        else if (c.bToA != NULL)
            rc = icc_EvalLutBAFromLab16(c.bToA, pcs16, out16, n, c.pcsIsLab, 1);
        else
            return -3;
        if (rc != 0)
            return rc;
        for (int k = 0; k < n; k++)
            out[k] = out16[k] / 65535.0f;
    }
    // Both outputs are written together at the end. For intents other than 3, `x` was never
    // altered and the caller's XYZ keeps its values.
    memcpy(device, out, sizeof(float) * (size_t)n);
    memcpy(xyz, x, sizeof x);
    return 0;
}

// --- Device links ----------------------------------------------------------

int CMM_ApplyDeviceLink(ICCProfile *link, const float *in, float *out)
{
    if (link == NULL || in == NULL || out == NULL || link->header == NULL ||
        ICC_GetDeviceClass(link) != kSigLink)
        return -1;
    TagForm a2b0(link, kSigA2B0);
    const ICCTagHead *table = (const ICCTagHead *)a2b0.data;
    if (table == NULL)
        return -1;
    // In a device link the PCS field of the header names the output space, which need not be XYZ
    // or Lab.
    uint32_t inSpace = ICC_GetColorSpace(link), outSpace = ICC_GetPCS(link);
    int inCount = icc_GetNumChannels(inSpace), outCount = icc_GetNumChannels(outSpace);
    if (inCount <= 0 || outCount <= 0)
        return -1;

    uint16_t in16[kMaxChannels], out16[kMaxChannels];
    for (int k = 0; k < inCount; k++) {
        if (inSpace == kSigXYZ) {
            in16[k] = xyzTo16(in[k]);
        } else if (inSpace == kSigLab) {
            // L* 100 becomes 65280 and a* or b* of 0 becomes 32768, while -128 becomes 0. The
            // added half rounds, and the next line clamps and turns NaN into 0.
            double v = k == 0 ? in[k] * 652.8 + 0.5 : in[k] * 256.0 + 32768.5;
            in16[k] = !(v > 0.0) ? 0 : v >= 65535.0 ? 65535 : (uint16_t)v;
        } else {
            in16[k] = deviceTo16(in[k]);
        }
    }

    int rc;
    if (table->sig == ICC_TYPE_LUT8) {
        rc = icc_EvalLinkLut8_Nin((const ICCLut8Type *)table, in16, out16, outCount, 1, 1, inCount);
    } else if (table->sig == ICC_TYPE_LUT16) {
        rc = icc_EvalLinkLut16_Nin((const ICCLut16Type *)table, in16, out16, outCount, 1, 1,
                                   inCount);
    } else if (table->sig == ICC_TYPE_MAB) {
        const ICCLutABType *ab = (const ICCLutABType *)table;
        // The table carries its own channel counts. They must agree with the header's, from which
        // the loops over `in` and `out` take their lengths.
        if (ab->inputs != inCount || ab->outputs != outCount)
            return -1;
        icc_EvalLutAB(ab, in16, out16, inCount, outCount, 1, 1);
        rc = 0;
    } else {
        return -1;
    }
    // Evaluator codes are folded into -1, the one failure value of this call.
    if (rc != 0)
        return -1;

    // All input was read into in16 before this loop, so writing `out` cannot disturb it when both
    // are the same array.
    for (int k = 0; k < outCount; k++) {
        if (outSpace == kSigXYZ)
            out[k] = out16[k] / 32768.0f;
        else if (outSpace == kSigLab)
            out[k] = k == 0 ? out16[k] / 652.8f : (out16[k] - 32768.0f) / 256.0f;
        else
            out[k] = out16[k] / 65535.0f;
    }
    return 0;
}

// --- Named colours ---------------------------------------------------------

int CMM_GetNamedColorCount(ICCProfile *profile)
{
    NamedColours nc;
    // The cast cannot overflow: each colour takes at least 38 bytes of a tag with a 32-bit size,
    // so the count stays near 113 million at most.
    return namedColours(profile, nc) ? (int)nc.count : 0;
}

int CMM_GetNamedColorPrefixCount(ICCProfile *profile) { return namedCount(profile, true); }

int CMM_GetNamedColorSuffixCount(ICCProfile *profile) { return namedCount(profile, false); }

char *CMM_GetNamedColorName(ICCProfile *profile, int prefix, int colour, int suffix)
{
    NamedColours nc;
    // Negative numbers must go first, because `colour` is compared as unsigned further down.
    if (prefix < 0 || colour < 0 || suffix < 0 || !namedColours(profile, nc))
        return NULL;
    NameLists lists;
    if (!lists.load(profile))
        return NULL;
    // The numbers count from 1, so one equal to the list length is still valid and the accesses
    // below subtract 1. Three zeros give an empty text, not NULL.
    if (prefix > lists.prefixCount || suffix > lists.suffixCount || (uint32_t)colour > nc.count)
        return NULL;
    std::string name;
    if (prefix > 0)
        name += lists.prefixes[prefix - 1];
    if (colour > 0)
        name += fixedText((const char *)namedColour(nc, (uint32_t)colour - 1), kNamedRootBytes);
    if (suffix > 0)
        name += lists.suffixes[suffix - 1];
    return newText(name);
}

int cmm_lookupNamedColorPCS(ICCProfile *profile, int intent, const char *name, float xyz[3])
{
    NamedColours nc;
    if (name == NULL || xyz == NULL || !namedColours(profile, nc))
        return -1;
    const uint8_t *colour = findNamedColour(profile, nc, name);
    if (colour == NULL)
        return -1;
    uint16_t pcs16[3];
    // The PCS triple follows the 32-byte root name. An XYZ triple is already in XYZ16; a Lab
    // triple is converted in place below.
    for (int k = 0; k < 3; k++)
        pcs16[k] = be16(colour + kNamedRootBytes + 2 * k);
    if (ICC_GetPCS(profile) == kSigLab)
        icc_Lab16ToXYZ16(pcs16, kD50_16, pcs16);
    float white[3], out[3];
    // Without a readable 'wtpt' an absolute request quietly gives the relative colour.
    bool absolute = intent == 3 && readXYZTag(profile, kSigWtpt, white);
    for (int k = 0; k < 3; k++) {
        out[k] = pcs16[k] / 32768.0f;
        if (absolute)
            out[k] = out[k] * white[k] / kD50[k];
    }
    memcpy(xyz, out, sizeof out);
    return 0;
}

int CMM_LookupNamedColorPCS(ICCProfile *profile, int intent, const char *name, float xyz[3])
{
    return cmm_lookupNamedColorPCS(profile, intent, name, xyz);
}

int CMM_LookupNamedColorDevice(ICCProfile *profile, int unused, const char *name, float *device)
{
    (void)unused;
    NamedColours nc;
    if (name == NULL || device == NULL || !namedColours(profile, nc))
        return -1;
    int n = icc_GetProfileNumChannels(profile);
    // Comparing the channel count with the stored coordinates keeps the loop below inside one
    // colour's entry, and tells the caller's array size from the colour space.
    if (n <= 0 || (uint32_t)n != nc.coords)
        return -1;
    const uint8_t *colour = findNamedColour(profile, nc, name);
    if (colour == NULL)
        return -1;
    for (int k = 0; k < n; k++)
        device[k] = be16(colour + kNamedRootBytes + 6 + 2 * k) / 65535.0f;
    return 0;
}

// --- Colour operations -----------------------------------------------------

int CMM_XYZToLab(const float xyz[3], float lab[3])
{
    icc_XYZToLab(xyz, kD50, lab);
    return 0;
}

int CMM_LabToXYZ(const float lab[3], float xyz[3])
{
    icc_LabToXYZ(lab, kD50, xyz);
    return 0;
}

int CMM_XYZToLabWhite(const float xyz[3], const float white[3], float lab[3])
{
    icc_XYZToLab(xyz, white, lab);
    return 0;
}

int CMM_LabToXYZWhite(const float lab[3], const float white[3], float xyz[3])
{
    icc_LabToXYZ(lab, white, xyz);
    return 0;
}

int CMM_SpectrumToXYZ(const float *samples, int start, int count, float xyz[3])
{
    if (samples == NULL || xyz == NULL || count <= 0)
        return -1;
    // The spectral functions take doubles, so the samples are copied. The count was checked
    // before, as a negative one would give the vector an invalid range.
    std::vector<double> spectrum(samples, samples + count);
    double out[3];
    int rc = spec_SpectrumToXYZ(spectrum.data(), start, count, out);
    if (rc == 0)
        for (int k = 0; k < 3; k++)
            xyz[k] = (float)out[k];
    return rc;
}

int CMM_SpectrumToDensity(const float *samples, int start, int count, float density[4],
                          int filterSet)
{
    if (samples == NULL || density == NULL || count <= 0)
        return -1;
    std::vector<double> spectrum(samples, samples + count);
    double out[4];
    int rc = spec_SpectrumToDensity(spectrum.data(), start, count, out, filterSet);
    // The densities go through a local array and are copied only on success, as in
    // CMM_SpectrumToXYZ.
    if (rc == 0)
        for (int k = 0; k < 4; k++)
            density[k] = (float)out[k];
    return rc;
}

int CMM_AdaptXYZ(const float srcWhite[3], const float dstWhite[3], const float xyz[3],
                 float out[3])
{
    return CMM_AdaptXYZArray(srcWhite, dstWhite, xyz, out, 1);
}

int CMM_AdaptXYZArray(const float srcWhite[3], const float dstWhite[3], const float *xyz,
                      float *out, int count)
{
    if (srcWhite == NULL || dstWhite == NULL || xyz == NULL || out == NULL || count < 0)
        return -1;
    // The layer below leaves the output unwritten and still reports success
    // when the whites give no adaptation matrix (a white with a zero cone
    // response, such as (0, 0, 0)): that is a failure here.
    float matrix[9];
    // Only the return code matters here; the matrix is dropped, and the call below is given the
    // whites again.
    if (icc_GetDefaultAdaptationMatrix(srcWhite, dstWhite, matrix) != 0)
        return -1;
    return icc_AdaptXYZArrayDefault(srcWhite, dstWhite, xyz, out, count) == 0 ? 0 : -1;
}

int CMM_GetD50White(float xyz[3])
{
    if (xyz == NULL)
        return -1;
    memcpy(xyz, kD50, sizeof kD50);
    return 0;
}

int CMM_BlendColorsCAM(const float first[3], const float *second, float weight, float out[3])
{
    // The weight test is negated as a whole so that NaN is refused too.
    if (first == NULL || out == NULL || !(weight >= 0.0f && weight <= 1.0f))
        return -1;
    static const float kWhiteLab[3] = {100.0f, 0.0f, 0.0f};
    const float *other = second != NULL ? second : kWhiteLab;
    float xyz1[3], xyz2[3], jab1[3], jab2[3], jab[3], xyz[3];
    icc_LabToXYZ(first, kD50, xyz1);
    icc_LabToXYZ(other, kD50, xyz2);
    icc_XYZToCamJab(xyz1, kD50, jab1);
    icc_XYZToCamJab(xyz2, kD50, jab2);
    // Each coordinate is mixed on its own: with weight 0.25, lightness 40 and 80 give 0.25 x 40 +
    // 0.75 x 80 = 70.
    for (int k = 0; k < 3; k++)
        jab[k] = weight * jab1[k] + (1.0f - weight) * jab2[k];
    icc_CamJabToXYZ(jab, kD50, xyz);
    icc_XYZToLab(xyz, kD50, out);
    return 0;
}

int cmm_invertMatrix3x3(float m[9])
{
    if (m == NULL)
        return -1;
    // Products and differences are formed in double, which limits cancellation, and the copy
    // leaves `m` intact for the failure return.
    double a[9];
    for (int k = 0; k < 9; k++)
        a[k] = m[k];
    double c[9]; // cofactors, row by row
    c[0] = a[4] * a[8] - a[5] * a[7];
    c[1] = -(a[3] * a[8] - a[5] * a[6]);
    c[2] = a[3] * a[7] - a[4] * a[6];
    c[3] = -(a[1] * a[8] - a[2] * a[7]);
    c[4] = a[0] * a[8] - a[2] * a[6];
    c[5] = -(a[0] * a[7] - a[1] * a[6]);
    c[6] = a[1] * a[5] - a[2] * a[4];
    c[7] = -(a[0] * a[5] - a[2] * a[3]);
    c[8] = a[0] * a[4] - a[1] * a[3];
    double det = a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    // A determinant too small for a float, such as 1e-50, counts as zero. The finite test catches
    // NaN and infinity coming from the input.
    if ((float)det == 0.0f || !isfinite(det))
        return -1;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[3 * i + j] = (float)(c[3 * j + i] / det);
    return 0;
}

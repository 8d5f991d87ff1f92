/* Small ICC profiles for the profile-information reader's tests, written
 * with Little CMS. Built and run by make_profiles.sh; each profile has tiny
 * tables and a fixed creation date (2026-03-04 05:06:07).
 *
 *   lcms_v21_cmyk.icc  version 2.1.0 CMYK printer profile: textDescription
 *                      'dmnd', 'dmdd', 'kvtm', 'kvtt', a 'kvto' of type
 *                      'kvt1', 'kvtc', ASCII 'cprt'; B2A0 reaches C+M+Y+K =
 *                      400 % (1020)
 *   lcms_v43_cmyk.icc  version 4.3.0 CMYK printer profile: multi-localized
 *                      'dmnd', 'dmdd', 'kvtm', textDescription 'kvtt',
 *                      non-ASCII 'cprt', no 'kvto'; B2A0 reaches 300 % (765),
 *                      B2A1 200 % (510)
 *   lcms_6clr.icc      version 2.1.0 six-colour printer profile
 *   lcms_gray.icc      version 4.2.0 gray display profile without 'cprt'
 *   lcms_baddate.icc   lcms_v21_cmyk.icc dated 30 February 2026
 */
#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static cmsTagSignature Sig(const char *s)
{
    return (cmsTagSignature)((cmsUInt32Number)(unsigned char)s[0] << 24 |
                             (cmsUInt32Number)(unsigned char)s[1] << 16 |
                             (cmsUInt32Number)(unsigned char)s[2] << 8 |
                             (cmsUInt32Number)(unsigned char)s[3]);
}

static void Put32(unsigned char *p, cmsUInt32Number v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* UTF-8 to UTF-16 code units (BMP only, enough here). */
static size_t Utf16(const char *utf8, unsigned short *out)
{
    size_t n = 0;
    const unsigned char *s = (const unsigned char *)utf8;
    while (*s) {
        unsigned cp;
        if (*s < 0x80) {
            cp = *s++;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = (unsigned)(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
            s += 2;
        } else {
            cp = (unsigned)(s[0] & 0x0F) << 12 | (unsigned)(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
            s += 3;
        }
        out[n++] = (unsigned short)cp;
    }
    return n;
}

/* A textDescription tag: ASCII part ('?' for other characters), Unicode
 * part with the exact text. */
static void WriteDesc(cmsHPROFILE h, const char *sig, const char *utf8)
{
    unsigned short units[1024];
    const size_t count = Utf16(utf8, units);
    const size_t size = 12 + (count + 1) + 8 + 2 * (count + 1) + 3 + 67;
    unsigned char *b = calloc(1, size);
    size_t at = 0;
    memcpy(b, "desc", 4);
    Put32(b + 8, (cmsUInt32Number)(count + 1));
    for (size_t i = 0; i < count; ++i)
        b[12 + i] = units[i] < 0x80 ? (unsigned char)units[i] : '?';
    at = 12 + count + 1;
    Put32(b + at, 0); /* Unicode language code */
    Put32(b + at + 4, (cmsUInt32Number)(count + 1));
    at += 8;
    for (size_t i = 0; i < count; ++i) {
        b[at + 2 * i] = (unsigned char)(units[i] >> 8);
        b[at + 2 * i + 1] = (unsigned char)units[i];
    }
    cmsWriteRawTag(h, Sig(sig), b, (cmsUInt32Number)size);
    free(b);
}

/* A multi-localized tag with one en_US record. */
static void WriteMluc(cmsHPROFILE h, const char *sig, const char *utf8)
{
    unsigned short units[1024];
    const size_t count = Utf16(utf8, units);
    const size_t size = 28 + 2 * count;
    unsigned char *b = calloc(1, size);
    memcpy(b, "mluc", 4);
    Put32(b + 8, 1);
    Put32(b + 12, 12);
    memcpy(b + 16, "enUS", 4);
    Put32(b + 20, (cmsUInt32Number)(2 * count));
    Put32(b + 24, 28);
    for (size_t i = 0; i < count; ++i) {
        b[28 + 2 * i] = (unsigned char)(units[i] >> 8);
        b[28 + 2 * i + 1] = (unsigned char)units[i];
    }
    cmsWriteRawTag(h, Sig(sig), b, (cmsUInt32Number)size);
    free(b);
}

static void WriteKvt1(cmsHPROFILE h)
{
    unsigned char b[64] = {0};
    memcpy(b, "kvt1", 4);
    cmsWriteRawTag(h, Sig("kvto"), b, sizeof b);
}

/* An A2B0 (n inputs -> Lab) on a 2-point grid. */
static void AddA2B0(cmsHPROFILE h, int inputs)
{
    cmsPipeline *lut = cmsPipelineAlloc(0, inputs, 3);
    cmsUInt16Number table[3 << 6];
    const int nodes = 1 << inputs;
    for (int n = 0; n < nodes; ++n) {
        int inked = 0;
        for (int bit = 0; bit < inputs; ++bit)
            inked += (n >> bit) & 1;
        /* L falls with the number of inks; a and b neutral. */
        table[3 * n] = (cmsUInt16Number)(0xFFFF - inked * (0xE000 / inputs));
        table[3 * n + 1] = 0x8080;
        table[3 * n + 2] = 0x8080;
    }
    cmsStage *clut = cmsStageAllocCLut16bit(0, 2, inputs, 3, table);
    /* identity A and B curves around the grid, as version 4 tables need */
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(0, inputs, NULL));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(0, 3, NULL));
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
}

/* A B2A table (Lab -> CMYK) on a 2-point grid: every node is paper white but the
 * one at L = 0, a = b = 0 side, which carries `dark`. */
static void AddB2A(cmsHPROFILE h, cmsTagSignature tag, const cmsUInt16Number dark[4])
{
    cmsPipeline *lut = cmsPipelineAlloc(0, 3, 4);
    cmsUInt16Number table[4 * 8];
    for (int n = 0; n < 8; ++n)
        for (int k = 0; k < 4; ++k)
            table[4 * n + k] = n == 0 ? dark[k] : 0;
    cmsStage *clut = cmsStageAllocCLut16bit(0, 2, 3, 4, table);
    /* identity B and A curves around the grid, as version 4 tables need */
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(0, 3, NULL));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(0, 4, NULL));
    cmsWriteTag(h, tag, lut);
    cmsPipelineFree(lut);
}

static cmsHPROFILE NewPrinter(double version, cmsColorSpaceSignature space, const char *description)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(0);
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, 0);
    cmsMLU *mlu = cmsMLUalloc(0, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return h;
}

/* Saves with the fixed creation date; 30 February when `badDate`. */
static void Save(cmsHPROFILE h, const char *path, int badDate)
{
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(h, NULL, &size) || size < 128) {
        fprintf(stderr, "cannot serialise %s\n", path);
        exit(1);
    }
    unsigned char *image = malloc(size);
    cmsSaveProfileToMem(h, image, &size);
    const unsigned short date[6] = {2026, badDate ? 2 : 3, badDate ? 30 : 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
        image[24 + 2 * i] = (unsigned char)(date[i] >> 8);
        image[24 + 2 * i + 1] = (unsigned char)date[i];
    }
    memset(image + 84, 0, 16); /* no profile ID */
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(image, 1, size, f) != size) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(1);
    }
    fclose(f);
    free(image);
}

static const char kMeasurementXml[] =
    "<IT8Header><KeyValue key=\"CREATED\" value=\"2026-03-01 10:00:00\"/>"
    "<KeyValue key=\"TRACKING_ID\" value=\"58DD-C4E7\"/></IT8Header>";

static void LogError(cmsContext context, cmsUInt32Number code, const char *text)
{
    (void)context;
    (void)code;
    fprintf(stderr, "lcms: %s\n", text);
}

int main(void)
{
    cmsSetLogErrorHandler(LogError);
    static const cmsUInt16Number full[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    static const cmsUInt16Number three[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0};
    static const cmsUInt16Number two[4] = {0, 0xFFFF, 0, 0xFFFF};

    cmsHPROFILE v2 = NewPrinter(2.1, cmsSigCmykData, "Halvo v2 CMYK");
    AddA2B0(v2, 4);
    AddB2A(v2, cmsSigBToA0Tag, full);
    cmsMLU *copyright = cmsMLUalloc(0, 1);
    cmsMLUsetASCII(copyright, "en", "US", "Copyright Halvo test");
    cmsWriteTag(v2, cmsSigCopyrightTag, copyright);
    cmsMLUfree(copyright);
    WriteDesc(v2, "dmnd", "Halvo Devices");
    WriteDesc(v2, "dmdd", "Proof 7");
    WriteDesc(v2, "kvtm", "Semi-gloss 250 \xC3\xBC");
    WriteDesc(v2, "kvtt", kMeasurementXml);
    WriteMluc(v2, "kvtc", "Private \xC3\x84");
    WriteKvt1(v2);
    Save(v2, "lcms_v21_cmyk.icc", 0);
    Save(v2, "lcms_baddate.icc", 1);
    cmsCloseProfile(v2);

    cmsHPROFILE v4 = NewPrinter(4.3, cmsSigCmykData, "Halvo v4 CMYK");
    AddA2B0(v4, 4);
    AddB2A(v4, cmsSigBToA0Tag, three);
    AddB2A(v4, cmsSigBToA1Tag, two);
    /* U+00A9, U+00FC, U+2013, U+00D1 */
    WriteMluc(v4, "cprt", "\xC2\xA9 2026 Halvo Gr\xC3\xBCn \xE2\x80\x93 \xC3\x91");
    WriteMluc(v4, "dmnd", "Halvo Devices 4");
    WriteMluc(v4, "dmdd", "Proof 9");
    WriteMluc(v4, "kvtm", "Matte 190 \xC3\xA9");
    WriteDesc(v4, "kvtt", kMeasurementXml);
    Save(v4, "lcms_v43_cmyk.icc", 0);
    cmsCloseProfile(v4);

    cmsHPROFILE six = NewPrinter(2.1, cmsSig6colorData, "Halvo 6 colour");
    AddA2B0(six, 6);
    Save(six, "lcms_6clr.icc", 0);
    cmsCloseProfile(six);

    cmsToneCurve *gamma = cmsBuildGamma(0, 2.2);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsSetProfileVersion(gray, 4.2);
    cmsWriteTag(gray, cmsSigCopyrightTag, NULL);
    Save(gray, "lcms_gray.icc", 0);
    cmsCloseProfile(gray);
    return 0;
}

#!/bin/sh
# Builds cmyk_lutab_curves.icc, a small version 4 CMYK printer profile
# written by Little CMS (Debian package liblcms2-dev) whose A2B0 ('mAB ')
# and B2A0 ('mBA ') tags carry all five elements: curve sets of every
# parametric type (ICC function types 0 to 4) and tabulated curves, a
# 3-point CLUT, a matrix with offsets. Each curve differs from the others,
# and the A curves (4) outnumber the M and B curves (3), so that a curve read
# from the wrong place or counted with the wrong channel number shows.
# Run once from anywhere (needs cc); the output is committed beside this
# script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/make.c" <<'CEOF'
#include <lcms2.h>
#include <math.h>
#include <stdio.h>

static cmsToneCurve *para(int type, const double *p) { return cmsBuildParametricToneCurve(NULL, type, p); }

static cmsToneCurve *table(int n, double g, double lift) {
    cmsUInt16Number v[4096];
    for (int k = 0; k < n; k++)
        v[k] = (cmsUInt16Number)floor(65535.0 * (lift + (1 - lift) * pow(k / (n - 1.0), g)) + 0.5);
    return cmsBuildTabulatedToneCurve16(NULL, n, v);
}

static cmsStage *curves(int n, cmsToneCurve **c) {
    cmsStage *s = cmsStageAllocToneCurves(NULL, n, c);
    for (int k = 0; k < n; k++) cmsFreeToneCurve(c[k]);
    return s;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    /* Parameters in Little CMS order (g, a, b, c, d, e, f). */
    const double gamma18[] = {1.8}, gamma22[] = {2.2}, gamma045[] = {0.45};
    const double cie122[] = {2.0, 1.05, -0.05};
    const double iec3[] = {2.4, 0.95, 0.05, 0.02};
    const double srgb[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const double flare[] = {2.2, 0.9, 0.08, 0.5, 0.1, 0.02, 0.01};

    cmsHPROFILE h = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    cmsMLU *text = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(text, "en", "US", "CMYK lutAtoB/lutBtoA curve test profile");
    cmsWriteTag(h, cmsSigProfileDescriptionTag, text);
    cmsMLUsetASCII(text, "en", "US", "No copyright, use freely");
    cmsWriteTag(h, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());

    const double matrix[9] = {0.9, 0.05, 0.05, 0.02, 0.95, 0.03, 0.01, 0.04, 0.95};
    const double offset[3] = {0.01, -0.02, 0.015};

    /* A2B0: A (4 curves), CLUT 4 -> 3, M (3), matrix, B (3). */
    cmsUInt16Number fwd[81 * 3];
    for (int i = 0; i < 81; i++) {
        int c = i / 27, m = i / 9 % 3, y = i / 3 % 3, k = i % 3; /* first input slowest */
        double L = 1.0 - 0.25 * (c + m + y) / 3.0 - 0.4 * k;
        fwd[3 * i] = (cmsUInt16Number)floor(65535 * (L < 0 ? 0 : L) + 0.5);
        fwd[3 * i + 1] = (cmsUInt16Number)(32896 + 6000 * (m - c));
        fwd[3 * i + 2] = (cmsUInt16Number)(32896 + 6000 * (y - m));
    }
    cmsToneCurve *a4[4] = {para(1, gamma18), para(2, cie122), para(3, iec3), para(4, srgb)};
    cmsToneCurve *m3[3] = {para(5, flare), table(256, 1.3, 0.0), para(1, gamma22)};
    cmsToneCurve *b3[3] = {para(4, srgb), para(1, gamma045), table(1024, 0.7, 0.02)};
    cmsPipeline *lut = cmsPipelineAlloc(NULL, 4, 3);
    cmsPipelineInsertStage(lut, cmsAT_END, curves(4, a4));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(NULL, 3, 4, 3, fwd));
    cmsPipelineInsertStage(lut, cmsAT_END, curves(3, m3));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(NULL, 3, 3, matrix, offset));
    cmsPipelineInsertStage(lut, cmsAT_END, curves(3, b3));
    int ok = cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);

    /* B2A0: B (3 curves), matrix, M (3), CLUT 3 -> 4, A (4). */
    cmsUInt16Number back[27 * 4];
    for (int i = 0; i < 27; i++)
        for (int o = 0; o < 4; o++)
            back[4 * i + o] = (cmsUInt16Number)(((i * 7 + o * 11) % 27) * 65535 / 26);
    cmsToneCurve *bb[3] = {para(1, gamma22), para(3, iec3), table(512, 1.1, 0.05)};
    cmsToneCurve *bm[3] = {para(4, srgb), para(5, flare), para(2, cie122)};
    cmsToneCurve *ba[4] = {para(1, gamma045), table(128, 2.0, 0.0), para(3, iec3), para(4, srgb)};
    lut = cmsPipelineAlloc(NULL, 3, 4);
    cmsPipelineInsertStage(lut, cmsAT_END, curves(3, bb));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(NULL, 3, 3, matrix, offset));
    cmsPipelineInsertStage(lut, cmsAT_END, curves(3, bm));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(NULL, 3, 3, 4, back));
    cmsPipelineInsertStage(lut, cmsAT_END, curves(4, ba));
    ok = ok && cmsWriteTag(h, cmsSigBToA0Tag, lut);
    cmsPipelineFree(lut);

    ok = ok && cmsSaveProfileToFile(h, argv[1]);
    cmsCloseProfile(h);
    return ok ? 0 : 1;
}
CEOF
cc -O1 -o "$work/make" "$work/make.c" -llcms2 -lm
"$work/make" "$work/cmyk_lutab_curves.icc"
cp "$work/cmyk_lutab_curves.icc" "$here/"

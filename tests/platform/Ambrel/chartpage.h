// Chart pages in the form the simulated print server prints (ambrel.h,
// "Printing"), written with the engine's PDF writer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdffont.h"

// A chart page in the agreed form, written with the engine's PDF writer:
// one fill colour and one rectangle fill per patch, then a text object.
inline std::string WriteChartPage(const std::string &path, const std::vector<std::array<float, 4>> &v,
                           bool rgb = false)
{
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    EXPECT_NE(doc, nullptr);
    PDFContent *c = pdf_beginPage(doc, 595, 842);
    for (size_t i = 0; i < v.size(); ++i) {
        if (rgb)
            pdf_setFillRGB(c, v[i][0], v[i][1], v[i][2]);
        else
            pdf_setFillCMYK(c, v[i][0], v[i][1], v[i][2], v[i][3]);
        pdf_fillRect(c, 20.0f + 40.0f * float(i % 12), 700.0f - 40.0f * float(i / 12), 36, 36);
    }
    pdf_beginText(c);
    pdf_setFillCMYK(c, 0, 0, 0, 1);
    pdf_setFont(doc, c, 1, 0, 7, "Cp1252");
    pdf_setTextPos(c, 20, 820);
    PDFFontRequest helvetica = {1, 0, 7};
    pdf_drawText(c, &helvetica, "Cp1252", "Page 1 of 1 (k) 0 0 0 1 k 1 1 1 1 re f");
    pdf_endText(c);
    pdf_endPage(doc, c);
    pdf_freeContent(&c);
    EXPECT_EQ(pdf_writeDocument(doc), 0);
    EXPECT_EQ(pdf_closeDocument(doc), 0);
    return path;
}


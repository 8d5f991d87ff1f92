#include "engine/pdf/pdffont.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/clocale.h"
#include "engine/brain/datapath.h"
#include "engine/brain/fileio.h"
#include "engine/pdf/pdffontdata.h"

namespace {

const char *const kFamilyNames[7][4] = {
    {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
    {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
    {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
    {"Symbol", "Symbol", "Symbol", "Symbol"},
    {"ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats"},
    {"CourierCE", "CourierCE-Bold", "CourierCE", "CourierCE"},
    {"MinionCyr-Regular", "MinionCyr-Bold", "MinionCyr-Regular", "MinionCyr-Regular"},
};

struct CJKFamily {
    const char *name;
    const char *ordering;
    int supplement;
    int bbox[4];
};

const CJKFamily kCJK[7] = {
    {"STSong-Light", "GB1", 2, {-25, -254, 1000, 880}},
    {"MHei-Medium", "CNS1", 0, {-45, -250, 1015, 887}},
    {"MSung-Light", "CNS1", 0, {-160, -249, 1015, 888}},
    {"HeiseiKakuGo-W5", "Japan1", 2, {-92, -250, 1010, 922}},
    {"HeiseiMin-W3", "Japan1", 2, {-123, -257, 1001, 910}},
    {"HYGoThic-Medium", "Korea1", 1, {-6, -145, 1003, 880}},
    {"HYSMyeongJo-Medium", "Korea1", 1, {0, -148, 1001, 880}},
};

const char *const kUnsupportedLanguages =
    "aa ab af am ar as ay az ba be bg bh bi bn bo br ca co cy dz el eo et eu fa fj fo fy ga gd "
    "gl gn gu ha he hi hr hy ia id ie ik is iu jw ka kk kl km kn ks ku ky la ln lo lt lv mg mi "
    "mk ml mn mo mr ms mt my na ne oc om or pa ps qu rm rn ro rw sa sd sg sh si sk sm sn so sq "
    "sr ss st su sw ta te tg th ti tk tl tn to tr ts tt tw ug uk ur uz vi vo wo xh yi yo za zu";

const char *const kNotdef = ".notdef";
const int kMaxCharRecords = 65536;
const char *const kLineDelimiters = " \t\r\n";
const char *const kCharDelimiters = "; \t\r\n";

char *copyText(const char *text)
{
    return text ? strdup(text) : nullptr;
}

void clearChar(PDFCharMetric *c)
{
    free(c->name);
    c->name = nullptr;
    for (PDFLigature *l = c->ligatures; l;) {
        PDFLigature *next = l->next;
        free(l->successor);
        free(l->ligature);
        free(l);
        l = next;
    }
    c->ligatures = nullptr;
    for (PDFKernPair *k = c->kerning; k;) {
        PDFKernPair *next = k->next;
        free(k->first);
        free(k);
        k = next;
    }
    c->kerning = nullptr;
    c->code = -1;
    c->width = 0;
}

// Resets a record to {-1, 0, ".notdef"} without lists; 0 when the name
// cannot be allocated.
int resetChar(PDFCharMetric *c)
{
    clearChar(c);
    c->name = strdup(kNotdef);
    return c->name != nullptr;
}

int addLigature(PDFCharMetric *c, const char *successor, const char *ligature)
{
    PDFLigature *l = (PDFLigature *)calloc(1, sizeof *l);
    if (!l)
        return 0;
    l->successor = strdup(successor);
    l->ligature = strdup(ligature);
    if (!l->successor || !l->ligature) {
        free(l->successor);
        free(l->ligature);
        free(l);
        return 0;
    }
    l->next = c->ligatures;
    c->ligatures = l;
    return 1;
}

int addKernPair(PDFCharMetric *c, const char *first, int amount)
{
    PDFKernPair *k = (PDFKernPair *)calloc(1, sizeof *k);
    if (!k)
        return 0;
    k->first = strdup(first);
    if (!k->first) {
        free(k);
        return 0;
    }
    k->amount = amount;
    k->next = c->kerning;
    c->kerning = k;
    return 1;
}

// Allocates `count` records set to {-1, 0, ".notdef"}; replaces any earlier
// records. 0 on allocation failure.
int allocChars(PDFFontMetrics *m, int count)
{
    for (int i = 0; i < m->charCapacity; i++)
        clearChar(&m->chars[i]);
    free(m->chars);
    m->chars = nullptr;
    m->charCapacity = 0;
    m->charCount = 0;
    for (int i = 0; i < 256; i++)
        m->codeMap[i] = -1;
    if (count <= 0)
        return 1;
    m->chars = (PDFCharMetric *)calloc((size_t)count, sizeof *m->chars);
    if (!m->chars)
        return 0;
    m->charCapacity = count;
    for (int i = 0; i < count; i++) {
        m->chars[i].code = -1;
        if (!resetChar(&m->chars[i]))
            return 0;
    }
    return 1;
}

void setCodeRange(PDFFontMetrics *m)
{
    int first = -1, last = -1;
    for (int code = 0; code < 256; code++) {
        if (m->codeMap[code] >= 0) {
            if (first < 0)
                first = code;
            last = code;
        }
    }
    m->firstCode = first < 0 ? 0 : first;
    m->lastCode = last < 0 ? 255 : last;
}

PDFFontMetrics *newMetrics(const PDFFontRequest *request)
{
    PDFFontMetrics *m = (PDFFontMetrics *)calloc(1, sizeof *m);
    if (!m)
        return nullptr;
    m->family = request->family;
    m->style = request->style;
    m->size = request->size;
    m->isBase14 = pdf_isBase14(request);
    m->isCJK = pdf_isCJK(request);
    m->flags = PDF_FONTFLAG_NONSYMBOLIC;
    m->fontName = strdup(pdf_fontName(request));
    m->firstCode = 0;
    m->lastCode = 255;
    for (int i = 0; i < 256; i++)
        m->codeMap[i] = -1;
    if (!m->fontName) {
        free(m);
        return nullptr;
    }
    return m;
}

// ---- Keyword handlers: 1 on success, 0 to fail the load ----------------------

int readReal(char *rest, float *out)
{
    char *cursor = rest;
    char *token = afm_nextToken(&cursor, kLineDelimiters);
    if (!token)
        return 0;
    *out = (float)brain_StrtodC(token, NULL);
    return 1;
}

// The rest of a line after its first token: tokens are taken one by one; the
// last token of a line is followed by its line end (or by the end of the
// buffer, in which case afm_nextToken returns nothing).
int handleKeyword(PDFFontMetrics *m, const char *key, char *rest)
{
    char *cursor = rest;
    if (!strcmp(key, "StartFontMetrics") || !strcmp(key, "EndFontMetrics"))
        return 1;
    if (!strcmp(key, "Ascender"))
        return readReal(rest, &m->ascender);
    if (!strcmp(key, "CapHeight"))
        return readReal(rest, &m->capHeight);
    if (!strcmp(key, "Descender"))
        return readReal(rest, &m->descender);
    if (!strcmp(key, "ItalicAngle"))
        return readReal(rest, &m->italicAngle);
    if (!strcmp(key, "XHeight"))
        return readReal(rest, &m->xHeight);
    if (!strcmp(key, "StdVW"))
        return readReal(rest, &m->stemWidth);
    if (!strcmp(key, "IsFixedPitch")) {
        char *value = afm_nextToken(&cursor, kLineDelimiters);
        if (!value)
            return 0;
        if (!strcasecmp(value, "true"))
            m->flags |= PDF_FONTFLAG_FIXED_PITCH;
        return 1;
    }
    if (!strcmp(key, "FontBBox")) {
        int box[4];
        for (int i = 0; i < 4; i++) {
            char *value = afm_nextToken(&cursor, kLineDelimiters);
            if (!value)
                return 0;
            box[i] = atoi(value);
        }
        memcpy(m->bbox, box, sizeof box);
        return 1;
    }
    if (!strcmp(key, "FontName")) {
        char *value = afm_nextToken(&cursor, kLineDelimiters);
        if (!value)
            return 0;
        char *name = strdup(value);
        if (!name)
            return 0;
        free(m->fontName);
        m->fontName = name;
        if (!strncmp(name, "Times", 5) || !strncmp(name, "Courier", 7) || !strncmp(name, "Minion", 6))
            m->flags |= PDF_FONTFLAG_SERIF;
        if (strstr(name, "Bold"))
            m->flags |= PDF_FONTFLAG_FORCE_BOLD;
        if (strstr(name, "Italic") || strstr(name, "Oblique"))
            m->flags |= PDF_FONTFLAG_ITALIC;
        return 1;
    }
    if (!strcmp(key, "EncodingScheme")) {
        char *value = afm_nextToken(&cursor, kLineDelimiters);
        if (!value)
            return 0;
        if (!strcmp(value, "AdobeStandardEncoding")) {
            m->flags = (m->flags & ~PDF_FONTFLAG_SYMBOLIC) | PDF_FONTFLAG_NONSYMBOLIC;
            afm_setEncoding("AdobeStandard", m);
        } else {
            m->flags = (m->flags & ~PDF_FONTFLAG_NONSYMBOLIC) | PDF_FONTFLAG_SYMBOLIC;
            afm_setEncoding(value, m);
        }
        return m->encoding != nullptr;
    }
    if (!strcmp(key, "StartCharMetrics")) {
        char *value = afm_nextToken(&cursor, kLineDelimiters);
        if (!value)
            return 0;
        int count = atoi(value);
        m->announcedChars = count;
        // An 8-bit font has a few hundred glyphs; a count beyond any real
        // font is refused rather than allocated.
        if (count > kMaxCharRecords)
            return 0;
        if (count > 0)
            return allocChars(m, count);
        return 1;
    }
    if (!strcmp(key, "EndCharMetrics"))
        return m->announcedChars == 0;
    if (!strcmp(key, "StartKernPairs")) {
        char *value = afm_nextToken(&cursor, kLineDelimiters);
        if (!value)
            return 1;
        m->announcedKerns = atoi(value);
        return m->announcedKerns > 0;
    }
    if (!strcmp(key, "EndKernPairs"))
        return m->announcedKerns == 0;
    return 1;  // keywords outside the table are ignored
}

int loadFromFile(PDFFontMetrics *m, FILE *file)
{
    char line[1024];
    char probe[1024];
    while (file_GetLine(file, line, (int)sizeof line)) {
        // A line without a first token is skipped in every mode.
        memcpy(probe, line, sizeof probe);
        char *probeCursor = probe;
        if (!afm_nextToken(&probeCursor, kLineDelimiters))
            continue;
        if (m->announcedChars > 0) {
            afm_parseCharMetric(m, line);
            continue;
        }
        if (m->announcedKerns > 0) {
            afm_parseKernPair(m, line);
            continue;
        }
        char *cursor = line;
        char *key = afm_nextToken(&cursor, kLineDelimiters);
        if (!handleKeyword(m, key, cursor))
            return 0;
    }
    return 1;
}

int loadBuiltin(PDFFontMetrics *m)
{
    int count = 0;
    const PDFBuiltinMetrics *table = pdf_builtinMetrics(&count);
    const PDFBuiltinMetrics *entry = nullptr;
    for (int i = 0; i < count; i++) {
        if (!strcmp(table[i].fontName, m->fontName)) {
            entry = &table[i];
            break;
        }
    }
    if (!entry)
        return 0;
    m->ascender = entry->ascender;
    m->capHeight = entry->capHeight;
    m->descender = entry->descender;
    m->flags = entry->flags;
    memcpy(m->bbox, entry->bbox, sizeof m->bbox);
    m->italicAngle = entry->italicAngle;
    m->xHeight = entry->xHeight;
    m->stemWidth = entry->stemWidth;
    char *name = strdup(entry->fontName);
    char *encoding = strdup(entry->encoding);
    if (!name || !encoding) {
        free(name);
        free(encoding);
        return 0;
    }
    free(m->fontName);
    m->fontName = name;
    free(m->encoding);
    m->encoding = encoding;
    if (!allocChars(m, entry->charCount))
        return 0;
    for (int i = 0; i < entry->charCount; i++) {
        PDFCharMetric *c = &m->chars[i];
        const PDFBuiltinChar *src = &entry->chars[i];
        char *glyph = strdup(src->name);
        if (!glyph)
            return 0;
        free(c->name);
        c->name = glyph;
        c->code = src->code;
        c->width = src->width;
        if (src->code >= 0 && src->code < 256) {
            m->codeMap[src->code] = (int16_t)i;
            m->widths[src->code] = src->width;
        }
        m->charCount = i + 1;
    }
    for (int i = 0; i < entry->kernCount; i++) {
        const PDFBuiltinKern *k = &entry->kerns[i];
        if (!k->first || !k->second)
            continue;
        PDFCharMetric *c = afm_findChar(m, k->second, 0);
        if (c && !addKernPair(c, k->first, k->amount))
            return 0;
    }
    m->kernsRead = entry->kernCount;
    for (int i = 0; i < entry->ligatureCount; i++) {
        const PDFBuiltinLigature *l = &entry->ligatures[i];
        if (!l->glyph || !l->successor || !l->ligature)
            continue;
        PDFCharMetric *c = afm_findChar(m, l->glyph, 0);
        if (c && !addLigature(c, l->successor, l->ligature))
            return 0;
    }
    return 1;
}

void freeFontData(PDFObject *object)
{
    PDFFontData *f = (PDFFontData *)object->payload;
    if (!f)
        return;
    free(f->name);
    free(f->subtype);
    free(f->baseFont);
    afm_freeMetrics(&f->metrics);
    free(f->descendants.numbers);
    free(f->registry);
    free(f->ordering);
    free(f);
    object->payload = nullptr;
}

void freeDescriptorData(PDFObject *object)
{
    PDFFontDescriptorData *d = (PDFFontDescriptorData *)object->payload;
    if (!d)
        return;
    free(d->fontName);
    free(d);
    object->payload = nullptr;
}

void freeEncodingData(PDFObject *object)
{
    PDFEncodingData *e = (PDFEncodingData *)object->payload;
    if (!e)
        return;
    for (int i = 0; i < 256; i++)
        free(e->names[i]);
    free(e);
    object->payload = nullptr;
}

int listAdd(PDFNumberList *list, int number)
{
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 4;
        int *grown = (int *)realloc(list->numbers, (size_t)capacity * sizeof *grown);
        if (!grown)
            return 0;
        list->numbers = grown;
        list->capacity = capacity;
    }
    list->numbers[list->count++] = number;
    return 1;
}

int listHas(const PDFNumberList *list, int number)
{
    for (int i = 0; i < list->count; i++)
        if (list->numbers[i] == number)
            return 1;
    return 0;
}

// A new font object with an empty payload, or NULL.
PDFObject *newFontObject(PDFDocument *doc, PDFFontData **out)
{
    PDFFontData *f = (PDFFontData *)calloc(1, sizeof *f);
    if (!f)
        return nullptr;
    PDFObject *o = pdf_newObject(doc);
    if (!o) {
        free(f);
        return nullptr;
    }
    o->kind = PDF_KIND_FONT;
    o->payload = f;
    o->writeBody = pdf_writeFont;
    o->releasePayload = freeFontData;
    *out = f;
    return o;
}

}  // namespace

// ---- Requests -----------------------------------------------------------------

const char *pdf_fontName(const PDFFontRequest *request)
{
    if (!request)
        return kFamilyNames[0][0];
    int family = request->family;
    if (family >= 7 && family <= 13)
        return kCJK[family - 7].name;
    if (family < 0 || family > 6)
        family = 0;
    int style = request->style;
    if (style < 0 || style > 3)
        style = 0;
    return kFamilyNames[family][style];
}

int pdf_isBase14(const PDFFontRequest *request)
{
    if (!request)
        return 0;
    if (request->family >= 0 && request->family <= 2)
        return request->style >= 0 && request->style <= 3;
    return request->family == 3 || request->family == 4;
}

int pdf_isCJK(const PDFFontRequest *request)
{
    return request && request->family >= 7 && request->family <= 13;
}

const char *pdf_cidRegistry(const PDFFontRequest *request)
{
    return pdf_isCJK(request) ? "Adobe" : nullptr;
}

const char *pdf_cidOrdering(const PDFFontRequest *request)
{
    return pdf_isCJK(request) ? kCJK[request->family - 7].ordering : nullptr;
}

int pdf_cidSupplement(const PDFFontRequest *request)
{
    return pdf_isCJK(request) ? kCJK[request->family - 7].supplement : 0;
}

int pdf_fontRequestEqual(const PDFFontRequest *a, const PDFFontRequest *b)
{
    if (!a || !b)
        return 0;
    return a->family == b->family && a->style == b->style && a->size == b->size;
}

int pdf_fontForLanguage(const char *language, int styleFlags, PDFFontRequest *request,
                        char **encoding)
{
    if (!language || language[0] < 'a' || language[0] > 'z' || language[1] < 'a' ||
        language[1] > 'z')
        return -1;
    char code[3] = {language[0], language[1], 0};
    for (const char *p = kUnsupportedLanguages;; p += 3) {
        if (p[0] == code[0] && p[1] == code[1])
            return -1;
        if (!p[2])
            break;
    }

    const int bold = (styleFlags & PDF_LANGSTYLE_BOLD) != 0;
    const int mac = (styleFlags & PDF_LANGSTYLE_MAC) != 0;
    int family, style;
    const char *name;
    if (!strcmp(code, "cs") || !strcmp(code, "hu") || !strcmp(code, "pl") || !strcmp(code, "sl")) {
        family = 5;
        style = bold ? 1 : 0;
        name = mac ? "MacCentralEurope" : "Cp1250";
    } else if (!strcmp(code, "ru")) {
        family = 6;
        style = bold ? 1 : 8;
        name = mac ? "MacCyrillic" : "Cp1251";
    } else if (!strcmp(code, "ja")) {
        family = bold ? 10 : 11;
        style = bold ? 6 : 4;
        name = "UniJIS-UCS2-H";
    } else if (!strcmp(code, "ko")) {
        family = bold ? 12 : 13;
        style = 7;
        name = "UniKS-UCS2-H";
    } else if (!strcmp(code, "zh") && !strcmp(language, "zh_TW")) {
        family = bold ? 8 : 9;
        style = bold ? 7 : 5;
        name = "UniCNS-UCS2-H";
    } else if (!strcmp(code, "zh")) {
        family = 7;
        style = 5;
        name = "UniGB-UCS2-H";
    } else {
        family = (styleFlags & PDF_LANGSTYLE_COURIER) ? 0 : (styleFlags & PDF_LANGSTYLE_TIMES) ? 2 : 1;
        style = (bold ? 1 : 0) + ((styleFlags & PDF_LANGSTYLE_ITALIC) ? 2 : 0);
        name = mac ? "MacRoman" : "Cp1252";
    }
    if (encoding) {
        *encoding = strdup(name);
        if (!*encoding)
            return -1;
    }
    if (request) {
        request->family = family;
        request->style = style;
    }
    return 0;
}

// ---- Token splitting and AFM lines ----------------------------------------------

char *afm_nextToken(char **cursor, const char *delimiters)
{
    if (!cursor || !*cursor || !delimiters)
        return nullptr;
    char *start = *cursor;
    if (!*start)
        return nullptr;
    if (strchr(delimiters, *start)) {
        while (*start && strchr(delimiters, *start))
            *start++ = '\0';
        *cursor = start;
        return nullptr;
    }
    char *end = start + strcspn(start, delimiters);
    if (!*end)
        return nullptr;  // the cursor stays on the unterminated token
    while (*end && strchr(delimiters, *end))
        *end++ = '\0';
    *cursor = end;
    return start;
}

int afm_parseCharMetric(PDFFontMetrics *m, char *line)
{
    if (!m || !line || m->charCount >= m->charCapacity)
        return 0;
    const int index = m->charCount;
    PDFCharMetric *c = &m->chars[index];
    if (!resetChar(c))
        return 0;
    char *cursor = line;
    int ok = 1;
    int sawToken = 0;
    for (;;) {
        char *before = cursor;
        char *key = afm_nextToken(&cursor, kCharDelimiters);
        if (!key) {
            // A line may begin with delimiters; their run is consumed.
            if (cursor != before && *cursor && !sawToken)
                continue;
            break;
        }
        sawToken = 1;
        char *value = afm_nextToken(&cursor, kCharDelimiters);
        if (!value) {
            ok = 0;
            break;
        }
        if (!strcmp(key, "C")) {
            c->code = atoi(value);
        } else if (!strcmp(key, "WX")) {
            c->width = atoi(value);
        } else if (!strcmp(key, "N")) {
            char *name = strdup(value);
            if (!name) {
                ok = 0;
                break;
            }
            free(c->name);
            c->name = name;
        } else if (!strcmp(key, "B")) {
            for (int i = 0; i < 3; i++) {
                if (!afm_nextToken(&cursor, kCharDelimiters)) {
                    ok = 0;
                    break;
                }
            }
            if (!ok)
                break;
        } else if (!strcmp(key, "L")) {
            char *ligature = afm_nextToken(&cursor, kCharDelimiters);
            if (ligature && !addLigature(c, value, ligature)) {
                ok = 0;
                break;
            }
        } else {
            ok = 0;
            break;
        }
    }
    if (!ok || !sawToken) {
        resetChar(c);
        return 0;
    }
    if (c->code >= 0 && c->code < 256) {
        m->codeMap[c->code] = (int16_t)index;
        m->widths[c->code] = c->width;
    }
    m->charCount++;
    if (m->charCount == m->announcedChars)
        m->announcedChars = 0;
    return 1;
}

int afm_parseKernPair(PDFFontMetrics *m, char *line)
{
    if (!m || !line)
        return 0;
    char *cursor = line;
    char *key = afm_nextToken(&cursor, kLineDelimiters);
    if (!key || strcmp(key, "KPX"))
        return 0;
    char *first = afm_nextToken(&cursor, kLineDelimiters);
    char *second = first ? afm_nextToken(&cursor, kLineDelimiters) : nullptr;
    char *amount = second ? afm_nextToken(&cursor, kLineDelimiters) : nullptr;
    if (!amount)
        return 0;
    PDFCharMetric *c = afm_findChar(m, second, 0);
    if (!c || !addKernPair(c, first, atoi(amount)))
        return 0;
    m->kernsRead++;
    if (m->kernsRead == m->announcedKerns)
        m->announcedKerns = 0;
    return 1;
}

// ---- Metrics ----------------------------------------------------------------------

PDFFontMetrics *afm_loadMetrics(const PDFFontRequest *request, const char *encoding)
{
    if (!request)
        return nullptr;
    PDFFontMetrics *m = newMetrics(request);
    if (!m)
        return nullptr;

    if (m->isCJK) {
        const CJKFamily &cjk = kCJK[request->family - 7];
        memcpy(m->bbox, cjk.bbox, sizeof m->bbox);
        m->ascender = 752;
        m->capHeight = 737;
        m->descender = -271;
        m->flags = 6;
        m->italicAngle = 0;
        m->xHeight = 553;
        m->stemWidth = 58;
        m->encoding = strdup(encoding ? encoding : "Identity-H");
        if (!m->encoding)
            afm_freeMetrics(&m);
        return m;
    }

    char logical[512];
    char path[1024];
    FILE *file = nullptr;
    if (snprintf(logical, sizeof logical, "%s%s.afm", PDF_AFM_FOLDER, m->fontName) <
            (int)sizeof logical &&
        brain_DataPath(logical, path, sizeof path) == 0)
        file = brain_OpenDataFile(path);

    if (file) {
        int ok = loadFromFile(m, file);
        file_Close(file);
        if (!ok) {
            afm_freeMetrics(&m);
            return nullptr;
        }
    } else if (!loadBuiltin(m)) {
        afm_freeMetrics(&m);
        return nullptr;
    }

    setCodeRange(m);
    afm_setEncoding(encoding, m);
    if (encoding && !m->encoding) {
        afm_freeMetrics(&m);
        return nullptr;
    }
    return m;
}

const char *const *pdf_glyphVector(const char *encoding)
{
    if (!encoding)
        return nullptr;
    int count = 0;
    const PDFGlyphVector *vectors = pdf_glyphVectors(&count);
    for (int i = 0; i < count; i++)
        if (!strcmp(vectors[i].encoding, encoding))
            return vectors[i].names;
    return nullptr;
}

void afm_computeWidths(PDFFontMetrics *m)
{
    if (!m)
        return;
    int fallback = 255;
    for (int i = 0; i < m->charCount; i++)
        if (m->chars[i].name && !strcmp(m->chars[i].name, "space"))
            fallback = m->chars[i].width;
    for (int code = 0; code < 256; code++) {
        int index = m->codeMap[code];
        m->widths[code] = (index >= 0 && index < m->charCount) ? m->chars[index].width : fallback;
    }
}

void afm_setEncoding(const char *encoding, PDFFontMetrics *m)
{
    if (!m)
        return;
    if (encoding) {
        char *copy = strdup(encoding);
        if (!copy)
            return;
        free(m->encoding);
        m->encoding = copy;
    } else if (!m->encoding) {
        return;
    }
    setCodeRange(m);
    const char *const *vector = pdf_glyphVector(m->encoding);
    if (vector) {
        for (int i = 0; i < m->charCount; i++)
            m->chars[i].code = -1;
        for (int code = 0; code < 256; code++) {
            m->codeMap[code] = -1;
            if (!strcmp(vector[code], kNotdef))
                continue;
            for (int i = 0; i < m->charCount; i++) {
                if (m->chars[i].name && !strcmp(m->chars[i].name, vector[code])) {
                    m->chars[i].code = code;
                    m->codeMap[code] = (int16_t)i;
                    break;
                }
            }
        }
    }
    afm_computeWidths(m);
}

PDFCharMetric *afm_findChar(const PDFFontMetrics *m, const char *glyph, int encodedOnly)
{
    if (!m || !glyph)
        return nullptr;
    for (int i = 0; i < m->charCount; i++) {
        PDFCharMetric *c = &m->chars[i];
        if (c->name && !strcmp(c->name, glyph))
            return (encodedOnly && c->code < 0) ? nullptr : c;
    }
    return nullptr;
}

const char *afm_glyphName(const PDFFontMetrics *m, int code)
{
    if (!m || code < 0 || code > 255)
        return nullptr;
    int index = m->codeMap[code];
    if (index < 0 || index >= m->charCount)
        return nullptr;
    return m->chars[index].name;
}

void afm_freeMetrics(PDFFontMetrics **metrics)
{
    if (!metrics || !*metrics)
        return;
    PDFFontMetrics *m = *metrics;
    for (int i = 0; i < m->charCapacity; i++)
        clearChar(&m->chars[i]);
    free(m->chars);
    free(m->fontName);
    free(m->encoding);
    free(m);
    *metrics = nullptr;
}

// ---- Font objects ------------------------------------------------------------------

PDFFontData *pdf_fontData(PDFObject *object)
{
    if (!object || object->kind != PDF_KIND_FONT || object->writeBody != pdf_writeFont)
        return nullptr;
    return (PDFFontData *)object->payload;
}

int pdf_newFontDescriptor(PDFDocument *doc, const PDFFontMetrics *m)
{
    if (!doc || !m)
        return 0;
    PDFFontDescriptorData *d = (PDFFontDescriptorData *)calloc(1, sizeof *d);
    if (!d)
        return 0;
    d->fontName = copyText(m->fontName);
    if (m->fontName && !d->fontName) {
        free(d);
        return 0;
    }
    PDFObject *o = pdf_newObject(doc);
    if (!o) {
        free(d->fontName);
        free(d);
        return 0;
    }
    d->ascent = m->ascender;
    d->capHeight = m->capHeight;
    d->descent = m->descender;
    d->flags = m->flags;
    memcpy(d->bbox, m->bbox, sizeof d->bbox);
    d->italicAngle = m->italicAngle;
    d->xHeight = m->xHeight;
    d->stemV = m->stemWidth;
    o->kind = PDF_KIND_FONT_DESCRIPTOR;
    o->payload = d;
    o->writeBody = pdf_writeFontDescriptor;
    o->releasePayload = freeDescriptorData;
    return o->number;
}

int pdf_newEncoding(PDFDocument *doc, const PDFFontMetrics *m)
{
    if (!doc || !m)
        return 0;
    PDFEncodingData *e = (PDFEncodingData *)calloc(1, sizeof *e);
    if (!e)
        return 0;
    for (int code = 0; code < 256; code++) {
        const char *name = afm_glyphName(m, code);
        if (name && strcmp(name, kNotdef)) {
            e->names[code] = strdup(name);
            if (!e->names[code]) {
                PDFObject tmp{};
                tmp.payload = e;
                freeEncodingData(&tmp);
                return 0;
            }
        }
    }
    PDFObject *o = pdf_newObject(doc);
    if (!o) {
        PDFObject tmp{};
        tmp.payload = e;
        freeEncodingData(&tmp);
        return 0;
    }
    o->kind = PDF_KIND_ENCODING;
    o->payload = e;
    o->writeBody = pdf_writeEncoding;
    o->releasePayload = freeEncodingData;
    return o->number;
}

PDFFontData *pdf_getFont(int *number, const char *encoding, PDFDocument *doc,
                         const PDFFontRequest *request)
{
    if (!doc || !request)
        return nullptr;
    const char *fontName = pdf_fontName(request);

    for (PDFObject *o = doc->firstObject; o; o = o->next) {
        PDFFontData *f = pdf_fontData(o);
        if (!f || !f->metrics || !f->baseFont || strcmp(f->baseFont, fontName))
            continue;
        const char *have = f->metrics->encoding;
        if (encoding ? (have && !strcmp(have, encoding)) : !have) {
            if (number)
                *number = o->number;
            return f;
        }
    }

    PDFFontMetrics *metrics = afm_loadMetrics(request, encoding);
    if (!metrics) {
        fprintf(stderr, "Could not open AFM for font: %s\n", fontName);
        return nullptr;
    }

    PDFFontData *font = nullptr;
    char name[32];
    snprintf(name, sizeof name, "F%d", doc->fontCounter + 1);
    PDFObject *object = newFontObject(doc, &font);
    if (!object) {
        afm_freeMetrics(&metrics);
        return nullptr;
    }
    doc->fontCounter++;
    font->name = strdup(name);
    font->metrics = metrics;

    if (metrics->isCJK) {
        font->subtype = strdup("Type0");
        size_t length = strlen(fontName) + 2 + (metrics->encoding ? strlen(metrics->encoding) : 0);
        font->baseFont = (char *)malloc(length);
        if (font->baseFont)
            snprintf(font->baseFont, length, "%s-%s", fontName,
                     metrics->encoding ? metrics->encoding : "");
        for (PDFObject *o = doc->firstObject; o; o = o->next) {
            PDFFontData *f = pdf_fontData(o);
            if (f && f != font && f->baseFont && !strcmp(f->baseFont, fontName) &&
                !listHas(&font->descendants, o->number))
                listAdd(&font->descendants, o->number);
        }
        if (font->descendants.count == 0) {
            int descriptor = pdf_newFontDescriptor(doc, metrics);
            PDFFontData *descendant = nullptr;
            PDFObject *d = newFontObject(doc, &descendant);
            if (d) {
                descendant->subtype = strdup("CIDFontType0");
                descendant->baseFont = strdup(fontName);
                descendant->descriptor = descriptor;
                descendant->registry = copyText(pdf_cidRegistry(request));
                descendant->ordering = copyText(pdf_cidOrdering(request));
                descendant->supplement = pdf_cidSupplement(request);
                listAdd(&font->descendants, d->number);
            }
        }
    } else {
        font->subtype = strdup("Type1");
        font->baseFont = strdup(fontName);
        if (!metrics->isBase14) {
            int first = metrics->firstCode, last = metrics->lastCode;
            if (last >= first)
                font->widths = pdf_newIntArray(doc, last - first + 1, &metrics->widths[first]);
            font->encoding = pdf_newEncoding(doc, metrics);
            font->descriptor = pdf_newFontDescriptor(doc, metrics);
        }
    }
    if (number)
        *number = object->number;
    return font;
}

// ---- Body writers ---------------------------------------------------------------------

void pdf_writeFont(PDFDocument *doc, PDFObject *object)
{
    PDFFontData *f = pdf_fontData(object);
    if (!doc || !f)
        return;
    pdf_printf(doc, "/Subtype /%s\n", f->subtype ? f->subtype : "");
    if (f->name)
        pdf_printf(doc, "/Name /%s\n", f->name);
    pdf_printf(doc, "/BaseFont /%s\n", f->baseFont ? f->baseFont : "");
    const PDFFontMetrics *m = f->metrics;
    if (f->encoding) {
        pdf_printf(doc, "/Encoding ");
        pdf_writeReference(doc, f->encoding);
        pdf_printf(doc, "\n");
    } else if (m && m->encoding) {
        const char *e = m->encoding;
        const int type0 = f->subtype && !strcmp(f->subtype, "Type0");
        if (!strcmp(e, "Cp1252"))
            pdf_printf(doc, "/Encoding /WinAnsiEncoding\n");
        else if (!strcmp(e, "MacRoman"))
            pdf_printf(doc, "/Encoding /MacRomanEncoding\n");
        else if (!strcmp(e, "MacExpert"))
            pdf_printf(doc, "/Encoding /MacExpertEncoding\n");
        else if (type0)
            pdf_printf(doc, "/Encoding /%s\n", e);
    }
    if (m && !m->isBase14 && !m->isCJK) {
        pdf_printf(doc, "/FirstChar %d\n", m->firstCode);
        pdf_printf(doc, "/LastChar %d\n", m->lastCode);
        if (f->widths) {
            pdf_printf(doc, "/Widths ");
            pdf_writeReference(doc, f->widths);
            pdf_printf(doc, "\n");
        }
    }
    if (f->descriptor) {
        pdf_printf(doc, "/FontDescriptor ");
        pdf_writeReference(doc, f->descriptor);
        pdf_printf(doc, "\n");
    }
    if (f->registry && f->ordering)
        pdf_printf(doc, "/CIDSystemInfo << /Registry (%s) /Ordering (%s) /Supplement %d >>\n",
                   f->registry, f->ordering, f->supplement);
    if (f->descendants.count > 0) {
        pdf_printf(doc, "/DescendantFonts [");
        for (int i = 0; i < f->descendants.count; i++) {
            pdf_printf(doc, " ");
            pdf_writeReference(doc, f->descendants.numbers[i]);
        }
        pdf_printf(doc, " ]\n");
    }
    pdf_printf(doc, ">>\n");
}

void pdf_writeFontDescriptor(PDFDocument *doc, PDFObject *object)
{
    if (!doc || !object || object->kind != PDF_KIND_FONT_DESCRIPTOR || !object->payload)
        return;
    const PDFFontDescriptorData *d = (const PDFFontDescriptorData *)object->payload;
    pdf_printf(doc, "/Ascent %g\n/CapHeight %g\n/Descent %g\n/Flags %d\n/FontBBox ", d->ascent,
               d->capHeight, d->descent, d->flags);
    pdf_printf(doc, "[ %d %d %d %d ]", d->bbox[0], d->bbox[1], d->bbox[2], d->bbox[3]);
    pdf_printf(doc, "\n/FontName /%s\n/ItalicAngle %g\n/StemV %g\n", d->fontName ? d->fontName : "",
               d->italicAngle, d->stemV);
    if (d->xHeight > 0)
        pdf_printf(doc, "/XHeight %g\n", d->xHeight);
    pdf_printf(doc, ">>\n");
}

void pdf_writeEncoding(PDFDocument *doc, PDFObject *object)
{
    if (!doc || !object || object->kind != PDF_KIND_ENCODING || !object->payload)
        return;
    const PDFEncodingData *e = (const PDFEncodingData *)object->payload;
    const char *const *win = pdf_glyphVector("Cp1252");
    const char *const *mac = pdf_glyphVector("MacRoman");
    int winSame = 0, macSame = 0;
    for (int code = 0; code < 256; code++) {
        const char *name = e->names[code] ? e->names[code] : kNotdef;
        winSame += !strcmp(name, win[code]);
        macSame += !strcmp(name, mac[code]);
    }
    const char *const *base = win;
    if (winSame >= macSame) {
        pdf_printf(doc, "/BaseEncoding /WinAnsiEncoding\n");
    } else {
        pdf_printf(doc, "/BaseEncoding /MacRomanEncoding\n");
        base = mac;
    }
    pdf_printf(doc, "/Differences [");
    int inRun = 0;
    for (int code = 0; code < 256; code++) {
        const char *name = e->names[code] ? e->names[code] : kNotdef;
        if (!strcmp(name, base[code])) {
            inRun = 0;
            continue;
        }
        if (!inRun)
            pdf_printf(doc, "\n%3d", code);
        pdf_printf(doc, " /%s", name);
        inRun = 1;
    }
    pdf_printf(doc, " ]\n");
    pdf_printf(doc, ">>\n");
}

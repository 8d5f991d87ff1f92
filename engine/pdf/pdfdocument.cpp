// The PDF document: objects, pages, resources, information, labels and the
// file writer.

#include "engine/pdf/pdf.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "engine/brain/clocale.h"
#include "engine/brain/fileio.h"
#include "engine/brain/strings.h"
#include "engine/encodings/l10n.h"
#include "engine/pdf/pdfcolour.h"
#include "engine/pdf/pdffont.h"

namespace {

const char kCreator[] = "\xEF\xBB\xBFKVT Quillar PDF Library";

PDFObject *findKind(PDFDocument *doc, int number, int kind) {
    PDFObject *object = pdf_findObject(doc, number);
    return object && object->kind == kind ? object : NULL;
}

void releaseObject(PDFObject *object) {
    if (object->releasePayload) object->releasePayload(object);
    free(object->info.title);
    free(object->info.author);
    free(object->info.creator);
    pdf_listFree(&object->pages.kids);
    pdf_listFree(&object->page.contents);
    pdf_listFree(&object->resources.fonts);
    pdf_listFree(&object->resources.xobjects);
    pdf_listFree(&object->resources.colorSpaces);
    pdf_listFree(&object->resources.extGStates);
    free(object->stream.bytes);
    pdf_listFree(&object->intArray);
    free(object->separation.colorant);
    pdf_listFree(&object->pageLabels.labels);
    free(object->pageLabel.prefix);
    free(object);
}

PDFXref *newXref() {
    PDFXref *xref = (PDFXref *)calloc(1, sizeof(PDFXref));
    if (!xref) return NULL;
    xref->sections = (PDFXrefSection *)calloc(1, sizeof(PDFXrefSection));
    if (!xref->sections) {
        free(xref);
        return NULL;
    }
    xref->sectionCount = 1;
    PDFXrefSection *section = &xref->sections[0];
    section->capacity = 64;
    section->entries = (PDFXrefEntry *)calloc((size_t)section->capacity, sizeof(PDFXrefEntry));
    if (!section->entries) {
        free(xref->sections);
        free(xref);
        return NULL;
    }
    section->first = 0;
    section->count = 1;
    section->entries[0] = PDFXrefEntry{1, 0, 65535};
    return xref;
}

void freeXref(PDFXref *xref) {
    if (!xref) return;
    for (int i = 0; i < xref->sectionCount; i++) free(xref->sections[i].entries);
    free(xref->sections);
    free(xref);
}

void xrefAddInUse(PDFDocument *doc, int offset) {
    PDFXrefSection *section = &doc->xref->sections[0];
    if (section->count == section->capacity) {
        int capacity = section->capacity * 2;
        PDFXrefEntry *grown =
            (PDFXrefEntry *)realloc(section->entries, sizeof(PDFXrefEntry) * (size_t)capacity);
        if (!grown) {
            doc->failed = 1;  // the table would not match the file
            return;
        }
        section->entries = grown;
        section->capacity = capacity;
    }
    section->entries[section->count++] = PDFXrefEntry{0, offset, 0};
}

int currentOffset(PDFDocument *doc) {
    int64_t position = file_Tell(doc->file);
    if (position < 0) doc->failed = 1;
    return (int)(uint32_t)(uint64_t)position;
}

// The permission bits a newly created file would get.
mode_t newFileMode() {
    mode_t mask = 022;
    FILE *status = fopen("/proc/self/status", "r");
    if (status) {
        char line[256];
        while (fgets(line, sizeof line, status))
            if (strncmp(line, "Umask:", 6) == 0) {
                mask = (mode_t)strtol(line + 6, NULL, 8);
                break;
            }
        fclose(status);
    }
    return 0666 & ~mask;
}

char *resolveTarget(const char *path) {
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char *resolved = realpath(path, NULL);
        if (resolved) return resolved;
    }
    return str_Duplicate(path);
}

// ---- Body writers ---------------------------------------------------------

void writeEscapedLiteral(PDFDocument *doc, const char *text) {
    for (const char *p = text; *p; p++) {
        if (*p == '(' || *p == ')' || *p == '\\') pdf_write(doc, "\\", 1);
        pdf_write(doc, p, 1);
    }
}

int firstPage(PDFDocument *doc, int number, int depth) {
    PDFObject *object = pdf_findObject(doc, number);
    if (!object || depth > 64) return 0;
    if (object->kind == PDF_KIND_PAGE) return number;
    if (object->kind != PDF_KIND_PAGES) return 0;
    for (int i = 0; i < object->pages.kids.count; i++) {
        int page = firstPage(doc, object->pages.kids.numbers[i], depth + 1);
        if (page) return page;
    }
    return 0;
}

void writeCatalog(PDFDocument *doc, PDFObject *object) {
    pdf_printf(doc, "/Pages ");
    pdf_writeReference(doc, object->catalog.pages);
    if (object->catalog.pageLabels) {
        pdf_printf(doc, "\n/PageLabels ");
        pdf_writeReference(doc, object->catalog.pageLabels);
    }
    int page = firstPage(doc, object->catalog.pages, 0);
    if (page) {
        pdf_printf(doc, "\n/OpenAction [");
        pdf_writeReference(doc, page);
        pdf_printf(doc, " /Fit]");
    }
    pdf_printf(doc, "\n>>\n");
}

void writeInfo(PDFDocument *doc, PDFObject *object) {
    const char *keys[3] = {"/Title (", "/Author (", "/Creator ("};
    const char *values[3] = {object->info.title, object->info.author, object->info.creator};
    for (int i = 0; i < 3; i++) {
        if (!values[i]) continue;
        pdf_printf(doc, "%s", keys[i]);
        pdf_writeTextString(doc, values[i]);
        pdf_printf(doc, ")\n");
    }
    time_t now = time(NULL);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    char date[64];
    snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    pdf_printf(doc, "/CreationDate (%s%s)\n>>\n", date, "");
}

void writePages(PDFDocument *doc, PDFObject *object) {
    pdf_printf(doc, "/Kids [");
    for (int i = 0; i < object->pages.kids.count; i++) {
        if (i) pdf_printf(doc, " ");
        pdf_writeReference(doc, object->pages.kids.numbers[i]);
    }
    pdf_printf(doc, "]\n/Count %d\n>>\n", object->pages.leafCount);
}

void writePage(PDFDocument *doc, PDFObject *object) {
    const PDFPageData &page = object->page;
    pdf_printf(doc, "/Parent ");
    pdf_writeReference(doc, page.parent);
    pdf_printf(doc, "\n/MediaBox [ %d %d %d %d ]", page.x0, page.y0, page.x1, page.y1);
    pdf_printf(doc, "\n/Resources ");
    pdf_writeReference(doc, page.resources);
    if (page.separationInfo) {
        pdf_printf(doc, "\n/SeparationInfo ");
        pdf_writeReference(doc, page.separationInfo);
    }
    pdf_printf(doc, "\n");
    if (page.contents.count > 0) {
        pdf_printf(doc, "/Contents ");
        if (page.contents.count == 1) {
            pdf_writeReference(doc, page.contents.numbers[0]);
        } else {
            pdf_printf(doc, "[");
            for (int i = 0; i < page.contents.count; i++) {
                pdf_printf(doc, " ");
                pdf_writeReference(doc, page.contents.numbers[i]);
            }
            pdf_printf(doc, "]");
        }
        pdf_printf(doc, "\n");
    }
    pdf_printf(doc, ">>\n");
}

void writeResourceEntries(PDFDocument *doc, PDFObject *resources, const PDFNumberList &list, int images) {
    for (int i = 0; i < list.count; i++) {
        PDFObject *entry = pdf_findObject(doc, list.numbers[i]);
        if (!entry) continue;
        if (images && entry->kind == PDF_KIND_IMAGE) {
            if (entry->image.colorSpace == PDF_CS_GRAY)
                resources->resources.greyImage = 1;
            else
                resources->resources.colourImage = 1;
        }
        pdf_printf(doc, " /%s ", pdf_resourceName(entry));
        pdf_writeReference(doc, entry->number);
    }
}

void writeResources(PDFDocument *doc, PDFObject *object) {
    PDFResourcesData &res = object->resources;
    if (res.fonts.count > 0) {
        pdf_printf(doc, "/Font <<");
        writeResourceEntries(doc, object, res.fonts, 0);
        pdf_printf(doc, " >>\n");
    }
    if (res.xobjects.count > 0) {
        pdf_printf(doc, "/XObject <<");
        writeResourceEntries(doc, object, res.xobjects, 1);
        pdf_printf(doc, " >>\n");
    }
    pdf_printf(doc, "/ProcSet [/PDF");
    if (res.fonts.count > 0) pdf_printf(doc, " /Text");
    if (res.greyImage) pdf_printf(doc, " /ImageB");
    if (res.colourImage) pdf_printf(doc, " /ImageC");
    pdf_printf(doc, "]\n");
    if (res.colorSpaces.count > 0) {
        pdf_printf(doc, "/ColorSpace <<");
        writeResourceEntries(doc, object, res.colorSpaces, 0);
        pdf_printf(doc, " >>\n");
    }
    if (res.extGStates.count > 0) {
        pdf_printf(doc, "/ExtGState <<");
        writeResourceEntries(doc, object, res.extGStates, 0);
        pdf_printf(doc, " >>\n");
    }
    pdf_printf(doc, ">>\n");
}

void writeSeparationInfo(PDFDocument *doc, PDFObject *object) {
    if (object->separation.pages > 0) {
        pdf_printf(doc, "/Pages ");
        pdf_writeReference(doc, object->separation.pages);
    }
    pdf_printf(doc, "\n");
    if (object->separation.colorant) {
        pdf_printf(doc, "/DeviceColorant (");
        writeEscapedLiteral(doc, object->separation.colorant);
        pdf_printf(doc, ")\n");
    }
    if (object->separation.colorSpace > 0) {
        pdf_printf(doc, "/ColorSpace ");
        pdf_writeReference(doc, object->separation.colorSpace);
    }
    pdf_printf(doc, "\n>>\n");
}

void writePageLabels(PDFDocument *doc, PDFObject *object) {
    pdf_printf(doc, "/Nums [");
    for (int i = 0; i < object->pageLabels.labels.count; i++) {
        pdf_printf(doc, " %d ", i);
        pdf_writeReference(doc, object->pageLabels.labels.numbers[i]);
    }
    pdf_printf(doc, "]\n>>\n");
}

void writePageLabel(PDFDocument *doc, PDFObject *object) {
    pdf_printf(doc, "/P (");
    writeEscapedLiteral(doc, object->pageLabel.prefix ? object->pageLabel.prefix : "");
    pdf_printf(doc, ")\n>>\n");
}

void writeImage(PDFDocument *doc, PDFObject *object);       // pdfcontent.cpp
void writePostScript(PDFDocument *doc, PDFObject *object);  // below
void writeExtGState(PDFDocument *doc, PDFObject *object);   // below

void writePostScript(PDFDocument *doc, PDFObject *object) {
    pdf_printf(doc, "/Subtype /PS\n");
    pdf_writeStream(doc, &object->stream);
}

void writeExtGState(PDFDocument *doc, PDFObject *object) {
    pdf_printf(doc, "/SA %s\n/SM %g\n/TR /Identity\n>>\n", object->extgstate.strokeAdjust ? "true" : "false",
               (double)object->extgstate.smoothness);
}

const char *dictionaryType(int kind) {
    switch (kind) {
    case PDF_KIND_CATALOG: return "/Catalog\n";
    case PDF_KIND_PAGES: return "/Pages\n";
    case PDF_KIND_PAGE: return "/Page\n";
    case PDF_KIND_FONT: return "/Font\n";
    case PDF_KIND_RESOURCES: return "/Resources\n";
    case PDF_KIND_IMAGE: return "/XObject\n";
    case PDF_KIND_POSTSCRIPT: return "/XObject\n";
    case PDF_KIND_EXTGSTATE: return "/ExtGState\n";
    case PDF_KIND_FONT_DESCRIPTOR: return "/FontDescriptor\n";
    case PDF_KIND_ENCODING: return "/Encoding\n";
    case PDF_KIND_PAGE_LABELS: return "/PageLabels\n";
    case PDF_KIND_PAGE_LABEL: return "/PageLabel\n";
    default: return "";
    }
}

void writeObject(PDFDocument *doc, PDFObject *object) {
    xrefAddInUse(doc, currentOffset(doc));
    pdf_printf(doc, "%d %d obj\n", object->number, object->generation);
    switch (object->kind) {
    case PDF_KIND_INFO:
        pdf_printf(doc, "<<\n");
        writeInfo(doc, object);
        break;
    case PDF_KIND_STREAM:
        pdf_printf(doc, "<<\n");
        pdf_writeStream(doc, &object->stream);
        break;
    case PDF_KIND_SEPARATION_INFO:
        pdf_printf(doc, "<<\n");
        writeSeparationInfo(doc, object);
        break;
    case PDF_KIND_COLORSPACE:
        if (object->writeBody)
            object->writeBody(doc, object);
        else
            pdf_writeColorSpace(doc, object);
        break;
    case PDF_KIND_SAMPLED_FUNCTION:
        pdf_printf(doc, "<<\n/FunctionType 0\n");
        if (object->writeBody)
            object->writeBody(doc, object);
        else
            pdf_writeSampledFunction(doc, object);
        break;
    case PDF_KIND_CALCULATOR_FUNCTION:
        pdf_printf(doc, "<<\n/FunctionType 4\n");
        if (object->writeBody)
            object->writeBody(doc, object);
        else
            pdf_writeCalculatorFunction(doc, object);
        break;
    case PDF_KIND_INT_ARRAY:
        pdf_writeIntArray(doc, object->intArray.count, object->intArray.numbers);
        pdf_printf(doc, "\n");
        break;
    default:
        pdf_printf(doc, "<<\n/Type %s", dictionaryType(object->kind));
        switch (object->kind) {
        case PDF_KIND_CATALOG: writeCatalog(doc, object); break;
        case PDF_KIND_PAGES: writePages(doc, object); break;
        case PDF_KIND_PAGE: writePage(doc, object); break;
        case PDF_KIND_RESOURCES: writeResources(doc, object); break;
        case PDF_KIND_IMAGE: writeImage(doc, object); break;
        case PDF_KIND_POSTSCRIPT: writePostScript(doc, object); break;
        case PDF_KIND_EXTGSTATE: writeExtGState(doc, object); break;
        case PDF_KIND_PAGE_LABELS: writePageLabels(doc, object); break;
        case PDF_KIND_PAGE_LABEL: writePageLabel(doc, object); break;
        default:
            if (object->writeBody)
                object->writeBody(doc, object);
            else if (object->kind == PDF_KIND_FONT)
                pdf_writeFont(doc, object);
            else if (object->kind == PDF_KIND_FONT_DESCRIPTOR)
                pdf_writeFontDescriptor(doc, object);
            else if (object->kind == PDF_KIND_ENCODING)
                pdf_writeEncoding(doc, object);
            break;
        }
        break;
    }
    pdf_printf(doc, "endobj\n");
}

void writeXref(PDFDocument *doc) {
    for (int s = 0; s < doc->xref->sectionCount; s++) {
        const PDFXrefSection &section = doc->xref->sections[s];
        pdf_printf(doc, "%d %d\n", section.first, section.count);
        for (int i = 0; i < section.count; i++) {
            const PDFXrefEntry &entry = section.entries[i];
            pdf_printf(doc, "%010d %05d %c \n", entry.offset, entry.generation, entry.free ? 'f' : 'n');
        }
    }
}

}  // namespace

namespace {
void writeImage(PDFDocument *doc, PDFObject *object) { pdf_writeImageBody(doc, object); }
}  // namespace

// ---- Output ---------------------------------------------------------------

int pdf_listAdd(PDFNumberList *list, int number) {
    if (!list) return -1;
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 4;
        int *grown = (int *)realloc(list->numbers, sizeof(int) * (size_t)capacity);
        if (!grown) return -1;
        list->numbers = grown;
        list->capacity = capacity;
    }
    list->numbers[list->count++] = number;
    return 0;
}

int pdf_listAddUnique(PDFNumberList *list, int number) {
    if (!list) return -1;
    for (int i = 0; i < list->count; i++)
        if (list->numbers[i] == number) return 0;
    return pdf_listAdd(list, number);
}

void pdf_listFree(PDFNumberList *list) {
    if (!list) return;
    free(list->numbers);
    list->numbers = NULL;
    list->count = list->capacity = 0;
}

int pdf_printf(PDFDocument *doc, const char *format, ...) {
    if (!doc || !doc->file) return -1;
    BrainCLocaleScope cLocale;  // numbers in the file never follow the caller's locale
    va_list args;
    va_start(args, format);
    int written = vfprintf(doc->file, format, args);
    va_end(args);
    if (written < 0) doc->failed = 1;
    return written;
}

int pdf_write(PDFDocument *doc, const void *bytes, size_t length) {
    if (!doc || !doc->file) return -1;
    if (length == 0) return 0;
    size_t written = file_Write(doc->file, bytes, length);
    if (written != length) {
        doc->failed = 1;
        return -1;
    }
    return 0;
}

void pdf_writeReference(PDFDocument *doc, int number) { pdf_printf(doc, "%d %d R", number, 0); }

void pdf_writeIntArray(PDFDocument *doc, int count, const int *values) {
    pdf_printf(doc, "[");
    for (int i = 0; i < count; i++) pdf_printf(doc, " %d", values[i]);
    pdf_printf(doc, " ]");
}

void pdf_writeRealArray(PDFDocument *doc, int count, const float *values) {
    pdf_printf(doc, "[");
    for (int i = 0; i < count; i++) pdf_printf(doc, i ? " %g" : "%g", (double)values[i]);
    pdf_printf(doc, "]");
}

int pdf_compressHook(const unsigned char *, int, unsigned char **out, int *outLength) {
    if (out) *out = NULL;
    if (outLength) *outLength = 0;
    return 1;
}

void pdf_writeStream(PDFDocument *doc, PDFStreamBody *body) {
    if (!doc || !body) return;
    if (doc->compress && !body->raw) {
        unsigned char *packed = NULL;
        int packedLength = 0;
        pdf_compressHook(body->bytes, body->length, &packed, &packedLength);
        if (packed && packedLength > 0 && packedLength < body->length - 21) {
            free(body->bytes);
            body->bytes = packed;
            body->length = body->capacity = packedLength;
            body->filter = PDF_FILTER_FLATE;
        } else {
            free(packed);
        }
    }
    pdf_printf(doc, "/Length %d\n", body->length);
    if (body->filter == PDF_FILTER_FLATE) pdf_printf(doc, "/Filter /FlateDecode\n");
    if (body->filter == PDF_FILTER_DCT) pdf_printf(doc, "/Filter /DCTDecode\n");
    pdf_printf(doc, ">>\nstream\r\n");
    pdf_write(doc, body->bytes, (size_t)(body->length > 0 ? body->length : 0));
    pdf_printf(doc, "endstream\n");
}

void pdf_writeTextString(PDFDocument *doc, const char *utf8) {
    if (!doc || !utf8) return;
    char *utf16 = NULL;
    if (L10N_FromUTF8(utf8, "Unicode", &utf16) != 0 || !utf16) return;
    int count = 0;
    if (L10N_CountChars(utf16, &count) != 0) {
        L10N_Free(utf16);
        return;
    }
    unsigned char *bytes = (unsigned char *)utf16;
    size_t length = (size_t)count * 2;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        for (size_t i = 0; i + 1 < length; i += 2) {
            unsigned char t = bytes[i];
            bytes[i] = bytes[i + 1];
            bytes[i + 1] = t;
        }
    }
    for (size_t i = 0; i < length; i++) {
        if (bytes[i] == '(' || bytes[i] == ')' || bytes[i] == '\\') pdf_write(doc, "\\", 1);
        pdf_write(doc, &bytes[i], 1);
    }
    L10N_Free(utf16);
}

// ---- Objects --------------------------------------------------------------

const char *pdf_resourceName(PDFObject *object) {
    if (!object) return "";
    if (object->name[0]) return object->name;
    if (object->kind == PDF_KIND_FONT) {
        PDFFontData *font = pdf_fontData(object);
        return font && font->name ? font->name : "";
    }
    if (object->kind == PDF_KIND_COLORSPACE) {
        PDFColorSpaceData *space = pdf_colorSpaceData(object);
        return space ? space->name : "";
    }
    return "";
}

PDFObject *pdf_newObject(PDFDocument *doc) {
    if (!doc) return NULL;
    PDFObject *object = (PDFObject *)calloc(1, sizeof(PDFObject));
    if (!object) return NULL;
    object->number = ++doc->lastNumber;
    if (doc->lastObject)
        doc->lastObject->next = object;
    else
        doc->firstObject = object;
    doc->lastObject = object;
    return object;
}

PDFObject *pdf_findObject(PDFDocument *doc, int number) {
    if (!doc || number <= 0) return NULL;
    for (PDFObject *object = doc->firstObject; object; object = object->next)
        if (object->number == number) return object;
    return NULL;
}

int pdf_streamAppend(PDFStreamBody *body, int length, const void *bytes) {
    if (!body || !bytes || length <= 0) return 0;
    if (length > INT_MAX - body->length) return -1;
    int needed = body->length + length;
    if (needed > body->capacity) {
        unsigned char *grown = (unsigned char *)realloc(body->bytes, (size_t)needed);
        if (!grown) return -1;
        body->bytes = grown;
        body->capacity = needed;
    }
    memcpy(body->bytes + body->length, bytes, (size_t)length);
    body->length = needed;
    return 0;
}

int pdf_newStream(PDFDocument *doc) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_STREAM;
    return object->number;
}

int pdf_newIntArray(PDFDocument *doc, int count, const int *values) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_INT_ARRAY;
    for (int i = 0; values && i < count; i++) pdf_listAdd(&object->intArray, values[i]);
    return object->number;
}

// ---- Document -------------------------------------------------------------

PDFDocument *pdf_createDocument(const char *path, int compress) {
    if (!path || !*path) return NULL;
    PDFDocument *doc = (PDFDocument *)calloc(1, sizeof(PDFDocument));
    if (!doc) return NULL;
    doc->path = resolveTarget(path);
    if (!doc->path) {
        free(doc);
        return NULL;
    }
    mode_t mode = newFileMode();
    struct stat existing;
    if (stat(doc->path, &existing) == 0) {
        // Only a regular file is ever replaced: a folder, a device or a pipe
        // under the target name is refused and stays as it is.
        int probe = S_ISREG(existing.st_mode) ? open(doc->path, O_WRONLY | O_NOCTTY | O_NONBLOCK) : -1;
        if (probe < 0) {
            free(doc->path);
            free(doc);
            return NULL;
        }
        close(probe);
        mode = existing.st_mode & 07777;
    }
    const char *slash = strrchr(doc->path, '/');
    size_t folderLength = slash ? (size_t)(slash - doc->path) + 1 : 0;
    const char *base = slash ? slash + 1 : doc->path;
    size_t size = folderLength + strlen(base) + 16;
    doc->tempPath = (char *)malloc(size);
    int fd = -1;
    if (doc->tempPath) {
        snprintf(doc->tempPath, size, "%.*s.%s.XXXXXX", (int)folderLength, doc->path, base);
        fd = mkstemp(doc->tempPath);
    }
    if (fd >= 0) {
        fchmod(fd, mode);
        doc->file = fdopen(fd, "wb");
        if (!doc->file) {
            close(fd);
            unlink(doc->tempPath);
        }
    }
    if (!doc->file) {
        free(doc->tempPath);
        free(doc->path);
        free(doc);
        return NULL;
    }
    doc->majorVersion = 1;
    doc->minorVersion = 3;
    doc->compress = compress;
    doc->xref = newXref();
    PDFObject *catalog = pdf_newObject(doc);
    PDFObject *info = catalog ? pdf_newObject(doc) : NULL;
    if (!doc->xref || !catalog || !info) {
        pdf_closeDocument(doc);
        return NULL;
    }
    catalog->kind = PDF_KIND_CATALOG;
    doc->catalog = catalog->number;
    info->kind = PDF_KIND_INFO;
    info->info.creator = str_Duplicate(kCreator);
    doc->information = info->number;
    doc->pagesRoot = pdf_newPages(doc, doc->catalog);
    if (!doc->pagesRoot || !info->info.creator) {
        pdf_closeDocument(doc);
        return NULL;
    }
    return doc;
}

void pdf_setInfo(PDFDocument *doc, const char *title, const char *author) {
    PDFObject *info = doc ? findKind(doc, doc->information, PDF_KIND_INFO) : NULL;
    if (!info) return;
    free(info->info.title);
    free(info->info.author);
    info->info.title = title ? str_Duplicate(title) : NULL;
    info->info.author = author ? str_Duplicate(author) : NULL;
}

int pdf_writeDocument(PDFDocument *doc) {
    if (!doc || !doc->file) return -1;
    pdf_printf(doc, "%%PDF-%d.%d\n%%%c%c%c%c\r\n", doc->majorVersion, doc->minorVersion, 0xAB, 0xA1, 0xA1,
               0xBB);
    for (PDFObject *object = doc->firstObject; object; object = object->next) writeObject(doc, object);
    int start = currentOffset(doc);
    pdf_printf(doc, "xref\n");
    writeXref(doc);
    pdf_printf(doc, "trailer\n<<\n/Size %d", doc->lastNumber + 1);
    if (doc->catalog) {
        pdf_printf(doc, "\n/Root ");
        pdf_writeReference(doc, doc->catalog);
    }
    if (doc->information) {
        pdf_printf(doc, "\n/Info ");
        pdf_writeReference(doc, doc->information);
    }
    pdf_printf(doc, "\n>>\n");
    pdf_printf(doc, "startxref\n%d\n%%%%EOF\n", start);

    if (file_Flush(doc->file) != 0 || file_Error(doc->file)) doc->failed = 1;
    if (!doc->failed && fsync(fileno(doc->file)) != 0 && errno != EINVAL) doc->failed = 1;
    if (doc->failed) return -1;
    if (doc->tempPath) {
        if (rename(doc->tempPath, doc->path) != 0) {
            doc->failed = 1;
            return -1;
        }
        free(doc->tempPath);
        doc->tempPath = NULL;
    }
    return 0;
}

int pdf_closeDocument(PDFDocument *doc) {
    if (!doc) return -1;
    int result = doc->failed ? -1 : 0;
    if (doc->file && file_Close(doc->file) != 0) result = -1;
    if (doc->tempPath) unlink(doc->tempPath);
    free(doc->tempPath);
    free(doc->path);
    freeXref(doc->xref);
    PDFObject *object = doc->firstObject;
    while (object) {
        PDFObject *next = object->next;
        releaseObject(object);
        object = next;
    }
    free(doc);
    return result;
}

// ---- Pages and resources --------------------------------------------------

int pdf_setCatalogPages(PDFObject *catalog, int number) {
    if (!catalog || catalog->kind != PDF_KIND_CATALOG) return -1;
    catalog->catalog.pages = number;
    return 0;
}

int pdf_setCatalogPageLabels(PDFObject *catalog, int number) {
    if (!catalog || catalog->kind != PDF_KIND_CATALOG) return -1;
    catalog->catalog.pageLabels = number;
    return 0;
}

int pdf_newPages(PDFDocument *doc, int parent) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_PAGES;
    object->pages.parent = parent;
    PDFObject *parentObject = pdf_findObject(doc, parent);
    if (parentObject && parentObject->kind == PDF_KIND_CATALOG) pdf_setCatalogPages(parentObject, object->number);
    return object->number;
}

int pdf_addKid(PDFObject *node, int kid, PDFDocument *doc) {
    if (!node || node->kind != PDF_KIND_PAGES) return -1;
    if (pdf_listAdd(&node->pages.kids, kid) != 0) return -1;
    PDFObject *kidObject = pdf_findObject(doc, kid);
    if (kidObject && kidObject->kind == PDF_KIND_PAGE) node->pages.leafCount += 1;
    if (kidObject && kidObject->kind == PDF_KIND_PAGES) node->pages.leafCount += kidObject->pages.leafCount;
    return 0;
}

int pdf_newPage(PDFDocument *doc, int parent, int width, int height) {
    PDFObject *resources = pdf_newObject(doc);
    if (!resources) return 0;
    resources->kind = PDF_KIND_RESOURCES;
    PDFObject *page = pdf_newObject(doc);
    if (!page) return 0;
    page->kind = PDF_KIND_PAGE;
    page->page.x1 = width;
    page->page.y1 = height;
    page->page.resources = resources->number;
    page->page.parent = parent;
    pdf_addKid(pdf_findObject(doc, parent), page->number, doc);
    return page->number;
}

int pdf_getPageSize(PDFDocument *doc, const PDFContent *content, int *width, int *height) {
    PDFObject *page = content ? findKind(doc, content->page, PDF_KIND_PAGE) : NULL;
    if (!page) return -1;
    if (width) *width = page->page.x1 - page->page.x0;
    if (height) *height = page->page.y1 - page->page.y0;
    return 0;
}

PDFObject *pdf_pageResources(PDFDocument *doc, const PDFContent *content) {
    PDFObject *page = content ? findKind(doc, content->page, PDF_KIND_PAGE) : NULL;
    return page ? findKind(doc, page->page.resources, PDF_KIND_RESOURCES) : NULL;
}

void pdf_resAddFont(int resources, PDFDocument *doc, int number) {
    PDFObject *res = findKind(doc, resources, PDF_KIND_RESOURCES);
    if (res) pdf_listAddUnique(&res->resources.fonts, number);
}

void pdf_resAddXObject(int resources, PDFDocument *doc, int number) {
    PDFObject *res = findKind(doc, resources, PDF_KIND_RESOURCES);
    if (res) pdf_listAddUnique(&res->resources.xobjects, number);
}

void pdf_resAddColorSpace(int resources, PDFDocument *doc, int number) {
    PDFObject *res = findKind(doc, resources, PDF_KIND_RESOURCES);
    if (res) pdf_listAddUnique(&res->resources.colorSpaces, number);
}

void pdf_resAddExtGState(int resources, PDFDocument *doc, int number) {
    PDFObject *res = findKind(doc, resources, PDF_KIND_RESOURCES);
    if (res) pdf_listAddUnique(&res->resources.extGStates, number);
}

void pdf_resSetGreyImage(PDFDocument *doc, int resources) {
    PDFObject *res = findKind(doc, resources, PDF_KIND_RESOURCES);
    if (res) res->resources.greyImage = 1;
}

void pdf_resSetColourImage(PDFDocument *doc, int resources) {
    PDFObject *res = findKind(doc, resources, PDF_KIND_RESOURCES);
    if (res) res->resources.colourImage = 1;
}

int pdf_newSeparationInfo(PDFDocument *doc) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_SEPARATION_INFO;
    return object->number;
}

int pdf_setPageSeparation(PDFDocument *doc, PDFContent *content, int colorSpace) {
    PDFObject *page = content ? findKind(doc, content->page, PDF_KIND_PAGE) : NULL;
    if (!page) return 0;
    int number = pdf_newSeparationInfo(doc);
    PDFObject *info = pdf_findObject(doc, number);
    if (!info) return 0;
    PDFColorSpaceData *space = pdf_colorSpaceData(pdf_findObject(doc, colorSpace));
    const char *colorant = space && space->form == PDF_CS_FORM_SEPARATION ? space->colorant : NULL;
    if (colorant) info->separation.colorant = str_Duplicate(colorant);
    info->separation.colorSpace = colorSpace;
    page->page.separationInfo = number;
    return number;
}

int pdf_newPageLabels(PDFDocument *doc, int catalog) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_PAGE_LABELS;
    object->pageLabels.catalog = catalog;
    return object->number;
}

int pdf_newPageLabel(PDFDocument *doc, const char *prefix) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_PAGE_LABEL;
    object->pageLabel.prefix = prefix ? str_Duplicate(prefix) : NULL;
    return object->number;
}

int pdf_buildPageLabels(PDFDocument *doc) {
    if (!doc) return 0;
    PDFObject *catalog = findKind(doc, doc->catalog, PDF_KIND_CATALOG);
    PDFObject *root = findKind(doc, doc->pagesRoot, PDF_KIND_PAGES);
    if (!catalog || !root) return 0;
    int labelsNumber = pdf_newPageLabels(doc, doc->catalog);
    PDFObject *labels = pdf_findObject(doc, labelsNumber);
    if (!labels) return 0;
    pdf_setCatalogPageLabels(catalog, labelsNumber);
    for (int i = 0; i < root->pages.kids.count; i++) {
        PDFObject *kid = findKind(doc, root->pages.kids.numbers[i], PDF_KIND_PAGE);
        if (!kid) continue;
        PDFObject *info = findKind(doc, kid->page.separationInfo, PDF_KIND_SEPARATION_INFO);
        if (!info) continue;
        int label = pdf_newPageLabel(doc, info->separation.colorant);
        if (label) pdf_listAddUnique(&labels->pageLabels.labels, label);
    }
    return labelsNumber;
}

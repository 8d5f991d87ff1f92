#ifndef TESTS_ENGINE_PDF_PDF_TEST_UTIL_H
#define TESTS_ENGINE_PDF_PDF_TEST_UTIL_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdf/pdf.h"

namespace pdftest {

// UTF-8 byte order mark: a text that starts with it is taken as UTF-8.
inline const char kBom[] = "\xEF\xBB\xBF";

// A fresh folder under /tmp, removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/quillar-pdf-XXXXXX";
        const char *made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            if (system(command.c_str()) != 0) {
            }
        }
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        DIR *dir = opendir(path_.c_str());
        if (!dir) return names;
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        return names;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string &path) {
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return data;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    fclose(f);
    return data;
}

inline void writeFile(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Runs a shell command; its standard output, and the exit status in *status.
inline std::string run(const std::string &command, int *status = nullptr) {
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

// A new document in a temporary folder; written() writes it, closes it and
// returns the file's bytes.
struct Document {
    TempDir dir;
    PDFDocument *doc = nullptr;
    Document() { doc = pdf_createDocument(path().c_str(), 0); }
    ~Document() {
        if (doc) pdf_closeDocument(doc);
    }
    std::string path() const { return dir.file("out.pdf"); }
    std::string written() {
        EXPECT_EQ(pdf_writeDocument(doc), 0);
        pdf_closeDocument(doc);
        doc = nullptr;
        return readFile(path());
    }
};

// The text between "<number> 0 obj" and its "endobj" in a written file;
// empty when the file has no such object.
inline std::string objectText(const std::string &file, int number) {
    std::string head = "\n" + std::to_string(number) + " 0 obj\n";
    size_t at = file.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    size_t end = file.find("endobj\n", at);
    return file.substr(at, end - at);
}

}  // namespace pdftest

#endif

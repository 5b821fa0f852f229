#include "i18n/screen_reading.hpp"

#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

extern "C" int _nl_msg_cat_cntr;

namespace i18n_test {

bool add_catalogues(const std::string& root) {
    std::error_code ec;
    std::filesystem::copy(QVX_PACKAGE_RESOURCES, root + "/resources",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec)
        std::fprintf(stderr, "cannot copy %s into %s: %s\n", QVX_PACKAGE_RESOURCES, root.c_str(),
                     ec.message().c_str());
    return !ec;
}

std::vector<std::string> languages() {
    std::istringstream in(QVX_LANGUAGES);
    std::vector<std::string> out;
    for (std::string lang; in >> lang;) out.push_back(lang);
    return out;
}

std::string translate(const std::string& lang, const char* msgid) {
    static const char* const DOMAIN = "install";
    setenv("LANGUAGE", lang.c_str(), 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    // gettext keeps what it looked up for the earlier LANGUAGE until told that the
    // catalogues changed, which is what this counter is for.
    ++_nl_msg_cat_cntr;
    bindtextdomain(DOMAIN, QVX_PACKAGE_RESOURCES);
    bind_textdomain_codeset(DOMAIN, "UTF-8");
    return dgettext(DOMAIN, msgid);
}

std::optional<Span> lowest(const rig::Terminal& t, const std::string& text) {
    for (int r = ROWS - 2; r >= 1; --r) {
        std::string line;
        std::vector<std::size_t> starts;  // byte offset of each cell's text in `line`
        std::vector<bool> empty;          // the right half of a double-width character
        for (int c = 0; c < COLS; ++c) {
            std::string cell = t.cell(r, c).text;
            starts.push_back(line.size());
            empty.push_back(cell.empty());
            line += cell;
        }
        std::size_t at = line.rfind(text);
        if (at == std::string::npos) continue;
        Span span;
        span.row = r;
        while (span.first + 1 < COLS && starts[span.first + 1] <= at) ++span.first;
        span.end = span.first + 1;
        while (span.end < COLS && (starts[span.end] < at + text.size() || empty[span.end]))
            ++span.end;
        return span;
    }
    return std::nullopt;
}

bool in_window(const rig::Terminal& t, const std::string& text) {
    for (int r = 1; r < ROWS - 1; ++r)
        if (t.row(r).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace i18n_test

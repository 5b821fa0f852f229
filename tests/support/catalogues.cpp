/*
 * Gives tests gettext catalogues: a small binary one written from pairs of texts, or a resources
 * tree copied under another root. Lookups go through the C library against the package resources
 * fixed at compile time, and leave the process's LANGUAGE, locale and text domain binding changed.
 */
#include "support/catalogues.hpp"

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "support/temp_dir.hpp"

extern "C" int _nl_msg_cat_cntr;

namespace rig {

namespace {

// Writes the low byte first whatever the host's byte order, so the magic number 0x950412de goes
// out as de 12 04 95.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void write_catalogue(const std::string& folder,
                     std::vector<std::pair<std::string, std::string>> translations,
                     const std::string& language) {
    // A GNU message catalogue without hash table: the header entry first, the
    // originals sorted, as gettext's binary search wants them.
    translations.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    // The empty original sorts before every other text, so the header appended last comes out
    // first.
    std::sort(translations.begin(), translations.end());
    const auto count = static_cast<std::uint32_t>(translations.size());
    const std::uint32_t originals = 28;
    const std::uint32_t targets = originals + 8 * count;
    // With one translation and the header, count is 2: the originals' table starts at 28, the
    // targets' at 44 and the strings at 60.
    std::uint32_t offset = targets + 8 * count;
    std::string head;
    std::string strings;
    put_u32(head, 0x950412de);
    put_u32(head, 0);
    put_u32(head, count);
    put_u32(head, originals);
    put_u32(head, targets);
    put_u32(head, 0);
    put_u32(head, offset);
    std::string original_table;
    std::string target_table;
    // Originals first, then translations, with offset running on through both passes. The order of
    // the pairs is the same in both, so entry i of each table belongs to one pair. A length leaves
    // out the closing NUL; the offset counts it.
    for (int side = 0; side < 2; ++side) {
        for (const auto& [from, to] : translations) {
            const std::string& text = side == 0 ? from : to;
            std::string& table = side == 0 ? original_table : target_table;
            put_u32(table, static_cast<std::uint32_t>(text.size()));
            put_u32(table, offset);
            strings += text;
            strings += '\0';
            offset += static_cast<std::uint32_t>(text.size() + 1);
        }
    }
    const std::string dir = folder + "/" + language + "/LC_MESSAGES";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    write_file(dir + "/install.mo", head + original_table + target_table + strings);
}

std::string build_resources() { return QVX_PACKAGE_RESOURCES; }

bool add_catalogues(const std::string& root, const std::string& resources) {
    std::error_code ec;
    std::filesystem::copy(resources, root + "/resources",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec)
        std::fprintf(stderr, "cannot copy %s into %s: %s\n", resources.c_str(), root.c_str(),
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
    // In the plain "C" locale gettext ignores LANGUAGE, so another one must be set first.
    std::setlocale(LC_ALL, "C.UTF-8");
    // gettext keeps what it looked up for the earlier LANGUAGE until told that the
    // catalogues changed, which is what this counter is for.
    ++_nl_msg_cat_cntr;
    bindtextdomain(DOMAIN, QVX_PACKAGE_RESOURCES);
    bind_textdomain_codeset(DOMAIN, "UTF-8");
    // A text without a translation comes back as msgid itself.
    return dgettext(DOMAIN, msgid);
}

}  // namespace rig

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

}  // namespace i18n_test

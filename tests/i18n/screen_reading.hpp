// Translated runs on the rig: the build's compiled catalogues put into a package
// root, and the translations looked up in them.
#pragma once

#include <string>
#include <vector>

namespace i18n_test {

// Copies the package tree's resources/<lang>/LC_MESSAGES/install.mo files into
// `root`/resources; false (with a message on stderr) when that fails.
bool add_catalogues(const std::string& root);

// The languages of LINGUAS, in its order.
std::vector<std::string> languages();

// The translation of `msgid` in `lang`, from the package tree's resources, read
// through gettext as the installer reads it (the locale becomes C.UTF-8).
std::string translate(const std::string& lang, const char* msgid);

}  // namespace i18n_test

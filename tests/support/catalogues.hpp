// Message catalogues for translated runs: a small test catalogue written on the spot,
// the build's compiled catalogues put into a package root, the languages of LINGUAS,
// and a translation looked up through gettext as the installer looks it up.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rig {

// Writes <folder>/<language>/LC_MESSAGES/install.mo holding the given translations
// (original, translation); run with LANGUAGE=<language> and the folder as the
// catalogues' folder (a package root's resources/, or QVX_TEST_LOCALEDIR).
void write_catalogue(const std::string& folder,
                     std::vector<std::pair<std::string, std::string>> translations,
                     const std::string& language = "xx");

// The build's package resources: resources/<lang>/LC_MESSAGES/install.mo per language.
std::string build_resources();

// Copies `resources` (the build's by default) into `root`/resources; false (with a
// message on stderr) when that fails.
bool add_catalogues(const std::string& root, const std::string& resources = build_resources());

// The languages of LINGUAS, in its order.
std::vector<std::string> languages();

// The translation of `msgid` in `lang`, from the build's resources, read through
// gettext as the installer reads it (the locale becomes C.UTF-8).
std::string translate(const std::string& lang, const char* msgid);

}  // namespace rig

// A test catalogue for the dialog tests' translated labels.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dlg {

// A folder holding the catalogue <folder>/xx/LC_MESSAGES/install.mo with the given
// translations; run with LANGUAGE=xx and QVX_TEST_LOCALEDIR=<folder>.
void write_catalogue(const std::string& folder,
                     std::vector<std::pair<std::string, std::string>> translations);

}  // namespace dlg

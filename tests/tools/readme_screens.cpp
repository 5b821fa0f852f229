// Draws the README's pictures of the installer: the real installer runs from a
// fixture package in the sandbox on the terminal rig, and its welcome page, the
// missing-packages question, the spinner and the completion dialog are written as
// SVG files into the folder named on the command line.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/screen_svg.hpp"
#include "support/terminal.hpp"

namespace {

using rig::Key;

// A screen to draw: a text it shows and, on a dialog, the button that has the focus
// once the dialog is drawn whole.
struct Screen {
    const char* file;
    std::string text;
    std::optional<std::string> focus;
};

// The spinner's frame is part of the text so that every run draws the same picture.
const Screen WELCOME = {"welcome.svg", "Welcome to Quorvex Tools Installer!", "Next >"};
const Screen MISSING = {"missing-packages.svg", "Do you want to install them now?", "Next >"};
const Screen SPINNER = {"spinner.svg", "Please wait while downloading is in progress -", {}};
const Screen COMPLETION = {"completion.svg", "Congratulations!", "Reboot"};

bool draw(rig::Terminal& t, const Screen& screen, const std::string& folder) {
    bool shown =
        t.wait_for_text(screen.text) &&
        (!screen.focus || t.wait_for([&] { return rig::focused_button(t) == screen.focus; }));
    if (!shown) {
        std::fprintf(stderr, "readme_screens: \"%s\" did not show\n%s\n", screen.text.c_str(),
                     t.dump().c_str());
        return false;
    }
    const std::string path = folder + "/" + screen.file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << rig::screen_svg(t);
    out.close();
    if (!out) {
        std::fprintf(stderr, "readme_screens: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: readme_screens FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    // No X server (the fixture's default), one missing and one optional package, a
    // package installation that waits for release() so the spinner can be drawn.
    rig::FixturePackage package;
    package.on("installer/pm.sh", "--check", {{0, "m gcc\no dkms\n"}});
    package.on("installer/pm.sh", "--install", {{0, "", true}});

    rig::Terminal t(package.run_options());

    if (!draw(t, WELCOME, folder)) return 1;
    t.press(Key::Enter);
    if (!draw(t, MISSING, folder)) return 1;
    t.press(Key::Enter);
    if (!draw(t, SPINNER, folder)) return 1;
    package.release();
    if (!draw(t, COMPLETION, folder)) return 1;
    // " Exit " rather than "Reboot", and the run has to end well.
    t.press(Key::Tab);
    if (!t.wait_for([&] { return rig::focused_button(t) == "Exit"; })) return 1;
    t.press(Key::Enter);
    std::optional<int> status = t.wait_exit();
    if (status != 0) {
        std::fprintf(stderr, "readme_screens: the installer did not end with 0\n%s\n",
                     t.dump().c_str());
        return 1;
    }
    return 0;
}
